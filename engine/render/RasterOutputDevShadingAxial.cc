// The raster output device's axial and radial shadings: bands of one
// colour between lines across the axis, or between circles, refined where
// the colour changes and the device distance allows, 8 to 128 of them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterPath.h"
#include "render/RasterOutputDev.h"
#include "render/RasterShadingUtil.h"

namespace {

constexpr int maxBands = 128;
constexpr int minBands = 8;
// At most this many points on a circle's rim, and the device distance a
// rim chord may stray from its circle.
constexpr int maxRimPoints = 200;
constexpr double rimFlatness = 0.1;

void transform(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}

double deviceDistance2(const double *m, double x0, double y0, double x1, double y1) {
  double ax, ay, bx, by;
  transform(m, x0, y0, &ax, &ay);
  transform(m, x1, y1, &bx, &by);
  return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

} // namespace

//------------------------------------------------------------------------
// Axial shadings

int RasterOutputDev::axialShadedFill(GfxState *state, GfxAxialShading *shading) {
  double clipBox[4];
  int complexClip;
  if (!startShadedFill(state, clipBox, &complexClip)) return 1;
  const double xMin = clipBox[0], yMin = clipBox[1], xMax = clipBox[2], yMax = clipBox[3];
  double x0, y0, x1, y1;
  shading->getCoords(&x0, &y0, &x1, &y1);
  const double t0 = shading->getDomain0(), t1 = shading->getDomain1();
  if (!shadingAllFinite({x0, y0, x1, y1, t0, t1})) return 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const bool degenerate = std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01;

  // The parameter range the clip box needs.
  double tMin = 0, tMax = 0;
  if (!degenerate) {
    double len2 = dx * dx + dy * dy;
    bool first = true;
    for (double x : {xMin, xMax}) {
      for (double y : {yMin, yMax}) {
        double t = ((x - x0) * dx + (y - y0) * dy) / len2;
        tMin = first ? t : std::min(tMin, t);
        tMax = first ? t : std::max(tMax, t);
        first = false;
      }
    }
  }
  if (tMin < 0 && !shading->getExtend0()) tMin = 0;
  if (tMax > 1 && !shading->getExtend1()) tMax = 1;
  // A point axis has only bands of no area.
  if (!(tMin <= tMax) || degenerate) return 1;

  bool group = beginShadingGroup(state, clipBox, complexClip);
  double ctm[6];
  state->getCTM(ctm);
  double len = std::sqrt(deviceDistance2(ctm, x0, y0, x1, y1));
  int n = len >= maxBands ? maxBands : len >= minBands + 1 ? (int)len : minBands;
  int nComps = shadingNComps(shading->getColorSpace());

  auto colorAt = [&](double p, GfxColor *c) { shading->getColor(p < 0 ? t0 : p > 1 ? t1 : t0 + (t1 - t0) * p, c); };
  // The ends of the line across the axis at p, cut by the clip box.
  auto crossLine = [&](double p, double *ux, double *uy, double *vx, double *vy) {
    double tx = x0 + p * dx, ty = y0 + p * dy;
    double s0, s1;
    if (std::fabs(dx) > std::fabs(dy)) {
      s0 = (yMin - ty) / dx;
      s1 = (yMax - ty) / dx;
    } else {
      s0 = (xMin - tx) / -dy;
      s1 = (xMax - tx) / -dy;
    }
    if (s0 > s1) std::swap(s0, s1);
    *ux = tx - s0 * dy;
    *uy = ty + s0 * dx;
    *vx = tx - s1 * dy;
    *vy = ty + s1 * dx;
  };

  double ta[maxBands + 1];
  int next[maxBands + 1];
  ta[0] = tMin;
  ta[n] = tMax;
  next[0] = n;
  GfxColor cA, cB, band;
  colorAt(tMin, &cA);
  cB = cA;
  // Equal colours at a band's ends do not make it one colour: a stepped or
  // periodic function may turn back in between. Samples inside the band
  // must lie between its ends.
  auto bandIsEven = [&](double pa, double pb) {
    for (double q : {0.25, 0.5, 0.75}) {
      GfxColor c;
      colorAt(pa + (pb - pa) * q, &c);
      if (!shadingColorBetween(&c, &cA, &cB, nComps)) return false;
    }
    return true;
  };

  double u0x, u0y, v0x, v0y;
  crossLine(tMin, &u0x, &u0y, &v0x, &v0y);
  for (int i = 0; i < n;) {
    int j = next[i];
    while (j > i + 1) {
      if (j - i <= n / 4) {
        colorAt(ta[j], &cB);
        if (shadingColorsClose(&cA, &cB, nComps) && bandIsEven(ta[i], ta[j])) break;
        if (deviceDistance2(ctm, x0 + ta[i] * dx, y0 + ta[i] * dy, x0 + ta[j] * dx, y0 + ta[j] * dy) <= 1) break;
      }
      int k = (i + j) / 2;
      ta[k] = (ta[i] + ta[j]) / 2;
      next[i] = k;
      next[k] = j;
      j = k;
    }
    shadingColorMean(&cA, &cB, nComps, &band);
    setShadingColor(state, &band);
    double u1x, u1y, v1x, v1y;
    crossLine(ta[j], &u1x, &u1y, &v1x, &v1y);
    raster->fillTriangle(u0x, u0y, v0x, v0y, v1x, v1y, ctm);
    raster->fillTriangle(v1x, v1y, u1x, u1y, u0x, u0y, ctm);
    cA = cB;
    i = j;
    u0x = u1x, u0y = u1y, v0x = v1x, v0y = v1y;
    if (shadingAbort()) break;
  }
  endShadingGroup(state, clipBox, group);
  return 1;
}

//------------------------------------------------------------------------
// Radial shadings

namespace {

// An interval of circle parameters; empty when lo > hi.
struct Span {
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  bool empty() const { return !(lo <= hi); }
  // Keeps the s with a + b * s <= 0.
  void keep(double a, double b) {
    if (std::fabs(b) < 1e-12) {
      if (a > 0) lo = HUGE_VAL, hi = -HUGE_VAL;
    } else if (b > 0) {
      hi = std::min(hi, -a / b);
    } else {
      lo = std::max(lo, -a / b);
    }
  }
};

// The parameters whose circle passes through or around the point: those of
// (d^2 - dr^2) s^2 + b s + c <= 0, an interval when the circles do not
// nest.
Span aroundPoint(double x0, double y0, double r0, double dx, double dy, double dr, double px, double py) {
  const double qx = x0 - px, qy = y0 - py;
  const double a = dx * dx + dy * dy - dr * dr;
  const double b = 2 * (qx * dx + qy * dy - r0 * dr);
  const double c = qx * qx + qy * qy - r0 * r0;
  const double disc = b * b - 4 * a * c;
  Span span;
  if (!(disc >= 0) || !(a > 0)) {
    span.lo = HUGE_VAL, span.hi = -HUGE_VAL;
    return span;
  }
  const double root = std::sqrt(disc);
  // The two roots without cancellation.
  const double q = -0.5 * (b + (b < 0 ? -root : root));
  const double s1 = q / a, s2 = q != 0 ? c / q : s1;
  span.lo = std::min(s1, s2);
  span.hi = std::max(s1, s2);
  return span;
}

// The parameters from lo to hi whose circles can show inside the clip box.
struct RadialReach {
  double lo, hi;
};

// The largest circle an extension draws, in sums of the box's diagonal and
// the larger end radius.
constexpr double radialReachRadiusFactor = 64;

// How far the extensions of circles that do not nest reach: as far as
// circles of radius 0 or more meet the clip box, and no further than the
// first circle that covers it. {0, 1} when none meets it.
RadialReach radialReach(double x0, double y0, double r0, double dx, double dy, double dr, const double *clipBox) {
  const double xMin = clipBox[0], yMin = clipBox[1], xMax = clipBox[2], yMax = clipBox[3];
  const double corners[4][2] = {{xMin, yMin}, {xMax, yMin}, {xMin, yMax}, {xMax, yMax}};
  // No circle of negative radius, and none so large that its polygon
  // strays from it or its coordinates lose their precision: far beyond
  // the box its rim is as good as straight across it.
  const double diag = std::sqrt((xMax - xMin) * (xMax - xMin) + (yMax - yMin) * (yMax - yMin));
  const double rCap = radialReachRadiusFactor * (diag + std::max(std::fabs(r0), std::fabs(r0 + dr)));
  Span real;
  real.keep(-r0, -dr);
  real.keep(r0 - rCap, dr);

  // The circles that meet the box: their centre lies within the box grown
  // by the radius, across or along it, or their rim reaches a corner.
  Span across = real, along = real;
  across.keep(yMin - y0, -dy);
  across.keep(y0 - yMax, dy);
  across.keep(xMin - x0 - r0, -dx - dr);
  across.keep(x0 - r0 - xMax, dx - dr);
  along.keep(xMin - x0, -dx);
  along.keep(x0 - xMax, dx);
  along.keep(yMin - y0 - r0, -dy - dr);
  along.keep(y0 - r0 - yMax, dy - dr);
  RadialReach reach{0, 1};
  bool meets = false;
  auto add = [&](Span s) {
    s.lo = std::max(s.lo, real.lo);
    s.hi = std::min(s.hi, real.hi);
    if (s.empty()) return;
    reach.lo = meets ? std::min(reach.lo, s.lo) : s.lo;
    reach.hi = meets ? std::max(reach.hi, s.hi) : s.hi;
    meets = true;
  };
  add(across);
  add(along);
  Span covers = real;
  for (const auto &p : corners) {
    const Span s = aroundPoint(x0, y0, r0, dx, dy, dr, p[0], p[1]);
    add(s);
    covers.lo = std::max(covers.lo, s.lo);
    covers.hi = std::min(covers.hi, s.hi);
  }
  if (!meets) return {0, 1};
  // Beyond a circle that covers the box nothing more shows.
  if (!covers.empty()) {
    if (covers.hi >= 1) reach.hi = std::min(reach.hi, std::max(1.0, covers.lo));
    if (covers.lo <= 0) reach.lo = std::max(reach.lo, std::min(0.0, covers.hi));
  }
  if (!std::isfinite(reach.lo) || !std::isfinite(reach.hi)) return {0, 1};
  return reach;
}

} // namespace

void fillRadialBand(Raster *raster, double xa, double ya, double ra, double xb, double yb, double rb, int n,
                    double *buf, double *cosTable, double *sinTable, double *matrix) {
  if (n < 1) return;
  double *p = buf;
  auto put = [&p](double ax, double ay, double bx, double by, double cx, double cy) {
    p[0] = ax, p[1] = ay, p[2] = bx, p[3] = by, p[4] = cx, p[5] = cy;
    p += 6;
  };
  auto ax = [&](int k) { return xa + ra * cosTable[k]; };
  auto ay = [&](int k) { return ya + ra * sinTable[k]; };
  auto bx = [&](int k) { return xb + rb * cosTable[k]; };
  auto by = [&](int k) { return yb + rb * sinTable[k]; };
  if (xa == xb && ya == yb && rb == 0) {
    for (int k = 1; k < n; ++k) put(xa, ya, ax(k - 1), ay(k - 1), ax(k), ay(k));
    put(xa, ya, ax(n - 1), ay(n - 1), ax(0), ay(0));
    raster->fillTriangles(buf, n, matrix);
    return;
  }
  for (int k = 1; k < n; ++k) {
    put(ax(k - 1), ay(k - 1), ax(k), ay(k), bx(k), by(k));
    put(bx(k - 1), by(k - 1), bx(k), by(k), ax(k - 1), ay(k - 1));
  }
  put(ax(n - 1), ay(n - 1), ax(0), ay(0), bx(0), by(0));
  put(bx(n - 1), by(n - 1), bx(0), by(0), ax(n - 1), ay(n - 1));
  raster->fillTriangles(buf, 2 * n, matrix);
}

int RasterOutputDev::radialShadedFill(GfxState *state, GfxRadialShading *shading) {
  double clipBox[4];
  int complexClip;
  if (!startShadedFill(state, clipBox, &complexClip)) return 1;
  double x0, y0, r0, x1, y1, r1;
  shading->getCoords(&x0, &y0, &r0, &x1, &y1, &r1);
  const double t0 = shading->getDomain0(), t1 = shading->getDomain1();
  if (!shadingAllFinite({x0, y0, r0, x1, y1, r1, t0, t1})) return 1;
  bool group = beginShadingGroup(state, clipBox, complexClip);
  const double xMin = clipBox[0], yMin = clipBox[1], xMax = clipBox[2], yMax = clipBox[3];
  const int extend0 = shading->getExtend0(), extend1 = shading->getExtend1();
  const double dx = x1 - x0, dy = y1 - y0, dr = r1 - r0;
  double ctm[6];
  state->getCTM(ctm);
  int nComps = shadingNComps(shading->getColorSpace());

  auto circle = [&](double s, double *cx, double *cy, double *r) {
    *cx = x0 + s * dx;
    *cy = y0 + s * dy;
    *r = r0 + s * dr;
  };
  // The domain may run either way: t is held between its two ends.
  const double tLo = std::min(t0, t1), tHi = std::max(t0, t1);
  auto colorAt = [&](double s, GfxColor *c) { shading->getColor(std::clamp(t0 + s * (t1 - t0), tLo, tHi), c); };
  const double alpha = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx);
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  // The device points of circle s's rim at alpha and alpha + pi.
  auto rimPoints = [&](double s, double *p) {
    double cx, cy, r;
    circle(s, &cx, &cy, &r);
    transform(ctm, cx + r * ca, cy + r * sa, &p[0], &p[1]);
    transform(ctm, cx - r * ca, cy - r * sa, &p[2], &p[3]);
  };

