// A font program opened as one FreeType face, fixed at a 1024-pixel em;
// every size and orientation goes through FreeType's transform.
#pragma once

#include "raster/RasterFont.h"

class RasterFTFontEngine;
typedef struct FT_FaceRec_ *FT_Face;

class RasterFTFontFile : public RasterFontFile {
public:
  // A new file with one reference (id, fileData and the map taken over), or
  // null when the face does not open. The caller holds the backend's mutex.
  static RasterFontFile *load(RasterFTFontEngine *engineA, RasterFontFileID *id, GString *fileData, int inMemory,
                              int faceIndex, int *codeToGIDA, int codeToGIDLenA, int trueTypeA, int type1A);
  ~RasterFTFontFile() override;

  RasterFont *makeFont(const double *mat, const double *textMat) override;

  // Installs the code-to-glyph map (taken over) of a file just loaded.
  void setCodeToGIDMap(int *map, int len);
  // The glyph index of a code, or -1 when the font has no glyph for it.
  int mapCodeToGID(int c) const;

  RasterFTFontEngine *getEngine() { return engine; }
  FT_Face getFace() { return face; }
  int isTrueType() const { return trueType; }
  int isType1() const { return type1; }
  // The same mutex as the backend's.
  void lock();
  void unlock();

private:
  RasterFTFontFile(RasterFTFontEngine *engineA, RasterFontFileID *id, GString *fileData, int inMemory, FT_Face faceA,
                   int *codeToGIDA, int codeToGIDLenA, int trueTypeA, int type1A);

  RasterFTFontEngine *engine;
  FT_Face face;
  int *codeToGID;
  int codeToGIDLen;
  int trueType;
  int type1;
};
