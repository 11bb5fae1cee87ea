// The raster output device's tiling patterns. The interpreter's part, which
// draws a cell's content as a form, is played by a stub that fills
// rectangles given in pattern space; pixels are compared with the lattice
// the test computes from the pattern matrix and steps.
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "ErrorCapture.h"
#include "RasterShadingTestUtil.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"

using namespace shtest;
using rendertest::pixel;

namespace {

const Rgb01 red = {1, 0, 0}, blue = {0, 0, 1}, green = {0, 1, 0}, white = {1, 1, 1};

// A pattern cell's content: rectangles in pattern space, each in its own
// colour or in the colour the interpreter set (uncoloured patterns).
struct CellRect {
  double x0, y0, x1, y1;
  bool current;
  Rgb01 color;
};

struct Cell {
  RasterOutputDev *dev;
  GfxState *state;
  std::vector<CellRect> rects;
  int forms = 0;
};

// Draws as the interpreter's form drawing does: the matrix joins the CTM,
// the box clips, then the content runs.
void drawCell(Gfx *gfx, Object *, GfxResources *, const double *m, const double *bbox) {
  Cell *cell = reinterpret_cast<Cell *>(gfx);
  ++cell->forms;
  GfxState *s = cell->state->save();
  cell->dev->saveState(s);
  s->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
  cell->dev->updateCTM(s, m[0], m[1], m[2], m[3], m[4], m[5]);
  rendertest::rectPath(s, bbox[0], bbox[1], bbox[2], bbox[3]);
  s->clip();
  cell->dev->clip(s);
  s->clearPath();
  for (const CellRect &r : cell->rects) {
    if (!r.current) rendertest::setFillRGB(cell->dev, s, r.color[0], r.color[1], r.color[2]);
    rendertest::fillRect(cell->dev, s, r.x0, r.y0, r.x1, r.y1);
  }
  GfxState *back = s->restore();
  cell->dev->restoreState(back);
}

struct Tiling {
  double mat[6];
  double bbox[4];
  double xStep, yStep;
};

// The tile range the interpreter computes for the whole page.
void tileRange(GfxState *state, const Tiling &t, int *x0, int *y0, int *x1, int *y1) {
  double xMin, yMin, xMax, yMax;
  state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
  const double *m = t.mat;
  double det = m[0] * m[3] - m[1] * m[2];
  double pxMin = 1e300, pyMin = 1e300, pxMax = -1e300, pyMax = -1e300;
  for (double x : {xMin, xMax}) {
    for (double y : {yMin, yMax}) {
      double dx = x - m[4], dy = y - m[5];
      double px = (m[3] * dx - m[2] * dy) / det, py = (m[0] * dy - m[1] * dx) / det;
      pxMin = std::min(pxMin, px);
      pxMax = std::max(pxMax, px);
      pyMin = std::min(pyMin, py);
      pyMax = std::max(pyMax, py);
    }
  }
  double xs = std::fabs(t.xStep), ys = std::fabs(t.yStep);
  *x0 = (int)std::ceil((pxMin - t.bbox[2]) / xs);
  *x1 = (int)std::floor((pxMax - t.bbox[0]) / xs) + 1;
  *y0 = (int)std::ceil((pyMin - t.bbox[3]) / ys);
  *y1 = (int)std::floor((pyMax - t.bbox[1]) / ys) + 1;
}

// The colour the lattice gives a user-space point, with the region (which
// rectangle, or none) and the distance in pattern units to the nearest
// rectangle's outline.
struct LatticeColor {
  Rgb01 color;
  int region;
  double edge;
};

LatticeColor latticeAt(const Tiling &t, const std::vector<CellRect> &rects, const Rgb01 &current, double x, double y) {
  const double *m = t.mat;
  double det = m[0] * m[3] - m[1] * m[2];
  double dx = x - m[4], dy = y - m[5];
  double px = (m[3] * dx - m[2] * dy) / det, py = (m[0] * dy - m[1] * dx) / det;
  LatticeColor out{white, -1, 1e300};
  // Every tile whose box holds the point; a later tile (rows, then
  // columns) lies on top.
  double xs = std::fabs(t.xStep), ys = std::fabs(t.yStep);
  for (int j = (int)std::floor((py - t.bbox[3]) / ys); j <= (int)std::ceil((py - t.bbox[1]) / ys); ++j) {
    for (int i = (int)std::floor((px - t.bbox[2]) / xs); i <= (int)std::ceil((px - t.bbox[0]) / xs); ++i) {
      double qx = px - i * xs, qy = py - j * ys;
      for (size_t k = 0; k < rects.size(); ++k) {
        // The rectangle as the cell's box clips it.
        const CellRect &r = rects[k];
        double x0 = std::max(r.x0, t.bbox[0]), x1 = std::min(r.x1, t.bbox[2]);
        double y0 = std::max(r.y0, t.bbox[1]), y1 = std::min(r.y1, t.bbox[3]);
        // Distance to its outline.
        double ox = std::max({x0 - qx, qx - x1, 0.0}), oy = std::max({y0 - qy, qy - y1, 0.0});
        double in = std::min({qx - x0, x1 - qx, qy - y0, y1 - qy});
        out.edge = std::min(out.edge, ox > 0 || oy > 0 ? std::hypot(ox, oy) : in);
        if (qx >= x0 && qx <= x1 && qy >= y0 && qy <= y1) {
          out.color = r.current ? current : r.color;
          out.region = (int)k;
        }
      }
    }
  }
  return out;
}

} // namespace

