/*
 * Builds small paths whose geometry can be worked out by hand and checks containment, stored
 * elements, bounds, length and points along the path against those results. The tests share no
 * state, since each one builds its own Path. ASSERT macros come before code that indexes elements
 * or reads output points, so a failure ends the test instead of reading missing data. Exact
 * results get tight tolerances, measurements along curves looser ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Path.h"

using namespace plat;

namespace {

constexpr double pi = 3.14159265358979323846;

TEST(Path, ARingContainsItsHolePointUnderNonZeroOnly) {
  // Two circles drawn the same way round: the hole is wound twice.
  Path ring;
  ring.addEllipse({0, 0, 100, 100});
  // The arguments are a box, so this circle has centre (50, 50) and radius 25. The point (10, 50)
  // lies 40 from that centre, between the radii 25 and 50, and is wound once.
  ring.addEllipse({25, 25, 50, 50});
  const struct {
    Point p;
    bool nonZero, evenOdd;
  } cases[] = {
      {{50, 50}, true, false}, // the hole
      {{10, 50}, true, true},  // the band
      {{1, 1}, false, false},  // outside the outer circle, inside its box
      {{150, 50}, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ring.contains(c.p, FillRule::NonZero), c.nonZero) << c.p.x << "," << c.p.y;
    EXPECT_EQ(ring.contains(c.p, FillRule::EvenOdd), c.evenOdd) << c.p.x << "," << c.p.y;
  }
}

TEST(Path, QuadraticCurvesBecomeCubicsByTheTwoThirdsRule) {
  Path p;
  p.moveTo({0, 0});
  // The end point comes first and the control point second.
  p.quadTo({30, 0}, {15, 30});
  ASSERT_EQ(p.elements().size(), 2u);
  const PathElement &c = p.elements()[1];
  EXPECT_EQ(c.type, PathElement::Type::CurveTo);
  // P0 + 2/3 (Q − P0) = (10, 20); P + 2/3 (Q − P) = (20, 20).
  EXPECT_NEAR(c.points[0].x, 10, 1e-12);
  EXPECT_NEAR(c.points[0].y, 20, 1e-12);
  EXPECT_NEAR(c.points[1].x, 20, 1e-12);
  EXPECT_NEAR(c.points[1].y, 20, 1e-12);
  EXPECT_EQ(c.points[2], (Point{30, 0}));
}

TEST(Path, ArcsTurnByTheDecreasingAngleWhenClockwise) {
  // Half circle from (0, 0) to (10, 0) about (5, 0): clockwise passes the
  // quarter point (5, 5), below the centre in y-down coordinates.
  const struct {
    bool clockwise;
    Point quarter;
  } cases[] = {{true, {5, 5}}, {false, {5, -5}}};
  for (const auto &c : cases) {
    Path p;
    // The angle falls from pi to 0 through pi/2 when clockwise, and otherwise rises through
    // 3·pi/2.
    p.addArc({5, 0}, 5, pi, 0, c.clockwise);
    ASSERT_FALSE(p.elements().empty());
    EXPECT_NEAR(p.elements().front().points[0].x, 0, 1e-9);
    Point mid, slope;
    ASSERT_TRUE(p.pointAtFraction(0.5, &mid, &slope));
    EXPECT_NEAR(mid.x, c.quarter.x, 0.02) << c.clockwise;
    EXPECT_NEAR(mid.y, c.quarter.y, 0.02) << c.clockwise;
    Point end = *p.currentPoint();
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 0, 1e-9);
  }
}

TEST(Path, AnArcFromZeroToTwoPiIsAFullCircleEitherWay) {
  for (bool clockwise : {true, false}) {
    Path p;
    // Start and end coincide, so reducing the sweep modulo 2·pi would leave an empty arc.
    p.addArc({0, 0}, 10, 0, 2 * pi, clockwise);
    Rect b = p.bounds();
    EXPECT_NEAR(b.minX(), -10, 1e-9);
    EXPECT_NEAR(b.maxX(), 10, 1e-9);
    EXPECT_NEAR(b.minY(), -10, 1e-9);
    EXPECT_NEAR(b.maxY(), 10, 1e-9);
    EXPECT_NEAR(p.length(), 2 * pi * 10, 0.05);
  }
}

TEST(Path, BoundsAreTheCurvesNotTheirControlPoints) {
  Path p;
  p.moveTo({0, 0});
  // The end point (100, 0) leads again. Bounds taken from the control points would give a maxY of
  // 100.
  p.curveTo({100, 0}, {0, 100}, {100, 100});
  // y(t) = 300·t·(1 − t): at most 75 at t = 0.5.
  Rect b = p.bounds();
  EXPECT_NEAR(b.minX(), 0, 1e-12);
  EXPECT_NEAR(b.maxX(), 100, 1e-12);
  EXPECT_NEAR(b.maxY(), 75, 1e-12);
  EXPECT_EQ(Path().bounds(), Rect());
}

TEST(Path, LengthAndPointsAlongAPolyline) {
  Path p;
  p.moveTo({1, 1});
  p.lineTo({4, 5});
  p.lineTo({4, 9});
  EXPECT_DOUBLE_EQ(p.length(), 9);
  Point at, slope;
  // Distance 7 of 9 uses up the first segment, 5 long, and goes 2 into the second: (4, 5 + 2).
  ASSERT_TRUE(p.pointAtFraction(7.0 / 9, &at, &slope));
  EXPECT_NEAR(at.x, 4, 1e-12);
  EXPECT_NEAR(at.y, 7, 1e-12);
  EXPECT_EQ(slope, (Point{0, 1}));
  EXPECT_FALSE(Path().pointAtFraction(0.5, &at));
}

TEST(Path, ElementsTransformAndAppend) {
  Path p;
  p.addRect({0, 0, 10, 20});
  // The translation applies first: (0 + 5) · 2 = 10. Scaling first would put the corner at 5.
  p.transform(AffineTransform::translation(5, 5).then(AffineTransform::scaling(2, 2)));
  EXPECT_EQ(p.bounds(), (Rect{10, 10, 20, 40}));
  Path q;
  q.lineTo({1, 1}); // no current point: starts a subpath
  q.append(p);
  ASSERT_EQ(q.elements().size(), 7u);
  EXPECT_EQ(q.elements()[0].type, PathElement::Type::MoveTo);
  EXPECT_EQ(q.elements()[6].type, PathElement::Type::Close);
  EXPECT_TRUE(q.contains({20, 20}, FillRule::EvenOdd));
}

} // namespace
