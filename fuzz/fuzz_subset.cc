// The TrueType subsetter over a font from the input: its table directory
// (a face of a collection too), the glyph closure, the rewritten tables
// and the assembled font, which FreeType then opens and loads.
// Layout: face index, cmap switch, glyph count n, n glyph indices (16 bits
// each), then the font file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "FuzzSupport.h"
#include "diDAZWriter/TTSubset/TrueTypeFontSubSet.h"
#include "diDAZWriter/TTSubset/TrueTypeTables.h"
#include "pdf/core/Object.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"

namespace {

// The subsetter reads a file: one per process, unlinked as soon as the
// table directory holds it open.
const std::string &fontPath() {
  static const std::string path = "/tmp/fuzz_subset_" + std::to_string(getpid()) + ".ttf";
  return path;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

FT_Library freeType() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  int face = in.byte() % 4;
  int withCmap = in.byte() & 1;
  int nGlyphs = in.byte();
  int glyphs[255];
  for (int i = 0; i < nGlyphs; ++i) glyphs[i] = in.u16();
  if (!writeFile(fontPath(), in.rest(), in.restSize())) return 0;

  TrueTypeTables tables(nullptr, fontPath().c_str(), face);
  unlink(fontPath().c_str());
  auto *sub = new TrueTypeFontSubSet(&tables, nullptr, withCmap);
  for (int i = 0; i < nGlyphs; ++i) sub->addUsedGlyph(glyphs[i], 0x41 + i);
  CFileBlockCache *cache = new CFileBlockCache(nullptr, 0, 1024, 0, 4096);
  Object none;
  auto *out = new CachedBlockStream(cache, &none);
  int len = sub->process("ABCDEF+Fuzz", out);
  delete sub;
  std::string bytes(len > 0 ? (size_t)len : 0, '\0');
  out->seek(0);
  if (len > 0 && out->read(bytes.data(), len) != len) abort();
  delete out;
  cache->Free();

  FT_Face ftFace = nullptr;
  if (len > 0 && !FT_New_Memory_Face(freeType(), (const FT_Byte *)bytes.data(), len, 0, &ftFace)) {
    for (int i = 0; i < nGlyphs; ++i) FT_Load_Glyph(ftFace, glyphs[i], FT_LOAD_NO_SCALE);
    FT_Done_Face(ftFace);
  }
  return 0;
}
