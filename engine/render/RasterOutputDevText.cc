// The raster output device: text, rasteriser fonts from PDF fonts, and Type
// 3 glyphs rendered into cached masks.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "fontfile/FontEncodingTables.h"
#include "fontfile/FontFileIdentifier.h"
#include "fontfile/FontFileTrueType.h"
#include "fontfile/FontFileType1.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/stream/Stream.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterLockWait.h"
#include "raster/RasterPath.h"
#include "render/RasterFontEngine.h"
#include "render/RasterOutputDev.h"
#include "render/RasterOutputDevInternal.h"
#include "render/RasterT3FontCache.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

const char *fontName(GfxFont *f) { return f->getName() ? f->getName()->getCString() : "(unnamed)"; }

// Holds the document lock for a scope.
class XRefLock {
public:
  explicit XRefLock(XRef *xrefA) : xref(xrefA) {
    if (xref) xref->lock();
  }
  ~XRefLock() {
    if (xref) xref->unlock();
  }
  XRefLock(const XRefLock &) = delete;
  XRefLock &operator=(const XRefLock &) = delete;

private:
  XRef *xref;
};

// The whole content of an embedded font stream: 0 and the bytes, 1 when
// the object is no stream, 2 when the stream is empty.
int readEmbeddedFont(XRef *xref, Ref embID, GString **data) {
  XRefLock lock(xref);
  Object obj;
  if (!xref || !xref->fetch(embID.num, embID.gen, &obj)->isStream()) return 1;
  int len;
  char *bytes = GfxFont::readFontProgram(obj.getStream(), &len);
  if (len == 0) {
    gfree(bytes);
    return 2;
  }
  *data = new GString(bytes, len);
  gfree(bytes);
  return 0;
}

// The glyph numbers, by CID, of a file standing in for a CID font: through
// the Unicode the font's ordering gives each CID, else, where that finds no
// glyph in the file, through the Unicode the document gives the CID's code.
// With byNumber, a CID that is a glyph number (cidsAreGlyphNumbers) and has
// no Unicode is the file's glyph of that number: the glyph order of the
// font the document was made with mostly matches its metric twin's, and
// without it such a page would draw nothing. *hasUnicode is false (and the
// result NULL) when the font has no Unicode.
int *substituteGIDs(RasterFontEngine *engine, GfxCIDFont *cid, GString *file, int faceIndex, bool byNumber, int *len,
                    bool *hasUnicode) {
  *len = 0;
  RefPtr<CharCodeToUnicode> ctu = adoptRef(cid->getCIDToUnicodeForSubstitute());
  *hasUnicode = ctu != nullptr;
  if (!ctu) return nullptr;
  int *map = engine->GetCodeToGIDMap(file, faceIndex, 0, ctu.get(), nullptr, len);
  RefPtr<CharCodeToUnicode> byCode = adoptRef(cid->getCIDToUnicodeThroughCodes());
  int moreLen = 0;
  int *more = byCode ? engine->GetCodeToGIDMap(file, faceIndex, 0, byCode.get(), nullptr, &moreLen) : nullptr;
  auto grow = [&](int n) {
    if (n <= *len) return;
    map = (int *)greallocn(map, n, sizeof(int));
    std::fill(map + *len, map + n, 0);
    *len = n;
  };
  if (more) {
    grow(moreLen);
    for (int i = 0; i < moreLen; ++i) {
      if (map[i] <= 0) map[i] = more[i];
    }
    gfree(more);
  }
  if (byNumber && cid->cidsAreGlyphNumbers()) {
    grow(engine->getNumGlyphs(file, faceIndex, 0));
    for (int i = 1; i < *len; ++i) {
      Unicode u[CharCodeToUnicode::maxUnicodeString];
      if (map[i] <= 0 && ctu->mapToUnicode((CharCode)i, u, CharCodeToUnicode::maxUnicodeString) == 0) map[i] = i;
    }
  }
  return map;
}

// The generation of the font-file identity of a CID font's Latin
// substitute, less the substitute's index (the CJK fallback's is -1000).
constexpr int latinSubstituteGen = -1100;

