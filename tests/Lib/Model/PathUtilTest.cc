// Polyline geometry: expected values worked out by hand (3-4-5 triangles,
// axis-parallel segments), and the degenerate cases that used to divide by
// zero.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/Model/Util/LMStringUtil.h"

namespace {

using Points = LMPathUtil::Points;
constexpr double dblMax = std::numeric_limits<double>::max();

TEST(PathUtilTest, FootOfThePerpendicular) {
  struct Case {
    plat::Point p, a, b, foot;
    double distance;
  } cases[] = {
      {{5, 5}, {0, 0}, {10, 0}, {5, 0}, 5},
      {{5, 5}, {10, 0}, {20, 0}, {0, 0}, dblMax},  // beyond the start: no foot
      {{25, 1}, {10, 0}, {20, 0}, {0, 0}, dblMax}, // beyond the end
      {{20, 3}, {10, 0}, {20, 0}, {20, 0}, 3},     // at the end itself
      {{3, 4}, {0, 0}, {6, 8}, {3, 4}, 0},         // on the segment
      {{0, 10}, {0, 0}, {6, 8}, {4.8, 6.4}, 6},
      // Both ends at one point: the foot is that point, the distance to it.
      {{4, 5}, {1, 1}, {1, 1}, {1, 1}, 5},
  };
  for (const Case &c : cases) {
    const plat::Point foot = LMPathUtil::perpendicularCrossPointLineStartLineEnd(c.p, c.a, c.b);
    EXPECT_NEAR(foot.x, c.foot.x, 1e-12);
    EXPECT_NEAR(foot.y, c.foot.y, 1e-12);
    const double d = LMPathUtil::perpendicularDistanceLineStartLineEnd(c.p, c.a, c.b);
    if (c.distance == dblMax) {
      EXPECT_EQ(d, dblMax);
    } else {
      EXPECT_NEAR(d, c.distance, 1e-12);
    }
  }
}

TEST(PathUtilTest, NearestSegment) {
  const Points path{{1, 1}, {4, 5}, {4, 9}};
  EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointIndexPathPoints({4, 7}, path), 2u);
  EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointPathPoints({5, 7}, path), (plat::Point{4, 7}));
  EXPECT_DOUBLE_EQ(LMPathUtil::minimumDistancePathPoints({5, 7}, path), 1);
  // Equally near: the first segment wins.
  const Points vee{{0, 0}, {10, 0}, {20, 0}};
  EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointIndexPathPoints({10, 3}, vee), 1u);
  // No segment has a foot.
  EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointIndexPathPoints({-5, -5}, Points{{10, 0}, {20, 0}}), lm::notFound);

  for (const Points &few : {Points{}, Points{{3, 3}}}) {
    EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointIndexPathPoints({3, 3}, few), lm::notFound);
    EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointPathPoints({3, 3}, few), (plat::Point{0, 0}));
    EXPECT_EQ(LMPathUtil::minimumDistancePathPoints({3, 3}, few), dblMax);
    EXPECT_EQ(LMPathUtil::percentAtPointPathPoints({3, 3}, few), 0);
  }
}

TEST(PathUtilTest, LengthsAndFractions) {
  const Points path{{1, 1}, {4, 5}, {4, 9}};
  EXPECT_DOUBLE_EQ(LMPathUtil::totalDistance(path), 9);
  EXPECT_DOUBLE_EQ(LMPathUtil::distanceUnderIndexPathPoints(2, path), 5);
  EXPECT_DOUBLE_EQ(LMPathUtil::distanceUnderIndexPathPoints(0, path), 0);
  EXPECT_DOUBLE_EQ(LMPathUtil::distanceUnderIndexPathPoints(99, path), 9);
  EXPECT_DOUBLE_EQ(LMPathUtil::percentAtPointPathPoints({4, 7}, path), 7.0 / 9.0);
  // A start at the origin is no point: its segment is not counted.
  EXPECT_DOUBLE_EQ(LMPathUtil::totalDistance(Points{{0, 0}, {3, 4}, {6, 8}}), 5);
  EXPECT_DOUBLE_EQ(LMPathUtil::totalDistance(Points{}), 0);
  // A polyline of no length: every point at fraction 0, not a division by zero.
  const Points still{{2, 2}, {2, 2}, {2, 2}};
  EXPECT_EQ(LMPathUtil::percentAtPointPathPoints({2, 3}, still), 0);
  EXPECT_EQ(LMPathUtil::minimumDistanceCrossPointIndexPathPoints({2, 3}, still), 1u);
}

