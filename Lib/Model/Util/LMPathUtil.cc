/*
 * Projects points onto segments and polylines, measures polylines and samples paths. The polyline
 * queries build on one another: the index search compares the distances to the segments' feet, the
 * foot query recomputes the foot on the winning segment, and the distance and fraction queries
 * start from those results. A miss travels upwards as a sentinel, which the next step tests before
 * it computes.
 */
#include "Lib/Model/Util/LMPathUtil.h"

#include <cmath>
#include <limits>

#include "Lib/Model/Util/LMStringUtil.h"

namespace {

constexpr plat::Point none{0, 0};
// The nearest-segment search starts below this, so a distance this large or
// larger (no foot) never wins.
constexpr double searchStart = std::numeric_limits<float>::max();
constexpr double noDistance = std::numeric_limits<double>::max();
constexpr double degreesPerRadian = 57.29577951308232;

} // namespace

plat::Point LMPathUtil::perpendicularCrossPointLineStartLineEnd(plat::Point p, plat::Point a, plat::Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  // A segment of one point: its foot is that point, not a division by zero.
  if (lengthSquared == 0) return a;
  // How far along a-b the foot lies, as a fraction: for a = (2, 1), b = (6, 1) and p = (3, 5) it
  // is 4 / 16 = 0.25, so the foot is (3, 1).
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared;
  // Negated so that a NaN from a NaN coordinate also counts as no foot.
  if (!(t >= 0 && t <= 1)) return none;
  return {a.x + t * dx, a.y + t * dy};
}

double LMPathUtil::perpendicularDistanceLineStartLineEnd(plat::Point p, plat::Point a, plat::Point b) {
  const plat::Point foot = perpendicularCrossPointLineStartLineEnd(p, a, b);
  if (foot == none) return noDistance;
  return plat::distance(p, foot);
}

std::size_t LMPathUtil::minimumDistanceCrossPointIndexPathPoints(plat::Point p, const Points &points) {
  if (points.size() < 2) return lm::notFound;
  double best = searchStart;
  std::size_t answer = lm::notFound;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double d = perpendicularDistanceLineStartLineEnd(p, points[i - 1], points[i]);
    if (d < best) best = d, answer = i;
  }
  return answer;
}

plat::Point LMPathUtil::minimumDistanceCrossPointPathPoints(plat::Point p, const Points &points) {
  const std::size_t i = minimumDistanceCrossPointIndexPathPoints(p, points);
  if (i == lm::notFound) return none;
  return perpendicularCrossPointLineStartLineEnd(p, points[i - 1], points[i]);
}

double LMPathUtil::minimumDistancePathPoints(plat::Point p, const Points &points) {
  const plat::Point foot = minimumDistanceCrossPointPathPoints(p, points);
  if (foot == none) return noDistance;
  return plat::distance(p, foot);
}

double LMPathUtil::totalDistance(const Points &points) { return distanceUnderIndexPathPoints(points.size(), points); }

double LMPathUtil::distanceUnderIndexPathPoints(std::size_t n, const Points &points) {
  n = std::min(n, points.size());
  double sum = 0;
  plat::Point previous = none;
  for (std::size_t i = 0; i < n; ++i) {
    // Nothing precedes the first point, so it adds no length: (1, 0), (4, 4), (4, 6) sum to 5 + 2
    // = 7.
    if (previous != none) sum += plat::distance(previous, points[i]);
    previous = points[i];
  }
  return sum;
}

double LMPathUtil::percentAtPointPathPoints(plat::Point p, const Points &points) {
  const double total = totalDistance(points);
  const std::size_t i = minimumDistanceCrossPointIndexPathPoints(p, points);
  // A polyline of length 0 has every point at its start.
  if (i == lm::notFound || total == 0) return 0;
  // The first i points end at point i - 1, the start of the nearest segment. For (1, 0), (5, 0),
  // (9, 0) and p = (6, 0), i is 2 and the result (4 + 1) / 8 = 0.625.
  return (distanceUnderIndexPathPoints(i, points) + plat::distance(points[i - 1], p)) / total;
}

void LMPathUtil::getPointsFrameCountOutPosOutTanLength(const UIBezierPath &path, long n, Points &outPos, Points &outTan,
                                                       double) {
  auto add = [&](double fraction) {
    plat::Point point, slope;
    // A failed lookup adds to neither array, so both grow together and index k means the same
    // sample in each.
    if (!path.pointAtFraction(fraction, &point, &slope)) return;
    outPos.push_back(point);
    outTan.push_back(slope);
  };
  for (long k = 0; k < n; ++k) add(static_cast<double>(k) / static_cast<double>(n));
  add(1);
}

std::optional<LMPathUtil::Points> LMPathUtil::getPointsDistance(const UIBezierPath &path, double d) {
  if (!(d >= 1)) return std::nullopt;
  const double steps = std::round(path.length() / d);
  // Tested while still a double: converting a NaN or a value too large for long would be
  // undefined.
  if (!(steps >= 0 && steps <= static_cast<double>(maxSpacedPoints))) return std::nullopt;
  Points positions, tangents;
  getPointsFrameCountOutPosOutTanLength(path, static_cast<long>(steps), positions, tangents, 0);
  return positions;
}

void LMPathUtil::arcPathP1P2(UIBezierPath &path, plat::Point p1, plat::Point p2) {
  const double radius = plat::distance(p1, p2) / 2;
  const plat::Point centre{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
  // The direction from p2 to p1, which is also that of p1 seen from the centre, so the arc starts
  // at p1 and ends half a turn lower, at p2.
  const double angle = std::atan2(p1.y - p2.y, p1.x - p2.x) * degreesPerRadian;
  shimkit::addArcWithCenter(path, centre, radius, angle / degreesPerRadian, (angle - 180) / degreesPerRadian, true);
}
