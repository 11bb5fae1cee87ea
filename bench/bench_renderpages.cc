// Page rendering: every page of the corpus drawn at 150 dpi into an RGB
// bitmap through the raster device, one thread, nothing encoded. The first
// render of a document opens it and makes its fonts and images, running the
// content directly (as a one-shot render does) or recording a display list
// per page and replaying it; the second draws the same pages again from the
// document's caches and lists.
// Counters: milliseconds per page, and the peak resident memory while the
// case ran.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

// opListMode as Page::display takes it: -1 runs the content directly, 1
// records a display list and draws from it.
int renderDoc(OpenDoc &d, int opListMode) {
  int pages = 0;
  for (int i = 1; i <= d.doc->getNumPages(); ++i) {
    Page *page = d.doc->getCatalog()->getPage(i);
    if (!page) continue;
    page->display(d.dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, opListMode, nullptr, nullptr);
    ++pages;
  }
  return pages;
}

// Starts a new peak: the kernel resets the high-water mark of the resident
// set when 5 is written to clear_refs.
void resetPeak() {
  if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The resident high-water mark since the last reset (the process's whole
// peak where the reset is not allowed).
double peakMegabytes() {
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(f);
    if (kb >= 0) return (double)kb / 1024.0;
  }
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
// and lists made afresh. Argument 0 draws directly, 1 through lists.
void BM_CorpusFirstRender(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  if (zztest::corpusFiles().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  const int opListMode = state.range(0) ? 1 : -1;
  state.SetLabel(state.range(0) ? "display lists" : "direct");
  resetPeak();
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pages = 0;
    for (const auto &f : zztest::corpusFiles()) {
      OpenDoc d;
      if (f.present && openOne(f, &d)) pages += renderDoc(d, opListMode);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusFirstRender)->ArgName("lists")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same pages drawn again from documents that have drawn them once.
void BM_CorpusSecondRender(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  if (zztest::corpusFiles().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  resetPeak();
  std::vector<OpenDoc> docs;
  for (const auto &f : zztest::corpusFiles()) {
    OpenDoc d;
    if (!f.present || !openOne(f, &d)) continue;
    renderDoc(d, 1);
    docs.push_back(std::move(d));
  }
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pages = 0;
    for (OpenDoc &d : docs) pages += renderDoc(d, 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusSecondRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
