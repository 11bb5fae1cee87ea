/*
 * Does the arithmetic for plane vectors, projections and point-normal lines; Normalize, Scale and
 * Angle change the vectors they work on.
 */
#include "Geometry/CVector.h"

#include <cmath>

double CVector::Magnitude() const { return std::sqrt(x * x + y * y); }

CVector &CVector::Normalize() {
  double m = Magnitude();
  if (m != 0) {
    x /= m;
    y /= m;
  }
  return *this;
}

CVector CVector::Scale(double s) {
  if (s == 0) return {};
  x *= s;
  y *= s;
  return *this;
}

void CVector::Normal(CVector &v) {
  // Saved first so that v may be this same vector.
  double vx = v.x;
  x = -v.y;
  y = vx;
}

CVector CVector::LinearCombination(const CVector &u, const CVector &k) const {
  return {k.x * x + k.y * u.x, k.x * y + k.y * u.y};
}

double CVector::Angle(CVector &v) {
  Normalize();
  v.Normalize();
  return *this * v;
}

double CProjection::ProjectAndResolve(CVector &v, CVector &u) {
  double uu = u * u;
  // With u zero, f is 0 and all of v ends up in perpendicular.
  double f = uu == 0 ? 0 : (v * u) / uu;
  projected = {f * u.x, f * u.y};
  perpendicular = v - projected;
  projectedLength = projected.Magnitude();
  perpendicularLength = perpendicular.Magnitude();
  return f;
}

bool CPointNormal::PointNormalForm(TFPoint &p, TFPoint &q) {
  double dx = p.x - q.x, dy = p.y - q.y;
  if (dx == 0 && dy == 0) return false;
  nx = -dy;
  ny = dx;
  // Points (2, 3) and (0, 3) give normal (0, 2) and c = 6, the line y = 3; the normal is not of
  // unit length.
  c = dx * p.y - p.x * dy;
  return true;
}
