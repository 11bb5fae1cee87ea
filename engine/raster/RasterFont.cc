/*
 * Supplies glyph bitmaps for a font at one matrix, from the glyph cache where possible and by
 * rendering otherwise. getGlyph and getGlyphPinned both run through findGlyph, which looks the
 * glyph up, calls makeGlyph on a miss and offers the result to the cache. The cache takes part
 * only after initCache has accepted the glyph box. The font's identity and matrices go into a full
 * key once, and the slot number obtained for it serves every later lookup.
 */
#include "raster/RasterFont.h"

#include <cmath>
#include <cstring>

#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterGlyphCache.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// A matrix entry in 16.16 fixed point for a key; values from hostile files
// are clamped so that the conversion is always defined.
long long fixedKeyValue(double v) {
  double f = v * 65536;
  // NaN is the one value unequal to itself; it would pass both range tests below and reach the
  // cast.
  if (!(f == f)) return 0;
  constexpr double limit = 9.0e15;
  if (f > limit) f = limit;
  if (f < -limit) f = -limit;
  return (long long)f;
}

void putInt(unsigned char *p, int v) { memcpy(p, &v, 4); }

} // namespace

RasterFontFile::RasterFontFile(RasterFontFileID *idA, GString *fileDataA, int inMemoryA)
    : id(idA), fileData(fileDataA ? fileDataA : new GString()), inMemory(inMemoryA) {}

RasterFontFile::~RasterFontFile() {
  delete id;
  delete fileData;
}

void RasterFontFile::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

RasterFont::RasterFont(RasterFontFile *fontFileA, const double *matA, const double *textMatA, int aaA)
    : fontFile(adoptRef(fontFileA)), aa(aaA), xMin(0), yMin(0), xMax(0), yMax(0), glyphCache(nullptr), glyphW(0),
      glyphH(0), glyphSize(0), glyphSlot(-1) {
  memcpy(mat, matA, sizeof(mat));
  memcpy(textMat, textMatA, sizeof(textMat));
}

RasterFont::~RasterFont() {}

void RasterFont::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

// Reads the glyph box, so the box must be set before this call. A rejected box leaves glyphCache
// null, and usesCache then reports false.
void RasterFont::initCache(RasterGlyphCache *cache) {
  long long w = (long long)xMax - xMin + 3, h = (long long)yMax - yMin + 3;
  if (w < 1 || h < 1 || w > maxCachedGlyphSide || h > maxCachedGlyphSide) return;
  // Monochrome rows round up to whole bytes: a width of 10 takes 2. A 400 by 400 box needs 160000
  // bytes anti-aliased, over the limit, but only 20000 in monochrome.
  long long size = aa ? w * h : ((w + 7) / 8) * h;
  if (size <= 0 || size > maxCachedGlyphBytes) return;
  glyphW = (int)w;
  glyphH = (int)h;
  glyphSize = (int)size;
  glyphCache = cache;
}

bool RasterFont::matches(RasterFontFile *file, const double *matA, const double *textMatA) const {
  return file == fontFile.get() && mat[0] == matA[0] && mat[1] == matA[1] && mat[2] == matA[2] && mat[3] == matA[3] &&
         textMat[0] == textMatA[0] && textMat[1] == textMatA[1] && textMat[2] == textMatA[2] &&
         textMat[3] == textMatA[3];
}

// The fields fill the 96 bytes without gaps. The glyph cache reads the code and fractions back at
// offsets 84, 88 and 90, so the layout must change in both places together.
void RasterFont::fillKey(RasterGlyphCacheKey *key, int size, const long long *fixedMat, const long long *fixedTextMat,
                         int c, int xFrac, int yFrac) const {
  memset(key->bytes, 0, sizeof(key->bytes));
  const RasterFontFileID *id = fontFile->getID();
  putInt(key->bytes + 0, id->num);
  putInt(key->bytes + 4, id->gen);
  putInt(key->bytes + 8, id->substIdx);
  putInt(key->bytes + 12, size);
  memcpy(key->bytes + 16, fixedMat, 32);
  memcpy(key->bytes + 48, fixedTextMat, 32);
  putInt(key->bytes + 80, aa);
  putInt(key->bytes + 84, c);
  unsigned short xf = (unsigned short)xFrac, yf = (unsigned short)yFrac;
  memcpy(key->bytes + 88, &xf, 2);
  memcpy(key->bytes + 90, &yf, 2);
  // The serial number too: a rewritten font (same object, new serial) must
  // never be drawn with the glyphs of its earlier program.
  putInt(key->bytes + 92, id->serial);
}

void RasterFont::getGlyphKey(int c, int xFrac, int yFrac, RasterGlyphCacheKey *key) {
  double s = std::round(std::sqrt(mat[2] * mat[2] + mat[3] * mat[3]));
  double t = std::sqrt(textMat[2] * textMat[2] + textMat[3] * textMat[3]);
  long long fm[4], tm[4];
  for (int i = 0; i < 4; ++i) {
    // Dividing by the rounded scale keeps the remainder in the matrix: a scale of 12.3 gives size
    // 1200, and an entry of 12.3 is stored as 12.3 / 12 = 1.025.
    fm[i] = s > 0 ? fixedKeyValue(mat[i] / s) : 0;
    tm[i] = t > 0 ? fixedKeyValue(textMat[i] / t) : 0;
  }
  double size = std::round(100 * s);
  fillKey(key, size > 2e9 ? 2000000000 : (int)size, fm, tm, c, xFrac, yFrac);
}

bool RasterFont::getGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap) {
  return findGlyph(c, xFrac, yFrac, bitmap, nullptr);
}

bool RasterFont::getGlyphPinned(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin) {
  return findGlyph(c, xFrac, yFrac, bitmap, pin);
}

bool RasterFont::findGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin) {
  // Dropping the fractions lets all positions of a glyph share one cache entry. With the margin of
  // 3, a box 47 high keeps them and one 48 high does not.
  if (!aa || (long long)yMax - yMin + 3 > maxSubpixelGlyphHeight) xFrac = yFrac = 0;
  RasterGlyphSlotKey key{};
  if (glyphCache) {
    // The font's part of the key is found once; a lookup hashes two words.
    if (glyphSlot < 0) {
      RasterGlyphCacheKey full;
      // Code and fractions can be zero here, since the cache clears them before it assigns a slot.
      getGlyphKey(0, 0, 0, &full);
      glyphSlot = glyphCache->fontSlot(&full);
    }
    key = RasterGlyphCache::slotKey((uint32_t)glyphSlot, c, xFrac, yFrac);
    if (pin ? glyphCache->LookupPinned(key, bitmap, pin, true) : glyphCache->Lookup(key, bitmap, true)) return true;
  }
  if (!makeGlyph(c, xFrac, yFrac, bitmap)) return false;
  // A bitmap larger than the announced box is still returned, just not cached. Add copies the
  // pixels, so the receiver keeps its own.
  if (glyphCache && bitmap->w <= glyphW && bitmap->h <= glyphH) glyphCache->Add(key, bitmap);
  return true;
}
