/*
 * Turns a path into straight device-space segments. The constructor transforms the points, lets
 * the stroke-adjust hints move them, then walks the flags and sends lines and curves to
 * addSegment, which is also where each flattened curve piece ends up. Storage grows through grow;
 * once that sets tooComplex, the segments are gone and later additions do nothing, so callers test
 * isOk rather than a return value.
 */
#include "raster/RasterXPath.h"

#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterTypes.h"
#include "util/gmem.h"
#include <climits>
#include <cmath>
#include <cstring>

// Takes the edges in either order. For 10.3 and 12.6 the targets are x0 = 10, x1 = 12.99 and xm =
// 11.495; the 0.01 taken off keeps the upper edge inside pixel 12 when floored.
void rasterSetupAdjust(RasterXPathAdjust *adj, double a, double b, int vertical) {
  double lo = a < b ? a : b, hi = a < b ? b : a;
  double mid = (lo + hi) * 0.5;
  adj->vertical = vertical;
  adj->x0a = lo - 0.01;
  adj->x0b = lo + 0.01;
  adj->xma = mid - 0.01;
  adj->xmb = mid + 0.01;
  adj->x1a = hi - 0.01;
  adj->x1b = hi + 0.01;
  // Both edges round on their own; equal roundings push the upper edge a pixel away.
  double l = std::floor(lo + 0.5), h = std::floor(hi + 0.5);
  // Edges 10.6 and 11.2 both round to 11, so h becomes 12 and x1 11.99, which keeps the stroke
  // from collapsing to zero width.
  if (h == l) h = l + 1;
  adj->x0 = l;
  adj->x1 = h - 0.01;
  adj->xm = (adj->x0 + adj->x1) * 0.5;
}

// Moves one coordinate only: x for a vertical hint, y otherwise. The windows are open intervals
// tested in order, so where they overlap on a narrow stroke the lower edge wins.
void rasterApplyAdjust(const RasterXPathAdjust *adj, double *x, double *y) {
  double *v = adj->vertical ? x : y;
  if (*v > adj->x0a && *v < adj->x0b) *v = adj->x0;
  else if (*v > adj->xma && *v < adj->xmb) *v = adj->xm;
  else if (*v > adj->x1a && *v < adj->x1b) *v = adj->x1;
}

void rasterAdjustPoints(RasterPath *path, double *px, double *py) {
  if (!path->hints || path->hintCount <= 0 || path->length <= 0) return;
  int n = path->length;
  RasterXPathAdjust *adjs = (RasterXPathAdjust *)gmallocn(path->hintCount, sizeof(RasterXPathAdjust));
  // All or nothing: one hint with an edge out of range or not axis-aligned leaves every point
  // unmoved.
  bool usable = true;
  for (int i = 0; i < path->hintCount && usable; ++i) {
    const RasterPathHint &h = path->hints[i];
    if (h.edge0 < 0 || h.edge0 >= n || h.edge1 < 0 || h.edge1 >= n) {
      usable = false;
      break;
    }
    // An edge runs from its point to the next one; the last point is compared with itself.
    int e0n = h.edge0 + 1 < n ? h.edge0 + 1 : h.edge0;
    int e1n = h.edge1 + 1 < n ? h.edge1 + 1 : h.edge1;
    if (px[h.edge0] == px[e0n] && px[h.edge1] == px[e1n]) {
      rasterSetupAdjust(&adjs[i], px[h.edge0], px[h.edge1], 1);
    } else if (py[h.edge0] == py[e0n] && py[h.edge1] == py[e1n]) {
      rasterSetupAdjust(&adjs[i], py[h.edge0], py[h.edge1], 0);
    } else {
      usable = false;
      break;
    }
    adjs[i].firstPoint = h.firstPoint < 0 ? 0 : h.firstPoint >= n ? n - 1 : h.firstPoint;
    adjs[i].lastPoint = h.lastPoint < 0 ? 0 : h.lastPoint >= n ? n - 1 : h.lastPoint;
  }
  // Points move only after every record is built, so all windows come from unadjusted coordinates.
  // A later hint does see what earlier ones moved.
  if (usable) {
    for (int i = 0; i < path->hintCount; ++i) {
      for (int j = adjs[i].firstPoint; j <= adjs[i].lastPoint; ++j) {
        rasterApplyAdjust(&adjs[i], &px[j], &py[j]);
      }
    }
  }
  gfree(adjs);
}

