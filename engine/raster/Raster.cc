/*
 * Keeps the graphics state for drawing into a caller's bitmap and paints glyph bitmaps through it.
 * The accessors work on the top of a linked stack of states, which saveState pushes and
 * restoreState pops. Glyphs gathered in pendingGlyph are painted with the fill colour and alpha
 * current at the flush, so the setters for those two flush before they change a value. fillGlyph2
 * cuts a glyph's box to the clip and the bitmap, then either blits it directly, when it is opaque
 * and unblended, or sends it row by row through the general pipe.
 */
#include "raster/Raster.h"

#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterScreen.h"
#include "raster/RasterSpanClipper.h"
#include "raster/RasterState.h"
#include "util/gmem.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

Raster::Raster(RasterBitmap *bitmapA, int vectorAntialiasA, RasterScreenParams *screenParams,
               int (*abortCheckA)(void *), void *abortCheckDataA)
    : bitmap(bitmapA) {
  state = new RasterState(bitmap->width, bitmap->height, vectorAntialiasA, screenParams);
  init(vectorAntialiasA, abortCheckA, abortCheckDataA);
}

Raster::Raster(RasterBitmap *bitmapA, int vectorAntialiasA, RasterScreen *screenA, int (*abortCheckA)(void *),
               void *abortCheckDataA)
    : bitmap(bitmapA) {
  state = new RasterState(bitmap->width, bitmap->height, vectorAntialiasA, screenA);
  init(vectorAntialiasA, abortCheckA, abortCheckDataA);
}

// The common tail of both constructors. It reads the bitmap's mode and size, so bitmap must be set
// before the call.
void Raster::init(int vectorAntialiasA, int (*abortCheckA)(void *), void *abortCheckDataA) {
  nComps = rasterColorModeNComps[bitmap->mode];
  vectorAntialias = vectorAntialiasA;
  inShading = 0;
  // One spare byte keeps the row valid for an empty bitmap.
  shapeRow = (unsigned char *)gmallocn(bitmap->width + 1 + shapeRowSlack, 1);
  groupBackdrop = nullptr;
  groupBackdropX = groupBackdropY = 0;
  aaRows = nullptr;
  memset(aaShapeTable, 0, sizeof(aaShapeTable));
  if (vectorAntialias) {
    // Room for one output row at rasterAAFactor times the resolution in both directions, one bit
    // per sample; it stays null without anti-aliasing.
    aaRows = new RasterBitmap(rasterAAFactor * bitmap->width, rasterAAFactor, 1, Mono1, 0, 1);
    for (int i = 0; i <= rasterAACells; ++i) {
      // Maps the number of covered cells to a shape value on a curve that lightens partial
      // coverage: half the cells give 0.5^1.5 * 255, rounded to 90, where a straight line would
      // give 128. Both 0 and rasterAACells are valid counts, so the table needs rasterAACells + 1
      // entries.
      aaShapeTable[i] = (unsigned char)std::floor(std::pow((double)i / rasterAACells, 1.5) * 255 + 0.5);
    }
  }
  minLineWidth = 0;
  pendingGlyph = nullptr;
  abortCheck = abortCheckA;
  abortCheckData = abortCheckDataA;
  abortCheckCount = 0;
}

Raster::~Raster() {
  // Pops the saved states until restoreState reports that none is left; the bottom state remains
  // for the delete below.
  while (restoreState() == 0) {
  }
  delete state;
  gfree(shapeRow);
  delete aaRows;
  // A run still pending is released without being painted, so flushGlyphs must be called earlier
  // if it is to show.
  if (pendingGlyph) {
    if (pendingGlyph->freeData) gfree(pendingGlyph->data);
    delete pendingGlyph;
  }
}

// The copy goes on top and takes the later changes, while the state beneath keeps the saved
// values.
void Raster::saveState() {
  RasterState *s = state->copy();
  s->next = state;
  state = s;
}

int Raster::restoreState() {
  if (!state->next) return rasterErrNoSave;
  RasterState *old = state;
  state = state->next;
  state->clip->resetScanners();
  delete old;
  return 0;
}

