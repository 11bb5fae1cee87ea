#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Geometry/PathLib/TBezierCurve.h"
#include "GeometryTestUtil.h"
#include "util/GList.h"

namespace {

const double pi = 3.141592653589793;
const double k = 0.55228475;

// The curve by the Bernstein form, independent of de Casteljau's construction.
TFPoint bernstein(const TBezierCurve &c, double t) {
  double s = 1 - t, b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x, b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y};
}

TFRect boxOf(TFPoint a, TFPoint b, TFPoint c, TFPoint d) {
  return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}), std::max({a.x, b.x, c.x, d.x}),
          std::max({a.y, b.y, c.y, d.y})};
}

TBezierCurve quarterCircle(double r) { return TBezierCurve({0, r}, {k * r, r}, {r, k * r}, {r, 0}); }

// An arch over (0, 0) .. (10, 0), highest at (5, 7.5).
TBezierCurve arch() { return TBezierCurve({0, 0}, {0, 10}, {10, 10}, {10, 0}); }

TEST(BezierCurve, ConstructionAndAccess) {
  TBezierCurve c({1, 2}, {5, -1}, {0, 8}, {3, 3});
  EXPECT_EQ(c.IsLine(), 0);
  EXPECT_EQ(c.GetBBox(), (TFRect{0, -1, 5, 8}));
  EXPECT_EQ(c.GetPointAtIndex(2), (TFPoint{0, 8}));
  // Indices outside 0..3 read nothing.
  EXPECT_EQ(c.GetPointAtIndex(4), TFPoint());
  EXPECT_EQ(c.GetPointAtIndex(-1), TFPoint());
  TBezierCurve l({0, 0}, {4, 3});
  EXPECT_EQ(l.IsLine(), 1);
  EXPECT_EQ(l.p1, l.p0);
  EXPECT_EQ(l.p2, l.p3);
  TBezierCurve copy;
  EXPECT_EQ(copy.GetBBox(), TFRect());
  EXPECT_EQ(copy.Copy(&c), 1);
  EXPECT_EQ(copy.p1, c.p1);
  EXPECT_EQ(copy.GetBBox(), c.GetBBox());
  copy.LineWith({1, 1}, {2, 2});
  EXPECT_EQ(copy.IsLine(), 1);
  copy.SetPts({0, 0}, {1, 0}, {1, 1}, {0, 1});
  EXPECT_EQ(copy.IsLine(), 0);
}

TEST(BezierCurve, StraightSegmentMeasures) {
  TBezierCurve l({0, 0}, {10, 0});
  EXPECT_EQ(l.GetLength(), 10);
  EXPECT_EQ(l.GetTAtLength(2.5), 0.25);
  EXPECT_EQ(l.GetTAtLength(10), 1);
  EXPECT_EQ(l.GetTAtLength(0), -1);
  EXPECT_EQ(l.GetTAtLength(10.5), -1);
  EXPECT_EQ(l.Height(), 0);
  EXPECT_EQ(l.GetPointAtT(0.3), (TFPoint{3, 0}));
  EXPECT_EQ(l.GetTangentAtT(0.7).angle, 0);
}

TEST(BezierCurve, PointsAndExtrapolation) {
  TBezierCurve c({1, 2}, {5, -1}, {0, 8}, {3, 3});
  for (double t : {0.0, 0.25, 0.5, 0.9, 1.0, 1.5, -0.5}) {
    TFPoint p = c.GetPointAtT(t), e = bernstein(c, t);
    EXPECT_NEAR(p.x, e.x, 1e-12) << t;
    EXPECT_NEAR(p.y, e.y, 1e-12) << t;
  }
}

