// Infinite lines a x + b y + c = 0 (kept with a = 1, or a = 0 and b = 1) and
// segments on them. Made as local values; no virtual destructor.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TRadian.h"

class TLine {
public:
  double a = 0, b = 0, c = 0;

  TLine() = default;
  TLine(TFPoint p1, TFPoint p2) { set(p1, p2); }
  // Through p and the point 1000 units away in the direction of angle.
  TLine(TFPoint p, TRadian angle);

  void set(TFPoint p1, TFPoint p2);
  void normalize();

  virtual TLine perpendicularLine(TFPoint p);
  // Meeting point with another line; (0, 0) for parallel lines.
  virtual TFPoint intersectPoint(TLine &l);
  // Foot of the perpendicular from p; (0, 0) for a degenerate line.
  virtual TFPoint intersectPoint(TFPoint p);
  virtual double dist(TFPoint p);
  virtual bool intersect(TLine &l);

  // Cramer's rule; (0, 0) when the determinant is 0.
  TFPoint calcIntersectPoint(TLine &l) const;
  // Same direction: a b' = a' b.
  bool isParallel(const TLine &l) const { return a * l.b == l.a * b; }
};

class TLineSeg : public TLine {
public:
  TFPoint p1, p2;

  TLineSeg() = default;
  TLineSeg(TFPoint q1, TFPoint q2);

  // Distance to the segment (to the nearer end when the foot lies outside).
  double dist(TFPoint p) override;
  // Whether the segment meets the line.
  bool intersect(TLine &l) override;
  // Whether the two segments cross; segments on parallel lines never do.
  virtual bool intersect(TLineSeg &s);

  // 1 left of p1->p2, -1 right; on the line: -1 behind p1, 1 beyond p2, 0 on
  // the segment.
  int ccw(TFPoint p) const;
};
