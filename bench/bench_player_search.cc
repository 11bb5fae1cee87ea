// The document player's search, on the headless platform (pages searched
// by the step executor, deliveries through the loop), over the corpus's
// 009 and over a 1,000-page file built from one page of text with the page
// editor: time to the first page delivered; a whole search, with pages
// searched per second; cancel to restart (a search under way replaced by
// one of other words, timed until the newer one's first page; its 0.3 s
// wait passes on the virtual clock); and the heap the page models keep per
// page of hits ("keptBytesPerPage").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchHeap.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMTextFinder.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

namespace {

constexpr int bigPages = 1000;

std::string corpus009() {
  const std::string dir = zztest::corpusDir();
  const std::string path = dir + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  return !dir.empty() && std::filesystem::exists(path) ? path : std::string();
}

// One page of text duplicated by the page editor into bigPages pages.
const std::string &bigDocument() {
  static const std::string path = [] {
    const std::string one = "/tmp/bench_player_search-1.pdf", out = "/tmp/bench_player_search-1000.pdf";
    if (std::filesystem::exists(out)) return out;
    std::map<int, std::string> objects;
    const std::string text = "BT /F1 11 Tf 72 720 Td 14 TL (the quick brown fox jumps over the lazy dog) Tj "
                             "(and the dog sleeps on in the sun) ' (while the fox runs off to the woods) ' ET";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                 "/Contents 4 0 R >>";
    objects[4] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    std::ofstream(one, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "", objects);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(one, "");
    DiDAZZezevo_lib *engine = doc->mainEngine();
    for (int n = 1; engine && n < bigPages; ++n) engine->DuplicatePage(1, n, 0);
    if (engine) engine->SaveAs(out.c_str(), 0, nullptr);
    doc->close();
    return out;
  }();
  return path;
}

// An opened document under a player without a view.
struct SearchDesk {
  explicit SearchDesk(const std::string &file) {
    player = LMDocumentPlayer::initWithPath(file, nullptr);
    doc = player->doc();
    if (doc) doc->open();
  }
  ~SearchDesk() {
    player->stopSearchText();
    drain();
    player->close(false);
  }
  bool ok() const { return doc && doc->isOpened() && doc->getPageCount() > 0; }

  // Starts a search; counts deliveries and the completion.
  void search(const std::string &words, int from) {
    delivered = 0;
    completed = false;
    const int id = ++searches;
    auto request = std::make_shared<LMTextSelection>();
    request->setSearch(words);
    request->setPageNo(from);
    // Only this search's pages count: an older one's may still come.
    player->searchText(
        request,
        [this, id](const LMTextFinder::Results &, int, int) {
          if (id == searches) ++delivered;
        },
        [this, id](int) {
          if (id == searches) completed = true;
        });
  }
  // One background step and the deliveries it posted.
  static bool step() {
    const bool ran = plat::Platform::stepExecutor()->step();
    plat::MainLoop::main().runFor(0);
    return ran;
  }
  static void drain() {
    for (int i = 0; i < 100000; ++i) {
      if (step()) continue;
      if (plat::MainLoop::main().pendingCount() == 0) return;
      plat::MainLoop::main().runFor(0.05);
    }
  }

  std::shared_ptr<LMDocumentPlayer> player;
  std::shared_ptr<LMDocument> doc;
  int delivered = 0;
  bool completed = false;
  int searches = 0;
};

std::string fileOf(int which) { return which == 0 ? corpus009() : bigDocument(); }

void BM_FirstDelivery(benchmark::State &state) {
  BenchHeadless platform("bench_player_search");
  SearchDesk desk(fileOf(static_cast<int>(state.range(0))));
  if (!desk.ok()) return state.SkipWithError("no document");
  const int middle = desk.doc->getPageCount() / 2;
  for (auto _ : state) {
    desk.search("the", middle);
    while (desk.delivered == 0 && SearchDesk::step()) {
    }
    state.PauseTiming();
    desk.player->stopSearchText();
    SearchDesk::drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstDelivery)->Arg(0)->Arg(1)->ArgNames({"big"})->Unit(benchmark::kMillisecond);

void BM_WholeSearch(benchmark::State &state) {
  BenchHeadless platform("bench_player_search");
  SearchDesk desk(fileOf(static_cast<int>(state.range(0))));
  if (!desk.ok()) return state.SkipWithError("no document");
  const int pages = desk.doc->getPageCount();
  long long searched = 0;
  long long kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.player->stopSearchText();
    SearchDesk::drain();
    const long long before = benchheap::inUse();
    state.ResumeTiming();
    desk.search("the", pages / 2);
    SearchDesk::drain();
    searched += desk.delivered;
    state.PauseTiming();
    // What the page models keep for their highlights, until the next search.
    kept = benchheap::inUse() - before;
    state.ResumeTiming();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(searched), benchmark::Counter::kIsRate);
  state.counters["keptBytesPerPage"] = static_cast<double>(kept) / pages;
}
BENCHMARK(BM_WholeSearch)->Arg(0)->Arg(1)->ArgNames({"big"})->Unit(benchmark::kMillisecond);

void BM_CancelToRestart(benchmark::State &state) {
  BenchHeadless platform("bench_player_search");
  SearchDesk desk(fileOf(static_cast<int>(state.range(0))));
  if (!desk.ok()) return state.SkipWithError("no document");
  const int middle = desk.doc->getPageCount() / 2;
  double virtualWait = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.player->stopSearchText();
    SearchDesk::drain();
    desk.search("fox", middle);
    SearchDesk::step();
    SearchDesk::step();
    state.ResumeTiming();
    const double asked = plat::MainLoop::main().clock().now();
    desk.search("dog", middle);
    // The older ends at its next checks; the newer looks again on the loop.
    while (desk.delivered == 0) {
      if (SearchDesk::step()) continue;
      plat::MainLoop::main().runFor(0.01);
    }
    virtualWait = plat::MainLoop::main().clock().now() - asked;
  }
  state.counters["virtualSeconds"] = virtualWait;
}
BENCHMARK(BM_CancelToRestart)->Arg(0)->Arg(1)->ArgNames({"big"})->Unit(benchmark::kMillisecond);

} // namespace
