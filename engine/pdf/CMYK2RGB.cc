/*
 * Converts a row of 8-bit CMYK pixels to RGB by blending the sixteen corner colours of the CMYK
 * cube, each weighted by how near the pixel lies to that corner. A pixel equal to its left
 * neighbour copies the neighbour's result instead of running the blend again.
 */
#include "pdf/CMYK2RGB.h"

namespace {

// Intensity of each corner of the CMYK cube (index c*8 + m*4 + y*2 + k) per
// output channel; 256 means full and is applied to the unrounded product.
const unsigned int cornerWeights[16][3] = {
    {256, 256, 256}, {35, 31, 32}, {256, 243, 0}, {28, 26, 0},
    {237, 0, 141},   {36, 0, 0},   {238, 28, 36}, {34, 0, 0},
    {0, 174, 240},   {0, 15, 36},  {0, 167, 80},  {0, 19, 0},
    {46, 49, 147},   {0, 0, 2},    {54, 54, 57},  {0, 0, 0},
};

void convertPixel(const unsigned char *p, unsigned char *out) {
  unsigned int c = p[0], m = p[1], y = p[2], k = p[3];
  if ((c | m | y | k) == 0) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  // Full black bypasses the blend, which would give 34, 30, 31 for k = 255 alone.
  if (k == 255) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  unsigned int w[4], v[4];
  w[0] = c + (c >> 7);
  w[1] = m + (m >> 7);
  // Adding the top bit stretches 0..255 to 0..256. Yellow is then halved so that the four factors
  // multiply to at most 2^31; unhalved, the red sum of a full yellow pixel would reach 2^32 and
  // wrap to 0.
  w[2] = (y + (y >> 7)) >> 1;
  w[3] = k + (k >> 7);
  v[0] = 256 - w[0];
  v[1] = 256 - w[1];
  v[2] = 128 - w[2];
  v[3] = 256 - w[3];
  unsigned int s[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    unsigned int prod = ((corner & 8) ? w[0] : v[0]) *
                        ((corner & 4) ? w[1] : v[1]) *
                        ((corner & 2) ? w[2] : v[2]) *
                        ((corner & 1) ? w[3] : v[3]);
    for (int ch = 0; ch < 3; ++ch) {
      unsigned int wt = cornerWeights[corner][ch];
      if (wt == 256) {
        s[ch] += prod;
      } else if (wt) {
        s[ch] += (prod >> 8) * wt;
      }
    }
  }
  for (int ch = 0; ch < 3; ++ch) {
    // Maps a full sum of 2^31 to 255, not 256. Full cyan has a green sum of 174 * 2^23 and gives
    // 173.
    out[ch] = (unsigned char)((s[ch] - (s[ch] >> 8)) >> 23);
  }
}

} // namespace

void CMYK2RGB(unsigned char *cmyk, unsigned char *rgb, int n) {
  // prev points into the input and is read after the previous output was written, so the two
  // buffers must not overlap.
  const unsigned char *prev = nullptr;
  for (int i = 0; i < n; ++i, cmyk += 4, rgb += 3) {
    if (prev && prev[0] == cmyk[0] && prev[1] == cmyk[1] &&
        prev[2] == cmyk[2] && prev[3] == cmyk[3]) {
      rgb[0] = rgb[-3];
      rgb[1] = rgb[-2];
      rgb[2] = rgb[-1];
    } else {
      convertPixel(cmyk, rgb);
    }
    prev = cmyk;
  }
}
