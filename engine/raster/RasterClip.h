#pragma once

#include "raster/RasterTypes.h"

class RasterBitmap;
class RasterPath;
class RasterXPathScanner;

// The clip-path scanners shared by a clip and its copies; the clips keep
// the list.
class RasterClipPathScanners {
public:
  RasterClipPathScanners() = default;
  ~RasterClipPathScanners();
  RasterClipPathScanners(const RasterClipPathScanners &) = delete;
  RasterClipPathScanners &operator=(const RasterClipPathScanners &) = delete;
  void grow(int n);

  int getLength() const { return length; }

private:
  friend class RasterClip;
  unsigned char *flags = nullptr;
  RasterXPathScanner **scanners = nullptr;
  int length = 0;
  int size = 0;
};

// Clip region: a device rectangle intersected with clip paths.
class RasterClip {
public:
  RasterClip(double x0, double y0, double x1, double y1, int antialiasA);
  explicit RasterClip(RasterClip *other);
  ~RasterClip();
  RasterClip(const RasterClip &) = delete;
  RasterClip &operator=(const RasterClip &) = delete;
  RasterClip *copy() { return new RasterClip(this); }

  void resetScanners();
  void grow(int n) { scanners->grow(n); }
  int clipToRect(double x0, double y0, double x1, double y1);
  int clipToPath(RasterPath *path, double *matrix, double flatness, int eo);
  int test(int x, int y);
  int testRect(int x0, int y0, int x1, int y1);
  int testSpan(int x0, int x1, int y);
  void clipAALine(RasterBitmap *aaBuf, int *x0, int *x1, int y);
  int clipSpanBinary(unsigned char *shape, int y, int x0, int x1);

  // The clip rectangle in device space.
  double getXMin() const { return xMin; }
  double getYMin() const { return yMin; }
  double getXMax() const { return xMax; }
  double getYMax() const { return yMax; }
  // The first and last pixel column and row that can be visible.
  int getXMinI() const { return xMinI; }
  int getYMinI() const { return yMinI; }
  int getXMaxI() const { return xMaxI; }
  int getYMaxI() const { return yMaxI; }
  int getNumPaths() const { return length; }
  // The list this clip shares with its copies (it may hold more entries
  // than this clip's paths).
  const RasterClipPathScanners *getPathScanners() const { return scanners; }
  bool isEmpty() const { return xMaxI < xMinI || yMaxI < yMinI; }

private:
  int antialias;
  double xMin, yMin, xMax, yMax;
  int xMinI, yMinI, xMaxI, yMaxI;
  RasterClipPathScanners *scanners;
  int length;
  int depth;

  void setEmpty();
  // Empty in the integer bounds too.
  void setEmptyAll();
};
