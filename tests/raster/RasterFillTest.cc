#include "RasterTestUtil.h"
#include "raster/RasterBlend.h"
#include "raster/RasterClip.h"
#include "raster/RasterState.h"
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
const std::string rectArt = "........\n"
                            "..#####.\n"
                            "..#####.\n"
                            "..#####.\n"
                            "..#####.\n"
                            "........\n";
}

TEST(RasterFill, RectangleInEveryMode) {
  for (RasterColorMode mode : {Mono1, Mono8, RGB8, BGR8}) {
    for (bool alpha : {false, true}) {
      Canvas cv(8, 6, mode, false, alpha);
      auto p = rectPath(2, 1, 6, 4);
      EXPECT_EQ(cv.raster->fill(p.get(), 0), 0);
      EXPECT_EQ(joinRows(cv.art()), rectArt) << "mode " << mode;
    }
  }
}

TEST(RasterFill, ColourBytesPerMode) {
  unsigned char red[3] = {255, 0, 0};
  Canvas rgb(2, 1, RGB8, false);
  Canvas bgr(2, 1, BGR8, false);
  rgb.raster->clear(red, 255);
  bgr.raster->clear(red, 255);
  EXPECT_EQ(rgb.bitmap->data[0], 255);
  EXPECT_EQ(rgb.bitmap->data[2], 0);
  EXPECT_EQ(bgr.bitmap->data[0], 0);
  EXPECT_EQ(bgr.bitmap->data[2], 255);
  Canvas withAlpha(3, 2, Mono8, false, true);
  withAlpha.raster->clear(red, 17);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(withAlpha.bitmap->alpha[i], 17);
  // Bottom-up bitmaps are cleared whole.
  RasterBitmap up(3, 4, 4, Mono8, 0, 0);
  Raster r(&up, 0, (RasterScreenParams *)nullptr);
  unsigned char g[3] = {9, 9, 9};
  r.clear(g, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(up.row(y)[x], 9);
  }
}

TEST(RasterFill, AntialiasedCoverage) {
  Canvas cv(8, 6, Mono8, true);
  auto p = rectPath(2, 1, 6, 4);
  cv.raster->fill(p.get(), 0);
  // The right and bottom edges mark one sub-column or sub-row: 4 of 16
  // sub-pixels (shape 32), 1 of 16 at the corner (shape 4).
  for (int y = 1; y <= 3; ++y) {
    for (int x = 2; x <= 5; ++x) EXPECT_EQ(cv.gray(x, y), 0);
    EXPECT_EQ(cv.gray(6, y), 223);
  }
  for (int x = 2; x <= 5; ++x) EXPECT_EQ(cv.gray(x, 4), 223);
  EXPECT_EQ(cv.gray(6, 4), 251);
  EXPECT_EQ(cv.gray(1, 2), 255);
  // Half-pixel edges give half coverage.
  Canvas half(4, 3, Mono8, true);
  auto q = rectPath(0.5, 0, 2.5, 2.999);
  half.raster->fill(q.get(), 0);
  // 8 of 16 sub-pixels: shape 90.
  EXPECT_EQ(half.gray(0, 1), 165);
  EXPECT_EQ(half.gray(1, 1), 0);
  // The right edge marks its own sub-column: 3 of 4 columns, shape 166.
  EXPECT_EQ(half.gray(2, 1), 89);
}

TEST(RasterFill, WindingRules) {
  for (bool aa : {false, true}) {
    for (int eo = 0; eo < 2; ++eo) {
      Canvas cv(12, 12, Mono8, aa);
      RasterPath p;
      p.moveTo(1, 1);
      p.lineTo(11, 1);
      p.lineTo(11, 11);
      p.lineTo(1, 11);
      p.close();
      p.moveTo(4, 4);
      p.lineTo(8, 4);
      p.lineTo(8, 8);
      p.lineTo(4, 8);
      p.close();
      cv.raster->fill(&p, eo);
      EXPECT_EQ(cv.gray(6, 6), eo ? 255 : 0) << "aa " << aa << " eo " << eo;
      EXPECT_EQ(cv.gray(2, 6), 0);
    }
  }
}

