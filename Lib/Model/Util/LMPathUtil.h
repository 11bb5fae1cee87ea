// Points and polylines: feet of perpendiculars, the segment nearest a point,
// lengths and fractions of a polyline, points spaced along a path and a
// half-circle arc. Pure functions, any thread.
//
// The point (0, 0) stands for "no point": a query that finds no foot answers
// it, and a length counts no segment that starts exactly there. A polyline
// has count - 1 segments, segment i running from point i - 1 to point i.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Porter/Shimkit/UIBezierPath.h"

class LMPathUtil {
public:
  using Points = std::vector<plat::Point>;

  // Most spaced points getPointsDistance hands out: a path from a document
  // may be long beyond anything drawn.
  static constexpr std::size_t maxSpacedPoints = 1u << 20;

  // The foot of the perpendicular from p on the segment a-b, (0, 0) when it
  // falls outside the segment; for a segment whose ends coincide, that point.
  static plat::Point perpendicularCrossPointLineStartLineEnd(plat::Point p, plat::Point a, plat::Point b);
  // The distance from p to that foot; the largest finite double without one.
  static double perpendicularDistanceLineStartLineEnd(plat::Point p, plat::Point a, plat::Point b);
  // The end index of the nearest segment (the first of equally near ones);
  // lm::notFound for fewer than two points or when no segment has a foot.
  static std::size_t minimumDistanceCrossPointIndexPathPoints(plat::Point p, const Points &points);
  // The foot on the nearest segment, or (0, 0).
  static plat::Point minimumDistanceCrossPointPathPoints(plat::Point p, const Points &points);
  // The distance to that foot; the largest finite double when it is (0, 0).
  static double minimumDistancePathPoints(plat::Point p, const Points &points);
  static double totalDistance(const Points &points);
  // The length of the first n points (up to point n - 1).
  static double distanceUnderIndexPathPoints(std::size_t n, const Points &points);
  // (length up to the nearest segment's start + the distance from that start
  // to p) / total length; 0 without a segment or for a polyline of length 0.
  static double percentAtPointPathPoints(plat::Point p, const Points &points);

  // The point and direction at fractions 0, 1/n, ..., (n - 1)/n and 1 of the
  // path's length (only the end for n <= 0); nothing for a path of no length.
  // The length argument is not used.
  static void getPointsFrameCountOutPosOutTanLength(const UIBezierPath &path, long n, Points &outPos, Points &outTan,
                                                    double length);
  // The points at a spacing of about d: n = length / d rounded (halves away
  // from zero), then the n + 1 points above. Nothing for d < 1 or when n is
  // beyond maxSpacedPoints.
  static std::optional<Points> getPointsDistance(const UIBezierPath &path, double d);
  // Appends the half circle over the segment p1-p2, from p1 to p2 through
  // the side the arc turns clockwise to (angles decreasing).
  static void arcPathP1P2(UIBezierPath &path, plat::Point p1, plat::Point p2);
};
