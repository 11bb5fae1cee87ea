// An embedded font program (TrueType, bare CFF, Type 1, CID-keyed CFF or
// OpenType CFF, chosen by the first byte) read by the font-file readers,
// loaded through the font engine's FreeType backend, and a few glyphs
// rendered as bitmaps, as outlines and onto a small page.
// Layout: kind, size, flags (bit 0 monochrome, bit 1 rotated), four glyph
// codes (16 bits each), then the font program.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "fontfile/FontFileIdentifier.h"
#include "fontfile/FontFileTrueType.h"
#include "fontfile/FontFileType1.h"
#include "fontfile/FontFileType1C.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterPath.h"
#include "render/RasterFontEngine.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

enum Kind { kTrueType, kCFF, kType1, kCIDCFF, kOpenTypeCFF, nKinds };

// The engines live for the whole run; every input gets a serial of its own,
// so no glyph of an earlier input is ever reused.
RasterFontEngine *engine(bool aa) {
  static RasterFontEngine *engines[2] = {new RasterFontEngine(1, 0, 0), new RasterFontEngine(1, 0, 1)};
  return engines[aa ? 1 : 0];
}

// The readers over the program; a TrueType program also gives the map of
// codes to glyphs.
int *readProgram(Kind kind, std::string &program, const char **enc) {
  char *p = program.data();
  int len = (int)program.size();
  FontFileIdentifier::identifyMem(p, len);
  int *map = nullptr;
  if (kind == kTrueType || kind == kOpenTypeCFF) {
    if (FontFileTrueType *tt = FontFileTrueType::make(p, len, 0)) {
      int cmap = tt->findCmap(3, 1);
      if (cmap < 0) cmap = tt->findCmap(1, 0);
      map = (int *)gmallocn(256, sizeof(int));
      for (int c = 0; c < 256; ++c) map[c] = cmap >= 0 ? tt->mapCodeToGID(cmap, c) : c;
      tt->readPostTable(nullptr, 0);
      tt->mapNameToGID("A");
      int n;
      gfree(tt->getCIDToGIDMap(&n));
      delete tt;
    }
  } else if (kind == kCFF || kind == kCIDCFF) {
    if (FontFileType1C *cff = FontFileType1C::make(p, len)) {
      const char *const *e = cff->getEncoding();
      for (int c = 0; c < 256 && e; ++c) enc[c] = e[c] ? copyString(e[c]) : nullptr;
      int n;
      gfree(cff->getCIDToGIDMap(&n));
      delete cff;
    }
  } else if (FontFileType1 *t1 = FontFileType1::make(p, len)) {
    const char *const *e = t1->getEncoding();
    for (int c = 0; c < 256 && e; ++c) enc[c] = e[c] ? copyString(e[c]) : nullptr;
    delete t1;
  }
  return map;
}

RasterFontFile *load(RasterFontEngine *e, Kind kind, RasterFontFileID *id, const std::string &program, int *map,
                     const char *const *enc) {
  GString *data = new GString(program.data(), (int)program.size());
  switch (kind) {
  case kTrueType: return e->loadTrueTypeFont(id, data, 0, 1, map, map ? 256 : 0);
  case kCFF: return e->loadType1CFont(id, data, 1, enc, nullptr);
  case kType1: return e->loadType1Font(id, data, 1, enc, nullptr);
  case kCIDCFF: gfree(map); return e->loadCIDFont(id, data, 1);
  default: return e->loadOpenTypeCFFFont(id, data, 1, map, map ? 256 : 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  static int serial = 0;
  zzfuzz::Input in(data, size);
  Kind kind = (Kind)(in.byte() % nKinds);
  double fontSize = 1 + in.byte() % 96;
  uint8_t flags = in.byte();
  int codes[4];
  for (int &c : codes) c = in.u16();
  std::string program((const char *)in.rest(), in.restSize());

  const char *enc[256] = {nullptr};
  int *map = readProgram(kind, program, enc);
  RasterFontEngine *e = engine(!(flags & 1));
  std::lock_guard<std::mutex> lock(e->getMutex());
  RasterFontFile *file = load(e, kind, new RasterFontFileID(1, 0, ++serial), program, map, enc);
  for (const char *&name : enc) gfree((void *)name);
  if (!file) return 0;
  double a = (flags & 2) ? 0.5 : 0;
  double tm[4] = {fontSize * std::cos(a), fontSize * std::sin(a), -fontSize * std::sin(a), fontSize * std::cos(a)};
  double ctm[6] = {1, 0, 0, -1, 0, 128};
  RasterFont *font = e->getFont(file, tm, ctm);

  RasterBitmap bitmap(128, 128, 1, Mono8, 0, 1);
  Raster raster(&bitmap, 1, (RasterScreenParams *)nullptr);
  raster.setMatrix(ctm);
  for (int i = 0; i < 4; ++i) {
    RasterGlyphBitmap g;
    if (font->getGlyph(codes[i], i % 4, 0, &g)) gfree(g.data);
    delete font->getGlyphPath(codes[i]);
    font->hasGlyph(codes[i]);
    raster.fillChar(10 + 25 * i, 64, codes[i], font);
  }
  raster.flushGlyphs();
  font->decRefCnt();
  file->decRefCnt();
  return 0;
}