TEST(RasterFill, ClipRectangleAndPath) {
  for (bool aa : {false, true}) {
    Canvas cv(10, 10, Mono8, aa);
    cv.raster->clipToRect(3, 3, 7, 7);
    auto big = rectPath(0, 0, 10, 10);
    cv.raster->fill(big.get(), 0);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(cv.gray(x, y), (x >= 3 && x < 7 && y >= 3 && y < 7) ? 0 : 255) << x << "," << y;
      }
    }
  }
  for (bool aa : {false, true}) {
    Canvas cv(10, 10, Mono8, aa);
    RasterPath tri;
    tri.moveTo(0, 0);
    tri.lineTo(10, 0);
    tri.lineTo(0, 10);
    tri.close();
    cv.raster->clipToPath(&tri, 0);
    auto big = rectPath(0, 0, 10, 10);
    cv.raster->fill(big.get(), 0);
    EXPECT_EQ(cv.gray(1, 1), 0);
    EXPECT_EQ(cv.gray(8, 8), 255);
    EXPECT_EQ(cv.gray(1, 8 - (aa ? 1 : 0)), 0);
    // Nothing outside the triangle's hull.
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        if (x + y >= 11) {
          EXPECT_EQ(cv.gray(x, y), 255) << x << "," << y;
        }
      }
    }
  }
}

TEST(RasterFill, Results) {
  Canvas cv(8, 8, RGB8, false);
  RasterPath empty;
  EXPECT_EQ(cv.raster->fill(&empty, 0), rasterErrEmptyPath);
  cv.raster->setFillAlpha(0.001);
  auto p = rectPath(0, 0, 8, 8);
  EXPECT_EQ(cv.raster->fill(p.get(), 0), 0);
  EXPECT_EQ(cv.gray(3, 3), 255);
  cv.raster->setFillAlpha(1);
  auto outside = rectPath(20, 20, 30, 30);
  EXPECT_EQ(cv.raster->fill(outside.get(), 0), 0);
}

TEST(RasterFill, HairlinesWithStrokeAdjust) {
  for (bool aa : {false, true}) {
    Canvas cv(10, 6, Mono8, aa);
    RasterPath line;
    line.moveTo(1, 3.2);
    line.lineTo(8, 3.2);
    cv.raster->setStrokeAdjust(1);
    cv.raster->fill(&line, 0);
    int dark = 0;
    for (int y = 0; y < 6; ++y) {
      if (cv.gray(4, y) < 255) ++dark;
    }
    EXPECT_EQ(dark, 1) << "aa " << aa;
    EXPECT_EQ(cv.gray(4, 3), 0);
  }
  // Without stroke adjustment the zero-area line stays as it is: only its
  // own edge's sub-row marks the pixels.
  Canvas plain(10, 6, Mono8, true);
  RasterPath line;
  line.moveTo(1, 3.2);
  line.lineTo(8, 3.2);
  plain.raster->fill(&line, 0);
  EXPECT_EQ(plain.gray(4, 3), 223);
  EXPECT_EQ(plain.gray(4, 2), 255);
  EXPECT_EQ(plain.gray(4, 4), 255);
}

TEST(RasterFill, OpenRectangleIsClosedWithHints) {
  Canvas cv(10, 10, Mono8, false);
  cv.raster->setStrokeAdjust(1);
  RasterPath p;
  p.moveTo(1.2, 1.2);
  p.lineTo(6.7, 1.2);
  p.lineTo(6.7, 5.3);
  p.lineTo(1.2, 5.3);
  RasterPath *t = cv.raster->tweakFillPath(&p);
  EXPECT_EQ(t, &p);
  EXPECT_EQ(p.length, 5);
  EXPECT_EQ(p.hintCount, 2);
  EXPECT_EQ(p.hints[1].edge0, 1);
  EXPECT_EQ(p.hints[1].lastPoint, 4);
}

