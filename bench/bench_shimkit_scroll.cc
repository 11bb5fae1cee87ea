// Shimkit's scroll view under a wheel burst, linked as the player links it:
// a window of 1280 × 800 points holding one or four scroll views side by
// side, each over a document view of 500 page views (612 × 792 shown at a
// quarter) whose layoutSubviews lays the pages out as the paged scroll view
// does (every page placed, pages away from the visible area hidden). Wheel
// steps go to the first scroll view in bursts of 100, 1/60 s apart; every
// step's bounds change reaches every scroll view, which lays its pages out.
// Time per wheel event against the 16.7 ms frame; the drag's end and its
// animation after each burst are not timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPlatform.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

constexpr plat::Size windowSize{1280, 800};
constexpr double frameBudgetMs = 1000.0 / 60;
constexpr int pages = 500;
constexpr int burst = 100;
constexpr plat::Size pageSize{153, 198};
constexpr double gap = 10;

class PageScrollView : public UIScrollView {
public:
  explicit PageScrollView(const plat::Rect &frame) : UIScrollView(frame) {
    auto doc = plat::View::create({0, 0, frame.size.width, pages * (pageSize.height + gap)});
    for (int i = 0; i < pages; ++i) {
      auto page = plat::View::create();
      page->layer()->setBackgroundColor(plat::Color::white());
      doc->addSubview(page);
      pageViews.push_back(page.get());
    }
    setDocumentView(doc);
  }

  void layoutSubviews() override {
    ++layouts;
    const plat::Rect shown = documentVisibleRect();
    const plat::Rect near{shown.origin.x, shown.origin.y - shown.size.height, shown.size.width, 3 * shown.size.height};
    const double x = (bounds().size.width - pageSize.width) / 2;
    for (int i = 0; i < pages; ++i) {
      plat::View *page = pageViews[i];
      page->setFrame({x, gap + i * (pageSize.height + gap), pageSize.width, pageSize.height});
      page->setHidden(!page->frame().intersects(near));
    }
  }

  std::vector<plat::View *> pageViews;
  long layouts = 0;
};

void BM_WheelEvent(benchmark::State &state) {
  BenchHeadless platform("bench_shimkit_scroll");
  const int count = static_cast<int>(state.range(0));
  auto window = plat::Window::create(windowSize);
  plat::HeadlessWindowPeer peer(window, windowSize);
  std::vector<std::shared_ptr<PageScrollView>> scrolls;
  const double width = windowSize.width / count;
  for (int i = 0; i < count; ++i) {
    auto scroll = std::make_shared<PageScrollView>(plat::Rect{i * width, 0, width, windowSize.height});
    window->contentView()->addSubview(scroll);
    scroll->layoutSubviews();
    scrolls.push_back(scroll);
  }
  plat::VirtualMainLoop &loop = *plat::Platform::virtualMainLoop();
  const plat::Point at{width / 2, windowSize.height / 2};
  auto layoutsSoFar = [&] {
    long n = 0;
    for (const auto &s : scrolls) n += s->layouts;
    return n;
  };
  int step = 0;
  bool down = true;
  long events = 0, eventLayouts = 0, before = layoutsSoFar();
  for (auto _ : state) {
    // Line steps of 10 points: down the first pages and back up.
    peer.wheel(at, 0, down ? -3 : 3);
    state.PauseTiming();
    ++events;
    eventLayouts += layoutsSoFar() - before;
    loop.advanceBy(1.0 / 60);
    if (++step == burst) {
      // The drag ends 0.3 s after the burst and its animation runs.
      loop.advanceBy(0.7);
      step = 0;
      down = !down;
    }
    before = layoutsSoFar();
    state.ResumeTiming();
  }
  state.counters["scroll_views"] = count;
  state.counters["layouts_per_event"] = events ? double(eventLayouts) / double(events) : 0;
  state.counters["budget_ms"] = frameBudgetMs;
}
BENCHMARK(BM_WheelEvent)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
