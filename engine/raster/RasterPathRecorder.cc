/*
 * Turns a stream of separate edges into sub-paths by comparing end points exactly, without
 * tolerance. Each edge first joins or starts a sub-path, is appended, may close it, and is then
 * checked against the limit.
 */
#include "raster/RasterPathRecorder.h"

#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"

void RasterPathRecorder::startAt(double x, double y) {
  double cx, cy;
  if (!path->getCurPt(&cx, &cy) || cx != x || cy != y) path->moveTo(x, y);
}

void RasterPathRecorder::closeAtStart(double x, double y) {
  const RasterPathPoint &start = path->points[path->subpathStart];
  // More than two points are required, so a single edge of zero length does not close itself.
  if (path->length - path->subpathStart > 2 && start.x == x && start.y == y) path->close();
}

void RasterPathRecorder::checkLimit() {
  if (path->length > rasterMaxPathSegments) tooComplex = true;
}

void RasterPathRecorder::addSegment(double x0, double y0, double x1, double y1) {
  if (tooComplex) return;
  startAt(x0, y0);
  path->lineTo(x1, y1);
  closeAtStart(x1, y1);
  checkLimit();
}

void RasterPathRecorder::addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                                  double y3, double) {
  if (tooComplex) return;
  startAt(x0, y0);
  path->curveTo(x1, y1, x2, y2, x3, y3);
  closeAtStart(x3, y3);
  checkLimit();
}