// Integer device coordinates of a box edge, clamped.
long long floorLL(double v) { return rasterFloor(v); }
long long ceilLL(double v) { return rasterFloor(std::ceil(v)); }

} // namespace

//------------------------------------------------------------------------
// Rasteriser fonts

void RasterOutputDev::updateFont(GfxState *) { needFontUpdate = 1; }

void RasterOutputDev::fontMatrix(GfxState *state, double *m) {
  const double *tm = state->getTextMat();
  double size = state->getFontSize(), h = state->getHorizScaling();
  m[0] = tm[0] * size * h;
  m[1] = tm[1] * size * h;
  m[2] = tm[2] * size;
  m[3] = tm[3] * size;
}

RasterFontFile *RasterOutputDev::loadFontFile(GfxFont *gfxFont) {
  // locateFont takes the document lock itself.
  GfxFontLoc *loc = gfxFont->locateFont(xref, false);
  if (!loc) {
    error(errSyntaxError, -1, "Couldn't find a font for '{0:s}'", fontName(gfxFont));
    return nullptr;
  }
  Ref ref = gfxFont->getRef();
  RasterFontFileID *id = new RasterFontFileID(ref.num, ref.gen, gfxFont->getSerial());
  GString *data = nullptr;
  int inMemory = 0, faceIndex = 0;
  if (loc->locType == gfxFontLocEmbedded) {
    int res = readEmbeddedFont(xref, loc->embFontID, &data);
    if (res == 1) {
      error(errSyntaxError, -1, "Embedded font object is wrong type");
      delete loc;
      delete id;
      return nullptr;
    }
    if (res == 2) {
      // An empty program: use what the font would get without one.
      gfxFont->clearEmbeddedFontID();
      delete loc;
      loc = gfxFont->locateFont(xref, false);
      if (!loc || loc->locType == gfxFontLocEmbedded) {
        error(errSyntaxError, -1, "Couldn't find a font for '{0:s}'", fontName(gfxFont));
        delete loc;
        delete id;
        return nullptr;
      }
    } else {
      inMemory = 1;
    }
  }
  if (!inMemory) {
    if (!loc->path) {
      delete loc;
      delete id;
      return nullptr;
    }
    data = loc->path->copy();
    faceIndex = loc->fontNum;
    if (loc->substIdx >= 0) id->substIdx = loc->substIdx;
  }
  GfxFontType fontType = loc->fontType;
  delete loc;

  RasterFontFile *file = nullptr;
  bool known = true;
  switch (fontType) {
  case fontType1:
  case fontType1C:
  case fontType1COT: {
    Gfx8BitFont *f8 = (Gfx8BitFont *)gfxFont;
    RefPtr<CharCodeToUnicode> ctu = adoptRef(f8->getToUnicode());
    if (fontType == fontType1) file = fontEngine->loadType1Font(id, data, inMemory, f8->getEncoding(), ctu.get());
    else if (fontType == fontType1C)
      file = fontEngine->loadType1CFont(id, data, inMemory, f8->getEncoding(), ctu.get());
    else file = fontEngine->loadOpenTypeT1CFont(id, data, inMemory, f8->getEncoding(), ctu.get());
    break;
  }
  case fontTrueType:
  case fontTrueTypeOT: {
    FontFileTrueType *ff = inMemory ? FontFileTrueType::make(data->getCString(), data->getLength(), faceIndex)
                                    : FontFileTrueType::load(data->getCString(), faceIndex);
    int *map = nullptr;
    if (ff && !gfxFont->isCIDFont()) {
      map = ((Gfx8BitFont *)gfxFont)->getCodeToGIDMap(ff);
      // A substitute's notdef glyph is never drawn.
      if (gfxFont->getType() != fontTrueType && gfxFont->getType() != fontTrueTypeOT) {
        for (int i = 0; i < 256; ++i) {
          if (map[i] == 0) map[i] = -1;
        }
      }
    }
    delete ff;
    file = fontEngine->loadTrueTypeFont(id, data, faceIndex, inMemory, map, map ? 256 : 0);
    break;
  }
  case fontCIDType0:
  case fontCIDType0C: {
    FontFileKind kind =
        inMemory ? FontFileIdentifier::identifyMem(data->getCString(), data->getLength()) : fontFileUnknown;
    if (kind != fontFileType1PFA && kind != fontFileType1PFB) {
      file = fontEngine->loadCIDFont(id, data, inMemory);
      break;
    }
    // A Type 1 program under a CID font: a CID is a code of the program's
    // own encoding, else reached through Unicode.
    std::unique_ptr<FontFileType1> t1(FontFileType1::make(data->getCString(), data->getLength()));
    const char *const *enc = t1->getEncoding();
    RefPtr<CharCodeToUnicode> ctu = adoptRef(((GfxCIDFont *)gfxFont)->getCIDToUnicodeForSubstitute());
    file = fontEngine->loadType1Font(id, data, inMemory, enc ? enc : fontEncodingArray(standardEncoding), ctu.get());
    break;
  }
  case fontCIDType0COT:
  case fontCIDType2:
  case fontCIDType2OT: {
    GfxCIDFont *cid = (GfxCIDFont *)gfxFont;
    int *map = nullptr, len = 0;
    if (!inMemory) {
      // A file standing in for the font: its glyphs by Unicode. Without any
      // Unicode the CIDs are taken as glyph numbers (the file is loaded once
      // per font, so is the message).
      bool hasUnicode;
      map = substituteGIDs(fontEngine.get(), cid, data, faceIndex, true, &len, &hasUnicode);
      if (!hasUnicode && fontType != fontCIDType0COT) {
        error(errSyntaxError, -1, "Couldn't find a mapping to Unicode for font '{0:s}'", fontName(gfxFont));
      }
    } else if (cid->getCIDToGID() && cid->getCIDToGIDLen() > 0) {
      len = cid->getCIDToGIDLen();
      map = (int *)gmallocn(len, sizeof(int));
      memcpy(map, cid->getCIDToGID(), (size_t)len * sizeof(int));
    }
    if (fontType == fontCIDType0COT) file = fontEngine->loadOpenTypeCFFFont(id, data, inMemory, map, len);
    else file = fontEngine->loadTrueTypeFont(id, data, faceIndex, inMemory, map, len);
    break;
  }
  default:
    known = false;
    delete id;
    delete data;
    break;
  }
  if (!file && known) {
    error(errSyntaxError, -1, "Couldn't create a font for '{0:s}'", fontName(gfxFont));
    // A program that cannot be read: the font is drawn as it would be
    // without one, with the substitute its descriptor calls for.
    if (inMemory) {
      gfxFont->clearEmbeddedFontID();
      return loadFontFile(gfxFont);
    }
  }
  return file;
}