// Multiply/Darken with white and Lighten with black change nothing on an
// opaque page, but inside a transparency group they still paint.
TEST(RasterFill, NoOpBlendFillsOnlyDroppedOnOpaqueTargets) {
  struct Case {
    RasterBlendFunc fn;
    unsigned char c;
  } cases[] = {{rasterOutBlendMultiply, 254}, {rasterOutBlendDarken, 255}, {rasterOutBlendLighten, 0}};
  for (const Case &k : cases) {
    unsigned char col[3] = {k.c, k.c, k.c};
    auto p = rectPath(0, 0, 4, 4);
    // Opaque page: nothing changes.
    Canvas page(4, 4, RGB8, false);
    unsigned char mid[3] = {100, 100, 100};
    page.raster->clear(mid, 255);
    page.raster->setBlendFunc(k.fn);
    page.raster->setFillColor(col);
    EXPECT_EQ(page.raster->fill(p.get(), 0), 0);
    EXPECT_EQ(page.gray(1, 1), 100);
    // Group bitmap with a transparent backdrop: the fill paints and makes it opaque.
    Canvas group(4, 4, RGB8, false, true);
    group.raster->clear(mid, 0);
    group.raster->setBlendFunc(k.fn);
    group.raster->setFillColor(col);
    group.raster->fill(p.get(), 0);
    EXPECT_EQ(group.bitmap->alpha[5], 255);
    EXPECT_EQ(group.gray(1, 1), k.c);
    // Non-isolated group flagged without an alpha plane: still drawn.
    Canvas ni(4, 4, Mono8, false);
    unsigned char light[3] = {200, 200, 200};
    ni.raster->clear(light, 255);
    ni.raster->setInTransparencyGroup(nullptr, 0, 0, 1, 0);
    ni.raster->setBlendFunc(k.fn);
    ni.raster->setFillColor(col);
    ni.raster->fill(p.get(), 0);
    if (k.fn == rasterOutBlendMultiply) {
      EXPECT_EQ(ni.gray(1, 1), 199); // 254 * 200 / 255
    }
  }
}

TEST(RasterFill, BoxVisibility) {
  Canvas cv(100, 100, Mono8, false);
  Raster &r = *cv.raster;
  EXPECT_EQ(r.isBoxVisible(10, 10, 20, 20, 0, nullptr, 0), 1);
  EXPECT_EQ(r.isBoxVisible(101, 10, 120, 20, 0, nullptr, 0), 0);
  r.setLineWidth(2);
  r.setLineCap(2);
  r.setLineJoin(2);
  // Margin 2.414: a box 2 pixels right of the bitmap becomes visible.
  EXPECT_EQ(r.isBoxVisible(102, 10, 120, 20, 1, nullptr, 0), 1);
  EXPECT_EQ(r.isBoxVisible(103, 10, 120, 20, 1, nullptr, 0), 0);
  double shift[6] = {1, 0, 0, 1, -50, 0};
  EXPECT_EQ(r.isBoxVisible(120, 10, 130, 20, 0, shift, 0), 1);
  r.clipToRect(0, 0, 0, 0);
  EXPECT_EQ(r.isBoxVisible(10, 10, 20, 20, 0, nullptr, 0), 0);
}

TEST(RasterFill, ClipSpanOutsideZeroes) {
  Canvas cv(20, 4, Mono8, true);
  cv.raster->clipToRect(5, 0, 10, 4);
  unsigned char shape[20];
  memset(shape, 200, sizeof(shape));
  EXPECT_EQ(cv.raster->clipSpan(shape, 1, 12, 15), 0);
  for (int x = 12; x <= 15; ++x) EXPECT_EQ(shape[x], 0);
  memset(shape, 255, sizeof(shape));
  EXPECT_EQ(cv.raster->clipSpan(shape, 1, 2, 12), 1);
  EXPECT_EQ(shape[4], 0);
  EXPECT_EQ(shape[7], 255);
  EXPECT_EQ(shape[11], 0);
}

