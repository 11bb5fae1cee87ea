/*
 * Allocates and frees a curve's working arrays, sized for rasterMaxCurveSplits + 1 points, and
 * nulls the pointers on release so none dangles.
 */
#include "raster/RasterFlatten.h"

#include "util/gmem.h"

void RasterCurveScratch::alloc() {
  curveX = (double *)gmallocn((rasterMaxCurveSplits + 1) * 3, sizeof(double));
  curveY = (double *)gmallocn((rasterMaxCurveSplits + 1) * 3, sizeof(double));
  curveNext = (int *)gmallocn(rasterMaxCurveSplits + 1, sizeof(int));
}

void RasterCurveScratch::release() {
  gfree(curveX);
  gfree(curveY);
  gfree(curveNext);
  curveX = curveY = nullptr;
  curveNext = nullptr;
}
