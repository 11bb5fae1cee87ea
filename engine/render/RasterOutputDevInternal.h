// The raster output device's records of Type 3 glyphs being drawn and of
// open transparency groups, shared by its source files.
#pragma once

#include "raster/RasterTypes.h"
#include "render/RasterOutputDev.h"
#include "render/RasterT3FontCache.h"

class GfxColorSpace;

struct RasterOutputDev::T3GlyphStack {
  unsigned int code;
  RefPtr<T3FontCache> cache; // counted under the Type 3 cache mutex
  T3FontCacheTag *cacheTag;  // the tag being filled, or null
  T3FontCacheTag privateTag; // a glyph too large to cache
  bool hasPrivateTag;
  RasterBitmap *origBitmap; // the page's, while the glyph draws into its own
  Raster *origRaster;
  double origCTM4, origCTM5;
  unsigned long seq; // order of creation among glyphs and groups
  T3GlyphStack *next;
};

struct RasterOutputDev::TranspGroup {
  int tx, ty;                        // the group bitmap's corner in the enclosing bitmap
  RasterBitmap *groupBitmap;         // owned by the record once the group ended
  GfxColorSpace *blendingColorSpace; // not counted; may be null
  int isolated;
  int knockout;
  bool forSoftMask;
  RasterBitmap *savedBitmap; // the enclosing bitmap and rasteriser
  Raster *savedRaster;
  RasterColorMode savedColorMode; // a soft mask's group may draw in another mode
  bool ended;
  bool refused; // over the budget: drawn into a scratch bitmap and dropped
  unsigned long seq;
  TranspGroup *next;
};