void RasterOutputDev::doUpdateFont(GfxState *state) {
  needFontUpdate = 0;
  releaseFont(font);
  GfxFont *gfxFont = state->getFont();
  if (!gfxFont || gfxFont->getType() == fontType3 || !fontEngine) return;
  // Absurd sizes draw nothing rather than a huge glyph.
  if (!(state->getTransformedFontSize() <= 10 * (state->getHDPI() + state->getVDPI()))) return;

  RasterCountedLock lock(fontEngine->getMutex());
  Ref ref = gfxFont->getRef();
  RasterFontFileID id(ref.num, ref.gen, gfxFont->getSerial());
  // Released before the lock, as the engine wants.
  RefPtr<RasterFontFile> file = adoptRef(fontEngine->getFontFile(&id));
  if (!file) file = adoptRef(loadFontFile(gfxFont));
  if (!file) return;

  double m[4];
  fontMatrix(state, m);
  // A built-in substitute narrower or wider than the document's font is
  // scaled horizontally by the mean of the average and the smallest ratio.
  int subst = file->getID()->substIdx;
  if (subst >= 0 && subst < nBuiltinFontSubsts && !gfxFont->isCIDFont() && builtinFontSubst[subst]->widths) {
    Gfx8BitFont *f8 = (Gfx8BitFont *)gfxFont;
    double sum = 0, minRatio = 1;
    int n = 0;
    for (int code = 0; code < 256; ++code) {
      const char *name = f8->getEncoding()[code];
      if (!name || !isalnum((unsigned char)name[0]) || name[1] || (unsigned char)name[0] >= 0x80) continue;
      unsigned short w2;
      if (!builtinFontSubst[subst]->widths->getWidth(name, &w2)) continue;
      double w1 = f8->getWidth((unsigned char)code);
      if (w1 > 0.01 && w2 > 10) {
        double r = w1 / (w2 * 0.001);
        sum += r;
        if (r < minRatio) minRatio = r;
        ++n;
      }
    }
    if (n > 0 && sum / n < 1) {
      double k = (minRatio + sum / n) / 2;
      m[0] *= k;
      m[1] *= k;
    }
  }
  font = adoptRef(fontEngine->getFont(file.get(), m, raster->getMatrix()));
}

