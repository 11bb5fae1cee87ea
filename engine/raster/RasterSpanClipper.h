#pragma once

#include "raster/RasterPipe.h"

class Raster;
class RasterBitmap;
class RasterClip;

// How an operation's spans are cut by the clip's paths: not at all (the
// operation keeps to the clip rectangle itself), pixel by pixel, or by
// anti-aliased coverage.
enum class RasterSpanClipKind { none, binary, antialiased };

// The stage between what produces spans (fills, strokes, glyphs, images,
// shadings, compositing) and the pixel pipe: cuts each span by the clip's
// paths into the rasteriser's shape row and hands what is left to the pipe.
// The kind is chosen once per operation.
class RasterSpanClipper {
public:
  RasterSpanClipper(Raster *rasterA, RasterPipe *pipeA, RasterSpanClipKind kindA)
      : raster(rasterA), pipe(pipeA), kind(kindA) {}

  // Clips x0..x1 of row y with shape bytes from x0 (null: all covered):
  // *out gets the bytes for the pipe, the caller's own when nothing clips,
  // else the clipped copy in the shape row. False when no pixel shows.
  bool clip(int x0, int x1, int y, unsigned char *shape, unsigned char **out) {
    if (kind == RasterSpanClipKind::none) {
      *out = shape;
      return true;
    }
    return clipToShapeRow(x0, x1, y, shape, out);
  }

  // Clips the span and draws what shows; colours as the pipe takes them.
  void draw(int x0, int x1, int y, unsigned char *shape, unsigned char *colors) {
    unsigned char *s;
    if (clip(x0, x1, y, shape, &s)) pipe->draw(x0, x1, y, s, colors);
  }

  // Clears the sub-pixels that the clip's paths hide from an anti-aliased
  // row of cells (the rasteriser's row buffer) and narrows x0..x1 to the
  // clip rectangle; nothing when the spans are not clipped.
  void clipCells(RasterBitmap *cells, int *x0, int *x1, int y);

private:
  bool clipToShapeRow(int x0, int x1, int y, unsigned char *shape, unsigned char **out);

  Raster *raster;
  RasterPipe *pipe;
  RasterSpanClipKind kind;
};
