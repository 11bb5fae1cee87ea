/*
 * Keeps a clip region as a rectangle, held both in doubles and as inclusive pixel bounds, together
 * with a list of path scanners; a pixel shows only if it passes all of them. Narrowing calls
 * shrink the rectangle, and paths that are not axis-aligned rectangles add a scanner. Copies of a
 * clip share one scanner list, and each clip uses only its first length entries. The drawing side
 * then queries points, boxes and spans, or has coverage outside the region zeroed in its row
 * buffers.
 */
#include "raster/RasterClip.h"

#include "raster/RasterBitmap.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterXPathScanner.h"
#include "util/gmem.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

RasterClipPathScanners::~RasterClipPathScanners() {
  // Only slots below length own a scanner; grow() leaves new slots unset, so nothing may read or
  // delete past length.
  for (int i = 0; i < length; ++i) delete scanners[i];
  gfree(flags);
  gfree(scanners);
}

void RasterClipPathScanners::grow(int n) {
  if (n <= 0 || length + n <= size) return;
  int need = length + n;
  // Capacity starts at 32 and doubles, so a need of 33 gives 64; near INT_MAX it becomes the exact
  // need, as doubling would overflow.
  if (size == 0) size = 32;
  while (size < need) size = size > INT_MAX / 2 ? need : size * 2;
  flags = (unsigned char *)greallocn(flags, size, 1);
  scanners = (RasterXPathScanner **)greallocn(scanners, size, sizeof(RasterXPathScanner *));
}

namespace {
// Clip bounds as ints; rasterFloor clamps wild values.
int ceilMinus1(double v) { return rasterFloor(std::ceil(v)) - 1; }
} // namespace

RasterClip::RasterClip(double x0, double y0, double x1, double y1, int antialiasA)
    : antialias(antialiasA), scanners(new RasterClipPathScanners), length(0), depth(0) {
  xMin = std::min(x0, x1);
  xMax = std::max(x0, x1);
  yMin = std::min(y0, y1);
  yMax = std::max(y0, y1);
  xMinI = rasterFloor(xMin);
  yMinI = rasterFloor(yMin);
  // The right and bottom edges are exclusive, hence the rounding: xMax 10.0 gives last pixel 9,
  // while 10.2 gives 10.
  xMaxI = ceilMinus1(xMax);
  yMaxI = ceilMinus1(yMax);
}

// The copy shares the scanner list instead of duplicating it. Its depth is above 0, so its
// destructor leaves the list alone, and the clip of depth 0 must outlive its copies.
RasterClip::RasterClip(RasterClip *other)
    : antialias(other->antialias), xMin(other->xMin), yMin(other->yMin), xMax(other->xMax), yMax(other->yMax),
      xMinI(other->xMinI), yMinI(other->yMinI), xMaxI(other->xMaxI), yMaxI(other->yMaxI), scanners(other->scanners),
      length(other->length), depth(other->depth + 1) {}

RasterClip::~RasterClip() {
  if (depth == 0) delete scanners;
}

// Deletes the scanners that deeper copies appended beyond this clip's own length. Run it on
// returning to this clip and before adding a path, since clipToPath() overwrites the slot at
// length without deleting what it holds.
void RasterClip::resetScanners() {
  while (scanners->length > length) {
    --scanners->length;
    delete scanners->scanners[scanners->length];
    scanners->scanners[scanners->length] = nullptr;
  }
}

// An inverted rectangle marks the clip as empty. The pixel bounds keep their old values here, so
// code that relies on them must test isEmpty() too.
void RasterClip::setEmpty() {
  xMin = yMin = 1.0;
  xMax = yMax = 0.0;
}

void RasterClip::setEmptyAll() {
  setEmpty();
  xMinI = yMinI = 1;
  xMaxI = yMaxI = -1;
}

// Accepts the corners in any order and only ever narrows: a side that lies outside the current one
// is ignored.
int RasterClip::clipToRect(double x0, double y0, double x1, double y1) {
  double lo = std::min(x0, x1), hi = std::max(x0, x1);
  if (lo > xMin) {
    xMin = lo;
    xMinI = rasterFloor(xMin);
  }
  if (hi < xMax) {
    xMax = hi;
    xMaxI = ceilMinus1(xMax);
  }
  lo = std::min(y0, y1);
  hi = std::max(y0, y1);
  if (lo > yMin) {
    yMin = lo;
    yMinI = rasterFloor(yMin);
  }
  if (hi < yMax) {
    yMax = hi;
    yMaxI = ceilMinus1(yMax);
  }
  return 0;
}

