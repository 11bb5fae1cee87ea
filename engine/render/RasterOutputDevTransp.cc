// The raster output device: transparency groups drawn into bitmaps of
// their own, composited back or turned into soft masks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutBlend.h"
#include "render/RasterOutputDev.h"
#include "render/RasterOutputDevInternal.h"

namespace {

// The colour mode a blending colour space asks for, or -1 for none.
int modeOfBlendingSpace(GfxColorSpace *cs) {
  switch (cs->getMode()) {
  case csDeviceGray:
  case csCalGray: return Mono8;
  case csDeviceRGB:
  case csCalRGB: return RGB8;
  case csICCBased:
    if (cs->getNComps() == 1) return Mono8;
    if (cs->getNComps() == 3) return RGB8;
    return -1;
  default: return -1;
  }
}

unsigned char compByte(GfxColorComp c) { return (unsigned char)(((long long)clip01(c) * 255 + 0x8000) >> 16); }

} // namespace

void RasterOutputDev::beginTransparencyGroup(GfxState *state, double *bbox, GfxColorSpace *blendingColorSpace,
                                             int isolated, int knockout, int forSoftMask) {
  // What is pending on the enclosing bitmap belongs under the group.
  raster->flushGlyphs();
  const double *ctm = state->getCTM();
  double xs[4] = {bbox[0], bbox[2], bbox[0], bbox[2]}, ys[4] = {bbox[1], bbox[1], bbox[3], bbox[3]};
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < 4; ++i) {
    double tx = ctm[0] * xs[i] + ctm[2] * ys[i] + ctm[4], ty = ctm[1] * xs[i] + ctm[3] * ys[i] + ctm[5];
    if (i == 0 || tx < xMin) xMin = tx;
    if (i == 0 || tx > xMax) xMax = tx;
    if (i == 0 || ty < yMin) yMin = ty;
    if (i == 0 || ty > yMax) yMax = ty;
  }
  int tx = std::clamp(rasterFloor(xMin), 0, std::max(bitmap->width - 1, 0));
  int ty = std::clamp(rasterFloor(yMin), 0, std::max(bitmap->height - 1, 0));
  int w = std::max(std::min(rasterFloor(std::ceil(xMax)) + 1, bitmap->width) - tx, 1);
  int h = std::max(std::min(rasterFloor(std::ceil(yMax)) + 1, bitmap->height) - ty, 1);

  // Elements of a knockout group are drawn over its initial backdrop, not
  // over the elements before them: so is a group among them.
  TranspGroup *parent =
      transpGroupStack && !transpGroupStack->ended && transpGroupStack->knockout ? transpGroupStack : nullptr;
  TranspGroup *g = new TranspGroup();
  g->tx = tx;
  g->ty = ty;
  g->groupBitmap = nullptr;
  g->blendingColorSpace = blendingColorSpace;
  g->isolated = isolated;
  g->knockout = knockout;
  g->forSoftMask = forSoftMask;
  g->savedBitmap = bitmap;
  g->savedRaster = raster;
  g->savedColorMode = colorMode;
  g->ended = false;
  g->refused = false;
  g->seq = ++recordSeq;
  g->next = transpGroupStack;
  transpGroupStack = g;

  if (isolated && forSoftMask && blendingColorSpace) {
    int mode = modeOfBlendingSpace(blendingColorSpace);
    if (mode >= 0) colorMode = (RasterColorMode)mode;
  } else if (!forSoftMask && paintsGlyphCoverage()) {
    // Composited back into the glyph's coverage, so drawn in its mode.
    colorMode = bitmap->mode;
  }
  if (!bitmapFits(w, h, colorMode, 1, "Transparency group", bytesInUse())) {
    // Drawn into a scratch pixel and dropped.
    g->refused = true;
    w = h = 1;
  }
  bitmap = new RasterBitmap(w, h, bitmapRowPad, colorMode, 1, bitmapTopDown);
  raster = new Raster(bitmap, vectorAntialias, g->savedRaster->getScreen(), abortCheck, abortCheckData);
  raster->minLineWidth = g->savedRaster->minLineWidth;
  updateAll(state);
  if (paintsGlyphCoverage()) {
    // A group inside a Type 3 glyph paints coverage, as the glyph does.
    unsigned char full[3] = {255, 255, 255};
    raster->setFillColor(full);
    raster->setStrokeColor(full);
  }
  // The backdrop: what the enclosing bitmap holds, or for an element of a
  // knockout group what that group started from.
  RasterBitmap *backdrop = g->savedBitmap;
  int bx = tx, by = ty;
  if (parent) {
    backdrop = parent->isolated ? nullptr : parent->savedBitmap;
    bx += parent->tx;
    by += parent->ty;
  }
  if (isolated || !backdrop || bitmap->mode != backdrop->mode) {
    unsigned char zero[3] = {0, 0, 0};
    raster->clear(zero, 0);
  } else {
    raster->blitTransparent(backdrop, bx, by, 0, 0, w, h);
  }
  raster->setInTransparencyGroup(backdrop, bx, by, !isolated, knockout);
  g->groupBitmap = bitmap;
  state->shiftCTM(-tx, -ty);
  updateCTM(state, 0, 0, 0, 0, 0, 0);
}

