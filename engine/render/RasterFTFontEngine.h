// The FreeType backend of the font engine: owns one FreeType library and
// turns font data into font files (one face each).
//
// Locking: the backend's mutex guards every use of the library and of the
// faces made from it (opening and closing faces, glyph rendering and
// outlines). It is taken under the font engine's mutex, never around it.
#pragma once

#include <mutex>

class CharCodeToUnicode;
class GString;
class RasterFontFile;
class RasterFontFileID;
typedef struct FT_LibraryRec_ *FT_Library;

class RasterFTFontEngine {
public:
  // A new backend, or null when FreeType cannot be initialised.
  static RasterFTFontEngine *init(int aaA, int disableHintingA);
  ~RasterFTFontEngine();
  RasterFTFontEngine(const RasterFTFontEngine &) = delete;
  RasterFTFontEngine &operator=(const RasterFTFontEngine &) = delete;

  // As the font engine's loaders: id, fileData and maps are taken over.
  RasterFontFile *loadType1Font(RasterFontFileID *id, GString *fileData, int inMemory, const char *const *enc,
                                CharCodeToUnicode *ctu);
  RasterFontFile *loadCIDFont(RasterFontFileID *id, GString *fileData, int inMemory);
  RasterFontFile *loadOpenTypeCFFFont(RasterFontFileID *id, GString *fileData, int inMemory, int *codeToGID,
                                      int codeToGIDLen);
  RasterFontFile *loadTrueTypeFont(RasterFontFileID *id, GString *fileData, int faceIndex, int inMemory, int *codeToGID,
                                   int codeToGIDLen);
  int *getCodeToGIDMap(GString *fileData, int faceIndex, int inMemory, CharCodeToUnicode *ctu, const char *const *enc,
                       int *len);
  // The number of glyphs of a face, 0 when it cannot be opened.
  int getNumGlyphs(GString *fileData, int faceIndex, int inMemory);

  std::mutex &getMutex() { return mutex; }
  FT_Library getLib() { return lib; }
  int getAA() const { return aa; }
  int getUseCIDs() const { return useCIDs; }

  // Largest code-to-glyph map built for an external font.
  static constexpr int maxCodeToGIDLen = 1 << 20;

private:
  RasterFTFontEngine(int aaA, int disableHintingA, FT_Library libA);

  std::mutex mutex;
  int aa;
  int disableHinting;
  FT_Library lib;
  int useCIDs;
};
