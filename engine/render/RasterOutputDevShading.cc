// The raster output device's shaded fills: the frame they share, and the
// function-based, Gouraud-triangle and patch-mesh shadings. Each shading is
// painted as pieces of one colour, refined while the colours at a piece's
// corners differ, up to a depth limit and down to two device pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterPath.h"
#include "render/RasterOutputDev.h"
#include "render/RasterShadingUtil.h"

namespace {

// Pieces split at depths 0 to 5; depth 6 is always painted.
constexpr int maxShadingDepth = 6;
// A piece narrower than this (device pixels) is painted without splitting.
constexpr double minPieceSize = 2;

// The bounding box of the points added so far. While empty is true the zero extents stand for no
// point at all. The units are those of the points: user space in the visibility tests, device
// pixels wherever narrow() is asked.
struct Box {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool empty = true;
  // The first point sets both extremes, so the initial zeros never widen the box: (5, 7) and then
  // (9, 3) give x from 5 to 9 and y from 3 to 7.
  void add(double x, double y) {
    if (empty) {
      xMin = xMax = x;
      yMin = yMax = y;
      empty = false;
      return;
    }
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
  // One short side is enough: a sliver of 100 by 1.5 pixels is narrow, a square of exactly 2 by 2
  // is not. Meaningful for device coordinates only.
  bool narrow() const { return xMax - xMin < minPieceSize || yMax - yMin < minPieceSize; }
};

// The point comes in by value, so the results may be written over the variables it was read from;
// patchMeshShFill transforms its control points in place that way.
void transform(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}

// The colour of a parameter t through a mesh shading's functions: function
// i writes its outputs from component i on.
void patchFunctionColor(GfxPatchMeshShading *shading, double t, GfxColor *color) {
  // The extra funcMaxOutputs entries leave room for a function that starts at a late component and
  // writes its full number of outputs.
  double out[gfxColorMaxComps + funcMaxOutputs];
  // Components that no function writes must read as 0, since all gfxColorMaxComps of them are
  // copied out below.
  for (double &v : out) v = 0;
  // One function with several outputs fills the colour from component 0 on; one function per
  // component fills one each. Where outputs overlap, the later function overwrites the earlier.
  for (int i = 0; i < shading->getNFuncs(); ++i) shading->getFunc(i)->transform(&t, &out[i]);
  for (int i = 0; i < gfxColorMaxComps; ++i) color->c[i] = dblToCol(out[i]);
}

// Halves a cubic at 0.5 (de Casteljau): p[0..3] gives l[0..3] and r[0..3].
void halveCubic(const double *p, double *l, double *r) {
  // With p = 0, 4, 8, 12 the edge midpoints are 2, 6 and 10, then a = 4, b = 8 and mid = 6, so l
  // is 0, 2, 4, 6 and r is 6, 8, 10, 12. Both halves hold the same mid, so they join without a
  // gap.
  double m01 = (p[0] + p[1]) / 2, m12 = (p[1] + p[2]) / 2, m23 = (p[2] + p[3]) / 2;
  double a = (m01 + m12) / 2, b = (m12 + m23) / 2, mid = (a + b) / 2;
  l[0] = p[0];
  l[1] = m01;
  l[2] = a;
  l[3] = mid;
  r[0] = mid;
  r[1] = b;
  r[2] = m23;
  r[3] = p[3];
}

// The 7 x 7 control grid of a patch halved in both directions.
void halvePatchGrid(const double src[4][4], double grid[7][7]) {
  double rows[4][7];
  // Four points become seven because the halves share the middle one: l fills entries 0 to 3 and r
  // entries 3 to 6, both writing the same value at 3.
  for (int i = 0; i < 4; ++i) halveCubic(src[i], rows[i], rows[i] + 3);
  for (int j = 0; j < 7; ++j) {
    // The widened rows are now halved down each column. Grid row 3 is written by both lo[3] and
    // hi[0], which are equal.
    double col[4] = {rows[0][j], rows[1][j], rows[2][j], rows[3][j]}, lo[4], hi[4];
    halveCubic(col, lo, hi);
    for (int i = 0; i < 4; ++i) {
      grid[i][j] = lo[i];
      grid[3 + i][j] = hi[i];
    }
  }
}

} // namespace

// The answer is latched: after the first abort the callback is not asked again until
// startShadedFill clears the flag. Pending recursive calls then return at once, and the outer
// loops test shadingAborted themselves.
bool RasterOutputDev::shadingAbort() {
  if (!shadingAborted && abortCheck && abortCheck(abortCheckData)) shadingAborted = 1;
  return shadingAborted != 0;
}

// Must run before any piece is painted, since it resets the abort latch and the piece count that
// limit a single fill. It also hands back the clip box in user space; on false the callers return
// without having opened a group.
bool RasterOutputDev::startShadedFill(GfxState *state, double *clipBox, int *complexClip) {
  shadingAborted = 0;
  shadingPieces = 0;
  *complexClip = vectorAntialias && raster->hasComplexClip();
  state->getUserClipBBox(&clipBox[0], &clipBox[1], &clipBox[2], &clipBox[3]);
  return isBoxVisible(clipBox[0], clipBox[1], clipBox[2], clipBox[3], 0, nullptr, state, nullptr) != 0;
}

// The result tells whether a group was opened and must be passed to endShadingGroup, also after an
// abort, or the group would stay open.
bool RasterOutputDev::beginShadingGroup(GfxState *state, double *clipBox, int complexClip) {
  // Pieces overlap: drawn straight onto the page they would apply the
  // alpha, blend mode or soft mask (and the smoothed clip) once per piece.
  bool group = complexClip || raster->getFillAlpha() != 1 || state->getBlendMode() != gfxBlendNormal ||
               raster->getSoftMask() != nullptr;
  if (!group) return false;
  beginTransparencyGroup(state, clipBox, nullptr, 1, 0, 0);
  // Pieces must be opaque inside the group: at alpha 0.5, two overlapping pieces would cover 0.75
  // where they meet.
  raster->setFillAlpha(1);
  return true;
}

// The counterpart of beginShadingGroup: the group is closed first and then painted as one object.
// Without a group the pieces are on the page already.
void RasterOutputDev::endShadingGroup(GfxState *state, double *clipBox, bool group) {
  if (!group) return;
  endTransparencyGroup(state);
  paintTransparencyGroup(state, clipBox);
}

// Call this once for each painted piece: the count it keeps is what the maxShadingPieces tests
// compare. The state's fill colour is set first because updateFillColor is given only the state.
void RasterOutputDev::setShadingColor(GfxState *state, GfxColor *color) {
  ++shadingPieces;
  state->setFillColor(color);
  updateFillColor(state);
}

//------------------------------------------------------------------------
// Function-based shadings

int RasterOutputDev::functionShadedFill(GfxState *state, GfxFunctionShading *shading) {
  double clipBox[4];
  int complexClip;
  if (!startShadedFill(state, clipBox, &complexClip)) return 1;
  double x0, y0, x1, y1;
  shading->getDomain(&x0, &y0, &x1, &y1);
  const double *m = shading->getMatrix();
  // This and the other early returns stand before beginShadingGroup, so none of them leaves a
  // group open.
  if (!shadingAllFinite({x0, y0, x1, y1, m[0], m[1], m[2], m[3], m[4], m[5]})) return 1;
  Box box;
  // The mapping is affine, so the images of the domain's four corners bound the whole shaded area.
  for (double x : {x0, x1}) {
    for (double y : {y0, y1}) {
      double tx, ty;
      transform(m, x, y, &tx, &ty);
      box.add(tx, ty);
    }
  }
  if (!isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return 1;
  bool group = beginShadingGroup(state, clipBox, complexClip);
  GfxColor colors[4];
  shading->getColor(x0, y0, &colors[0]);
  shading->getColor(x0, y1, &colors[1]);
  shading->getColor(x1, y0, &colors[2]);
  shading->getColor(x1, y1, &colors[3]);
  functionShFill1(state, shading, x0, y0, x1, y1, colors, 0);
  endShadingGroup(state, clipBox, group);
  return 1;
}

// colors: at (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void RasterOutputDev::functionShFill1(GfxState *state, GfxFunctionShading *shading, double x0, double y0, double x1,
                                      double y1, GfxColor *colors, int depth) {
  // Asked on each entry, so an abort unwinds the recursion without painting further pieces.
  if (shadingAbort()) return;
  int nComps = shadingNComps(shading->getColorSpace());
  // The chain compares the two sides of constant x and both diagonals, which links all four
  // corners.
  bool close = shadingColorsClose(&colors[0], &colors[1], nComps) &&
               shadingColorsClose(&colors[1], &colors[2], nComps) &&
               shadingColorsClose(&colors[2], &colors[3], nComps) && shadingColorsClose(&colors[3], &colors[0], nComps);
  const double *m = shading->getMatrix();
  double ctm[6];
  state->getCTM(ctm);
  // Equal corners do not count at depth 0: a function may have one colour at the domain's corners
  // and another in the middle, so at least one split is tried. The piece limit ends refinement,
  // not painting: the remaining pieces are still filled, only coarser.
  bool paint = depth >= maxShadingDepth || (depth > 0 && close) || shadingPieces >= maxShadingPieces;
  if (!paint) {
    // Measured through both the shading's matrix and the CTM, because minPieceSize is in device
    // pixels.
    Box dev;
    for (double x : {x0, x1}) {
      for (double y : {y0, y1}) {
        double ux, uy, dx, dy;
        transform(m, x, y, &ux, &uy);
        transform(ctm, ux, uy, &dx, &dy);
        dev.add(dx, dy);
      }
    }
    paint = dev.narrow();
  }
  if (paint) {
    GfxColor c;
    // The colour is sampled at the piece's centre, not averaged from its corners.
    shading->getColor((x0 + x1) / 2, (y0 + y1) / 2, &c);
    setShadingColor(state, &c);
    double p[8];
    transform(m, x0, y0, &p[0], &p[1]);
    transform(m, x1, y0, &p[2], &p[3]);
    transform(m, x1, y1, &p[4], &p[5]);
    transform(m, x0, y1, &p[6], &p[7]);
    // Two triangles share the diagonal from (x0, y0) to (x1, y1). Their points are in user space,
    // hence the ctm argument.
    raster->fillTriangle(p[0], p[1], p[2], p[3], p[4], p[5], ctm);
    raster->fillTriangle(p[4], p[5], p[6], p[7], p[0], p[1], ctm);
    return;
  }
  double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  GfxColor left, right, top, bottom, centre;
  // A split needs only five new samples: the quarters share them and take their outer corners from
  // the parent.
  shading->getColor(x0, ym, &left);
  shading->getColor(x1, ym, &right);
  shading->getColor(xm, y0, &top);
  shading->getColor(xm, y1, &bottom);
  shading->getColor(xm, ym, &centre);
  GfxColor q[4];
  // Each quarter lists its colours in the order of its own corners. The first spans (x0, y0) to
  // (xm, ym), so its (x0, ym) is left and its (xm, y0) is top.
  q[0] = colors[0], q[1] = left, q[2] = top, q[3] = centre;
  functionShFill1(state, shading, x0, y0, xm, ym, q, depth + 1);
  q[0] = left, q[1] = colors[1], q[2] = centre, q[3] = bottom;
  functionShFill1(state, shading, x0, ym, xm, y1, q, depth + 1);
  q[0] = top, q[1] = centre, q[2] = colors[2], q[3] = right;
  functionShFill1(state, shading, xm, y0, x1, ym, q, depth + 1);
  q[0] = centre, q[1] = bottom, q[2] = right, q[3] = colors[3];
  functionShFill1(state, shading, xm, ym, x1, y1, q, depth + 1);
}

//------------------------------------------------------------------------
// Gouraud-shaded triangle meshes

int RasterOutputDev::gouraudTriangleShFill(GfxState *state, GfxGouraudTriangleShading *shading) {
  double clipBox[4];
  int complexClip;
  if (!startShadedFill(state, clipBox, &complexClip)) return 1;
  int nTriangles = shading->getNTriangles();
  // An empty mesh has no box to test; the loop below then paints nothing.
  if (nTriangles > 0) {
    Box box;
    for (int i = 0; i < nTriangles; ++i) {
      const int *idx = shading->getTriangleIndices(i);
      for (int k = 0; k < 3; ++k) box.add(shading->getVertex(idx[k])->x, shading->getVertex(idx[k])->y);
    }
    if (!isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return 1;
  }
  bool group = beginShadingGroup(state, clipBox, complexClip);
  int nComps = shadingNComps(shading->getColorSpace());
  double ctm[6];
  state->getCTM(ctm);
  // The flag is set deep in the recursion; testing it here still lets control reach
  // endShadingGroup.
  for (int i = 0; i < nTriangles && !shadingAborted; ++i) {
    double x[3], y[3], dx[3], dy[3];
    GfxColor c[3];
    shading->getTriangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
    // Converted once per triangle, so the recursion measures in pixels and fills without a matrix.
    for (int k = 0; k < 3; ++k) transform(ctm, x[k], y[k], &dx[k], &dy[k]);
    // Only the triangle with an unusable coordinate is dropped; the others are still painted.
    if (!shadingAllFinite({dx[0], dy[0], dx[1], dy[1], dx[2], dy[2]})) continue;
    gouraudFillTriangle(state, dx[0], dy[0], &c[0], dx[1], dy[1], &c[1], dx[2], dy[2], &c[2], nComps, 0);
  }
  endShadingGroup(state, clipBox, group);
  return 1;
}

// Vertices in device space.
void RasterOutputDev::gouraudFillTriangle(GfxState *state, double x0, double y0, GfxColor *color0, double x1, double y1,
                                          GfxColor *color1, double x2, double y2, GfxColor *color2, int nComps,
                                          int depth) {
  if (shadingAbort()) return;
  // Close vertices suffice even at depth 0, as the colours in between are plain means of these
  // three.
  bool paint = (shadingColorsClose(color0, color1, nComps) && shadingColorsClose(color1, color2, nComps)) ||
               depth >= maxShadingDepth || shadingPieces >= maxShadingPieces;
  if (!paint) {
    // With differing colours, a triangle (0,0), (8,0), (0,8) has boxes of 8, 4, 2 and 1 pixels at
    // depths 0 to 3. A side of exactly 2 still splits, so it is painted at depth 3.
    Box dev;
    dev.add(x0, y0);
    dev.add(x1, y1);
    dev.add(x2, y2);
    paint = dev.narrow();
  }
  if (paint) {
    setShadingColor(state, color0);
    raster->fillTriangle(x0, y0, x1, y1, x2, y2, nullptr);
    return;
  }
  // The edge midpoints cut the triangle into four of half its size, three at the corners and one
  // in the middle.
  double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2, x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
  double x02 = (x0 + x2) / 2, y02 = (y0 + y2) / 2;
  GfxColor c01, c12, c02;
  shadingColorMean(color0, color1, nComps, &c01);
  shadingColorMean(color1, color2, nComps, &c12);
  shadingColorMean(color0, color2, nComps, &c02);
  gouraudFillTriangle(state, x0, y0, color0, x01, y01, &c01, x02, y02, &c02, nComps, depth + 1);
  gouraudFillTriangle(state, x01, y01, &c01, x1, y1, color1, x12, y12, &c12, nComps, depth + 1);
  gouraudFillTriangle(state, x01, y01, &c01, x12, y12, &c12, x02, y02, &c02, nComps, depth + 1);
  gouraudFillTriangle(state, x02, y02, &c02, x12, y12, &c12, x2, y2, color2, nComps, depth + 1);
}

//------------------------------------------------------------------------
// Patch meshes

namespace {

// The twelve boundary control points of a patch.
template <typename F> void forBoundary(const GfxPatch *p, F f) {
  // The four inner control points are left out, because the outline painted for a piece does not
  // use them.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (i == 0 || i == 3 || j == 0 || j == 3) f(p->x[i][j], p->y[i][j]);
    }
  }
}

} // namespace