  double rim0[4], rim1[4];
  rimPoints(0, rim0);
  rimPoints(1, rim1);
  double dP2 = (rim1[0] - rim0[0]) * (rim1[0] - rim0[0]) + (rim1[1] - rim0[1]) * (rim1[1] - rim0[1]);
  double dQ2 = (rim1[2] - rim0[2]) * (rim1[2] - rim0[2]) + (rim1[3] - rim0[3]) * (rim1[3] - rim0[3]);
  int n;
  double m;
  if (!(dP2 < maxBands * maxBands && dQ2 < maxBands * maxBands)) {
    n = maxBands;
    m = 2;
  } else {
    int k = (int)std::sqrt(std::max(dP2, dQ2));
    n = k > minBands ? k : minBands;
    m = k < minBands ? 1 : 2;
  }

  // How far the extensions reach.
  const double d = std::sqrt(dx * dx + dy * dy);
  const bool nested = d == 0 || std::fabs(dr) >= d;
  double sMin = 0, sMax = 1;
  if (!nested && (extend0 || extend1)) {
    const RadialReach reach = radialReach(x0, y0, r0, dx, dy, dr, clipBox);
    if (extend0 && reach.lo < 0) sMin = reach.lo;
    if (extend1 && reach.hi > 1) sMax = reach.hi;
  }

