// The rasteriser's store of fonts for one document: the 32 most recently
// used font files, the 64 most recently used sized fonts and one glyph cache
// that all of them share. The raster output devices of a document's
// renderer clones share one engine.
//
// Locking: the engine's mutex guards both caches. Callers (the raster
// output device) hold it around getFontFile, the loaders, getFont and the
// release of fonts and files; the constructor and destructor take it
// themselves. Under it the FreeType backend's mutex may be taken, never the
// other way round. The glyph cache locks itself.
#pragma once

#include <memory>
#include <mutex>

#include "util/RefCount.h"
#include "util/RefPtr.h"

class CharCodeToUnicode;
class GString;
class RasterFTFontEngine;
class RasterFont;
class RasterFontFile;
class RasterFontFileID;
class RasterGlyphCache;

class RasterFontEngine {
public:
  RasterFontEngine(int enableFreeType, int disableFreeTypeHinting, int aa);
  ~RasterFontEngine();
  RasterFontEngine(const RasterFontEngine &) = delete;
  RasterFontEngine &operator=(const RasterFontEngine &) = delete;

  std::mutex &getMutex() { return mutex; }
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }

  // The loaded file with that identity, with a reference for the caller.
  RasterFontFile *getFontFile(const RasterFontFileID *id);

  // Loaders: each takes id and fileData (the font bytes when inMemory, else
  // the file's path) over, and any code-to-glyph map; returns the new file
  // with the caller's reference, or null. Without a backend all fail.
  RasterFontFile *loadType1Font(RasterFontFileID *id, GString *fileData, int inMemory, const char *const *enc,
                                CharCodeToUnicode *ctu);
  RasterFontFile *loadType1CFont(RasterFontFileID *id, GString *fileData, int inMemory, const char *const *enc,
                                 CharCodeToUnicode *ctu);
  RasterFontFile *loadOpenTypeT1CFont(RasterFontFileID *id, GString *fileData, int inMemory, const char *const *enc,
                                      CharCodeToUnicode *ctu);
  RasterFontFile *loadCIDFont(RasterFontFileID *id, GString *fileData, int inMemory);
  RasterFontFile *loadOpenTypeCFFFont(RasterFontFileID *id, GString *fileData, int inMemory, int *codeToGID,
                                      int codeToGIDLen);
  RasterFontFile *loadTrueTypeFont(RasterFontFileID *id, GString *fileData, int faceIndex, int inMemory, int *codeToGID,
                                   int codeToGIDLen);

  // The font of that file under the text matrix textMat (4 entries, font
  // size included) and the transformation ctm, with a reference for the
  // caller.
  RasterFont *getFont(RasterFontFile *fontFile, const double *textMat, const double *ctm);

  // A code-to-glyph map (gmalloc'd, length in *len) for an external
  // TrueType font, or null.
  int *GetCodeToGIDMap(GString *fileData, int faceIndex, int inMemory, CharCodeToUnicode *ctu, const char *const *enc,
                       int *len);
  // The number of glyphs of a font file's face (at most 65536), 0 when it
  // cannot be read.
  int getNumGlyphs(GString *fileData, int faceIndex, int inMemory);

  RasterGlyphCache *getGlyphCache() { return glyphCache; }
  bool hasBackend() const { return ftEngine != nullptr; }

  void incRefCnt() { refCnt.inc(); }
  // Deletes the engine when the last device lets it go.
  void decRefCnt();

  static constexpr int fontCacheSize = 64;
  static constexpr int fontFileCacheSize = 32;

private:
  // Puts a file (with a reference for the cache) at the front of the file cache.
  void addToFileCache(RasterFontFile *file);
  RasterFontFile *loaded(RasterFontFile *file);

  RefCount refCnt;
  std::mutex mutex;
  RefPtr<RasterFont> fontCache[fontCacheSize];             // most recently used first
  RefPtr<RasterFontFile> fontFileCache[fontFileCacheSize]; // likewise
  RasterFTFontEngine *ftEngine;
  RasterGlyphCache *glyphCache;
};
