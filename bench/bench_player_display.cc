// The page display on GeoTopo-komprimiert (117 pages) in a headless window
// of 1280 × 800: the time to the first page (open to its tiles drawn) at
// 100 % and 200 %, and a scroll through the first 100 pages in wheel steps
// of 1/60 s (frames over 16 ms, the 99th-percentile frame, tiles per
// second), with the process's peak memory and the memory one open document
// holds; a pinch from 100 % to 400 % and back (frame time per magnify step,
// frames over 16 ms, tiles per second while 400 % settles) and paging turns
// by the wheel (the gesture's end to the new spread's first tile); a reload
// at page 60 to its first tile, the resident size before and after a
// memory warning, and a click on a word of a dense page to its selection
// shown. The tile
// workers are the platform's shared pool, sized once per process: run with
// ZZ_TILE_WORKERS=1, 2, 4 and 8 for the worker counts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Memory.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/Event.h"
#include "platform/view/View.h"

namespace {

constexpr plat::Size windowSize{1280, 800};
constexpr double frameSeconds = 1.0 / 60;
// A wheel step of the scroll, in points of the screen (a wheel moves the
// pages as far at every zoom): at a zoom z it moves the zoom container by
// wheelStep / z.
constexpr double wheelStep = 120;

std::string geoTopo() {
  const std::string dir = zztest::corpusDir();
  return dir.empty() ? "" : dir + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
}

void useWorkers() {
  static const bool once = [] {
    if (const char *n = std::getenv("ZZ_TILE_WORKERS")) plat::TilePool::setSharedThreads(std::atoi(n));
    return true;
  }();
  (void)once;
}

double heapInUseMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1 << 20); }

