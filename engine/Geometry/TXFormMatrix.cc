/*
 * Maps points and boxes through 2 x 2 matrices and nests coordinate systems, each with its own
 * origin.
 */
#include "Geometry/TXFormMatrix.h"

#include <cmath>

void TXFormMatrix::apply(double &x, double &y) const {
  double nx = a * x + c * y;
  y = b * x + d * y;
  x = nx;
}

void TXFormMatrix::accum(const TXFormMatrix &m) {
  // The product is complete before it is assigned, so m may be this same matrix.
  TXFormMatrix r{a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d};
  *this = r;
}

void TXFormMatrix::accum_1(const TXFormMatrix &m) {
  TXFormMatrix r{m.a * a + m.b * c, m.a * b + m.b * d, m.c * a + m.d * c, m.c * b + m.d * d};
  *this = r;
}

void TCoordConv::conv(double &x, double &y) const {
  matrix.apply(x, y);
  x += ox;
  y += oy;
}

TFPoint TCoordConv::conv(TFPoint p) const {
  conv(p.x, p.y);
  return p;
}

TCoordConv TCoordConv::accum(TFPoint p, const TXFormMatrix &m) {
  TCoordConv old = *this;
  // The origin must be mapped before accum_1 changes the matrix. With scale 2 and origin (10, 0),
  // p = (1, 1) gives the new origin (12, 2).
  TFPoint o = conv(p);
  ox = o.x;
  oy = o.y;
  matrix.accum_1(m);
  return old;
}

bool TCoordConv::IsIdentity() const {
  return std::trunc(100 * (matrix.a + matrix.c)) == 100 && std::trunc(100 * (matrix.b + matrix.d)) == 100;
}

TFRect XFormedBBox(TFRect r, const TXFormMatrix *m) {
  TFPoint corners[4];
  RectToPolygon(r, corners);
  if (m) {
    // All four corners are mapped because a rotation or shear can make any of them an extreme.
    for (TFPoint &p : corners) p = m->apply(p);
  }
  TFRect box = GetBoundingBox(corners, 4);
  CheckMinimumSize(&box, 1, 1);
  return box;
}
