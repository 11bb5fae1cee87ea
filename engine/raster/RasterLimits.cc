/*
 * Defines the adjustable limits on path complexity and the shared routine that reports a path
 * refused for its size.
 */
#include "raster/RasterLimits.h"

#include "util/Error.h"

std::atomic<int> rasterMaxPathSegments{rasterDefaultMaxPathSegments};
std::atomic<int> rasterMaxCrossings{rasterDefaultMaxCrossings};
std::atomic<int> rasterMaxSortScratch{rasterDefaultMaxSortScratch};

int rasterRefuseComplexPath() {
  error(errSyntaxError, -1, "Path too complex to rasterize");
  return rasterErrPathTooComplex;
}
