// Paths that need more crossings or segments than the rasteriser keeps are
// refused with a message and draw nothing; smaller paths still draw. The
// limits are lowered here so that the refusal is cheap to reach.
#include "ErrorCapture.h"
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterLimits.h"
#include "raster/RasterXPathScanner.h"
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

const char *const refusal = "Path too complex to rasterize";

// Lowers the limits while it lives.
class LoweredLimits {
public:
  LoweredLimits(int crossings, int segments)
      : oldCrossings(rasterMaxCrossings.exchange(crossings)), oldSegments(rasterMaxPathSegments.exchange(segments)) {}
  ~LoweredLimits() {
    rasterMaxCrossings = oldCrossings;
    rasterMaxPathSegments = oldSegments;
  }

private:
  int oldCrossings, oldSegments;
};

std::vector<unsigned char> pixels(RasterBitmap *b) { return {b->data, b->data + (size_t)b->rowStep * b->height}; }

// A zigzag of n segments inside a 10 x 50 bitmap.
std::unique_ptr<RasterPath> zigzag(int n) {
  auto p = std::make_unique<RasterPath>();
  p->moveTo(1, 1);
  for (int i = 1; i <= n; ++i) p->lineTo(i % 2 ? 8 : 1, 1 + i * 0.5);
  return p;
}

std::unique_ptr<RasterPath> triangle(double height) {
  auto p = std::make_unique<RasterPath>();
  p->moveTo(0, 0);
  p->lineTo(10, 0);
  p->lineTo(0, height);
  p->close();
  return p;
}

struct LimitCase {
  const char *name;
  bool aa;
  std::function<void(Raster &)> setup;
  // Each draws and gives the result of the operation that may be refused.
  std::function<int(Raster &)> drawHuge, drawNormal;
};

} // namespace

// With at most 64 crossings and 50 segments.
TEST(RasterPathLimits, TooComplexPathsAreRefusedWithoutDrawing) {
  auto fill = [](double x0, double y0, double x1, double y1) {
    return [=](Raster &r) { return r.fill(rectPath(x0, y0, x1, y1).get(), 0); };
  };
  auto strokeLine = [](double x0, double y0, double x1, double y1) {
    return [=](Raster &r) {
      RasterPath p;
      p.moveTo(x0, y0);
      p.lineTo(x1, y1);
      return r.stroke(&p);
    };
  };
  auto wide = [](Raster &r) { r.setLineWidth(2); };
  auto hairline = [](Raster &r) { r.setLineWidth(0); };
  const LimitCase cases[] = {
      // Two edges over 48 rows need 96 crossings.
      {"fill", false, [](Raster &) {}, fill(2, 1, 8, 49), fill(2, 1, 8, 9)},
      // Four sub-rows a row: two edges over 19 rows need 152.
      {"anti-aliased fill", true, [](Raster &) {}, fill(2, 1, 8, 20), fill(2, 1, 8, 4)},
      {"wide stroke", false, wide, strokeLine(5, 1, 5, 49), strokeLine(2, 5, 8, 5)},
      {"anti-aliased wide stroke", true, wide, strokeLine(5, 1, 5, 20), strokeLine(2, 5, 8, 5)},
      {"hairline of 60 segments", false, hairline, [](Raster &r) { return r.stroke(zigzag(60).get()); },
       [](Raster &r) { return r.stroke(zigzag(3).get()); }},
      // Flattening the curve for the dashes gives hundreds of segments.
      {"dashed curve", false,
       [](Raster &r) {
         double dash[2] = {2, 2};
         r.setLineDash(dash, 2, 0);
       },
       [](Raster &r) {
         RasterPath p;
         p.moveTo(1, 1);
         p.curveTo(1e5, 1, 1e5, 1e5, 1, 1e5);
         return r.stroke(&p);
       },
       [](Raster &r) {
         RasterPath p;
         p.moveTo(1, 5);
         p.curveTo(3, 5, 6, 5, 9, 5);
         return r.stroke(&p);
       }},
      // A refused clip path leaves nothing visible.
      {"clip path", false, [](Raster &) {},
       [](Raster &r) {
         int res = r.clipToPath(triangle(50).get(), 0);
         r.fill(rectPath(0, 0, 10, 50).get(), 0);
         return res;
       },
       [](Raster &r) {
         int res = r.clipToPath(triangle(8).get(), 0);
         r.fill(rectPath(0, 0, 10, 50).get(), 0);
         return res;
       }},
  };
  LoweredLimits limits(64, 50);
  for (const LimitCase &c : cases) {
    {
      Canvas cv(10, 50, Mono8, c.aa);
      c.setup(*cv.raster);
      auto before = pixels(cv.bitmap.get());
      zztest::ErrorCapture errors;
      EXPECT_EQ(c.drawHuge(*cv.raster), rasterErrPathTooComplex) << c.name;
      EXPECT_EQ(errors.count(refusal), 1) << c.name << ": " << errors.all();
      EXPECT_EQ(errors.count(), 1u) << c.name << ": " << errors.all();
      EXPECT_TRUE(pixels(cv.bitmap.get()) == before) << c.name;
    }
    Canvas cv(10, 50, Mono8, c.aa);
    c.setup(*cv.raster);
    zztest::ErrorCapture errors;
    EXPECT_EQ(c.drawNormal(*cv.raster), 0) << c.name;
    EXPECT_EQ(errors.count(), 0u) << c.name << ": " << errors.all();
    int dark = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 10; ++x) dark += cv.gray(x, y) < 255;
    }
    EXPECT_GT(dark, 0) << c.name;
  }
}

