#include "raster/RasterStrokeOutlineBuilder.h"

#include "raster/RasterEdgeSink.h"
#include "raster/RasterPath.h"
#include "raster/RasterTypes.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kappa = 0.55228475;

struct Vec {
  double x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }

} // namespace

RasterStrokeOutlineBuilder::RasterStrokeOutlineBuilder(RasterEdgeSink *sinkA, int rowMinA, int rowMaxA, int colMinA,
                                                       int colMaxA)
    : sink(sinkA), rowMin(rowMinA), rowMax(rowMaxA), colMin(colMinA), colMax(colMaxA), matrix(nullptr), flatness(1),
      lineWidth(0), miterLimit(0), lineCap(0), lineJoin(0), strokeAdjust(0), strokeExtent(0), subpathStartX(0),
      subpathStartY(0), curX(0), curY(0), segmentCount(0), prevSkipped(0), startHidden(0) {
  memset(firstStartB, 0, sizeof(firstStartB));
  memset(firstStartA, 0, sizeof(firstStartA));
  memset(lastEndB, 0, sizeof(lastEndB));
  memset(lastEndA, 0, sizeof(lastEndA));
  memset(lastDir, 0, sizeof(lastDir));
  memset(lastHalfWidth, 0, sizeof(lastHalfWidth));
  memset(firstDir, 0, sizeof(firstDir));
  memset(firstHalfWidth, 0, sizeof(firstHalfWidth));
}

void RasterStrokeOutlineBuilder::loopFlush() {
  if (loopCount >= 2) sink->addPolyline(loopPoints, loopCount);
  loopCount = 0;
}

// A point of the straight run; a full buffer goes out and the run goes on
// from its last point.
void RasterStrokeOutlineBuilder::loopPoint(double x, double y) {
  if (loopCount == maxLoopPoints) {
    const double lx = loopPoints[2 * loopCount - 2], ly = loopPoints[2 * loopCount - 1];
    loopFlush();
    loopPoints[0] = lx;
    loopPoints[1] = ly;
    loopCount = 1;
  }
  loopPoints[2 * loopCount] = x;
  loopPoints[2 * loopCount + 1] = y;
  ++loopCount;
}

void RasterStrokeOutlineBuilder::loopStart(double x, double y) {
  runEnd();
  loopFlush();
  loopX = loopStartX = x;
  loopY = loopStartY = y;
  loopPoint(x, y);
}

void RasterStrokeOutlineBuilder::loopLineTo(double x, double y) {
  if (x != loopX || y != loopY) loopPoint(x, y);
  loopX = x;
  loopY = y;
}

void RasterStrokeOutlineBuilder::loopCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  loopFlush();
  sink->addCurve(loopX, loopY, x1, y1, x2, y2, x3, y3, flatness);
  loopX = x3;
  loopY = y3;
  loopPoint(x3, y3);
}

void RasterStrokeOutlineBuilder::loopClose() {
  loopLineTo(loopStartX, loopStartY);
  loopFlush();
}

void RasterStrokeOutlineBuilder::runPush(double x, double y) {
  runPoints[2 * runCount] = x;
  runPoints[2 * runCount + 1] = y;
  ++runCount;
}

// Closes the open run: its last end edge, then its far side back to the start.
void RasterStrokeOutlineBuilder::runEnd() {
  if (!runOpen) return;
  runOpen = false;
  for (int k = runCount - 1; k >= 0; --k) loopLineTo(runPoints[2 * k], runPoints[2 * k + 1]);
  runCount = 0;
  loopClose();
}

// Two quarter arcs from the current loop point P + n round the back of P
// (through P - N) to the end point, n being N turned a quarter left: a
// round cap or join of half-width vector N.
void RasterStrokeOutlineBuilder::loopArcs(double px, double py, double nx, double ny, double ex, double ey) {
  Vec P{px, py}, N{nx, ny}, n{-ny, nx};
  Vec pts[5] = {P + n - kappa * N, P - N + kappa * n, P - N, P - N - kappa * n, P - n - kappa * N};
  double t[10];
  for (int i = 0; i < 5; ++i) transform(pts[i].x, pts[i].y, &t[2 * i], &t[2 * i + 1]);
  loopCurveTo(t[0], t[1], t[2], t[3], t[4], t[5]);
  loopCurveTo(t[6], t[7], t[8], t[9], ex, ey);
}