RasterFont *RasterOutputDev::getDefaultExternalCIDFont(GfxState *state) {
  GfxFont *gfxFont = state->getFont();
  Ref embID;
  if (!gfxFont || !gfxFont->isCIDFont() || gfxFont->getEmbeddedFontID(&embID) || !globalParams || !fontEngine) {
    return nullptr;
  }
  if (!(state->getTransformedFontSize() <= 10 * (state->getHDPI() + state->getVDPI()))) return nullptr;
  GfxCIDFont *cid = (GfxCIDFont *)gfxFont;
  RasterCountedLock lock(fontEngine->getMutex());
  RasterFontFileID id(gfxFont->getRef().num, -1000, gfxFont->getSerial());
  RefPtr<RasterFontFile> file = adoptRef(fontEngine->getFontFile(&id));
  if (!file) {
    GString fallbackName("DroidSansFallback");
    int faceIndex = 0;
    GString *path = globalParams->findFontFile(&fallbackName, &faceIndex);
    if (!path) {
      SysFontType type;
      path = globalParams->findSystemFontFile(&fallbackName, &type, &faceIndex);
      if (path && type != sysFontTTF && type != sysFontTTC) {
        delete path;
        path = nullptr;
      }
    }
    if (!path) return nullptr;
    // The font's own file is no fallback for itself.
    GfxFontLoc *loc = gfxFont->locateFont(xref, false);
    if (loc && loc->path && !loc->path->cmp(path) && loc->fontNum == faceIndex) {
      delete path;
      path = cid->getCollection() ? globalParams->findCCFontFile(cid->getCollection(), &faceIndex) : nullptr;
      if (path && !loc->path->cmp(path) && loc->fontNum == faceIndex) {
        delete path;
        path = nullptr;
      }
    }
    delete loc;
    if (!path) return nullptr;
    int len = 0;
    bool hasUnicode;
    int *map = substituteGIDs(fontEngine.get(), cid, path, faceIndex, false, &len, &hasUnicode);
    if (!hasUnicode) {
      error(errSyntaxError, -1, "Couldn't find a mapping to Unicode for font '{0:s}'", fontName(gfxFont));
    }
    file = adoptRef(fontEngine->loadTrueTypeFont(new RasterFontFileID(id), path, faceIndex, 0, map, len));
    if (!file) {
      error(errSyntaxError, -1, "Couldn't create a font for '{0:s}'", fontName(gfxFont));
      return nullptr;
    }
  }
  double m[4];
  fontMatrix(state, m);
  return fontEngine->getFont(file.get(), m, raster->getMatrix());
}