int RasterClip::clipToPath(RasterPath *path, double *m, double flatness, int eo) {
  if (isEmpty()) return 0;
  int n = path->length;
  if (n == 0) {
    setEmptyAll();
    return 0;
  }
  // Axis-aligned rectangles narrow the rectangle and need no scanner.
  bool rectShape = (n == 4 || (n == 5 && std::fabs(path->points[4].x - path->points[0].x) <= 0.01 &&
                               std::fabs(path->points[4].y - path->points[0].y) <= 0.01)) &&
                   !(path->flags[1] & rasterPathCurve) && !(n == 5 && (path->flags[2] & rasterPathCurve));
  // The comparisons below are exact and made after the transform, so quarter turns still count as
  // rectangles, while a slightly rotated one goes to a scanner. The two alternatives cover a first
  // edge that is vertical or horizontal.
  if (rectShape) {
    double px[4], py[4];
    for (int i = 0; i < 4; ++i) {
      double x = path->points[i].x, y = path->points[i].y;
      px[i] = m[0] * x + m[2] * y + m[4];
      py[i] = m[1] * x + m[3] * y + m[5];
    }
    if ((px[0] == px[1] && px[2] == px[3] && py[0] == py[3] && py[1] == py[2]) ||
        (py[0] == py[1] && py[2] == py[3] && px[0] == px[3] && px[1] == px[2])) {
      clipToRect(std::min({px[0], px[1], px[2], px[3]}), std::min({py[0], py[1], py[2], py[3]}),
                 std::max({px[0], px[1], px[2], px[3]}), std::max({py[0], py[1], py[2], py[3]}));
      if (isEmpty()) setEmpty();
      return 0;
    }
  }
  scanners->grow(1);
  // The scanner is built for the current pixel bounds and stored in the shared list before it is
  // computed, so the list owns it even if the computation fails.
  RasterXPathScanner *sc = new RasterXPathScanner(eo, antialias, yMinI, yMaxI, xMinI, xMaxI);
  scanners->flags[length] = eo ? 1 : 0;
  scanners->scanners[length] = sc;
  ++length;
  scanners->length = length;
  sc->addPath(path, m, flatness);
  sc->computeIntersections();
  if (!sc->isOk()) {
    // Better to show nothing under a clip we cannot compute than everything.
    setEmptyAll();
    return rasterRefuseComplexPath();
  }
  int bx0, by0, bx1, by1;
  if (antialias) {
    sc->getBBoxAA(&bx0, &by0, &bx1, &by1);
  } else {
    bx0 = sc->getXMin();
    by0 = sc->getYMin();
    bx1 = sc->getXMax();
    by1 = sc->getYMax();
  }
  if (bx0 > xMinI) xMinI = bx0;
  if (by0 > yMinI) yMinI = by0;
  if (bx1 < xMaxI) xMaxI = bx1;
  if (by1 < yMaxI) yMaxI = by1;
  // Brings the double rectangle near the path's box with a margin of one: a box from 10 to 20
  // limits it to 9 and 21, whose exclusive right edge again ends at pixel 20.
  clipToRect(bx0 - 1, by0 - 1, bx1 + 1, by1 + 1);
  if (isEmpty()) setEmpty();
  return 0;
}

// With anti-aliasing, a pixel is judged by its first sample alone, at rasterAAFactor times its
// coordinates.
int RasterClip::test(int x, int y) {
  if (isEmpty() || x < xMinI || x > xMaxI || y < yMinI || y > yMaxI) return 0;
  for (int i = 0; i < length; ++i) {
    RasterXPathScanner *sc = scanners->scanners[i];
    if (!(antialias ? sc->test(rasterAAFactor * x, rasterAAFactor * y) : sc->test(x, y))) return 0;
  }
  return 1;
}

int RasterClip::testRect(int x0, int y0, int x1, int y1) {
  if (isEmpty()) return ClipAllOutside;
  // x1 and y1 are inclusive pixels, so the box ends at x1 + 1; the cast comes first so that the
  // addition cannot overflow an int.
  if (xMin >= (double)x1 + 1 || xMax <= x0 || yMin >= (double)y1 + 1 || yMax <= y0) {
    return ClipAllOutside;
  }
  // Any scanner in the list rules out ClipAllInside, as the paths are not examined here.
  if (xMin <= x0 && (double)x1 + 1 <= xMax && yMin <= y0 && (double)y1 + 1 <= yMax && length == 0) {
    return ClipAllInside;
  }
  return ClipPartial;
}