void RasterStrokeOutlineBuilder::calcStrokeAdjust(RasterXPathAdjust *adjust, double x0, double y0, double x1,
                                                  double y1) {
  if (y0 == y1) {
    rasterSetupAdjust(adjust, x0, x1, 1);
  } else if (x0 == x1) {
    rasterSetupAdjust(adjust, y0, y1, 0);
  } else {
    // Not axis-aligned: a record that captures nothing.
    rasterSetupAdjust(adjust, 0, 0, 1);
    adjust->x0a = adjust->x0b = adjust->xma = adjust->xmb = adjust->x1a = adjust->x1b = NAN;
  }
  adjust->firstPoint = adjust->lastPoint = 0;
}

void RasterStrokeOutlineBuilder::setStrokeParams(double *matrixA, double flatnessA, double lineWidthA, int lineCapA,
                                                 int lineJoinA, double miterLimitA, int strokeAdjustA) {
  matrix = matrixA;
  flatness = flatnessA;
  lineWidth = lineWidthA;
  lineCap = lineCapA;
  lineJoin = lineJoinA;
  miterLimit = miterLimitA;
  strokeAdjust = strokeAdjustA;
  double f = (lineJoin == 0 && miterLimit > 1) ? miterLimit : 1;
  if (lineCap == 2 && f < 1.414) f = 1.414;
  strokeExtent = lineWidth == 0 ? 0 : f * std::fabs(lineWidth);
}

void RasterStrokeOutlineBuilder::addStrokePath(RasterPath *path, double *matrixA, double flatnessA, double lineWidthA,
                                               int lineCapA, int lineJoinA, double miterLimitA, int strokeAdjustA) {
  setStrokeParams(matrixA, flatnessA, lineWidthA, lineCapA, lineJoinA, miterLimitA, strokeAdjustA);
  double flatness2 = flatness * flatness;
  int n = path->length;
  int closed = 0;
  int i = 0;
  while (i < n) {
    unsigned char f = path->flags[i];
    int lastUsed;
    if (f & rasterPathFirst) {
      strokeBegin(path->points[i].x, path->points[i].y);
      closed = (f & rasterPathClosed) != 0;
      lastUsed = i++;
    } else if ((f & rasterPathCurve) && i + 2 < n) {
      int last = (path->flags[i + 2] & rasterPathLast) && !closed;
      strokeCurveTo(path->points[i].x, path->points[i].y, path->points[i + 1].x, path->points[i + 1].y,
                    path->points[i + 2].x, path->points[i + 2].y, flatness2, !closed && segmentCount == 0, last);
      lastUsed = i + 2;
      i += 3;
    } else {
      int last = (f & rasterPathLast) && !closed;
      strokeLineTo(path->points[i].x, path->points[i].y, !closed && segmentCount == 0, last, 0);
      lastUsed = i++;
    }
    if (path->flags[lastUsed] & rasterPathLast) strokeEnd(closed);
  }
}

bool RasterStrokeOutlineBuilder::cullBox(double x0, double y0, double x1, double y1, bool *inside) const {
  double e = strokeExtent;
  double ux0 = std::min(x0, x1) - e, ux1 = std::max(x0, x1) + e;
  double uy0 = std::min(y0, y1) - e, uy1 = std::max(y0, y1) + e;
  double tx[4], ty[4];
  transform(ux0, uy0, &tx[0], &ty[0]);
  transform(ux1, uy0, &tx[1], &ty[1]);
  transform(ux0, uy1, &tx[2], &ty[2]);
  transform(ux1, uy1, &tx[3], &ty[3]);
  int bx0 = rasterFloor(tx[0]), bx1 = bx0, by0 = rasterFloor(ty[0]), by1 = by0;
  for (int i = 1; i < 4; ++i) {
    int fx = rasterFloor(tx[i]), fy = rasterFloor(ty[i]);
    bx0 = std::min(bx0, fx);
    bx1 = std::max(bx1, fx);
    by0 = std::min(by0, fy);
    by1 = std::max(by1, fy);
  }
  if (inside) *inside = bx0 >= colMin && bx1 <= colMax && by0 >= rowMin && by1 <= rowMax;
  return bx1 >= colMin && bx0 <= colMax && by1 >= rowMin && by0 <= rowMax;
}

void RasterStrokeOutlineBuilder::skipPiece(double x, double y) {
  runEnd();
  curX = x;
  curY = y;
  memset(lastEndB, 0, sizeof(lastEndB));
  memset(lastEndA, 0, sizeof(lastEndA));
  memset(lastDir, 0, sizeof(lastDir));
  memset(lastHalfWidth, 0, sizeof(lastHalfWidth));
  prevSkipped = 1;
  if (segmentCount == 0) startHidden = 1;
  ++segmentCount;
}

