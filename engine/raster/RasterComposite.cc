// Bitmap compositing: painting another bitmap through the pipe, flattening
// over a background colour, and copying a backdrop into a group bitmap.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int Raster::composite(RasterBitmap *src, int xSrc, int ySrc, int xDest, int yDest, int w, int h, int noClip,
                      int nonIsolated) {
  if (src->mode != bitmap->mode) return rasterErrModeMismatch;
  double av = std::floor(state->fillAlpha * 255 + 0.5);
  unsigned char alpha = av >= 255 ? 255 : av > 0 ? (unsigned char)av : 0;
  if (alpha == 0) return 0;
  int x0 = xDest, y0 = yDest, x1 = xDest + w - 1, y1 = yDest + h - 1;
  RasterClip *clip = state->clip;
  bool clipped = !noClip;
  if (clipped) {
    x0 = std::max(x0, clip->getXMinI());
    y0 = std::max(y0, clip->getYMinI());
    x1 = std::min(x1, clip->getXMaxI());
    y1 = std::min(y1, clip->getYMaxI());
    if (clip->getNumPaths() == 0) clipped = false;
  }
  // Keep every row inside both bitmaps.
  x0 = std::max({x0, 0, xDest - xSrc});
  y0 = std::max({y0, 0, yDest - ySrc});
  x1 = std::min({x1, bitmap->width - 1, xDest - xSrc + src->width - 1});
  y1 = std::min({y1, bitmap->height - 1, yDest - ySrc + src->height - 1});
  if (x0 > x1 || y0 > y1 || !src->data) return 0;
  RasterPipe pipe;
  pipeInit(&pipe, nullptr, alpha, clipped || src->alpha != nullptr, nonIsolated);
  // Without source alpha the clip is applied pixel by pixel, also with anti-aliasing.
  RasterSpanClipKind clipKind = RasterSpanClipKind::none;
  if (clipped) clipKind = src->alpha ? spanClipKind() : RasterSpanClipKind::binary;
  RasterSpanClipper clipper(this, &pipe, clipKind);
  for (int y = y0; y <= y1; ++y) {
    int sy = y - yDest + ySrc, sx = x0 - xDest + xSrc;
    unsigned char *colors = src->row(sy) + (ptrdiff_t)sx * nComps;
    unsigned char *srcAlpha = src->alpha ? src->alphaRow(sy) + sx : nullptr;
    if (src->mode == Mono1) {
      // One-bit sources go to the pipe as gray bytes.
      colors = nullptr;
    }
    unsigned char *shape;
    if (!clipper.clip(x0, x1, y, srcAlpha, &shape)) continue;
    if (src->mode == Mono1) {
      for (int x = x0; x <= x1; ++x) {
        int bx = x - xDest + xSrc;
        unsigned char g = (src->row(sy)[bx >> 3] & (0x80 >> (bx & 7))) ? 255 : 0;
        pipe.draw(x, x, y, shape ? shape + (x - x0) : nullptr, &g);
      }
    } else {
      pipe.draw(x0, x1, y, shape, colors);
    }
  }
  return 0;
}

