// The raster output device: set-up, the page cycle, graphics-state updates,
// colours, paths and clipping, and the bitmap budget.
#include "render/RasterOutputDev.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/config/GlobalParams.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterFont.h"
#include "raster/RasterLockWait.h"
#include "raster/RasterPath.h"
#include "raster/RasterState.h"
#include "render/RasterFontEngine.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutBlend.h"
#include "render/RasterOutputDevInternal.h"
#include "render/RasterT3FontCache.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// A page dimension in device pixels: rounded, at least 1, NaN as 1.
int pageSide(double v) {
  double r = v + 0.5;
  // Written as a negated comparison because a comparison with NaN is false, which sends NaN to 1
  // as well.
  if (!(r >= 1)) return 1;
  // Keeps the cast below within the range of int, even for an infinite size.
  if (r > INT_MAX / 2) return INT_MAX / 2;
  return (int)r;
}

} // namespace

RasterOutputDev::RasterOutputDev(RasterColorMode colorModeA, int bitmapRowPadA, int reverseVideoA,
                                 unsigned char *paperColorA, int bitmapTopDownA, int allowAntialiasA,
                                 int (*abortCheckA)(void *), void *abortCheckDataA)
    : colorMode(colorModeA), bitmapRowPad(bitmapRowPadA), bitmapTopDown(bitmapTopDownA), clearOnStartPage(1),
      alphaPlane(1), opaqueNextPage(0), keepAlpha(0), allowAntialias(allowAntialiasA), reverseVideo(reverseVideoA),
      xref(nullptr), bitmap(nullptr), raster(nullptr), t3GlyphStack(nullptr), t3DimensionsSeen(0), font(nullptr),
      needFontUpdate(0), textClipPath(nullptr), transpGroupStack(nullptr), paintNonMarking(0), abortCheck(abortCheckA),
      abortCheckData(abortCheckDataA), maxBitmapBytes(defaultMaxBitmapBytes), errorCode(0), recordSeq(0) {
  // Three bytes are read whatever the colour mode, so a gray caller must supply three too.
  memcpy(paperColor, paperColorA, 3);
  vectorAntialias = allowAntialias && globalParams && globalParams->getVectorAntialias() && colorMode != Mono1;
  // Has to come before makeRaster, which hands the screen parameters to the rasteriser.
  setupScreenParams(72, 72);
  bitmap = new RasterBitmap(1, 1, bitmapRowPad, colorMode, 0, bitmapTopDown);
  raster = makeRaster(bitmap, vectorAntialias, nullptr);
  raster->clear(paperColor, 0);
}

RasterOutputDev::~RasterOutputDev() {
  setImageCache(nullptr);
  pageMaskCache = nullptr;
  // Open groups and Type 3 glyphs are popped while the rasteriser, the font engine and the glyph
  // cache still exist.
  unwindRecords();
  // Must precede dropping the engine, whose mutex the release takes.
  releaseFont(font);
  t3Cache = nullptr;
  fontEngine = nullptr;
  delete textClipPath;
  delete raster;
  delete bitmap;
}

void RasterOutputDev::releaseFont(RefPtr<RasterFont> &f) {
  // Besides saving the lock, this covers a device without an engine yet, which has no font either.
  if (!f) return;
  RasterCountedLock lock(fontEngine->getMutex());
  f.reset();
}

void RasterOutputDev::startDoc(XRef *xrefA, RasterFontEngine *fontEngineA, RasterT3FontCache *t3CacheA) {
  xref = xrefA;
  // The masks in it are known by object number, which means nothing in another document.
  pageMaskCache = nullptr;
  // The current font belongs to the engine that is about to go.
  releaseFont(font);
  needFontUpdate = 1;
  if (fontEngineA) {
    // A given engine is shared by adding a reference; one made below starts with a reference that
    // the device adopts. The Type 3 cache is handled the same way.
    fontEngine = shareRef(fontEngineA);
  } else {
    int aa = allowAntialias && globalParams && globalParams->getAntialias() && colorMode != Mono1;
    fontEngine = adoptRef(new RasterFontEngine(globalParams ? globalParams->getEnableFreeType() : 1,
                                               globalParams ? globalParams->getDisableFreeTypeHinting() : 0, aa));
  }
  t3Cache = t3CacheA ? shareRef(t3CacheA) : adoptRef(new RasterT3FontCache());
}

