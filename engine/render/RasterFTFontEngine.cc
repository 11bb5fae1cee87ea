#include "render/RasterFTFontEngine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pdf/config/GlobalParams.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "raster/RasterFont.h"
#include "raster/RasterLockWait.h"
#include "render/RasterFTFontFile.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// A face of the data (bytes in memory or a file's path), or null.
FT_Face openFace(FT_Library lib, GString *fileData, int inMemory, int faceIndex) {
  FT_Face face = nullptr;
  if (inMemory) {
    if (FT_New_Memory_Face(lib, (const FT_Byte *)fileData->getCString(), fileData->getLength(), faceIndex, &face)) {
      return nullptr;
    }
  } else if (FT_New_Face(lib, fileData->getCString(), faceIndex, &face)) {
    return nullptr;
  }
  return face;
}

unsigned int nameToUnicode(const char *name) { return globalParams ? globalParams->mapNameToUnicode(name) : 0; }

// The glyph of a code's one Unicode value through the ToUnicode map, or 0.
int gidThroughToUnicode(FT_Face face, CharCodeToUnicode *ctu, int code) {
  unsigned int u[CharCodeToUnicode::maxUnicodeString];
  if (ctu->mapToUnicode((unsigned int)code, u, CharCodeToUnicode::maxUnicodeString) != 1) return 0;
  return (int)FT_Get_Char_Index(face, u[0]);
}

// Codes that are Unicode themselves (the two bytes of an Identity-H
// string): the face's Unicode charmap as a table over the BMP.
int *unicodeToGIDMap(FT_Face face, int *len) {
  constexpr int n = 0x10000;
  int *map = (int *)gmallocn(n, sizeof(int));
  for (int i = 0; i < n; ++i) map[i] = 0;
  FT_UInt gid = 0;
  for (FT_ULong u = FT_Get_First_Char(face, &gid); gid != 0; u = FT_Get_Next_Char(face, u, &gid)) {
    if (u < (FT_ULong)n) map[u] = (int)gid;
  }
  *len = n;
  return map;
}

// A face's glyphs by name. FreeType finds a name by walking every glyph, so
// mapping an encoding onto a whole font (a base-14 font has several hundred
// glyphs) walked it once per code; one walk fills this table instead. The
// first glyph of a name wins, as in FreeType's walk.
class GlyphsByName {
public:
  explicit GlyphsByName(FT_Face faceA) : face(faceA) {
    if (!FT_HAS_GLYPH_NAMES(face) || face->num_glyphs <= 0) {
      exact = false;
      return;
    }
    size_t size = 16;
    while (size < 2 * (size_t)face->num_glyphs) size *= 2;
    slots.assign(size, Slot{empty, 0});
    names.reserve((size_t)face->num_glyphs * 12);
    char name[256];
    for (FT_Long gid = 0; gid < face->num_glyphs; ++gid) {
      // A name that fills the buffer may have been cut short.
      if (FT_Get_Glyph_Name(face, (FT_UInt)gid, name, sizeof(name)) ||
          strnlen(name, sizeof(name)) + 1 >= sizeof(name)) {
        exact = false;
        continue;
      }
      Slot &slot = slots[probe(name)];
      if (slot.offset != empty) continue;
      slot = Slot{(uint32_t)names.size(), (FT_UInt)gid};
      names.append(name).push_back('\0');
    }
  }

  FT_UInt find(const char *name) const {
    if (!slots.empty()) {
      const Slot &slot = slots[probe(name)];
      if (slot.offset != empty) return slot.gid;
    }
    return exact ? 0 : FT_Get_Name_Index(face, name);
  }

private:
  struct Slot {
    uint32_t offset; // of the name in names
    FT_UInt gid;
  };
  static constexpr uint32_t empty = UINT32_MAX;

  // The slot holding this name, or the empty one where it would go.
  size_t probe(const char *name) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = std::hash<std::string_view>()(name) & mask;; i = (i + 1) & mask) {
      if (slots[i].offset == empty || !strcmp(names.data() + slots[i].offset, name)) return i;
    }
  }

  FT_Face face;
  std::vector<Slot> slots; // open addressing, at most half full
  std::string names;
  // Every glyph's whole name is in the table, so a miss is a miss.
  bool exact = true;
};

} // namespace

RasterFTFontEngine::RasterFTFontEngine(int aaA, int disableHintingA, FT_Library libA)
    : aa(aaA), disableHinting(disableHintingA), lib(libA) {
  FT_Int major, minor, patch;
  FT_Library_Version(lib, &major, &minor, &patch);
  // Since 2.1.8 FreeType loads the glyphs of CID-keyed fonts by CID.
  useCIDs = major > 2 || (major == 2 && (minor > 1 || (minor == 1 && patch > 7)));
}