RasterFont *RasterOutputDev::getLatinSubstituteFont(GfxState *state, unsigned int cid) {
  GfxFont *gfxFont = state->getFont();
  Ref embID;
  if (!gfxFont || !gfxFont->isCIDFont() || gfxFont->getEmbeddedFontID(&embID) || !globalParams || !fontEngine) {
    return nullptr;
  }
  if (!(state->getTransformedFontSize() <= 10 * (state->getHDPI() + state->getVDPI()))) return nullptr;
  GfxCIDFont *cidFont = (GfxCIDFont *)gfxFont;
  double dx, dy, ox, oy;
  cidFont->getAdvance(cid, &dx, &dy, &ox, &oy);
  // Half-width cells of a font of half and full widths (Japanese Roman,
  // GBK's single bytes) take the fixed-pitch face.
  const bool halfWidth = cidFont->getWMode() == 0 && dx > 0 && dx <= 0.55 && cidFont->isFixedWidth();
  const int substIdx = gfxFont->latinSubstituteIndex(halfWidth);
  RasterCountedLock lock(fontEngine->getMutex());
  RasterFontFileID id(gfxFont->getRef().num, latinSubstituteGen - substIdx, gfxFont->getSerial());
  RefPtr<RasterFontFile> file = adoptRef(fontEngine->getFontFile(&id));
  if (!file) {
    GfxFontLoc *loc = gfxFont->locateCIDSubstitute(substIdx);
    if (!loc || !loc->path) {
      delete loc;
      return nullptr;
    }
    GString *path = loc->path->copy();
    const int faceIndex = loc->fontNum;
    const GfxFontType type = loc->fontType;
    delete loc;
    int len = 0;
    bool hasUnicode;
    int *map = substituteGIDs(fontEngine.get(), cidFont, path, faceIndex, false, &len, &hasUnicode);
    auto *newID = new RasterFontFileID(id);
    newID->substIdx = substIdx;
    file = adoptRef(type == fontCIDType0COT ? fontEngine->loadOpenTypeCFFFont(newID, path, 0, map, len)
                                            : fontEngine->loadTrueTypeFont(newID, path, faceIndex, 0, map, len));
    if (!file) return nullptr;
  }
  double m[4];
  fontMatrix(state, m);
  // Courier's glyphs are 0.6 of the em apart: narrowed into the cell.
  if (halfWidth && dx < 0.6) {
    m[0] *= dx / 0.6;
    m[1] *= dx / 0.6;
  }
  return fontEngine->getFont(file.get(), m, raster->getMatrix());
}

//------------------------------------------------------------------------
// Glyphs

void RasterOutputDev::drawChar(GfxState *state, double x, double y, double, double, double originX, double originY,
                               unsigned int code, int, unsigned int *u, int uLen) {
  int render = state->getRender();
  if (render == 3) return;
  if (needFontUpdate) doUpdateFont(state);
  RasterFont *drawFont = font.get();
  RefPtr<RasterFont> fallback;
  // A glyph the font lacks, or a CID font with no font found at all, comes
  // from the CJK fallback when it has Unicode, else from the Latin face of
  // the font's style.
  if (!font || (uLen > 0 && u[0] != 32 && !font->hasGlyph((int)code))) {
    if (uLen == 0 || u[0] == 32) return;
    fallback = adoptRef(getDefaultExternalCIDFont(state));
    if (!fallback || !fallback->hasGlyph((int)code)) {
      RefPtr<RasterFont> latin = adoptRef(getLatinSubstituteFont(state, code));
      if (latin && latin->hasGlyph((int)code)) std::swap(fallback, latin);
      releaseFont(latin);
    }
    if (!fallback) return;
    drawFont = fallback.get();
  }
  x -= originX;
  y -= originY;
  if (render < 4 && !raster->isCharVisible(x, y, drawFont)) {
    releaseFont(fallback);
    return;
  }
  bool doFill = (render == 0 || render == 2 || render == 4 || render == 6) &&
                (paintNonMarking || !state->getFillColorSpace()->isNonMarking());
  bool doStroke = (render == 1 || render == 2 || render == 5 || render == 6) &&
                  (paintNonMarking || !state->getStrokeColorSpace()->isNonMarking());
  bool doClip = render >= 4;
  RasterPath *path = nullptr;
  if (doStroke || doClip) {
    path = drawFont->getGlyphPath((int)code);
    if (path) path->offset(x, y);
  }
  int strokeAdjust = raster->getStrokeAdjust();
  if (doStroke) {
    raster->setStrokeAdjust(0);
    if (path && path->getLength() > 0) {
      if (doFill) raster->fill(path, 0);
      raster->stroke(path);
    }
  } else if (doFill) {
    raster->fillChar(x, y, (int)code, drawFont);
  }
  if (doClip && path) {
    if (textClipPath) {
      textClipPath->append(path);
    } else {
      textClipPath = path;
      path = nullptr;
    }
  }
  raster->setStrokeAdjust(strokeAdjust);
  delete path;
  releaseFont(fallback);
}