// The coverage of each pixel is the number of set bits in its 4 x 4 cell,
// whether the row is read a pixel or a group of pixels at a time.
TEST(RasterFill, CoverageOfEveryCell) {
  const int w = 83;
  Canvas cv(w, 1, RGB8, true);
  Raster &r = *cv.raster;
  RasterBitmap *aa = r.aaRows;
  std::mt19937 rng(4711);
  int listed = 0;
  for (int iter = 0; iter < 300; ++iter) {
    // Runs of empty, full and mixed bytes, the same in every bit row or not.
    const bool together = iter % 2 == 0;
    for (int b = 0; b < aa->rowStep;) {
      int len = 1 + rng() % 12;
      int kind = rng() % 3;
      for (; len > 0 && b < aa->rowStep; --len, ++b) {
        for (int i = 0; i < rasterAAFactor; ++i) {
          int k = together ? kind : (int)(rng() % 3);
          aa->row(i)[b] = k == 0 ? 0 : k == 1 ? 0xff : (unsigned char)rng();
        }
      }
    }
    int x0 = rng() % w, x1 = rng() % w;
    if (x0 > x1) std::swap(x0, x1);
    memset(r.shapeRow, 7, w);
    int runs[2 * 4];
    const int n = r.aaCoverageToShape(x0, x1, runs, 4);
    std::vector<int> counts(w);
    for (int x = 0; x < w; ++x) {
      if (x < x0 || x > x1) {
        ASSERT_EQ(r.shapeRow[x], 7) << "pixel " << x << " outside " << x0 << ".." << x1;
        continue;
      }
      int count = 0;
      for (int i = 0; i < rasterAAFactor; ++i) {
        for (int sub = 0; sub < rasterAAFactor; ++sub) {
          int bit = x * rasterAAFactor + sub;
          count += (aa->row(i)[bit / 8] >> (7 - bit % 8)) & 1;
        }
      }
      ASSERT_EQ(r.shapeRow[x], r.aaShapeTable[count]) << "pixel " << x << " iteration " << iter;
      counts[x] = count;
    }
    // Listed runs: in order, apart, within the span, wholly covered.
    for (int i = 0; i < n; ++i) {
      ASSERT_LE(x0, runs[2 * i]);
      ASSERT_LE(runs[2 * i], runs[2 * i + 1]);
      ASSERT_LE(runs[2 * i + 1], x1);
      if (i > 0) {
        ASSERT_LT(runs[2 * i - 1] + 1, runs[2 * i]);
      }
      for (int x = runs[2 * i]; x <= runs[2 * i + 1]; ++x) ASSERT_EQ(counts[x], rasterAACells) << "pixel " << x;
    }
    listed += n;
  }
  EXPECT_GT(listed, 0);
  EXPECT_GT(r.routeCounts.emptyCells, 0);
  EXPECT_GT(r.routeCounts.fullCells, 0);
}

namespace {
// Normal compositing written as a blend function: it keeps every draw on the
// general pipe without changing its result over an opaque target.
void blendCopySource(unsigned char *src, unsigned char *, unsigned char *blend, RasterColorMode) {
  memcpy(blend, src, 3);
}

// A closed polygon of n random points in a w x h box, straight or curved.
std::unique_ptr<RasterPath> randomPolygon(std::mt19937 &rng, int n, double w, double h) {
  auto p = std::make_unique<RasterPath>();
  std::uniform_real_distribution<double> ux(-0.1 * w, 1.1 * w), uy(-0.1 * h, 1.1 * h);
  p->moveTo(ux(rng), uy(rng));
  for (int i = 1; i < n; ++i) {
    if (rng() % 4 == 0) p->curveTo(ux(rng), uy(rng), ux(rng), uy(rng), ux(rng), uy(rng));
    else p->lineTo(ux(rng), uy(rng));
  }
  p->close();
  return p;
}
} // namespace