  // Rim points enough for the largest circle drawn.
  double rMax = std::max(r0, r1);
  if (!nested) rMax = std::max({rMax, std::fabs(r0 + sMin * dr), std::fabs(r0 + sMax * dr)});
  double outerR = 0; // nested: the ring outside the larger circle reaches it
  if (nested && ((extend0 && r0 > r1) || (extend1 && r1 >= r0))) {
    double cx = r0 > r1 ? x0 : x1, cy = r0 > r1 ? y0 : y1, far2 = 0;
    for (double x : {xMin, xMax}) {
      for (double y : {yMin, yMax}) far2 = std::max(far2, (x - cx) * (x - cx) + (y - cy) * (y - cy));
    }
    outerR = 1 + std::sqrt(far2);
    rMax = std::max(rMax, outerR);
  }
  double scale = std::max({std::fabs(ctm[0]), std::fabs(ctm[1]), std::fabs(ctm[2]), std::fabs(ctm[3])});
  double tDev = scale * rMax;
  int nPts = 3;
  if (tDev >= 1) {
    double v = std::numbers::pi / std::acos(1 - rimFlatness / tDev);
    nPts = v >= maxRimPoints || !(v == v) ? maxRimPoints : std::max(3, (int)v);
  }
  std::vector<double> cosTable(nPts + 1), sinTable(nPts + 1), buf((size_t)12 * nPts);
  for (int k = 0; k <= nPts; ++k) {
    cosTable[k] = std::cos(2 * std::numbers::pi * k / nPts);
    sinTable[k] = std::sin(2 * std::numbers::pi * k / nPts);
  }
  auto band = [&](double sa0, double sb0) {
    double xa, ya, ra, xb, yb, rb;
    circle(sa0, &xa, &ya, &ra);
    circle(sb0, &xb, &yb, &rb);
    fillRadialBand(raster, xa, ya, ra, xb, yb, rb, nPts, buf.data(), cosTable.data(), sinTable.data(), ctm);
  };
  // The far circle of an extension as a disc: where the extension stops at
  // a circle that covers the box (or at the largest one drawn), the points
  // inside it lie on no rim in between. Elsewhere it lies outside the box
  // or has no area.
  auto disc = [&](double s) {
    double cx, cy, r;
    circle(s, &cx, &cy, &r);
    if (r > 0) fillRadialBand(raster, cx, cy, r, cx, cy, 0, nPts, buf.data(), cosTable.data(), sinTable.data(), ctm);
  };
  GfxColor cA, cB, mean;

