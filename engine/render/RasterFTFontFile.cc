#include "render/RasterFTFontFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "raster/RasterLockWait.h"
#include "render/RasterFTFont.h"
#include "render/RasterFTFontEngine.h"
#include "util/GString.h"
#include "util/gmem.h"

RasterFontFile *RasterFTFontFile::load(RasterFTFontEngine *engineA, RasterFontFileID *id, GString *fileData,
                                       int inMemory, int faceIndex, int *codeToGIDA, int codeToGIDLenA, int trueTypeA,
                                       int type1A) {
  FT_Face faceA = nullptr;
  FT_Error err;
  if (inMemory) {
    err = FT_New_Memory_Face(engineA->getLib(), (const FT_Byte *)fileData->getCString(), fileData->getLength(),
                             faceIndex, &faceA);
  } else {
    err = FT_New_Face(engineA->getLib(), fileData->getCString(), faceIndex, &faceA);
  }
  // One face serves every size: its em is 1024 pixels.
  if (!err && FT_Set_Char_Size(faceA, 0, 1024 * 64, 72, 72)) {
    FT_Done_Face(faceA);
    err = 1;
  }
  if (err) {
    delete id;
    delete fileData;
    gfree(codeToGIDA);
    return nullptr;
  }
  return new RasterFTFontFile(engineA, id, fileData, inMemory, faceA, codeToGIDA, codeToGIDLenA, trueTypeA, type1A);
}

RasterFTFontFile::RasterFTFontFile(RasterFTFontEngine *engineA, RasterFontFileID *id, GString *fileData, int inMemory,
                                   FT_Face faceA, int *codeToGIDA, int codeToGIDLenA, int trueTypeA, int type1A)
    : RasterFontFile(id, fileData, inMemory), engine(engineA), face(faceA), codeToGID(codeToGIDA),
      codeToGIDLen(codeToGIDA ? codeToGIDLenA : 0), trueType(trueTypeA), type1(type1A) {}

RasterFTFontFile::~RasterFTFontFile() {
  {
    RasterCountedLock lock(engine->getMutex());
    FT_Done_Face(face);
  }
  gfree(codeToGID);
}

void RasterFTFontFile::setCodeToGIDMap(int *map, int len) {
  gfree(codeToGID);
  codeToGID = map;
  codeToGIDLen = map ? len : 0;
}

RasterFont *RasterFTFontFile::makeFont(const double *mat, const double *textMat) {
  return new RasterFTFont(newRef(this), mat, textMat);
}

int RasterFTFontFile::mapCodeToGID(int c) const {
  // A file standing in for the document's font reaches its glyphs through
  // the map alone: a code the map does not cover has no glyph there, and
  // its number would be some other character's glyph.
  if (codeToGID && !inMemory && (c < 0 || c >= codeToGIDLen)) return -1;
  int gid = codeToGID && c >= 0 && c < codeToGIDLen ? codeToGID[c] : c;
  if (gid < 0) return -1;
  // A TrueType file's glyph 0 is its notdef box: never drawn. The same font
  // embedded in the document draws it like any other glyph.
  if (gid == 0 && trueType && !inMemory) return -1;
  return gid;
}

void RasterFTFontFile::lock() { engine->getMutex().lock(); }

void RasterFTFontFile::unlock() { engine->getMutex().unlock(); }