void RasterOutputDev::setPaperColor(unsigned char *paperColorA) { memcpy(paperColor, paperColorA, 3); }

// Leaves the device without bitmap and rasteriser. startPage or setBitmap must follow before
// anything is drawn, and makes them in the new mode.
void RasterOutputDev::setColorMode(RasterColorMode mode, int bitmapRowPadA) {
  colorMode = mode;
  bitmapRowPad = bitmapRowPadA;
  delete raster;
  raster = nullptr;
  delete bitmap;
  bitmap = nullptr;
}

// The caller becomes the owner of the returned bitmap. A one-pixel bitmap takes its place, and the
// next page starts from a cleared one again.
RasterBitmap *RasterOutputDev::takeBitmap() {
  RasterBitmap *taken = bitmap;
  delete raster;
  bitmap = new RasterBitmap(1, 1, bitmapRowPad, colorMode, 0, bitmapTopDown);
  raster = makeRaster(bitmap, vectorAntialias, nullptr);
  clearOnStartPage = 1;
  return taken;
}

// Takes the bitmap over; null installs a one-pixel one. With clear 0 the next startPage draws over
// its pixels, provided the page has the same size.
void RasterOutputDev::setBitmap(RasterBitmap *bitmapA, int clear) {
  delete raster;
  raster = nullptr;
  delete bitmap;
  bitmap = bitmapA ? bitmapA : new RasterBitmap(1, 1, bitmapRowPad, colorMode, 0, bitmapTopDown);
  clearOnStartPage = clear;
  raster = makeRaster(bitmap, vectorAntialias, nullptr);
}

// The resolution is ignored: the screen depends on the global settings alone. A negative size or
// dot radius means unset and is filled in by screen type; without global settings the result is
// type 0 with size 4.
void RasterOutputDev::setupScreenParams(double, double) {
  ScreenType type = globalParams ? globalParams->getScreenType() : screenUnset;
  screenParams.size = globalParams ? globalParams->getScreenSize() : -1;
  screenParams.dotRadius = globalParams ? globalParams->getScreenDotRadius() : -1;
  screenParams.gamma = globalParams ? globalParams->getScreenGamma() : 1.0;
  screenParams.blackThreshold = globalParams ? globalParams->getScreenBlackThreshold() : 0.0;
  screenParams.whiteThreshold = globalParams ? globalParams->getScreenWhiteThreshold() : 1.0;
  switch (type) {
  case screenStochasticClustered:
    screenParams.type = 2;
    if (screenParams.size < 0) screenParams.size = 64;
    if (screenParams.dotRadius < 0) screenParams.dotRadius = 2;
    break;
  case screenClustered:
    screenParams.type = 1;
    if (screenParams.size < 0) screenParams.size = 10;
    break;
  default:
    screenParams.type = 0;
    if (screenParams.size < 0) screenParams.size = 4;
    break;
  }
}

Raster *RasterOutputDev::makeRaster(RasterBitmap *b, int vectorAA, GfxState *state) {
  Raster *r = new Raster(b, vectorAA, &screenParams, abortCheck, abortCheckData);
  r->minLineWidth = globalParams ? globalParams->getMinLineWidth() : 0;
  if (state) {
    double m[6];
    state->getCTM(m);
    r->setMatrix(m);
  }
  return r;
}

//------------------------------------------------------------------------
// The bitmap budget

long long RasterOutputDev::bitmapBytes(int w, int h, RasterColorMode mode, int alpha) const {
  long long row = RasterBitmap::unpaddedRowSize(w, mode);
  long long pad = bitmapRowPad > 0 ? bitmapRowPad : 1;
  // Rounds the row up to a multiple of the pad: 30 bytes with a pad of 4 become 33 / 4 * 4 = 32.
  // The alpha plane added below has one byte per pixel and no padding.
  row = (row + pad - 1) / pad * pad;
  return row * h + (alpha ? (long long)w * h : 0);
}

