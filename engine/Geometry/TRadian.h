// An angle in radians, kept in (-pi, pi].
#pragma once

constexpr double kPi = 3.141592653589793;
constexpr double k2Pi = 6.283185307179586;

struct TRadian {
  double angle = 0;

  // The angle of the vector (x, y); 0 for the zero vector, and the axes
  // exact (a negative zero counts as zero).
  void set(double x, double y);
  void normalize();
  TRadian operator+(const TRadian &r) const;
  TRadian &operator+=(const TRadian &r);
  // a - b, taken through [0, 2pi) when the signs differ.
  TRadian operator-(const TRadian &r) const;
  TRadian &operator-=(const TRadian &r);
};
