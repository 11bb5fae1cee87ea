#pragma once

#include "raster/RasterFlatten.h"
#include "raster/RasterXPath.h"

class RasterEdgeSink;
class RasterPath;

// Turns a stroked path into outline loops: every segment adds one closed
// loop (with its caps and joins) to the sink, all loops turning the same
// way, so the nonzero rule fills their union. The outline is built in user
// space and each point is transformed just before it goes out; pieces whose
// stroke cannot reach the pixel bounds are skipped. With joined runs, the
// flattened pieces of a curve go out as one loop instead (one side forward,
// the other back): it crosses itself at inner joins, but its nonzero fill is
// still the union of the pieces' loops, with a fraction of their crossings.
class RasterStrokeOutlineBuilder {
public:
  // The sink is not owned; the bounds are the first and last pixel row and
  // column that matter (rows before columns).
  RasterStrokeOutlineBuilder(RasterEdgeSink *sinkA, int rowMinA, int rowMaxA, int colMinA, int colMaxA);
  RasterStrokeOutlineBuilder(const RasterStrokeOutlineBuilder &) = delete;
  RasterStrokeOutlineBuilder &operator=(const RasterStrokeOutlineBuilder &) = delete;

  // For sinks that fill the outline by the nonzero rule as a whole; others
  // need each loop simple.
  void setJoinedRuns(bool on) { joinedRuns = on; }

  // The matrix must stay valid while the builder works on it.
  void addStrokePath(RasterPath *path, double *matrixA, double flatnessA, double lineWidthA, int lineCapA,
                     int lineJoinA, double miterLimitA, int strokeAdjustA);
  void setStrokeParams(double *matrixA, double flatnessA, double lineWidthA, int lineCapA, int lineJoinA,
                       double miterLimitA, int strokeAdjustA);
  void strokeBegin(double x, double y);
  void strokeLineTo(double x, double y, int first, int last, int closing, bool inRun = false);
  void strokeCurveTo(double x1, double y1, double x2, double y2, double x3, double y3, double flatness2, int first,
                     int last);
  void strokeEnd(int closed);
  void calcStrokeAdjust(RasterXPathAdjust *adjust, double x0, double y0, double x1, double y1);

  RasterEdgeSink *sink;
  int rowMin, rowMax, colMin, colMax;
  double *matrix;
  double flatness;

  // Parameters and per-sub-path state.
  double lineWidth, miterLimit;
  int lineCap, lineJoin, strokeAdjust;
  double strokeExtent;
  double subpathStartX, subpathStartY;
  double curX, curY;
  double firstStartB[2], firstStartA[2];
  double lastEndB[2], lastEndA[2];
  double lastDir[2], lastHalfWidth[2];
  double firstDir[2], firstHalfWidth[2];
  int segmentCount;
  int prevSkipped;
  int startHidden;

private:
  // Inline: every corner of every piece comes through here.
  void transform(double x, double y, double *tx, double *ty) const {
    const double *m = matrix;
    *tx = m[0] * x + m[2] * y + m[4];
    *ty = m[1] * x + m[3] * y + m[5];
  }
  // Whether the stroke of the box can reach the bounds; *inside, when
  // given, whether it lies wholly within them.
  bool cullBox(double x0, double y0, double x1, double y1, bool *inside = nullptr) const;
  void skipPiece(double x, double y);
  void loopStart(double x, double y);
  void loopLineTo(double x, double y);
  void loopCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void loopClose();
  void loopArcs(double px, double py, double nx, double ny, double ex, double ey);
  void endCap(double px, double py);
  void projectingCap(double u1x, double u1y, double u2x, double u2y, const double *from, const double *to, int axis,
                     bool snap);
  int pickJoin(double dx, double dy, const double *a, const double *b, double *m) const;
  void loopPoint(double x, double y);
  void loopFlush();
  void runPush(double x, double y);
  void runEnd();
  double loopX = 0, loopY = 0, loopStartX = 0, loopStartY = 0;
  // The points of the loop's straight run not yet given to the sink: a run
  // goes in as one polyline, which the scanner takes without a call per
  // edge. Every loop ends closed, and its last run given.
  static constexpr int maxLoopPoints = 64;
  double loopPoints[2 * maxLoopPoints];
  int loopCount = 0;
  // The open run of curve pieces: the far side's points in drawing order,
  // given back to front when the run closes. A full buffer closes the run.
  static constexpr int maxRunPoints = 64;
  double runPoints[2 * maxRunPoints];
  int runCount = 0;
  bool runOpen = false;
  bool joinedRuns = false;
  double lastLength = 0;
  // Set while a curve whose stroke lies within the bounds gives its pieces.
  bool piecesInside = false;
};
