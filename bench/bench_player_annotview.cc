// Annotation views of a crowded page: a page of 500 and of 1000 annotations
// (links with actions, notes, squares, ink, free text and form fields)
// loaded by the page display in a 1280 x 800 headless scroll view, each
// annotation's view assembled with its decorators; the time from the load
// until the loading counter is back at 0, the views assembled per second,
// and the peak memory. Then a tap on a toggle layer of a 100-member
// "InUnison" group, the object presenter stepping through the links of the
// corpus's GeoTopo-komprimiert across its pages, and a quiz of 200 items
// graded as a group: every item marked, the score computed and written into
// its field. Stickers: a drag along a path of 2,000 samples (the time of one
// move), and 50 stickers in motion composited frame after frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "BenchPlayer.h"
#include "Corpus.h"
#include "IdlePlayer.h"
#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Control/Decorator/LMStickerDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "PdfBuilder.h"
#include "QuizDoc.h"
#include "platform/base/MainLoop.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/view/View.h"

namespace {

// One letter page whose annotations lie on a grid, kinds in turn; every
// link has a go-to action on release and a page-visible one.
std::string annotViewDocument(int count) {
  const int columns = count > 500 ? 40 : 20;
  const auto annotation = [count, columns](int k) {
    const double x = 10 + (k % columns) * (590.0 / columns), y = 10 + (k / columns) * (770.0 * columns / count);
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    const std::string x2 = std::to_string(x + 10), y2 = std::to_string(y + 10);
    const std::string rect = "/Rect [" + xs + " " + ys + " " + x2 + " " + y2 + "]";
    std::string body;
    switch (k % 5) {
    case 0:
      body = "/Subtype /Link /A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >> /AA << /PV << /S /URI /URI (https://example.com/" +
             std::to_string(k) + ") >> >> /H /O";
      break;
    case 1: body = "/Subtype /Text /Contents (note " + std::to_string(k) + ")"; break;
    case 2: body = "/Subtype /Square /C [1 0 0]"; break;
    case 3: body = "/Subtype /Ink /C [0 0 1] /InkList [[" + xs + " " + ys + " " + x2 + " " + y2 + "]]"; break;
    default: body = "/Subtype /FreeText /DA (/Helv 9 Tf 0 g) /Contents (free " + std::to_string(k) + ")"; break;
    }
    return "<< /Type /Annot " + body + " " + rect + " /F 4 /NM (a" + std::to_string(k) + ") >>";
  };
  return letterPageOfAnnotations("/tmp/bench_player_annotview-" + std::to_string(count) + ".pdf", count, annotation);
}

// Every kind gets the base decorator: the assembly's own cost.
void registerBaseKinds() {
  lmcontrol::registerAnnotationViews();
  for (LMDecoratorKind k :
       {LMDecoratorKind::Link, LMDecoratorKind::Media, LMDecoratorKind::KnowledgeTap, LMDecoratorKind::Form,
        LMDecoratorKind::Quiz, LMDecoratorKind::Sticker, LMDecoratorKind::Markup}) {
    if (lmdecorators::isRegistered(k)) continue;
    lmdecorators::registerKind(k, [k](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                      const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
      return LMDecorator::make<LMDecorator>(a, l, p, d, k);
    });
  }
}

// Page load to views and decorators assembled, until the counter is 0.
void BM_AnnotationViewsOfAPage(benchmark::State &state) {
  BenchHeadless platform("bench_player_annotview");
  registerBaseKinds();
  const int count = static_cast<int>(state.range(0));
  const std::string file = annotViewDocument(count);
  long views = 0;
  double peak = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto config = std::make_shared<LMPageConfig>();
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    doc->open(file, "");
    auto host = plat::View::create({0, 0, 1280, 800});
    auto view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    benchpeak::resetPeak();
    const double before = benchpeak::peakMegabytes();
    state.ResumeTiming();
    showFirstPage(*view, *doc);
    state.PauseTiming();
    peak = benchpeak::peakMegabytes();
    growth = peak - before;
    if (std::shared_ptr<LMPageView> pv = view->getPageView(1)) views += static_cast<long>(pv->annotationViews().size());
    view->close();
    turnUntilLoaded(*doc);
    doc->close();
    state.ResumeTiming();
  }
  state.counters["views_per_s"] = benchmark::Counter(static_cast<double>(views), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["peak_growth_MB"] = growth;
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_AnnotationViewsOfAPage)->Arg(500)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// One letter page of toggle layers in one "InUnison" group.
std::string toggleGroupDocument(int count) {
  return letterPageOfAnnotations(
      "/tmp/bench_player_annotview-toggles-" + std::to_string(count) + ".pdf", count, [](int k) {
        const double x = 10 + (k % 10) * 59, y = 10 + (k / 10) * 77;
        return "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(x + 40) + " " + std::to_string(y + 40) +
               "] /C [1 0 0] /F 4 /DIDAZ_TOGGLELAYER.ACTION (Toggle) /DIDAZ_TOGGLELAYER.GROUP /G "
               "/DIDAZ_TOGGLELAYER.GROUPTYPE /InUnison >>";
      });
}

// A document in a scroll view on a 1280 by 800 host, with a document player
// that does nothing, page 1 loaded and laid out.
struct ShownDocument {
  explicit ShownDocument(const std::shared_ptr<LMZPDFDocument> &doc)
      : host(plat::View::create({0, 0, 1280, 800})), view(LMScrollView::create(doc, player, host->bounds())) {
    host->addSubview(view);
    showFirstPage(*view, *doc);
  }
  std::shared_ptr<zztest::IdlePlayer> player = std::make_shared<zztest::IdlePlayer>(true);
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

// A tap on the first member: every member of the page moves with it.
void BM_InUnisonToggleGroup(benchmark::State &state) {
  BenchHeadless platform("bench_player_annotview");
  lmcontrol::registerAnnotationViews();
  const int count = static_cast<int>(state.range(0));
  auto config = std::make_shared<LMPageConfig>();
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  doc->open(toggleGroupDocument(count), "");
  ShownDocument shown(doc);
  const std::shared_ptr<LMScrollView> &view = shown.view;
  std::shared_ptr<LMPageView> pv = view->getPageView(1);
  std::vector<std::shared_ptr<LMAnnotationView>> views = pv ? pv->annotationViews() : decltype(views){};
  if (views.empty()) {
    state.SkipWithError("no toggle views");
    return;
  }
  const plat::Rect f = views.front()->frame();
  const plat::Point at{f.origin.x + 1, f.origin.y + 1};
  for (auto _ : state) views.front()->operationTouchPoint(std::string("U"), at);
  state.counters["members"] = static_cast<double>(views.size());
  view->close();
  turnUntilLoaded(*doc);
  doc->close();
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_InUnisonToggleGroup)->Arg(100)->Unit(benchmark::kMicrosecond);

// The presenter's steps from the first object through GeoTopo-komprimiert's
// links across its pages (each page turn landing before the next step).
void BM_PresenterStepsThroughLinks(benchmark::State &state) {
  const std::string file = zztest::corpusDir() + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  BenchHeadless platform("bench_player_annotview");
  lmcontrol::registerAnnotationViews();
  long steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto config = std::make_shared<LMPageConfig>();
    config->setEnableObjectPresenter(true);
    config->setPresenterMode(true);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    doc->open(file, "");
    ShownDocument shown(doc);
    const std::shared_ptr<LMScrollView> &view = shown.view;
    state.ResumeTiming();
    // A step budget: the document has fewer objects than this.
    for (int i = 0; i < 400 && view->presenterNext(); ++i) {
      ++steps;
      turnUntilLoaded(*doc);
      view->layoutSubviews();
      turnUntilLoaded(*doc);
      if (view->currentPageNo() >= doc->getPageCount() && !view->currentObjectView()) break;
    }
    state.PauseTiming();
    view->close();
    turnUntilLoaded(*doc);
    doc->close();
    state.ResumeTiming();
  }
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_PresenterStepsThroughLinks)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A quiz of count items (a question and a typed answer each, every third
// answer wrong) with a scoring format, graded as a group through the
// views of its widgets; ungrading between runs is not timed.
void BM_GradeQuizItems(benchmark::State &state) {
  BenchHeadless platform("bench_player_annotview");
  lmcontrol::registerAnnotationViews();
  const int count = static_cast<int>(state.range(0));
  const std::string file = "/tmp/bench_player_annotview-quiz-" + std::to_string(count) + ".pdf";
  if (!std::filesystem::exists(file)) {
    zztest::QuizDoc q;
    for (int k = 0; k < count; ++k) {
      const std::string item = "ZAZIZEZEZ_G.P" + std::to_string(k);
      q.question(item + ".Q", "cat^kitten", "/ZAZIZEZEZ_DEDUCTION 1");
      q.text(item + ".A", k % 3 == 2 ? "dog" : "kitten");
    }
    q.text("ZAZIZEZEZ_G.SCORE", "", "/ZAZIZEZEZ_PERFECT_SCORE 100 /ZAZIZEZEZ_SCORE_FORMAT (<S>/<P> \\(<R>%\\))");
    std::ofstream(file, std::ios::binary) << q.bytes();
  }
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(file, "");
  doc->getForms();
  auto host = plat::View::create({0, 0, 400, 400});
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  std::shared_ptr<LMQuizDecorator> quiz;
  for (const auto &a : doc->page(1)->getAnnotations()) {
    auto v = LMAnnotationView::create(a, nullptr);
    host->addSubview(v);
    views.push_back(v);
    if (!quiz) quiz = std::dynamic_pointer_cast<LMQuizDecorator>(v->formDecorator());
  }
  long graded = 0;
  for (auto _ : state) {
    if (!quiz) {
      state.SkipWithError("no quiz behaviour");
      break;
    }
    graded += static_cast<long>(quiz->instantMarkGrade("G", {}).size());
    state.PauseTiming();
    quiz->instantUnmarkGradeGroupName("G", {});
    state.ResumeTiming();
  }
  state.counters["items"] = count;
  state.counters["marked_widgets"] = state.iterations() ? static_cast<double>(graded) / state.iterations() : 0;
  for (const auto &v : views) v->close();
  doc->close();
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_GradeQuizItems)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// A letter page of stickers in a plain host at page scale (no scroll view,
// so no page drawing in the way), the views assembled with their
// behaviours; the stickers' decorators in page order.
struct StickerPage {
  explicit StickerPage(const std::string &file) {
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(file, "");
    for (const auto &a : doc->page(1)->getAnnotations()) {
      auto v = LMAnnotationView::create(a, nullptr);
      host->addSubview(v);
      views.push_back(v);
      if (auto d = std::dynamic_pointer_cast<LMStickerDecorator>(v->stickerDecorator())) stickers.push_back(d);
    }
  }
  ~StickerPage() {
    for (const auto &v : views) v->close();
    doc->close();
  }
  std::shared_ptr<LMZPDFDocument> doc = std::make_shared<LMZPDFDocument>();
  std::shared_ptr<plat::View> host = plat::View::create({0, 0, 612, 792});
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  std::vector<std::shared_ptr<LMStickerDecorator>> stickers;
};

// A sticker on a wavy path of 2,000 (or more) ink points across the page;
// each iteration drags it from the path's start through samples along the
// path (every one a move the path accepts), the press and the release not
// timed. A move's time must not grow with the path's points.
void BM_StickerDragAlongPath(benchmark::State &state) {
  BenchHeadless platform("bench_player_annotview");
  lmcontrol::registerAnnotationViews();
  const int samples = static_cast<int>(state.range(0));
  const int inkPoints = static_cast<int>(state.range(1));
  const std::string file = letterPageOfAnnotations(
      "/tmp/bench_player_annotview-sticker-path-" + std::to_string(inkPoints) + ".pdf", 2, [inkPoints](int k) {
        if (k == 1) {
          return std::string("<< /Type /Annot /Subtype /Stamp /Name /diDAZ_Sticker_Stamp /Rect [40 380 60 400] /F 4 "
                             "/DIDAZ_DRAGNDROP.ID /s /DIDAZ_DRAGNDROP.PATH /p >>");
        }
        std::string ink;
        const double step = 500.0 / inkPoints;
        for (int i = 0; i < inkPoints; ++i) {
          ink += std::to_string(50 + i * step) + " " + std::to_string(390 + 40 * std::sin(i * step / 25)) + " ";
        }
        return "<< /Type /Annot /Subtype /Ink /Rect [40 340 560 440] /F 4 /InkList [[" + ink +
               "]] /DIDAZ_DRAGNDROP.ID /p >>";
      });
  StickerPage page(file);
  std::shared_ptr<LMStickerDecorator> d = page.stickers.empty() ? nullptr : page.stickers.front();
  if (!d || d->flatPoints().size() < 2) {
    state.SkipWithError("no sticker on a path");
    return;
  }
  // Samples spread along the flattened path (in the page, which is the host).
  const std::vector<plat::Point> &flat = d->flatPoints();
  std::vector<plat::Point> along;
  for (int i = 1; i <= samples; ++i) along.push_back(flat[(flat.size() - 1) * i / samples]);
  const auto event = [](plat::EventType type, plat::Point p) { return plat::Event(type, p, 0); };
  long moves = 0;
  double reached = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const plat::Event down = event(plat::EventType::LeftMouseDown, flat.front());
    d->touchesBegan({&down}, &down);
    plat::MainLoop::main().runFor(0.6);
    state.ResumeTiming();
    for (const plat::Point &p : along) {
      const plat::Event move = event(plat::EventType::LeftMouseDragged, p);
      d->touchesMoved({&move}, &move);
    }
    state.PauseTiming();
    moves += samples;
    reached = d->oldProcessPercent();
    const plat::Event up = event(plat::EventType::LeftMouseUp, along.back());
    d->touchesEnded({&up}, &up);
    d->dragReset();
    plat::MainLoop::main().runFor(0.5);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(moves);
  state.counters["moves_per_drag"] = samples;
  // How far along the path the last drag got (1: every move was taken).
  state.counters["path_reached"] = reached;
  state.counters["path_points"] = static_cast<double>(flat.size());
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_StickerDragAlongPath)
    ->Args({2000, 2000})
    ->Args({2000, 20000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Stickers in a two-way motion that turns, scales and fades, played
// together; each iteration is one frame: the clock a sixtieth of a second
// on and the page composited.
void BM_AnimatingStickers(benchmark::State &state) {
  BenchHeadless platform("bench_player_annotview");
  lmcontrol::registerAnnotationViews();
  const int count = static_cast<int>(state.range(0));
  const std::string file = letterPageOfAnnotations(
      "/tmp/bench_player_annotview-stickers-" + std::to_string(count) + ".pdf", count, [](int k) {
        const double x = 20 + (k % 10) * 58, y = 20 + (k / 10) * 150;
        return "<< /Type /Annot /Subtype /Stamp /Name /diDAZ_Sticker_Stamp /Rect [" + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(x + 30) + " " + std::to_string(y + 30) +
               "] /C [0 0 1] /F 4 /DIDAZ_DRAGNDROP.ID /s" + std::to_string(k) +
               " /DIDAZ_DRAGNDROP.ANIMATION.TYPE 1 /DIDAZ_DRAGNDROP.ANIMATION.DX1 20 /DIDAZ_DRAGNDROP.ANIMATION.DY1 "
               "60 /DIDAZ_DRAGNDROP.ANIMATION.R1 180 /DIDAZ_DRAGNDROP.ANIMATION.S1 150 "
               "/DIDAZ_DRAGNDROP.ANIMATION.A1 40 >>";
      });
  StickerPage page(file);
  if (static_cast<int>(page.stickers.size()) != count) {
    state.SkipWithError("stickers missing");
    return;
  }
  for (const auto &d : page.stickers) d->play();
  long frames = 0;
  for (auto _ : state) {
    plat::MainLoop::main().runFor(1.0 / 60);
    benchmark::DoNotOptimize(plat::Compositor::snapshot(*page.host->layer(), {612, 792}, 1));
    ++frames;
  }
  int playing = 0;
  for (const auto &d : page.stickers) playing += d->isPlaying() ? 1 : 0;
  state.counters["stickers"] = count;
  state.counters["still_playing"] = playing;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
BENCHMARK(BM_AnimatingStickers)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
