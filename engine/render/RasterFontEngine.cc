/*
 * Keeps recently used font files and sized fonts in two small arrays ordered by last use, in front
 * of the FreeType backend. A caller looks a file up by ID, loads it on a miss, then asks for a
 * font at a given matrix; the results carry a reference for the caller besides the one the cache
 * holds. Fonts made here share one glyph cache. The lookups and loaders reorder the arrays without
 * taking the mutex themselves, so calls must be serialised from outside.
 */
#include "render/RasterFontEngine.h"

#include <algorithm>
#include <cmath>

#include "raster/RasterFont.h"
#include "raster/RasterGlyphCache.h"
#include "render/RasterFTFontEngine.h"
#include "util/GString.h"
#include "util/gmem.h"

RasterFontEngine::RasterFontEngine(int enableFreeType, int disableFreeTypeHinting, int aa) {
  std::lock_guard<std::mutex> lock(mutex);
  // A null backend is a valid state: the loaders then return null, and the glyph count is 0.
  ftEngine = enableFreeType ? RasterFTFontEngine::init(aa, disableFreeTypeHinting) : nullptr;
  glyphCache = CreateRasterGlyphCache(-1);
}

RasterFontEngine::~RasterFontEngine() {
  {
    // Destroying a font file locks the backend's mutex and closes its face, so no file may outlive
    // ftEngine. The glyph cache goes last, after the fonts that were given it.
    std::lock_guard<std::mutex> lock(mutex);
    // The fonts and files go before the backend that made them.
    for (RefPtr<RasterFont> &f : fontCache) f.reset();
    for (RefPtr<RasterFontFile> &f : fontFileCache) f.reset();
  }
  delete ftEngine;
  FreeRasterGlyphCache(glyphCache);
}

void RasterFontEngine::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

RasterFontFile *RasterFontEngine::getFontFile(const RasterFontFileID *id) {
  for (int i = 0; i < fontFileCacheSize; ++i) {
    if (!fontFileCache[i] || !fontFileCache[i]->getID()->matches(*id)) continue;
    // Moves entry i to the front and shifts those before it down by one: with i = 2, A B C D
    // becomes C A B D.
    std::rotate(fontFileCache, fontFileCache + i, fontFileCache + i + 1);
    return newRef(fontFileCache[0].get());
  }
  // A file that fell out of the file cache may still serve a cached font.
  for (const RefPtr<RasterFont> &font : fontCache) {
    if (!font || !font->getFontFile()->getID()->matches(*id)) continue;
    RasterFontFile *file = font->getFontFile();
    // The font holds its own reference to the file, which is why the file is still alive to be put
    // back.
    addToFileCache(file);
    return newRef(file);
  }
  return nullptr;
}

// Brings the last slot to the front and overwrites it, which drops the least recently used file.
// It does not look for a matching ID, so getFontFile should be tried before loading.
void RasterFontEngine::addToFileCache(RasterFontFile *file) {
  std::rotate(fontFileCache, fontFileCache + fontFileCacheSize - 1, fontFileCache + fontFileCacheSize);
  fontFileCache[0] = shareRef(file);
}

RasterFontFile *RasterFontEngine::loaded(RasterFontFile *file) {
  if (file) addToFileCache(file);
  return file;
}

RasterFontFile *RasterFontEngine::loadType1Font(RasterFontFileID *id, GString *fileData, int inMemory,
                                                const char *const *enc, CharCodeToUnicode *ctu) {
  // Ownership passes even when nothing can be loaded, so id and fileData are freed here; enc and
  // ctu are left alone.
  if (!ftEngine) {
    delete id;
    delete fileData;
    return nullptr;
  }
  return loaded(ftEngine->loadType1Font(id, fileData, inMemory, enc, ctu));
}

// Type 1C and Type 1C in OpenType load as Type 1 does: FreeType tells the
// formats apart itself.
RasterFontFile *RasterFontEngine::loadType1CFont(RasterFontFileID *id, GString *fileData, int inMemory,
                                                 const char *const *enc, CharCodeToUnicode *ctu) {
  return loadType1Font(id, fileData, inMemory, enc, ctu);
}