void RasterStrokeOutlineBuilder::strokeBegin(double x, double y) {
  subpathStartX = curX = x;
  subpathStartY = curY = y;
  memset(firstStartB, 0, sizeof(firstStartB));
  memset(firstStartA, 0, sizeof(firstStartA));
  memset(lastEndB, 0, sizeof(lastEndB));
  memset(lastEndA, 0, sizeof(lastEndA));
  memset(lastDir, 0, sizeof(lastDir));
  memset(lastHalfWidth, 0, sizeof(lastHalfWidth));
  memset(firstDir, 0, sizeof(firstDir));
  memset(firstHalfWidth, 0, sizeof(firstHalfWidth));
  segmentCount = 0;
  prevSkipped = 0;
  startHidden = 0;
  double e = strokeExtent;
  double ax, ay, bx, by;
  transform(x - e, y - e, &ax, &ay);
  transform(x + e, y + e, &bx, &by);
  int x0 = rasterFloor(std::min(ax, bx)), x1 = rasterFloor(std::max(ax, bx));
  int y0 = rasterFloor(std::min(ay, by)), y1 = rasterFloor(std::max(ay, by));
  if (x1 < colMin || x0 > colMax || y1 < rowMin || y0 > rowMax) startHidden = 1;
}

// The join between the last drawn segment and one of direction (dx, dy)
// whose start corners are a and b: gentle round turns become bevels, and
// miters past the limit (or on a reversal) too. *m gets the miter length factor.
int RasterStrokeOutlineBuilder::pickJoin(double dx, double dy, const double *a, const double *b, double *m) const {
  if (lineJoin == 1) {
    double gx = lastEndA[0] - a[0], gy = lastEndA[1] - a[1];
    double wx = b[0] - a[0], wy = b[1] - a[1];
    return gx * gx + gy * gy < 0.09 * (wx * wx + wy * wy) ? 2 : 1;
  }
  if (lineJoin != 0) return lineJoin;
  double c = lastDir[0] * dx + lastDir[1] * dy;
  if (c < -0.9999) return 2;
  double q = std::max(1.0, 2 / (c + 1));
  *m = std::sqrt(q - 1);
  return std::sqrt(q) > miterLimit ? 2 : 0;
}

// Moves a miter tip (or join centre) onto the adjusted outer edge line of a
// segment whose two corners on one end are (ax, ay) and (bx, by), with the
// outer corner (ox, oy).
static void snapToEdge(double ax, double ay, double bx, double by, double ox, double oy, double *tx, double *ty) {
  if (ax == bx) *ty = oy;
  else if (ay == by) *tx = ox;
}

