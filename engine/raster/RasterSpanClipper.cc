/*
 * Copies a span's coverage into the rasteriser's shared shape row and lets the clip cut it there,
 * by coverage or by whole pixels.
 */
#include "raster/RasterSpanClipper.h"

#include "raster/Raster.h"
#include "raster/RasterClip.h"
#include <cstring>

bool RasterSpanClipper::clipToShapeRow(int x0, int x1, int y, unsigned char *shape, unsigned char **out) {
  if (x1 < x0) return false;
  unsigned char *row = raster->shapeRow;
  // The row is indexed by device x, so the span starts at row + x0. A shape already there is not
  // copied onto itself.
  if (!shape) memset(row + x0, 255, x1 - x0 + 1);
  else if (shape != row + x0) memcpy(row + x0, shape, x1 - x0 + 1);
  *out = row + x0;
  if (kind == RasterSpanClipKind::antialiased) return raster->clipSpan(row, y, x0, x1) != 0;
  return raster->getClip()->clipSpanBinary(row, y, x0, x1) != 0;
}

void RasterSpanClipper::clipCells(RasterBitmap *cells, int *x0, int *x1, int y) {
  if (kind != RasterSpanClipKind::none) raster->getClip()->clipAALine(cells, x0, x1, y);
}

RasterSpanClipKind Raster::spanClipKind() const {
  return vectorAntialias ? RasterSpanClipKind::antialiased : RasterSpanClipKind::binary;
}
