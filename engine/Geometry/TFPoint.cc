/*
 * Measures distances from a point to points and segments and turns points about the origin;
 * axis-parallel distances come straight from one coordinate difference, without a square root.
 */
#include "Geometry/TFPoint.h"

#include <cmath>

double TFPoint::DistantFrom(double px, double py) const {
  double dx = px - x, dy = py - y;
  if (dx == 0) return std::fabs(dy);
  if (dy == 0) return std::fabs(dx);
  return std::sqrt(dx * dx + dy * dy);
}

void TFPoint::Rotate(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  // The new x waits in nx because the next line still needs the old one.
  double nx = x * c - y * s;
  y = x * s + y * c;
  x = nx;
}

double TFPoint::DistantFromLine(const TFPoint &p1, const TFPoint &p2) const {
  double ex = p1.x - p2.x, ey = p1.y - p2.y;
  // t places the foot of the perpendicular, 0 at p1 and 1 at p2: for (0, 0)-(10, 0) and the point
  // (3, 4) it is 30 / 100 = 0.3.
  double t = ((p1.x - x) * ex + (p1.y - y) * ey) / (ex * ex + ey * ey);
  if (t < 0) return DistantFrom(p1.x, p1.y);
  if (t > 1) return DistantFrom(p2.x, p2.y);
  return DistantFrom(p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y));
}

double GetDist(TFPoint a, TFPoint b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return 0;
  if (dy == 0) return std::fabs(dx);
  if (dx == 0) return std::fabs(dy);
  return std::sqrt(dx * dx + dy * dy);
}
