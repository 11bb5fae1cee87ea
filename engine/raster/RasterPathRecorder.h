#pragma once

#include "raster/RasterEdgeSink.h"

class RasterPath;

// Keeps the edges it is given as a device-space path: edges that continue
// one another form one sub-path, closed when it comes back to its start.
// Past the segment limit the path is refused: every later edge is dropped
// and the caller is to use none of it.
class RasterPathRecorder final : public RasterEdgeSink {
public:
  // The path is not owned.
  explicit RasterPathRecorder(RasterPath *pathA) : path(pathA) {}

  void addSegment(double x0, double y0, double x1, double y1) override;
  void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                double flatness) override;
  bool isOk() const { return !tooComplex; }

private:
  void startAt(double x, double y);
  void closeAtStart(double x, double y);
  void checkLimit();

  RasterPath *path;
  bool tooComplex = false;
};