long long RasterOutputDev::bytesInUse() const {
  // Every bitmap the device holds, each counted once: the current one, the
  // ones saved under groups and Type 3 glyphs, finished groups waiting to
  // be painted, the ones set aside under pattern cells, and soft masks
  // owned along each rasteriser's state stack.
  std::vector<RasterBitmap *> seen;
  auto add = [&seen](RasterBitmap *b) {
    // One bitmap can hang in several records at once, for instance as the current one and as a
    // group's, so repeats are dropped before adding up.
    if (b && std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
  };
  auto addMasks = [&add](Raster *r) {
    for (RasterState *s = r ? r->getState() : nullptr; s; s = s->next) {
      // A mask inherited by nested states counts through the state that owns it.
      if (s->ownsSoftMask) add(s->softMask);
    }
  };
  add(bitmap);
  add(imageMaskScratch.get());
  addMasks(raster);
  for (TranspGroup *g = transpGroupStack; g; g = g->next) {
    add(g->groupBitmap);
    add(g->savedBitmap);
    addMasks(g->savedRaster);
  }
  for (T3GlyphStack *t = t3GlyphStack; t; t = t->next) {
    add(t->origBitmap);
    addMasks(t->origRaster);
  }
  for (PatternCell *p = patternCellStack; p; p = p->next) {
    add(p->savedBitmap);
    addMasks(p->savedRaster);
  }
  long long n = 0;
  // Uses the same formula as bitmapFits, so that the used and the requested bytes can be compared.
  for (RasterBitmap *b : seen) n += bitmapBytes(b->width, b->height, b->mode, b->alpha != nullptr);
  return n;
}

bool RasterOutputDev::bitmapFits(int w, int h, RasterColorMode mode, int alpha, const char *what, long long inUse) {
  // The sides are tested first, which bounds the product in bitmapBytes. The bytes in use are
  // subtracted from the limit instead of added to the request, so the sum cannot overflow.
  if (w <= maxBitmapSide && h <= maxBitmapSide && bitmapBytes(w, h, mode, alpha) <= maxBitmapBytes - inUse) {
    return true;
  }
  error(errSyntaxError, -1, "{0:s} bitmap of {1:d} x {2:d} pixels exceeds the renderer's limit", what, w, h);
  // The first error of a page stands until startPage resets it.
  if (!errorCode) errorCode = rasterOutErrBitmapTooLarge;
  return false;
}

//------------------------------------------------------------------------
// Pages

void RasterOutputDev::startPage(int, GfxState *state) {
  errorCode = 0;
  imageMaskScratch.reset();
  // Keyed by object number: good for one page of one document.
  pageMaskCache = nullptr;
  // A page that was broken off may have left groups or glyphs open; their records must go before
  // the bitmap is replaced.
  unwindRecords();
  delete textClipPath;
  textClipPath = nullptr;
  int w = 1, h = 1;
  if (state) {
    setupScreenParams(state->getHDPI(), state->getVDPI());
    w = pageSide(state->getPageWidth());
    h = pageSide(state->getPageHeight());
  }
  // A page cleared to the paper and not asked for its alpha is drawn
  // straight onto the paper: no plane to clear, write and composite.
  bool opaque = opaqueNextPage && clearOnStartPage && !keepAlpha;
  // The request holds for one page, whether or not it could be met.
  opaqueNextPage = 0;
  int alpha = alphaPlane && colorMode != Mono1 && !opaque;
  // A bitmap adopted to be drawn over keeps the planes it has.
  if (!clearOnStartPage && bitmap && bitmap->width == w && bitmap->height == h) alpha = bitmap->alpha != nullptr;
  // Nothing counts as in use, because the old page bitmap is either reused or deleted below. A
  // page over the limit shrinks to one pixel, so later drawing calls still have a rasteriser, and
  // errorCode tells the caller.
  if (!bitmapFits(w, h, colorMode, alpha, "Page", 0)) w = h = 1;
  // The rasteriser goes before the bitmap it draws on.
  delete raster;
  raster = nullptr;
  // The old bitmap is reused when the size and the presence of an alpha plane match, which saves
  // an allocation per page.
  if (bitmap && (bitmap->width != w || bitmap->height != h || (bitmap->alpha != nullptr) != (alpha != 0))) {
    delete bitmap;
    bitmap = nullptr;
  }
  if (!bitmap) bitmap = new RasterBitmap(w, h, bitmapRowPad, colorMode, alpha, bitmapTopDown);
  raster = makeRaster(bitmap, vectorAntialias, state);
  unsigned char black[3] = {0, 0, 0};
  // Puts the rasteriser into the state a page begins with: black, butt caps, miter joins, a solid
  // line and a miter limit of 10.
  raster->setFillColor(black);
  raster->setStrokeColor(black);
  raster->setLineCap(0);
  raster->setLineJoin(0);
  raster->setLineDash(nullptr, 0, 0);
  raster->setMiterLimit(10);
  raster->setFlatness(1);
  raster->setStrokeAdjust(globalParams ? globalParams->getStrokeAdjust() : 1);
  if (clearOnStartPage) {
    // With an alpha plane the page starts transparent and endPage puts the paper underneath;
    // without one the paper is already the final background.
    raster->clear(paperColor, alpha ? 0 : 255);
  } else if (bitmap->alpha && !keepAlpha) {
    // Pixels kept from before count as fully painted.
    memset(bitmap->alpha, 255, (size_t)bitmap->width * bitmap->height);
  }
  // The new rasteriser has no font yet.
  needFontUpdate = 1;
}

void RasterOutputDev::endPage() {
  // Anything still open is closed first, so that the steps below work on the page's own
  // rasteriser.
  unwindRecords();
  // Glyphs still waiting must reach the bitmap before the paper is blended in under them.
  raster->flushGlyphs();
  // With keepAlpha the caller wants the transparency itself, and a bitmap drawn over was not
  // started on paper.
  if (clearOnStartPage && !keepAlpha && colorMode != Mono1) {
    unsigned char paper[3] = {paperColor[0], paperColor[1], paperColor[2]};
    // The background is blended in stored byte order.
    if (colorMode == BGR8) std::swap(paper[0], paper[2]);
    raster->compositeBackground(paper);
  }
}

//------------------------------------------------------------------------
// State

void RasterOutputDev::unwindRecords() {
  while (t3GlyphStack || transpGroupStack) {
    // Groups and glyphs nest in one another but sit on two stacks; the higher sequence number is
    // the inner one and must go first. A glyph with number 5 opened inside group 3 is popped
    // before that group.
    if (t3GlyphStack && (!transpGroupStack || t3GlyphStack->seq > transpGroupStack->seq)) popType3Glyph();
    else popGroup();
  }
}

void RasterOutputDev::saveState(GfxState *) { raster->saveState(); }

void RasterOutputDev::restoreState(GfxState *) {
  raster->restoreState();
  // The restored state may have another font than the one loaded last.
  needFontUpdate = 1;
}

// Hands over the line style and the colours. The matrix, blend mode, opacities and transfer
// functions are not included and need their own update calls.
void RasterOutputDev::updateAll(GfxState *state) {
  updateLineDash(state);
  updateLineJoin(state);
  updateLineCap(state);
  updateLineWidth(state);
  updateFlatness(state);
  updateMiterLimit(state);
  updateStrokeAdjust(state);
  updateFillColor(state);
  updateStrokeColor(state);
  needFontUpdate = 1;
}

void RasterOutputDev::updateCTM(GfxState *state, double, double, double, double, double, double) {
  double m[6];
  // The increments passed in are ignored; the state already holds the full matrix.
  state->getCTM(m);
  raster->setMatrix(m);
}

void RasterOutputDev::updateLineDash(GfxState *state) {
  double *dashPattern;
  int dashLength;
  double dashStart;
  state->getLineDash(&dashPattern, &dashLength, &dashStart);
  double dash[20];
  // A pattern is cut to its first 20 entries, the size of the local array, and negative lengths
  // become 0. An empty pattern is passed as null, which gives a solid line.
  int n = dashLength < 20 ? dashLength : 20;
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) dash[i] = dashPattern[i] < 0 ? 0 : dashPattern[i];
  raster->setLineDash(n > 0 ? dash : nullptr, n, dashStart);
}

