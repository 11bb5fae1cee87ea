/*
 * Converts CMYK pixels to RGB by interpolating between sixteen fixed corner colours in integer
 * arithmetic. The entry point walks the pixels and repeats the previous result for an equal
 * neighbour; otherwise convertPixel computes the sixteen corner products and channel sums them per
 * output colour.
 */
#include "pdf/gfx/CMYK2RGB.h"

namespace {

// Intensity of each corner of the CMYK cube (index c*8 + m*4 + y*2 + k) per
// output channel; 256 means full and is applied to the unrounded product.
constexpr unsigned int cornerWeights[16][3] = {
    {256, 256, 256}, {35, 31, 32}, {256, 243, 0}, {28, 26, 0}, {237, 0, 141}, {36, 0, 0}, {238, 28, 36}, {34, 0, 0},
    {0, 174, 240},   {0, 15, 36},  {0, 167, 80},  {0, 19, 0},  {46, 49, 147}, {0, 0, 2},  {54, 54, 57},  {0, 0, 0},
};

template <int ch> inline unsigned char channel(const unsigned int *prod) {
  unsigned int s = 0;
#pragma GCC unroll 16
  for (int corner = 0; corner < 16; ++corner) {
    unsigned int wt = cornerWeights[corner][ch];
    if (wt == 256) {
      s += prod[corner];
    } else if (wt) {
      s += (prod[corner] >> 8) * wt;
    }
  }
  // The products add up to at most 2^31; that full sum gives (2^31 - 2^23) >> 23 = 255.
  return (unsigned char)((s - (s >> 8)) >> 23);
}

void convertPixel(const unsigned char *p, unsigned char *out) {
  unsigned int c = p[0], m = p[1], y = p[2], k = p[3];
  if ((c | m | y | k) == 0) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  // Full black is forced to 0; the table alone would give 34, 30, 31 for pure black.
  if (k == 255) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  unsigned int wc = c + (c >> 7), wm = m + (m >> 7);
  // Maps 0..255 to 0..256; yellow is halved to 0..128 so the product sum fits 32 bits.
  unsigned int wy = (y + (y >> 7)) >> 1, wk = k + (k >> 7);
  unsigned int vc = 256 - wc, vm = 256 - wm, vy = 128 - wy, vk = 256 - wk;
  // Corner products: (cyan, magenta) factor times (yellow, black) factor.
  unsigned int cm[4] = {vc * vm, vc * wm, wc * vm, wc * wm};
  unsigned int yk[4] = {vy * vk, vy * wk, wy * vk, wy * wk};
  unsigned int prod[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      prod[i * 4 + j] = cm[i] * yk[j];
    }
  }
  out[0] = channel<0>(prod);
  out[1] = channel<1>(prod);
  out[2] = channel<2>(prod);
}

} // namespace

void CMYK2RGB(unsigned char *cmyk, unsigned char *rgb, int n) {
  const unsigned char *prev = nullptr;
  for (int i = 0; i < n; ++i, cmyk += 4, rgb += 3) {
    if (prev && prev[0] == cmyk[0] && prev[1] == cmyk[1] && prev[2] == cmyk[2] && prev[3] == cmyk[3]) {
      rgb[0] = rgb[-3];
      rgb[1] = rgb[-2];
      rgb[2] = rgb[-1];
    } else {
      convertPixel(cmyk, rgb);
    }
    prev = cmyk;
  }
}
