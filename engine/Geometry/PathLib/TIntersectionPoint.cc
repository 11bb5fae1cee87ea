/*
 * Holds one meeting of two path segments: a place on both, the point itself and four arm points
 * around it. A place is a node index in x and a parameter in y, from which the setters derive the
 * index and a single sortable number. The free functions compute where two segments cross, in
 * float precision.
 */
#include "Geometry/PathLib/TIntersectionPoint.h"

#include <atomic>
#include <cmath>

namespace {

// Identifiers mark twins, so two records made at once by operations on
// different threads must never share one.
std::atomic<int> uniqueIPIdentifier{1};

// Segments whose ends lie this close meet at the first one's end.
constexpr double kSameEnd = 0.5;

// (int) of a node position's x, kept defined for values no int holds.
int nodeOf(double x) {
  // The negated test also sends NaN to -1.
  if (!(x > -2147483648.0 && x < 2147483648.0)) return -1;
  return (int)x;
}

} // namespace

TIntersectionPoint::TIntersectionPoint() = default;

// Relaxed order is enough, since the counter only has to hand out distinct numbers.
TIntersectionPoint::TIntersectionPoint(TFPoint nodePos1, TFPoint nodePos2)
    : identifier(uniqueIPIdentifier.fetch_add(1, std::memory_order_relaxed)), coincidence(this) {
  SetNodePosition1(nodePos1);
  SetNodePosition2(nodePos2);
}

// Index 3 with parameter 0.25 gives position 3.25; a fraction in x is dropped.
void TIntersectionPoint::SetNodePosition1(TFPoint p) {
  nodePosition1 = p;
  iNode1 = nodeOf(p.x);
  position1 = (float)(iNode1 + p.y);
}

void TIntersectionPoint::SetNodePosition2(TFPoint p) {
  nodePosition2 = p;
  iNode2 = nodeOf(p.x);
  position2 = (float)(iNode2 + p.y);
}

TFPoint TIntersectionPoint::VectorPointAtIndex(int i) const { return i >= 0 && i <= 3 ? arms[i] : point; }

void TIntersectionPoint::SetVectorPoint(TFPoint p, int i) {
  if (i >= 0 && i <= 3) arms[i] = p;
}

// Rescales the arms to length d: from (0, 0), an arm at (3, 4) with d = 10 moves to (6, 8). An arm
// lying on the point has no direction and stays.
void TIntersectionPoint::CalcVectorPointWithDist(float d, TPath *, TPath *) {
  for (TFPoint &v : arms) {
    float a = (float)GetDist(point, v);
    if (!(a > 0)) continue;
    v = {point.x + (float)((v.x - point.x) * d / a), point.y + (float)((v.y - point.y) * d / a)};
  }
}

int lines_intersect(TFPoint *out, TFPoint p1, TFPoint p2, TFPoint p3, TFPoint p4) {
  if (GetDist(p2, p4) < kSameEnd) {
    *out = p2;
    return 1;
  }
  return segments_intersect(out, p1, p2, p3, p4);
}

// d / f and e / f are the fractions along the two segments, checked against 0..1 without dividing.
// For (0, 0)-(4, 0) and (1, -1)-(1, 3), f is 16 and d and e are 4, giving (1, 0).
int segments_intersect(TFPoint *out, TFPoint p1, TFPoint p2, TFPoint p3, TFPoint p4) {
  float x1 = (float)p1.x, y1 = (float)p1.y, x2 = (float)p2.x, y2 = (float)p2.y;
  float x3 = (float)p3.x, y3 = (float)p3.y, x4 = (float)p4.x, y4 = (float)p4.y;
  float ax = x2 - x1, ay = y2 - y1, bx = x3 - x4, by = y3 - y4, cx = x1 - x3, cy = y1 - y3;
  float f = ay * bx - ax * by;
  float d = by * cx - bx * cy;
  if (f > 0) {
    if (d < 0 || d > f) return 0;
  } else if (d > 0 || d < f) {
    return 0;
  }
  float e = ax * cy - ay * cx;
  if (f > 0) {
    if (e < 0 || e > f) return 0;
  } else if (e > 0 || e < f) {
    return 0;
  }
  // Reached with f = 0 only when d and e are 0 too; out is then left unset.
  if (f == 0) return 2;
  float ox = x1 + ax * d / f, oy = y1 + ay * d / f;
  *out = {ox, oy};
  return 1;
}