TEST(BezierCurve, QuarterCircleSplitAt09) {
  TBezierCurve q = quarterCircle(1);
  GList *parts = q.GetSplitedBezierAtT(0.9);
  ASSERT_EQ(parts->getLength(), 2);
  auto *a = (TBezierCurve *)parts->get(0), *b = (TBezierCurve *)parts->get(1);
  TFPoint m = q.GetPointAtT(0.9);
  EXPECT_EQ(a->p0, q.p0);
  EXPECT_EQ(a->p3, m);
  EXPECT_EQ(b->p0, m);
  EXPECT_EQ(b->p3, q.p3);
  EXPECT_NEAR(a->p1.x, 0.9 * k, 1e-15); // p0 + 0.9 (p1 - p0)
  EXPECT_NEAR(b->p2.x, 1, 1e-15);       // p2 + 0.9 (p3 - p2)
  EXPECT_NEAR(b->p2.y, 0.1 * k, 1e-15);
  EXPECT_EQ(a->GetBBox(), boxOf(a->p0, a->p1, a->p2, a->p3));
  EXPECT_EQ(b->GetBBox(), boxOf(b->p0, b->p1, b->p2, b->p3));
  EXPECT_EQ(a->IsLine(), 0);
  delete a;
  delete b;
  delete parts;

  TBezierCurve l({0, 0}, {10, 0}), x, y;
  l.SplitAtT(0.25, &x, &y);
  EXPECT_EQ(x.IsLine(), 1);
  EXPECT_EQ(x.p2, (TFPoint{2.5, 0}));
  EXPECT_EQ(y.p0, (TFPoint{2.5, 0}));
  EXPECT_EQ(y.p1, (TFPoint{2.5, 0}));
}

TEST(BezierCurve, LengthAndParameterAtLength) {
  TBezierCurve q = quarterCircle(100);
  EXPECT_NEAR(q.GetLength(), 50 * pi, 0.05); // the cubic is within 0.03% of the arc
  double half = q.GetLength() / 2;
  double t = q.GetTAtLength(half);
  EXPECT_NEAR(t, 0.5, 0.01); // symmetric curve
  EXPECT_EQ(q.GetTAtLength(0), -1);
  EXPECT_EQ(q.GetTAtLength(-3), -1);
  EXPECT_EQ(q.GetTAtLength(q.GetLength() + 1), -1);
  double acc = 0;
  EXPECT_EQ(GetTAtCurveLength(1e9, acc, q.p0, q.p1, q.p2, q.p3, 1), -1);
  EXPECT_NEAR(acc, q.GetLength(), 1e-9); // every piece's length was added
  EXPECT_DOUBLE_EQ(GetCurveLength({0, 0}, {0, 0}, {3, 4}, {3, 4}, 1), 5);
}

TEST(BezierCurve, ParameterAtPoint) {
  TBezierCurve q = quarterCircle(100);
  TFPoint mid = q.GetPointAtT(0.5);
  EXPECT_NEAR(q.GetTAtPoint(mid, 1), 0.5, 0.01);
  TFPoint near3 = q.GetPointAtT(0.3);
  // Pieces count as straight within 2 units, so the tolerance must reach past that.
  EXPECT_NEAR(q.GetTAtPoint({near3.x + 0.2, near3.y + 0.2}, 3), 0.3, 0.02);
  EXPECT_EQ(q.GetTAtPoint({50, 50}, 1), -1);   // inside the box, far from the curve
  EXPECT_EQ(q.GetTAtPoint({200, 200}, 1), -1); // outside the grown box
  TBezierCurve l({0, 0}, {10, 0});
  EXPECT_DOUBLE_EQ(l.GetTAtPoint({2.5, 0.3}, 1), 0.25);
  EXPECT_EQ(l.GetTAtPoint({-0.5, 0.2}, 1), 0); // beyond p0: the nearer end
}

TEST(BezierCurve, Tangents) {
  TBezierCurve c({0, 0}, {0, 0}, {10, 10}, {20, 0});
  EXPECT_DOUBLE_EQ(c.GetTangentAtT(0).angle, pi / 4); // p1 = p0: p2 - p0
  TBezierCurve e({0, 0}, {10, 10}, {20, 0}, {20, 0});
  EXPECT_DOUBLE_EQ(e.GetTangentAtT(1).angle, -pi / 4); // p2 = p3: p3 - p1
  TBezierCurve dot({3, 3}, {3, 3}, {3, 3}, {3, 3});
  EXPECT_EQ(dot.GetTangentAtT(0).angle, 0);
  EXPECT_EQ(dot.GetTangentAtT(1).angle, 0);
  EXPECT_EQ(dot.GetTangentAtT(0.5).angle, 0);
  EXPECT_DOUBLE_EQ(arch().GetTangentAtT(0.5).angle, 0);
  EXPECT_DOUBLE_EQ(arch().GetTangentAtT(0).angle, pi / 2);
}