  if (!nested && extend0) {
    shading->getColor(t0, &cA);
    setShadingColor(state, &cA);
    disc(sMin);
    if (sMin < 0) band(sMin, 0);
  }

  double rimA[4];
  rimPoints(0, rimA);
  colorAt(0, &cA);
  double sa0 = 0;
  for (int ia = 0; ia < n;) {
    int ib = n;
    double sb = 1;
    colorAt(1, &cB);
    while (ib - ia >= 2) {
      if (ib < n) {
        if (shadingColorsClose(&cA, &cB, nComps)) break;
        double rimB[4];
        rimPoints(sb, rimB);
        double p2 = (rimB[0] - rimA[0]) * (rimB[0] - rimA[0]) + (rimB[1] - rimA[1]) * (rimB[1] - rimA[1]);
        double q2 = (rimB[2] - rimA[2]) * (rimB[2] - rimA[2]) + (rimB[3] - rimA[3]) * (rimB[3] - rimA[3]);
        if (p2 <= m * m && q2 <= m * m) break;
      }
      ib = (ia + ib) / 2;
      sb = (sa0 + sb) / 2;
      colorAt(sb, &cB);
    }
    shadingColorMean(&cA, &cB, nComps, &mean);
    setShadingColor(state, &mean);
    band(sa0, sb);
    cA = cB;
    if (shadingAbort()) break;
    rimPoints(sb, rimA);
    sa0 = sb;
    ia = ib;
  }