RasterFTFontEngine *RasterFTFontEngine::init(int aaA, int disableHintingA) {
  FT_Library libA;
  if (FT_Init_FreeType(&libA)) return nullptr;
  return new RasterFTFontEngine(aaA, disableHintingA, libA);
}

RasterFTFontEngine::~RasterFTFontEngine() { FT_Done_FreeType(lib); }

RasterFontFile *RasterFTFontEngine::loadType1Font(RasterFontFileID *id, GString *fileData, int inMemory,
                                                  const char *const *enc, CharCodeToUnicode *ctu) {
  RasterCountedLock lock(mutex);
  RasterFontFile *file = RasterFTFontFile::load(this, id, fileData, inMemory, 0, nullptr, 0, 0, 1);
  if (!file) return nullptr;
  RasterFTFontFile *ftFile = (RasterFTFontFile *)file;
  FT_Face face = ftFile->getFace();
  int *map = (int *)gmallocn(256, sizeof(int));
  const GlyphsByName glyphs(face);
  for (int i = 0; i < 256; ++i) {
    map[i] = 0;
    const char *name = enc ? enc[i] : nullptr;
    if (!name) continue;
    map[i] = (int)glyphs.find(name);
    if (map[i] == 0) {
      unsigned int u = nameToUnicode(name);
      if (u) map[i] = (int)FT_Get_Char_Index(face, u);
    }
    if (map[i] == 0 && ctu) map[i] = gidThroughToUnicode(face, ctu, i);
  }
  ftFile->setCodeToGIDMap(map, 256);
  return file;
}

RasterFontFile *RasterFTFontEngine::loadCIDFont(RasterFontFileID *id, GString *fileData, int inMemory) {
  RasterCountedLock lock(mutex);
  return RasterFTFontFile::load(this, id, fileData, inMemory, 0, nullptr, 0, 0, 0);
}

RasterFontFile *RasterFTFontEngine::loadOpenTypeCFFFont(RasterFontFileID *id, GString *fileData, int inMemory,
                                                        int *codeToGID, int codeToGIDLen) {
  RasterCountedLock lock(mutex);
  return RasterFTFontFile::load(this, id, fileData, inMemory, 0, codeToGID, codeToGIDLen, 0, 0);
}

RasterFontFile *RasterFTFontEngine::loadTrueTypeFont(RasterFontFileID *id, GString *fileData, int faceIndex,
                                                     int inMemory, int *codeToGID, int codeToGIDLen) {
  RasterCountedLock lock(mutex);
  return RasterFTFontFile::load(this, id, fileData, inMemory, faceIndex, codeToGID, codeToGIDLen, 1, 0);
}

int *RasterFTFontEngine::getCodeToGIDMap(GString *fileData, int faceIndex, int inMemory, CharCodeToUnicode *ctu,
                                         const char *const *enc, int *len) {
  *len = 0;
  RasterCountedLock lock(mutex);
  FT_Face face = openFace(lib, fileData, inMemory, faceIndex);
  if (!face) return nullptr;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
    FT_Done_Face(face);
    return nullptr;
  }
  if (!enc && ctu && ctu->isIdentity()) {
    int *map = unicodeToGIDMap(face, len);
    FT_Done_Face(face);
    return map;
  }
  long long n = 256;
  if (!enc && ctu) n = ctu->getLength();
  if (n > maxCodeToGIDLen) n = maxCodeToGIDLen;
  if (n < 1) n = 1;
  int *map = (int *)gmallocn((int)n, sizeof(int));
  for (int code = 0; code < n; ++code) {
    int gid = 0;
    const char *name = enc && code < 256 ? enc[code] : nullptr;
    if (name) {
      unsigned int u = nameToUnicode(name);
      if (u) gid = (int)FT_Get_Char_Index(face, u);
      if (gid == 0) gid = (int)FT_Get_Name_Index(face, name);
    } else if (ctu) {
      gid = gidThroughToUnicode(face, ctu, code);
    } else {
      gid = (int)FT_Get_Char_Index(face, (FT_ULong)code);
    }
    map[code] = gid;
  }
  FT_Done_Face(face);
  *len = (int)n;
  return map;
}

int RasterFTFontEngine::getNumGlyphs(GString *fileData, int faceIndex, int inMemory) {
  RasterCountedLock lock(mutex);
  FT_Face face = openFace(lib, fileData, inMemory, faceIndex);
  if (!face) return 0;
  const long n = face->num_glyphs;
  FT_Done_Face(face);
  return n > 0 && n <= 0x10000 ? (int)n : n > 0x10000 ? 0x10000 : 0;
}
