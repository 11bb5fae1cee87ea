// The markup drawing surface on a letter page in a 1280 x 800 headless
// scroll view. Ink: 500 moves of a 5000-point stroke timed at its start and
// at its end (the time per move must stay flat along the stroke), with and
// without the host's per-move report (which hands the host the stroke so
// far). Eraser: moves of a drag over a page of 200 ink annotations of 1000
// points each (hits protected by type, so the page stays as it is).
// Editing in place: one step of resizing a 10,000-point ink by its corner
// handle and of turning a 10,000-vertex polygon (the kind that turns) about
// its centroid; a hit test over a page of 500 markup annotations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchPlatform.h"
#include "BenchPlayer.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "PdfBuilder.h"
#include "platform/base/MainLoop.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace {

constexpr int inkStrokePoints = 5000;
constexpr int inkTimedMoves = 500;

// A letter page; with inks, that many ink annotations of inkPoints points.
std::string markupDocument(int inks, int inkPoints) {
  const std::string path =
      "/tmp/bench_player_markup-" + std::to_string(inks) + "-" + std::to_string(inkPoints) + ".pdf";
  return letterPageOfAnnotations(path, inks, [inkPoints](int k) {
    const double y0 = 20 + (k % 50) * 15, x0 = 20 + (k / 50) * 140;
    std::string list;
    for (int i = 0; i < inkPoints; ++i)
      list += std::to_string(x0 + (i % 130)) + " " + std::to_string(y0 + (i % 7)) + " ";
    return "<< /Type /Annot /Subtype /Ink /C [0 0 1] /Rect [" + std::to_string(x0) + " " + std::to_string(y0) + " " +
           std::to_string(x0 + 130) + " " + std::to_string(y0 + 7) + "] /InkList [[" + list + "]] /NM (ink" +
           std::to_string(k) + ") >>";
  });
}

// A document shown in a scroll view of a window, a surface over page 1.
struct MarkupDesk {
  MarkupDesk(const std::string &file, const std::string &tool) {
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(file, "");
    window = plat::Window::create({1280, 800});
    host = plat::View::create({0, 0, 1280, 800});
    window->contentView()->addSubview(host);
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    showFirstPage(*view, *doc);
    param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType(tool);
    param->setBorderWidth(2);
    param->setOpacity(1);
    maker = std::make_shared<LMMarkupTouchMakerCallbacks>();
    modifying = std::make_shared<LMScrollView::AnnotationBlock>(
        [this](const std::shared_ptr<LMTouchActionAnnotationParam> &) { ++reports; });
    view->setModifingAnnotation(modifying);
    surface = LMMarkupTouchMakerView::create(view->getPageView(1), param);
    surface->setMaker(maker);
  }
  ~MarkupDesk() {
    surface->finish();
    view->close();
    turnUntilLoaded(*doc);
    doc->close();
  }
  plat::Event at(plat::Point inPage) {
    plat::Event e(plat::EventType::LeftMouseDown, view->getPageView(1)->convertPointToView(inPage, nullptr), 0);
    e.setWindow(window);
    return e;
  }
  void down(plat::Point p) {
    plat::Event e = at(p);
    surface->touchesBegan({&e}, &e);
  }
  void move(plat::Point p) {
    plat::Event e = at(p);
    surface->touchesMoved({&e}, &e);
  }
  void cancel(plat::Point p) {
    plat::Event e = at(p);
    surface->touchesCancelled({&e}, &e);
  }

  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMMarkupAnnotationParam> param;
  std::shared_ptr<LMMarkupTouchMakerCallbacks> maker;
  std::shared_ptr<LMScrollView::AnnotationBlock> modifying;
  std::shared_ptr<LMMarkupTouchMakerView> surface;
  long reports = 0;
};

// A point of a long zigzag stroke over the page.
plat::Point inkPoint(int i) { return {50 + (i % 400) * 1.2, 50 + i * 0.12}; }