// The pointers returned by these getters belong to the current state. Do not keep them across
// saveState, after which they refer to the state beneath, or restoreState, which deletes the state
// they came from.
double *Raster::getMatrix() { return state->matrix; }
unsigned char *Raster::getStrokeColor() { return state->strokeColor; }
unsigned char *Raster::getFillColor() { return state->fillColor; }
RasterScreen *Raster::getScreen() { return state->screen; }
RasterBlendFunc Raster::getBlendFunc() { return state->blendFunc; }
double Raster::getStrokeAlpha() { return state->strokeAlpha; }
double Raster::getFillAlpha() { return state->fillAlpha; }
double Raster::getLineWidth() { return state->lineWidth; }
int Raster::getLineCap() { return state->lineCap; }
int Raster::getLineJoin() { return state->lineJoin; }
double Raster::getMiterLimit() { return state->miterLimit; }
double Raster::getFlatness() { return state->flatness; }
double *Raster::getLineDash() { return state->lineDash; }
int Raster::getLineDashLength() { return state->lineDashLength; }
double Raster::getLineDashPhase() { return state->lineDashPhase; }
int Raster::getStrokeAdjust() { return state->strokeAdjust; }
RasterClip *Raster::getClip() { return state->clip; }
RasterBitmap *Raster::getSoftMask() { return state->softMask; }
int Raster::getInNonIsolatedGroup() { return state->inNonIsolatedGroup; }
int Raster::getInKnockoutGroup() { return state->inKnockoutGroup; }

void Raster::setMatrix(double *m) { memcpy(state->matrix, m, 6 * sizeof(double)); }
void Raster::setStrokeColor(unsigned char *c) { state->setStrokeColor(c); }

void Raster::setFillColor(unsigned char *c) {
  // The flush must precede the change because fillGlyph2 reads the colour from the state. Three
  // bytes are compared whatever the bitmap's mode, so c must have three readable bytes even for
  // gray.
  if (memcmp(c, state->fillColor, 3) != 0) flushGlyphs();
  state->setFillColor(c);
}

void Raster::setScreen(RasterScreen *s) { state->setScreen(s); }
void Raster::setBlendFunc(RasterBlendFunc fn) { state->blendFunc = fn; }
void Raster::setStrokeAlpha(double a) { state->strokeAlpha = a; }

void Raster::setFillAlpha(double a) {
  // Written as a negated equality so that a NaN also counts as a change and flushes.
  if (!(a == state->fillAlpha)) flushGlyphs();
  state->fillAlpha = a;
}

void Raster::setLineWidth(double w) { state->lineWidth = w; }
void Raster::setLineCap(int c) { state->lineCap = c; }
void Raster::setLineJoin(int j) { state->lineJoin = j; }
void Raster::setMiterLimit(double m) { state->miterLimit = m; }
// Values below 1 are raised to 1, so 0.2 is stored as 1.
void Raster::setFlatness(double f) { state->flatness = f < 1 ? 1 : f; }
void Raster::setLineDash(double *dash, int length, double phase) { state->setLineDash(dash, length, phase); }
void Raster::setStrokeAdjust(int a) { state->strokeAdjust = a; }
int Raster::clipToRect(double x0, double y0, double x1, double y1) { return state->clipToRect(x0, y0, x1, y1); }
int Raster::clipToPath(RasterPath *path, int eo) { return state->clipToPath(path, eo); }
void Raster::setSoftMask(RasterBitmap *mask, bool owned) { state->setSoftMask(mask, owned); }

// The two flags live in the state and return to their old values with restoreState; the backdrop
// and its offset live in this object and do not. The backdrop is not freed here, so it must
// outlive its use.
void Raster::setInTransparencyGroup(RasterBitmap *backdrop, int x, int y, int nonIsolated, int knockout) {
  groupBackdrop = backdrop;
  groupBackdropX = x;
  groupBackdropY = y;
  state->inNonIsolatedGroup = nonIsolated;
  state->inKnockoutGroup = knockout;
}

void Raster::setTransfer(unsigned char *red, unsigned char *green, unsigned char *blue, unsigned char *gray) {
  state->setTransfer(red, green, blue, gray);
}

