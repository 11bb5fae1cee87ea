// Smooth shadings: offered whole to the device, otherwise painted as many
// flat pieces (rectangles, strips, rings, triangles, patches) refined while
// neighbouring colours differ.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxInterpUtil.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"
#include "util/GList.h"

namespace {

// 1/64 of full scale.
constexpr int colorDelta = 0x400;
// Pieces smaller than this in device space are not split.
constexpr double minPieceSize = 10;
// Tested as depth > maxSubdivDepth, so pieces at depths 0 to 3 may split and those at depth 4 are
// painted as they are. Starting from 0, one rectangle, triangle or patch gives at most 4 * 4 * 4 *
// 4 = 256 pieces.
constexpr int maxSubdivDepth = 3;
constexpr int axialMaxSplits = 64;

int shadingComps(GfxShading *shading) {
  int n = shading->getColorSpace()->getNComps();
  // Keeps the colour loops inside the c array, whatever count the colour space reports.
  return n < 0 ? 0 : n > gfxColorMaxComps ? gfxColorMaxComps : n;
}

bool colorsClose(const GfxColor *a, const GfxColor *b, int nComps) {
  for (int i = 0; i < nComps; ++i) {
    // The subtraction is done in long long so that components far apart cannot overflow. A
    // difference of exactly 0x400 (1024) still counts as close; 1025 does not.
    long long d = (long long)a->c[i] - b->c[i];
    if (d > colorDelta || d < -colorDelta) return false;
  }
  return true;
}

void meanColor(const GfxColor *a, const GfxColor *b, GfxColor *m) {
  // All components are averaged, not just those in use, so no part of m stays unset. The division
  // drops a half: 3 and 4 give 3.
  for (int i = 0; i < gfxColorMaxComps; ++i) m->c[i] = (GfxColorComp)(((long long)a->c[i] + b->c[i]) / 2);
}

// Bounding box accumulator.
struct BBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool empty = true;
  void add(double x, double y) {
    if (empty) {
      xMin = xMax = x;
      yMin = yMax = y;
      empty = false;
      return;
    }
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
    xMax = std::max(xMax, x);
    yMax = std::max(yMax, y);
  }
  bool small() const { return xMax - xMin < minPieceSize || yMax - yMin < minPieceSize; }
};

} // namespace

RefPtr<GfxShading> Gfx::lookupShading(const char *name) {
  if (RefPtr<GfxShading> s = findInResources([&](GfxResources *res) { return res->lookupShading(name); })) return s;
  error(errSyntaxError, -1, "Unknown shading '{0:s}'", name);
  return nullptr;
}

int Gfx::userClipBoxVisible() {
  double xMin, yMin, xMax, yMax;
  state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
  return out->isBoxVisible(xMin, yMin, xMax, yMax, 0, nullptr, state, nullptr);
}

// Each piece is a path of its own; if the path were not cleared, the next fill would paint this
// piece again in the new colour.
void Gfx::fillCurrentPath() {
  out->fill(state);
  state->clearPath();
}

void Gfx::doShFill(GfxShading *shading) {
  if (!userClipBoxVisible()) return;
  if (!out->needNonText() || !ocState) return;
  double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  if (shading->getHasBBox()) {
    double xMin, yMin, xMax, yMax;
    state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
    shading->getBBox(&bx0, &by0, &bx1, &by1);
    double ix0 = std::max(bx0, xMin), iy0 = std::max(by0, yMin);
    double ix1 = std::min(bx1, xMax), iy1 = std::min(by1, yMax);
    if (!out->isBoxVisible(ix0, iy0, ix1, iy1, 0, nullptr, state, nullptr)) return;
  }
  GfxState *savedState = saveStateStack();
  if (shading->getHasBBox()) {
    state->moveTo(bx0, by0);
    state->lineTo(bx1, by0);
    state->lineTo(bx1, by1);
    state->lineTo(bx0, by1);
    state->closePath();
    state->clip();
    out->clip(state);
    state->clearPath();
  }
  state->setFillColorSpace(newRef(shading->getColorSpace()));
  out->updateFillColorSpace(state);
  out->setInShading(1);
  paintShading(shading);
  out->setInShading(0);
  restoreStateStack(savedState);
}

// Callers must already have set the fill colour space to the shading's and applied its box, as the
// painters below set colours only. Types 4 and 5 share one class, as do 6 and 7, and an unknown
// type paints nothing.
void Gfx::paintShading(GfxShading *shading) {
  switch (shading->getType()) {
  case 1: doFunctionShFill((GfxFunctionShading *)shading); break;
  case 2: doAxialShFill((GfxAxialShading *)shading); break;
  case 3: doRadialShFill((GfxRadialShading *)shading); break;
  case 4:
  case 5: doGouraudTriangleShFill((GfxGouraudTriangleShading *)shading); break;
  case 6:
  case 7: doPatchMeshShFill((GfxPatchMeshShading *)shading); break;
  default: break;
  }
}