TEST(RasterOutputDevPattern, TilesFollowTheLattice) {
  zztest::EngineParams params;
  const double c30 = std::cos(std::numbers::pi / 6) * 1.5, s30 = std::sin(std::numbers::pi / 6) * 1.5;
  struct Case {
    const char *name;
    Tiling t;
    std::vector<CellRect> rects;
    bool uncoloured;
  } cases[] = {
      {"coloured",
       {{1, 0, 0, 1, 3, 2}, {0, 0, 20, 20}, 20, 20},
       {{0, 0, 10, 10, false, red}, {10, 10, 20, 20, false, blue}},
       false},
      {"uncoloured", {{1, 0, 0, 1, 0, 0}, {0, 0, 16, 16}, 16, 16}, {{2, 2, 10, 14, true, {}}}, true},
      {"rotated and scaled",
       {{c30, s30, -s30, c30, 50, 20}, {0, 0, 12, 12}, 12, 12},
       {{0, 0, 6, 12, false, red}, {6, 3, 12, 9, false, green}},
       false},
      {"gaps between tiles", {{1, 0, 0, 1, 0, 0}, {0, 0, 10, 10}, 17, 13}, {{2, 2, 9, 9, false, blue}}, false},
      {"cell larger than its step",
       {{4, 0, 0, 4, 0, 0}, {0, 0, 10, 6}, 6, 4},
       {{0, 0, 6, 3, false, red}, {3, 2, 10, 6, false, blue}},
       false},
      {"fractional cell",
       {{1.7, 0, 0, 1.3, 0.4, 0.6}, {0.25, 0.5, 7.75, 6.5}, 7.5, 6},
       {{0.25, 0.5, 4, 6.5, false, green}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ShPage p(120, 90);
    Cell cell{&p.dev, p.s(), c.rects};
    p.dev.cellStub = drawCell;
    if (c.uncoloured) rendertest::setFillRGB(&p.dev, p.s(), 0, 1, 0);
    int x0, y0, x1, y1;
    tileRange(p.s(), c.t, &x0, &y0, &x1, &y1);
    Tiling t = c.t;
    RasterBitmap *page = p.dev.getBitmap();
    const double ctm[6] = {p.s()->getCTM()[0], p.s()->getCTM()[1], p.s()->getCTM()[2],
                           p.s()->getCTM()[3], p.s()->getCTM()[4], p.s()->getCTM()[5]};
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, c.uncoloured ? 2 : 1, nullptr, t.mat,
                            t.bbox, x0, y0, x1, y1, t.xStep, t.yStep);
    // The cell's content ran once; the page and the state are back.
    EXPECT_EQ(cell.forms, 1);
    EXPECT_EQ(p.dev.getBitmap(), page);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.s()->getCTM()[i], ctm[i]);
    double cx0, cy0, cx1, cy1;
    p.s()->getClipBBox(&cx0, &cy0, &cx1, &cy1);
    EXPECT_EQ(cx0, 0);
    EXPECT_EQ(cy1, 90);
    // Pixels more than 2 device pixels from any edge (tiles sit on whole
    // pixels, and unsmoothed edges take the pixels they touch).
    double scale = std::min(std::hypot(t.mat[0], t.mat[1]), std::hypot(t.mat[2], t.mat[3]));
    int checked = 0;
    for (int y = 0; y < 90; ++y) {
      for (int x = 0; x < 120; ++x) {
        double ux, uy;
        pixelCentre(p.s(), x, y, &ux, &uy);
        LatticeColor want = latticeAt(t, c.rects, green, ux, uy);
        if (want.edge * scale < 2) continue;
        ++checked;
        ASSERT_TRUE(pixelNear(&p.dev, x, y, want.color, 0));
      }
    }
    EXPECT_GT(checked, 1000);
  }
}

