// Text extraction: pages per second and heap allocations per page and per
// word over the corpus, the device alone (the line list, no reading order)
// and with the reading-order analysis; one
// dense two-column page of about 5,000 glyphs and one page of 300 blocks;
// the heap a text cache of 10 pages holds; search over 1,000 pages with and
// without hits; caret finds and rectangle selections on the dense page; and
// the XML export of a page.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchHeap.h"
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
  const long long allocsBefore = benchheap::allocations();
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
  const double allocs = static_cast<double>(benchheap::allocations() - allocsBefore);
  const double pages = static_cast<double>(state.iterations() * c.pages);
  state.SetItemsProcessed(state.iterations() * c.pages);
  state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["words/page"] = static_cast<double>(words) / pages;
  state.counters["allocs/page"] = allocs / pages;
  state.counters["allocs/word"] = words ? allocs / static_cast<double>(words) : 0;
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

// A document of n pages of the dense content (one content stream shared).
std::string densePages(int n) {
  std::string content = densePage().content;
  std::map<int, std::string> objs;
  objs[n + 100] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  objs[n + 101] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>";
  objs[n + 102] = zztest::PdfBuilder::streamBody("", content);
  for (int i = 0; i < n; ++i) {
    objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 " +
                  std::to_string(n + 100) + " 0 R /F3 " + std::to_string(n + 101) + " 0 R >> >> /Contents " +
                  std::to_string(n + 102) + " 0 R >>";
  }
  return zztest::PdfBuilder::documentWith(n, "", objs);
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
  const long long allocsBefore = benchheap::allocations();
  for (auto _ : state) {
    CTextPDF text(doc.doc());
    text.EnableSorting(sorting ? 1 : 0);
    CTextPageCacheEntry *e = text.LockTextInPage(1, false, true, true);
    words = e && e->words ? e->words->getLength() : 0;
    blocks = e && e->textBlocks ? e->textBlocks->getLength() : 0;
    text.UnlockTextInPage(1, e);
  }
  const double allocs =
      static_cast<double>(benchheap::allocations() - allocsBefore) / static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphCount(layout.content);
  state.counters["words"] = words;
  state.counters["blocks"] = blocks;
  state.counters["allocs/page"] = allocs;
  state.counters["allocs/word"] = words ? allocs / words : 0;
}

void BM_DenseTwoColumnPage(benchmark::State &state) { runPage(state, densePage()); }
BENCHMARK(BM_DenseTwoColumnPage)->Arg(0)->Arg(1)->ArgNames({"sorting"})->Unit(benchmark::kMillisecond);

void BM_ThreeHundredBlocks(benchmark::State &state) { runPage(state, zztest::blockGridPage(300, 3)); }
BENCHMARK(BM_ThreeHundredBlocks)->Arg(0)->Arg(1)->ArgNames({"sorting"})->Unit(benchmark::kMillisecond);

// The heap held by a document's text cache full at 10 pages (12 dense pages
// run with keep, analysed), and the process's peak resident size so far.
void BM_CacheOfTenPages(benchmark::State &state) {
  params();
  std::string file = densePages(12);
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

// Search as a viewer runs it: the cheap test on every page, the full search
// (ranges) on the pages that match. Arg 1: a word on every page; 0: a word
// on none, so no page is analysed.
void BM_SearchThousandPages(benchmark::State &state) {
  params();
  const int n = 1000;
  std::string file = densePages(n);
  PDFDoc doc(zztest::memStream(file));
  const wchar_t *query = state.range(0) ? L"harbour" : L"zeppelin";
  long hits = 0, analyses = 0;
  for (auto _ : state) {
    CTextPDF text(&doc);
    for (int p = 1; p <= n; ++p) {
      if (!text.FastFindTextInPage(p, query, false, false, searchEachTerm, false, false)) continue;
      std::unique_ptr<CTextSelection> s(
          text.FindTextInPage(p, query, false, false, searchEachTerm, false, true, false, false));
      hits += s ? s->GetRangeSize() : 0;
    }
    analyses += text.getAnalysisCount();
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
  state.counters["hits/run"] = static_cast<double>(hits) / runs;
  state.counters["analyses/run"] = static_cast<double>(analyses) / runs;
}
BENCHMARK(BM_SearchThousandPages)->Arg(1)->Arg(0)->ArgNames({"hits"})->Iterations(2)->Unit(benchmark::kMillisecond);

// Caret finds on the dense page (cached): a grid of points over the page.
void BM_CaretFinds(benchmark::State &state) {
  params();
  zztest::ContentDoc doc(densePage().content, zztest::textResources(), zztest::textObjects({}),
                         "/MediaBox [0 0 612 792]");
  CTextPDF text(doc.doc());
  text.GetWordCount(1);
  long found = 0, asked = 0;
  for (auto _ : state) {
    for (double y = 40; y < 780; y += 37) {
      for (double x = 40; x < 600; x += 29) {
        GPoint caret;
        CPDFRect box;
        found += text.FindCaretPos(1, TFPoint{x, y}, &caret, &box, 20, 10, false);
        ++asked;
      }
    }
  }
  state.counters["finds/s"] = benchmark::Counter(static_cast<double>(asked), benchmark::Counter::kIsRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(asked);
}
BENCHMARK(BM_CaretFinds)->Unit(benchmark::kMillisecond);

// Rectangle selections on the dense page: bands of the left column, a
// quarter of the page and the whole page.
void BM_RectSelections(benchmark::State &state) {
  params();
  zztest::ContentDoc doc(densePage().content, zztest::textResources(), zztest::textObjects({}),
                         "/MediaBox [0 0 612 792]");
  CTextPDF text(doc.doc());
  text.GetWordCount(1);
  CPDFRect rects[] = {{60, 600, 300, 700}, {60, 400, 330, 730}, {0, 0, 612, 792}, {320, 100, 560, 200}};
  long made = 0;
  for (auto _ : state) {
    for (CPDFRect &r : rects) {
      std::unique_ptr<CTextSelection> s(text.SelectTextInRect(1, &r));
      made += s ? 1 : 0;
    }
  }
  state.counters["selections/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 4, benchmark::Counter::kIsRate);
  state.counters["made"] = static_cast<double>(made);
}
BENCHMARK(BM_RectSelections)->Unit(benchmark::kMillisecond);

// The XML of the dense page, once its text is cached and in reading order.
void BM_XmlExport(benchmark::State &state) {
  params();
  zztest::ContentDoc doc(densePage().content, zztest::textResources(), zztest::textObjects({}),
                         "/MediaBox [0 0 612 792]");
  CTextPDF text(doc.doc());
  text.GetWordCount(1);
  double bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<GString> xml(text.GetTextInPageAsXML(1, false, -1));
    bytes = xml ? xml->getLength() : 0;
  }
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_XmlExport)->Unit(benchmark::kMillisecond);

} // namespace
