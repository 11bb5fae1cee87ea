// A cubic Bezier segment sampled in equal parameter steps.
#pragma once

#include "Geometry/TFPoint.h"

struct TBezierSegment {
  TFPoint p0, p1, p2, p3;
  int steps = 0;
  int nextIndex = 0;

  // The point at nextIndex / steps, then the index moves on; (0, 0) once the
  // steps are used up. The last point given is at (steps - 1) / steps.
  TFPoint genNextPt();
  // Bernstein weight: C(n, i) t^i (1 - t)^(n - i), for small n.
  static double blend(int i, int n, double t);
  // Whether p lies within tol of the segment sampled in 8 steps.
  bool hitTest(TFPoint p, double tol);
};