TEST(BezierCurve, HeightHullContainsAndNormalize) {
  EXPECT_EQ(TBezierCurve({0, 0}, {3, 4}, {7, 4}, {10, 0}).Height(), 4);
  EXPECT_EQ(TBezierCurve({0, 0}, {2, 2.9}, {8, 2.9}, {10, 0}).Height(), 2);
  EXPECT_EQ(TBezierCurve({0, 0}, {-3, 3}, {7, 13}, {10, 10}).Height(), 4); // 3 sqrt 2 across a 45 degree chord

  TBezierCurve a = arch();
  EXPECT_EQ(a.Contains({10, 5}, 1), 1);
  EXPECT_EQ(a.Contains({11, 5}, 1), 0); // the grown box's right edge is open
  EXPECT_EQ(a.Contains({-1, 5}, 1), 1);
  EXPECT_EQ(a.Contains({5, 11}, 1), 0);
  EXPECT_EQ(a.Contains({5, -1}, 1), 1);

  TFPoint hull[4];
  ASSERT_EQ(a.GetConvexHull(hull), 4);
  EXPECT_EQ(hull[0], (TFPoint{10, 0}));
  EXPECT_EQ(hull[1], (TFPoint{10, 10}));
  EXPECT_EQ(hull[2], (TFPoint{0, 10}));
  EXPECT_EQ(hull[3], (TFPoint{0, 0}));
  EXPECT_EQ(TBezierCurve({0, 0}, {1, 0}, {2, 0}, {3, 0}).GetConvexHull(hull), 0);
  // The inner control point lies inside the triangle of the other three.
  EXPECT_EQ(TBezierCurve({0, 0}, {2, 1}, {5, 5}, {10, 0}).GetConvexHull(hull), 3);

  TBezierCurve n({5, 5}, {5, 15}, {15, 15}, {15, 5});
  n.Normalize();
  EXPECT_EQ(n.p0, TFPoint());
  EXPECT_EQ(n.p1, (TFPoint{0, 1}));
  EXPECT_EQ(n.p2, (TFPoint{1, 1}));
  EXPECT_EQ(n.p3, (TFPoint{1, 0}));
  TBezierCurve up({0, 0}, {1, 1}, {1, 1}, {0, 2});
  up.Normalize();
  EXPECT_NEAR(up.p1.x, 0.5, 1e-15);
  EXPECT_NEAR(up.p1.y, -0.5, 1e-15);
  EXPECT_EQ(up.p3, (TFPoint{1, 0}));
  EXPECT_EQ(up.GetBBox().x2, 1);
}

TEST(BezierCurve, BoundsOfTheCurve) {
  TBezierCurve a = arch();
  TFRect box{0, 0, 10, 0};
  a.CheckBounds(&box);
  EXPECT_EQ(box.x1, 0);
  EXPECT_EQ(box.x2, 10);
  EXPECT_GT(box.y2, 7.4);
  EXPECT_LE(box.y2, 7.5); // midpoints of the curve only, never beyond it
  TFRect holds{-1, -1, 11, 11};
  a.CheckBounds(&holds); // control points already inside: nothing
  EXPECT_EQ(holds, (TFRect{-1, -1, 11, 11}));
}

struct ExtremeCase {
  const char *name;
  double (TBezierCurve::*search)(double *, double) const;
  double seed, expected, tol;
  double beyond; // a seed past the control box
};