RasterFontFile *RasterFontEngine::loadOpenTypeT1CFont(RasterFontFileID *id, GString *fileData, int inMemory,
                                                      const char *const *enc, CharCodeToUnicode *ctu) {
  return loadType1Font(id, fileData, inMemory, enc, ctu);
}

// No code map is passed on, so a code serves directly as the glyph index.
RasterFontFile *RasterFontEngine::loadCIDFont(RasterFontFileID *id, GString *fileData, int inMemory) {
  if (!ftEngine) {
    delete id;
    delete fileData;
    return nullptr;
  }
  return loaded(ftEngine->loadCIDFont(id, fileData, inMemory));
}

RasterFontFile *RasterFontEngine::loadOpenTypeCFFFont(RasterFontFileID *id, GString *fileData, int inMemory,
                                                      int *codeToGID, int codeToGIDLen) {
  if (!ftEngine) {
    delete id;
    delete fileData;
    // The map is taken over like id and fileData, and a failed load in the backend frees it too.
    gfree(codeToGID);
    return nullptr;
  }
  return loaded(ftEngine->loadOpenTypeCFFFont(id, fileData, inMemory, codeToGID, codeToGIDLen));
}

RasterFontFile *RasterFontEngine::loadTrueTypeFont(RasterFontFileID *id, GString *fileData, int faceIndex, int inMemory,
                                                   int *codeToGID, int codeToGIDLen) {
  if (!ftEngine) {
    delete id;
    delete fileData;
    gfree(codeToGID);
    return nullptr;
  }
  return loaded(ftEngine->loadTrueTypeFont(id, fileData, faceIndex, inMemory, codeToGID, codeToGIDLen));
}

RasterFont *RasterFontEngine::getFont(RasterFontFile *fontFile, const double *textMat, const double *ctm) {
  double mat[4];
  // The linear part of textMat times ctm, with the y column negated because FreeType's y axis
  // points up. A 12-unit textMat under a ctm of {2, 0, 0, -2} gives {24, 0, 0, 24}.
  mat[0] = textMat[0] * ctm[0] + textMat[1] * ctm[2];
  mat[1] = -(textMat[0] * ctm[1] + textMat[1] * ctm[3]);
  mat[2] = textMat[2] * ctm[0] + textMat[3] * ctm[2];
  mat[3] = -(textMat[2] * ctm[1] + textMat[3] * ctm[3]);
  double det = mat[0] * mat[3] - mat[1] * mat[2];
  // A nearly singular, NaN or infinite matrix is replaced by a tiny one. This precedes the lookup,
  // so such matrices share an entry per file and textMat. Outlines keep their size, since textMat
  // is passed on unchanged.
  if (!(std::fabs(det) >= 0.01) || !std::isfinite(det)) {
    mat[0] = 0.01;
    mat[1] = 0;
    mat[2] = 0;
    mat[3] = 0.01;
  }
  for (int i = 0; i < fontCacheSize; ++i) {
    if (!fontCache[i] || !fontCache[i]->matches(fontFile, mat, textMat)) continue;
    std::rotate(fontCache, fontCache + i, fontCache + i + 1);
    return newRef(fontCache[0].get());
  }
  std::rotate(fontCache, fontCache + fontCacheSize - 1, fontCache + fontCacheSize);
  // The cache adopts the new font's first reference; the caller's is added on return.
  fontCache[0] = adoptRef(fontFile->makeFont(mat, textMat));
  fontCache[0]->initCache(glyphCache);
  return newRef(fontCache[0].get());
}

// Unlike the loaders, this leaves fileData with the caller. The returned map is the caller's to
// gfree or to hand to a loader as codeToGID.
int *RasterFontEngine::GetCodeToGIDMap(GString *fileData, int faceIndex, int inMemory, CharCodeToUnicode *ctu,
                                       const char *const *enc, int *len) {
  *len = 0;
  if (!ftEngine) return nullptr;
  return ftEngine->getCodeToGIDMap(fileData, faceIndex, inMemory, ctu, enc, len);
}

int RasterFontEngine::getNumGlyphs(GString *fileData, int faceIndex, int inMemory) {
  return ftEngine ? ftEngine->getNumGlyphs(fileData, faceIndex, inMemory) : 0;
}
