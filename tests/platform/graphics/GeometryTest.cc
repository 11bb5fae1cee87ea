/*
 * Checks the small geometry functions on rectangles, points, sizes and curves. These are pure
 * value tests with no fixture, mostly tables whose reason is printed when a case fails. A
 * maintainer should note the treatment of negative sizes: containsRect and centre see the box that
 * is covered, while grownBy works on the stored numbers as they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/Geometry.h"

using namespace plat;

namespace {

// NaN compares false with every number, so a check built on range comparisons alone can let it
// through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Geometry, ContainsRectIncludesTheEdgesWhateverTheSign) {
  // It spans 10 to 110 across and 10 to 60 down. So 105 + 5 touches the right edge and passes, 105
  // + 5.000001 does not, and {30, 30, -20, -20} covers 10 to 30 both ways.
  const Rect outer{10, 10, 100, 50};
  const struct {
    const char *why;
    Rect inner;
    bool contained;
  } cases[] = {
      {"itself", outer, true},
      {"inside", {20, 20, 10, 10}, true},
      {"on the left and top edges", {10, 10, 5, 5}, true},
      {"on the right and bottom edges", {105, 55, 5, 5}, true},
      {"an empty rectangle on the edge", {110, 60, 0, 0}, true},
      {"a negative size, standardized inside", {30, 30, -20, -20}, true},
      {"a negative size reaching out", {15, 30, -10, 5}, false},
      {"past the right edge by a hair", {105, 20, 5.000001, 5}, false},
      {"above the top", {20, 9, 5, 5}, false},
      {"larger", {0, 0, 200, 200}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(outer.containsRect(c.inner), c.contained) << c.why;
  // An outer rectangle of negative size holds what its standardized form holds.
  EXPECT_TRUE((Rect{110, 60, -100, -50}).containsRect({20, 20, 10, 10}));
}

TEST(Geometry, IsFiniteRefusesAnInfinityOrNaNInAnyCoordinate) {
  EXPECT_TRUE((Rect{-1e300, 0, 1e300, 5}).isFinite());
  // Each coordinate takes a NaN and an infinity in turn with the others finite, so a check that
  // skips one is found.
  const Rect bad[] = {{nan, 0, 1, 1}, {0, nan, 1, 1},  {0, 0, nan, 1}, {0, 0, 1, nan},
                      {inf, 0, 1, 1}, {0, -inf, 1, 1}, {0, 0, inf, 1}, {0, 0, 1, -inf}};
  for (const Rect &r : bad)
    EXPECT_FALSE(r.isFinite()) << r.origin.x << " " << r.origin.y << " " << r.size.width << " " << r.size.height;
}

TEST(Geometry, DistanceIsTheStraightLineEitherWay) {
  // The legs are 3 and 4.
  EXPECT_DOUBLE_EQ(distance({1, 2}, {4, 6}), 5);
  EXPECT_DOUBLE_EQ(distance({4, 6}, {1, 2}), 5);
  EXPECT_DOUBLE_EQ(distance({-3, 0}, {-3, 0}), 0);
  // No overflow in the squares: hypot, not a square root of a sum.
  EXPECT_DOUBLE_EQ(distance({0, 0}, {3e200, 4e200}), 5e200);
}

TEST(Geometry, CentreAndMidpointWhateverTheSign) {
  const struct {
    const char *why;
    Rect r;
    Point centre;
  } cases[] = {
      {"positive size", {10, 20, 100, 50}, {60, 45}},
      {"negative size: the same box drawn from its far corner", {110, 70, -100, -50}, {60, 45}},
      {"empty", {3, 4, 0, 0}, {3, 4}},
  };
  // Half the signed size is added to the origin: 110 - 50 = 60 and 70 - 25 = 45.
  for (const auto &c : cases) EXPECT_EQ(c.r.centre(), c.centre) << c.why;
  EXPECT_EQ(midpoint({1, 2}, {5, -6}), (Point{3, -2}));
  EXPECT_EQ(midpoint({-4, 0}, {-4, 0}), (Point{-4, 0}));
}

TEST(Geometry, CubicAtTheEndsAndTheMiddle) {
  const Point p0{0, 0}, c1{0, 100}, c2{100, 100}, p3{100, 0};
  // Equality is exact here, so joined curves meet without a rounding gap.
  EXPECT_EQ(cubicAt(p0, c1, c2, p3, 0), p0);
  EXPECT_EQ(cubicAt(p0, c1, c2, p3, 1), p3);
  // At t = 1/2: (p0 + 3 c1 + 3 c2 + p3) / 8.
  EXPECT_EQ(cubicAt(p0, c1, c2, p3, 0.5), (Point{50, 75}));
}

TEST(Geometry, GrownByMovesEachEdge) {
  // The origin moves out by the amount and the size grows by twice that: 10 - 2 = 8 and 20 + 4 =
  // 24.
  EXPECT_EQ((Rect{10, 10, 20, 30}).grownBy(2, 3), (Rect{8, 7, 24, 36}));
  EXPECT_EQ((Rect{10, 10, 20, 30}).grownBy(-5, -5), (Rect{15, 15, 10, 20}));
  // A negative size is not turned round first.
  EXPECT_EQ((Rect{30, 40, -20, -30}).grownBy(1, 1), (Rect{29, 39, -18, -28}));
}

TEST(Geometry, FinitePointsAndPositiveSizes) {
  EXPECT_TRUE((Point{-1e300, 1e300}).isFinite());
  for (const Point &p : {Point{nan, 0}, Point{0, nan}, Point{inf, 0}, Point{0, -inf}}) EXPECT_FALSE(p.isFinite());
  EXPECT_TRUE((Size{0.5, 1e300}).isFinitePositive());
  // Zero is refused along with negative, infinite and NaN sides.
  const Size bad[] = {{0, 1}, {1, 0}, {-1, 1}, {1, -1}, {nan, 1}, {1, nan}, {inf, 1}, {1, inf}};
  for (const Size &z : bad) EXPECT_FALSE(z.isFinitePositive()) << z.width << " " << z.height;
}

} // namespace