void RasterOutputDev::endTextObject(GfxState *) {
  raster->flushGlyphs();
  if (textClipPath) {
    raster->clipToPath(textClipPath, 0);
    delete textClipPath;
    textClipPath = nullptr;
  }
}

//------------------------------------------------------------------------
// Type 3 glyphs

bool RasterOutputDev::isType3CharVisible(GfxState *state, GfxFont *gfxFont, unsigned int code) {
  T3FontID fid{gfxFont->getRef(), gfxFont->getSerial()};
  const PDFRectangle *box = t3Cache->LookupCharBBox(fid, code);
  if (!box) {
    // The first operator of the glyph procedure: d1 gives the glyph's box,
    // d0 the font's.
    PDFRectangle b;
    if (!gfxFont->isCIDFont()) {
      XRefLock lock(xref);
      Object proc;
      ((Gfx8BitFont *)gfxFont)->getCharProc((int)code, &proc);
      if (proc.isStream()) {
        Parser parser(xref, new Lexer(xref, &proc), 0);
        double args[6];
        int nArgs = 0;
        // Operands beyond six mean neither operator applies; stop looking
        // after a bounded number of objects.
        for (int i = 0; i < 64; ++i) {
          Object obj;
          parser.getObj(&obj);
          if (obj.isEOF() || obj.isError()) break;
          if (obj.isCmd()) {
            if (obj.isCmd("d1") && nArgs == 6) {
              b = PDFRectangle(args[2], args[3], args[4], args[5]);
            } else if (obj.isCmd("d0") && nArgs == 2) {
              const double *fb = gfxFont->getFontBBox();
              b = PDFRectangle(fb[0], fb[1], fb[2], fb[3]);
            }
            break;
          }
          if (nArgs < 6 && obj.isNum()) args[nArgs] = obj.getNum();
          ++nArgs;
        }
      }
    }
    box = t3Cache->AddCharBBox(fid, code, b);
  }
  if (box->x1 == 0 && box->y1 == 0 && box->x2 == 0 && box->y2 == 0) return true;
  const double *ctm = state->getCTM();
  double xs[4] = {box->x1, box->x2, box->x1, box->x2}, ys[4] = {box->y1, box->y1, box->y2, box->y2};
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < 4; ++i) {
    double tx = ctm[0] * xs[i] + ctm[2] * ys[i] + ctm[4], ty = ctm[1] * xs[i] + ctm[3] * ys[i] + ctm[5];
    if (i == 0 || tx < xMin) xMin = tx;
    if (i == 0 || tx > xMax) xMax = tx;
    if (i == 0 || ty < yMin) yMin = ty;
    if (i == 0 || ty > yMax) yMax = ty;
  }
  long long x = floorLL(xMin - ctm[4]) - 2, y = floorLL(yMin - ctm[5]) - 2;
  long long w = ceilLL(xMax) - floorLL(xMin) + 4, h = ceilLL(yMax) - floorLL(yMin) + 4;
  return raster->isType3CharVisible((int)x, (int)y, (int)std::min<long long>(w, INT_MAX),
                                    (int)std::min<long long>(h, INT_MAX));
}

