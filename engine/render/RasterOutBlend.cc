/*
 * Computes the PDF blend modes on 8-bit colours, one pixel per call, from a source and a
 * destination into blend. The separable modes hand perComponent an integer formula of source s and
 * destination d. The non-separable ones combine the hue, saturation and luminosity of the two
 * colours through rasterOutSetSat and rasterOutSetLum, and in gray modes return the destination.
 * The table at the end leads from a mode number to its function.
 */
#include "render/RasterOutBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int nComps(RasterColorMode cm) { return rasterColorModeNComps[cm]; }

// The formula works in int and may stray outside 0..255; the clamp brings it back.
template <typename F>
void perComponent(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm, F f) {
  for (int i = 0; i < nComps(cm); ++i) blend[i] = (unsigned char)std::clamp(f(src[i], dest[i]), 0, 255);
}

bool colour(RasterColorMode cm) { return cm == RGB8 || cm == BGR8; }

void keepDest(unsigned char *dest, unsigned char *blend) { blend[0] = dest[0]; }

int sat(int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}); }

void store(unsigned char *blend, int r, int g, int b) {
  blend[0] = (unsigned char)std::clamp(r, 0, 255);
  blend[1] = (unsigned char)std::clamp(g, 0, 255);
  blend[2] = (unsigned char)std::clamp(b, 0, 255);
}

} // namespace

void rasterOutBlendColorDodge(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  // A source of 255 is taken out first because the divisor would be 0. With s = 128 and d = 64 the
  // result is 64 * 255 / 127 = 128.
  perComponent(src, dest, blend, cm, [](int s, int d) { return s == 255 ? 255 : std::min(255, d * 255 / (255 - s)); });
}

void rasterOutBlendColorBurn(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  perComponent(src, dest, blend, cm, [](int s, int d) {
    if (d == 255) return 255;
    // Also catches s = 0, since 255 - d is at least 1 here, so the division below has a non-zero
    // divisor.
    if (s <= 255 - d) return 0;
    // Doubling both sides and adding s rounds to nearest. For s = 128 and d = 200: (55 * 510 +
    // 128) / 256 = 110, result 145.
    return 255 - ((255 - d) * 510 + s) / (2 * s);
  });
}

void rasterOutBlendHardLight(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  // Multiplies in the dark half and screens in the light half: over d = 100, s = 64 gives 50 and s
  // = 128 gives 255 - 154 = 101.
  perComponent(src, dest, blend, cm,
               [](int s, int d) { return s < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255; });
}

void rasterOutBlendSoftLight(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  perComponent(src, dest, blend, cm, [](int s, int d) {
    if (s < 128) return d - (255 - 2 * s) * (255 - d) * d / 65025;
    // The square root is too steep near black, so a cubic replaces it below 64; the two meet there
    // at about 127. For d = 32 the cubic gives 87, which is also the result for s = 255.
    int x = d >= 64 ? (int)std::sqrt(255.0 * d) : ((1020 - (3060 - 16 * d) * d / 255) * d) / 255;
    return d + (2 * s - 255) * (x - d) / 255;
  });
}

void rasterOutBlendDifference(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  perComponent(src, dest, blend, cm, [](int s, int d) { return std::abs(d - s); });
}

void rasterOutBlendExclusion(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  // A black source leaves d, a white one inverts it to 255 - d.
  perComponent(src, dest, blend, cm, [](int s, int d) { return s + d - 2 * s * d / 255; });
}

// The weights add up to 255, and the added 255 makes a gray of value v come out as exactly v,
// white included.
int rasterOutLum(int r, int g, int b) { return (77 * r + 150 * g + 28 * b + 255) >> 8; }

void rasterOutSetSat(int r, int g, int b, int s, int *rOut, int *gOut, int *bOut) {
  // Sorts pointers to the outputs, not values, so that a result lands in its own channel. For 200,
  // 100, 50 and s = 75 the middle becomes 50 * 75 / 150 = 25, giving 75, 25, 0.
  int *c[3] = {rOut, gOut, bOut};
  *rOut = r;
  *gOut = g;
  *bOut = b;
  // Order the three: min, mid, max.
  std::sort(c, c + 3, [](int *x, int *y) { return *x < *y; });
  int *mn = c[0], *mid = c[1], *mx = c[2];
  if (*mx > *mn) {
    *mid = (*mid - *mn) * s / (*mx - *mn);
    *mx = s;
  } else {
    *mid = *mx = 0;
  }
  *mn = 0;
}

