/*
 * Pins the results of the geometry types: angles, points, rectangles, matrices, lines, segments,
 * vectors and a sampled Bezier segment. Table-driven suites pair a case struct with a fixture
 * class, and each TEST_P body runs once per row of the array its INSTANTIATE line names; the plain
 * tests build their own values. Many operations change their object in place, so the order of
 * statements inside a test matters and copies are taken where the start value is needed again.
 * Expected values are exact where the arithmetic is, and carry a tolerance where rounding enters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Geometry/CVector.h"
#include "Geometry/TBezierSegment.h"
#include "Geometry/TFRect.h"
#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"
#include "Geometry/TXFormMatrix.h"
#include "GeometryTestUtil.h"

namespace {

const double pi = 3.141592653589793;
// Shares its name with the C library function nan; unqualified uses in this namespace find the
// constant first.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// ---- angles ----

struct AngleCase {
  double x, y, expected;
};

class RadianSet : public ::testing::TestWithParam<AngleCase> {};

TEST_P(RadianSet, AngleOfVector) {
  const AngleCase &c = GetParam();
  TRadian r;
  r.set(c.x, c.y);
  EXPECT_DOUBLE_EQ(r.angle, c.expected) << c.x << ", " << c.y;
}

// A single NaN coordinate gives 0, while two infinities still count as a diagonal and give pi / 4,
// as atan2 does.
const AngleCase
    angleCases[] =
        {
            {0, 0, 0},      {0, -2, -pi / 2}, {0, 3, pi / 2},        {-1, 0, pi},
            {-1, -0.0, pi}, // a negative zero y is 0, not the -pi of atan2
            {5, 0, 0},      {1, 1, pi / 4},   {-1, -1, -3 * pi / 4}, {-1, 1, 3 * pi / 4},
            {nan, 1, 0},    {1, nan, 0},      {inf, inf, pi / 4},
};
INSTANTIATE_TEST_SUITE_P(Vectors, RadianSet, ::testing::ValuesIn(angleCases));

TEST(Radian, NormalizeKeepsHalfOpenRangeAndEnds) {
  // The range is (-pi, pi], so -pi moves to the pi end. Whole turns are taken off: 3 pi / 2 - 2 pi
  // = -pi / 2, and 5 pi - 4 pi = pi.
  struct {
    double in, out;
  } cases[] = {{pi, pi}, {-pi, pi}, {3 * pi / 2, -pi / 2}, {-3 * pi / 2, pi / 2}, {5 * pi, pi}, {-0.5, -0.5}};
  for (auto &c : cases) {
    TRadian r{c.in};
    r.normalize();
    EXPECT_NEAR(r.angle, c.out, 1e-12) << c.in;
  }
  // Values the subtraction loop could never bring down.
  for (double v : {1e300, -1e300, 1e17}) {
    // Near 1e17 neighbouring doubles are 16 apart, so taking off 2 pi rounds back to the same
    // number. The exact remainder means little at that size, hence just the range is checked.
    TRadian r{v};
    r.normalize();
    EXPECT_GT(r.angle, -pi);
    EXPECT_LE(r.angle, pi);
  }
  // No remainder exists for these, so the angle is set to 0 rather than left to spread NaN.
  for (double v : {inf, -inf, nan}) {
    TRadian r{v};
    r.normalize();
    EXPECT_EQ(r.angle, 0);
  }
}

TEST(Radian, SumAndDifference) {
  // 3 and -3 lie on either side of the pi seam. As -3 is the same direction as 2 pi - 3, about
  // 3.283, a - b comes to about -0.283, the short way round, not 6.
  TRadian a{3}, b{-3}, c{1}, d{0.5};
  EXPECT_NEAR((a - b).angle, 6 - 2 * pi, 1e-12); // signs differ: taken through [0, 2pi)
  EXPECT_NEAR((b - a).angle, 2 * pi - 6, 1e-12);
  EXPECT_DOUBLE_EQ((c - d).angle, 0.5);
  EXPECT_NEAR((a + a).angle, 6 - 2 * pi, 1e-12);
  TRadian e = a;
  e -= b;
  EXPECT_NEAR(e.angle, 6 - 2 * pi, 1e-12);
  // Starts again from a, since the compound operators overwrite their left side.
  e = a;
  e += a;
  EXPECT_NEAR(e.angle, 6 - 2 * pi, 1e-12);
}

// ---- points ----

TEST(Point, Distances) {
  EXPECT_EQ(GetDist({1, 1}, {1, 1}), 0);
  EXPECT_EQ(GetDist({0, 0}, {-3, 0}), 3);
  EXPECT_EQ(GetDist({0, 2}, {0, -5}), 7);
  EXPECT_DOUBLE_EQ(GetDist({0, 0}, {3, 4}), 5);
  TFPoint p{0, 0};
  EXPECT_DOUBLE_EQ(p.DistantFrom(3, 4), 5);
  EXPECT_EQ(p.DistantFrom(0, -2), 2);
  // The distance is to the stretch from a to b, not to the endless line: (-3, 4) is 5 from a by
  // the 3-4-5 triangle, where the endless line would give 4.
  TFPoint a{0, 0}, b{10, 0};
  TFPoint mid{5, 3}, before{-3, 4}, beyond{13, 4};
  EXPECT_DOUBLE_EQ(mid.DistantFromLine(a, b), 3);
  EXPECT_DOUBLE_EQ(before.DistantFromLine(a, b), 5);
  EXPECT_DOUBLE_EQ(beyond.DistantFromLine(a, b), 5);
  TFPoint r{1, 0};
  r.Rotate(pi / 2);
  // The double nearest pi / 2 has a cosine of about 6e-17, not 0, so these need a tolerance.
  EXPECT_NEAR(r.x, 0, 1e-15);
  EXPECT_NEAR(r.y, 1, 1e-15);
}

// ---- rectangles ----

struct RectOpCase {
  const char *name;
  // Corners in the order x1, y1, x2, y2.
  TFRect left, right, expected;
};

// Three fixtures share one case type because a table is bound to a suite by its fixture name; one
// fixture would run the rows against all three operators.
class RectIntersection : public ::testing::TestWithParam<RectOpCase> {};
class RectUnion : public ::testing::TestWithParam<RectOpCase> {};
class RectExtend : public ::testing::TestWithParam<RectOpCase> {};

TEST_P(RectIntersection, Result) {
  // Works on a copy: the parameter is const and the operator changes its left side.
  TFRect r = GetParam().left;
  r &= GetParam().right;
  EXPECT_EQ(r, GetParam().expected) << GetParam().name;
}
TEST_P(RectUnion, Result) {
  TFRect r = GetParam().left;
  r |= GetParam().right;
  EXPECT_EQ(r, GetParam().expected) << GetParam().name;
}
TEST_P(RectExtend, Result) {
  TFRect r = GetParam().left;
  r += GetParam().right;
  EXPECT_EQ(r, GetParam().expected) << GetParam().name;
}

// The larger of the low sides and the smaller of the high sides: overlap gives max(0, 5) = 5 and
// min(10, 20) = 10. When they cross over, as 11 > 10 does, the result is the all-zero rectangle,
// which also stands for empty.
const RectOpCase intersectionCases[] = {
    {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
    {"touching edge keeps the zero-width strip", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},
    {"disjoint", {0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},
    {"empty left stays", {0, 0, 0, 0}, {1, 1, 2, 2}, {0, 0, 0, 0}},
    {"empty right empties", {1, 1, 2, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RectIntersection, ::testing::ValuesIn(intersectionCases));

// An all-zero operand is skipped, so {1, 1, 2, 2} is not stretched to the origin. Compare the
// extend cases, where it is.
const RectOpCase unionCases[] = {
    {"union", {0, 0, 10, 10}, {5, -5, 20, 5}, {0, -5, 20, 10}},
    {"empty right changes nothing", {1, 1, 2, 2}, {0, 0, 0, 0}, {1, 1, 2, 2}},
    {"empty left takes the right", {0, 0, 0, 0}, {3, 4, 5, 6}, {3, 4, 5, 6}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RectUnion, ::testing::ValuesIn(unionCases));

// Here the placeholder is a left side with no width and no height, wherever it lies. Having just
// one of them zero is not enough: {0, 5, 10, 5} keeps its extent and grows down to y = 2.
const RectOpCase extendCases[] = {
    {"point-sized left takes the right", {5, 5, 5, 5}, {1, 1, 2, 2}, {1, 1, 2, 2}},
    {"extend", {0, 0, 1, 1}, {2, 2, 3, 3}, {0, 0, 3, 3}},
    {"the all-zero right is not empty here", {2, 2, 3, 3}, {0, 0, 0, 0}, {0, 0, 3, 3}},
    {"zero-height left is no point", {0, 5, 10, 5}, {2, 2, 3, 3}, {0, 2, 10, 5}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RectExtend, ::testing::ValuesIn(extendCases));

TEST(Rect, OverlapAndInside) {
  TFRect r{0, 0, 10, 10};
  EXPECT_TRUE(r.Intersect({10, 10, 20, 20})); // touching corner
  EXPECT_FALSE(r.Intersect({10.5, 0, 20, 10}));
  EXPECT_TRUE(r.Inner(TFPoint{10, 0}));
  EXPECT_FALSE(r.Inner(TFPoint{10.001, 0}));
  r.Offset(1, 2);
  EXPECT_EQ(r, (TFRect{1, 2, 11, 12}));
  // Acts on the rectangle already moved: 1 goes on both the left and the right, 2 on both the
  // bottom and the top.
  r.Inflate(1, 2);
  EXPECT_EQ(r, (TFRect{0, 0, 12, 14}));
  TFRect n{5, 7, 1, 2};
  n.Normalize();
  EXPECT_EQ(n, (TFRect{1, 2, 5, 7}));
}

TEST(Rect, SectorsAndDistances) {
  TFRect r{0, 0, 10, 10};
  struct {
    TFPoint p;
    // Sectors run 0 to 7 round the rectangle from the low-y side through the high-x side, odd
    // numbers being corners, with 8 for inside. The point (0, 0) is in 0 but (-1, 0) is in 6, as y
    // = 0 counts as below just within the x range.
    int sector;
    // To the nearest border point, 0 inside. Corner cases are 3-4-5 triangles: (13, -4) is 3
    // across and 4 down from (10, 0).
    double dist;
  } cases[] = {
      {{5, -3}, 0, 3},
      {{13, -4}, 1, 5},
      {{12, 5}, 2, 2},
      {{13, 14}, 3, 5},
      {{5, 11}, 4, 1},
      {{-3, 14}, 5, 5},
      {{-1, 5}, 6, 1},
      {{-3, -4}, 7, 5},
      {{5, 5}, 8, 0},
      // On the border: below and above come first; the left and right
      // sides are inside.
      {{5, 0}, 0, 0},
      {{5, 10}, 4, 0},
      {{0, 5}, 8, 0},
      {{10, 5}, 8, 0},
      {{0, 0}, 0, 0},
      {{-1, 0}, 6, 1},
  };
  for (auto &c : cases) {
    EXPECT_EQ(r.Direction(c.p), c.sector) << c.p.x << ", " << c.p.y;
    EXPECT_DOUBLE_EQ(r.Distance(c.p), c.dist) << c.p.x << ", " << c.p.y;
  }
}

TEST(Rect, BoxesOfPoints) {
  TFPoint pts[3] = {{3, 4}, {-1, 7}, {2, -2}};
  EXPECT_EQ(GetBoundingBox(pts, 3), (TFRect{-1, -2, 3, 7}));
  TFRect r;
  r.GetBoundBox(pts, 1);
  EXPECT_EQ(r, (TFRect{3, 4, 3, 4}));
  EXPECT_EQ(GetBoundingBox(pts, 0), TFRect());
  // A null array is not read even when the count says 3.
  EXPECT_EQ(GetBoundingBox(nullptr, 3), TFRect());
  TFPoint poly[4];
  // Fills four points, so the array must hold that many; they start at (x1, y1) and go along the
  // low-y side first.
  RectToPolygon({1, 2, 3, 4}, poly);
  EXPECT_EQ(poly[0], (TFPoint{1, 2}));
  EXPECT_EQ(poly[1], (TFPoint{3, 2}));
  EXPECT_EQ(poly[2], (TFPoint{3, 4}));
  EXPECT_EQ(poly[3], (TFPoint{1, 4}));
}

// The single-precision steps, with values where float and double differ.
TEST(Rect, SinglePrecisionHelpers) {
  // In double precision x2 would be 0.30000000074505806; the float width
  // 3e7 swallows the 0.3.
  EXPECT_EQ(RectFromBBox(-3e7, 0, 0.3, 1), (TFRect{-3e7, 0, 0, 1}));
  EXPECT_EQ(RectFromBBox(4, 9, 1, 2), (TFRect{1, 2, 4, 9}));

  TFRect r{0, 0, 1, 1};
  // Moves just the sides the point lies beyond, and stores them in single precision: 2.1 becomes
  // 2.0999999046325684. The literals below are those float values, so they compare exactly.
  CheckBound(&r, 2.1, -0.3);
  EXPECT_EQ(r.x2, 2.0999999046325684);
  EXPECT_EQ(r.y1, -0.30000001192092896);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.y2, 1);
  CheckBound(&r, 0.5, 0.5); // inside: nothing
  EXPECT_EQ(r, (TFRect{0, -0.30000001192092896, 2.0999999046325684, 1}));

  // The width 0.5 is under the minimum 1, so half of that minimum goes on either side and it ends
  // 1.5 wide. The height 3 is enough and stays. The result tells whether anything changed.
  TFRect thin{0, 0, 0.5, 3};
  EXPECT_TRUE(CheckMinimumSize(&thin, 1, 1));
  EXPECT_EQ(thin, (TFRect{-0.5, 0, 1, 3})); // grows by the whole minimum
  TFRect big{0, 0, 2, 2};
  EXPECT_FALSE(CheckMinimumSize(&big, 1, 1));
}

TEST(Rect, TransformedBoxOfFlatBox) {
  // A box without height is given one unit, half on either side of y = 5. A null matrix acts as
  // the identity.
  EXPECT_EQ(XFormedBBox({2, 5, 8, 5}, nullptr), (TFRect{2, 4.5, 8, 5.5}));
  TXFormMatrix id;
  EXPECT_EQ(XFormedBBox({2, 5, 8, 5}, &id), (TFRect{2, 4.5, 8, 5.5}));
  TXFormMatrix quarter{0, 1, -1, 0}; // 90 degrees counter-clockwise
  // The quarter turn sends (x, y) to (-y, x), so y from 4.5 to 5.5 becomes x from -5.5 to -4.5.
  EXPECT_EQ(XFormedBBox({2, 5, 8, 5}, &quarter), (TFRect{-5.5, 2, -4.5, 8}));
}

// ---- matrices ----

TEST(Matrix, ApplyAndAccumulationOrder) {
  // The entries a, b, c, d map a point to (a x + c y, b x + d y). Stretching and turning do not
  // commute, which lets the checks below tell the two accumulation orders apart.
  TXFormMatrix stretch{2, 0, 0, 1}, quarter{0, 1, -1, 0};
  EXPECT_EQ(stretch.apply({1, 3}), (TFPoint{2, 3}));
  double x = 1, y = 0;
  quarter.apply(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);
  TXFormMatrix m = stretch;
  m.accum(quarter); // stretch first, then quarter
  // (1, 0) is stretched to (2, 0), then turned to (0, 2).
  EXPECT_EQ(m.apply({1, 0}), (TFPoint{0, 2}));
  m = stretch;
  m.accum_1(quarter); // quarter first, then stretch
  // (1, 0) is turned to (0, 1), which the stretch along x leaves as it is.
  EXPECT_EQ(m.apply({1, 0}), (TFPoint{0, 1}));
}

TEST(Matrix, CoordinateConversion) {
  TCoordConv conv;
  conv.ox = 10;
  conv.oy = 20;
  conv.matrix = {2, 0, 0, 2};
  // The matrix comes first, then the offset: 2 * 1 + 10 = 12 and 2 * 2 + 20 = 24.
  EXPECT_EQ(conv.conv(TFPoint{1, 2}), (TFPoint{12, 24}));
  // Changes conv itself and returns the conversion as it was before, so a caller can put it back
  // later.
  TCoordConv old = conv.accum({1, 1}, {0, 1, -1, 0});
  EXPECT_EQ(old.conv(TFPoint{1, 2}), (TFPoint{12, 24}));
  // q converts as the old conversion of quarter(q) + p.
  EXPECT_EQ(conv.conv(TFPoint{1, 0}), old.conv(TFPoint{1, 2}));
  EXPECT_EQ(conv.conv(TFPoint{0, 0}), (TFPoint{12, 22}));

  TCoordConv c;
  c.matrix = {0.5, 0, 0.5, 1};
  EXPECT_TRUE(c.IsIdentity());
  c.matrix = {0.994, 0, 0, 1};
  EXPECT_FALSE(c.IsIdentity());
  c.matrix = {1.009, 0, 0, 1};
  // The answer concerns the matrix alone: an offset of 50 does not turn it false.
  c.ox = 50;
  EXPECT_TRUE(c.IsIdentity());
}

// ---- lines ----

struct LineCase {
  TFPoint p1, p2;
  // The line a x + b y + c = 0, scaled so that a is 1, or b is 1 when a is 0. Points (0, 2) and
  // (2, 0) give x + y - 2 = 0.
  double a, b, c;
};

class LineSet : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSet, Coefficients) {
  const LineCase &c = GetParam();
  TLine l;
  l.set(c.p1, c.p2);
  EXPECT_DOUBLE_EQ(l.a, c.a);
  EXPECT_DOUBLE_EQ(l.b, c.b);
  EXPECT_DOUBLE_EQ(l.c, c.c);
}

const LineCase lineCases[] = {
    {{2, 3}, {2, 7}, 1, 0, -2}, {{1, 5}, {4, 5}, 0, 1, -5},
    {{3, 3}, {3, 3}, 1, 0, -3}, // equal points: the vertical line
    {{0, 0}, {1, 1}, 1, -1, 0}, {{0, 2}, {2, 0}, 1, 1, -2},
};
INSTANTIATE_TEST_SUITE_P(Points, LineSet, ::testing::ValuesIn(lineCases));

TEST(Line, FeetAndDistances) {
  struct {
    TFPoint p1, p2, p, foot;
    double dist;
  } cases[] = {
      {{5, 0}, {5, 1}, {2, 3}, {5, 3}, 3},
      {{0, 1}, {3, 1}, {4, 7}, {4, 1}, 6},
      {{0, 0}, {1, 1}, {2, 0}, {1, 1}, std::sqrt(2.0)},
  };
  for (auto &c : cases) {
    TLine l(c.p1, c.p2);
    TFPoint f = l.intersectPoint(c.p);
    EXPECT_NEAR(f.x, c.foot.x, 1e-12);
    EXPECT_NEAR(f.y, c.foot.y, 1e-12);
    EXPECT_NEAR(l.dist(c.p), c.dist, 1e-12);
  }
  // With a and b both 0 there is no direction to drop a foot along, so the default point comes
  // back.
  TLine degenerate; // a = b = 0
  EXPECT_EQ(degenerate.intersectPoint(TFPoint{3, 4}), TFPoint());
}

TEST(Line, FromAngleAndPerpendiculars) {
  TLine l({1, 1}, TRadian{pi / 4});
  EXPECT_DOUBLE_EQ(l.a, 1);
  EXPECT_NEAR(l.b, -1, 1e-12);
  EXPECT_NEAR(l.c, 0, 1e-9);
  TLine diag({0, 0}, {1, 1});
  // The diagonal is x - y = 0, so its perpendicular has the form x + y + c = 0, and passing
  // through (2, 0) makes c = -2.
  TLine perp = diag.perpendicularLine({2, 0});
  EXPECT_EQ(perp.a, 1);
  EXPECT_EQ(perp.b, 1);
  EXPECT_EQ(perp.c, -2);
  TLine vertical({3, 0}, {3, 1});
  TLine horizontal = vertical.perpendicularLine({3, 4});
  EXPECT_EQ(horizontal.a, 0);
  EXPECT_EQ(horizontal.b, 1);
  EXPECT_EQ(horizontal.c, -4);
  TLine flat({0, 2}, {5, 2});
  TLine upright = flat.perpendicularLine({7, 9});
  EXPECT_EQ(upright.a, 1);
  EXPECT_EQ(upright.b, 0);
  EXPECT_EQ(upright.c, -7);
}

TEST(Line, MeetingOfLines) {
  TLine d1({0, 0}, {2, 2}), d2({0, 2}, {2, 0}), p1({0, 1}, {1, 2}), h1({0, 1}, {5, 1}), h2({0, 3}, {5, 3}),
      v1({1, 0}, {1, 5});
  EXPECT_TRUE(d1.intersect(d2));
  EXPECT_EQ(d1.intersectPoint(d2), (TFPoint{1, 1}));
  EXPECT_FALSE(d1.intersect(p1)); // parallel, not along an axis
  // Parallel lines yield a default point that looks like any other result, so ask intersect()
  // first to know whether they meet.
  EXPECT_EQ(d1.intersectPoint(p1), TFPoint());
  EXPECT_FALSE(h1.intersect(h2));
  EXPECT_EQ(h1.intersectPoint(h2), TFPoint());
  EXPECT_TRUE(h1.intersect(v1));
  EXPECT_EQ(h1.intersectPoint(v1), (TFPoint{1, 1}));
  EXPECT_EQ(h1.calcIntersectPoint(h2), TFPoint());
}

TEST(LineSeg, OrientationOfPoints) {
  TLineSeg s({0, 0}, {10, 0});
  struct {
    TFPoint p;
    // 1 for the left of the direction p1 to p2, -1 for the right, 0 on the segment with its ends.
    // The tiny offset gives a cross product of 10 * 1e-40 = 1e-39, under the float minimum of
    // about 1.18e-38.
    int ccw;
  } cases[] = {
      {{5, 1}, 1},  {{5, -1}, -1}, {{-2, 0}, -1},                  // collinear, behind p1
      {{12, 0}, 1},                                                // collinear, beyond p2
      {{5, 0}, 0},  {{0, 0}, 0},   {{10, 0}, 0},  {{5, 1e-40}, 0}, // below the single-precision minimum: collinear
  };
  for (auto &c : cases) EXPECT_EQ(s.ccw(c.p), c.ccw) << c.p.x << ", " << c.p.y;
}

struct SegCase {
  const char *name;
  TFPoint a1, a2, b1, b2;
  bool cross;
};

class SegmentCrossing : public ::testing::TestWithParam<SegCase> {};

TEST_P(SegmentCrossing, BothWays) {
  const SegCase &c = GetParam();
  TLineSeg a(c.a1, c.a2), b(c.b1, c.b2);
  EXPECT_EQ(a.intersect(b), c.cross) << c.name;
  // The answer must not depend on which segment asks.
  EXPECT_EQ(b.intersect(a), c.cross) << c.name;
}

// The two -45 degree rows differ in where their line meets y = 0: x + y = 5 does so at x = 5,
// within 0 to 10, and x + y = 15 at x = 15, past the end. A touching end counts as a crossing.
const SegCase segCases[] = {
    {"X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
    {"apart", {0, 0}, {1, 1}, {5, 0}, {6, 1}, false},
    {"parallel", {0, 0}, {10, 10}, {0, 1}, {10, 11}, false},
    {"collinear overlap (parallel lines never cross)", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false},
    {"T touch", {0, 0}, {10, 0}, {5, 0}, {5, 5}, true},
    // Same normalised b (1) but different a: they cross.
    {"horizontal across a -45 degree segment", {0, 0}, {10, 0}, {2, 3}, {6, -1}, true},
    {"horizontal beside a -45 degree segment", {0, 0}, {10, 0}, {12, 3}, {16, -1}, false},
    {"vertical across horizontal", {5, -5}, {5, 5}, {0, 0}, {10, 0}, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, SegmentCrossing, ::testing::ValuesIn(segCases));

TEST(LineSeg, MeetingALineAndDistance) {
  TLineSeg s({0, 0}, {10, 0});
  // The two points just fix an endless line, while the segment keeps its ends: diag is x + y = 5
  // and meets the segment at x = 5, but at12 passes beyond x = 10.
  TLine at5({5, -1}, {5, 1}), at12({12, -1}, {12, 1}), parallel({0, 3}, {1, 3}), diag({0, 5}, {5, 0});
  EXPECT_TRUE(s.intersect(at5));
  EXPECT_FALSE(s.intersect(at12));
  EXPECT_FALSE(s.intersect(parallel));
  EXPECT_TRUE(s.intersect(diag));
  EXPECT_DOUBLE_EQ(s.dist({4, 3}), 3);
  EXPECT_DOUBLE_EQ(s.dist({-3, 4}), 5);
  EXPECT_DOUBLE_EQ(s.dist({13, -4}), 5);
}

// ---- vectors ----

TEST(Vector, Operations) {
  CVector v{3, 4}, u{1, 0};
  EXPECT_EQ(v * u, 3);
  EXPECT_EQ(v.Magnitude(), 5);
  EXPECT_EQ(v.Squared(), 25);
  // A factor of 0 returns a zero vector and leaves v alone; the factor 2 below changes v itself to
  // (6, 8) as well as returning it.
  CVector s = v.Scale(0);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(v.x, 3); // unchanged
  s = v.Scale(2);
  EXPECT_EQ(v.x, 6);
  EXPECT_EQ(s.y, 8);
  CVector n;
  n.Normal(u);
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, 1);
  EXPECT_TRUE(n.IsPerpendicular(u));
  // The parts of k are the weights: 2 u + 3 n = (2, 3).
  CVector k{2, 3}, lc = u.LinearCombination(n, k);
  EXPECT_EQ(lc.x, 2);
  EXPECT_EQ(lc.y, 3);
  CVector a{3, 0}, b{5, 5};
  // Returns the cosine, not the angle: the vectors are 45 degrees apart, and sqrt(0.5) is about
  // 0.707.
  EXPECT_NEAR(a.Angle(b), std::sqrt(0.5), 1e-15);
  EXPECT_EQ(a.x, 1); // both normalised in place
  EXPECT_NEAR(b.Magnitude(), 1, 1e-15);
  CVector zero;
  zero.Normalize();
  EXPECT_EQ(zero.x, 0);

  CProjection pr;
  CVector w{3, 4}, axis{2, 0};
  // The result is the factor on the axis, w * axis / |axis| squared = 6 / 4 = 1.5. The projection
  // is then 1.5 * (2, 0) = (3, 0), and the rest of w is (0, 4).
  EXPECT_DOUBLE_EQ(pr.ProjectAndResolve(w, axis), 1.5);
  EXPECT_EQ(pr.projected.x, 3);
  EXPECT_EQ(pr.perpendicular.y, 4);
  EXPECT_EQ(pr.projectedLength, 3);
  EXPECT_EQ(pr.perpendicularLength, 4);
  CVector none;
  EXPECT_EQ(pr.ProjectAndResolve(w, none), 0);

  CPointNormal pn;
  TFPoint p{1, 1}, q{3, 1};
  EXPECT_FALSE(pn.PointNormalForm(p, p));
  // Stops the test on failure, as the checks below read the coefficients this call fills in. They
  // hold for a normal pointing either way.
  ASSERT_TRUE(pn.PointNormalForm(p, q)); // the line y = 1
  EXPECT_EQ(pn.nx * 7 + pn.ny * 1, pn.c);
  EXPECT_EQ(pn.nx * -2 + pn.ny * 1, pn.c);
}

// ---- sampled Bezier segment ----

TEST(BezierSegment, SamplesBlendsAndHits) {
  // Four steps from index 0 sample t = 0, 0.25, 0.5 and 0.75, so the end point (3, 0) is not among
  // them. At 0.25 x is 0.421875 + 0.046875 = 0.46875.
  TBezierSegment s{{0, 0}, {0, 3}, {3, 3}, {3, 0}, 4, 0};
  TFPoint expected[4] = {{0, 0}, {0.46875, 1.6875}, {1.5, 2.25}, {2.53125, 1.6875}};
  for (const TFPoint &e : expected) {
    TFPoint p = s.genNextPt();
    EXPECT_DOUBLE_EQ(p.x, e.x);
    EXPECT_DOUBLE_EQ(p.y, e.y);
  }
  EXPECT_EQ(s.genNextPt(), TFPoint()); // steps used up
  EXPECT_EQ(s.nextIndex, 4);

  // Bernstein weights of index, degree and t: 3 * 0.5 * 0.25 = 0.375, and 0.75 cubed = 0.421875.
  // An index outside 0 to the degree weighs 0.
  EXPECT_DOUBLE_EQ(TBezierSegment::blend(1, 3, 0.5), 0.375);
  EXPECT_DOUBLE_EQ(TBezierSegment::blend(2, 4, 0.5), 0.375);
  EXPECT_DOUBLE_EQ(TBezierSegment::blend(0, 3, 0.25), 0.421875);
  EXPECT_EQ(TBezierSegment::blend(4, 3, 0.5), 0);
  EXPECT_EQ(TBezierSegment::blend(-1, 3, 0.5), 0);

  // Evenly spaced control points make a straight run along the x axis. Hit testing works with a
  // step count of 0, and (12, 0) misses because it is 2 past the end.
  TBezierSegment line{{0, 0}, {10.0 / 3, 0}, {20.0 / 3, 0}, {10, 0}, 0, 0};
  EXPECT_TRUE(line.hitTest({5, 0.5}, 1));
  EXPECT_FALSE(line.hitTest({5, 3}, 1));
  EXPECT_TRUE(line.hitTest({9.8, -0.2}, 0.5));
  EXPECT_FALSE(line.hitTest({12, 0}, 1));
}

} // namespace
