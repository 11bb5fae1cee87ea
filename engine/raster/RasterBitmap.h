#pragma once

#include "raster/RasterTypes.h"
#include <cstddef>

// Largest colour or alpha plane that a bitmap allocates, and its largest side.
constexpr long long rasterMaxBitmapBytes = 1LL << 30;
constexpr int rasterMaxBitmapSide = 1 << 24;

// Pixel store: one colour plane in one of the four modes and an optional
// alpha plane (one byte a pixel, always top-down and unpadded).
class RasterBitmap {
public:
  // A size that overflows or exceeds the limits above leaves an empty
  // bitmap (width and height 0, no planes) and isOk() false; the caller
  // reports getError().
  RasterBitmap(int widthA, int heightA, int rowPad, RasterColorMode modeA, int alphaA, int topDown);
  ~RasterBitmap();
  RasterBitmap(const RasterBitmap &) = delete;
  RasterBitmap &operator=(const RasterBitmap &) = delete;

  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getRowStep() const { return rowStep; }
  RasterColorMode getMode() const { return mode; }
  unsigned char *getDataPtr() { return data; }
  unsigned char *getAlphaPtr() { return alpha; }
  bool isOk() const { return error == nullptr; }
  const char *getError() const { return error; }

  // Start of row y of the colour plane, whatever the storage order.
  unsigned char *row(int y) { return data + (ptrdiff_t)y * rowStep; }
  unsigned char *alphaRow(int y) { return alpha + (ptrdiff_t)y * width; }

  void getPixel(int x, int y, unsigned char *pixel);
  unsigned char *takeData();

  // Unpadded row size of a mode, -1 when the width is unusable.
  static int unpaddedRowSize(int width, RasterColorMode mode);

  int width;
  int height;
  int rowStep;
  RasterColorMode mode;
  unsigned char *data;
  unsigned char *alpha;

private:
  const char *error = nullptr;
};
