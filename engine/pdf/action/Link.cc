#include "pdf/action/Link.h"

#include <cmath>

namespace {
// Cross products within this of 0 count as collinear.
constexpr double collinearTolerance = 0.05;
// An edge whose minor extent is below this and a tenth of its major extent
// is taken as axis-parallel.
constexpr double axisTolerance = 0.001;
constexpr double axisRatio = 10;
} // namespace

int IsCCW(double x1, double y1, double x2, double y2, double x3, double y3) {
  double dx = x2 - x1, dy = y2 - y1;
  double ax = std::fabs(dx), ay = std::fabs(dy);
  if (ay == 0 || (ay < ax && ay < axisTolerance && ax / ay > axisRatio)) {
    return x2 > x1 ? y3 > y1 : y3 < y1;
  }
  if (ax == 0 || (ax < ay && ax < axisTolerance && ay / ax > axisRatio)) {
    return y2 > y1 ? x3 < x1 : x3 > x1;
  }
  double ex = x3 - x1, ey = y3 - y1;
  double c = dx * ey - dy * ex;
  if (c > collinearTolerance) return 1;
  if (c < -collinearTolerance) return 0;
  if (dx * ex < 0 || dy * ey < 0) return 0;
  return ex * ex + ey * ey > dx * dx + dy * dy;
}
