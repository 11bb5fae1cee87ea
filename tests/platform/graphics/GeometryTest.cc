#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/Geometry.h"

using namespace plat;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Geometry, ContainsRectIncludesTheEdgesWhateverTheSign) {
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
  const Rect bad[] = {{nan, 0, 1, 1}, {0, nan, 1, 1},  {0, 0, nan, 1}, {0, 0, 1, nan},
                      {inf, 0, 1, 1}, {0, -inf, 1, 1}, {0, 0, inf, 1}, {0, 0, 1, -inf}};
  for (const Rect &r : bad)
    EXPECT_FALSE(r.isFinite()) << r.origin.x << " " << r.origin.y << " " << r.size.width << " " << r.size.height;
}

TEST(Geometry, DistanceIsTheStraightLineEitherWay) {
  EXPECT_DOUBLE_EQ(distance({1, 2}, {4, 6}), 5);
  EXPECT_DOUBLE_EQ(distance({4, 6}, {1, 2}), 5);
  EXPECT_DOUBLE_EQ(distance({-3, 0}, {-3, 0}), 0);
  // No overflow in the squares: hypot, not a square root of a sum.
  EXPECT_DOUBLE_EQ(distance({0, 0}, {3e200, 4e200}), 5e200);
}

} // namespace