void RasterStrokeOutlineBuilder::strokeLineTo(double x, double y, int first, int last, int closing, bool inRun) {
  double halfW = lineWidth / 2;
  if (closing) {
    if (startHidden || segmentCount < 1 || prevSkipped) return;
    Vec P{x, y};
    Vec d{firstDir[0], firstDir[1]};
    Vec ld{lastDir[0], lastDir[1]};
    Vec Np{lastHalfWidth[0], lastHalfWidth[1]};
    Vec np{-Np.y, Np.x};
    double m = 0;
    int join = pickJoin(d.x, d.y, firstStartA, firstStartB, &m);
    bool outerA = ld.x * d.y - d.x * ld.y < 0;
    double px, py;
    transform(P.x, P.y, &px, &py);
    if (join == 1) {
      Vec N{firstHalfWidth[0], firstHalfWidth[1]};
      loopStart(firstStartA[0], firstStartA[1]);
      loopArcs(P.x, P.y, N.x, N.y, firstStartB[0], firstStartB[1]);
      loopClose();
      return;
    }
    if (join == 2) {
      loopStart(px, py);
      if (outerA) {
        loopLineTo(firstStartA[0], firstStartA[1]);
        loopLineTo(lastEndA[0], lastEndA[1]);
      } else {
        loopLineTo(lastEndB[0], lastEndB[1]);
        loopLineTo(firstStartB[0], firstStartB[1]);
      }
      loopClose();
      return;
    }
    Vec tipU = outerA ? P + np + m * Np : P - np + m * Np;
    double tx, ty;
    transform(tipU.x, tipU.y, &tx, &ty);
    if (strokeAdjust) {
      const double *fo = outerA ? firstStartA : firstStartB;
      const double *lo = outerA ? lastEndA : lastEndB;
      snapToEdge(firstStartA[0], firstStartA[1], firstStartB[0], firstStartB[1], fo[0], fo[1], &tx, &ty);
      snapToEdge(lastEndA[0], lastEndA[1], lastEndB[0], lastEndB[1], lo[0], lo[1], &tx, &ty);
      snapToEdge(firstStartA[0], firstStartA[1], firstStartB[0], firstStartB[1], fo[0], fo[1], &px, &py);
      snapToEdge(lastEndA[0], lastEndA[1], lastEndB[0], lastEndB[1], lo[0], lo[1], &px, &py);
    }
    loopStart(px, py);
    if (outerA) {
      loopLineTo(firstStartA[0], firstStartA[1]);
      loopLineTo(tx, ty);
      loopLineTo(lastEndA[0], lastEndA[1]);
    } else {
      loopLineTo(lastEndB[0], lastEndB[1]);
      loopLineTo(tx, ty);
      loopLineTo(firstStartB[0], firstStartB[1]);
    }
    loopClose();
    return;
  }

  if (x == curX && y == curY) {
    // A zero-length final segment still owes the sub-path its end cap.
    if (last && segmentCount > 0 && !prevSkipped) endCap(curX, curY);
    return;
  }
  if (!piecesInside && !cullBox(curX, curY, x, y)) {
    skipPiece(x, y);
    return;
  }

  Vec P0{curX, curY}, P1{x, y};
  double dx = x - curX, dy = y - curY;
  double len = dx == 0 ? std::fabs(dy) : dy == 0 ? std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
  Vec d{dx / len, dy / len};
  Vec N = halfW * d;
  Vec n{-N.y, N.x};
  double a0[2], b0[2], b1[2], a1[2];
  transform(P0.x + n.x, P0.y + n.y, &a0[0], &a0[1]);
  transform(P0.x - n.x, P0.y - n.y, &b0[0], &b0[1]);
  transform(P1.x - n.x, P1.y - n.y, &b1[0], &b1[1]);
  transform(P1.x + n.x, P1.y + n.y, &a1[0], &a1[1]);

  // Join decision.
  int join = -1;
  double m = 0;
  bool outerA = false;
  if (!(first || segmentCount == 0 || prevSkipped)) {
    join = pickJoin(d.x, d.y, a0, b0, &m);
    outerA = lastDir[0] * d.y - d.x * lastDir[1] < 0;
  }

  // Stroke adjustment of the four corners.
  bool adjusted = false;
  RasterXPathAdjust adjW, adjL;
  if (strokeAdjust && (b0[0] == b1[0] || b0[1] == b1[1])) {
    adjusted = true;
    calcStrokeAdjust(&adjW, b0[0], b0[1], a0[0], a0[1]);
    calcStrokeAdjust(&adjL, b0[0], b0[1], b1[0], b1[1]);
    double *cs[4] = {a0, b0, b1, a1};
    for (double *c : cs) {
      rasterApplyAdjust(&adjW, &c[0], &c[1]);
      rasterApplyAdjust(&adjL, &c[0], &c[1]);
    }
  }
  // The cross coordinate that adjusted projecting caps keep: y for a
  // horizontal segment, x for a vertical one.
  const int axis = !adjusted ? -1 : b0[1] == b1[1] ? 0 : 1;

  // A bevelled piece of a curve carries on the open run: the outer sides
  // meet by the bevel edge, the inner ones cross. The crossed inner sides
  // leave a triangle of opposite turn, which lies inside both pieces as
  // long as each one's inner corner falls within the other's length; where
  // a piece is shorter, the inner side goes round by the outer corner
  // instead, which leaves exactly the bevel that a loop per piece has.
  const bool runnable = inRun && joinedRuns && !adjusted;
  if (runOpen && !(runnable && join == 2 && runCount + 3 <= maxRunPoints)) runEnd();
  if (runOpen) {
    const double reach = std::fabs((lastDir[0] * d.y - lastDir[1] * d.x) * halfW);
    const bool roundOuter = reach > 0.999 * std::min(len, lastLength);
    if (outerA) {
      if (roundOuter) loopLineTo(lastEndA[0], lastEndA[1]);
      loopLineTo(b0[0], b0[1]);
    } else {
      loopLineTo(b0[0], b0[1]);
      if (roundOuter) runPush(lastEndB[0], lastEndB[1]);
    }
    runPush(a0[0], a0[1]);
  } else {
    loopStart(a0[0], a0[1]);
    if (first) {
      if (lineCap == 1) {
        loopArcs(P0.x, P0.y, N.x, N.y, b0[0], b0[1]);
      } else if (lineCap == 2) {
        Vec u1 = P0 + n - N, u2 = P0 - n - N;
        projectingCap(u1.x, u1.y, u2.x, u2.y, a0, b0, axis, true);
      } else {
        loopLineTo(b0[0], b0[1]);
      }
    } else if (join < 0) {
      loopLineTo(b0[0], b0[1]);
    } else if (join == 1) {
      loopArcs(P0.x, P0.y, N.x, N.y, b0[0], b0[1]);
    } else if (join == 2) {
      const double *k = outerA ? lastEndA : lastEndB;
      loopLineTo(k[0], k[1]);
      loopLineTo(b0[0], b0[1]);
    } else {
      Vec Np{lastHalfWidth[0], lastHalfWidth[1]};
      Vec np{-Np.y, Np.x};
      Vec tipU = outerA ? P0 + np + m * Np : P0 - np + m * Np;
      double tx, ty;
      transform(tipU.x, tipU.y, &tx, &ty);
      if (adjusted) {
        const double *o = outerA ? a0 : b0;
        snapToEdge(a0[0], a0[1], b0[0], b0[1], o[0], o[1], &tx, &ty);
        const double *lo = outerA ? lastEndA : lastEndB;
        snapToEdge(lastEndA[0], lastEndA[1], lastEndB[0], lastEndB[1], lo[0], lo[1], &tx, &ty);
      }
      if (outerA) {
        loopLineTo(tx, ty);
        loopLineTo(lastEndA[0], lastEndA[1]);
      } else {
        loopLineTo(lastEndB[0], lastEndB[1]);
        loopLineTo(tx, ty);
      }
      loopLineTo(b0[0], b0[1]);
    }
    runCount = 0;
    runPush(a0[0], a0[1]);
  }

  // Right side; the end edge and the left side back once the run is over.
  loopLineTo(b1[0], b1[1]);
  runPush(a1[0], a1[1]);
  runOpen = true;
  if (!runnable || last) {
    if (last && lineCap == 1) {
      loopArcs(P1.x, P1.y, -N.x, -N.y, a1[0], a1[1]);
    } else if (last && lineCap == 2) {
      Vec u3 = P1 - n + N, u4 = P1 + n + N;
      projectingCap(u3.x, u3.y, u4.x, u4.y, b1, a1, axis, true);
    }
    runEnd();
  }

  curX = x;
  curY = y;
  if (segmentCount == 0) {
    firstDir[0] = d.x;
    firstDir[1] = d.y;
    firstHalfWidth[0] = N.x;
    firstHalfWidth[1] = N.y;
    firstStartA[0] = a0[0];
    firstStartA[1] = a0[1];
    firstStartB[0] = b0[0];
    firstStartB[1] = b0[1];
  }
  lastDir[0] = d.x;
  lastDir[1] = d.y;
  lastHalfWidth[0] = N.x;
  lastHalfWidth[1] = N.y;
  lastEndA[0] = a1[0];
  lastEndA[1] = a1[1];
  lastEndB[0] = b1[0];
  lastEndB[1] = b1[1];
  lastLength = len;
  prevSkipped = 0;
  ++segmentCount;
}