int RasterOutputDev::beginType3Char(GfxState *state, double, double, double, double, unsigned int code, unsigned int *,
                                    int) {
  GfxFont *gfxFont = state->getFont();
  if (!gfxFont || !t3Cache) return 0;
  // Invisible text: the glyph is done without running its procedure.
  if (state->getRender() == 3) return 1;
  if (!t3GlyphStack) rasterLockCounted(t3Cache->getMutex());
  if (!isType3CharVisible(state, gfxFont, code)) {
    if (!t3GlyphStack) t3Cache->getMutex().unlock();
    return 1;
  }
  T3FontID fid{gfxFont->getRef(), gfxFont->getSerial()};
  const double *ctm = state->getCTM();
  // Its count is kept under the Type 3 cache mutex: dropped before unlocking.
  RefPtr<T3FontCache> cache = adoptRef(t3Cache->Lookup(fid, ctm));
  if (!cache) cache = adoptRef(t3Cache->Add(fid, ctm));
  T3FontCacheTag *set = cache->set(code);
  for (int j = 0; j < T3FontCache::cacheAssoc; ++j) {
    if ((set[j].mru & T3FontCache::validFlag) && set[j].code == code) {
      drawType3Glyph(state, &set[j], set[j].data);
      cache.reset();
      if (!t3GlyphStack) t3Cache->getMutex().unlock();
      return 1;
    }
  }
  T3GlyphStack *t = new T3GlyphStack();
  t->code = code;
  t->cache = std::move(cache);
  t->cacheTag = nullptr;
  t->hasPrivateTag = false;
  memset(&t->privateTag, 0, sizeof(t->privateTag));
  t->origBitmap = nullptr;
  t->origRaster = nullptr;
  t->origCTM4 = t->origCTM5 = 0;
  t->seq = ++recordSeq;
  t->next = t3GlyphStack;
  t3GlyphStack = t;
  t3DimensionsSeen = 0;
  return 0;
}

void RasterOutputDev::type3D0(GfxState *, double, double) { t3DimensionsSeen = 1; }

void RasterOutputDev::type3D1(GfxState *state, double, double, double llx, double lly, double urx, double ury) {
  T3GlyphStack *t = t3GlyphStack;
  if (!t || t3DimensionsSeen) return;
  t3DimensionsSeen = 1;
  double ctm[6];
  state->getCTM(ctm);
  double xs[4] = {llx, urx, llx, urx}, ys[4] = {lly, lly, ury, ury};
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < 4; ++i) {
    double tx = ctm[0] * xs[i] + ctm[2] * ys[i] + ctm[4], ty = ctm[1] * xs[i] + ctm[3] * ys[i] + ctm[5];
    if (i == 0 || tx < xMin) xMin = tx;
    if (i == 0 || tx > xMax) xMax = tx;
    if (i == 0 || ty < yMin) yMin = ty;
    if (i == 0 || ty > yMax) yMax = ty;
  }
  RasterColorMode glyphMode = colorMode == Mono1 ? Mono1 : Mono8;
  auto maskBytes = [glyphMode](long long w, long long h) { return h * (glyphMode == Mono1 ? (w + 7) >> 3 : w); };
  long long x = floorLL(xMin - ctm[4]) - 2, y = floorLL(yMin - ctm[5]) - 2;
  long long w = ceilLL(xMax) - floorLL(xMin) + 4, h = ceilLL(yMax) - floorLL(yMin) + 4;
  long long len = maskBytes(w, h);
  if (len <= maxT3GlyphBytes) {
    // Into the cache: the oldest tag of the code's set takes the glyph.
    T3FontCacheTag *set = t->cache->set(t->code), *tag = nullptr;
    for (int j = 0; j < T3FontCache::cacheAssoc; ++j) {
      if ((set[j].mru & T3FontCache::ageMask) == T3FontCache::cacheAssoc - 1 && !tag) {
        tag = &set[j];
      } else {
        set[j].mru =
            (unsigned short)((set[j].mru & T3FontCache::validFlag) | ((set[j].mru & T3FontCache::ageMask) + 1));
      }
    }
    if (!tag) return;
    tag->mru = T3FontCache::validFlag;
    tag->code = (unsigned short)t->code;
    tag->x = (int)x;
    tag->y = (int)y;
    tag->w = (int)w;
    tag->h = (int)h;
    tag->len = (int)len;
    gfree(tag->data);
    tag->data = (unsigned char *)gmallocn((int)len, 1);
    memset(tag->data, 0, (size_t)len);
    t->cacheTag = tag;
  } else {
    // Too large to cache: a private mask over the part on the bitmap.
    xMin = std::max(xMin, 0.0);
    yMin = std::max(yMin, 0.0);
    xMax = std::min(xMax, (double)bitmap->width);
    yMax = std::min(yMax, (double)bitmap->height);
    x = floorLL(xMin - ctm[4]) - 2;
    y = floorLL(yMin - ctm[5]) - 2;
    w = ceilLL(xMax) - floorLL(xMin) + 4;
    h = ceilLL(yMax) - floorLL(yMin) + 4;
    if (w < 1 || h < 1) return; // nothing on the bitmap: the procedure draws directly
    if (!bitmapFits((int)w, (int)h, glyphMode, 0, "Type 3 glyph", bytesInUse())) return;
    t->privateTag = {(unsigned short)t->code, 0, (int)x, (int)y, (int)w, (int)h, (int)maskBytes(w, h), nullptr};
    t->hasPrivateTag = true;
    t->cacheTag = &t->privateTag;
  }
  t->origBitmap = bitmap;
  t->origRaster = raster;
  t->origCTM4 = ctm[4];
  t->origCTM5 = ctm[5];
  bitmap = new RasterBitmap((int)w, (int)h, 1, glyphMode, 0, 1);
  raster = new Raster(bitmap, glyphMode == Mono1 ? 0 : vectorAntialias, t->origRaster->getScreen(), abortCheck,
                      abortCheckData);
  raster->minLineWidth = t->origRaster->minLineWidth;
  unsigned char zero[3] = {0, 0, 0}, full[3] = {255, 255, 255};
  raster->clear(zero, 0);
  raster->setFillColor(full);
  raster->setStrokeColor(full);
  state->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], -(double)x, -(double)y);
  updateCTM(state, 0, 0, 0, 0, 0, 0);
}

