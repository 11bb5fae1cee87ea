// The sampled-image roads of the raster output device: images decoded only
// over the part the page shows, at no more than the size they are shown
// at, kept in decoded-image cache entries for later draws, and painted by
// the rasteriser's placeDecodedArea. Each returns 0 when it has done the
// work (drawn, nothing visible, or stopped by the abort check), and
// rasterErrEntryFailed, rasterErrModeMismatch or rasterErrDeclined when it
// does not; the device then draws through the general path.
//
// A short image (rows missing from its data) is drawn with zero rows in
// their place and never stored as a complete image.
#pragma once

#include "pdf/gfx/GfxXObject.h"
#include "raster/Raster.h"

class Function;
class Object;
class RasterImageCacheEntry;
class XRef;

// Every image can be drawn here.
bool IsImageDrawable(GfxImageCompressionType compression, int width, int height, int nComps);

// Gray or RGB rows from src (or, with src NULL, the entry's stored copy
// alone) through the pixel pipe. srcMode must be the bitmap's mode, Mono8
// or RGB8. Enlarged images are interpolated when anti-aliased and at least
// 33 x 33, or whatever their size when smooth (the image asks for it).
int drawSampledImage(Raster *raster, ImageRowSource src, void *srcData, RasterColorMode srcMode, int hasAlpha,
                     int width, int height, double *mat, RasterImageCacheEntry *entry, bool smooth = false);

// Opaque 8-bit RGB or CMYK images (and JPEG 2000 streams, decoded at a
// reduced resolution level) written into an RGB8 or BGR8 bitmap through the
// state's transfer tables.
int drawImageRGB(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, int nComps,
                 RasterImageCacheEntry *entry);

// Opaque one-component images of 1, 4 or 8 bits through lookup (a gray
// byte or R, G, B per sample value, built for mode).
int drawImageGray(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, RasterColorMode mode,
                  unsigned char *lookup, int bits, RasterImageCacheEntry *entry);

// Stencil masks painted in the fill colour through the pipe; invert 0
// paints the 0 samples. Needs an entry.
int fillSampledImageMask(Raster *raster, XRef *xref, Object *str, int width, int height, double *mat, int invert,
                         RasterImageCacheEntry *entry);

// Largest encoded JPEG 2000 stream read for decoding.
constexpr long rasterMaxJPXEncodedBytes = 256L << 20;