// A projecting cap's edges from corner `from` through the user-space cap
// corners u1 and u2 to corner `to`. Under stroke adjustment (axis 0 for a
// horizontal segment, 1 for a vertical one, -1 without) the cap corners keep
// the cross coordinate of the adjusted corners beside them, so that the cap
// continues the long edges; with snap its edges land on rounded positions too.
void RasterStrokeOutlineBuilder::projectingCap(double u1x, double u1y, double u2x, double u2y, const double *from,
                                               const double *to, int axis, bool snap) {
  double c1[2], c2[2];
  transform(u1x, u1y, &c1[0], &c1[1]);
  transform(u2x, u2y, &c2[0], &c2[1]);
  if (axis >= 0) {
    const int cross = axis == 0 ? 1 : 0;
    c1[cross] = from[cross];
    c2[cross] = to[cross];
    if (snap) {
      RasterXPathAdjust r1, r2;
      calcStrokeAdjust(&r1, from[0], from[1], c1[0], c1[1]);
      calcStrokeAdjust(&r2, c1[0], c1[1], c2[0], c2[1]);
      for (double *c : {c1, c2}) {
        rasterApplyAdjust(&r1, &c[0], &c[1]);
        rasterApplyAdjust(&r2, &c[0], &c[1]);
      }
    }
  }
  loopLineTo(c1[0], c1[1]);
  loopLineTo(c2[0], c2[1]);
  loopLineTo(to[0], to[1]);
}