// Fills and wide strokes through the fast pipes and their routes (solid
// runs, grouped coverage, rows drawn as separate ranges
// and covered cores)
// give the bytes of the same draws through the general pipe, whole rows at a
// time, over opaque targets with and without an alpha plane.
TEST(RasterFill, FastRoutesMatchGeneralPipe) {
  struct Target {
    RasterColorMode mode;
    bool alpha;
  } targets[] = {{Mono1, false}, {Mono8, false}, {Mono8, true}, {RGB8, false},
                 {RGB8, true},   {BGR8, false},  {BGR8, true}};
  const int w = 61, h = 43;
  std::mt19937 rng(99);
  for (const Target &t : targets) {
    RasterRouteCounts fastCounts;
    for (int iter = 0; iter < 60; ++iter) {
      const bool aa = rng() % 3 != 0;
      Canvas fast(w, h, t.mode, aa, t.alpha), general(w, h, t.mode, aa, t.alpha);
      general.raster->setBlendFunc(blendCopySource);
      // A clip path around the whole target keeps every row in one piece.
      RasterPath around;
      around.moveTo(-1, -1);
      around.lineTo(3 * w, -1);
      around.lineTo(-1, 3 * h);
      around.close();
      general.raster->clipToPath(&around, 0);
      unsigned char color[3] = {(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()};
      if (rng() % 3 == 0) color[1] = color[2] = color[0];
      const double alpha = rng() % 3 == 0 ? (rng() % 256) / 255.0 : 1.0;
      const bool clipPath = rng() % 4 == 0;
      auto clip = randomPolygon(rng, 5, w, h);
      // Two draws on each target, so that the second starts from what the
      // first left in the rasteriser's row buffers.
      for (int draw = 0; draw < 2; ++draw) {
        auto shape = randomPolygon(rng, 3 + rng() % 12, w, h);
        const int eo = rng() % 2;
        const bool stroke = rng() % 3 == 0;
        const double width = 0.5 + (rng() % 60) / 10.0;
        for (Canvas *cv : {&fast, &general}) {
          Raster &r = *cv->raster;
          if (clipPath && draw == 0) r.clipToPath(clip.get(), 0);
          r.setFillColor(color);
          r.setStrokeColor(color);
          r.setFillAlpha(alpha);
          r.setStrokeAlpha(alpha);
          r.setLineWidth(width);
          if (stroke) r.stroke(shape.get());
          else r.fill(shape.get(), eo);
        }
      }
      const size_t bytes = (size_t)fast.bitmap->rowStep * h;
      ASSERT_EQ(0, memcmp(fast.bitmap->data, general.bitmap->data, bytes))
          << "mode " << t.mode << " iteration " << iter;
      if (t.alpha) {
        ASSERT_EQ(0, memcmp(fast.bitmap->alpha, general.bitmap->alpha, (size_t)w * h));
      }
      const RasterRouteCounts &g = general.raster->routeCounts;
      EXPECT_EQ(g.solidRuns + g.rangedRows + g.fullRuns + g.cores + g.spanRows + g.pieceRows, 0);
      fastCounts.solidRuns += fast.raster->routeCounts.solidRuns;
      fastCounts.emptyCells += fast.raster->routeCounts.emptyCells;
      fastCounts.fullCells += fast.raster->routeCounts.fullCells;
      fastCounts.rangedRows += fast.raster->routeCounts.rangedRows;
      fastCounts.fullRuns += fast.raster->routeCounts.fullRuns;
      fastCounts.cores += fast.raster->routeCounts.cores;
      fastCounts.spanRows += fast.raster->routeCounts.spanRows;
      fastCounts.pieceRows += fast.raster->routeCounts.pieceRows;
    }
    if (t.mode != Mono1) {
      EXPECT_GT(fastCounts.solidRuns, 0) << "mode " << t.mode;
    }
    EXPECT_GT(fastCounts.emptyCells, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.fullCells, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.rangedRows, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.fullRuns, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.cores, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.spanRows, 0) << "mode " << t.mode;
    EXPECT_GT(fastCounts.pieceRows, 0) << "mode " << t.mode;
  }
}
