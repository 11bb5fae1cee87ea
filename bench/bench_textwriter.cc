// The text writer: an installed CJK TrueType font of about 4 MB subset to
// 1,000 glyphs, and 1,000 CJK characters laid out in a box, wrapped and
// shrunk to fit (font updates delayed, as form filling does). Time and the
// heap peak of one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "BenchHeap.h"
#include "EngineParams.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/TTSubset/TrueTypeFontSubSet.h"
#include "diDAZWriter/TTSubset/TrueTypeTables.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Both benchmarks get a font path, character codes and matching glyph numbers from cjkSample, and
// are skipped when it finds too few. The subset run hands each glyph with its code to a new
// subsetter and writes the result to a cached stream. The layout run joins the codes into one
// string and draws it through the exporter of a one-page document. Fonts, files and writers are
// prepared before the loops, and the heap peak is taken against a base set at the start of each
// iteration, so the counter shows the last one.
constexpr int nGlyphs = 1000;
constexpr int nChars = 1000;

// The first installed CJK font of about 4 MB.
std::string cjkFont() {
  for (const char *name : {"DroidSansFallbackFull.ttf", "NanumGothic.ttf"}) {
    // The returned string belongs to this function, so the path is copied out before it is
    // deleted.
    if (GString *p = locateSystemFontFile(name)) {
      std::string path = p->getCString();
      delete p;
      return path;
    }
  }
  return "";
}

long fileSize(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fclose(f);
  return n;
}

// The first CJK unified ideographs the font has, with their glyphs.
void cjkCharacters(const std::string &path, int n, std::vector<unsigned int> *chars, std::vector<int> *glyphs) {
  // The two vectors grow together, so one index gives a character and its glyph. If the library or
  // the face fails to open, both stay as they were and the caller sees the shortfall from the
  // count.
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return;
  if (!FT_New_Face(lib, path.c_str(), 0, &face)) {
    for (unsigned int u = 0x4e00; u <= 0x9fcf && (int)chars->size() < n; ++u) {
      // FreeType returns glyph 0 for a character the font lacks, so such code points are passed
      // over and do not count towards n.
      if (const unsigned int g = FT_Get_Char_Index(face, u)) {
        chars->push_back(u);
        glyphs->push_back((int)g);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

void quiet(void *, ErrorCategory, int, const char *) {}

// n characters of an installed CJK font with their glyphs; false (the
// benchmark skipped) when there is no such font.
bool cjkSample(benchmark::State &state, int n, std::string *path, std::vector<unsigned int> *chars,
               std::vector<int> *glyphs) {
  *path = cjkFont();
  if (!path->empty()) cjkCharacters(*path, n, chars, glyphs);
  // This one test covers a missing font, a font that would not open and a font with too few
  // characters, since all three leave the vector short.
  if ((int)chars->size() >= n) return true;
  state.SkipWithError("no CJK TrueType font with enough characters installed");
  return false;
}

void BM_SubsetCJKFont(benchmark::State &state) {
  std::string path;
  std::vector<unsigned int> chars;
  std::vector<int> glyphs;
  if (!cjkSample(state, nGlyphs, &path, &chars, &glyphs)) return;
  const std::string cachePath = "/tmp/_bench_textwriter_" + std::to_string(getpid());
  CFileBlockCache *cache = new CFileBlockCache(cachePath.c_str(), 0, 1024, 0, 4096);
  long long peak = 0;
  int length = 0;
  for (auto _ : state) {
    // The base is taken before the font tables are built, so their heap counts as well as the
    // subsetter's.
    const long long base = benchheap::startPeak();
    TrueTypeTables tables(nullptr, path.c_str(), 0);
    auto *sub = new TrueTypeFontSubSet(&tables, nullptr, 0);
    for (int i = 0; i < nGlyphs; ++i) sub->addUsedGlyph(glyphs[(size_t)i], (int)chars[(size_t)i]);
    Object none;
    CachedBlockStream out(cache, &none);
    length = sub->process("ABCDEF+Bench", &out);
    delete sub;
    peak = benchheap::peak() - base;
    if (length <= 0) {
      state.SkipWithError("no subset made");
      // Leaving the loop instead of returning lets the cache still be released below.
      break;
    }
  }
  cache->Free();
  state.counters["font_MB"] = (double)fileSize(path) / 1048576.0;
  state.counters["subset_KB"] = (double)length / 1024.0;
  state.counters["peak_heap_MB"] = (double)peak / 1048576.0;
}

void BM_LayOutCJKText(benchmark::State &state) {
  std::string path;
  std::vector<unsigned int> chars;
  std::vector<int> glyphs;
  if (!cjkSample(state, nChars, &path, &chars, &glyphs)) return;
  ErrorCallbackToken token = setErrorCallback(quiet, nullptr);
  GString *config = makeEngineConfig(zztest::EngineParams::resourceDir().c_str());
  auto params = std::make_unique<zztest::EngineParams>(config->getCString());
  delete config;
  const std::string docPath = params->dir().write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
  auto *doc = new PDFDoc(new GString(docPath.c_str()));
  // The writer is told the length of the file on disk, so the document has to be written first.
  auto *writer = new XDiDAZIncrementalWriter((unsigned long)fileSize(docPath));
  writer->AttachPDFDoc(doc);
  auto exporter = std::make_unique<PDFExporter>(nullptr, writer, 0, 1);
  PDFTextExporter *tw = exporter->GetTextExporter();
  tw->SetDelayedUpdateFont(1);
  std::wstring text;
  for (int i = 0; i < nChars; ++i) text += (wchar_t)chars[(size_t)i];
  long long peak = 0;
  double size = 0;
  for (auto _ : state) {
    const long long base = benchheap::startPeak();
    std::wstring buf = text;
    Object fonts;
    fonts.initDict(doc->getXRef());
    XBuffer out(0u, 0u);
    // Full-width characters at size 24 fit 12 to a line of 300, so 1,000 need 84 lines, about
    // 2,016 high in a box of 300: the text has to shrink.
    tw->SetFontSize(24);
    tw->PDFDrawText(&fonts, &out, buf.data(), (int)buf.size(), 0, 0, 300, 300, textShrinkToFit, nullptr, nullptr, &size,
                    0);
    benchmark::DoNotOptimize(out.GetLength());
    peak = benchheap::peak() - base;
  }
  state.counters["chars"] = nChars;
  state.counters["size_pt"] = size;
  state.counters["peak_heap_MB"] = (double)peak / 1048576.0;
  // Taken down in reverse: the exporter uses the writer, and the writer is attached to the
  // document until it is detached.
  exporter.reset();
  writer->DetachPDFDoc();
  delete writer;
  delete doc;
  params.reset();
  removeErrorCallback(token);
}

} // namespace

BENCHMARK(BM_SubsetCJKFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayOutCJKText)->Unit(benchmark::kMillisecond);