namespace {

typedef uint8_t ByteLanes __attribute__((vector_size(8)));
typedef uint16_t WordLanes __attribute__((vector_size(16)));

// One row of a byte-per-component mode flattened over color: untouched
// pixels (alpha 0) take the colour, opaque ones stay, the rest blend.
template <int nc> void compositeRow(unsigned char *p, const unsigned char *ap, int width, const unsigned char *color) {
  // Pages are mostly paper (alpha 0) or opaque ink: eight pixels are taken
  // at once when they are all one or the other.
  constexpr int group = 8;
  unsigned char paper[group * nc];
  for (int i = 0; i < group * nc; ++i) paper[i] = color[i % nc];
  int x = 0;
  for (; x + group <= width; x += group, p += group * nc) {
    uint64_t word;
    memcpy(&word, ap + x, sizeof word);
    if (word == ~(uint64_t)0) continue;
    if (word == 0) {
      memcpy(p, paper, sizeof paper);
      continue;
    }
    // Mixed: all eight blended at once in vector lanes, without a branch;
    // alpha 255 keeps a byte and 0 gives the colour, exactly as above.
    unsigned char a[group * nc];
    for (int k = 0; k < group; ++k) {
      for (int i = 0; i < nc; ++i) a[k * nc + i] = ap[x + k];
    }
    for (int j = 0; j < group * nc; j += group) {
      ByteLanes a8, p8, c8;
      memcpy(&a8, a + j, group);
      memcpy(&p8, p + j, group);
      memcpy(&c8, paper + j, group);
      const WordLanes av = __builtin_convertvector(a8, WordLanes);
      // roundDiv255 in 16 bits: 255 * 255 + 254 + 128 still fits.
      WordLanes v = (255 - av) * __builtin_convertvector(c8, WordLanes) + av * __builtin_convertvector(p8, WordLanes);
      v = (v + (v >> 8) + 128) >> 8;
      const ByteLanes out = __builtin_convertvector(v, ByteLanes);
      memcpy(p + j, &out, group);
    }
  }
  for (; x < width; ++x, p += nc) {
    int a = ap[x];
    if (a == 255) continue;
    for (int i = 0; i < nc; ++i) p[i] = (unsigned char)roundDiv255((255 - a) * color[i] + a * p[i]);
  }
}

} // namespace

void Raster::compositeBackground(unsigned char *color) {
  RasterBitmap *b = bitmap;
  if (!b->alpha || !b->data) return;
  for (int y = 0; y < b->height; ++y) {
    unsigned char *row = b->row(y);
    const unsigned char *ap = b->alphaRow(y);
    // Bytes are blended by position, so BGR8 takes the colour's bytes in
    // stored order.
    switch (nComps) {
    case 1:
      if (b->mode != Mono1) {
        compositeRow<1>(row, ap, b->width, color);
        continue;
      }
      for (int x = 0; x < b->width; ++x) {
        int a = ap[x];
        int gray = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        int v = roundDiv255((255 - a) * color[0] + a * gray);
        if (v >= 128) row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
        else row[x >> 3] &= (unsigned char)~(0x80 >> (x & 7));
      }
      break;
    default: compositeRow<3>(row, ap, b->width, color); break;
    }
  }
  memset(b->alpha, 255, (size_t)b->width * b->height);
}

int Raster::blitTransparent(RasterBitmap *src, int xSrc, int ySrc, int xDest, int yDest, int w, int h) {
  if (src->mode != bitmap->mode) return rasterErrModeMismatch;
  // Keep both rectangles inside their bitmaps.
  if (xSrc < 0) {
    xDest -= xSrc;
    w += xSrc;
    xSrc = 0;
  }
  if (ySrc < 0) {
    yDest -= ySrc;
    h += ySrc;
    ySrc = 0;
  }
  if (xDest < 0) {
    xSrc -= xDest;
    w += xDest;
    xDest = 0;
  }
  if (yDest < 0) {
    ySrc -= yDest;
    h += yDest;
    yDest = 0;
  }
  w = std::min({w, src->width - xSrc, bitmap->width - xDest});
  h = std::min({h, src->height - ySrc, bitmap->height - yDest});
  if (w <= 0 || h <= 0 || !src->data || !bitmap->data) return 0;
  for (int y = 0; y < h; ++y) {
    unsigned char *s = src->row(ySrc + y), *d = bitmap->row(yDest + y);
    switch (bitmap->mode) {
    case Mono1:
      for (int x = 0; x < w; ++x) {
        int sx = xSrc + x, dx = xDest + x;
        unsigned char bit = (unsigned char)(0x80 >> (dx & 7));
        if (s[sx >> 3] & (0x80 >> (sx & 7))) d[dx >> 3] |= bit;
        else d[dx >> 3] &= (unsigned char)~bit;
      }
      break;
    case Mono8: memcpy(d + xDest, s + xSrc, w); break;
    case RGB8:
    case BGR8: memcpy(d + 3 * xDest, s + 3 * xSrc, 3 * (size_t)w); break;
    }
    if (bitmap->alpha) memset(bitmap->alphaRow(yDest + y) + xDest, 0, w);
  }
  return 0;
}