// A clip to a stroke whose outline needs too many points is refused whole:
// one message, and nothing stays visible.
TEST(RasterPathLimits, StrokeOutlineClipsAreRefusedWhole) {
  LoweredLimits limits(64, 50);
  RasterPath curve;
  curve.moveTo(1, 1);
  curve.curveTo(1e5, 1, 1e5, 1e5, 1, 1e5);
  struct Case {
    const char *name;
    RasterPath *path;
    bool dashed, refused;
  } cases[] = {
      // Five points for the first segment, six for each later one (its
      // start edge bevelled: too sharp a turn for a miter tip).
      {"zigzag of 5 segments", zigzag(5).release(), false, false},
      {"outline of 53 points", zigzag(9).release(), false, true},
      // Only the pieces that reach the bitmap are outlined.
      {"huge curve", &curve, false, false},
      {"huge curve flattened for its dashes", &curve, true, true},
  };
  for (const Case &c : cases) {
    Canvas cv(10, 50, Mono8, false);
    cv.raster->setLineWidth(2);
    double dash[2] = {2, 2};
    if (c.dashed) cv.raster->setLineDash(dash, 2, 0);
    zztest::ErrorCapture errors;
    const int res = cv.raster->clipToStrokePath(c.path, 2);
    EXPECT_EQ(res, c.refused ? rasterErrPathTooComplex : 0) << c.name;
    EXPECT_EQ(errors.count(refusal), c.refused ? 1 : 0) << c.name << ": " << errors.all();
    EXPECT_EQ(cv.raster->getClip()->isEmpty(), c.refused) << c.name;
  }
  for (const Case &c : cases) {
    if (c.path != &curve) delete c.path;
  }
}

TEST(RasterPathLimits, RefusedScannerAnswersAsEmpty) {
  LoweredLimits limits(64, 50);
  RasterXPathScanner s(0, 0, 0, 99, 0, 99);
  auto p = rectPath(2, 1, 8, 60);
  double identity[6] = {1, 0, 0, 1, 0, 0};
  s.addPath(p.get(), identity, 1);
  s.addSegment(0, 0, 5, 90);
  s.computeIntersections();
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(s.getCrossings(), nullptr);
  EXPECT_EQ(s.getCrossingCount(), 0);
  int x0, x1;
  for (int y = 0; y < 100; ++y) EXPECT_EQ(s.getNextSpan(y, &x0, &x1), 0) << y;
  EXPECT_FALSE(s.test(4, 5));
}