void RasterOutputDev::endTransparencyGroup(GfxState *state) {
  TranspGroup *g = transpGroupStack;
  if (!g || g->ended) return;
  raster->flushGlyphs();
  delete raster;
  bitmap = g->savedBitmap;
  raster = g->savedRaster;
  colorMode = g->savedColorMode;
  g->ended = true;
  state->shiftCTM(g->tx, g->ty);
  updateCTM(state, 0, 0, 0, 0, 0, 0);
}

void RasterOutputDev::paintTransparencyGroup(GfxState *, double *) {
  TranspGroup *g = transpGroupStack;
  if (!g || !g->ended) return;
  if (!g->refused && g->tx < bitmap->width && g->ty < bitmap->height) {
    raster->setOverprintMask(0xffffffff);
    raster->composite(g->groupBitmap, 0, 0, g->tx, g->ty, g->groupBitmap->width, g->groupBitmap->height, 0,
                      !g->isolated);
  }
  popGroup();
}

void RasterOutputDev::setSoftMask(GfxState *, double *, int alpha, Function *transferFunc, GfxColor *backdropColor) {
  TranspGroup *g = transpGroupStack;
  if (!g || !g->ended) return;
  if (g->refused) {
    popGroup();
    return;
  }
  RasterBitmap *gb = g->groupBitmap;
  // The backdrop colour's luminosity (black without one).
  int backdropLum = 0;
  if (!alpha && gb->mode != Mono1 && g->blendingColorSpace && backdropColor) {
    // A luminosity mask sees its group over the backdrop colour.
    unsigned char c[3] = {0, 0, 0};
    if (gb->mode == RGB8 || gb->mode == BGR8) {
      GfxRGB rgb;
      g->blendingColorSpace->getRGB(backdropColor, &rgb);
      c[0] = compByte(rgb.r);
      c[1] = compByte(rgb.g);
      c[2] = compByte(rgb.b);
      backdropLum = rasterOutLum(c[0], c[1], c[2]);
      if (gb->mode == BGR8) std::swap(c[0], c[2]);
    } else {
      GfxGray gray;
      g->blendingColorSpace->getGray(backdropColor, &gray);
      c[0] = compByte(gray);
      backdropLum = c[0];
    }
    Raster onGroup(gb, 0, raster->getScreen());
    onGroup.compositeBackground(c);
  }
  if (!bitmapFits(bitmap->width, bitmap->height, Mono8, 0, "Soft mask", bytesInUse())) {
    popGroup();
    return;
  }
  unsigned char lut[256];
  if (transferFunc) {
    for (int i = 0; i < 256; ++i) {
      double in = i / 255.0, out[gfxColorMaxComps] = {0};
      transferFunc->transform(&in, out);
      double v = out[0] * 255 + 0.5;
      lut[i] = (unsigned char)(v >= 255 ? 255 : v > 0 ? (int)v : 0);
    }
  }
  // Outside the group: nothing for an alpha mask, the backdrop through the
  // transfer function for a luminosity one.
  int outside = alpha ? 0 : transferFunc ? lut[backdropLum] : backdropLum;
  RasterBitmap *mask = new RasterBitmap(bitmap->width, bitmap->height, 1, Mono8, 0, 1);
  if (mask->data) memset(mask->data, outside, (size_t)mask->width * mask->height);
  if (g->tx < bitmap->width && g->ty < bitmap->height && mask->data) {
    int w = std::min(gb->width, bitmap->width - g->tx), h = std::min(gb->height, bitmap->height - g->ty);
    for (int y = 0; y < h; ++y) {
      unsigned char *out = mask->row(g->ty + y) + g->tx;
      for (int x = 0; x < w; ++x) {
        int v;
        if (alpha) {
          v = gb->alpha ? gb->alphaRow(y)[x] : 255;
        } else {
          unsigned char p[3] = {0, 0, 0};
          gb->getPixel(x, y, p);
          v = gb->mode == Mono8 || gb->mode == Mono1 ? p[0] : rasterOutLum(p[0], p[1], p[2]);
        }
        out[x] = transferFunc ? lut[v] : (unsigned char)v;
      }
    }
  }
  raster->setSoftMask(mask);
  popGroup();
}

void RasterOutputDev::popGroup() {
  TranspGroup *g = transpGroupStack;
  if (!g) return;
  if (!g->ended) {
    // Cut short: back to the enclosing bitmap.
    delete raster;
    raster = g->savedRaster;
    bitmap = g->savedBitmap;
    colorMode = g->savedColorMode;
  }
  delete g->groupBitmap;
  transpGroupStack = g->next;
  delete g;
}

void RasterOutputDev::clearSoftMask(GfxState *) { raster->setSoftMask(nullptr); }

int RasterOutputDev::setTransparentSoftMask(GfxState *) {
  if (!bitmapFits(bitmap->width, bitmap->height, Mono8, 0, "Soft mask", bytesInUse())) return 0;
  RasterBitmap *mask = new RasterBitmap(bitmap->width, bitmap->height, 1, Mono8, 0, 1);
  if (mask->data) memset(mask->data, 0, (size_t)mask->width * mask->height);
  raster->setSoftMask(mask);
  return 1;
}
