/*
 * Builds lines as coefficients of a x + b y + c = 0 and answers distance and crossing questions on
 * them. A segment keeps its end points beside the coefficients of its line: the line part finds
 * feet and meeting points, and the ends decide whether these lie on the segment. Two segments are
 * compared by the side on which each one's ends fall.
 */
#include "Geometry/TLine.h"

#include <algorithm>
#include <cmath>

namespace {

// Below the smallest normal single-precision value a cross product counts as 0.
constexpr double kCollinear = 1.175e-38;
// How far the second point of a line given by an angle lies.
constexpr double kFarPoint = 1000;

} // namespace

TLine::TLine(TFPoint p, TRadian angle) {
  set(p, {p.x + kFarPoint * std::cos(angle.angle), p.y + kFarPoint * std::sin(angle.angle)});
}

void TLine::set(TFPoint p1, TFPoint p2) {
  // Two equal points also land here and give the vertical line through them.
  if (p1.x == p2.x) {
    a = 1;
    b = 0;
    c = -p1.x;
  } else if (p1.y == p2.y) {
    a = 0;
    b = 1;
    c = -p1.y;
  } else {
    a = 1;
    // Solved for a = 1: (0, 1) and (1, 2) give b = -1 and c = 1, that is x - y + 1 = 0.
    b = (p1.x - p2.x) / (p2.y - p1.y);
    c = (p1.y * p2.x - p1.x * p2.y) / (p2.y - p1.y);
  }
}

void TLine::normalize() {
  if (a != 0) {
    b /= a;
    c /= a;
    a = 1;
  } else if (b != 0) {
    c /= b;
    b = 1;
  }
}

TLine TLine::perpendicularLine(TFPoint p) {
  TLine l;
  if (b == 0) {
    l.a = 0;
    l.b = 1;
    l.c = -p.y;
  } else {
    l.a = 1;
    l.b = -a / b;
    l.c = p.y * a / b - p.x;
  }
  return l;
}

TFPoint TLine::intersectPoint(TLine &l) {
  // The (0, 0) returned for parallel lines can also be a real meeting point; intersect() tells the
  // cases apart.
  if ((a == 0 && l.a == 0) || (b == 0 && l.b == 0)) return {};
  if (a * l.b != 0 && a * l.b == l.a * b) return {};
  return calcIntersectPoint(l);
}

TFPoint TLine::intersectPoint(TFPoint p) {
  double n = a * a + b * b;
  if (n == 0) return {};
  // Dividing by n makes this hold for unnormalised coefficients too: for x - y = 0 and p = (2, 0),
  // n is 2 and the foot (1, 1).
  return {(b * (b * p.x - a * p.y) - a * c) / n, (a * (a * p.y - b * p.x) - b * c) / n};
}

double TLine::dist(TFPoint p) { return GetDist(p, intersectPoint(p)); }

bool TLine::intersect(TLine &l) {
  if ((a == 0 && l.a == 0) || (b == 0 && l.b == 0)) return false;
  return a * l.b != l.a * b || a * l.b == 0;
}

TFPoint TLine::calcIntersectPoint(TLine &l) const {
  double det = a * l.b - b * l.a;
  if (det == 0) return {};
  return {(b * l.c - c * l.b) / det, (c * l.a - a * l.c) / det};
}

TLineSeg::TLineSeg(TFPoint q1, TFPoint q2) : p1(q1), p2(q2) {
  set(q1, q2);
  normalize();
}

double TLineSeg::dist(TFPoint p) {
  TFPoint f = intersectPoint(p);
  // The foot is on the line already, so lying in the box of the two ends means lying between them.
  if (std::min(p1.x, p2.x) <= f.x && f.x <= std::max(p1.x, p2.x) && std::min(p1.y, p2.y) <= f.y &&
      f.y <= std::max(p1.y, p2.y)) {
    return GetDist(p, f);
  }
  return std::min(GetDist(p, p1), GetDist(p, p2));
}

bool TLineSeg::intersect(TLine &l) {
  if ((a == 0 && l.a == 0) || (b == 0 && l.b == 0)) return false;
  if (a * l.b != 0 && a * l.b == l.a * b) return false;
  TFPoint q = l.intersectPoint(*this);
  // On an axis-parallel segment both factors of the test below are the same difference, so the
  // slightest rounding in q would make their product positive and miss the crossing.
  if (p1.x == p2.x) q.x = p1.x;
  if (p1.y == p2.y) q.y = p1.y;
  return (q.x - p1.x) * (q.x - p2.x) <= 0 && (q.y - p1.y) * (q.y - p2.y) <= 0;
}

bool TLineSeg::intersect(TLineSeg &s) {
  // Both normal coefficients decide: lines that share only b (a horizontal
  // and a -45 degree line) still cross.
  if (isParallel(s)) return false;
  int e1 = ccw(s.p1), e2 = ccw(s.p2);
  // Both ends of s on one side rule out a crossing; the last test asks the same with the roles
  // swapped, and a 0 there lets touching count.
  if (e1 != 0 && e1 == e2) return false;
  return s.ccw(p1) * s.ccw(p2) <= 0;
}

int TLineSeg::ccw(TFPoint p) const {
  double dx = p2.x - p1.x, dy = p2.y - p1.y;
  double px = p.x - p1.x, py = p.y - p1.y;
  double cross = dx * py - px * dy;
  if (cross > kCollinear) return 1;
  if (cross < -kCollinear) return -1;
  if (px * dx < 0 || py * dy < 0) return -1;
  if (px * px + py * py > dx * dx + dy * dy) return 1;
  return 0;
}