class ExtremeSearch : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeSearch, FindsTheExtremeOfTheArch) {
  const ExtremeCase &c = GetParam();
  TBezierCurve a = arch();
  double best = c.seed;
  double t = (a.*c.search)(&best, 0.5);
  ASSERT_GE(t, 0) << c.name;
  EXPECT_NEAR(best, c.expected, c.tol) << c.name;
  // The value reported is the curve's at t.
  TFPoint p = a.GetPointAtT(t);
  EXPECT_TRUE(std::fabs(p.x - best) < 1e-9 || std::fabs(p.y - best) < 1e-9) << c.name;
  // A seed beyond the control box prunes at once.
  double kept = c.beyond;
  EXPECT_EQ((a.*c.search)(&kept, 0.5), -1) << c.name;
  EXPECT_EQ(kept, c.beyond);
}

const ExtremeCase extremeCases[] = {
    // A leaf's midpoint lies within the search tolerance (0.5) of its ends,
    // so the extreme found lies within it of the true one.
    {"top", &TBezierCurve::GetTAtTopmost, -1e9, 7.5, 0.5, 100},
    {"bottom", &TBezierCurve::GetTAtBottommost, 1e9, 0, 0.5, -100},
    {"right", &TBezierCurve::GetTAtRightmost, -1e9, 10, 0.5, 100},
    {"left", &TBezierCurve::GetTAtLeftmost, 1e9, 0, 0.5, -100},
};
INSTANTIATE_TEST_SUITE_P(Arch, ExtremeSearch, ::testing::ValuesIn(extremeCases));

TEST(BezierCurve, ExtremesAcrossACoordinate) {
  TBezierCurve flat({0, 5}, {10, 5});
  double best = -1e9;
  double t = flat.GetTAtTopmostWithX(&best, 3, 0.5);
  EXPECT_EQ(best, 5);
  EXPECT_NEAR(t, 0.3, 0.05);
  best = 1e9;
  EXPECT_GE(flat.GetTAtBottommostWithX(&best, 3, 0.5), 0);
  best = -1e9;
  EXPECT_EQ(flat.GetTAtTopmostWithX(&best, 20, 0.5), -1); // x outside the box
  TBezierCurve upright({4, 0}, {4, 10});
  best = -1e9;
  EXPECT_NEAR(upright.GetTAtRightmostWithY(&best, 6, 0.5), 0.6, 0.05);
  EXPECT_EQ(best, 4);
  best = 1e9;
  EXPECT_GE(upright.GetTAtLeftmostWithY(&best, 6, 0.5), 0);
  best = 1e9;
  EXPECT_EQ(upright.GetTAtLeftmostWithY(&best, -1, 0.5), -1);
}

// Long segments, halved down to their smallest pieces: the extreme of one
// running steadily towards it, and among equal extremes the first piece
// along the curve.
TEST(BezierCurve, ExtremesOfLongSegments) {
  TBezierCurve toward({0, 0}, {-3e5, 1}, {-6e5, -1}, {-1e6, 0});
  double best = 1e9;
  double t = toward.GetTAtLeftmost(&best, 0.01);
  EXPECT_NEAR(best, -1e6, 2); // the smallest pieces are about a unit long
  EXPECT_GT(t, 0.999);
  EXPECT_NEAR(toward.GetPointAtT(t).x, best, 1e-6);

  TBezierCurve level({0, 5}, {1e6, 5});
  best = 1e9;
  t = level.GetTAtBottommost(&best, 0.01);
  EXPECT_EQ(best, 5);
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1e-5);
  best = 5; // a tie is no better
  EXPECT_EQ(level.GetTAtBottommost(&best, 0.01), -1);
}

