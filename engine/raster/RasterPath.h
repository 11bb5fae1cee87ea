#pragma once

// Point flags.
constexpr unsigned char rasterPathFirst = 0x01;
constexpr unsigned char rasterPathLast = 0x02;
constexpr unsigned char rasterPathClosed = 0x04;
constexpr unsigned char rasterPathCurve = 0x08;

// moveTo's refusal to leave a sub-path of one point behind.
constexpr int rasterPathErrLonePoint = 3;

struct RasterPathPoint {
  double x, y;
};

// Two parallel axis-aligned edges (by the index of their first points) and
// the range of points that snap with them.
struct RasterPathHint {
  int edge0, edge1;
  int firstPoint, lastPoint;
};

// A path in user or glyph space: points with sub-path and curve flags, and
// optional stroke-adjust hints.
class RasterPath {
public:
  explicit RasterPath(int n = 0);
  explicit RasterPath(RasterPath *other);
  ~RasterPath();
  RasterPath(const RasterPath &) = delete;
  RasterPath &operator=(const RasterPath &) = delete;

  // 0, or rasterPathErrLonePoint when the current sub-path is a single point.
  int moveTo(double x, double y);
  int lineTo(double x, double y);
  int curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  int close(int force = 0);
  void addStrokeAdjustHint(int edge0, int edge1, int firstPoint, int lastPoint);
  void offset(double dx, double dy);
  int getCurPt(double *x, double *y);
  void append(RasterPath *other);
  void grow(int n);

  int getLength() const { return length; }
  int getCurveCount() const { return curveCount; }
  int getHintCount() const { return hintCount; }
  bool noCurrentPoint() const { return subpathStart == length; }
  bool onePointSubpath() const { return subpathStart == length - 1; }

  RasterPathPoint *points;
  unsigned char *flags;
  int length;
  int capacity;
  int subpathStart;
  int curveCount;
  RasterPathHint *hints;
  int hintCount;
  int hintCapacity;
};
