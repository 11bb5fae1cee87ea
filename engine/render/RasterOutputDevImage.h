// The raster output device's image records, read by its row sources, and
// the byte converters of common 8-bit RGB and CMYK images.
#pragma once

#include "raster/RasterTypes.h"

class GfxImageColorMap;
class ImageStream;
class RasterBitmap;

struct ImageMaskSourceData {
  ImageStream *imgStr;
  int invertByte; // 1 for a normal stencil mask: samples of 0 paint
  int width, height;
  int y; // rows delivered
};

struct ImageSourceData {
  ImageStream *imgStr;
  GfxImageColorMap *colorMap;
  unsigned char *lookup; // one-component images: bytes per sample value
  int *maskColors;       // colour-key ranges (min, max) per component, or NULL
  RasterBitmap *mask;    // explicit mask rows, or NULL
  int maskFormat;        // 1: Mono1 bits, 8: Mono8 bytes
  RasterColorMode colorMode;
  int width, height;
  int y;
  int sourceType;
};

struct MatteSourceData {
  ImageStream *imgStr;
  ImageStream *maskStr;
  GfxImageColorMap *colorMap;
  int matte;
  unsigned char matteColor[3];
  unsigned char *maskLookup; // alpha per mask sample value
  unsigned char *lookup;
  RasterColorMode colorMode;
  int width, height;
  int y;
  int sourceType;
};

// 1 identity-Decode 8-bit RGB, 2 inverted RGB, 3 identity CMYK, 4 inverted
// CMYK, 0 anything else (the colour map's route).
int GetImageDataColorSourceType(GfxImageColorMap *colorMap, unsigned char *lookup, RasterColorMode mode);

void RGBI2GRAY(unsigned char *src, unsigned char *dest, int n);
void CMYK2GRAY(unsigned char *src, unsigned char *dest, int n);
void CMYKI2GRAY(unsigned char *src, unsigned char *dest, int n);
void CMYKI2RGB(unsigned char *src, unsigned char *dest, int n);