void RasterOutputDev::endType3Char(GfxState *state) {
  T3GlyphStack *t = t3GlyphStack;
  if (!t) return;
  if (t->origBitmap) {
    raster->flushGlyphs();
    T3FontCacheTag *tag = t->cacheTag;
    if (t->hasPrivateTag) {
      tag->data = bitmap->takeData();
    } else {
      memcpy(tag->data, bitmap->getDataPtr(), (size_t)tag->len);
    }
    delete raster;
    delete bitmap;
    bitmap = t->origBitmap;
    raster = t->origRaster;
    t->origBitmap = nullptr;
    t->origRaster = nullptr;
    const double *ctm = state->getCTM();
    state->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], t->origCTM4, t->origCTM5);
    updateCTM(state, 0, 0, 0, 0, 0, 0);
    drawType3Glyph(state, tag, tag->data);
  }
  popType3Glyph();
}

void RasterOutputDev::popType3Glyph() {
  T3GlyphStack *t = t3GlyphStack;
  if (!t) return;
  if (t->origBitmap) {
    // Cut short: the half-drawn glyph is not kept.
    delete raster;
    delete bitmap;
    bitmap = t->origBitmap;
    raster = t->origRaster;
    if (t->cacheTag && !t->hasPrivateTag) t->cacheTag->mru &= T3FontCache::ageMask;
  }
  if (t->hasPrivateTag) gfree(t->privateTag.data);
  t3GlyphStack = t->next;
  delete t; // with its cache reference, still under the mutex
  if (!t3GlyphStack) t3Cache->getMutex().unlock();
}

void RasterOutputDev::drawType3Glyph(GfxState *, T3FontCacheTag *tag, unsigned char *data) {
  if (!data) return;
  RasterGlyphBitmap glyph;
  glyph.x = -tag->x;
  glyph.y = -tag->y;
  glyph.w = tag->w;
  glyph.h = tag->h;
  glyph.aa = colorMode != Mono1;
  glyph.data = data;
  glyph.freeData = 0;
  raster->fillGlyph(0, 0, &glyph);
}
