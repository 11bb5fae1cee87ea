// What the sampled-image routines share: the process-wide budget of one
// decoded image and the interpolation switches, the placement of an image
// matrix on the device, the image area a device rectangle needs, and the
// scale maps between destination and source positions.
#pragma once

#include "raster/RasterTypes.h"

// Budget in MB of one decoded image, and the largest decoded sides before
// the budget applies (the height's name is spelled so by its users).
extern int MAX_SAMPLED_IMAGE_SIZE_MB;
extern int MAX_SAMPLED_IMAGE_WIDTH;
extern int MAX_SAMPLED_IMAGE_HEIHGT;
// Switches that turn a behaviour off when true: bilinear enlargement and
// area averaging while reducing.
extern bool s_bUpscaleInterpolation;
extern bool s_bDownscaleInterpolation;

// mb <= 0 gives 12; the largest side follows from the budget (3 bytes a
// pixel). Budgets beyond rasterMaxSampledImageMB are held there.
void SetRasterImageCacheParams(int mb);
constexpr int rasterMaxSampledImageMB = 2048;
// < 0 leaves a switch, 0 turns the behaviour off, > 0 on.
void SetImageInterpolationParams(int upscale, int downscale);
// The budget in bytes.
long long rasterSampledImageBudget();

// Where an image matrix puts the unit square on the device.
struct RasterImagePlacement {
  int rotated;           // the image's x axis runs closer to the device's y axis
  double xScale, yScale; // along the image's axes, shear removed
  double xShear, yShear; // both 0 for an axis-aligned image
  int tx, ty;            // the device pixel at which drawing starts
  int scaledWidth;       // the image's size in device pixels
  int scaledHeight;
  int xSign, ySign;   // 1 or -1: direction of columns and rows
  int x0, x1, y0, y1; // device box, x1 and y1 one past the last pixel
  RasterClipResult clipRes;
};

// The image area needed to paint the device rectangle xMin..xMax x
// yMin..yMax (relative to the image's starting pixel) from an image of
// imgWidth x imgHeight shown at scaledWidth x scaledHeight, with a margin
// of 3 pixels; false when nothing is needed.
bool CalcNeededImageBox(const double *mat, int xMin, int xMax, int yMin, int yMax, int scaledWidth, int scaledHeight,
                        int imgWidth, int imgHeight, int *x0, int *x1, int *y0, int *y1);

// For each destination index the source index it reads (rounding 0: floor,
// else half up); the last always reads the last source. gfree the result;
// NULL for dstSize <= 0.
int *MapScaleMap(int dstSize, int srcSize, int rounding);
// For each destination index its exact source position.
double *MapScaleMapF(int dstSize, int srcSize);
// Entry i of those maps, without building them.
int mapScaleEntry(int i, int dstSize, int srcSize, int rounding);
double mapScaleEntryF(int i, int dstSize, int srcSize);

// A decoded rectangle of a reduced image: the colour plane (rows of
// (x1 - x0) pixels of nComps bytes) followed, with alpha, by the alpha
// plane (rows of (x1 - x0) bytes).
struct RasterDecodedArea {
  unsigned char *data;
  int nComps;
  int hasAlpha;
  int decodedWidth, decodedHeight; // the reduced image's size
  int x0, y0, x1, y1;              // the rectangle in it, x1 and y1 one past
};

// How placeDecodedArea puts the pixels on the device.
enum RasterPlaceKind : int {
  rasterPlacePipe,    // through the pixel pipe, alpha as shape
  rasterPlaceDirect,  // written into the bitmap (opaque images), through the transfer tables
  rasterPlaceCoverage // one byte a pixel: the fill colour's shape
};
