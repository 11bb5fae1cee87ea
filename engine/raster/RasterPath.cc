/*
 * Builds a path as two parallel arrays, points and flags, that grow together. The state hangs on
 * subpathStart: equal to length it means there is no current point, one less means a lone moveTo.
 * A sub-path therefore starts with moveTo, goes on with lineTo or curveTo, which return 1 without
 * a current point, and may end with close, after which a new moveTo is needed.
 */
#include "raster/RasterPath.h"

#include "util/gmem.h"
#include <climits>
#include <cstring>

RasterPath::RasterPath(int n)
    : points(nullptr), flags(nullptr), length(0), capacity(0), subpathStart(0), curveCount(0), hints(nullptr),
      hintCount(0), hintCapacity(0) {
  if (n > 0) {
    points = (RasterPathPoint *)gmallocn(n, sizeof(RasterPathPoint));
    flags = (unsigned char *)gmallocn(n, 1);
    capacity = n;
  }
}

RasterPath::RasterPath(RasterPath *other)
    : points(nullptr), flags(nullptr), length(other->length), capacity(other->capacity),
      subpathStart(other->subpathStart), curveCount(other->curveCount), hints(nullptr), hintCount(0), hintCapacity(0) {
  if (capacity > 0) {
    points = (RasterPathPoint *)gmallocn(capacity, sizeof(RasterPathPoint));
    flags = (unsigned char *)gmallocn(capacity, 1);
    if (length > 0) {
      memcpy(points, other->points, length * sizeof(RasterPathPoint));
      memcpy(flags, other->flags, length);
    }
  }
  if (other->hints) {
    // The copy's hint array is cut to the hints in use, whereas the point arrays keep the source's
    // full capacity.
    hintCount = hintCapacity = other->hintCount;
    hints = (RasterPathHint *)gmallocn(hintCount, sizeof(RasterPathHint));
    if (hintCount > 0) memcpy(hints, other->hints, hintCount * sizeof(RasterPathHint));
  }
}

RasterPath::~RasterPath() {
  gfree(points);
  gfree(flags);
  gfree(hints);
}

void RasterPath::grow(int n) {
  if (n <= 0 || length + n <= capacity) return;
  if (length > INT_MAX - n) {
    gMemError("Bogus memory allocation size");
  }
  int need = length + n;
  // Doubling from 32 keeps repeated appends cheap; where doubling would overflow an int, the exact
  // need is taken.
  if (capacity == 0) capacity = 32;
  while (capacity < need) capacity = capacity > INT_MAX / 2 ? need : capacity * 2;
  points = (RasterPathPoint *)greallocn(points, capacity, sizeof(RasterPathPoint));
  flags = (unsigned char *)greallocn(flags, capacity, 1);
}

int RasterPath::moveTo(double x, double y) {
  if (onePointSubpath()) return rasterPathErrLonePoint;
  grow(1);
  points[length] = {x, y};
  flags[length] = rasterPathFirst | rasterPathLast;
  subpathStart = length;
  ++length;
  return 0;
}

int RasterPath::lineTo(double x, double y) {
  if (noCurrentPoint()) return 1;
  // The Last flag moves along with the end of the sub-path: after moveTo and one lineTo the flags
  // are First, then Last.
  flags[length - 1] &= (unsigned char)~rasterPathLast;
  grow(1);
  points[length] = {x, y};
  flags[length] = rasterPathLast;
  ++length;
  return 0;
}

int RasterPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (noCurrentPoint()) return 1;
  flags[length - 1] &= (unsigned char)~rasterPathLast;
  grow(3);
  points[length] = {x1, y1};
  // Only the two control points carry the curve flag; the end point is flagged like that of a
  // line.
  flags[length++] = rasterPathCurve;
  points[length] = {x2, y2};
  flags[length++] = rasterPathCurve;
  points[length] = {x3, y3};
  flags[length++] = rasterPathLast;
  ++curveCount;
  return 0;
}

int RasterPath::close(int force) {
  if (noCurrentPoint()) return 1;
  const RasterPathPoint &first = points[subpathStart];
  const RasterPathPoint &last = points[length - 1];
  // A sub-path already back at its start gets no extra point unless forced. A lone point gets a
  // second one at the same place, so it becomes a line of zero length.
  if (force || subpathStart == length - 1 || first.x != last.x || first.y != last.y) {
    lineTo(first.x, first.y);
  }
  flags[subpathStart] |= rasterPathClosed;
  flags[length - 1] |= rasterPathClosed;
  // Leaves no current point, so a following lineTo is refused until the next moveTo.
  subpathStart = length;
  return 0;
}

void RasterPath::addStrokeAdjustHint(int edge0, int edge1, int firstPoint, int lastPoint) {
  if (hintCount == hintCapacity) {
    hintCapacity = hintCapacity ? hintCapacity * 2 : 8;
    hints = (RasterPathHint *)greallocn(hints, hintCapacity, sizeof(RasterPathHint));
  }
  hints[hintCount++] = {edge0, edge1, firstPoint, lastPoint};
}

void RasterPath::offset(double dx, double dy) {
  for (int i = 0; i < length; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
}

int RasterPath::getCurPt(double *x, double *y) {
  if (noCurrentPoint()) return 0;
  *x = points[length - 1].x;
  *y = points[length - 1].y;
  return 1;
}

void RasterPath::append(RasterPath *other) {
  // Must come before length changes, because the other path's start index is shifted by the old
  // length. Hints are not carried over.
  subpathStart = length + other->subpathStart;
  grow(other->length);
  if (other->length > 0) {
    memcpy(points + length, other->points, other->length * sizeof(RasterPathPoint));
    memcpy(flags + length, other->flags, other->length);
  }
  length += other->length;
  curveCount += other->curveCount;
}
