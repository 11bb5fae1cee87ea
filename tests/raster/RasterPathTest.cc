/*
 * Checks how a path is built call by call and how it becomes a list of line segments. The first
 * tests read back the points, flags and hints of a RasterPath. The later ones pass such a path,
 * with a matrix and a flatness, to RasterXPath and look at the segments, their direction flags and
 * the effect of stroke-adjust hints.
 */
#include "raster/RasterPath.h"
#include "raster/RasterXPath.h"
#include <cmath>
#include <gtest/gtest.h>

static double identity[6] = {1, 0, 0, 1, 0, 0};

// Each step depends on the state left by the one before. The refused calls add no points, so the
// length is still 1 after the second moveTo.
TEST(RasterPath, BuildingResults) {
  RasterPath p;
  EXPECT_EQ(p.lineTo(1, 1), 1);
  EXPECT_EQ(p.curveTo(1, 1, 2, 2, 3, 3), 1);
  EXPECT_EQ(p.close(), 1);
  EXPECT_EQ(p.moveTo(0, 0), 0);
  EXPECT_EQ(p.moveTo(5, 5), rasterPathErrLonePoint);
  EXPECT_EQ(p.length, 1);
  EXPECT_EQ(p.flags[0], rasterPathFirst | rasterPathLast);
  EXPECT_EQ(p.lineTo(10, 0), 0);
  EXPECT_EQ(p.flags[0], rasterPathFirst);
  EXPECT_EQ(p.curveTo(10, 5, 5, 10, 0, 10), 0);
  EXPECT_EQ(p.curveCount, 1);
  EXPECT_EQ(p.flags[2], rasterPathCurve);
  EXPECT_EQ(p.flags[4], rasterPathLast);
  EXPECT_EQ(p.close(), 0);
  // Closing adds a sixth point because the path ends at (0, 10), away from its start; afterwards
  // there is no current point.
  EXPECT_EQ(p.length, 6);
  EXPECT_TRUE(p.flags[0] & rasterPathClosed);
  EXPECT_TRUE(p.flags[5] & rasterPathClosed);
  EXPECT_EQ(p.lineTo(3, 3), 1);
  double x, y;
  EXPECT_EQ(p.getCurPt(&x, &y), 0);
}

TEST(RasterPath, CloseAddsPointOnlyWhenNeeded) {
  RasterPath a;
  a.moveTo(0, 0);
  a.lineTo(5, 0);
  a.lineTo(0, 0);
  a.close(0);
  EXPECT_EQ(a.length, 3);
  RasterPath b;
  b.moveTo(0, 0);
  b.lineTo(5, 0);
  b.lineTo(0, 0);
  b.close(1);
  EXPECT_EQ(b.length, 4);
  RasterPath c;
  c.moveTo(2, 3);
  c.close(0);
  ASSERT_EQ(c.length, 2);
  EXPECT_EQ(c.points[1].x, 2);
  EXPECT_EQ(c.points[1].y, 3);
}

TEST(RasterPath, AppendAndCopy) {
  RasterPath a, b;
  a.moveTo(0, 0);
  a.lineTo(1, 0);
  b.moveTo(5, 5);
  b.curveTo(6, 6, 7, 7, 8, 8);
  b.addStrokeAdjustHint(0, 1, 0, 1);
  a.append(&b);
  EXPECT_EQ(a.length, 6);
  // The appended subpath starts at b's point 0 shifted by a's 2 points. Unlike the copy below,
  // append does not take over b's hint.
  EXPECT_EQ(a.subpathStart, 2);
  EXPECT_EQ(a.curveCount, 1);
  EXPECT_EQ(a.hints, nullptr);
  RasterPath copy(&b);
  EXPECT_EQ(copy.length, 4);
  EXPECT_EQ(copy.hintCount, 1);
  EXPECT_EQ(copy.hintCapacity, 1);
  EXPECT_EQ(copy.hints[0].edge1, 1);
  copy.offset(1, 2);
  EXPECT_EQ(copy.points[0].x, 6);
  EXPECT_EQ(copy.points[0].y, 7);
}

