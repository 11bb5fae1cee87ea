/*
 * Computes the blended colour of a source and a destination pixel, one component at a time, on
 * bytes where 255 is full intensity. Alpha takes no part, and the colour mode decides how many
 * bytes are read and written.
 */
#include "raster/RasterBlend.h"

namespace {
int nComps(RasterColorMode cm) { return rasterColorModeNComps[cm]; }
} // namespace

void rasterOutBlendMultiply(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  for (int i = 0; i < nComps(cm); ++i) blend[i] = (unsigned char)roundDiv255(src[i] * dest[i]);
}

void rasterOutBlendScreen(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  for (int i = 0; i < nComps(cm); ++i) {
    blend[i] = (unsigned char)(src[i] + dest[i] - roundDiv255(src[i] * dest[i]));
  }
}

void rasterOutBlendOverlay(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  for (int i = 0; i < nComps(cm); ++i) {
    // Both branches stay within a byte where they meet: src 255 on dest 127 gives 64770 / 255 =
    // 254, and src 0 on dest 128 gives 255 - 2 * 127 = 1.
    blend[i] = (unsigned char)(dest[i] < 128 ? roundDiv255(2 * src[i] * dest[i])
                                             : 255 - 2 * roundDiv255((255 - src[i]) * (255 - dest[i])));
  }
}

void rasterOutBlendDarken(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  for (int i = 0; i < nComps(cm); ++i) blend[i] = dest[i] < src[i] ? dest[i] : src[i];
}

void rasterOutBlendLighten(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  for (int i = 0; i < nComps(cm); ++i) blend[i] = dest[i] > src[i] ? dest[i] : src[i];
}
