#pragma once

#include "raster/RasterFlatten.h"
#include "raster/RasterXPath.h"

class RasterBitmap;
class RasterPath;

// One edge's crossing of one scanner row.
struct RasterCrossing {
  int row;
  int x0, x1;
  int winding;
};

// Scan converter: takes device-space geometry (paths, segments, curves, or
// stroke outlines that it builds itself) and answers span queries per row.
// With anti-aliasing all units are 4x4 sub-pixels.
class RasterXPathScanner {
public:
  RasterXPathScanner(int eoA, int antialiasA, int rowMinA, int rowMaxA, int colMinA, int colMaxA);
  explicit RasterXPathScanner(RasterXPathScanner *other);
  ~RasterXPathScanner();
  RasterXPathScanner(const RasterXPathScanner &) = delete;
  RasterXPathScanner &operator=(const RasterXPathScanner &) = delete;

  void addPath(RasterPath *path, double *matrixA, double flatnessA);
  void addSegment(double x0, double y0, double x1, double y1);
  void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                double flatnessA);
  void doStrokeAdjust(RasterXPathAdjust *adjust, double *x, double *y) { rasterApplyAdjust(adjust, x, y); }

  // Stroke outline builder.
  void calcStrokeAdjust(RasterXPathAdjust *adjust, double x0, double y0, double x1, double y1);
  void setStrokeParams(double *matrixA, double flatnessA, double lineWidthA, int lineCapA, int lineJoinA,
                       double miterLimitA, int strokeAdjustA);
  void strokeBegin(double x, double y);
  void strokeLineTo(double x, double y, int first, int last, int closing);
  void strokeCurveTo(double x1, double y1, double x2, double y2, double x3, double y3, double flatness2, int first,
                     int last);
  void strokeEnd(int closed);
  void addStrokePath(RasterPath *path, double *matrixA, double flatnessA, double lineWidthA, int lineCapA,
                     int lineJoinA, double miterLimitA, int strokeAdjustA);

  void computeIntersections();
  void getBBoxAA(int *xMinA, int *yMinA, int *xMaxA, int *yMaxA);
  void getSpanBounds(int y, int *spanXMin, int *spanXMax);
  int test(int x, int y);
  int testSpan(int x0, int x1, int y);
  int getNextSpan(int y, int *x0, int *x1);
  void renderAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y);
  void clipAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y);
  int clipSpanBinary(unsigned char *shape, int y, int x0, int x1);

  RasterCurveScratch fillScratch;
  double *matrix;
  double flatness;

  // Stroke builder parameters and per-sub-path state.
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
  RasterCurveScratch strokeScratch;

  int eo;
  int antialias;
  int xMin, yMin, xMax, yMax;
  int clipYMin, clipYMax, clipXMin, clipXMax;
  int rowMin, rowMax, colMin, colMax;
  int partialClip;
  RasterCrossing *crossings;
  int crossingCount;
  int crossingCapacity;
  int *rowStart;
  int cursorRow, cursorIndex, cursorWinding;

private:
  bool inside(int w) const { return eo ? (w & 1) != 0 : w != 0; }
  void addCrossing(int row, int x0, int x1, int winding);
  void extendX(int x);
  void extendY(int y);
  bool rowRange(int y, int *start, int *end) const;
  bool nextSpan(int end, int *idx, int *wind, int *s, int *e) const;
  // Stroke builder helpers (device-space loop output).
  void transform(double x, double y, double *tx, double *ty) const;
  bool cullBox(double x0, double y0, double x1, double y1) const;
  void skipPiece(double x, double y);
  void loopStart(double x, double y);
  void loopLineTo(double x, double y);
  void loopCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void loopClose();
  void loopArcs(double px, double py, double nx, double ny, double ex, double ey);
  void endCap(double px, double py);
  int pickJoin(double dx, double dy, const double *a, const double *b, double *m) const;
  double loopX = 0, loopY = 0, loopStartX = 0, loopStartY = 0;
};
