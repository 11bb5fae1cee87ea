// Small numeric helpers of the interpreter.
#pragma once

#include <climits>
#include <cmath>

// Truncates toward zero, saturating outside the int range (NaN gives 0).
inline int gfxDoubleToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return (int)x;
}

// r = a × b for matrices (m0 m1 m2 m3 m4 m5) that map (x, y) to
// (m0 x + m2 y + m4, m1 x + m3 y + m5): r applies a first, then b.
inline void gfxConcatMatrix(const double *a, const double *b, double *r) {
  double r0 = a[0] * b[0] + a[1] * b[2];
  double r1 = a[0] * b[1] + a[1] * b[3];
  double r2 = a[2] * b[0] + a[3] * b[2];
  double r3 = a[2] * b[1] + a[3] * b[3];
  double r4 = a[4] * b[0] + a[5] * b[2] + b[4];
  double r5 = a[4] * b[1] + a[5] * b[3] + b[5];
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
  r[4] = r4;
  r[5] = r5;
}

inline double gfxMatrixDet(const double *m) { return m[0] * m[3] - m[1] * m[2]; }

// The inverse of m (whose determinant the caller has checked).
inline void gfxInvertMatrix(const double *m, double *r) {
  double det = 1 / gfxMatrixDet(m);
  double r0 = m[3] * det, r1 = -m[1] * det, r2 = -m[2] * det, r3 = m[0] * det;
  double r4 = (m[2] * m[5] - m[3] * m[4]) * det;
  double r5 = (m[1] * m[4] - m[0] * m[5]) * det;
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
  r[4] = r4;
  r[5] = r5;
}

inline void gfxTransform(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}
