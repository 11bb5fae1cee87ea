// The raster output device: transparency groups drawn into bitmaps of
// their own, composited back or turned into soft masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "pdf/core/Object.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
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

namespace {

// Resource dictionaries looked through per page; a page with more keeps
// its alpha plane.
constexpr int maxScannedResourceDicts = 2048;

// Looks through resource dictionaries, each stream or dictionary object
// once, for what may see the page's alpha.
class TranspScan {
public:
  explicit TranspScan(XRef *xrefA) : xref(xrefA) {}

  // True as soon as something was found (or the budget ran out).
  bool resources(const Object &res) {
    if (!res.isDict()) return false;
    if (--budget < 0) return true;
    return each(res, "ExtGState", [this](const Object &gs) { return extGState(gs); }) ||
           each(res, "XObject", [this](const Object &x) { return xObject(x); }) ||
           each(res, "Pattern", [this](const Object &p) { return pattern(p); }) ||
           each(res, "Font", [this](const Object &f) { return type3Font(f); });
  }

  // The annotations of an /Annots array (fetched).
  bool annotations(const Object &annots) {
    if (!annots.isArray()) return false;
    for (int i = 0; i < annots.arrayGetLength(); ++i) {
      Object a;
      if (annotation(*annots.arrayGet(i, &a))) return true;
      if (--budget < 0) return true;
    }
    return false;
  }

private:
  // Calls f on each value of the sub-dictionary key of res, fetched; an
  // object reached before is skipped.
  template <class F> bool each(const Object &res, const char *key, F f) {
    Object sub;
    if (!res.dictLookup(key, &sub)->isDict()) return false;
    for (int i = 0; i < sub.dictGetLength(); ++i) {
      Object ref, val;
      sub.dictGetValNF(i, &ref);
      if (ref.isRef() && !seen.insert(ref.getRefNum()).second) continue;
      ref.fetch(xref, &val);
      if (f(val)) return true;
    }
    return false;
  }

  static bool blendModeNeedsAlpha(const Object &bm) {
    if (bm.isNull() || bm.isName("Normal") || bm.isName("Compatible")) return false;
    return true; // another mode, or an array of them
  }

  bool extGState(const Object &gs) {
    if (!gs.isDict()) return false;
    Object bm, sm;
    if (blendModeNeedsAlpha(*gs.dictLookup("BM", &bm))) return true;
    gs.dictLookup("SMask", &sm);
    return !sm.isNull() && !sm.isName("None");
  }

  // An annotation's appearance streams (/AP /N, /R, /D, each a form or a
  // dictionary of forms by state).
  bool annotation(const Object &annot) {
    Object ap;
    if (!annot.isDict() || !annot.dictLookup("AP", &ap)->isDict()) return false;
    for (const char *key : {"N", "R", "D"}) {
      Object a;
      if (ap.dictLookup(key, &a)->isStream()) {
        if (xObject(a)) return true;
      } else if (a.isDict()) {
        for (int i = 0; i < a.dictGetLength(); ++i) {
          Object form;
          if (xObject(*a.dictGetVal(i, &form))) return true;
        }
      }
      if (--budget < 0) return true;
    }
    return false;
  }

  bool xObject(const Object &x) {
    if (!x.isStream()) return false;
    Dict *d = x.streamGetDict();
    Object subtype, group, res;
    if (!d->lookup("Subtype", &subtype)->isName("Form")) return false;
    if (!d->lookup("Group", &group)->isNull()) return true;
    return resources(*d->lookup("Resources", &res));
  }

  bool pattern(const Object &p) {
    Object res, gs;
    if (p.isStream()) return resources(*p.streamGetDict()->lookup("Resources", &res));
    return p.isDict() && extGState(*p.dictLookup("ExtGState", &gs));
  }

  bool type3Font(const Object &f) {
    Object subtype, res;
    if (!f.isDict() || !f.dictLookup("Subtype", &subtype)->isName("Type3")) return false;
    return resources(*f.dictLookup("Resources", &res));
  }

  XRef *xref;
  std::unordered_set<int> seen;
  int budget = maxScannedResourceDicts;
};

} // namespace

bool RasterOutputDev::pageNeedsAlpha(Page *page) {
  if (!page->getAttrs()->getGroup()->isNull()) return true;
  XRef *xref = page->getXRef();
  if (!xref) return true;
  // Taken before the scan: an edit during it leaves the verdict stale.
  const unsigned stamp = page->getChangeStamp();
  int kept;
  if (page->getAlphaVerdict(stamp, &kept)) return kept != 0;
  const bool needs = scanPageForAlpha(page, xref);
  page->setAlphaVerdict(stamp, needs);
  return needs;
}

bool RasterOutputDev::scanPageForAlpha(Page *page, XRef *xref) {
  // Fetched under the document's lock, as the interpreter fetches them.
  std::lock_guard<XRef> lock(*xref);
  TranspScan scan(xref);
  Dict *res = page->getResourceDict();
  // Annotations drawn on the page count as its content.
  Object annots;
  if (scan.annotations(*page->getAnnots()->fetch(xref, &annots))) return true;
  if (!res) return false;
  Object resObj;
  resObj.initDict(res);
  return scan.resources(resObj);
}

int RasterOutputDev::checkPageSlice(Page *page, double, double, int, int, int, int, int, int, int, int, int,
                                    int (*)(void *), void *) {
  opaqueNextPage = page && !pageNeedsAlpha(page);
  return 1;
}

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