// Negative steps walk the same lattice from the other side.
TEST(RasterOutputDevPattern, NegativeStepsGiveTheSameLattice) {
  zztest::EngineParams params;
  std::vector<CellRect> rects = {{0, 0, 4, 4, false, red}};
  Tiling t{{1, 0, 0, 1, 1, 1}, {0, 0, 6, 6}, 6, 6};
  std::vector<std::vector<unsigned char>> images;
  for (double sign : {1.0, -1.0}) {
    ShPage p(60, 60);
    Cell cell{&p.dev, p.s(), rects};
    p.dev.cellStub = drawCell;
    int x0, y0, x1, y1;
    tileRange(p.s(), t, &x0, &y0, &x1, &y1);
    if (sign < 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      x0 = -x0 + 1, x1 = -x1 + 1, y0 = -y0 + 1, y1 = -y1 + 1;
    }
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, x0, y0, x1, y1,
                            sign * 6, sign * 6);
    RasterBitmap *b = p.dev.getBitmap();
    images.emplace_back(b->data, b->data + (size_t)b->rowStep * b->height);
    EXPECT_TRUE(pixelNear(&p.dev, 2, 57, red, 0));
    EXPECT_TRUE(pixelNear(&p.dev, 8, 51, red, 0));
    EXPECT_TRUE(pixelNear(&p.dev, 12, 57, white, 0));
  }
  EXPECT_EQ(images[0], images[1]);
}

// Lattices that would need more tiles than the limit are refused; a step
// of 0 puts a whole row (column) on one tile; steps that are not numbers
// draw nothing. None of them runs long.
TEST(RasterOutputDevPattern, DegenerateStepsCannotStallThePage) {
  zztest::EngineParams params;
  std::vector<CellRect> rects = {{0, 0, 1, 1, false, blue}};
  struct Case {
    const char *name;
    double xStep, yStep;
    int x0, y0, x1, y1;
    bool refused;
    int inked; // blue pixels
  } cases[] = {
      {"tiny steps", 0.001, 0.001, 0, 0, 100000, 90000, true, 0},
      {"tiny x step", 1e-9, 10, -2000000000, 0, 2000000000, 9, true, 0},
      // Rows 0 to 4 of 2 x 2 pixels each fit the page.
      {"zero x step", 0, 10, -2000000000, 0, 2000000000, 9, false, 5 * 4},
      {"zero steps", 0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, false, 4},
      {"not a number", NAN, 10, 0, 0, 10, 9, false, 0},
      {"infinite", 10, INFINITY, 0, 0, 10, 9, false, 0},
      {"empty range", 10, 10, 5, 0, 5, 9, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture errors;
    ShPage p(100, 90);
    Cell cell{&p.dev, p.s(), rects};
    p.dev.cellStub = drawCell;
    Tiling t{{2, 0, 0, 2, 0, 0}, {0, 0, 1, 1}, c.xStep, c.yStep};
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, c.x0, c.y0, c.x1,
                            c.y1, c.xStep, c.yStep);
    EXPECT_EQ(errors.has("Too many tiles in tiling pattern fill"), c.refused);
    int blue = 0;
    for (int y = 0; y < 90; ++y) {
      for (int x = 0; x < 100; ++x) {
        rendertest::Rgb px = pixel(&p.dev, x, y);
        if (px.r == 0 && px.g == 0 && px.b == 255) ++blue;
      }
    }
    EXPECT_EQ(blue, c.inked);
  }
}

// Steps far finer than the cell stack a million page-sized tiles on one
// another: the fill stops after a bounded overdraw, the first tiles drawn,
// whether the cell is stamped or drawn tile by tile as a form (each form
// paints the whole page: a million of them stalled the page).
TEST(RasterOutputDevPattern, OverlappingTilesStopAfterABoundedOverdraw) {
  zztest::EngineParams params;
  struct Case {
    const char *name;
    double cell, step;
    int maxForms; // about 2^20 pixels drawn, up to 9000 a tile
  } cases[] = {{"stamped", 100, 0.01, 1}, {"drawn as forms", 1100, 0.1, 130}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture errors;
    ShPage p(100, 90);
    Cell cell{&p.dev, p.s(), {{0, 0, c.cell, c.cell, false, blue}}};
    p.dev.cellStub = drawCell;
    Tiling t{{1, 0, 0, 1, 0, 0}, {0, 0, c.cell, c.cell}, c.step, c.step};
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, 0, 0, 1000, 1000,
                            t.xStep, t.yStep);
    EXPECT_TRUE(errors.has("Tiling pattern tiles overlap too much; the rest of the fill is skipped"));
    EXPECT_LE(cell.forms, c.maxForms);
    EXPECT_GE(cell.forms, 1);
    EXPECT_TRUE(pixelNear(&p.dev, 0, 0, blue, 0));
    EXPECT_TRUE(pixelNear(&p.dev, 99, 89, blue, 0));
  }
}

