// Font loading (embedded TrueType, CFF and Type 1 programs; the first
// system-font lookup with its folder scan) and code-to-Unicode lookups.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "FontBuilder.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "fontfile/FontFileTrueType.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "util/GString.h"
#include "util/gmem.h"

using namespace zztest;

namespace {

// Glyph 0 is .notdef, which leaves 229 glyphs for the builders below to give codes or names to.
constexpr int nGlyphs = 230;

// Codes 32 to 260 map to glyphs 1 to 229 (code - 31), and names gets one entry per glyph in the
// same order, so post and cmap agree. The same map goes into both subtables, but format 0 has room
// for codes up to 255 only.
std::string benchTrueType() {
  std::map<int, int> cmap;
  std::vector<std::string> names = {".notdef"};
  for (int c = 32; c < 32 + nGlyphs - 1; ++c) {
    cmap[c] = c - 31;
    names.push_back("g" + std::to_string(c));
  }
  return trueTypeFont(nGlyphs, {{"cmap", cmapTable({{3, 1, cmapFormat4(cmap)}, {1, 0, cmapFormat0(cmap)}})},
                                {"post", postFormat2(names)}});
}

std::string benchCFF() {
  CffOptions o;
  o.nGlyphs = nGlyphs;
  // The charset needs an entry for each glyph after .notdef. Glyphs 1 to 228 use their own number
  // as the string id, and glyph 229 takes id 1 again.
  for (int g = 1; g < nGlyphs; ++g) o.charset.push_back(g < 229 ? g : 1);
  o.encodingOffset = -1;
  for (int g = 1; g < nGlyphs && g < 256; ++g) o.encodingCodes.push_back(g + 31);
  // The loop yields codes 32 to 260. Cutting the list to 200 entries ends it at glyph 200 with
  // code 231, so every code kept fits in a byte.
  o.encodingCodes.resize(200);
  return cffFont(o);
}

std::string benchType1() {
  // The PostScript loop first fills all 256 slots with .notdef, then the dup lines name codes 33
  // to 126.
  std::string enc = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  for (int c = 33; c < 127; ++c) enc += "dup " + std::to_string(c) + " /g" + std::to_string(c) + " put\n";
  enc += "readonly def\n";
  // PFB segment 1 is clear text, 2 is binary and 3 marks the end. The binary part is 20000 bytes
  // of filler, so only the header describes the font.
  return pfb({{1, type1Header("Bench-Type1", enc)}, {2, std::string(20000, '\x55')}, {3, ""}});
}

// A one-page document whose font 10 embeds the program.
struct FontFixture {
  // fileKey must suit the program: FontFile2 for TrueType, FontFile3 for CFF, FontFile for Type 1.
  // streamSubtype may be null, and the stream then gets no /Subtype.
  FontFixture(const char *subtype, const char *fileKey, const std::string &program, const char *streamSubtype) {
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
    b.addObject(std::string("<< /Type /Font /Subtype /") + subtype +
                    " /BaseFont /Bench /FirstChar 32 /LastChar 255 /FontDescriptor 11 0 R >>",
                10);
    b.addObject(std::string("<< /Type /FontDescriptor /FontName /Bench /Flags 32 /") + fileKey + " 12 0 R >>", 11);
    b.addStream(streamSubtype ? std::string("/Subtype /") + streamSubtype : "", program, 12);
    doc = std::make_unique<PDFDoc>(memStream(b.finishClassic("/Root 1 0 R")));
    doc->getXRef()->fetch(10, 0, &fontDict);
  }
  // Members are destroyed in reverse order, so fontDict goes before the document it was fetched
  // from.
  std::unique_ptr<PDFDoc> doc;
  Object fontDict;
};

// The fixture is built once by the caller, so only font work is timed. With trueType false that is
// makeFont and the release; with true it also covers extracting the file, parsing it and building
// the glyph map.
void loadFont(benchmark::State &state, FontFixture &fx, bool trueType) {
  for (auto _ : state) {
    GfxFont *font = GfxFont::makeFont(fx.doc->getXRef(), "F1", Ref{10, 0}, fx.fontDict.getDict());
    if (trueType) {
      int len;
      char *buf = font->readEmbFontFile(fx.doc->getXRef(), &len);
      FontFileTrueType *ff = FontFileTrueType::make(buf, len, 0);
      // The cast relies on the caller passing true only for a simple font, as
      // BM_LoadEmbeddedTrueType does.
      int *map = static_cast<Gfx8BitFont *>(font)->getCodeToGIDMap(ff);
      benchmark::DoNotOptimize(map);
      gfree(map);
      // The parser goes before the buffer it was made from, so it never outlives those bytes.
      delete ff;
      gfree(buf);
    }
    font->decRefCnt();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LoadEmbeddedTrueType(benchmark::State &state) {
  EngineParams params;
  FontFixture fx("TrueType", "FontFile2", benchTrueType(), nullptr);
  loadFont(state, fx, true);
}

void BM_LoadEmbeddedCFF(benchmark::State &state) {
  EngineParams params;
  FontFixture fx("Type1", "FontFile3", benchCFF(), "Type1C");
  loadFont(state, fx, false);
}

void BM_LoadEmbeddedType1(benchmark::State &state) {
  EngineParams params;
  FontFixture fx("Type1", "FontFile", benchType1(), nullptr);
  loadFont(state, fx, false);
}

// Parameters made as the engine makes them; the first lookup scans the
// font folders and chooses the CJK fallbacks.
void BM_FirstSystemFontLookup(benchmark::State &state) {
  GString *config = makeEngineConfig(EngineParams::resourceDir().c_str());
  std::string lines = config->getCString();
  delete config;
  // Each pass needs new parameters, or later passes would not be a first lookup. Building and
  // destroying them happens with the timer paused, and it must run again before the next pass
  // pauses it.
  for (auto _ : state) {
    state.PauseTiming();
    auto params = std::make_unique<EngineParams>(lines);
    state.ResumeTiming();
    GString name("NanumGothic");
    SysFontType type;
    int face;
    GString *path = globalParams->findSystemFontFile(&name, &type, &face);
    benchmark::DoNotOptimize(path);
    delete path;
    state.PauseTiming();
    params.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CodeToUnicodeCollectionMap(benchmark::State &state) {
  EngineParams params(EngineParams::resourceLines());
  GString coll("Adobe-Japan1");
  CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
  unsigned int cid = 0;
  Unicode u[8];
  for (auto _ : state) {
    int n = ctu->mapToUnicode(cid, u, 8);
    benchmark::DoNotOptimize(n);
    // 7919 is prime and does not divide 23060, so the steps visit every value from 0 to 23059
    // before repeating, in scattered order: 0, 7919, 15838, 697.
    cid = (cid + 7919) % 23060;
  }
  ctu->decRefCnt();
  state.SetItemsProcessed(state.iterations());
}

void BM_CodeToUnicodeCIDFont(benchmark::State &state) {
  EngineParams params(EngineParams::resourceLines());
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  b.addObject("<< /Type /Font /Subtype /Type0 /BaseFont /J /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Subtype "
              "/CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>] >>",
              10);
  PDFDoc doc(memStream(b.finishClassic("/Root 1 0 R")));
  Object dict;
  doc.getXRef()->fetch(10, 0, &dict);
  GfxFont *font = GfxFont::makeFont(doc.getXRef(), "F1", Ref{10, 0}, dict.getDict());
  // Shift-JIS text: hiragana and ASCII.
  std::string text;
  // 32 one-byte and 32 two-byte characters, 96 bytes in all, alternate so that the code length
  // changes at every step.
  for (int i = 0; i < 64; ++i) text += i % 2 ? "\x82\xa0" : "A";
  for (auto _ : state) {
    for (size_t i = 0; i < text.size();) {
      CharCode code;
      Unicode u[8];
      int uLen;
      double dx, dy, ox, oy;
      // The return value is the number of bytes used and moves i to the next character, so the
      // loop ends only if it is positive.
      i += static_cast<size_t>(font->getNextChar(text.data() + i, static_cast<int>(text.size() - i), &code, u, 8, &uLen,
                                                 &dx, &dy, &ox, &oy));
      benchmark::DoNotOptimize(u[0]);
    }
  }
  font->decRefCnt();
  // Items are the 64 characters of the text, not its bytes.
  state.SetItemsProcessed(state.iterations() * 64);
}

} // namespace

BENCHMARK(BM_LoadEmbeddedTrueType);
BENCHMARK(BM_LoadEmbeddedCFF);
BENCHMARK(BM_LoadEmbeddedType1);
// The count is fixed because paused set-up does not count towards the measured time, and an
// automatic count could repeat it many times.
BENCHMARK(BM_FirstSystemFontLookup)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeToUnicodeCollectionMap);
BENCHMARK(BM_CodeToUnicodeCIDFont);
