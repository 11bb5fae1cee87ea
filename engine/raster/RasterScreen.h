#pragma once

struct RasterScreenParams {
  int type; // 0 dispersed, 1 clustered, 2 stochastic clustered
  int size;
  int dotRadius;
  double gamma;
  double blackThreshold;
  double whiteThreshold;
};

// Halftone threshold matrix for one-bit drawing.
class RasterScreen {
public:
  explicit RasterScreen(RasterScreenParams *params);
  explicit RasterScreen(RasterScreen *other);
  ~RasterScreen();
  RasterScreen(const RasterScreen &) = delete;
  RasterScreen &operator=(const RasterScreen &) = delete;
  RasterScreen *copy() { return new RasterScreen(this); }

  // Threshold of device pixel (x, y); a gray value at or above it is white.
  unsigned char get(int x, int y) const { return thresholds[((y & sizeMask) << sizeLog2) + (x & sizeMask)]; }
  int test(int x, int y, unsigned char value) const { return value >= get(x, y); }

  static RasterScreenParams defaultParams;

  unsigned char *thresholds;
  int size;
  int sizeMask;
  int sizeLog2;

private:
  void buildDispersedMatrix(int i, int j, int val, int delta, int offset);
  void buildClusteredMatrix();
  void buildSCDMatrix(int r);
  int distance(int x0, int y0, int x1, int y1);
};
