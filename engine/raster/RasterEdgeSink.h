#pragma once

// Takes device-space edges: the scan converter, or whatever records the
// outlines that a stroke outline builder produces.
class RasterEdgeSink {
public:
  virtual ~RasterEdgeSink() = default;
  virtual void addSegment(double x0, double y0, double x1, double y1) = 0;
  // A cubic from (x0, y0) to (x3, y3), to be flattened within flatness.
  virtual void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                        double flatness) = 0;
};