RasterXPath::RasterXPath(RasterPath *path, double *m, double flatness, int closeSubpaths)
    : segments(nullptr), length(0), capacity(0), segmentLimit(rasterMaxPathSegments), tooComplex(0) {
  int n = path->length;
  if (n <= 0) return;
  double *px = (double *)gmallocn(n, sizeof(double));
  double *py = (double *)gmallocn(n, sizeof(double));
  for (int i = 0; i < n; ++i) {
    double x = path->points[i].x, y = path->points[i].y;
    px[i] = m[0] * x + m[2] * y + m[4];
    py[i] = m[1] * x + m[3] * y + m[5];
  }
  // Must come before flattening, so that curves are built from the adjusted control points.
  rasterAdjustPoints(path, px, py);
  double curX = 0, curY = 0, spX = 0, spY = 0;
  int i = 0;
  while (i < n && !tooComplex) {
    unsigned char f = path->flags[i];
    int lastUsed;
    if (f & rasterPathFirst) {
      curX = spX = px[i];
      curY = spY = py[i];
      ++i;
      continue;
    }
    // A curve takes three points, two controls and the end; with fewer left in the array, the
    // point is taken as a line end.
    if ((f & rasterPathCurve) && i + 2 < n) {
      addCurve(curX, curY, px[i], py[i], px[i + 1], py[i + 1], px[i + 2], py[i + 2], flatness);
      curX = px[i + 2];
      curY = py[i + 2];
      lastUsed = i + 2;
      i += 3;
    } else {
      addSegment(curX, curY, px[i], py[i]);
      curX = px[i];
      curY = py[i];
      lastUsed = i;
      ++i;
    }
    // A sub-path already back at its start gets no closing segment.
    if (closeSubpaths && (path->flags[lastUsed] & rasterPathLast) && (curX != spX || curY != spY)) {
      addSegment(curX, curY, spX, spY);
      curX = spX;
      curY = spY;
    }
  }
  gfree(px);
  gfree(py);
}

RasterXPath::RasterXPath(RasterXPath *other)
    : segments(nullptr), length(other->length), capacity(other->capacity), segmentLimit(other->segmentLimit),
      tooComplex(other->tooComplex) {
  if (capacity > 0) {
    // Each object owns its array, since the destructor frees it.
    segments = (RasterXPathSeg *)gmallocn(capacity, sizeof(RasterXPathSeg));
    if (length > 0) memcpy(segments, other->segments, length * sizeof(RasterXPathSeg));
  }
}

RasterXPath::~RasterXPath() { gfree(segments); }

void RasterXPath::grow(int n) {
  if (n <= 0 || tooComplex) return;
  // Summed in 64 bits so that a large n cannot overflow. Capacity doubles from 32: a full array of
  // 32 needing one more goes to 64, cut to segmentLimit if that is lower.
  long long need = (long long)length + n;
  if (need <= capacity && need <= segmentLimit) return;
  long long cap = capacity > 0 ? capacity : 32;
  while (cap < need) cap *= 2;
  if (cap > segmentLimit) cap = segmentLimit;
  int bytes;
  if (need > segmentLimit || !checkedAllocSize(cap, sizeof(RasterXPathSeg), &bytes, INT_MAX)) {
    tooComplex = 1;
    gfree(segments);
    segments = nullptr;
    length = capacity = 0;
    return;
  }
  segments = (RasterXPathSeg *)grealloc(segments, bytes);
  capacity = (int)cap;
}

void RasterXPath::addSegment(double x0, double y0, double x1, double y1) {
  grow(1);
  if (tooComplex) return;
  RasterXPathSeg &s = segments[length++];
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.flags = 0;
  // Slopes stay 0 for axis-aligned segments, avoiding a division by zero; a single point carries
  // both the Horiz and Vert flags.
  if (y0 == y1) {
    s.dxdy = s.dydx = 0;
    s.flags = rasterXPathHoriz;
    if (x0 == x1) s.flags |= rasterXPathVert;
  } else if (x0 == x1) {
    s.dxdy = s.dydx = 0;
    s.flags = rasterXPathVert;
  } else {
    s.dxdy = (x1 - x0) / (y1 - y0);
    s.dydx = 1 / s.dxdy;
  }
  // The end points keep their given order; the flag alone records that y decreases.
  if (y0 > y1) s.flags |= rasterXPathFlip;
}

void RasterXPath::addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                           double flatness) {
  if (tooComplex) return;
  double flatness2 = flatness * flatness;
  rasterFlattenCurve(
      x0, y0, x1, y1, x2, y2, x3, y3,
      [&](double, double, double cx1, double cy1, double cx2, double cy2, double, double, double mx, double my) {
        return rasterCurvePieceFlat(cx1, cy1, cx2, cy2, mx, my, flatness2);
      },
      [&](double ax, double ay, double bx, double by, bool) { addSegment(ax, ay, bx, by); });
}

// Slopes need no change because both axes scale alike. Each call multiplies again.
void RasterXPath::aaScale() {
  for (int i = 0; i < length; ++i) {
    segments[i].x0 *= rasterAAFactor;
    segments[i].y0 *= rasterAAFactor;
    segments[i].x1 *= rasterAAFactor;
    segments[i].y1 *= rasterAAFactor;
  }
}
