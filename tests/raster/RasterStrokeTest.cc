#include "RasterTestUtil.h"
#include "raster/RasterClip.h"
#include "raster/RasterPathRecorder.h"
#include "raster/RasterState.h"
#include "raster/RasterStrokeOutlineBuilder.h"
#include "raster/RasterXPathScanner.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {
double identity[6] = {1, 0, 0, 1, 0, 0};

// Non-AA scanner coverage of a stroked path, as art over w x h pixels.
std::string strokeArt(RasterPath *p, double width, int cap, int join, double miter, int w, int h, int adjust = 0) {
  RasterXPathScanner s(0, 0, 0, h - 1, 0, w - 1);
  RasterStrokeOutlineBuilder outline(&s, 0, h - 1, 0, w - 1);
  outline.addStrokePath(p, identity, 1, width, cap, join, miter, adjust);
  s.computeIntersections();
  std::string out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out += s.test(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

std::vector<std::pair<double, double>> points(RasterPath *p) {
  std::vector<std::pair<double, double>> v;
  for (int i = 0; i < p->length; ++i) v.push_back({p->points[i].x, p->points[i].y});
  return v;
}
} // namespace

TEST(RasterStroke, CapsOnAHorizontalSegment) {
  RasterPath p;
  p.moveTo(3, 4);
  p.lineTo(9, 4);
  // Butt: columns 3..9 (the right edge marks its column), rows 3..5.
  EXPECT_EQ(strokeArt(&p, 2, 0, 0, 10, 13, 8), ".............\n"
                                               ".............\n"
                                               ".............\n"
                                               "...#######...\n"
                                               "...#######...\n"
                                               "...#######...\n"
                                               ".............\n"
                                               ".............\n");
  EXPECT_EQ(strokeArt(&p, 2, 2, 0, 10, 13, 8), ".............\n"
                                               ".............\n"
                                               ".............\n"
                                               "..#########..\n"
                                               "..#########..\n"
                                               "..#########..\n"
                                               ".............\n"
                                               ".............\n");
  std::string round = strokeArt(&p, 4, 1, 0, 10, 13, 9);
  // Round caps reach 2 beyond the ends on the axis, less off it.
  EXPECT_EQ(round.substr(4 * 14, 14), ".###########.\n");
  std::string top = round.substr(2 * 14, 14);
  EXPECT_EQ(top.find('#'), 1u);
  EXPECT_LT(top.rfind('#'), 11u);
  EXPECT_EQ(round.substr(0, 14), ".............\n");
}

TEST(RasterStroke, Joins) {
  // The outer corner pixel of a right-angle turn: fully covered by a miter,
  // half by a bevel, a quarter disc less by a round join.
  int corner[3];
  for (int join = 0; join < 3; ++join) {
    Canvas cv(14, 14, Mono8, true);
    cv.raster->setLineWidth(2);
    cv.raster->setLineJoin(join);
    RasterPath p;
    p.moveTo(2, 3);
    p.lineTo(10, 3);
    p.lineTo(10, 11);
    cv.raster->stroke(&p);
    corner[join] = cv.gray(10, 2);
    EXPECT_EQ(cv.gray(9, 2), 0);
  }
  EXPECT_EQ(corner[0], 0);
  EXPECT_GT(corner[2], 0);
  EXPECT_LT(corner[2], 255);
  EXPECT_LE(corner[1], corner[2]);
  // A miter over the limit becomes a bevel: 170 degree turn, limit 10.
  RasterPath sharp;
  sharp.moveTo(2, 10);
  sharp.lineTo(30, 10);
  double a = 170 * M_PI / 180;
  sharp.lineTo(30 + 28 * std::cos(a), 10 + 28 * std::sin(a));
  std::string lim = strokeArt(&sharp, 2, 0, 0, 10, 50, 20);
  std::string bev = strokeArt(&sharp, 2, 0, 2, 10, 50, 20);
  EXPECT_EQ(lim, bev);
  std::string big = strokeArt(&sharp, 2, 0, 0, 12, 50, 20);
  EXPECT_NE(big, bev);
  // A reversal never gets a miter.
  RasterPath back;
  back.moveTo(2, 5);
  back.lineTo(10, 5);
  back.lineTo(3, 5);
  EXPECT_EQ(strokeArt(&back, 2, 0, 0, 100, 16, 10), strokeArt(&back, 2, 0, 2, 100, 16, 10));
}

TEST(RasterStroke, DotsAndZeroLengthEnds) {
  // A lone point: a dot with round caps, nothing otherwise.
  RasterPath dot;
  dot.moveTo(5, 5);
  dot.lineTo(5, 5);
  EXPECT_NE(strokeArt(&dot, 4, 1, 0, 10, 10, 10).find('#'), std::string::npos);
  EXPECT_EQ(strokeArt(&dot, 4, 0, 0, 10, 10, 10).find('#'), std::string::npos);
  EXPECT_EQ(strokeArt(&dot, 4, 2, 0, 10, 10, 10).find('#'), std::string::npos);
  // A final zero-length segment keeps the end cap of the open sub-path.
  for (int cap : {1, 2}) {
    RasterPath a, b;
    a.moveTo(2, 5);
    a.lineTo(10, 5);
    b.moveTo(2, 5);
    b.lineTo(10, 5);
    b.lineTo(10, 5);
    EXPECT_EQ(strokeArt(&a, 4, cap, 0, 10, 16, 10), strokeArt(&b, 4, cap, 0, 10, 16, 10)) << cap;
  }
}

TEST(RasterStroke, StrokeAdjustedLine) {
  // Width 1.3 at y 10.2 from 0.3 to 9.6: snaps to rows 10..10.99, columns 0..9.99.
  RasterPath p;
  p.moveTo(0.3, 10.2);
  p.lineTo(9.6, 10.2);
  std::string art = strokeArt(&p, 1.3, 0, 0, 10, 12, 13, 1);
  for (int y = 0; y < 13; ++y) {
    std::string row = art.substr(y * 13, 12);
    EXPECT_EQ(row, y == 10 ? "##########.." : "............") << y;
  }
}

TEST(RasterStroke, RoadsAndWidths) {
  // Mono1: a device width of 1.0 strokes narrow (one pixel), 1.001 wide.
  Canvas narrow(12, 8, Mono1, false);
  narrow.raster->setLineWidth(1.0);
  RasterPath p;
  p.moveTo(1, 4.5);
  p.lineTo(10, 4.5);
  narrow.raster->stroke(&p);
  EXPECT_EQ(narrow.art()[4], ".##########.");
  EXPECT_EQ(narrow.art()[3], "............");
  // Minimum line width raises thin lines.
  Canvas thin(12, 8, Mono8, false);
  thin.raster->minLineWidth = 3;
  thin.raster->setLineWidth(0.1);
  thin.raster->stroke(&p);
  EXPECT_EQ(thin.gray(5, 3), 0);
  EXPECT_EQ(thin.gray(5, 5), 0);
  // Quarter-turn matrix: the scale comes from the off-diagonal entries.
  Canvas rot(12, 12, Mono8, false);
  double m[6] = {0, 2, -2, 0, 12, 0};
  rot.raster->setMatrix(m);
  rot.raster->minLineWidth = 4;
  rot.raster->setLineWidth(1);
  RasterPath v;
  v.moveTo(1, 3);
  v.lineTo(4, 3);
  rot.raster->stroke(&v);
  EXPECT_EQ(rot.gray(6, 4), 0);
  // Stroke alpha below 0.5/255 draws nothing, even for an empty path.
  Canvas none(4, 4, Mono8, false);
  none.raster->setStrokeAlpha(0.001);
  RasterPath empty;
  EXPECT_EQ(none.raster->stroke(&empty), 0);
  none.raster->setStrokeAlpha(1);
  EXPECT_EQ(none.raster->stroke(&empty), rasterErrEmptyPath);
}

TEST(RasterStroke, NarrowDiagonalIsConnected) {
  Canvas cv(6, 4, Mono8, false);
  RasterPath p;
  p.moveTo(0.5, 0.5);
  p.lineTo(3.5, 2.5);
  cv.raster->stroke(&p);
  auto art = cv.art();
  for (int y = 0; y <= 2; ++y) EXPECT_NE(art[y].find('#'), std::string::npos) << y;
  EXPECT_EQ(art[0][0], '#');
  EXPECT_EQ(art[2][3], '#');
  EXPECT_EQ(art[3], "......");
}

TEST(RasterStroke, Dashes) {
  Canvas cv(30, 3, Mono8, false);
  Raster &r = *cv.raster;
  RasterPath p;
  p.moveTo(0, 1.5);
  p.lineTo(30, 1.5);
  struct Case {
    std::vector<double> dash;
    double phase;
    const char *row;
  } cases[] = {
      // Hairline pieces: [0, 5] covers pixels 0..5.
      {{5, 5}, 0, "######....######....######...."},     {{5, 5}, 12, "####....######....######....##"},
      {{5, 5}, -3, "...######....######....######."},    {{5, 5}, 22, "####....######....######....##"},
      {{5, 5}, -1e20, "######....######....######...."}, {{0}, 0, ".............................."},
      {{0, 0}, 0, ".............................."},
  };
  for (const Case &c : cases) {
    unsigned char white[3] = {255, 255, 255};
    r.clear(white, 255);
    r.setLineDash((double *)c.dash.data(), (int)c.dash.size(), c.phase);
    r.stroke(&p);
    EXPECT_EQ(cv.art()[1], c.row) << c.dash[0] << " phase " << c.phase;
  }
}

TEST(RasterStroke, DashedClosedSquareRestartsPerSubpath) {
  Canvas cv(4, 4, Mono8, false);
  double dash[2] = {5, 5};
  cv.raster->setLineDash(dash, 2, 0);
  RasterPath sq;
  sq.moveTo(0, 0);
  sq.lineTo(10, 0);
  sq.lineTo(10, 10);
  sq.lineTo(0, 10);
  sq.close();
  RasterPath *d = cv.raster->makeDashedPath(&sq);
  ASSERT_GT(d->length, 0);
  EXPECT_EQ(d->points[0].x, 0);
  EXPECT_EQ(d->points[0].y, 0);
  for (int i = 0; i < d->length; ++i) EXPECT_FALSE(d->flags[i] & rasterPathClosed);
  delete d;
}

// Tiny or zero dash lengths cannot make the stroker run for ever.
TEST(RasterStroke, DegenerateDashesFinish) {
  Canvas cv(200, 200, Mono8, true);
  Raster &r = *cv.raster;
  r.setLineWidth(2);
  r.setLineCap(1);
  RasterPath p;
  p.moveTo(0, 0);
  p.lineTo(1e6, 1e6);
  p.lineTo(0, 1e6);
  double tiny[2] = {1e-9, 1e-9};
  r.setLineDash(tiny, 2, 0);
  RasterPath *d = r.makeDashedPath(&p);
  EXPECT_LE(d->length, 1000000);
  delete d;
  EXPECT_EQ(r.stroke(&p), 0);
  double zeroOn[2] = {0, 1e-12};
  r.setLineDash(zeroOn, 2, 0);
  EXPECT_EQ(r.stroke(&p), 0);
  double bad[3] = {NAN, -1, INFINITY};
  r.setLineDash(bad, 3, NAN);
  EXPECT_EQ(r.stroke(&p), 0);
}

namespace {
int abortAfterFirst(void *data) {
  auto *calls = static_cast<int *>(data);
  ++*calls;
  return 1;
}
} // namespace

TEST(RasterStroke, DashLoopPollsAbort) {
  RasterBitmap bmp(50, 50, 1, Mono8, 0, 1);
  int calls = 0;
  Raster r(&bmp, 0, (RasterScreenParams *)nullptr, abortAfterFirst, &calls);
  RasterPath p;
  p.moveTo(0, 0);
  p.lineTo(100000, 0);
  double dash[2] = {1, 1};
  r.setLineDash(dash, 2, 0);
  RasterPath *d = r.makeDashedPath(&p);
  EXPECT_GE(calls, 1);
  // Stopped early: far fewer pieces than the 50000 of the full pattern.
  EXPECT_LT(d->length, 20000);
  delete d;
}

// The outline a clip to a stroke uses: the stroke outline builder's loops
// recorded as closed device-space sub-paths.
TEST(RasterStroke, StrokeOutlineRecordedAsPath) {
  auto record = [](RasterPath *p, double *m, int adjust) {
    auto out = std::make_unique<RasterPath>();
    RasterPathRecorder recorder(out.get());
    RasterStrokeOutlineBuilder builder(&recorder, 0, 19, 0, 19);
    builder.addStrokePath(p, m, 1, 2, 0, 0, 10, adjust);
    EXPECT_TRUE(recorder.isOk());
    return out;
  };
  RasterPath seg;
  seg.moveTo(0, 0);
  seg.lineTo(10, 0);
  auto out = record(&seg, identity, 0);
  auto pts = points(out.get());
  const std::vector<std::pair<double, double>> loop = {{0, 1}, {0, -1}, {10, -1}, {10, 1}, {0, 1}};
  EXPECT_EQ(pts, loop);
  EXPECT_TRUE(out->flags[0] & rasterPathClosed);
  EXPECT_TRUE(out->flags[4] & rasterPathClosed);
  // In device space: the matrix is applied as the outline is built.
  double scale[6] = {2, 0, 0, 2, 1, 1};
  out = record(&seg, scale, 0);
  const std::vector<std::pair<double, double>> scaled = {{1, 3}, {1, -1}, {21, -1}, {21, 3}, {1, 3}};
  EXPECT_EQ(points(out.get()), scaled);
  // A corner: the second segment's loop starts a new closed sub-path and
  // carries the miter join.
  RasterPath corner;
  corner.moveTo(0, 0);
  corner.lineTo(10, 0);
  corner.lineTo(10, 10);
  out = record(&corner, identity, 0);
  pts = points(out.get());
  const std::vector<std::pair<double, double>> second = {{9, 0},   {10, -1}, {11, -1}, {11, 0},
                                                         {11, 10}, {9, 10},  {9, 0}};
  ASSERT_EQ(pts.size(), 12u);
  const std::vector<std::pair<double, double>> tail(pts.begin() + 5, pts.end());
  EXPECT_EQ(tail, second);
  EXPECT_TRUE(out->flags[5] & rasterPathFirst);
  // A stroke wholly outside the bounds records nothing, not even its join.
  RasterPath far;
  far.moveTo(100, 100);
  far.lineTo(200, 100);
  far.lineTo(200, 200);
  EXPECT_EQ(record(&far, identity, 0)->length, 0);
}

TEST(RasterStroke, WideStrokeInEveryModeWithClip) {
  for (RasterColorMode mode : {Mono1, Mono8, RGB8, BGR8}) {
    for (bool aa : {false, true}) {
      Canvas cv(12, 8, mode, aa);
      cv.raster->setLineWidth(2);
      cv.raster->clipToRect(0, 0, 6, 8);
      RasterPath p;
      p.moveTo(1, 4);
      p.lineTo(11, 4);
      cv.raster->stroke(&p);
      EXPECT_EQ(cv.gray(3, 3), 0) << mode << aa;
      EXPECT_EQ(cv.gray(8, 3), 255) << mode << aa;
      EXPECT_EQ(cv.gray(3, 1), 255) << mode << aa;
    }
  }
}

// Clipping to a stroke and filling everything covers what the wide stroke draws.
TEST(RasterStroke, ClipToStrokeMatchesWideStroke) {
  struct Case {
    int cap, join;
    bool closed, adjust, aa;
  } cases[] = {{0, 0, true, false, false}, {0, 2, false, false, false}, {2, 0, false, true, false},
               {0, 0, true, true, false},  {1, 1, false, false, true},  {2, 0, false, true, true}};
  for (const Case &c : cases) {
    Canvas wide(24, 20, Mono8, c.aa), clipped(24, 20, Mono8, c.aa);
    RasterPath p;
    p.moveTo(4.5, 3.5);
    p.lineTo(18.5, 3.5);
    p.lineTo(18.5, 15.5);
    p.lineTo(4.5, 15.5);
    if (c.closed) p.close();
    for (Canvas *cv : {&wide, &clipped}) {
      cv->raster->setLineWidth(2);
      cv->raster->setLineCap(c.cap);
      cv->raster->setLineJoin(c.join);
      cv->raster->setStrokeAdjust(c.adjust);
    }
    wide.raster->stroke(&p);
    EXPECT_EQ(clipped.raster->clipToStrokePath(&p, 2), 0);
    clipped.raster->fill(rectPath(0, 0, 24, 20).get(), 0);
    EXPECT_EQ(joinRows(wide.art()), joinRows(clipped.art())) << c.cap << c.join << c.closed << c.adjust << c.aa;
  }
  // A single straight segment is a rectangle: the clip needs no path.
  Canvas cv(24, 20, Mono8, false);
  cv.raster->setLineWidth(2);
  RasterPath seg;
  seg.moveTo(4, 5);
  seg.lineTo(14, 5);
  cv.raster->clipToStrokePath(&seg, 2);
  EXPECT_EQ(cv.raster->getClip()->getNumPaths(), 0);
  EXPECT_EQ(cv.raster->getClip()->getXMinI(), 4);
  EXPECT_EQ(cv.raster->getClip()->getXMaxI(), 13);
  EXPECT_EQ(cv.raster->getClip()->getYMinI(), 4);
  EXPECT_EQ(cv.raster->getClip()->getYMaxI(), 5);
  // Nothing to stroke leaves nothing visible.
  RasterPath empty;
  cv.raster->clipToStrokePath(&empty, 2);
  EXPECT_TRUE(cv.raster->getClip()->isEmpty());
}

// A curve's flattened pieces go to the scanner as one outline that crosses
// itself at inner joins; it must cover what the pieces' own loops cover
// (each filled by the nonzero rule), with no hole where pieces are short
// beside the width, the curve turns sharply or overlaps itself.
TEST(RasterStroke, CurveRunsCoverWhatTheirPiecesCover) {
  struct Case {
    const char *name;
    double width;
    int cap, join;
    double matrix[6];
    std::function<void(RasterPath &)> build;
  };
  auto circle = [](double cx, double cy, double r) {
    return [=](RasterPath &p) {
      const double k = 0.5522847498 * r;
      p.moveTo(cx + r, cy);
      p.curveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
      p.curveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
      p.curveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
      p.curveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
      p.close();
    };
  };
  const Case cases[] = {
      {"thin wide circle", 3, 0, 0, {1, 0, 0, 1, 0, 0}, circle(32, 32, 25)},
      {"width beyond the radius", 26, 0, 0, {1, 0, 0, 1, 0, 0}, circle(32, 32, 9)},
      {"self-crossing loop, round caps",
       14,
       1,
       1,
       {1, 0, 0, 1, 0, 0},
       [](RasterPath &p) {
         p.moveTo(8, 12);
         p.curveTo(80, 60, -16, 60, 56, 12);
       }},
      {"cusp, projecting caps",
       9,
       2,
       0,
       {1, 0, 0, 1, 0, 0},
       [](RasterPath &p) {
         p.moveTo(6, 50);
         p.curveTo(60, 4, 4, 4, 58, 50);
       }},
      {"short arch, wider than it is long",
       30,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       [](RasterPath &p) {
         p.moveTo(26, 34);
         p.curveTo(30, 26, 34, 26, 38, 34);
       }},
      {"open tiny circle, wide",
       24,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       [](RasterPath &p) {
         p.moveTo(35, 32);
         p.curveTo(35, 34, 34, 35, 32, 35);
         p.curveTo(30, 35, 29, 34, 29, 32);
         p.curveTo(29, 30, 30, 29, 32, 29);
       }},
      {"quarter turn, wider than its radius",
       40,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       [](RasterPath &p) {
         p.moveTo(20, 32);
         p.curveTo(28, 32, 32, 28, 32, 20);
       }},
      {"hairpin between lines, skewed",
       7,
       0,
       0,
       {1.4, 0.3, -0.25, 0.9, 8, 2},
       [](RasterPath &p) {
         p.moveTo(4, 4);
         p.lineTo(30, 10);
         p.curveTo(44, 14, 44, 30, 30, 34);
         p.curveTo(26, 35, 22, 36, 18, 20);
         p.lineTo(4, 50);
       }},
  };
  for (const Case &c : cases) {
    for (bool aa : {false, true}) {
      RasterPath p;
      c.build(p);
      Canvas drawn(64, 64, Mono8, aa), pieces(64, 64, Mono8, aa);
      double m[6];
      std::copy(c.matrix, c.matrix + 6, m);
      drawn.raster->setMatrix(m);
      drawn.raster->setLineWidth(c.width);
      drawn.raster->setLineCap(c.cap);
      drawn.raster->setLineJoin(c.join);
      ASSERT_EQ(drawn.raster->stroke(&p), 0) << c.name;
      // The same stroke a loop per piece, filled as one nonzero path.
      RasterPath outline;
      RasterPathRecorder recorder(&outline);
      RasterStrokeOutlineBuilder builder(&recorder, 0, 63, 0, 63);
      builder.addStrokePath(&p, m, drawn.raster->getFlatness(), c.width, c.cap, c.join, 10, 0);
      ASSERT_TRUE(recorder.isOk());
      ASSERT_EQ(pieces.raster->fill(&outline, 0), 0) << c.name;
      int worst = 0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) worst = std::max(worst, std::abs(drawn.gray(x, y) - pieces.gray(x, y)));
      }
      EXPECT_EQ(worst, 0) << c.name << (aa ? " (AA)" : "") << "\n"
                          << joinRows(drawn.art()) << "\nagainst\n"
                          << joinRows(pieces.art());
    }
  }
}

