// The scroll view's layout for documents of 10, 1 000 and 100 000 pages,
// uniform (letter) and mixed (letter, A4 landscape, a tall strip), with
// every page model cached or only those the view asked for: a layout pass
// after a scroll to the next group, a goto far away and back, and the
// content size walk over the whole strip.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMScrollView.h"
#include "SizedDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/View.h"

namespace {

// Page loads run a background step, then a main-queue step.
void turnQueues(double seconds) {
  if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
  plat::MainLoop::main().runFor(seconds);
}

std::vector<plat::Size> sizes(int count, bool mixed) {
  std::vector<plat::Size> out;
  out.reserve(count);
  const plat::Size kinds[] = {{612, 792}, {842, 595}, {400, 1200}};
  for (int i = 0; i < count; ++i) out.push_back(mixed ? kinds[i % 3] : kinds[0]);
  return out;
}

struct Loaded {
  Loaded(int count, bool mixed, bool cached) : platform("bench_player_layout") {
    auto config = std::make_shared<LMPageConfig>();
    doc = zztest::SizedDocument::make(sizes(count, mixed), config);
    doc->allCached = cached;
    host = plat::View::create({0, 0, 1280, 800});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    view->loadView(count / 2 + 1);
    turnQueues(0.01);
    view->loadViewComplate();
    view->layoutSubviews();
    turnQueues(0.01);
  }
  BenchHeadless platform;
  std::shared_ptr<zztest::SizedDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

void args(benchmark::internal::Benchmark *b) {
  for (int count : {10, 1000, 100000})
    for (int mixed : {0, 1})
      for (int cached : {0, 1}) b->Args({count, mixed, cached});
  b->ArgNames({"pages", "mixed", "cached"});
}

void BM_LayoutPass(benchmark::State &state) {
  Loaded l(static_cast<int>(state.range(0)), state.range(1), state.range(2));
  bool forward = true;
  for (auto _ : state) {
    auto cur = l.view->currentPage();
    const int target = forward ? l.view->getNextPageNo() : l.view->getPrevPageNo();
    forward = !forward;
    auto next = l.view->getPageGroupView(target);
    if (cur && next) l.view->setContentOffsetPageGroupView(next);
    l.view->layoutSubviews();
    turnQueues(0.001);
  }
}
BENCHMARK(BM_LayoutPass)->Apply(args)->Unit(benchmark::kMicrosecond);

void BM_Goto(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  Loaded l(count, state.range(1), state.range(2));
  int page = 1;
  for (auto _ : state) {
    page = page == 1 ? count : 1;
    benchmark::DoNotOptimize(l.view->gotoPage(page));
    l.view->layoutSubviews();
    turnQueues(0.001);
  }
}
BENCHMARK(BM_Goto)->Apply(args)->Unit(benchmark::kMicrosecond);

void BM_ContentSize(benchmark::State &state) {
  Loaded l(static_cast<int>(state.range(0)), state.range(1), state.range(2));
  const plat::Rect g{0, 0, 614, 794};
  for (auto _ : state) benchmark::DoNotOptimize(l.view->getContentSizeRight(g));
}
BENCHMARK(BM_ContentSize)->Apply(args)->Unit(benchmark::kMicrosecond);

} // namespace