// Args: the first timed move (0: the stroke's start; 4500: its end), and
// whether the host takes the per-move report.
void BM_InkMove(benchmark::State &state) {
  BenchHeadless platform("bench_player_markup");
  const int from = static_cast<int>(state.range(0));
  MarkupDesk desk(markupDocument(0, 0), "Ink");
  if (state.range(1)) desk.maker->modifingAnnotation = *desk.modifying;
  for (auto _ : state) {
    state.PauseTiming();
    desk.down(inkPoint(0));
    for (int i = 1; i < from; ++i) desk.move(inkPoint(i));
    state.ResumeTiming();
    for (int i = from; i < from + inkTimedMoves; ++i) desk.move(inkPoint(i));
    state.PauseTiming();
    desk.cancel(inkPoint(from + inkTimedMoves));
    state.ResumeTiming();
  }
  // items_per_second: moves per second.
  state.SetItemsProcessed(state.iterations() * inkTimedMoves);
}
BENCHMARK(BM_InkMove)
    ->Args({0, 0})
    ->Args({inkStrokePoints - inkTimedMoves, 0})
    ->Args({0, 1})
    ->Args({inkStrokePoints - inkTimedMoves, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Moves of an eraser drag over 200 inks of 1000 points each.
void BM_EraserMove(benchmark::State &state) {
  BenchHeadless platform("bench_player_markup");
  lmcontrol::registerAnnotationViews();
  MarkupDesk desk(markupDocument(200, 1000), "Eraser");
  desk.param->setFillterTypes({"Ink"});
  desk.maker->modifingAnnotation = *desk.modifying;
  constexpr int moves = 200;
  for (auto _ : state) {
    desk.down({10, 10});
    for (int i = 1; i <= moves; ++i) desk.move({10 + i * 3.0, 10 + i * 3.9});
    state.PauseTiming();
    desk.cancel({10, 10});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * moves);
  LMAnnotationView::setMaker(nullptr);
}
BENCHMARK(BM_EraserMove)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int editPoints = 10000;

// A letter page with one polygon of that many vertices on a circle.
std::string polygonDocument(int vertices) {
  const std::string path = "/tmp/bench_player_markup-polygon-" + std::to_string(vertices) + ".pdf";
  return letterPageOfAnnotations(path, 1, [vertices](int) {
    std::string list;
    for (int i = 0; i < vertices; ++i) {
      const double a = 6.283185307179586 * i / vertices;
      list += std::to_string(300 + 150 * std::cos(a)) + " " + std::to_string(400 + 150 * std::sin(a)) + " ";
    }
    return "<< /Type /Annot /Subtype /Polygon /C [0 0 1] /Rect [150 250 450 550] /Vertices [" + list +
           "] /NM (polygon) >>";
  });
}

// The first markup view of page 1 and its decorator, selected with a tap
// at start (page view coordinates), and a touch down there.
struct EditDesk : MarkupDesk {
  EditDesk(const std::string &file, bool rotate) : MarkupDesk(file, "Ink") {
    for (const std::shared_ptr<LMAnnotationView> &v : view->getPageView(1)->annotationViews()) {
      decorator = std::dynamic_pointer_cast<LMMarkupDecorator>(v->markupDecorator());
      if (!decorator) continue;
      annotationView = v;
      break;
    }
    if (!decorator) return;
    const plat::Rect f = annotationView->frame();
    const LMAnnotation::PathList lists = annotationView->annotation()->pathList().value_or(LMAnnotation::PathList{});
    start = rotate && !lists.empty() ? TrackerView::getCentroid(lists.front())
                                     : plat::Point{f.origin.x + f.size.width, f.origin.y + f.size.height};
    decorator->operationWithTouchPoint(start);
    plat::Event e = at(start);
    decorator->touchesBegan({&e}, &e);
  }
  // The gesture ends (its one commit, untimed): the shared tracker is left
  // with no mode for the next desk.
  ~EditDesk() {
    if (!decorator) return;
    plat::Event e = at(start);
    decorator->touchesCancelled({&e}, &e);
  }
  void step(plat::Point p) {
    plat::Event e = at(p);
    decorator->touchesMoved({&e}, &e);
  }
  std::shared_ptr<LMAnnotationView> annotationView;
  std::shared_ptr<LMMarkupDecorator> decorator;
  plat::Point start;
};

// Arg 0: resize the ink by its bottom-right handle; 1: turn the polygon.
void BM_MarkupEditStep(benchmark::State &state) {
  BenchHeadless platform("bench_player_markup");
  lmcontrol::registerAnnotationViews();
  const bool rotate = state.range(0) != 0;
  {
    EditDesk desk(rotate ? polygonDocument(editPoints) : markupDocument(1, editPoints), rotate);
    if (!desk.decorator) {
      state.SkipWithError("no markup view");
      LMAnnotationView::setMaker(nullptr);
      return;
    }
    int k = 0;
    for (auto _ : state) {
      ++k;
      const double r = 30 + (k % 2) * 10, a = k * 0.1;
      desk.step({desk.start.x + r * std::cos(a), desk.start.y + r * std::sin(a)});
    }
    state.SetItemsProcessed(state.iterations());
    // A report per step (9 resized, 10 rotated), the first turning step
    // only recording its direction.
    state.counters["reports"] = static_cast<double>(desk.reports);
  }
  LMAnnotationView::setMaker(nullptr);
}
BENCHMARK(BM_MarkupEditStep)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Hit tests at spread points over a page of 500 ink annotations.
void BM_MarkupHitTest(benchmark::State &state) {
  BenchHeadless platform("bench_player_markup");
  lmcontrol::registerAnnotationViews();
  {
    MarkupDesk desk(markupDocument(500, 20), "Ink");
    std::shared_ptr<LMPageView> pv = desk.view->getPageView(1);
    int k = 0, hits = 0;
    for (auto _ : state) {
      ++k;
      int stroke = -1;
      const plat::Point p{static_cast<double>((k * 37) % 600), static_cast<double>((k * 53) % 780)};
      hits += pv->hitTestMarkupAnnotation(p, &stroke, 0) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
  }
  LMAnnotationView::setMaker(nullptr);
}
BENCHMARK(BM_MarkupHitTest)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
