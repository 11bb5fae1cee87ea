// The platform's views: a window of 1280 × 800 points holding a scroll view
// over a grid of 500 page views (page-sized, 612 × 792 shown at a quarter,
// five to a row), each with three annotation views: 2,000 views and more.
//   - a hit test from the window, and a point converted from an annotation
//     view to the window and back;
//   - one step (1/60 s) of a 0.3 s animated scroll of the clip view, with
//     the bounds-changed notification fanned out to eight observers, one of
//     which lays the pages out as the page-group window does (pages away
//     from the visible area hidden, the rest shown); then the same step with
//     the frame composited at scale 1: ms per step against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchPlatform.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/AnimationContext.h"
#include "platform/layer/Compositor.h"
#include "platform/view/GridView.h"
#include "platform/view/ScrollView.h"
#include "platform/view/Window.h"

using namespace plat;

namespace {

constexpr Size window{1280, 800};
constexpr double frameBudgetMs = 1000.0 / 60;
constexpr int pages = 500;
constexpr Size pageSize{153, 198};

// The window, its scroll view and the grid of pages with their annotations.
struct PageGrid {
  PageGrid() : win(Window::create(window)), scroll(ScrollView::create({0, 0, window.width, window.height})) {
    win->contentView()->addSubview(scroll);
    scroll->setAllowsMagnification(true);
    auto grid = GridView::create();
    grid->setColumns(5);
    grid->setCellSize(pageSize);
    grid->setSpacing({20, 20});
    for (int i = 0; i < pages; ++i) {
      auto page = View::create();
      page->layer()->setBackgroundColor(Color::white());
      page->layer()->setBorderWidth(1);
      page->layer()->setBorderColor(Color::gray(0.6));
      for (int a = 0; a < 3; ++a) {
        auto annotation = View::create({10.0 + a * 45, 20.0 + a * 50, 40, 30});
        annotation->layer()->setBackgroundColor(Color::rgb(1, 0.9, 0.2, 0.5));
        page->addSubview(annotation);
        if (i == pages - 1 && a == 2) deepest = annotation.get();
      }
      grid->addSubview(page);
      pageViews.push_back(page.get());
    }
    grid->setFrameSize(grid->fittingSize());
    scroll->setDocumentView(grid);
  }
  // Pages within a screen of the visible area are shown, the rest hidden.
  void layout() {
    Rect shown = scroll->documentVisibleRect();
    Rect near{shown.origin.x, shown.origin.y - shown.size.height, shown.size.width, 3 * shown.size.height};
    for (View *p : pageViews) p->setHidden(!p->frame().intersects(near));
  }

  std::shared_ptr<Window> win;
  std::shared_ptr<ScrollView> scroll;
  std::vector<View *> pageViews;
  View *deepest = nullptr;
};

void BM_HitTest(benchmark::State &state) {
  BenchHeadless platform("bench_platform_view");
  PageGrid grid;
  grid.scroll->contentView()->scrollToPoint({0, 20000});
  View &content = *grid.win->contentView();
  int i = 0;
  for (auto _ : state) {
    Point p{double((i * 97) % 1280), double((i * 61) % 800)};
    benchmark::DoNotOptimize(content.hitTest(p));
    ++i;
  }
  state.counters["views"] = double(pages * 4);
}
BENCHMARK(BM_HitTest);

void BM_ConvertPoint(benchmark::State &state) {
  BenchHeadless platform("bench_platform_view");
  PageGrid grid;
  grid.scroll->setMagnification(1.5, {0, 0});
  grid.scroll->contentView()->scrollToPoint({0, 20000});
  Point p{5, 5};
  for (auto _ : state) {
    Point w = grid.deepest->convertPointToView(p, nullptr);
    benchmark::DoNotOptimize(grid.deepest->convertPointFromView(w, nullptr));
  }
}
BENCHMARK(BM_ConvertPoint);

// Steps of animated scrolls down and up the grid, restarted as each ends.
void scrollSteps(benchmark::State &state, bool composite) {
  BenchHeadless platform("bench_platform_view");
  PageGrid grid;
  ClipView *clip = grid.scroll->contentView();
  std::vector<Observation> observers;
  int changes = 0;
  observers.push_back(NotificationCenter::defaultCenter().addObserver(View::boundsDidChangeNotification, clip,
                                                                      [&](const Notification &) { grid.layout(); }));
  for (int i = 0; i < 7; ++i)
    observers.push_back(NotificationCenter::defaultCenter().addObserver(View::boundsDidChangeNotification, nullptr,
                                                                        [&](const Notification &) { ++changes; }));
  grid.layout();
  auto ctx = BitmapContext::create(window, true, 1);
  Layer &root = *grid.win->contentView()->layer();
  bool down = true;
  for (auto _ : state) {
    if (!clip->isAnimatingBounds()) {
      state.PauseTiming();
      double y = down ? 1500 : 0;
      down = !down;
      AnimationContext::runGroup(0.3, [&] { clip->animator().setBoundsOrigin({0, y}); });
      state.ResumeTiming();
    }
    Platform::virtualMainLoop()->advanceBy(1.0 / 60);
    if (composite) {
      Compositor::display(root, 1);
      Compositor::render(root, *ctx);
    }
  }
  state.counters["notifications"] = double(changes);
  state.counters["budget_ms"] = frameBudgetMs;
}

void BM_AnimatedScrollStep(benchmark::State &state) { scrollSteps(state, false); }
BENCHMARK(BM_AnimatedScrollStep)->Unit(benchmark::kMillisecond);

void BM_AnimatedScrollFrame(benchmark::State &state) { scrollSteps(state, true); }
BENCHMARK(BM_AnimatedScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
