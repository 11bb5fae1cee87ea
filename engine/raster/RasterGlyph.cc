// Glyph drawing: visibility tests, characters of a font (anti-aliased ones
// merged into the pending run, drawn in one piece) and ready glyph bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/Raster.h"
#include "raster/RasterClip.h"
#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterPath.h"
#include "raster/RasterState.h"
#include "util/gmem.h"

namespace {

// Sub-pixel positions of glyphs, per device pixel.
constexpr int glyphFractions = 4;

// Largest pending run, in pixels: a run that would grow beyond it is drawn
// first, so that glyphs strewn over a wide area cannot make it huge.
constexpr long long maxRunPixels = 1 << 22;

int clampInt(long long v) {
  constexpr long long limit = (long long)rasterCoordLimit;
  return (int)std::clamp(v, -limit, limit);
}

int testBox(RasterClip *clip, long long x0, long long y0, long long x1, long long y1) {
  return clip->testRect(clampInt(x0), clampInt(y0), clampInt(x1), clampInt(y1));
}

// The fraction of a pixel at which v lies past floor(v), in quarters.
int fraction(double v, int whole) {
  int f = (int)std::floor((v - whole) * glyphFractions);
  return std::clamp(f, 0, glyphFractions - 1);
}

} // namespace

int Raster::isCharVisible(double x, double y, RasterFont *font) {
  const double *m = state->matrix;
  long long x0 = rasterFloor(m[0] * x + m[2] * y + m[4]);
  long long y0 = rasterFloor(m[1] * x + m[3] * y + m[5]);
  int xMin, yMin, xMax, yMax;
  font->getBBox(&xMin, &yMin, &xMax, &yMax);
  long long w = (long long)xMax - xMin, h = (long long)yMax - yMin;
  return testBox(state->clip, x0 - w - 3, y0 - h - 3, x0 + w + 3, y0 + h + 3) != ClipAllOutside;
}

int Raster::isType3CharVisible(int x, int y, int w, int h) {
  RasterClip *clip = state->clip;
  if (clip->getXMaxI() < clip->getXMinI() || clip->getYMaxI() < clip->getYMinI()) return 0;
  long long tx = rasterFloor(state->matrix[4]), ty = rasterFloor(state->matrix[5]);
  return testBox(clip, x + tx, y + ty, x + (long long)w + tx - 1, y + (long long)h + ty - 1) != ClipAllOutside;
}

int Raster::fillGlyph(double x, double y, RasterGlyphBitmap *glyph) {
  const double *m = state->matrix;
  int x0 = rasterFloor(m[0] * x + m[2] * y + m[4]);
  int y0 = rasterFloor(m[1] * x + m[3] * y + m[5]);
  return fillGlyph2(x0, y0, glyph);
}

int Raster::fillChar(double x, double y, int c, RasterFont *font) {
  if (!font->usesCache()) {
    // Too large for the glyph cache: the outline, filled at once.
    RasterPath *path = font->getGlyphPath(c);
    if (!path) return rasterErrNoGlyph;
    path->offset(x, y);
    if (path->getLength() > 0) fill(path, 0);
    delete path;
    return 0;
  }
  const double *m = state->matrix;
  double xt = m[0] * x + m[2] * y + m[4], yt = m[1] * x + m[3] * y + m[5];
  int x0 = rasterFloor(xt), y0 = rasterFloor(yt), yFrac = fraction(yt, y0);
  if (!font->hasVerticalFractions()) {
    // Rounded down, a baseline just above a pixel boundary would sit a
    // whole pixel high.
    y0 = rasterFloor(yt + 0.5);
    yFrac = 0;
  }
  RasterGlyphBitmap glyph;
  // A cached glyph is drawn from the cache's pixels, pinned until done.
  RasterGlyphPin pin;
  if (!font->getGlyphPinned(c, fraction(xt, x0), yFrac, &glyph, &pin)) return rasterErrNoGlyph;
  if (!glyph.aa) {
    fillGlyph2(x0, y0, &glyph);
  } else {
    addToGlyphRun(x0 - glyph.x, y0 - glyph.y, &glyph);
  }
  if (glyph.freeData) gfree(glyph.data);
  return 0;
}

// Merges an anti-aliased glyph whose top-left pixel lies at (gx, gy) into
// the pending run, drawing the run first when the glyph lies elsewhere.
void Raster::addToGlyphRun(int gx, int gy, RasterGlyphBitmap *glyph) {
  const int w = glyph->w, h = glyph->h;
  if (w <= 0 || h <= 0 || !glyph->data) return;
  RasterGlyphBitmap *run = pendingGlyph;
  if (run && run->data && run->w > 0 && run->h > 0) {
    bool joins = (long long)gy < (long long)run->y + run->h && (long long)gy + h > run->y &&
                 (long long)gx + w + w / 2 - 1 >= run->x && (long long)gx - w / 2 < (long long)run->x + run->w;
    if (joins) {
      long long ux0 = std::min<long long>(gx, run->x), uy0 = std::min<long long>(gy, run->y);
      long long ux1 = std::max<long long>((long long)gx + w, (long long)run->x + run->w);
      long long uy1 = std::max<long long>((long long)gy + h, (long long)run->y + run->h);
      if ((ux1 - ux0) * (uy1 - uy0) > maxRunPixels) joins = false;
    }
    if (!joins) flushGlyphs();
  }
  if (!pendingGlyph) {
    pendingGlyph = new RasterGlyphBitmap();
    pendingGlyph->aa = 1;
    pendingGlyph->freeData = 1;
  }
  run = pendingGlyph;
  if (!run->data || run->w <= 0 || run->h <= 0) {
    if (run->freeData) gfree(run->data);
    run->x = gx;
    run->y = gy;
    run->w = w;
    run->h = h;
    run->aa = 1;
    run->data = (unsigned char *)gmallocn(w, h);
    memcpy(run->data, glyph->data, (size_t)w * h);
    run->freeData = 1;
    return;
  }
  if (gx < run->x || gy < run->y || gx + w > run->x + run->w || gy + h > run->y + run->h) {
    int nx = std::min(gx, run->x), ny = std::min(gy, run->y);
    int nw = std::max(gx + w, run->x + run->w) - nx, nh = std::max(gy + h, run->y + run->h) - ny;
    unsigned char *grown = (unsigned char *)gmallocn(nw, nh);
    memset(grown, 0, (size_t)nw * nh);
    for (int r = 0; r < run->h; ++r) {
      memcpy(grown + (size_t)(run->y - ny + r) * nw + (run->x - nx), run->data + (size_t)r * run->w, run->w);
    }
    if (run->freeData) gfree(run->data);
    run->data = grown;
    run->freeData = 1;
    run->x = nx;
    run->y = ny;
    run->w = nw;
    run->h = nh;
  }
  // Overlapping glyphs keep the larger coverage, not the sum of two composites.
  for (int r = 0; r < h; ++r) {
    unsigned char *dst = run->data + (size_t)(gy - run->y + r) * run->w + (gx - run->x);
    const unsigned char *src = glyph->data + (size_t)r * w;
    for (int i = 0; i < w; ++i) dst[i] = std::max(dst[i], src[i]);
  }
}
