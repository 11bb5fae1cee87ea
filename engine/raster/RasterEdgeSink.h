#pragma once

// Takes device-space edges: the scan converter, or whatever records the
// outlines that a stroke outline builder produces.
class RasterEdgeSink {
public:
  virtual ~RasterEdgeSink() = default;
  virtual void addSegment(double x0, double y0, double x1, double y1) = 0;
  // The segments from each of n points (x, y pairs in xy) to the next, as
  // addSegment takes them one after the other.
  virtual void addPolyline(const double *xy, int n) {
    for (int i = 0; i + 1 < n; ++i) addSegment(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]);
  }
  // A cubic from (x0, y0) to (x3, y3), to be flattened within flatness.
  virtual void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                        double flatness) = 0;
};