struct Display {
  explicit Display(double zoomPercent, int pageNo = 1) {
    auto config = std::make_shared<LMPageConfig>();
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    doc->open(geoTopo(), "");
    host = plat::View::create({0, 0, windowSize.width, windowSize.height});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    view->loadView(pageNo);
    settle();
    view->loadViewComplate();
    if (zoomPercent != 100) view->setZoomScale(view->minimumZoomScale() * zoomPercent / 100);
    settle();
  }
  ~Display() {
    view->close();
    // The document's close waits for loads the step executor still holds;
    // no tile may still draw when the views go.
    settle();
    plat::TilePool::shared().drain();
    plat::MainLoop::main().runFor(0.01);
    doc->close();
  }
  void settle() {
    for (int i = 0; i < 10000; ++i) {
      plat::Platform::stepExecutor()->runAll();
      plat::MainLoop::main().runFor(0.01);
      view->layoutSubviews();
      if (doc->loading() == 0 && !plat::Platform::stepExecutor()->pending()) return;
    }
  }
  plat::ImageRef frame(bool drain) { return plat::Compositor::snapshot(*host->layer(), windowSize, 1, drain); }

  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

// range(0): zoom per cent.
void BM_TimeToFirstPage(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  for (auto _ : state) {
    Display d(static_cast<double>(state.range(0)));
    benchmark::DoNotOptimize(d.frame(true));
  }
  state.counters["workers"] = plat::TilePool::shared().threadCount();
}
BENCHMARK(BM_TimeToFirstPage)->Arg(100)->Arg(200)->ArgName("zoom")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollHundredPages(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  std::vector<double> frames;
  std::uint64_t tiles = 0;
  double seconds = 0;
  for (auto _ : state) {
    Display d(static_cast<double>(state.range(0)));
    d.frame(true);
    const std::uint64_t before = plat::TilePool::shared().tilesDrawn();
    const auto start = std::chrono::steady_clock::now();
    while (d.view->currentMaxPageNo() < 100 && d.view->currentMaxPageNo() > 0) {
      const auto t0 = std::chrono::steady_clock::now();
      plat::Point o = d.view->contentOffset();
      o.x += wheelStep / d.view->zoomScale();
      d.view->setContentOffset(o, false);
      d.view->layoutSubviews();
      plat::Platform::stepExecutor()->runAll();
      plat::MainLoop::main().runFor(frameSeconds);
      d.frame(false);
      frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (frames.size() > 200000) break; // a layout that never advances
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tiles += plat::TilePool::shared().tilesDrawn() - before;
  }
  std::sort(frames.begin(), frames.end());
  const double over =
      static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 0.016; }));
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["over16ms"] = over;
  state.counters["p99_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100] * 1000;
  state.counters["tiles_per_s"] = seconds > 0 ? tiles / seconds : 0;
  state.counters["workers"] = plat::TilePool::shared().threadCount();
  state.counters["peak_MB"] = benchpeak::peakMegabytes();
}
BENCHMARK(BM_ScrollHundredPages)
    ->Arg(100)
    ->Arg(200)
    ->ArgName("zoom")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_MemoryPerOpenDocument(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  double delta = 0;
  for (auto _ : state) {
    const double before = benchpeak::residentMegabytes();
    Display d(100);
    d.frame(true);
    delta = benchpeak::residentMegabytes() - before;
  }
  state.counters["MB_per_document"] = delta;
}
BENCHMARK(BM_MemoryPerOpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// One pinch step of the factor, at the middle of the window.
void pinchStep(LMScrollView &view, double factor) {
  plat::Event e(plat::EventType::Magnify, {windowSize.width / 2, windowSize.height / 2},
                plat::MainLoop::main().clock().now());
  e.setMagnification(factor - 1);
  view.magnify(e);
}

void BM_PinchZoom(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  constexpr double stepFactor = 1.05;
  std::vector<double> frames;
  std::uint64_t tiles = 0;
  double settleSeconds = 0;
  for (auto _ : state) {
    Display d(100);
    d.frame(true);
    const double fit = d.view->zoomScale();
    auto step = [&](double factor) {
      const auto t0 = std::chrono::steady_clock::now();
      pinchStep(*d.view, factor);
      plat::Platform::stepExecutor()->runAll();
      plat::MainLoop::main().runFor(frameSeconds);
      d.frame(false);
      frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    for (int i = 0; i < 200 && d.view->zoomScale() < fit * 4; ++i) step(stepFactor);
    // At 400 % the pinch ends 0.3 s after its last step; then its tiles settle.
    const std::uint64_t before = plat::TilePool::shared().tilesDrawn();
    const auto start = std::chrono::steady_clock::now();
    plat::MainLoop::main().runFor(0.31);
    d.settle();
    d.frame(true);
    settleSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tiles += plat::TilePool::shared().tilesDrawn() - before;
    for (int i = 0; i < 200 && d.view->zoomScale() > fit * 1.0001; ++i) step(1 / stepFactor);
    plat::MainLoop::main().runFor(0.31);
    d.settle();
  }
  std::sort(frames.begin(), frames.end());
  state.counters["steps"] = static_cast<double>(frames.size());
  state.counters["step_ms_mean"] =
      frames.empty() ? 0 : std::accumulate(frames.begin(), frames.end(), 0.0) / frames.size() * 1000;
  state.counters["p99_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100] * 1000;
  state.counters["over16ms"] =
      static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 0.016; }));
  state.counters["settle_tiles_per_s"] = settleSeconds > 0 ? tiles / settleSeconds : 0;
  state.counters["workers"] = plat::TilePool::shared().threadCount();
}
BENCHMARK(BM_PinchZoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Wheel gestures that each turn one spread: from the gesture's end (0.3 s
// after its last event) to the first tile drawn after it.
void BM_PagingTurn(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  std::vector<double> turns;
  for (auto _ : state) {
    Display d(100);
    d.frame(true);
    for (int turn = 0; turn < 20; ++turn) {
      const int page = d.view->currentPageNo();
      plat::Event e(plat::EventType::ScrollWheel, {windowSize.width / 2, windowSize.height / 2},
                    plat::MainLoop::main().clock().now());
      e.setScrollingDeltas(-60, 0);
      e.setHasPreciseScrollingDeltas(true);
      d.view->scrollWheel(e);
      plat::MainLoop::main().runFor(0.29);
      const std::uint64_t before = plat::TilePool::shared().tilesDrawn();
      const auto t0 = std::chrono::steady_clock::now();
      plat::MainLoop::main().runFor(0.02); // the gesture's end: the turn
      for (int i = 0; i < 10000 && plat::TilePool::shared().tilesDrawn() == before; ++i) {
        d.frame(false);
        plat::Platform::stepExecutor()->runAll();
        plat::MainLoop::main().runFor(0.001);
      }
      turns.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      d.settle();
      if (d.view->currentPageNo() == page) break; // no page turned: the end of the document
    }
  }
  std::sort(turns.begin(), turns.end());
  state.counters["turns"] = static_cast<double>(turns.size());
  state.counters["median_ms"] = turns.empty() ? 0 : turns[turns.size() / 2] * 1000;
  state.counters["max_ms"] = turns.empty() ? 0 : turns.back() * 1000;
  state.counters["workers"] = plat::TilePool::shared().threadCount();
}
BENCHMARK(BM_PagingTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A reload at page 60 (kept page views taken back): from the reload to the
// first tile drawn after it, timed by hand.
void BM_ReloadAtPage60(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  std::vector<double> reloads;
  for (auto _ : state) {
    Display d(100);
    d.view->gotoPage(60, nullptr);
    d.settle();
    d.frame(true);
    const std::uint64_t before = plat::TilePool::shared().tilesDrawn();
    const auto t0 = std::chrono::steady_clock::now();
    d.view->reload(60);
    d.view->loadViewComplate();
    // The reloaded spread's loads, then a frame that waits for its tiles. A
    // reload may find its tiles still cached and draw none, so the count of
    // drawn tiles cannot be what ends the wait.
    d.settle();
    benchmark::DoNotOptimize(d.frame(true));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["tiles_drawn"] = static_cast<double>(plat::TilePool::shared().tilesDrawn() - before);
    state.SetIterationTime(seconds);
    reloads.push_back(seconds);
    d.settle();
    state.counters["page"] = d.view->currentPageNo();
  }
  std::sort(reloads.begin(), reloads.end());
  state.counters["median_ms"] = reloads.empty() ? 0 : reloads[reloads.size() / 2] * 1000;
  state.counters["workers"] = plat::TilePool::shared().threadCount();
}
BENCHMARK(BM_ReloadAtPage60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The resident size after going through 40 pages (spreads parked in the
// reuse queue), and after a memory warning freed what is off screen.
void BM_MemoryWarning(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  double before = 0, after = 0, queued = 0, heapBefore = 0, heapAfter = 0;
  for (auto _ : state) {
    Display d(100);
    d.frame(true);
    for (int page = 4; page <= 40; page += 4) {
      d.view->gotoPage(page, nullptr);
      d.settle();
      d.frame(true);
    }
    queued = static_cast<double>(d.view->deque().size());
    before = static_cast<double>(usedMemory()) / (1 << 20);
    heapBefore = heapInUseMegabytes();
    plat::Memory::warn(plat::MemoryWarning::Critical);
    plat::MainLoop::main().runFor(0.01);
    d.settle();
    after = static_cast<double>(usedMemory()) / (1 << 20);
    heapAfter = heapInUseMegabytes();
  }
  // The allocator keeps what was freed resident, so the heap in use shows
  // what the warning gave up.
  state.counters["heap_before_MB"] = heapBefore;
  state.counters["heap_after_MB"] = heapAfter;
  state.counters["queued_groups"] = queued;
  state.counters["RSS_before_MB"] = before;
  state.counters["RSS_after_MB"] = after;
}
BENCHMARK(BM_MemoryWarning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A click on a word of a dense page (GeoTopo's page 12, a page of running
// text) to the frame that shows its selection with the handles: the page's
// text pick, the overlay and one composited frame. Points on a grid over the
// page; a point off the text picks nothing and is not counted.
void BM_ClickToSelection(benchmark::State &state) {
  if (geoTopo().empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_display");
  useWorkers();
  Display d(100, 12);
  d.frame(true);
  std::shared_ptr<LMPageView> pv = d.view->getPageView(12);
  if (!pv) return state.SkipWithError("page 12 not shown");
  const plat::Rect b = pv->bounds();
  std::vector<double> picks;
  int point = 0;
  for (auto _ : state) {
    const int i = point++ % 49;
    const plat::Point at{b.size.width * (0.15 + 0.1 * (i % 7)), b.size.height * (0.15 + 0.1 * (i / 7))};
    const auto t0 = std::chrono::steady_clock::now();
    pv->singleTapExceptView(at, nullptr);
    auto overlay = std::dynamic_pointer_cast<LMTextTouchMakerView>(pv->textTouchMakerView());
    benchmark::DoNotOptimize(d.frame(false));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (overlay && overlay->currentPathLayer()) picks.push_back(seconds);
    state.PauseTiming();
    pv->deselect();
    d.settle();
    state.ResumeTiming();
  }
  std::sort(picks.begin(), picks.end());
  state.counters["selections"] = static_cast<double>(picks.size());
  state.counters["median_ms"] = picks.empty() ? 0 : picks[picks.size() / 2] * 1000;
  state.counters["max_ms"] = picks.empty() ? 0 : picks.back() * 1000;
}
BENCHMARK(BM_ClickToSelection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(49);

} // namespace
