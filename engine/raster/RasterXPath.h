#pragma once

#include "raster/RasterFlatten.h"

class RasterPath;

constexpr unsigned int rasterXPathHoriz = 0x01;
constexpr unsigned int rasterXPathVert = 0x02;
constexpr unsigned int rasterXPathFlip = 0x04;

struct RasterXPathSeg {
  double x0, y0;
  double x1, y1;
  double dxdy;
  double dydx;
  unsigned int flags;
};

// Working record of one stroke-adjust hint: capture windows around the
// lower edge, the middle and the upper edge, and their targets.
struct RasterXPathAdjust {
  int firstPoint, lastPoint;
  int vertical;
  double x0a, x0b;
  double xma, xmb;
  double x1a, x1b;
  double x0, x1, xm;
};

// Windows and targets for two edge coordinates a and b.
void rasterSetupAdjust(RasterXPathAdjust *adj, double a, double b, int vertical);
// Snaps (x, y) by an adjustment record.
void rasterApplyAdjust(const RasterXPathAdjust *adj, double *x, double *y);
// Applies the path's hints to its transformed points (pts has path->length entries).
void rasterAdjustPoints(RasterPath *path, double *ptsX, double *ptsY);

// A path flattened into device-space straight segments.
class RasterXPath {
public:
  RasterXPath(RasterPath *path, double *matrix, double flatness, int closeSubpaths);
  explicit RasterXPath(RasterXPath *other);
  ~RasterXPath();
  RasterXPath(const RasterXPath &) = delete;
  RasterXPath &operator=(const RasterXPath &) = delete;

  void addSegment(double x0, double y0, double x1, double y1);
  void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                double flatness);
  void strokeAdjust(RasterXPathAdjust *adjust, double *x, double *y) { rasterApplyAdjust(adjust, x, y); }
  // Makes room for n more segments; past the segment limit the path is
  // refused instead: its segments go and every later addition is dropped.
  void grow(int n);
  bool isOk() const { return !tooComplex; }
  // Scales the end points to anti-aliasing sub-pixels.
  void aaScale();

  RasterXPathSeg *segments;
  int length;
  int capacity;
  int segmentLimit;
  int tooComplex;

private:
};