// An end cap on its own loop B1 -> cap -> A1 -> B1 at the end P1 of the last
// drawn segment (used when the segment that asked for it has zero length).
void RasterStrokeOutlineBuilder::endCap(double px, double py) {
  if (lineCap == 0) return;
  Vec P1{px, py};
  Vec N{lastHalfWidth[0], lastHalfWidth[1]};
  Vec n{-N.y, N.x};
  loopStart(lastEndB[0], lastEndB[1]);
  if (lineCap == 1) {
    loopArcs(P1.x, P1.y, -N.x, -N.y, lastEndA[0], lastEndA[1]);
  } else {
    Vec u3 = P1 - n + N, u4 = P1 + n + N;
    // An end edge along x belongs to a horizontal segment.
    int axis = -1;
    if (strokeAdjust && lastEndA[0] == lastEndB[0]) axis = 0;
    else if (strokeAdjust && lastEndA[1] == lastEndB[1]) axis = 1;
    projectingCap(u3.x, u3.y, u4.x, u4.y, lastEndB, lastEndA, axis, false);
  }
  loopLineTo(lastEndA[0], lastEndA[1]);
  loopClose();
}

void RasterStrokeOutlineBuilder::strokeCurveTo(double x1, double y1, double x2, double y2, double x3, double y3,
                                               double flatness2, int first, int last) {
  double bx0 = std::min(std::min(curX, x1), std::min(x2, x3));
  double bx1 = std::max(std::max(curX, x1), std::max(x2, x3));
  double by0 = std::min(std::min(curY, y1), std::min(y2, y3));
  double by1 = std::max(std::max(curY, y1), std::max(y2, y3));
  // A curve whose stroke lies wholly within the bounds has no piece to skip.
  bool inside = false;
  if (!cullBox(bx0, by0, bx1, by1, &inside)) {
    skipPiece(x3, y3);
    return;
  }
  int savedJoin = lineJoin;
  bool firstPiece = true;
  rasterFlattenCurve(
      curX, curY, x1, y1, x2, y2, x3, y3,
      [&](double, double, double cx1, double cy1, double cx2, double cy2, double, double, double mx, double my) {
        double tmx, tmy, t1x, t1y, t2x, t2y;
        transform(mx, my, &tmx, &tmy);
        transform(cx1, cy1, &t1x, &t1y);
        transform(cx2, cy2, &t2x, &t2y);
        return rasterCurvePieceFlat(t1x, t1y, t2x, t2y, tmx, tmy, flatness2);
      },
      [&](double, double, double ex, double ey, bool lastPiece) {
        piecesInside = inside;
        strokeLineTo(ex, ey, first && segmentCount == 0, last && lastPiece, 0, true);
        piecesInside = false;
        if (firstPiece) {
          firstPiece = false;
          lineJoin = 2;
        }
      });
  runEnd();
  lineJoin = savedJoin;
}

void RasterStrokeOutlineBuilder::strokeEnd(int closed) {
  if (segmentCount > 1 && closed) {
    if (curX != subpathStartX || curY != subpathStartY) {
      strokeLineTo(subpathStartX, subpathStartY, 0, 0, 0);
    }
    strokeLineTo(subpathStartX, subpathStartY, 0, 0, 1);
    return;
  }
  if (segmentCount == 0 && lineCap == 1) {
    double x = subpathStartX, y = subpathStartY;
    double r = lineWidth / 2, k = 0.276142375 * lineWidth;
    double p[26] = {x + r, y,     x + r, y + k, x + k, y + r, x,     y + r, x - k, y + r, x - r, y + k, x - r,
                    y,     x - r, y - k, x - k, y - r, x,     y - r, x + k, y - r, x + r, y - k, x + r, y};
    double t[26];
    for (int i = 0; i < 13; ++i) transform(p[2 * i], p[2 * i + 1], &t[2 * i], &t[2 * i + 1]);
    loopStart(t[0], t[1]);
    for (int i = 0; i < 4; ++i) {
      loopCurveTo(t[2 + 6 * i], t[3 + 6 * i], t[4 + 6 * i], t[5 + 6 * i], t[6 + 6 * i], t[7 + 6 * i]);
    }
    loopClose();
  }
}
