// Text extraction: pages per second over the corpus, the device alone (the
// line list, no reading order) and with the reading-order analysis; one
// dense two-column page of about 5,000 glyphs and one page of 300 blocks;
// and the heap a text cache of 10 pages holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ContentDoc.h"
#include "Corpus.h"
#include "EngineParams.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

zztest::EngineParams &params() {
  static zztest::EngineParams p;
  return p;
}

void quiet(void *, ErrorCategory, int, const char *) {}

struct Corpus {
  std::vector<std::unique_ptr<PDFDoc>> docs;
  int pages = 0;
};

Corpus &corpus() {
  static Corpus c = [] {
    params();
    setErrorCallback(quiet, nullptr);
    Corpus k;
    GString pw("openpassword");
    for (const auto &f : zztest::corpusFiles()) {
      if (!f.present) continue;
      auto doc = std::make_unique<PDFDoc>(new GString(f.path.c_str()), nullptr, f.encrypted ? &pw : nullptr);
      if (!doc->isOk()) continue;
      k.pages += doc->getNumPages();
      k.docs.push_back(std::move(doc));
    }
    return k;
  }();
  return c;
}

// Every page of the corpus once, with a fresh extractor per document.
void BM_CorpusPages(benchmark::State &state) {
  Corpus &c = corpus();
  if (c.docs.empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  bool sorting = state.range(0) != 0;
  long long words = 0;
  for (auto _ : state) {
    for (auto &doc : c.docs) {
      CTextPDF text(doc.get());
      text.EnableSorting(sorting ? 1 : 0);
      for (int p = 1; p <= doc->getNumPages(); ++p) {
        CTextPageCacheEntry *e = text.LockTextInPage(p, false, true, true);
        if (e && e->words) words += e->words->getLength();
        text.UnlockTextInPage(p, e);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * c.pages);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * c.pages), benchmark::Counter::kIsRate);
  state.counters["words/page"] = static_cast<double>(words) / static_cast<double>(state.iterations() * c.pages);
}
BENCHMARK(BM_CorpusPages)->Arg(0)->Arg(1)->ArgNames({"sorting"})->Unit(benchmark::kMillisecond);

// A heading and two columns of 7-point Courier: about 5,000 glyphs.
zztest::TextLayout densePage() {
  zztest::TextLayout page;
  page.content = zztest::showAt("F3", 14, 72, 760, "Annual report of the harbour board for the year");
  zztest::TextLayout left = zztest::courierColumn(zztest::knownWords(415, 1), 60, 730, 240, 7, 8);
  zztest::TextLayout right = zztest::courierColumn(zztest::knownWords(415, 2), 320, 730, 240, 7, 8);
  page.content += left.content + right.content;
  return page;
}

int glyphCount(const std::string &content) {
  int n = 0;
  bool in = false;
  for (char ch : content) {
    if (ch == '(') in = true, --n;
    if (ch == ')') in = false;
    if (in && ch != ' ') ++n;
  }
  return n;
}

void runPage(benchmark::State &state, const zztest::TextLayout &layout) {
  params();
  zztest::ContentDoc doc(layout.content, zztest::textResources(), zztest::textObjects({}), "/MediaBox [0 0 612 792]");
  bool sorting = state.range(0) != 0;
  int words = 0, blocks = 0;
  for (auto _ : state) {
    CTextPDF text(doc.doc());
    text.EnableSorting(sorting ? 1 : 0);
    CTextPageCacheEntry *e = text.LockTextInPage(1, false, true, true);
    words = e && e->words ? e->words->getLength() : 0;
    blocks = e && e->textBlocks ? e->textBlocks->getLength() : 0;
    text.UnlockTextInPage(1, e);
  }
  state.counters["glyphs"] = glyphCount(layout.content);
  state.counters["words"] = words;
  state.counters["blocks"] = blocks;
}

void BM_DenseTwoColumnPage(benchmark::State &state) { runPage(state, densePage()); }
BENCHMARK(BM_DenseTwoColumnPage)->Arg(0)->Arg(1)->ArgNames({"sorting"})->Unit(benchmark::kMillisecond);

void BM_ThreeHundredBlocks(benchmark::State &state) { runPage(state, zztest::blockGridPage(300, 3)); }
BENCHMARK(BM_ThreeHundredBlocks)->Arg(0)->Arg(1)->ArgNames({"sorting"})->Unit(benchmark::kMillisecond);

// The heap held by a document's text cache full at 10 pages (12 dense pages
// run with keep, analysed), and the process's peak resident size so far.
void BM_CacheOfTenPages(benchmark::State &state) {
  params();
  std::string content = densePage().content;
  std::map<int, std::string> objs;
  objs[200] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  objs[201] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>";
  objs[300] = zztest::PdfBuilder::streamBody("", content);
  for (int i = 0; i < 12; ++i) {
    objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 200 0 R /F3 "
                  "201 0 R >> >> /Contents 300 0 R >>";
  }
  std::string file = zztest::PdfBuilder::documentWith(12, "", objs);
  PDFDoc doc(zztest::memStream(file));
  double held = 0;
  int cached = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    CTextPDF text(&doc);
    for (int p = 1; p <= 12; ++p) text.UnlockTextInPage(p, text.LockTextInPage(p, true, true, true));
    held = static_cast<double>(mallinfo2().uordblks - before);
    cached = static_cast<int>(text.GetCachedPages().size());
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["cachedPages"] = cached;
  state.counters["cacheMB"] = held / (1 << 20);
  state.counters["maxRssMB"] = static_cast<double>(ru.ru_maxrss) / 1024;
}
BENCHMARK(BM_CacheOfTenPages)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