// The document's flatness has no effect; the value 1 from startPage stays.
void RasterOutputDev::updateFlatness(GfxState *) {}

void RasterOutputDev::updateLineJoin(GfxState *state) { raster->setLineJoin(state->getLineJoin()); }

void RasterOutputDev::updateLineCap(GfxState *state) { raster->setLineCap(state->getLineCap()); }

void RasterOutputDev::updateMiterLimit(GfxState *state) { raster->setMiterLimit(state->getMiterLimit()); }

void RasterOutputDev::updateLineWidth(GfxState *state) { raster->setLineWidth(state->getLineWidth()); }

// The document's setting is ignored here as well: startPage takes stroke adjustment from the
// global settings.
void RasterOutputDev::updateStrokeAdjust(GfxState *) {}

void RasterOutputDev::getColorBytes(GfxColorSpace *cs, GfxColor *color, unsigned char *out) {
  auto toByte = [this](GfxColorComp c) {
    // Clamped before the inversion, so that reverse video stays in range too.
    c = clip01(c);
    if (reverseVideo) c = gfxColorComp1 - c;
    // Components are 16.16 fixed point, and the added half rounds to nearest: 0x10000 gives 255
    // and 0x8000 gives 128. The product is formed in 64 bits.
    return (unsigned char)(((long long)c * 255 + 0x8000) >> 16);
  };
  // In gray modes the second and third byte stay 0. In BGR8 the bytes still leave in red, green,
  // blue order.
  out[0] = out[1] = out[2] = 0;
  if (colorMode == RGB8 || colorMode == BGR8) {
    GfxRGB rgb;
    cs->getRGB(color, &rgb);
    out[0] = toByte(rgb.r);
    out[1] = toByte(rgb.g);
    out[2] = toByte(rgb.b);
  } else {
    GfxGray gray;
    cs->getGray(color, &gray);
    out[0] = toByte(gray);
  }
}