// Anti-aliased rows of several pieces (a stroke's sides) are drawn from their
// sub-rows' spans without bit rows; a clip path around the whole target keeps
// the same strokes on the bit rows, and both must give the same bytes.
TEST(RasterStroke, PieceRowsMatchBitRows) {
  struct Case {
    const char *name;
    std::function<void(RasterPath &)> build;
  };
  const Case shapes[] = {
      {"circle",
       [](RasterPath &p) {
         const double cx = 40.3, cy = 30.6, r = 24, k = 0.5522847498 * r;
         p.moveTo(cx + r, cy);
         p.curveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
         p.curveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
         p.curveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
         p.curveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
         p.close();
       }},
      {"open zigzag",
       [](RasterPath &p) {
         p.moveTo(4.2, 55.5);
         p.lineTo(20.7, 6.1);
         p.lineTo(37.3, 52.8);
         p.lineTo(52.9, 9.4);
         p.lineTo(76.1, 40.2);
       }},
      {"self-crossing curve",
       [](RasterPath &p) {
         p.moveTo(10, 14);
         p.curveTo(90, 66, -10, 66, 70, 14);
       }},
      {"shallow lines side by side",
       [](RasterPath &p) {
         p.moveTo(3, 10.2);
         p.lineTo(36, 22.9);
         p.moveTo(77.5, 11.1);
         p.lineTo(42.5, 24.3);
       }},
      // Pieces of many pixels, with wholly covered cores, cut by the left edge.
      {"long pieces past the left edge",
       [](RasterPath &p) {
         p.moveTo(-12, 20.2);
         p.lineTo(34, 30.3);
         p.moveTo(90, 19.7);
         p.lineTo(46, 31.1);
       }},
  };
  const int w = 80, h = 62;
  for (const Case &c : shapes) {
    for (double width : {1.0, 1.5, 2.0, 3.0, 4.0, 5.0}) {
      for (int style = 0; style < 3; ++style) {
        // Butt caps and miter joins, round both, projecting caps and bevels.
        const int cap = style, join = style;
        for (RasterColorMode mode : {Mono8, RGB8}) {
          Canvas pieces(w, h, mode, true), bits(w, h, mode, true);
          RasterPath around;
          around.moveTo(-1, -1);
          around.lineTo(3 * w, -1);
          around.lineTo(-1, 3 * h);
          around.close();
          bits.raster->clipToPath(&around, 0);
          RasterPath p;
          c.build(p);
          unsigned char color[3] = {30, 120, 200};
          for (Canvas *cv : {&pieces, &bits}) {
            cv->raster->setStrokeColor(color);
            cv->raster->setLineWidth(width);
            cv->raster->setLineCap(cap);
            cv->raster->setLineJoin(join);
            ASSERT_EQ(cv->raster->stroke(&p), 0);
          }
          const std::string what = std::string(c.name) + " width " + std::to_string(width) + " style " +
                                   std::to_string(style) + " mode " + std::to_string(mode);
          EXPECT_EQ(0, memcmp(pieces.bitmap->data, bits.bitmap->data, (size_t)pieces.bitmap->rowStep * h)) << what;
          EXPECT_GT(pieces.raster->routeCounts.pieceRows, 0) << what;
          EXPECT_EQ(bits.raster->routeCounts.pieceRows, 0) << what;
        }
      }
    }
  }
}