TEST(BezierCurve, MeetingOfTwoCurves) {
  TBezierCurve a({0, 0}, {10.0 / 3, 10.0 / 3}, {20.0 / 3, 20.0 / 3}, {10, 10});
  // y = 8 - 0.8 x meets y = x at 40/9, away from the halving points (boxes
  // must overlap strictly, so a meeting on a halving line is not seen).
  TBezierCurve b({0, 8}, {10.0 / 3, 16.0 / 3}, {20.0 / 3, 8.0 / 3}, {10, 0});
  const TFPoint meet{40.0 / 9, 40.0 / 9};
  TFPoint r = a.IntersectionPointWithBezier(&b, {-100, -100});
  ASSERT_GE(r.x, 0);
  ASSERT_GE(r.y, 0);
  EXPECT_LT(GetDist(a.GetPointAtT(r.x), meet), 1);
  EXPECT_LT(GetDist(b.GetPointAtT(r.y), meet), 1);
  // The only meeting lies within 1 unit of the excluded point.
  EXPECT_EQ(a.IntersectionPointWithBezier(&b, meet), (TFPoint{-1, -1}));
  TBezierCurve far({20, 0}, {21, 1}, {22, 1}, {23, 0});
  EXPECT_EQ(a.IntersectionPointWithBezier(&far, {-100, -100}), (TFPoint{-1, -1}));
  EXPECT_EQ(a.IntersectionPointWithBezier(nullptr, {0, 0}), (TFPoint{-1, -1}));
}

TEST(BezierCurve, MeetingALine) {
  TBezierCurve upright({0, -5}, {0, 5});
  double t = upright.GetTIntersectedWithLine({-10, 0}, {10, 0}, {-100, -100});
  EXPECT_NEAR(t, 0.5, 0.1);
  // The curve is left in the line's frame: a at the origin, b on the x axis.
  EXPECT_EQ(upright.p0, (TFPoint{10, -5}));
  EXPECT_EQ(upright.p3, (TFPoint{10, 5}));

  TBezierCurve miss({0, -5}, {0, 5});
  EXPECT_EQ(miss.GetTIntersectedWithLine({20, 0}, {30, 0}, {-100, -100}), -1);
  TBezierCurve excluded({0, -5}, {0, 5});
  EXPECT_EQ(excluded.GetTIntersectedWithLine({-10, 0}, {10, 0}, {0, 0}), -1);
  // A start on the line next to the excluded point counts as t = 0.
  TBezierCurve fromLine({0, 0}, {0, 5});
  EXPECT_EQ(fromLine.GetTIntersectedWithLine({-10, 0}, {10, 0}, {0, 0.5}), 0);
  // Slanted line: the frame is rotated.
  TBezierCurve across({0, 10}, {10, 0});
  double s = across.GetTIntersectedWithLine({0, 0}, {10, 10}, {-100, -100});
  EXPECT_NEAR(s, 0.5, 0.1);
}

// Bad coordinates and tolerances: every search ends (a hang meets the
// test runner's timeout).
TEST(BezierCurve, BadInputEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TBezierCurve curves[] = {
      TBezierCurve({0, 0}, {nan, 1}, {2, 2}, {3, 0}),
      TBezierCurve({0, 0}, {inf, 1}, {2, -inf}, {3, 0}),
      TBezierCurve({-1e300, 0}, {0, 1e300}, {1e300, 1e300}, {1e300, 0}),
      TBezierCurve({0, 0}, {0, 1e15}, {1e15, 1e15}, {1e15, 0}),
  };
  for (TBezierCurve &c : curves) {
    double best = -inf;
    c.GetTAtTopmost(&best, 1);
    best = -inf;
    c.GetTAtTopmost(&best, 0); // a zero tolerance
    best = inf;
    c.GetTAtLeftmostWithY(&best, 0, 1);
    c.GetLength();
    c.GetTAtLength(10);
    c.GetTAtPoint({1, 1}, 1e300);
    c.Height();
    TFRect box{c.p0.x, c.p0.y, c.p0.x, c.p0.y};
    c.CheckBounds(&box);
    c.IntersectionPointWithBezier(&curves[3], {0, 0});
    TBezierCurve scratch = c;
    scratch.GetTIntersectedWithLine({0, 0}, {1, 0}, {5, 5});
    TFPoint hull[4];
    c.GetConvexHull(hull);
    TBezierCurve n = c;
    n.Normalize();
  }
  TBezierCurve dot({3, 3}, {3, 3}, {3, 3}, {3, 3});
  EXPECT_EQ(dot.GetTAtPoint({3, 3}, 1), 1); // no chord: the nearer end, p3 on a tie
  dot.Normalize();                          // zero chord: no division
  EXPECT_EQ(dot.p3, TFPoint());
}

} // namespace
