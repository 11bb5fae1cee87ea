// 2 x 2 linear maps (the PDF matrix without translation) and coordinate
// conversions with an origin.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

// (x, y) -> (a x + c y, b x + d y).
struct TXFormMatrix {
  double a = 1, b = 0, c = 0, d = 1;

  TFPoint apply(TFPoint p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  void apply(double &x, double &y) const;
  // this = this x m: a point is mapped by this first, then by m.
  void accum(const TXFormMatrix &m);
  // this = m x this: m first, then this.
  void accum_1(const TXFormMatrix &m);
};

// conv(p) = matrix(p) + origin.
struct TCoordConv {
  double ox = 0, oy = 0;
  TXFormMatrix matrix;

  void conv(double &x, double &y) const;
  TFPoint conv(TFPoint p) const;
  // Enters a local system at p (in the current system) with m; returns the
  // conversion as it was, for the caller to restore.
  TCoordConv accum(TFPoint p, const TXFormMatrix &m);
  // Judged on the matrix to two decimals; the origin is not looked at.
  bool IsIdentity() const;
};

// Box of the rectangle's mapped corners, at least 1 x 1 (a thinner side grows
// by 1). A null matrix is the identity.
TFRect XFormedBBox(TFRect r, const TXFormMatrix *m);