// True while a Type 3 glyph is being drawn for the cache, where the colour stands for coverage and
// the document's colours must not replace it.
bool RasterOutputDev::paintsGlyphCoverage() const {
  if (!t3GlyphStack || !t3GlyphStack->cacheTag) return false;
  // Looks just at groups opened after the glyph. A soft mask still being drawn inside it needs
  // real colours, since its result is computed from them.
  for (TranspGroup *g = transpGroupStack; g && g->seq > t3GlyphStack->seq; g = g->next) {
    if (g->forSoftMask && !g->ended) return false;
  }
  return true;
}

void RasterOutputDev::updateFillColor(GfxState *state) {
  // A cached Type 3 glyph is a mask: it keeps its full-coverage colour.
  if (paintsGlyphCoverage()) return;
  unsigned char c[3];
  getColorBytes(state->getFillColorSpace(), state->getFillColor(), c);
  raster->setFillColor(c);
}

void RasterOutputDev::updateStrokeColor(GfxState *state) {
  if (paintsGlyphCoverage()) return;
  unsigned char c[3];
  getColorBytes(state->getStrokeColorSpace(), state->getStrokeColor(), c);
  raster->setStrokeColor(c);
}

void RasterOutputDev::updateBlendMode(GfxState *state) {
  int mode = state->getBlendMode();
  // A mode number outside the table is painted as Normal.
  raster->setBlendFunc(mode >= 0 && mode < 16 ? rasterOutBlendFuncs[mode] : nullptr);
}

void RasterOutputDev::updateFillOpacity(GfxState *state) { raster->setFillAlpha(state->getFillOpacity()); }

void RasterOutputDev::updateStrokeOpacity(GfxState *state) { raster->setStrokeAlpha(state->getStrokeOpacity()); }

void RasterOutputDev::updateTransfer(GfxState *state) {
  const RefPtr<Function> *transfer = state->getTransfer();
  Function *funcs[4] = {transfer[0].get(), transfer[1].get(), transfer[2].get(), transfer[3].get()};
  // A table has one input and one output, and fillTable passes single doubles, so a function of
  // another shape cannot be used.
  auto oneInOne = [](Function *f) { return f && f->getInputSize() == 1 && f->getOutputSize() == 1; };
  unsigned char tables[4][256];
  auto fillTable = [](Function *f, unsigned char *t) {
    for (int i = 0; i < 256; ++i) {
      double in = i / 255.0, out = 0;
      f->transform(&in, &out);
      double v = out * 255 + 0.5;
      // Rounded to nearest and clamped: an output of 0.5 gives 128, and NaN fails both comparisons
      // and gives 0.
      t[i] = (unsigned char)(v >= 255 ? 255 : v > 0 ? (int)v : 0);
    }
  };
  // Four usable functions fill a table each. Otherwise a usable first one serves for the four
  // tables, and without it they pass values through unchanged.
  if (oneInOne(funcs[0]) && oneInOne(funcs[1]) && oneInOne(funcs[2]) && oneInOne(funcs[3])) {
    for (int k = 0; k < 4; ++k) fillTable(funcs[k], tables[k]);
  } else if (oneInOne(funcs[0])) {
    fillTable(funcs[0], tables[0]);
    for (int k = 1; k < 4; ++k) memcpy(tables[k], tables[0], 256);
  } else {
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 256; ++i) tables[k][i] = (unsigned char)i;
    }
  }
  raster->setTransfer(tables[0], tables[1], tables[2], tables[3]);
}