int RasterOutputDev::patchMeshShFill(GfxState *state, GfxPatchMeshShading *shading) {
  double clipBox[4];
  int complexClip;
  if (!startShadedFill(state, clipBox, &complexClip)) return 1;
  int nPatches = shading->getNPatches();
  if (nPatches > 0) {
    Box box;
    for (int i = 0; i < nPatches; ++i) forBoundary(shading->getPatch(i), [&](double x, double y) { box.add(x, y); });
    if (!isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, state, nullptr)) return 1;
  }
  bool group = beginShadingGroup(state, clipBox, complexClip);
  // Large meshes are refined less.
  int startDepth = nPatches > 128 ? 3 : nPatches > 64 ? 2 : nPatches >= 17 ? 1 : 0;
  // With functions the corners carry the parameter t in component 0.
  int nComps = shading->getNFuncs() > 0 ? 1 : shadingNComps(shading->getColorSpace());
  double ctm[6];
  state->getCTM(ctm);
  for (int i = 0; i < nPatches && !shadingAborted; ++i) {
    // A copy is transformed, so the shading keeps its own coordinates.
    GfxPatch dev = *shading->getPatch(i);
    bool finite = true;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        transform(ctm, dev.x[r][c], dev.y[r][c], &dev.x[r][c], &dev.y[r][c]);
        finite = finite && shadingAllFinite({dev.x[r][c], dev.y[r][c]});
      }
    }
    if (!finite) continue;
    // Starting deeper leaves fewer splits: 100 patches start at depth 2, which allows at most 4 to
    // the power 4, or 256, pieces each instead of 4096.
    fillPatch(state, shading, &dev, nComps, startDepth);
  }
  endShadingGroup(state, clipBox, group);
  return 1;
}