namespace {
struct AbortAfter {
  int limit;
  int calls = 0;
  static int check(void *data) {
    auto *a = static_cast<AbortAfter *>(data);
    return ++a->calls > a->limit;
  }
};
} // namespace

// The stamping and the tile-by-tile drawing both stop when the abort
// check answers.
TEST(RasterOutputDevPattern, AbortStopsTheTiles) {
  zztest::EngineParams params;
  std::vector<CellRect> rects = {{0, 0, 1, 1, false, blue}};
  struct Case {
    const char *name;
    double cell; // side in pattern units, on a 1000 x 1000 page
    double step;
    int tiles;
  } cases[] = {
      {"stamped", 1, 1, 1000},
      {"drawn as forms", 1001, 1, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ShPage p(1000, 1000);
    Cell cell{&p.dev, p.s(), rects};
    p.dev.cellStub = drawCell;
    AbortAfter abort{2};
    p.dev.setAbortCheck(&AbortAfter::check, &abort);
    Tiling t{{1, 0, 0, 1, 0, 0}, {0, 0, c.cell, c.cell}, c.step, c.step};
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, 0, 0, c.tiles,
                            c.tiles, c.step, c.step);
    EXPECT_EQ(abort.calls, 3);
    // The last row is never reached.
    EXPECT_TRUE(pixelNear(&p.dev, 500, 1, white, 0));
    EXPECT_TRUE(pixelNear(&p.dev, 0, 999, blue, 0));
  }
}

// A cell of up to 1,000,000 device pixels is drawn once and stamped; a
// larger one is drawn at every tile as a form.
TEST(RasterOutputDevPattern, LargeCellsAreDrawnTileByTile) {
  zztest::EngineParams params;
  struct Case {
    double w, h;
    int forms;
  } cases[] = {{1000, 1000, 1}, {1001, 1000, 2}, {0, 10, 0}};
  for (const Case &c : cases) {
    ShPage p(1100, 1000);
    std::vector<CellRect> rects = {{0, 0, 10, 10, false, red}};
    Cell cell{&p.dev, p.s(), rects};
    p.dev.cellStub = drawCell;
    Tiling t{{1, 0, 0, 1, 0, 0}, {0, 0, c.w, c.h}, 50, 2000};
    p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, 0, 0, 2, 1, 50,
                            2000);
    EXPECT_EQ(cell.forms, c.forms) << c.w;
    if (c.forms == 0) continue;
    // Both tiles, at x 0 and 50, show their square at the bottom.
    EXPECT_TRUE(pixelNear(&p.dev, 5, 995, red, 0)) << c.w;
    EXPECT_TRUE(pixelNear(&p.dev, 55, 995, red, 0)) << c.w;
    EXPECT_TRUE(pixelNear(&p.dev, 25, 995, white, 0)) << c.w;
  }
}

// A cell that the device's bitmap budget cannot hold is drawn tile by tile.
TEST(RasterOutputDevPattern, CellOverTheBudgetIsDrawnAsForms) {
  zztest::EngineParams params;
  ShPage p(100, 100);
  p.dev.setMaxBitmapBytes(100 * 100 * 4 + 1000);
  std::vector<CellRect> rects = {{0, 0, 10, 10, false, red}};
  Cell cell{&p.dev, p.s(), rects};
  p.dev.cellStub = drawCell;
  Tiling t{{1, 0, 0, 1, 0, 0}, {0, 0, 50, 50}, 50, 50};
  p.dev.tilingPatternFill(p.s(), reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, t.mat, t.bbox, 0, 0, 2, 2, 50,
                          50);
  EXPECT_EQ(cell.forms, 4);
  EXPECT_EQ(p.dev.getErrorCode(), 0);
  EXPECT_TRUE(pixelNear(&p.dev, 55, 45, red, 0));
}

// Without an interpreter to draw the content, a cell is empty.
TEST(RasterOutputDevPattern, NoInterpreterDrawsNothing) {
  zztest::EngineParams params;
  ShPage p(40, 40);
  Tiling t{{1, 0, 0, 1, 0, 0}, {0, 0, 10, 10}, 10, 10};
  p.dev.tilingPatternFill(p.s(), nullptr, nullptr, 1, nullptr, t.mat, t.bbox, 0, 0, 4, 4, 10, 10);
  EXPECT_EQ(rendertest::inkBox(&p.dev, 255).count, 0);
}