  if (!shadingAborted && !nested && extend1) {
    shading->getColor(t1, &cB);
    setShadingColor(state, &cB);
    if (sMax > 1) band(1, sMax);
    disc(sMax);
  }
  if (!shadingAborted && nested) {
    // The smaller circle's inside, then the larger one's outside, each in
    // the colour of its own end.
    if ((extend0 && r1 >= r0) || (extend1 && r0 > r1)) {
      bool one = r1 < r0;
      shading->getColor(one ? t1 : t0, &cA);
      setShadingColor(state, &cA);
      double cx = one ? x1 : x0, cy = one ? y1 : y0, r = one ? r1 : r0;
      fillRadialBand(raster, cx, cy, r, cx, cy, 0, nPts, buf.data(), cosTable.data(), sinTable.data(), ctm);
    }
    if (outerR > 0) {
      bool zero = r0 > r1;
      shading->getColor(zero ? t0 : t1, &cA);
      setShadingColor(state, &cA);
      double cx = zero ? x0 : x1, cy = zero ? y0 : y1, r = zero ? r0 : r1;
      // The polygon's edges lie inside its circle: reach out so that they
      // still pass beyond the clip box's corners.
      double R = outerR / std::cos(std::numbers::pi / nPts);
      // Circles that touch inside never grow past their common tangent:
      // only its side is painted.
      bool tangent = d > 0 && std::fabs(std::fabs(dr) - d) <= 1e-6 * d;
      if (tangent) {
        double ux = (dr > 0 ? dx : -dx) / d, uy = (dr > 0 ? dy : -dy) / d;
        double tx = x0 - r0 * ux, ty = y0 - r0 * uy, len = 2 * R;
        RasterPath side;
        side.moveTo(tx - uy * len, ty + ux * len);
        side.lineTo(tx + uy * len, ty - ux * len);
        side.lineTo(tx + uy * len + ux * len, ty - ux * len + uy * len);
        side.lineTo(tx - uy * len + ux * len, ty + ux * len + uy * len);
        side.close();
        raster->saveState();
        raster->clipToPath(&side, 0);
      }
      fillRadialBand(raster, cx, cy, r, cx, cy, R, nPts, buf.data(), cosTable.data(), sinTable.data(), ctm);
      if (tangent) raster->restoreState();
    }
  }
  endShadingGroup(state, clipBox, group);
  return 1;
}