// ClipAllOutside comes from the rectangle alone. A span that misses a path entirely is still
// reported as ClipPartial, so callers must go on to clip it.
int RasterClip::testSpan(int x0, int x1, int y) {
  if (isEmpty()) return ClipAllOutside;
  if (xMin >= (double)x1 + 1 || xMax <= x0 || yMin >= (double)y + 1 || yMax <= y) {
    return ClipAllOutside;
  }
  if (!(xMin <= x0 && (double)x1 + 1 <= xMax && yMin <= y && (double)y + 1 <= yMax)) {
    return ClipPartial;
  }
  for (int i = 0; i < length; ++i) {
    RasterXPathScanner *sc = scanners->scanners[i];
    int ok = antialias ? sc->testSpan(rasterAAFactor * x0, rasterAAFactor * x1 + rasterAAFactor - 1, rasterAAFactor * y)
                       : sc->testSpan(x0, x1, y);
    if (!ok) return ClipPartial;
  }
  return ClipAllInside;
}

// Clears the sample bits outside the clip in the rasterAAFactor rows that make up pixel row y. The
// rectangle cuts only left and right here; y serves just the scanners.
void RasterClip::clipAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y) {
  int bufW = aaBuf->width;
  // Left of the rectangle (the whole first byte goes, as the buffer is byte-cleared).
  int c = std::min(bufW, rasterFloor(rasterAAFactor * xMin));
  if (rasterAAFactor * *x0 < c) {
    int s = (rasterAAFactor * *x0) & ~7;
    if (s < 0) s = 0;
    for (int i = 0; i < rasterAAFactor; ++i) {
      unsigned char *row = aaBuf->row(i);
      for (int b = s; b < c; ++b) row[b >> 3] &= (unsigned char)~(0x80 >> (b & 7));
    }
    *x0 = rasterFloor(xMin);
  }
  // First sample to clear on the right: if rasterAAFactor * xMax is 41.5, sample 41 stays and
  // clearing starts at 42. The lower limit of 0 keeps a negative xMax from indexing before the
  // row.
  int s = std::max(rasterFloor(rasterAAFactor * xMax) + 1, 0);
  if (s < rasterAAFactor * (*x1 + 1)) {
    int e = std::min(rasterAAFactor * (*x1 + 1), bufW);
    for (int i = 0; i < rasterAAFactor; ++i) {
      unsigned char *row = aaBuf->row(i);
      for (int b = s; b < e; ++b) row[b >> 3] &= (unsigned char)~(0x80 >> (b & 7));
    }
    *x1 = rasterFloor(xMax);
  }
  for (int i = 0; i < length; ++i) scanners->scanners[i]->clipAALine(aaBuf, x0, x1, y);
}

// Zeroes shape bytes outside the clip, indexed by absolute x, and returns 1 if any byte is still
// set. On a 0 return the caller must skip the span, as the early exits can leave bytes uncleared.
int RasterClip::clipSpanBinary(unsigned char *shape, int y, int x0, int x1) {
  if (y < yMinI || y > yMaxI || x1 < xMinI || x0 > xMaxI) {
    if (x1 >= x0) memset(shape + x0, 0, x1 - x0 + 1);
    return 0;
  }
  if (x0 <= xMinI) {
    if (xMinI > x0) memset(shape + x0, 0, xMinI - x0);
    x0 = xMinI;
  }
  if (x1 >= xMaxI) {
    // With x1 = 12 and xMaxI = 9 this clears the three bytes 10 to 12.
    if (x1 > xMaxI) memset(shape + xMaxI + 1, 0, x1 - xMaxI);
    x1 = xMaxI;
  }
  if (x1 < x0 || isEmpty()) return 0;
  for (int i = 0; i < length; ++i) {
    RasterXPathScanner *sc = scanners->scanners[i];
    int r = antialias ? sc->clipSpanBinary(shape, rasterAAFactor * y, rasterAAFactor * x0, rasterAAFactor * x1)
                      : sc->clipSpanBinary(shape, y, x0, x1);
    if (!r) return 0;
  }
  for (int x = x0; x <= x1; ++x) {
    if (shape[x]) return 1;
  }
  return 0;
}
