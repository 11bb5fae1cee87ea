// Page rendering: every page of the corpus, with its annotations and form
// widgets, drawn at 150 dpi into an RGB bitmap through the raster device,
// one thread, nothing encoded. The first
// render of a document opens it and makes its fonts, images and display
// lists; the second draws the same pages again from the document's caches.
// Counters: milliseconds per page, and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Corpus.h"
#include "EngineParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "render/RasterOutputDev.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

constexpr double dpi = 150;
const char *const corpusUserPassword = "openpassword";
unsigned char white[3] = {255, 255, 255};

void quiet(void *, ErrorCategory, int, const char *) {}

zztest::EngineParams &params() {
  static zztest::EngineParams p(zztest::EngineParams::resourceLines());
  return p;
}

struct OpenDoc {
  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<RasterOutputDev> dev;
};

bool openOne(const zztest::CorpusFile &f, OpenDoc *d) {
  GString pw(corpusUserPassword);
  d->doc.reset(new PDFDoc(new GString(f.path.c_str()), nullptr, f.encrypted ? &pw : nullptr));
  if (!d->doc->isOk()) return false;
  d->dev.reset(new RasterOutputDev(RGB8, 1, 0, white, 1, 1));
  d->dev->startDoc(d->doc->getXRef());
  return true;
}

int renderDoc(OpenDoc &d) {
  int pages = 0;
  for (int i = 1; i <= d.doc->getNumPages(); ++i) {
    Page *page = d.doc->getCatalog()->getPage(i);
    if (!page) continue;
    page->display(d.dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
    ++pages;
  }
  return pages;
}

double peakMegabytes() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0;
}

void setCounters(benchmark::State &state, int pages, double seconds) {
  state.counters["pages"] = pages;
  state.counters["ms_per_page"] = pages ? 1000.0 * seconds / pages : 0;
  state.counters["peak_MB"] = peakMegabytes();
}

// Each document opened, every page rendered once, closed: fonts, images
// and lists made afresh.
void BM_CorpusFirstRender(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  if (zztest::corpusFiles().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pages = 0;
    for (const auto &f : zztest::corpusFiles()) {
      OpenDoc d;
      if (f.present && openOne(f, &d)) pages += renderDoc(d);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusFirstRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same pages drawn again from documents that have drawn them once.
void BM_CorpusSecondRender(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  if (zztest::corpusFiles().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  std::vector<OpenDoc> docs;
  for (const auto &f : zztest::corpusFiles()) {
    OpenDoc d;
    if (!f.present || !openOne(f, &d)) continue;
    renderDoc(d);
    docs.push_back(std::move(d));
  }
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pages = 0;
    for (OpenDoc &d : docs) pages += renderDoc(d);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusSecondRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