void Raster::setOverprintMask(unsigned int mask) { state->overprintMask = mask; }

void Raster::flushGlyphs() {
  if (!pendingGlyph) return;
  RasterGlyphBitmap *g = pendingGlyph;
  if (g->data && g->w > 0 && g->h > 0) {
    int x = g->x, y = g->y;
    // While a run is pending, x and y hold its place on the bitmap, but fillGlyph2 subtracts them
    // as an origin offset. Left as they are, they would cancel the position and paint the run at
    // 0, 0.
    g->x = g->y = 0;
    fillGlyph2(x, y, g);
  }
  // The buffer is released only when the run owns it. The emptied struct is kept for the next run,
  // and its null data makes a second flush paint nothing.
  if (g->freeData) gfree(g->data);
  g->x = g->y = g->w = g->h = 0;
  g->data = nullptr;
  g->aa = 1;
  g->freeData = 1;
}

namespace {

// The opaque shaped pipe's bytes for one glyph in one colour over an opaque
// bitmap: covered pixels take the colour, partly covered ones blend with
// what is there, and the transfer applies to the result.
template <int N, bool Swap>
void solidGlyphRows(RasterBitmap *bitmap, const RasterGlyphBitmap *glyph, int xMin, int yMin, int cx0, int cy0, int cx1,
                    int cy1, const unsigned char *color, const unsigned char *const *transfer) {
  unsigned char full[3];
  // Fully covered pixels do not depend on what is beneath, so their transferred colour is worked
  // out once.
  for (int i = 0; i < N; ++i) full[i] = transfer[i][color[i]];
  const int n = cx1 - cx0 + 1;
  for (int y = cy0; y <= cy1; ++y) {
    const unsigned char *s = glyph->data + (ptrdiff_t)(y - yMin) * glyph->w + (cx0 - xMin);
    unsigned char *d = bitmap->row(y) + (ptrdiff_t)cx0 * N;
    for (int x = 0; x < n; ++x) {
      // Glyph runs are mostly empty: eight uncovered pixels at a time.
      if (x + 8 <= n) {
        uint64_t w;
        memcpy(&w, s + x, 8);
        if (w == 0) {
          // Seven here and one from the loop's own step make eight. The x + 8 <= n test keeps the
          // read inside the clipped row, and memcpy allows it at an unaligned address.
          x += 7;
          continue;
        }
      }
      const int a = s[x];
      if (a == 0) continue;
      unsigned char *p = d + (ptrdiff_t)x * N;
      if (a == 255) {
        for (int i = 0; i < N; ++i) p[Swap ? N - 1 - i : i] = full[i];
        continue;
      }
      for (int i = 0; i < N; ++i) {
        // i counts in colour order and k in memory order: with Swap and N = 3, red (i = 0) lands
        // in byte 2 but still uses transfer[0].
        const int k = Swap ? N - 1 - i : i;
        // With a = 128, colour 0 over 255 gives 127 * 255 / 255 = 127, which then goes through the
        // transfer table.
        p[k] = transfer[i][roundDiv255((255 - a) * p[k] + a * color[i])];
      }
    }
  }
}

} // namespace

// The cx and cy bounds are inclusive and must already lie inside both glyph and bitmap, as nothing
// is checked here. xMin and yMin are the unclipped corner, needed to find the matching glyph byte.
// The default case writes one byte per pixel; fillGlyph2 lets only Mono8 reach it.
void Raster::blitSolidGlyph(const RasterGlyphBitmap *glyph, int xMin, int yMin, int cx0, int cy0, int cx1, int cy1) {
  const unsigned char *color = state->fillColor;
  const unsigned char *rgb[3] = {state->transferR, state->transferG, state->transferB};
  const unsigned char *gray[1] = {state->transferGray};
  switch (bitmap->mode) {
  case RGB8: solidGlyphRows<3, false>(bitmap, glyph, xMin, yMin, cx0, cy0, cx1, cy1, color, rgb); break;
  case BGR8: solidGlyphRows<3, true>(bitmap, glyph, xMin, yMin, cx0, cy0, cx1, cy1, color, rgb); break;
  default: solidGlyphRows<1, false>(bitmap, glyph, xMin, yMin, cx0, cy0, cx1, cy1, color, gray); break;
  }
  ++routeCounts.glyphBlits;
}