plat::Path line(double length) {
  plat::Path p;
  p.moveTo({0, 0});
  p.lineTo({length, 0});
  return p;
}

TEST(PathUtilTest, PointsAtASpacing) {
  std::optional<Points> points = LMPathUtil::getPointsDistance(line(100), 30);
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 4u);
  const double xs[] = {0, 100.0 / 3, 200.0 / 3, 100};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR((*points)[i].x, xs[i], 1e-9);
    EXPECT_NEAR((*points)[i].y, 0, 1e-9);
  }
  EXPECT_EQ(LMPathUtil::getPointsDistance(line(100), 0.5), std::nullopt);
  EXPECT_EQ(LMPathUtil::getPointsDistance(line(100), std::nan("")), std::nullopt);
  // 100 / 40 = 2.5 rounds away from zero: 3 steps.
  EXPECT_EQ(LMPathUtil::getPointsDistance(line(100), 40)->size(), 4u);
  // Shorter than the spacing: only the end.
  EXPECT_EQ(LMPathUtil::getPointsDistance(line(10), 30)->size(), 1u);
  // A path of no length has no points; one of absurd length is refused.
  EXPECT_TRUE(LMPathUtil::getPointsDistance(plat::Path(), 5)->empty());
  EXPECT_EQ(LMPathUtil::getPointsDistance(line(1e12), 1), std::nullopt);

  Points pos, tan;
  LMPathUtil::getPointsFrameCountOutPosOutTanLength(line(10), 2, pos, tan, 0);
  ASSERT_EQ(pos.size(), 3u);
  ASSERT_EQ(tan.size(), 3u);
  EXPECT_NEAR(pos[1].x, 5, 1e-9);
  EXPECT_NEAR(tan[1].x, 1, 1e-9);
  pos.clear(), tan.clear();
  LMPathUtil::getPointsFrameCountOutPosOutTanLength(line(10), -3, pos, tan, 0);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_NEAR(pos[0].x, 10, 1e-9);
}

TEST(PathUtilTest, HalfCircleArc) {
  plat::Path path;
  LMPathUtil::arcPathP1P2(path, {0, 0}, {10, 0});
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(path.elements().front().type, plat::PathElement::Type::MoveTo);
  EXPECT_NEAR(path.elements().front().points[0].x, 0, 1e-9);
  EXPECT_NEAR(path.elements().front().points[0].y, 0, 1e-9);
  ASSERT_TRUE(path.currentPoint());
  EXPECT_NEAR(path.currentPoint()->x, 10, 1e-9);
  EXPECT_NEAR(path.currentPoint()->y, 0, 1e-9);
  // Centre (5, 0), radius 5, from 180 to 0 degrees with the angle falling:
  // through 90 degrees, (5, 5).
  EXPECT_NEAR(path.length(), 5 * M_PI, 1e-2);
  plat::Point middle;
  ASSERT_TRUE(path.pointAtFraction(0.5, &middle));
  EXPECT_NEAR(middle.x, 5, 1e-2);
  EXPECT_NEAR(middle.y, 5, 1e-2);
  const plat::Rect box = path.bounds();
  EXPECT_NEAR(box.minY(), 0, 1e-9);
  EXPECT_NEAR(box.maxY(), 5, 1e-9);
}

} // namespace
