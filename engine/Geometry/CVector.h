// Plane vectors, projection of one vector on another, and lines in
// point-normal form.
#pragma once

#include "Geometry/TFPoint.h"

struct CVector {
  double x = 0, y = 0;

  double operator*(const CVector &v) const { return x * v.x + y * v.y; } // dot product
  CVector operator-(const CVector &v) const { return {x - v.x, y - v.y}; }
  CVector operator+(const CVector &v) const { return {x + v.x, y + v.y}; }
  double Magnitude() const;
  double Squared() const { return x * x + y * y; }
  // Makes this a unit vector (a zero vector stays zero).
  CVector &Normalize();
  // Multiplies this vector by s and returns it; s = 0 returns (0, 0) and
  // leaves this vector alone.
  CVector Scale(double s);
  // This vector becomes v turned by +90 degrees.
  void Normal(CVector &v);
  bool IsPerpendicular(const CVector &v) const { return *this * v == 0; }
  // k.x * this + k.y * u.
  CVector LinearCombination(const CVector &u, const CVector &k) const;
  // Normalises both vectors in place; the cosine of the angle between them.
  double Angle(CVector &v);
};

// v resolved along u: the projection and the perpendicular rest.
struct CProjection {
  CVector projected, perpendicular;
  double projectedLength = 0, perpendicularLength = 0;

  // Returns the factor f of projected = f u (0 when u is zero).
  double ProjectAndResolve(CVector &v, CVector &u);
};

// The line normal.x * x + normal.y * y = c.
struct CPointNormal {
  double nx = 0, ny = 0, c = 0;

  // The line through p and q; false when they coincide.
  bool PointNormalForm(TFPoint &p, TFPoint &q);
};