//------------------------------------------------------------------------
// Paths and clipping

std::unique_ptr<RasterPath> RasterOutputDev::convertPath(GfxPath *path, int dropEmptySubpaths) {
  // Turns the point list with its flags into moves, lines, curves and closes. A fill or clip drops
  // one-point subpaths, which enclose no area; a stroke keeps them because its caps may still
  // leave a mark.
  int n = path->getLength();
  auto rp = std::make_unique<RasterPath>(n);
  int closed = 0;
  for (int i = 0; i < n;) {
    unsigned char fl = path->getFlag(i), last;
    if (fl & gfxPathFirst) {
      if (dropEmptySubpaths && (fl & gfxPathLast)) {
        ++i;
        continue;
      }
      rp->moveTo(path->getX(i), path->getY(i));
      // The closed flag is read at the first point of a subpath and remembered until its last one.
      closed = (fl & gfxPathClosed) != 0;
      last = fl;
      // A curve takes three points. If fewer are left, they are added as lines, so that nothing is
      // read past the end.
      ++i;
    } else if ((fl & gfxPathCurve) && i + 2 < n) {
      rp->curveTo(path->getX(i), path->getY(i), path->getX(i + 1), path->getY(i + 1), path->getX(i + 2),
                  path->getY(i + 2));
      // The end of a subpath is marked on the curve's end point, not on its first control point.
      last = path->getFlag(i + 2);
      i += 3;
    } else {
      rp->lineTo(path->getX(i), path->getY(i));
      last = fl;
      ++i;
    }
    if ((last & gfxPathLast) && closed) rp->close();
  }
  return rp;
}

// Rules out what would leave no mark before the path is converted: a colour space that does not
// mark (unless asked for), an empty clip, or a bounding box outside the clip. The stroke flag lets
// the rasteriser allow for the line around the path.
bool RasterOutputDev::drawable(GfxState *state, GfxColorSpace *cs, int stroke) {
  if (!paintNonMarking && cs->isNonMarking()) return false;
  if (raster->getClip()->isEmpty()) return false;
  double xMin, yMin, xMax, yMax;
  state->getPath()->getBBox(&xMin, &yMin, &xMax, &yMax);
  return raster->isBoxVisible(xMin, yMin, xMax, yMax, stroke, nullptr, 0);
}

void RasterOutputDev::stroke(GfxState *state) {
  if (!drawable(state, state->getStrokeColorSpace(), 1)) return;
  // The temporary path lives until the end of the statement, so it lasts through the call.
  raster->stroke(convertPath(state->getPath(), 0).get());
}

void RasterOutputDev::fill(GfxState *state) {
  if (!drawable(state, state->getFillColorSpace(), 0)) return;
  // The last argument selects the rule: 0 for nonzero winding here, 1 for even-odd in eoFill. The
  // two clip calls follow the same pattern.
  raster->fill(convertPath(state->getPath(), 1).get(), 0);
}

void RasterOutputDev::eoFill(GfxState *state) {
  if (!drawable(state, state->getFillColorSpace(), 0)) return;
  raster->fill(convertPath(state->getPath(), 1).get(), 1);
}

// There is no visibility test as for fills: a clip path outside the page must still take effect
// and hide what follows.
void RasterOutputDev::clip(GfxState *state) { raster->clipToPath(convertPath(state->getPath(), 1).get(), 0); }

void RasterOutputDev::eoClip(GfxState *state) { raster->clipToPath(convertPath(state->getPath(), 1).get(), 1); }

void RasterOutputDev::clipToStrokePath(GfxState *state) {
  // One-point subpaths are kept as in stroke, so that the clip matches what stroking would paint.
  raster->clipToStrokePath(convertPath(state->getPath(), 0).get(), state->getLineWidth());
}

void RasterOutputDev::setInShading(int sh) { raster->inShading = sh; }

int RasterOutputDev::isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *matrix, GfxState *state,
                                  Ref *) {
  if (state) {
    double xMin, yMin, xMax, yMax;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    // An inverted box means the state's clip is empty, so nothing can be visible. Without a state
    // this test is skipped and the rasteriser's answer stands alone.
    if (xMin > xMax || yMin > yMax) return 0;
  }
  // A kind of 1 is passed on as the stroke flag; other kinds are tested as plain boxes.
  return raster->isBoxVisible(x0, y0, x1, y1, kind == 1, matrix, 0);
}