int Raster::fillGlyph2(int x0, int y0, RasterGlyphBitmap *glyph) {
  RasterClip *clip = state->clip;
  // glyph->x and glyph->y locate the origin inside the glyph bitmap. With x0 = 100, glyph->x = 2
  // and w = 10, the glyph covers columns 98 to 107, both included.
  int xMin = x0 - glyph->x, yMin = y0 - glyph->y;
  int xMax = xMin + glyph->w - 1, yMax = yMin + glyph->h - 1;
  if (glyph->w <= 0 || glyph->h <= 0 || !glyph->data) return 0;
  int clipRes = clip->testRect(xMin, yMin, xMax, yMax);
  if (clipRes == ClipAllOutside) return 0;
  RasterPipe pipe;
  pipeInit(&pipe, state->fillColor, (unsigned char)std::floor(state->fillAlpha * 255 + 0.5), 1, 0);
  // Bit rows are padded to whole bytes: 10 pixels take 2 bytes.
  int rowBytes = glyph->aa ? glyph->w : (glyph->w + 7) / 8;
  // Unpacks bits, leftmost pixel in the high bit, into 0 or 255 shape bytes: pixel 10 is mask 0x20
  // of byte 1. shapeRow is indexed by bitmap column, so the range must be cut to the bitmap first.
  auto expandBits = [&](const unsigned char *src, int from, int to) {
    for (int x = from; x <= to; ++x) {
      int bx = x - xMin;
      shapeRow[x] = (src[bx >> 3] & (0x80 >> (bx & 7))) ? 255 : 0;
    }
  };
  int cx0 = xMin, cx1 = xMax, cy0 = yMin, cy1 = yMax;
  if (clipRes == ClipPartial) {
    cx0 = std::max(cx0, clip->getXMinI());
    cx1 = std::min(cx1, clip->getXMaxI());
    cy0 = std::max(cy0, clip->getYMinI());
    cy1 = std::min(cy1, clip->getYMaxI());
  }
  // Never run the pipe outside the bitmap.
  cx0 = std::max(cx0, 0);
  cy0 = std::max(cy0, 0);
  cx1 = std::min(cx1, bitmap->width - 1);
  cy1 = std::min(cy1, bitmap->height - 1);
  if (cx0 > cx1 || cy0 > cy1) return 0;
  // Bit glyphs are clipped pixel by pixel even with anti-aliasing.
  RasterSpanClipKind clipKind = RasterSpanClipKind::none;
  // A clip without paths is fully met by the narrowing above; only paths need a test along each
  // span.
  if (clipRes == ClipPartial && clip->getNumPaths() > 0) {
    clipKind = glyph->aa && vectorAntialias ? RasterSpanClipKind::antialiased : RasterSpanClipKind::binary;
  }
  // The direct blit knows nothing of blend functions, alpha planes or path clips, so any of these
  // sends the glyph to the pipe.
  if (glyph->aa && clipKind == RasterSpanClipKind::none && pipe.opaqueShape && !state->blendFunc && !bitmap->alpha &&
      (bitmap->mode == RGB8 || bitmap->mode == BGR8 || bitmap->mode == Mono8)) {
    blitSolidGlyph(glyph, xMin, yMin, cx0, cy0, cx1, cy1);
    return 0;
  }
  RasterSpanClipper clipper(this, &pipe, clipKind);
  for (int y = cy0; y <= cy1; ++y) {
    unsigned char *src = glyph->data + (ptrdiff_t)(y - yMin) * rowBytes;
    if (glyph->aa) {
      // The source skips the columns cut off at the left, so that its first byte belongs to cx0.
      clipper.draw(cx0, cx1, y, src + (cx0 - xMin), nullptr);
    } else {
      expandBits(src, cx0, cx1);
      clipper.draw(cx0, cx1, y, shapeRow + cx0, nullptr);
    }
  }
  return 0;
}
