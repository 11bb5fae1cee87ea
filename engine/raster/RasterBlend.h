#pragma once

#include "raster/RasterTypes.h"

// The blend functions that the pixel pipes compute inline (Multiply, Screen,
// Overlay) or that a fill can skip when they cannot change the target
// (Multiply, Darken, Lighten). The output device's blend-mode table points
// at these for the matching modes.
void rasterOutBlendMultiply(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendScreen(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendOverlay(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendDarken(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
void rasterOutBlendLighten(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm);