//------------------------------------------------------------------------
// Function-based
//------------------------------------------------------------------------

void Gfx::doFunctionShFill(GfxFunctionShading *shading) {
  // A device that takes the shading whole returns nonzero and nothing more is painted; otherwise
  // the pieces below do the work. The other shading types begin the same way.
  if (out->useShadedFills() && out->functionShadedFill(state, shading)) return;
  if (!userClipBoxVisible()) return;
  double x0, y0, x1, y1;
  shading->getDomain(&x0, &y0, &x1, &y1);
  const double *m = shading->getMatrix();
  BBox box;
  double px[4] = {x0, x0, x1, x1}, py[4] = {y0, y1, y0, y1};
  for (int i = 0; i < 4; ++i) {
    double tx, ty;
    gfxTransform(m, px[i], py[i], &tx, &ty);
    box.add(tx, ty);
  }
  if (!out->isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return;
  GfxColor colors[4];
  shading->getColor(x0, y0, &colors[0]);
  shading->getColor(x0, y1, &colors[1]);
  shading->getColor(x1, y0, &colors[2]);
  shading->getColor(x1, y1, &colors[3]);
  doFunctionShFill1(shading, x0, y0, x1, y1, colors, 0);
}

// colors: the corners (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void Gfx::doFunctionShFill1(GfxFunctionShading *shading, double x0, double y0, double x1, double y1, GfxColor *colors,
                            int depth) {
  if (checkAbort()) return;
  int nComps = shadingComps(shading);
  bool allClose = true;
  for (int i = 0; i < 4 && allClose; ++i) allClose = colorsClose(&colors[i], &colors[(i + 1) & 3], nComps);
  const double *m = shading->getMatrix();
  double px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
  double ux[4], uy[4];
  BBox dev;
  for (int i = 0; i < 4; ++i) {
    gfxTransform(m, px[i], py[i], &ux[i], &uy[i]);
    double dx, dy;
    state->transform(ux[i], uy[i], &dx, &dy);
    dev.add(dx, dy);
  }
  // At depth 0 matching corners do not count, since a function can vary inside the rectangle and
  // still agree at its corners. From depth 1 on they do, and the size and depth limits end the
  // splitting whatever the colours.
  if (depth > maxSubdivDepth || (depth > 0 && allClose) || dev.small()) {
    GfxColor fillColor;
    shading->getColor(0.5 * (x0 + x1), 0.5 * (y0 + y1), &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    state->moveTo(ux[0], uy[0]);
    for (int i = 1; i < 4; ++i) state->lineTo(ux[i], uy[i]);
    state->closePath();
    fillCurrentPath();
    return;
  }
  double xM = 0.5 * (x0 + x1), yM = 0.5 * (y0 + y1);
  GfxColor left, top, right, bottom, centre;
  shading->getColor(x0, yM, &left);
  shading->getColor(xM, y0, &top);
  shading->getColor(x1, yM, &right);
  shading->getColor(xM, y1, &bottom);
  shading->getColor(xM, yM, &centre);
  GfxColor q[4];
  // Each child's corners must keep the order of colors. This child runs from (x0, y0) to (xM, yM),
  // so it gets (x0, y0), then (x0, yM), (xM, y0) and (xM, yM).
  q[0] = colors[0], q[1] = left, q[2] = top, q[3] = centre;
  doFunctionShFill1(shading, x0, y0, xM, yM, q, depth + 1);
  q[0] = left, q[1] = colors[1], q[2] = centre, q[3] = bottom;
  doFunctionShFill1(shading, x0, yM, xM, y1, q, depth + 1);
  q[0] = top, q[1] = centre, q[2] = colors[2], q[3] = right;
  doFunctionShFill1(shading, xM, y0, x1, yM, q, depth + 1);
  q[0] = centre, q[1] = bottom, q[2] = right, q[3] = colors[3];
  doFunctionShFill1(shading, xM, yM, x1, y1, q, depth + 1);
}

//------------------------------------------------------------------------
// Axial
//------------------------------------------------------------------------

void Gfx::doAxialShFill(GfxAxialShading *shading) {
  if (out->useShadedFills() && out->axialShadedFill(state, shading)) return;
  if (!userClipBoxVisible()) return;
  int nComps = shadingComps(shading);
  double x0, y0, x1, y1;
  shading->getCoords(&x0, &y0, &x1, &y1);
  double t0 = shading->getDomain0(), t1 = shading->getDomain1();

  double dx0, dy0, dx1, dy1;
  state->transform(x0, y0, &dx0, &dy0);
  state->transform(x1, y1, &dx1, &dy1);
  double len2 = (dx1 - dx0) * (dx1 - dx0) + (dy1 - dy0) * (dy1 - dy0);
  int nSplits = axialMaxSplits;
  // Short axes get about one step per device unit, but at least 8: a length of 40 gives 40 steps,
  // a length of 5 gives 8. Below 4096 the root is under 64, so the arrays sized by axialMaxSplits
  // are large enough.
  if (len2 < 4096) nSplits = std::max(8, (int)std::sqrt(len2));

  double xMin, yMin, xMax, yMax;
  state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
  double dx = x1 - x0, dy = y1 - y0;
  // An axis this short has no usable direction, and mul would divide by nearly zero.
  bool point = std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01;
  double tMin = 0, tMax = 0;
  if (!point) {
    double mul = 1 / (dx * dx + dy * dy);
    double cx[4] = {xMin, xMin, xMax, xMax}, cy[4] = {yMin, yMax, yMin, yMax};
    for (int i = 0; i < 4; ++i) {
      // Projects a clip corner on the axis. For an axis from (0, 0) to (100, 0), a corner at x =
      // 150 gives t = 1.5; the upper end is cut back to 1 unless the shading extends past it.
      double t = ((cx[i] - x0) * dx + (cy[i] - y0) * dy) * mul;
      if (i == 0 || t < tMin) tMin = t;
      if (i == 0 || t > tMax) tMax = t;
    }
    if (tMin < 0 && !shading->getExtend0()) tMin = 0;
    if (tMax > 1 && !shading->getExtend1()) tMax = 1;
  }
  auto colorParam = [&](double t) { return t < 0 ? t0 : t > 1 ? t1 : t0 + t * (t1 - t0); };
  // The strip edge at t: the perpendicular to the axis cut by the clip box.
  auto edge = [&](double t, double *ex0, double *ey0, double *ex1, double *ey1) {
    double tx = x0 + t * dx, ty = y0 + t * dy;
    if (point) {
      *ex0 = *ex1 = tx;
      *ey0 = *ey1 = ty;
      return;
    }
    double s0, s1;
    // Divides by the larger of the two components, which is not near zero once point is ruled out.
    // For an axis along x from 0 to 100 and a clip of 0 to 50 in y, the edge at t = 0.5 has s0 = 0
    // and s1 = 0.5, which gives (50, 0) and (50, 50).
    if (std::fabs(dx) <= std::fabs(dy)) {
      s0 = (xMin - tx) / -dy;
      s1 = (xMax - tx) / -dy;
    } else {
      s0 = (yMin - ty) / dx;
      s1 = (yMax - ty) / dx;
    }
    // Gives the edges the same direction, so that joining two of them yields a plain quadrilateral
    // and not a crossed one.
    if (s0 > s1) std::swap(s0, s1);
    *ex0 = tx - s0 * dy;
    *ey0 = ty + s0 * dx;
    *ex1 = tx - s1 * dy;
    *ey1 = ty + s1 * dx;
  };
  auto axisDevice = [&](double t, double *px, double *py) { state->transform(x0 + t * dx, y0 + t * dy, px, py); };

  // ta holds the t of a split position and next the position where its span ends. Just the
  // positions reached through next from 0 are filled in; the others stay unset until a halving
  // creates them.
  double ta[axialMaxSplits + 1];
  int next[axialMaxSplits + 1];
  ta[0] = tMin;
  ta[nSplits] = tMax;
  next[0] = nSplits;
  GfxColor colorA, colorB, fillColor;
  shading->getColor(colorParam(tMin), &colorA);
  int i = 0;
  while (i < nSplits) {
    int j = next[i];
    while (j > i + 1) {
      // Longer spans are halved without looking at colours, as the two ends may match while the
      // middle differs. With 64 splits testing starts at spans of 16, so even a uniform shading is
      // painted as 4 strips.
      if (j - i <= nSplits / 4) {
        shading->getColor(colorParam(ta[j]), &colorB);
        if (colorsClose(&colorA, &colorB, nComps)) break;
        double ax, ay, bx, by;
        axisDevice(ta[i], &ax, &ay);
        axisDevice(ta[j], &bx, &by);
        if ((bx - ax) * (bx - ax) + (by - ay) * (by - ay) <= 1) break;
      }
      // Putting k between i and j keeps j reachable, so when the strip from i is done, the one
      // starting at its end finds its own end already recorded.
      int k = (i + j) / 2;
      ta[k] = 0.5 * (ta[i] + ta[j]);
      next[i] = k;
      next[k] = j;
      j = k;
    }
    shading->getColor(colorParam(ta[j]), &colorB);
    meanColor(&colorA, &colorB, &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    double ux0, uy0, ux1, uy1, vx0, vy0, vx1, vy1;
    edge(ta[i], &ux0, &uy0, &ux1, &uy1);
    edge(ta[j], &vx0, &vy0, &vx1, &vy1);
    state->moveTo(ux0, uy0);
    state->lineTo(ux1, uy1);
    state->lineTo(vx1, vy1);
    state->lineTo(vx0, vy0);
    state->closePath();
    fillCurrentPath();
    colorA = colorB;
    i = j;
    if (checkAbort()) break;
  }
}

//------------------------------------------------------------------------
// Radial
//------------------------------------------------------------------------

namespace {

// Circle s has its centre and radius interpolated between the two end circles, s = 0 and s = 1;
// values outside that range continue the same lines for the extended ends.
struct RadialGeom {
  double x0, y0, r0, x1, y1, r1, t0, t1;
  double cx(double s) const { return x0 + s * (x1 - x0); }
  double cy(double s) const { return y0 + s * (y1 - y0); }
  double r(double s) const { return r0 + s * (r1 - r0); }
  double colorParam(double s) const {
    double t = t0 + s * (t1 - t0);
    // std::clamp needs the lower bound first, and t1 may be less than t0, hence min and max. For a
    // domain of 0 to 1, s = 1.5 gives 1.
    return std::clamp(t, std::min(t0, t1), std::max(t0, t1));
  }
};

// An arc of circle s: n + 1 points from angle a by total sweep.
void addArc(GfxState *state, const RadialGeom &g, double s, double a, double sweep, int n, bool first) {
  // Without first, the leading point is joined by a straight line to the end of the previous arc,
  // which is how two arcs become one outline.
  for (int k = 0; k <= n; ++k) {
    double ang = a + sweep * k / n;
    double px = g.cx(s) + g.r(s) * std::cos(ang), py = g.cy(s) + g.r(s) * std::sin(ang);
    if (first && k == 0) {
      state->moveTo(px, py);
    } else {
      state->lineTo(px, py);
    }
  }
}

// The region between circles sa and sb of circles that do not enclose
// each other, as two closed sub-paths between the tangent directions.
void bandPath(GfxState *state, const RadialGeom &g, double sa, double sb, double alpha, double theta, int n) {
  // The common tangents touch the circles at alpha plus or minus (theta + 90 degrees). With alpha
  // 0 and theta 30 degrees, a1 is 120 and a2 is -120: the first outline takes the front of sb by a
  // sweep of -240 and the back of sa by -120.
  double a1 = alpha + theta + M_PI / 2, a2 = alpha - theta - M_PI / 2;
  addArc(state, g, sb, a1, -(2 * theta + M_PI), n, true);
  addArc(state, g, sa, a2, 2 * theta - M_PI, n, false);
  state->closePath();
  // This outline joins the back of sb to the front of sa, turning the other way. Where the two
  // circles overlap, the windings cancel and the shared part is left unpainted.
  addArc(state, g, sb, a1, M_PI - 2 * theta, n, true);
  addArc(state, g, sa, a2, 2 * theta + M_PI, n, false);
  state->closePath();
}

// Circle s as a closed polygon of n points, counter-clockwise or clockwise.
void circlePath(GfxState *state, const RadialGeom &g, double s, int n, bool ccw) {
  for (int k = 0; k < n; ++k) {
    double ang = (ccw ? 2 : -2) * M_PI * k / n;
    double px = g.cx(s) + g.r(s) * std::cos(ang), py = g.cy(s) + g.r(s) * std::sin(ang);
    if (k == 0) {
      state->moveTo(px, py);
    } else {
      state->lineTo(px, py);
    }
  }
  state->closePath();
}

// The s range of the bands for circles that do not enclose each other: 0
// to 1, an extended end moved out until the circles cover the clip box.
void radialRange(const RadialGeom &g, double xMin, double yMin, double xMax, double yMax, int extend0, int extend1,
                 double *sMin, double *sMax) {
  struct Val {
    bool def;
    double v;
  };
  // A solution when the denominator is not too small.
  auto solve = [](double num, double den) { return std::fabs(den) > 1e-6 ? Val{true, num / den} : Val{false, 0}; };
  double dr = g.r1 - g.r0, ddx = g.x1 - g.x0, ddy = g.y1 - g.y0;
  Val sLeft = solve(xMin - g.x0 - g.r0, ddx + dr);   // x(s) + r(s) = xMin
  Val sRight = solve(xMax - g.x0 + g.r0, ddx - dr);  // x(s) - r(s) = xMax
  Val sBottom = solve(yMin - g.y0 - g.r0, ddy + dr); // y(s) + r(s) = yMin
  Val sTop = solve(yMax - g.y0 + g.r0, ddy - dr);    // y(s) - r(s) = yMax
  double diag = std::hypot(xMax - xMin, yMax - yMin);
  // sZero is where the radius falls to zero, and sDiag where it equals the diagonal of the clip
  // box.
  Val sZero = solve(-g.r0, dr), sDiag = solve(diag - g.r0, dr);
  *sMin = 0;
  *sMax = 1;
  // Of the solutions before 0 the one nearest to 0 wins, as leaving the clip box on one side is
  // enough. With x0 = 0, x1 = 100, both radii 10 and xMin = -50, sLeft is -60 / 100 = -0.6: that
  // circle's right edge just touches the box.
  if (extend0) {
    bool have = false;
    auto take = [&](const Val &v) {
      if (!have || v.v > *sMin) *sMin = v.v;
      have = true;
    };
    if (g.x0 < g.x1 && sLeft.def && sLeft.v < 0) {
      take(sLeft);
    } else if (g.x0 > g.x1 && sRight.def && sRight.v < 0) {
      take(sRight);
    }
    if (g.y0 < g.y1 && sBottom.def && sBottom.v < 0) {
      take(sBottom);
    } else if (g.y0 > g.y1 && sTop.def && sTop.v < 0) {
      take(sTop);
    }
    if (sZero.def && sZero.v < 0) take(sZero);
  }
  // The mirror image of the case above: the smallest solution beyond 1 wins, and sDiag takes the
  // place of sZero.
  if (extend1) {
    bool have = false;
    auto take = [&](const Val &v) {
      if (!have || v.v < *sMax) *sMax = v.v;
      have = true;
    };
    if (g.x1 < g.x0 && sLeft.def && sLeft.v > 1) {
      take(sLeft);
    } else if (g.x1 > g.x0 && sRight.def && sRight.v > 1) {
      take(sRight);
    }
    if (g.y1 < g.y0 && sBottom.def && sBottom.v > 1) {
      take(sBottom);
    } else if (g.y1 > g.y0 && sTop.def && sTop.v > 1) {
      take(sTop);
    }
    if (sDiag.def && sDiag.v > 1) take(sDiag);
  }
}

} // namespace

void Gfx::doRadialShFill(GfxRadialShading *shading) {
  if (out->useShadedFills() && out->radialShadedFill(state, shading)) return;
  if (!userClipBoxVisible()) return;
  int nComps = shadingComps(shading);
  RadialGeom g;
  shading->getCoords(&g.x0, &g.y0, &g.r0, &g.x1, &g.y1, &g.r1);
  g.t0 = shading->getDomain0();
  g.t1 = shading->getDomain1();
  int extend0 = shading->getExtend0(), extend1 = shading->getExtend1();

  double alpha = (g.x0 == g.x1 && g.y0 == g.y1) ? 0 : std::atan2(g.y1 - g.y0, g.x1 - g.x0);
  // The points of circle s at angles alpha and pi - alpha, in device space.
  auto devPoints = [&](double s, double *p) {
    state->transform(g.cx(s) + g.r(s) * std::cos(alpha), g.cy(s) + g.r(s) * std::sin(alpha), &p[0], &p[1]);
    state->transform(g.cx(s) + g.r(s) * std::cos(M_PI - alpha), g.cy(s) + g.r(s) * std::sin(M_PI - alpha), &p[2],
                     &p[3]);
  };
  double pa[4], pb[4];
  devPoints(0, pa);
  devPoints(1, pb);
  double d1 = (pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]);
  double d2 = (pb[2] - pa[2]) * (pb[2] - pa[2]) + (pb[3] - pa[3]) * (pb[3] - pa[3]);
  // Circles that move less than 64 device units get fewer steps, though at least 8, and a tighter
  // tolerance when the move is under 8.
  int nSplits = 64;
  double devTol = 2;
  if (d1 < 4096 && d2 < 4096) {
    int dm = (int)std::sqrt(std::max(d1, d2));
    nSplits = std::max(8, dm);
    devTol = dm < 8 ? 1 : 2;
  }

  double h = std::hypot(g.x1 - g.x0, g.y1 - g.y0);
  double dr = g.r1 - g.r0;
  // When the centres are no further apart than the radii differ, one circle lies within the other
  // and the pieces are rings. Otherwise h exceeds the size of dr, which keeps the argument of asin
  // below 1.
  bool enclosed = h == 0 || (dr != 0 && h <= std::fabs(dr));
  double theta = 0;
  double sMin = 0, sMax = 1;
  double xMin, yMin, xMax, yMax;
  state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
  if (!enclosed) {
    theta = dr == 0 ? 0 : std::asin(dr / h);
    radialRange(g, xMin, yMin, xMax, yMax, extend0, extend1, &sMin, &sMax);
  }

  const double *ctm = state->getCTM();
  // The largest CTM entry serves as a rough scale from user to device lengths. n is then chosen so
  // that the polygon's sides stray about 0.1 device units from the circle: a device radius of 100
  // gives pi / acos(0.999), about 70. Radii below 1 stay at 3 sides.
  double c = std::max(std::max(std::fabs(ctm[0]), std::fabs(ctm[1])), std::max(std::fabs(ctm[2]), std::fabs(ctm[3])));
  double cr = c * std::max(g.r0, g.r1);
  int n = 3;
  if (!(cr < 1)) n = std::clamp(gfxDoubleToInt(M_PI / std::acos(1 - 0.1 / cr)), 3, 200);

  GfxColor colorA, colorB, fillColor;
  if (!enclosed && sMin < 0) {
    shading->getColor(g.t0, &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    bandPath(state, g, sMin, 0, alpha, theta, n);
    fillCurrentPath();
  }

  double sA = sMin;
  int ia = 0;
  shading->getColor(g.colorParam(sA), &colorA);
  double pA[4];
  devPoints(sA, pA);
  bool aborted = false;
  while (ia < nSplits) {
    int ib = nSplits;
    double sB = sMax;
    shading->getColor(g.colorParam(sB), &colorB);
    while (ib - ia > 1) {
      // The span up to nSplits is not accepted unless a single step remains, because its two ends
      // can match while the bands between them differ.
      if (ib < nSplits) {
        if (colorsClose(&colorA, &colorB, nComps)) break;
        double pB[4];
        devPoints(sB, pB);
        double e1 = (pB[0] - pA[0]) * (pB[0] - pA[0]) + (pB[1] - pA[1]) * (pB[1] - pA[1]);
        double e2 = (pB[2] - pA[2]) * (pB[2] - pA[2]) + (pB[3] - pA[3]) * (pB[3] - pA[3]);
        if (e1 <= devTol * devTol && e2 <= devTol * devTol) break;
      }
      ib = (ia + ib) / 2;
      sB = sMin + ((double)ib / nSplits) * (sMax - sMin);
      shading->getColor(g.colorParam(sB), &colorB);
    }
    meanColor(&colorA, &colorB, &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    // The two circles run in opposite directions, so under the nonzero rule their common inside
    // cancels and just the ring between them is filled, whichever is larger.
    if (enclosed) {
      circlePath(state, g, sA, n, true);
      circlePath(state, g, sB, n, false);
    } else {
      bandPath(state, g, sA, sB, alpha, theta, n);
    }
    fillCurrentPath();
    colorA = colorB;
    sA = sB;
    ia = ib;
    devPoints(sA, pA);
    if (checkAbort()) {
      aborted = true;
      break;
    }
  }
  if (aborted) return;

  if (!enclosed) {
    if (sMax > 1) {
      shading->getColor(g.t1, &fillColor);
      state->setFillColor(&fillColor);
      out->updateFillColor(state);
      bandPath(state, g, 1, sMax, alpha, theta, n);
      fillCurrentPath();
    }
    return;
  }
  // An extended smaller circle is filled as a disc in its end's colour. With r0 = 0 and r1 = 50
  // that is circle 0 under extend0, painted with the colour at t0.
  if ((extend0 && g.r0 <= g.r1) || (extend1 && g.r1 < g.r0)) {
    bool first = g.r0 <= g.r1 && extend0;
    shading->getColor(first ? g.t0 : g.t1, &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    circlePath(state, g, first ? 0 : 1, n, true);
    fillCurrentPath();
  }
  // The larger circle extends outwards, so the clip box is filled around it. The box runs
  // clockwise and the circle counter-clockwise, which leaves the circle as a hole.
  if ((extend0 && g.r0 > g.r1) || (extend1 && g.r1 >= g.r0)) {
    bool first = g.r0 > g.r1 && extend0;
    shading->getColor(first ? g.t0 : g.t1, &fillColor);
    state->setFillColor(&fillColor);
    out->updateFillColor(state);
    state->moveTo(xMin, yMin);
    state->lineTo(xMin, yMax);
    state->lineTo(xMax, yMax);
    state->lineTo(xMax, yMin);
    state->closePath();
    circlePath(state, g, first ? 0 : 1, n, true);
    fillCurrentPath();
  }
}

//------------------------------------------------------------------------
// Gouraud triangles
//------------------------------------------------------------------------

void Gfx::doGouraudTriangleShFill(GfxGouraudTriangleShading *shading) {
  if (out->useShadedFills() && out->gouraudTriangleShFill(state, shading)) return;
  if (!userClipBoxVisible()) return;
  if (shading->getNTriangles() == 0) return;
  BBox box;
  for (int i = 0; i < shading->getNVertices(); ++i) box.add(shading->getVertex(i)->x, shading->getVertex(i)->y);
  if (!out->isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return;
  int nComps = shadingComps(shading);
  for (int i = 0; i < shading->getNTriangles(); ++i) {
    double x0, y0, x1, y1, x2, y2;
    GfxColor c0, c1, c2;
    shading->getTriangle(i, &x0, &y0, &c0, &x1, &y1, &c1, &x2, &y2, &c2);
    gouraudFillTriangle(x0, y0, &c0, x1, y1, &c1, x2, y2, &c2, nComps, 0);
    if (checkAbort()) break;
  }
}

void Gfx::gouraudFillTriangle(double x0, double y0, GfxColor *color0, double x1, double y1, GfxColor *color1, double x2,
                              double y2, GfxColor *color2, int nComps, int depth) {
  if (checkAbort()) return;
  BBox dev;
  double px[3] = {x0, x1, x2}, py[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    double dx, dy;
    state->transform(px[i], py[i], &dx, &dy);
    dev.add(dx, dy);
  }
  // There is no depth condition as there is for functions: colours inside a triangle are means of
  // those at its corners, so close corners mean a close inside.
  if ((colorsClose(color0, color1, nComps) && colorsClose(color1, color2, nComps)) || depth > maxSubdivDepth ||
      dev.small()) {
    state->setFillColor(color0);
    out->updateFillColor(state);
    state->moveTo(x0, y0);
    state->lineTo(x1, y1);
    state->lineTo(x2, y2);
    state->closePath();
    fillCurrentPath();
    return;
  }
  double x01 = 0.5 * (x0 + x1), y01 = 0.5 * (y0 + y1);
  double x12 = 0.5 * (x1 + x2), y12 = 0.5 * (y1 + y2);
  double x20 = 0.5 * (x2 + x0), y20 = 0.5 * (y2 + y0);
  GfxColor c01, c12, c20;
  meanColor(color0, color1, &c01);
  meanColor(color1, color2, &c12);
  meanColor(color2, color0, &c20);
  // Three of the children keep a corner of the parent, and the third call takes the triangle
  // between the midpoints. Shared midpoints make the children meet along common edges.
  gouraudFillTriangle(x0, y0, color0, x01, y01, &c01, x20, y20, &c20, nComps, depth + 1);
  gouraudFillTriangle(x01, y01, &c01, x1, y1, color1, x12, y12, &c12, nComps, depth + 1);
  gouraudFillTriangle(x01, y01, &c01, x12, y12, &c12, x20, y20, &c20, nComps, depth + 1);
  gouraudFillTriangle(x20, y20, &c20, x12, y12, &c12, x2, y2, color2, nComps, depth + 1);
}

//------------------------------------------------------------------------
// Patch meshes
//------------------------------------------------------------------------

void Gfx::doPatchMeshShFill(GfxPatchMeshShading *shading) {
  if (out->useShadedFills() && out->patchMeshShFill(state, shading)) return;
  if (!userClipBoxVisible()) return;
  int nPatches = shading->getNPatches();
  if (nPatches == 0) return;
  BBox box;
  for (int p = 0; p < nPatches; ++p) {
    GfxPatch *patch = shading->getPatch(p);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        if (i == 0 || i == 3 || j == 0 || j == 3) box.add(patch->x[i][j], patch->y[i][j]);
      }
    }
  }
  if (!out->isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return;
  // Starting deeper limits the work for large meshes: from depth 3 a patch gives at most 4 pieces,
  // from depth 2 at most 16, from 1 at most 64 and from 0 at most 256.
  int depth = nPatches > 128 ? 3 : nPatches > 64 ? 2 : nPatches > 16 ? 1 : 0;
  int nComps = shadingComps(shading);
  for (int p = 0; p < nPatches; ++p) {
    fillPatch(shading->getPatch(p), nComps, depth);
    if (checkAbort()) break;
  }
}

namespace {

// Splits the cubic p[0..3] at 1/2 into q[0..6] (q[3] the midpoint).
void splitCubic(const double *p, double *q) {
  // This is de Casteljau's construction: q[0..3] and q[3..6] are the control points of the two
  // halves. For p = 0, 0, 8, 8 the values a and b are 2 and 6, and the midpoint is 4.
  double m01 = 0.5 * (p[0] + p[1]), m12 = 0.5 * (p[1] + p[2]), m23 = 0.5 * (p[2] + p[3]);
  double a = 0.5 * (m01 + m12), b = 0.5 * (m12 + m23);
  q[0] = p[0];
  q[1] = m01;
  q[2] = a;
  q[3] = 0.5 * (a + b);
  q[4] = b;
  q[5] = m23;
  q[6] = p[3];
}

// The four children of a patch, split at 1/2 both ways: c[ci][cj] covers
// rows (ci) and columns (cj) of the parent's halves.
void splitPatch(const double (*v)[4], double (*c)[2][4][4]) {
  // The rows are split first, which gives 7 columns, and then each column is split. Column 3 and
  // q[3] go to both sides, so neighbouring children share their border points exactly.
  double rows[4][7];
  for (int i = 0; i < 4; ++i) splitCubic(v[i], rows[i]);
  for (int j = 0; j < 7; ++j) {
    double col[4] = {rows[0][j], rows[1][j], rows[2][j], rows[3][j]}, q[7];
    splitCubic(col, q);
    for (int ci = 0; ci < 2; ++ci) {
      for (int k = 0; k < 4; ++k) {
        double val = q[3 * ci + k];
        if (j <= 3) c[ci][0][k][j] = val;
        if (j >= 3) c[ci][1][k][j - 3] = val;
      }
    }
  }
}

} // namespace

void Gfx::fillPatch(GfxPatch *patch, int nComps, int depth) {
  if (checkAbort()) return;
  BBox dev;
  for (int i = 0; i < 4; i += 3) {
    for (int j = 0; j < 4; j += 3) {
      double dx, dy;
      state->transform(patch->x[i][j], patch->y[i][j], &dx, &dy);
      dev.add(dx, dy);
    }
  }
  GfxColor(*col)[2] = patch->color;
  bool allClose = colorsClose(&col[0][0], &col[0][1], nComps) && colorsClose(&col[0][1], &col[1][1], nComps) &&
                  colorsClose(&col[1][1], &col[1][0], nComps) && colorsClose(&col[1][0], &col[0][0], nComps);
  if (allClose || depth > maxSubdivDepth || dev.small()) {
    state->setFillColor(&col[0][0]);
    out->updateFillColor(state);
    double(*x)[4] = patch->x, (*y)[4] = patch->y;
    // Follows the patch's border once: along row 0, down column 3, back along row 3 and up column
    // 0. The four inner control points do not appear here and take effect through the splitting
    // alone.
    state->moveTo(x[0][0], y[0][0]);
    state->curveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
    state->curveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
    state->curveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
    state->curveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
    state->closePath();
    fillCurrentPath();
    return;
  }
  double cx[2][2][4][4], cy[2][2][4][4];
  splitPatch(patch->x, cx);
  splitPatch(patch->y, cy);
  GfxColor c0001, c1011, c0010, c0111, centre;
  meanColor(&col[0][0], &col[0][1], &c0001);
  meanColor(&col[1][0], &col[1][1], &c1011);
  meanColor(&col[0][0], &col[1][0], &c0010);
  meanColor(&col[0][1], &col[1][1], &c0111);
  meanColor(&c0010, &c0111, &centre);
  // Indexed as [ci][cj][a][b], where a and b pick the child's corner by row and column. Child
  // [0][1], for example, has c0001 and the parent's [0][1] in its first row, then centre and c0111
  // in its second.
  const GfxColor *corners[2][2][2][2] = {
      {{{&col[0][0], &c0001}, {&c0010, &centre}}, {{&c0001, &col[0][1]}, {&centre, &c0111}}},
      {{{&c0010, &centre}, {&col[1][0], &c1011}}, {{&centre, &c0111}, {&c1011, &col[1][1]}}},
  };
  for (int ci = 0; ci < 2; ++ci) {
    for (int cj = 0; cj < 2; ++cj) {
      GfxPatch child;
      memcpy(child.x, cx[ci][cj], sizeof(child.x));
      memcpy(child.y, cy[ci][cj], sizeof(child.y));
      for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) child.color[a][b] = *corners[ci][cj][a][b];
      }
      fillPatch(&child, nComps, depth + 1);
    }
  }
}
