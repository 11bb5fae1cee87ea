// The blend functions of the PDF blend modes, per pixel on rasteriser
// colours (1 or 3 bytes), and the table by GfxBlendMode that the device
// installs (none for Normal).
#pragma once

#include "raster/RasterBlend.h"
#include "raster/RasterTypes.h"

void rasterOutBlendColorDodge(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendColorBurn(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendHardLight(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendSoftLight(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendDifference(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendExclusion(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
// Non-separable: on the three colour bytes; in Mono1 and Mono8 the
// destination stays.
void rasterOutBlendHue(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendSaturation(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendColor(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendLuminosity(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);

// Luminosity of a colour, and the colour with its saturation or luminosity
// replaced (results as ints; setLum brings them back into 0..255).
int rasterOutLum(int r, int g, int b);
void rasterOutSetSat(int r, int g, int b, int s, int *rOut, int *gOut, int *bOut);
void rasterOutSetLum(int r, int g, int b, int l, int *rOut, int *gOut, int *bOut);

extern const RasterBlendFunc rasterOutBlendFuncs[16];