void rasterOutSetLum(int r, int g, int b, int l, int *rOut, int *gOut, int *bOut) {
  // Shifts the colour to the wanted luminosity, then pulls it towards its gray if a channel left
  // the range. Pure 200, 0, 0 has luminosity 61; for l = 200 it shifts to 339, 139, 139 and is
  // pulled in to 255, 175, 175.
  int d = l - rasterOutLum(r, g, b);
  r += d;
  g += d;
  b += d;
  int lum = rasterOutLum(r, g, b);
  int n = std::min({r, g, b}), x = std::max({r, g, b});
  // Just one end is pulled in; what still sticks out at the other is left to the clamps.
  if (n < 0 && lum - n > 0) {
    r = lum + (r - lum) * lum / (lum - n);
    g = lum + (g - lum) * lum / (lum - n);
    b = lum + (b - lum) * lum / (lum - n);
  } else if (x > 255 && x - lum > 0) {
    r = lum + (r - lum) * (255 - lum) / (x - lum);
    g = lum + (g - lum) * (255 - lum) / (x - lum);
    b = lum + (b - lum) * (255 - lum) / (x - lum);
  }
  *rOut = std::clamp(r, 0, 255);
  *gOut = std::clamp(g, 0, 255);
  *bOut = std::clamp(b, 0, 255);
}

void rasterOutBlendHue(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  if (!colour(cm)) return keepDest(dest, blend);
  int r, g, b;
  rasterOutSetSat(src[0], src[1], src[2], sat(dest[0], dest[1], dest[2]), &r, &g, &b);
  // Changing the saturation moved the luminosity, so the destination's is put back last. The
  // colours go in by value, so the same variables can take the results.
  rasterOutSetLum(r, g, b, rasterOutLum(dest[0], dest[1], dest[2]), &r, &g, &b);
  store(blend, r, g, b);
}

void rasterOutBlendSaturation(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  if (!colour(cm)) return keepDest(dest, blend);
  int r, g, b;
  rasterOutSetSat(dest[0], dest[1], dest[2], sat(src[0], src[1], src[2]), &r, &g, &b);
  rasterOutSetLum(r, g, b, rasterOutLum(dest[0], dest[1], dest[2]), &r, &g, &b);
  store(blend, r, g, b);
}

void rasterOutBlendColor(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  if (!colour(cm)) return keepDest(dest, blend);
  int r, g, b;
  rasterOutSetLum(src[0], src[1], src[2], rasterOutLum(dest[0], dest[1], dest[2]), &r, &g, &b);
  store(blend, r, g, b);
}

void rasterOutBlendLuminosity(unsigned char *src, unsigned char *dest, unsigned char *blend, RasterColorMode cm) {
  if (!colour(cm)) return keepDest(dest, blend);
  int r, g, b;
  rasterOutSetLum(dest[0], dest[1], dest[2], rasterOutLum(src[0], src[1], src[2]), &r, &g, &b);
  store(blend, r, g, b);
}

// The position is the mode number that updateBlendMode looks up, so the order must follow that
// numbering. The null at 0 leaves Normal without a blend function.
const RasterBlendFunc rasterOutBlendFuncs[16] = {
    nullptr,
    rasterOutBlendMultiply,
    rasterOutBlendScreen,
    rasterOutBlendOverlay,
    rasterOutBlendDarken,
    rasterOutBlendLighten,
    rasterOutBlendColorDodge,
    rasterOutBlendColorBurn,
    rasterOutBlendHardLight,
    rasterOutBlendSoftLight,
    rasterOutBlendDifference,
    rasterOutBlendExclusion,
    rasterOutBlendHue,
    rasterOutBlendSaturation,
    rasterOutBlendColor,
    rasterOutBlendLuminosity,
};