TEST(RasterXPath, SegmentsAndFlags) {
  RasterPath p;
  p.moveTo(0, 0);
  p.lineTo(10, 0);
  p.lineTo(10, 10);
  p.lineTo(0, 5);
  RasterXPath open(&p, identity, 1, 0);
  ASSERT_EQ(open.length, 3);
  EXPECT_EQ(open.segments[0].flags, rasterXPathHoriz);
  EXPECT_EQ(open.segments[1].flags, rasterXPathVert);
  // Flip marks a segment whose y falls: here from 10 to 5, with dxdy = (0 - 10) / (5 - 10) = 2.
  EXPECT_EQ(open.segments[2].flags, rasterXPathFlip);
  EXPECT_DOUBLE_EQ(open.segments[2].dxdy, 2);
  RasterXPath closed(&p, identity, 1, 1);
  ASSERT_EQ(closed.length, 4);
  EXPECT_EQ(closed.segments[3].flags, rasterXPathVert | rasterXPathFlip);
  closed.aaScale();
  // The anti-aliasing grid is 4 times finer, so x 10 becomes 40.
  EXPECT_EQ(closed.segments[1].x0, 40);
}

TEST(RasterXPath, CurveFlattening) {
  RasterPath flat;
  flat.moveTo(0, 0);
  flat.curveTo(1, 0.1, 2, 0.1, 3, 0);
  RasterXPath one(&flat, identity, 1, 0);
  EXPECT_EQ(one.length, 1);
  // A curve that is never flat enough splits into all 1024 slots.
  RasterPath wild;
  wild.moveTo(0, 0);
  wild.curveTo(1e9, 1e9, -1e9, 1e9, 0, 0);
  RasterXPath many(&wild, identity, 1e-12, 0);
  EXPECT_EQ(many.length, 1024);
  // Segments join end to end.
  for (int i = 1; i < many.length; ++i) {
    EXPECT_EQ(many.segments[i].x0, many.segments[i - 1].x1);
  }
}

TEST(RasterXPath, StrokeAdjustHints) {
  RasterPath p;
  p.moveTo(10.3, 0);
  p.lineTo(10.3, 5);
  p.lineTo(10.4, 5);
  p.lineTo(10.4, 0);
  p.close(1);
  p.addStrokeAdjustHint(0, 2, 0, 4);
  RasterXPath x(&p, identity, 1, 0);
  ASSERT_EQ(x.length, 4);
  // Both 10.3 and 10.4 round to 10; the far edge goes just short of 11, so the thin stroke keeps
  // about a pixel of width.
  EXPECT_DOUBLE_EQ(x.segments[0].x0, 10);
  EXPECT_DOUBLE_EQ(x.segments[2].x0, 10.99);
  // A hint whose edges are not axis-aligned cancels all hints.
  RasterPath q(&p);
  double rot[6] = {0.8, 0.6, -0.6, 0.8, 0, 0};
  RasterXPath y(&q, rot, 1, 0);
  // The plain transformed x, 0.8 * 10.3 - 0.6 * 0, with no rounding.
  EXPECT_DOUBLE_EQ(y.segments[0].x0, 8.24);
}

TEST(RasterXPath, BadHintsAreIgnored) {
  // In turn: a negative segment, a segment past the end, a point range beyond the path's 5 points,
  // and one segment used twice with the range reversed.
  const int bad[][4] = {{-1, 2, 0, 4}, {0, 99, 0, 4}, {0, 2, -5, 100}, {3, 3, 4, 0}};
  for (const auto &h : bad) {
    RasterPath p;
    p.moveTo(10.3, 0);
    p.lineTo(10.3, 5);
    p.lineTo(10.4, 5);
    p.lineTo(10.4, 0);
    p.close(1);
    p.addStrokeAdjustHint(h[0], h[1], h[2], h[3]);
    RasterXPath x(&p, identity, 1, 0);
    ASSERT_EQ(x.length, 4);
    for (int i = 0; i < x.length; ++i) {
      EXPECT_TRUE(std::isfinite(x.segments[i].x0));
      EXPECT_LE(x.segments[i].x0, 11);
      EXPECT_GE(x.segments[i].x0, 10);
    }
  }
}
