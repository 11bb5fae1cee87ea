#include "raster/RasterSpanClipper.h"
#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterXPathScanner.h"
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

double identity[6] = {1, 0, 0, 1, 0, 0};

// A triangle that leaves some rows of a 40 x 12 bitmap wholly outside.
std::unique_ptr<RasterPath> triangle() {
  auto p = std::make_unique<RasterPath>();
  p->moveTo(3.3, 1.6);
  p->lineTo(36.7, 4.2);
  p->lineTo(11.1, 9.8);
  p->close();
  return p;
}

} // namespace

// Spans drawn through each kind of clipping: the pixels match the clip's
// own answer per pixel (binary) or per sub-pixel (anti-aliased), asked of a
// separate scanner of the same path.
TEST(RasterSpanClipper, SpansMatchTheClipPerPixelAndSubPixel) {
  std::mt19937 rng(29);
  for (bool aa : {false, true}) {
    const int w = 40, h = 12;
    Canvas cv(w, h, Mono8, aa);
    auto path = triangle();
    cv.raster->clipToPath(path.get(), 0);
    ASSERT_EQ(cv.raster->getClip()->getNumPaths(), 1);
    RasterXPathScanner oracle(0, aa, 0, h - 1, 0, w - 1);
    oracle.addPath(path.get(), identity, 1);
    oracle.computeIntersections();
    RasterPipe pipe;
    unsigned char black[3] = {0, 0, 0};
    cv.raster->pipeInit(&pipe, black, 255, 1, 0);
    const RasterSpanClipKind kind = aa ? RasterSpanClipKind::antialiased : RasterSpanClipKind::binary;
    RasterSpanClipper clipper(cv.raster.get(), &pipe, kind);
    std::vector<std::vector<unsigned char>> shapes(h, std::vector<unsigned char>(w));
    for (int y = 0; y < h; ++y) {
      for (auto &s : shapes[y]) s = rng() % 2 ? 255 : (unsigned char)(rng() & 0xff);
      clipper.draw(0, w - 1, y, shapes[y].data(), nullptr);
    }
    int inside = 0, outside = 0, partly = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int expectShape;
        if (!aa) {
          expectShape = oracle.test(x, y) ? shapes[y][x] : 0;
        } else {
          int n = 0;
          for (int j = 0; j < rasterAAFactor; ++j) {
            for (int i = 0; i < rasterAAFactor; ++i) n += oracle.test(4 * x + i, 4 * y + j) ? 1 : 0;
          }
          partly += n > 0 && n < 16;
          const double g = std::floor(std::pow(n / 16.0, 1.5) * 255 + 0.5);
          expectShape = (int)std::lround(shapes[y][x] * g / 255);
        }
        // Opaque black over white through a shape s leaves 255 - s.
        ASSERT_EQ(cv.gray(x, y), 255 - expectShape) << "aa " << aa << " at " << x << "," << y;
        ++(expectShape ? inside : outside);
      }
    }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 200);
    if (aa) {
      EXPECT_GT(partly, 20);
    }
  }
}

// Without clipping the caller's bytes go to the pipe as they are; a span
// that the clip hides wholly is not drawn at all.
TEST(RasterSpanClipper, PassThroughAndHiddenSpans) {
  Canvas cv(40, 12, Mono8, false);
  auto path = triangle();
  cv.raster->clipToPath(path.get(), 0);
  RasterPipe pipe;
  unsigned char black[3] = {0, 0, 0};
  cv.raster->pipeInit(&pipe, black, 255, 1, 0);
  unsigned char shape[40];
  memset(shape, 255, sizeof(shape));
  unsigned char *out = nullptr;
  RasterSpanClipper none(cv.raster.get(), &pipe, RasterSpanClipKind::none);
  EXPECT_TRUE(none.clip(0, 39, 0, shape, &out));
  EXPECT_EQ(out, shape);
  EXPECT_TRUE(none.clip(0, 39, 0, nullptr, &out));
  EXPECT_EQ(out, nullptr);
  RasterSpanClipper binary(cv.raster.get(), &pipe, RasterSpanClipKind::binary);
  EXPECT_FALSE(binary.clip(0, 39, 11, shape, &out)) << "row below the triangle";
  EXPECT_TRUE(binary.clip(0, 39, 5, shape, &out));
  EXPECT_EQ(out, cv.raster->shapeRow);
  EXPECT_EQ(shape[0], 255) << "the caller's bytes stay";
  EXPECT_EQ(out[0], 0);
}