// The patch is in device space.
void RasterOutputDev::fillPatch(GfxState *state, GfxPatchMeshShading *shading, GfxPatch *patch, int nComps, int depth) {
  if (shadingAbort()) return;
  Box box;
  forBoundary(patch, [&](double x, double y) { box.add(x, y); });
  // Parts outside the clip are dropped here before they are refined, at each depth.
  if (!raster->isBoxVisible(box.xMin, box.yMin, box.xMax, box.yMax, 0, nullptr, 1)) return;
  GfxColor &c00 = patch->color[0][0], &c01 = patch->color[0][1], &c11 = patch->color[1][1], &c10 = patch->color[1][0];
  GfxColor m0001, m1000, m0111, m1110, centre;
  shadingColorMean(&c00, &c01, nComps, &m0001);
  shadingColorMean(&c10, &c00, nComps, &m1000);
  shadingColorMean(&c01, &c11, nComps, &m0111);
  shadingColorMean(&c11, &c10, nComps, &m1110);
  // The mean of two opposite sides' means, and so the mean of the four corners apart from
  // rounding.
  shadingColorMean(&m1000, &m0111, nComps, &centre);
  bool parametric = shading->getNFuncs() > 0;
  bool close;
  if (parametric) {
    // Compared as colours, the centre too: a function need not be
    // monotonic.
    GfxColor k[5];
    patchFunctionColor(shading, colToDbl(c00.c[0]), &k[0]);
    patchFunctionColor(shading, colToDbl(c01.c[0]), &k[1]);
    patchFunctionColor(shading, colToDbl(c11.c[0]), &k[2]);
    patchFunctionColor(shading, colToDbl(c10.c[0]), &k[3]);
    patchFunctionColor(shading, colToDbl(centre.c[0]), &k[4]);
    int n = shadingNComps(shading->getColorSpace());
    close = shadingColorsClose(&k[0], &k[1], n) && shadingColorsClose(&k[1], &k[2], n) &&
            shadingColorsClose(&k[2], &k[3], n) && shadingColorsClose(&k[3], &k[0], n) &&
            shadingColorsClose(&k[4], &k[0], n);
  } else {
    close = shadingColorsClose(&c00, &c01, nComps) && shadingColorsClose(&c01, &c11, nComps) &&
            shadingColorsClose(&c11, &c10, nComps) && shadingColorsClose(&c10, &c00, nComps);
  }
  if (close || depth >= maxShadingDepth || box.narrow() || shadingPieces >= maxShadingPieces) {
    GfxColor mean;
    // Components from nComps on are not averaged below and must still have a defined value.
    memset(&mean, 0, sizeof(mean));
    for (int i = 0; i < nComps; ++i) {
      // Summed in long long so that four large components cannot overflow; the division drops the
      // fraction, so 1, 2, 2, 2 gives 1.
      mean.c[i] = (GfxColorComp)(((long long)c00.c[i] + c01.c[i] + c11.c[i] + c10.c[i]) / 4);
    }
    // The parameter is averaged first and then mapped, so the piece gets a colour the functions
    // produce. Using mean as both source and target works because t is passed by value.
    if (parametric) patchFunctionColor(shading, colToDbl(mean.c[0]), &mean);
    setShadingColor(state, &mean);
    RasterPath path;
    const double(*x)[4] = patch->x, (*y)[4] = patch->y;
    // The outline follows the four boundary curves from corner 00 through 03, 33 and 30 back to
    // 00.
    path.moveTo(x[0][0], y[0][0]);
    path.curveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
    path.curveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
    path.curveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
    path.curveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
    path.close();
    raster->fillShadingPath(&path, 0, nullptr, 1);
    return;
  }
  double gx[7][7], gy[7][7];
  halvePatchGrid(patch->x, gx);
  halvePatchGrid(patch->y, gy);
  // Quarters at p00, p30, p03 and p33; colours c00, c01, c10, c11 of each.
  struct Quarter {
    // The quarter's first row and column in the 7 x 7 grid: 0 or 3, since neighbouring quarters
    // share row or column 3. Index i runs from c00 towards c10, so the quarter at (3, 0) begins
    // with m1000.
    int i, j;
    GfxColor *c00, *c01, *c10, *c11;
  } quarters[4] = {
      {0, 0, &c00, &m0001, &m1000, &centre},
      {3, 0, &m1000, &centre, &c10, &m1110},
      {0, 3, &m0001, &c01, &centre, &m0111},
      {3, 3, &centre, &m0111, &m1110, &c11},
  };
  GfxPatch subs[4];
  for (int q = 0; q < 4; ++q) {
    GfxPatch &s = subs[q];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        s.x[i][j] = gx[quarters[q].i + i][quarters[q].j + j];
        s.y[i][j] = gy[quarters[q].i + i][quarters[q].j + j];
      }
    }
    // Colours are copied by value, so a quarter does not depend on the parent's corners during the
    // recursion.
    s.color[0][0] = *quarters[q].c00;
    s.color[0][1] = *quarters[q].c01;
    s.color[1][0] = *quarters[q].c10;
    s.color[1][1] = *quarters[q].c11;
  }
  for (GfxPatch &s : subs) fillPatch(state, shading, &s, nComps, depth + 1);
}
