#include <gtest/gtest.h>

#include <cmath>

#include "Geometry/CParallelogram.h"
#include "Geometry/CQuadrilateral.h"
#include "GeometryTestUtil.h"

namespace {

// A diamond of half-width 10 about the origin, counter-clockwise; its edges
// run at +45 and -45 degrees.
CQuadrilateral diamond() { return CQuadrilateral(0, -10, 10, 0, 0, 10, -10, 0); }

TEST(Quadrilateral, ConstructionAndBox) {
  double coords[8] = {1, 2, 7, 0, 6, 5, -1, 4};
  CQuadrilateral q(coords);
  EXPECT_EQ(q.pts[2], (TFPoint{6, 5}));
  EXPECT_EQ(q.bbMin, (TFPoint{-1, 0}));
  EXPECT_EQ(q.bbMax, (TFPoint{7, 5}));
  CQuadrilateral zero(static_cast<const double *>(nullptr));
  EXPECT_EQ(zero.pts[3], TFPoint());
  EXPECT_EQ(zero.bbMax, TFPoint());
  q.pts[0] = {-5, 9};
  q.CalcBBox();
  EXPECT_EQ(q.bbMin, (TFPoint{-5, 0}));
  EXPECT_EQ(q.bbMax, (TFPoint{7, 9}));
}

TEST(Quadrilateral, NormalizeOrdersCounterClockwiseFromTheFirstCorner) {
  CQuadrilateral sq(0, 0, 0, 1, 1, 1, 1, 0);
  sq.Normalize();
  EXPECT_EQ(sq.pts[0], (TFPoint{0, 0}));
  EXPECT_EQ(sq.pts[1], (TFPoint{1, 0}));
  EXPECT_EQ(sq.pts[2], (TFPoint{1, 1}));
  EXPECT_EQ(sq.pts[3], (TFPoint{0, 1}));

  CQuadrilateral shuffled(10, 0, -10, 0, 0, 10, 0, -10); // right, left, top, bottom
  shuffled.Normalize();
  EXPECT_EQ(shuffled.pts[0], (TFPoint{10, 0}));
  EXPECT_EQ(shuffled.pts[1], (TFPoint{0, 10}));
  EXPECT_EQ(shuffled.pts[2], (TFPoint{-10, 0}));
  EXPECT_EQ(shuffled.pts[3], (TFPoint{0, -10}));

  // Corners that are not numbers still leave four corners.
  CQuadrilateral bad(NAN, 0, 1, NAN, 2, 2, 0, 1);
  bad.Normalize();
  EXPECT_FALSE(bad.Contains(TFPoint{1, 1}));
}

TEST(Quadrilateral, ClockwiseCornersContainNothingUntilNormalized) {
  CQuadrilateral cw(0, -10, -10, 0, 0, 10, 10, 0);
  EXPECT_FALSE(cw.Contains(TFPoint{0, 0}));
  cw.Normalize();
  EXPECT_TRUE(cw.Contains(TFPoint{0, 0}));
}

TEST(Quadrilateral, PointsOfARotatedQuadrilateral) {
  CQuadrilateral d = diamond();
  struct {
    TFPoint p;
    bool inside;
  } cases[] = {
      {{0, 0}, true},   {{4, 5}, true},    {{5, 5}, false}, // on the edge: outside
      {{6, 6}, false},  {{0, -10}, false},                  // a corner
      {{11, 0}, false},                                     // outside the box
  };
  for (auto &c : cases) EXPECT_EQ(d.Contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(Quadrilateral, AxisAlignedRectangleIsItsBox) {
  struct {
    const char *name;
    CQuadrilateral q;
    bool rect;
  } cases[] = {
      {"counter-clockwise", {0, 0, 10, 0, 10, 5, 0, 5}, true},
      {"clockwise", {0, 0, 0, 5, 10, 5, 10, 0}, true},
      {"first edge off by 0.0005", {0, 0, 10, 0.0005, 10, 5, 0, 5}, true},
      {"trapezoid with a horizontal first edge", {0, 0, 10, 0, 7, 10, 3, 10}, false},
      {"bow tie on the box corners", {0, 0, 10, 5, 10, 0, 0, 5}, false},
      {"diamond", diamond(), false},
  };
  for (auto &c : cases) EXPECT_EQ(c.q.IsAxisAlignedRect(), c.rect) << c.name;

  // Treated as its box: every point and rectangle of the box is inside, the
  // edges included, whatever the corner order.
  CQuadrilateral nearRect(0, 0, 10, 0.0005, 10, 5, 0, 5);
  EXPECT_TRUE(nearRect.Contains(TFPoint{10, 5}));
  EXPECT_TRUE(nearRect.Contains(TFPoint{0.0001, 0.0001}));
  CPDFRect whole{0, 0, 10, 5};
  EXPECT_TRUE(nearRect.Contains(&whole));
  CQuadrilateral cw(0, 0, 0, 5, 10, 5, 10, 0);
  EXPECT_TRUE(cw.Contains(TFPoint{5, 2}));
}

// A slanted area never covers its whole box, even when its first edge is
// axis-aligned.
TEST(Quadrilateral, SlantedAreaWithAxisAlignedFirstEdge) {
  CQuadrilateral trap(0, 0, 10, 0, 7, 10, 3, 10);
  EXPECT_TRUE(trap.Contains(TFPoint{5, 5}));
  EXPECT_FALSE(trap.Contains(TFPoint{1, 9})); // in the box, outside the area
  CPDFRect corner{0.5, 8, 1.5, 9.5};
  EXPECT_FALSE(trap.Contains(&corner));
  EXPECT_FALSE(trap.Intersect(&corner));
  CPDFRect middle{4, 4, 6, 6};
  EXPECT_TRUE(trap.Contains(&middle));
}

struct OverlapCase {
  const char *name;
  CPDFRect r;
  bool contains;
  int lines;
  bool intersect;
};

class DiamondOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(DiamondOverlap, Tests) {
  const OverlapCase &c = GetParam();
  CQuadrilateral d = diamond();
  EXPECT_EQ(d.Contains(&c.r), c.contains) << c.name;
  EXPECT_EQ(d.IntersectLines(&c.r), c.lines) << c.name;
  EXPECT_EQ(d.Intersect(&c.r), c.intersect) << c.name;
}

const OverlapCase overlapCases[] = {
    {"straddles the +45 degree edge", {6, -6, 9, -3}, false, 1, true},
    // Only the rectangle's horizontal sides cross the -45 degree edge: the
    // crossing is found from both normal coefficients, not from b alone.
    {"horizontal sides across the -45 degree edge", {0, 4, 10, 5}, false, 1, true},
    {"inside the box, outside the diamond", {6, 6, 9, 9}, false, 0, false},
    {"wholly inside", {-2, -2, 2, 2}, true, 0, true},
    {"holds the whole box", {-20, -20, 20, 20}, false, 0, true},
    {"beside the box", {11, 0, 12, 1}, false, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DiamondOverlap, ::testing::ValuesIn(overlapCases));

TEST(Quadrilateral, NullRectangles) {
  CQuadrilateral d = diamond();
  EXPECT_FALSE(d.Contains(static_cast<const CPDFRect *>(nullptr)));
  EXPECT_EQ(d.IntersectLines(nullptr), 0);
  EXPECT_FALSE(d.Intersect(nullptr));
}

TEST(Quadrilateral, AngleComparator) {
  struct Rec {
    double angle;
    int index;
  } a{1, 0}, b{2, 1};
  EXPECT_EQ(cmpAngleCCW(&a, &b), -1);
  EXPECT_EQ(cmpAngleCCW(&b, &a), 1);
  EXPECT_EQ(cmpAngleCCW(&a, &a), 0);
}

TEST(Parallelogram, BoxAndContainment) {
  CParallelogram upright{{0, 0}, {10, 0}, {0, 5}};
  EXPECT_EQ(upright.GetBBox(), (TFRect{0, 0, 10, 5}));
  for (TFPoint p : {TFPoint{0, 0}, TFPoint{10, 5}, TFPoint{0, 5}, TFPoint{3, 2}}) {
    EXPECT_TRUE(upright.Contains(p)) << p.x << ", " << p.y;
  }
  EXPECT_FALSE(upright.Contains(TFPoint{10.1, 2}));

  CParallelogram slanted{{0, 0}, {10, 2}, {1, 5}};
  EXPECT_EQ(slanted.GetBBox(), (TFRect{0, 0, 11, 7}));
  EXPECT_FALSE(slanted.Contains(TFPoint{0, 5}));    // a box corner outside the shape
  EXPECT_TRUE(slanted.Contains(TFPoint{5.5, 3.5})); // the centre
  EXPECT_TRUE(slanted.Contains(TFPoint{5, 1}));     // on the edge origin..origin+u
  EXPECT_FALSE(slanted.Contains(TFPoint{10, 0.5})); // below the u edge

  CParallelogram sideways{{2, 2}, {0, 4}, {6, 0}}; // u vertical, v horizontal
  EXPECT_TRUE(sideways.Contains(TFPoint{8, 6}));
}

} // namespace
