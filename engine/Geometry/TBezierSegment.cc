#include "Geometry/TBezierSegment.h"

#include <cmath>
#include <cstdint>

#include "Geometry/TFRect.h"
#include "Geometry/TLine.h"

namespace {

constexpr int kHitSteps = 8;

TFPoint lerp(TFPoint a, TFPoint b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// Whether p lies near the piece from a to b: inside their box grown by tol
// (upper bounds open) and within tol of the line through them.
bool nearPiece(TFPoint a, TFPoint b, TFPoint p, double tol) {
  TFRect box{a.x, a.y, b.x, b.y};
  box.Normalize();
  box.Inflate(tol, tol);
  if (!(box.x1 <= p.x && p.x < box.x2 && box.y1 <= p.y && p.y < box.y2)) return false;
  TLine line(a, b);
  return GetDist(p, line.intersectPoint(p)) <= tol;
}

} // namespace

TFPoint TBezierSegment::genNextPt() {
  if (nextIndex >= steps) return {};
  double t = (double)nextIndex / steps;
  TFPoint q01 = lerp(p0, p1, t), q12 = lerp(p1, p2, t), q23 = lerp(p2, p3, t);
  TFPoint r012 = lerp(q01, q12, t), r123 = lerp(q12, q23, t);
  ++nextIndex;
  return lerp(r012, r123, t);
}

double TBezierSegment::blend(int i, int n, double t) {
  if (i < 0 || n < 0 || i > n) return 0;
  // The coefficient in 32-bit arithmetic, exact for the small n in use.
  uint32_t coef = 1;
  for (int k = 1; k <= i; ++k) coef = coef * (uint32_t)(n - i + k) / (uint32_t)k;
  return coef * std::pow(t, i) * std::pow(1 - t, n - i);
}

bool TBezierSegment::hitTest(TFPoint p, double tol) {
  steps = kHitSteps;
  nextIndex = 0;
  TFPoint prev = p0;
  while (nextIndex < steps) {
    TFPoint q = genNextPt();
    if (nearPiece(prev, q, p, tol)) return true;
    prev = q;
  }
  return nearPiece(prev, p3, p, tol);
}
