/*
 * Keeps angles in one turn, so that sums and differences of directions can be compared directly.
 * Angles come from vectors through set(), and the arithmetic wraps its results by whole turns.
 */
#include "Geometry/TRadian.h"

#include <cmath>

void TRadian::set(double x, double y) {
  if (x == 0) {
    angle = y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0;
    return;
  }
  if (y == 0) {
    angle = x > 0 ? 0 : kPi;
    return;
  }
  angle = std::atan2(y, x);
  // atan2 can round to -pi for a tiny negative y with negative x; this turns it into pi.
  normalize();
}

void TRadian::normalize() {
  if (!std::isfinite(angle)) {
    // Nothing sensible to keep; and the loops below would never end.
    angle = 0;
    return;
  }
  // Far from zero, subtracting 2pi may not change the value at all (at 1e17 doubles are 16 apart),
  // and the loops would not end.
  if (std::fabs(angle) > 4 * kPi) angle = std::remainder(angle, k2Pi);
  while (angle > kPi) angle -= k2Pi;
  while (angle <= -kPi) angle += k2Pi;
}

TRadian TRadian::operator+(const TRadian &r) const {
  TRadian s{angle + r.angle};
  s.normalize();
  return s;
}

TRadian &TRadian::operator+=(const TRadian &r) {
  angle += r.angle;
  normalize();
  return *this;
}

namespace {

// The difference before the final normalisation.
double difference(double a, double b) {
  if (a * b >= 0) return a - b;
  // For 3 and -3, b becomes 3.283 and the result -0.283, the short way round instead of 6.
  if (a < 0) a += k2Pi;
  if (b < 0) b += k2Pi;
  double d = a - b;
  if (d > kPi) {
    d -= k2Pi;
  } else if (d <= -kPi) {
    d += k2Pi;
  }
  return d;
}

} // namespace

TRadian TRadian::operator-(const TRadian &r) const {
  TRadian d{difference(angle, r.angle)};
  d.normalize();
  return d;
}

TRadian &TRadian::operator-=(const TRadian &r) {
  angle = difference(angle, r.angle);
  return *this;
}
