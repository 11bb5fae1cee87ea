/*
 * Stores a path as a growing array of points, with one flag byte per point that marks subpath
 * ends, curve control points and closed subpaths. moveTo, lineTo, curveTo and close add to it
 * through append and keep the bounding box up to date. subpathStart is the index where the current
 * subpath begins; when it equals length, no subpath is open.
 */
#include "pdf/gfx/GfxPath.h"

#include <climits>
#include <cstring>

#include "util/gmem.h"

GfxPath::GfxPath()
    : refCnt(1), points(nullptr), flags(nullptr), length(0), capacity(0), subpathStart(0), bbox{0, 0, 0, 0} {}

// Allocates exactly length points, so the first append to the copy has to grow it.
GfxPath::GfxPath(GfxPath *path) : refCnt(1) {
  length = capacity = path->length;
  subpathStart = path->subpathStart;
  memcpy(bbox, path->bbox, sizeof(bbox));
  if (length > 0) {
    points = (double *)gmallocn(2 * length, sizeof(double));
    flags = (unsigned char *)gmallocn(length, 1);
    memcpy(points, path->points, 2 * length * sizeof(double));
    memcpy(flags, path->flags, length);
  } else {
    points = nullptr;
    flags = nullptr;
  }
}

GfxPath::~GfxPath() {
  gfree(points);
  gfree(flags);
}

void GfxPath::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

// Makes room for n more points by doubling, so 8 full slots become 16. points needs twice the
// capacity because each point is an x and a y.
void GfxPath::grow(int n) {
  if (length + n <= capacity) {
    return;
  }
  if (capacity == 0) {
    capacity = 8;
  }
  while (capacity < length + n) {
    capacity *= 2;
  }
  points = (double *)greallocn(points, 2 * capacity, sizeof(double));
  flags = (unsigned char *)greallocn(flags, capacity, 1);
}

// Must run after the point has been counted in length: a length of 1 or less means that this is
// the first point, which starts the box instead of extending it.
void GfxPath::updateBBox(double x, double y) {
  if (length <= 1) {
    bbox[0] = bbox[2] = x;
    bbox[1] = bbox[3] = y;
    return;
  }
  if (x < bbox[0]) {
    bbox[0] = x;
  } else if (x > bbox[2]) {
    bbox[2] = x;
  }
  if (y < bbox[1]) {
    bbox[1] = y;
  } else if (y > bbox[3]) {
    bbox[3] = y;
  }
}

void GfxPath::append(double x, double y, unsigned char flag) {
  grow(1);
  points[2 * length] = x;
  points[2 * length + 1] = y;
  flags[length] = flag;
  ++length;
}

// The point isn't put into the bounding box yet, because a later move may still replace it. The
// first segment or a close adds it.
void GfxPath::moveTo(double x, double y) {
  if (length == subpathStart + 1) {
    // a move directly after a move replaces it
    points[2 * subpathStart] = x;
    points[2 * subpathStart + 1] = y;
    flags[subpathStart] = gfxPathFirst | gfxPathLast;
    return;
  }
  subpathStart = length;
  append(x, y, gfxPathFirst | gfxPathLast);
}

void GfxPath::lineTo(double x, double y) {
  if (length == 0) {
    // callers test for a current point; without one the point starts a path
    moveTo(x, y);
    return;
  }
  // The subpath so far is only its move point, which now becomes part of a drawn shape and so
  // enters the box.
  if (length == subpathStart + 1) {
    updateBBox(points[2 * subpathStart], points[2 * subpathStart + 1]);
  }
  // The previous point is no longer the end of the subpath, so the mark moves on to the new one.
  flags[length - 1] &= (unsigned char)~gfxPathLast;
  append(x, y, gfxPathLast);
  updateBBox(x, y);
}

void GfxPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Without a current point the curve starts at its own first control point.
  if (length == 0) {
    moveTo(x1, y1);
  }
  if (length == subpathStart + 1) {
    updateBBox(points[2 * subpathStart], points[2 * subpathStart + 1]);
  }
  flags[length - 1] &= (unsigned char)~gfxPathLast;
  append(x1, y1, gfxPathCurve);
  updateBBox(x1, y1);
  append(x2, y2, gfxPathCurve);
  updateBBox(x2, y2);
  append(x3, y3, gfxPathLast);
  updateBBox(x3, y3);
}

void GfxPath::close(int /*unused*/) {
  if (subpathStart >= length) {
    return;
  }
  if (length == subpathStart + 1) {
    updateBBox(points[2 * subpathStart], points[2 * subpathStart + 1]);
  }
  double x0 = points[2 * subpathStart], y0 = points[2 * subpathStart + 1];
  double x1 = points[2 * (length - 1)], y1 = points[2 * (length - 1) + 1];
  // A closing line is added only if the end differs from the start: (0,0), (1,0), (0,1) becomes
  // four points, the last at (0,0) again.
  if (!(x1 == x0) || !(y1 == y0)) {
    lineTo(x0, y0);
  }
  // Set after the closing line, because lineTo changes length and with it the last point. Both
  // ends of the subpath carry the mark.
  flags[subpathStart] |= gfxPathClosed;
  flags[length - 1] |= gfxPathClosed;
  subpathStart = length;
}

void GfxPath::compact() {
  // Drops a move at the end that no segment followed. length then equals subpathStart, so a later
  // moveTo appends as usual.
  if (length > 0 && length == subpathStart + 1) {
    length = subpathStart;
  }
  // Gives back unused memory, except for small arrays and empty paths. Testing length also keeps
  // the capacity from being cut to 0.
  if (length > 0 && capacity > 8 && length < capacity) {
    capacity = length;
    points = (double *)greallocn(points, 2 * capacity, sizeof(double));
    flags = (unsigned char *)greallocn(flags, capacity, 1);
  }
}
