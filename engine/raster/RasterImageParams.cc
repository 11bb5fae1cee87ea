/*
 * Holds the process-wide budget for one decoded image and the interpolation switches, and does the
 * arithmetic that relates device pixels to source pixels. The setters overwrite plain globals, so
 * they belong before the drawing they are meant to affect. CalcNeededImageBox takes device corners
 * back through the image matrix; the scale maps are filled from the single-entry functions, so a
 * table and a direct call agree on each index.
 */
#include "raster/RasterImageParams.h"

#include "util/gmem.h"
#include <algorithm>
#include <cmath>

int MAX_SAMPLED_IMAGE_SIZE_MB = 12;
int MAX_SAMPLED_IMAGE_WIDTH = 2048;
int MAX_SAMPLED_IMAGE_HEIHGT = 2048;
bool s_bUpscaleInterpolation = false;
bool s_bDownscaleInterpolation = false;

void SetRasterImageCacheParams(int mb) {
  int budget = mb > 0 ? std::min(mb, rasterMaxSampledImageMB) : 12;
  MAX_SAMPLED_IMAGE_SIZE_MB = budget;
  // 12 MB gives 4194304 pixels and a side of 2048, matching the initial values above. The product
  // needs 64 bits: 2048 MB is already 2^31 bytes.
  long long pixels = (long long)budget * 1048576 / 3;
  int side = (int)std::sqrt((double)pixels);
  MAX_SAMPLED_IMAGE_WIDTH = side;
  MAX_SAMPLED_IMAGE_HEIHGT = side;
}

void SetImageInterpolationParams(int upscale, int downscale) {
  if (upscale >= 0) s_bUpscaleInterpolation = upscale == 0;
  if (downscale >= 0) s_bDownscaleInterpolation = downscale == 0;
}

long long rasterSampledImageBudget() { return (long long)MAX_SAMPLED_IMAGE_SIZE_MB * 1048576; }

namespace {

// floor(v) held to a range whose products with image sizes fit 64 bits.
long long floorClamped(double v) {
  const double lim = 4.0e12;
  // Only NaN differs from itself; it has no integer value to convert to.
  if (!(v == v)) return 0;
  if (v < -lim) return (long long)-lim;
  if (v > lim) return (long long)lim;
  return (long long)std::floor(v);
}

} // namespace

bool CalcNeededImageBox(const double *mat, int xMin, int xMax, int yMin, int yMax, int scaledWidth, int scaledHeight,
                        int imgWidth, int imgHeight, int *x0, int *x1, int *y0, int *y1) {
  double a = mat[0], b = mat[1], c = mat[2], d = mat[3];
  double det = a * d - c * b;
  if (det == 0 || scaledWidth <= 0 || scaledHeight <= 0) return false;
  const int cx[4] = {xMin, xMin, xMax, xMax};
  const int cy[4] = {yMin, yMax, yMax, yMin};
  long long colMin = 0, colMax = 0, rowMin = 0, rowMax = 0;
  for (int k = 0; k < 4; ++k) {
    // Inverse of the matrix without its translation, as the rectangle is relative to the image's
    // start. With 1000 columns shown at 100, u = 0.25 gives device step 25 and column 250.
    double u = (d * cx[k] - c * cy[k]) / det;
    double v = (-b * cx[k] + a * cy[k]) / det;
    long long col = (long long)imgWidth * floorClamped(scaledWidth * u + 0.5) / scaledWidth;
    long long row = (long long)imgHeight * floorClamped(scaledHeight * v + 0.5) / scaledHeight;
    if (k == 0 || col < colMin) colMin = col;
    if (k == 0 || col > colMax) colMax = col;
    if (k == 0 || row < rowMin) rowMin = row;
    if (k == 0 || row > rowMax) rowMax = row;
  }
  colMin = std::max(colMin - 3, 0LL);
  rowMin = std::max(rowMin - 3, 0LL);
  colMax = std::min(colMax + 3, (long long)imgWidth);
  rowMax = std::min(rowMax + 3, (long long)imgHeight);
  // A rectangle well outside the image leaves a minimum above its clamped maximum.
  if (colMin > colMax || rowMin > rowMax) return false;
  *x0 = (int)colMin;
  *x1 = (int)colMax;
  *y0 = (int)rowMin;
  *y1 = (int)rowMax;
  return true;
}

int mapScaleEntry(int i, int dstSize, int srcSize, int rounding) {
  if (i >= dstSize - 1) return srcSize - 1;
  double x = i * ((double)srcSize / dstSize);
  if (!rounding) return (int)std::floor(x);
  int v = (int)std::floor(x + 0.5);
  // Rounding can step past the end when enlarging: entry 8 of 10 from 2 sources is 1.6, rounds to
  // 2 and is held to 1.
  return std::clamp(v, 0, srcSize - 1);
}

double mapScaleEntryF(int i, int dstSize, int srcSize) {
  if (i >= dstSize - 1) return srcSize - 1;
  return i * ((double)srcSize / dstSize);
}

int *MapScaleMap(int dstSize, int srcSize, int rounding) {
  if (dstSize <= 0) return nullptr;
  int *map = (int *)gmallocn(dstSize, (int)sizeof(int));
  for (int i = 0; i < dstSize; ++i) map[i] = mapScaleEntry(i, dstSize, srcSize, rounding);
  return map;
}

double *MapScaleMapF(int dstSize, int srcSize) {
  if (dstSize <= 0) return nullptr;
  double *map = (double *)gmallocn(dstSize, (int)sizeof(double));
  for (int i = 0; i < dstSize; ++i) map[i] = mapScaleEntryF(i, dstSize, srcSize);
  return map;
}
