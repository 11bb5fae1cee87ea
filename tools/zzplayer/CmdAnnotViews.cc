// zzplayer annotviews: the annotation views of a page as the page display
// assembles them: per view its annotation's kind, frame, alpha, whether it
// takes touches and its decorators by event. Every decorator notes here the
// commands it receives (the built kinds then act, the others do not), so
// that what each gets shows.
// --events runs page open, visible, invisible and close and prints every
// command each decorator received and every notification; --tap sends a
// press and release at a page point; --highlight draws each view's
// highlight in a mode. Headless on the virtual clock, or in a GTK window
// (--window) compared with the headless snapshot.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Decorator/LMKnowledgeTapDecorator.h"
#include "Lib/Control/Decorator/LMLinkDecorator.h"
#include "Lib/Control/Decorator/LMMediaDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"

namespace zzplayer {

namespace {

const char *const annotViewsUsage =
    "usage: zzplayer annotviews FILE [-p PW] [--page N] [--events] [--tap X Y] [--highlight MODE] [-o OUT.png]\n"
    "                           [--window]\n";

// Work budget of a wait for loads (turns of the loop, never a time).
constexpr int annotViewPumpRounds = 20000;

// The parsed command line. page counts from 1, tapAt means something only when tap is set, and an
// empty highlight or out means that step is skipped.
struct AnnotViewsOptions {
  OpenOptions open;
  int page = 1;
  bool events = false;
  bool tap = false;
  plat::Point tapAt;
  std::string highlight;
  std::string out;
  bool window = false;
};

// Takes text only if the whole of it is a number within lo and hi: "12x" leaves *end unread, an
// empty text leaves end at text, and NaN fails both comparisons. out is written even when the
// answer is false, so callers use it only after true.
bool annotViewsNumber(const char *text, double lo, double hi, double &out) {
  char *end = nullptr;
  out = std::strtod(text, &end);
  return end != text && !*end && out >= lo && out <= hi;
}

// Returns false for an argument neither this loop nor parseOpenOption takes, and when no file was
// named. parseOpenOption gets i by reference, so it can step over a value of its own just as the
// branches here do.
bool parseAnnotViewsOptions(int argc, char **argv, AnnotViewsOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    double v = 0, w = 0;
    // The upper bound keeps the cast to int within range, and the floor test turns down a fraction
    // such as 2.5. A value that fails does not stop here: the condition is false and the argument
    // goes on down the chain to parseOpenOption.
    if (a == "--page" && i + 1 < argc && annotViewsNumber(argv[i + 1], 1, 2147483647, v) && v == std::floor(v)) {
      o.page = static_cast<int>(v), ++i;
    } else if (a == "--events") {
      o.events = true;
    } else if (a == "--tap" && i + 2 < argc && annotViewsNumber(argv[i + 1], -1e6, 1e6, v) &&
               annotViewsNumber(argv[i + 2], -1e6, 1e6, w)) {
      // Both coordinates have been read by the condition, so i skips two values. Negative ones
      // pass, which allows a tap outside the page view.
      o.tap = true, o.tapAt = {v, w}, i += 2;
    } else if (a == "--highlight" && i + 1 < argc && argv[i + 1][0]) {
      o.highlight = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (!parseOpenOption(argc, argv, i, o.open)) {
      return false;
    }
  }
  return !o.open.file.empty();
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The "?" covers a value outside the enumeration.
const char *kindLabel(LMDecoratorKind k) {
  switch (k) {
  case LMDecoratorKind::Link: return "link";
  case LMDecoratorKind::Media: return "media";
  case LMDecoratorKind::KnowledgeTap: return "toggle";
  case LMDecoratorKind::Form: return "form";
  case LMDecoratorKind::Quiz: return "quiz";
  case LMDecoratorKind::Sticker: return "sticker";
  case LMDecoratorKind::Markup: return "markup";
  }
  return "?";
}

// Prints every command it receives, then does what the behaviour (a built
// kind) or the base does.
template <class Base> class Noting : public Base {
public:
  using Base::Base;
  // Prints 0 for a missing annotation or link and "-" for an empty event. The calls go through
  // this-> because Base is a template parameter, and its members are not found by plain name.
  void note(const char *what) {
    std::shared_ptr<LMAnnotation> a = this->annotation();
    std::shared_ptr<LMLink> l = this->link();
    std::printf("  command %s to %s of annotation %d (link %d, event %s)\n", what, kindLabel(this->kind()),
                a ? a->refNo() : 0, l ? l->refNo() : 0, this->action().empty() ? "-" : this->action().c_str());
  }
  void playWithTouchPoint(plat::Point p) override {
    note("play");
    Base::playWithTouchPoint(p);
  }
  void pause() override {
    note("pause");
    Base::pause();
  }
  void stop() override {
    note("stop");
    Base::stop();
  }
  void resume() override {
    note("resume");
    Base::resume();
  }
  void finish() override {
    note("finish");
    Base::finish();
  }
  void resetEvent() override {
    note("resetEvent");
    Base::resetEvent();
  }
  void initialState() override {
    note("initialState");
    // With the plain LMDecorator as Base the call is dropped at compile time and the command is
    // only printed. The three built behaviours get it passed on.
    if constexpr (!std::is_same_v<Base, LMDecorator>) Base::initialState();
  }
  void operationWithTouchPoint(plat::Point p) override {
    note("operation");
    Base::operationWithTouchPoint(p);
  }
};

// The built kinds note their commands and act; the others only note them.
void registerNotingKinds() {
  // Each factory wraps the behaviour class in Noting, so the decorator made for a link prints a
  // command first and then runs the behaviour's own code.
  lmdecorators::registerKind(
      LMDecoratorKind::Link,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<Noting<LMLinkDecorator>>(a, l, p, d); });
  lmdecorators::registerKind(
      LMDecoratorKind::Media,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<Noting<LMMediaDecorator>>(a, l, p, d); });
  lmdecorators::registerKind(LMDecoratorKind::KnowledgeTap,
                             [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
                               return LMDecorator::make<Noting<LMKnowledgeTapDecorator>>(a, l, p, d);
                             });
  for (LMDecoratorKind k :
       {LMDecoratorKind::Form, LMDecoratorKind::Quiz, LMDecoratorKind::Sticker, LMDecoratorKind::Markup}) {
    // A kind that already has a factory keeps it, so this loop only fills gaps, whereas the three
    // registrations above are made without asking.
    if (lmdecorators::isRegistered(k)) continue;
    // k is captured by value because the factory is called long after the loop variable is gone.
    // It is also handed to the decorator, since one class serves all four kinds here and cannot
    // tell its kind from its type.
    lmdecorators::registerKind(k, [k](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                      const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
      return LMDecorator::make<Noting<LMDecorator>>(a, l, p, d, k);
    });
  }
}

// The view tree one run works on: a host view of the given size with the document's scroll view
// filling it. Members are destroyed in reverse order, so the observations go first and the
// document reference last; keep seen at the end when adding members.
struct AnnotStage {
  AnnotStage(const plat::Size size, std::shared_ptr<LMZPDFDocument> d) : doc(std::move(d)) {
    host = plat::View::create({0, 0, size.width, size.height});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    for (const char *base : {"AnnotationTouchBegin", "AnnotationTouchEnd", "AnnotationTouchDown", "AnnotationTouchUp",
                             "PageViewOneTapRequest", "ScrollLock", "DeselectedView"}) {
      // The name observed is the one postName makes for this document, while the line printed
      // shows the bare name. Capturing the pointer is enough, as it points to a string literal
      // that lives as long as the program.
      seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          doc->postName(base), nullptr,
          [base](const plat::Notification &) { std::printf("  notification %s\n", base); }));
    }
  }
  // Runs queued steps and then 0.01 s of the main loop per turn, until the document counts no
  // loads and, when headless, the executor has nothing pending. At most 20000 turns are made, 200
  // s of loop time; on reaching that it simply returns. The headless test relies on a step
  // executor being installed, while the windowed case may have none.
  void pump() {
    for (int i = 0; i < annotViewPumpRounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      if (doc->loading() == 0 && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending())) break;
    }
  }
  // Alternates pumping and layout so that loads started by one layout are finished before the next
  // one places their results. The last pump takes up what the third layout started.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      pump();
      view->layoutSubviews();
    }
    pump();
  }

  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  std::vector<plat::Observation> seen;
};

void printView(const LMAnnotationView &v, int index) {
  std::shared_ptr<LMAnnotation> a = v.annotation();
  const plat::Rect f = v.frame();
  std::printf("view %d: %s ref %d frame %.2f %.2f %.2f %.2f alpha %.3g interaction %s\n", index,
              a ? a->type().c_str() : "-", a ? a->refNo() : 0, f.origin.x, f.origin.y, f.size.width, f.size.height,
              v.alpha(), const_cast<LMAnnotationView &>(v).isInteraction() ? "yes" : "no");
  // These four slots hold one decorator each or none; those tied to events are printed separately
  // below.
  for (const auto &d : {v.tapDecorator(), v.stickerDecorator(), v.markupDecorator(), v.formDecorator()}) {
    if (d) std::printf("  decorator %s\n", kindLabel(d->kind()));
  }
  if (!v.linksDecorators()) return;
  for (const auto &[event, list] : *v.linksDecorators()) {
    std::printf("  event %s:", event.c_str());
    for (const auto &d : list) {
      // The list holds a more general type than LMDecorator, and the link is read from
      // LMDecorator. A decorator of another class, or one without a link, prints link 0 type 0.
      auto base = std::dynamic_pointer_cast<LMDecorator>(d);
      std::shared_ptr<LMLink> l = base ? base->link() : nullptr;
      std::printf(" %s(link %d type %d)", kindLabel(d->kind()), l ? l->refNo() : 0, l ? l->type() : 0);
    }
    std::printf("\n");
  }
}

// Returns 0, or 1 when the document does not open, the page is beyond its end, the PNG is not
// written or the window step reports failure. The factories are registered before the document
// opens, so they are in place when the page's views are built.
int runAnnotViews(const AnnotViewsOptions &o) {
  lmcontrol::registerAnnotationViews();
  registerNotingKinds();
  auto config = std::make_shared<LMPageConfig>();
  config->setInitPageNo(o.page);
  // Presenter mode is on only for a run that draws highlights, so the other runs show the views
  // outside it.
  config->setPresenterMode(!o.highlight.empty());
  if (o.window) config->setBackgroundColor(plat::Color::gray(0.3));
  OpenOptions open = o.open;
  open.config = config;
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: cannot open %s (code %d)\n", open.file.c_str(), doc->openErrorCode().value_or(-1));
    return 1;
  }
  // Only the upper end is tested, because the option parser has already refused pages below 1.
  if (o.page > doc->getPageCount()) {
    std::fprintf(stderr, "zzplayer: page %d of %d\n", o.page, doc->getPageCount());
    return 1;
  }
  // One size serves the host view, the snapshot and the window, which is what lets the window be
  // compared with the snapshot.
  const plat::Size size{1280, 800};
  int status = 0;
  {
    // The stage lives in an inner block so that the views and observers are gone before the
    // document is closed and its loading counter printed.
    AnnotStage s(size, doc);
    s.view->loadView(o.page);
    s.settle();
    // Comes after a settle, so the first loads are done by then; what it starts in turn is settled
    // before the page view is looked up.
    s.view->loadViewComplate();
    s.settle();
    std::shared_ptr<LMPageView> pv = s.view->getPageView(o.page);
    // Without a page view the list is empty: the run reports 0 views, and the event and tap steps,
    // which test pv, are passed over.
    std::vector<std::shared_ptr<LMAnnotationView>> views = pv ? pv->annotationViews() : decltype(views){};
    std::printf("page %d: %zu annotation views\n", o.page, views.size());
    int index = 0;
    for (const auto &v : views) printView(*v, ++index);
    if (o.events && pv) {
      const plat::Rect all = pv->bounds();
      for (const auto &v : views) {
        std::printf("annotation %d:\n", v->annotation() ? v->annotation()->refNo() : 0);
        std::printf(" page open\n");
        v->actionPageOpen();
        std::printf(" page visible\n");
        v->actionPageVisible(all);
        std::printf(" page invisible\n");
        // A rectangle one page height below the bottom edge, so nothing of it overlaps the page.
        // For bounds 0 0 600 800 it starts at y 800 + 800 = 1600.
        v->actionPageInVisible({all.origin.x, all.maxY() + all.size.height, all.size.width, all.size.height});
        std::printf(" page close\n");
        v->actionPageClose();
      }
    }
    if (o.tap && pv) {
      std::printf("tap at %.2f %.2f\n", o.tapAt.x, o.tapAt.y);
      // Two coordinate systems are in use: isInPoint is asked in page-view coordinates, as given
      // on the command line, while the events carry the position in the window.
      const plat::Point inWindow = pv->convertPointToView(o.tapAt, nullptr);
      // Goes from the last view to the first and stops at the first that answers, so one view at
      // most gets the tap. If views 1 and 3 both contain the point, 3 is the one.
      for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (!(*it)->isInPoint(o.tapAt)) continue;
        std::printf(" on annotation %d\n", (*it)->annotation() ? (*it)->annotation()->refNo() : 0);
        const plat::Event down(plat::EventType::LeftMouseDown, inWindow, plat::MainLoop::main().clock().now());
        (*it)->touchesBegan({&down}, &down);
        const plat::Event up(plat::EventType::LeftMouseUp, inWindow, plat::MainLoop::main().clock().now());
        (*it)->touchesEnded({&up}, &up);
        // The field's value and state are read after this, so that work the release has queued is
        // done and shows in them.
        s.settle();
        // What a form behaviour made of the tap.
        std::shared_ptr<LMAnnotation> a = (*it)->annotation();
        if (std::shared_ptr<LMForm> f = a ? a->form() : nullptr)
          std::printf(" field %s value \"%s\" state %d\n", f->title().c_str(), f->value().c_str(), a->state());
        break;
      }
      // Also reached when no view contained the point.
      s.settle();
    }
    if (!o.highlight.empty()) {
      for (const auto &v : views) {
        // The mode goes in before the draw call, which takes no mode itself.
        v->setHighlightMode(o.highlight);
        v->drawHighlightLayer();
      }
      s.settle();
    }
    // Follows the variable GTK scales its windows by, so that both pictures have the same
    // resolution. Exactly "2" gives scale 2; an unset variable or another text gives 1.
    const int scale = std::getenv("GDK_SCALE") && std::string(std::getenv("GDK_SCALE")) == "2" ? 2 : 1;
    s.settle();
    // Taken before the window opens, so what happens in the window cannot alter the PNG.
    plat::ImageRef shot = plat::Compositor::snapshot(*s.host->layer(), size, scale, true);
    if (!o.out.empty() && !writePng(o.out, shot)) {
      std::fprintf(stderr, "zzplayer: nothing written to %s\n", o.out.c_str());
      status = 1;
    }
    if (o.window && showSceneInWindow(s.host->layer(), size, 0, nullptr, false) != 0) status = 1;
    // The pump after closing lets work queued by the close run while the stage still exists.
    s.view->close();
    s.pump();
  }
  doc->close();
  // Printed after the close on purpose: a number other than 0 shows loads that were begun and not
  // counted off.
  std::printf("loading counter %d\n", doc->loading());
  return status;
}

} // namespace

// A usage error gives 2, apart from the 1 of a failed run. The window run calls runAnnotViews
// directly, because it needs the real display platform and not the headless one.
int cmdAnnotViews(int argc, char **argv) {
  AnnotViewsOptions o;
  if (!parseAnnotViewsOptions(argc, argv, o)) return std::fputs(annotViewsUsage, stderr), 2;
  if (o.window) return runAnnotViews(o);
  return runOnHeadlessPlatform("annotviews", [&o] { return runAnnotViews(o); });
}

//----- zzplayer hitmap FILE PAGE [--step S]: for each annotation of the page
// the points of a grid over the page view (page-view coordinates) that its
// view answers as hits, row by row as runs of x.

namespace {

const char *const hitmapUsage = "usage: zzplayer hitmap FILE PAGE [-p PW] [--step S]\n";
// Grid points one map visits; a finer step is refused.
constexpr double maxHitmapPoints = 4e6;

// Loads the page by the same steps as runAnnotViews, but with the decorators' ordinary
// registration, since no command is sent. Returns 1 if the document, the page or the grid is
// refused.
int runHitmap(const OpenOptions &given, int pageNo, double step) {
  lmcontrol::registerAnnotationViews();
  auto config = std::make_shared<LMPageConfig>();
  config->setInitPageNo(pageNo);
  OpenOptions open = given;
  open.config = config;
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: cannot open %s (code %d)\n", open.file.c_str(), doc->openErrorCode().value_or(-1));
    return 1;
  }
  if (pageNo > doc->getPageCount()) {
    std::fprintf(stderr, "zzplayer: page %d of %d\n", pageNo, doc->getPageCount());
    return 1;
  }
  int status = 0;
  {
    AnnotStage s({1280, 800}, doc);
    // Drops the notification observers before anything loads, so that their lines do not mix with
    // the map.
    s.seen.clear();
    s.view->loadView(pageNo);
    s.settle();
    s.view->loadViewComplate();
    s.settle();
    std::shared_ptr<LMPageView> pv = s.view->getPageView(pageNo);
    const plat::Rect b = pv ? pv->bounds() : plat::Rect{};
    // The + 1 counts the points on both edges. A page view of 600 by 800 at step 10 has 61 * 81 =
    // 4941 points; at step 0.25 it has 2401 * 3201 = 7685601 and is refused. The limit is for one
    // annotation's map, and the grid is walked again for each.
    if (!pv || (b.size.width / step + 1) * (b.size.height / step + 1) > maxHitmapPoints) {
      std::fprintf(stderr, "zzplayer: no page view, or a step too fine for it\n");
      status = 1;
    } else {
      const std::vector<std::shared_ptr<LMAnnotationView>> views = pv->annotationViews();
      std::printf("page %d: %zu annotation views, page view %.6g x %.6g, step %.6g\n", pageNo, views.size(),
                  b.size.width, b.size.height, step);
      for (const std::shared_ptr<LMAnnotationView> &v : views) {
        std::shared_ptr<LMAnnotation> a = v->annotation();
        const plat::Rect f = v->frame();
        std::printf("annotation %d %s frame %.6g %.6g %.6g %.6g\n", a ? a->refNo() : 0, a ? a->type().c_str() : "-",
                    f.origin.x, f.origin.y, f.size.width, f.size.height);
        long hits = 0;
        for (double y = b.minY(); y <= b.maxY(); y += step) {
          std::string row;
          // runStart and last mean something only while inRun is true. At step 10, hits at 20, 30,
          // 40 and 70 give the row "20-40 70".
          double runStart = 0, last = 0;
          bool inRun = false;
          auto close = [&] {
            char text[64];
            // The exact comparison of doubles holds here, as both are copies of the same x when
            // the run has a single point.
            if (runStart == last) {
              std::snprintf(text, sizeof text, " %.6g", runStart);
            } else {
              std::snprintf(text, sizeof text, " %.6g-%.6g", runStart, last);
            }
            row += text;
            inRun = false;
          };
          for (double x = b.minX(); x <= b.maxX(); x += step) {
            if (v->isInPoint({x, y}) != 0) {
              ++hits;
              if (!inRun) runStart = x;
              inRun = true;
              last = x;
            } else if (inRun) {
              close();
            }
          }
          // A run that reaches the right edge meets no miss to end it, so it is closed here.
          if (inRun) close();
          if (!row.empty()) std::printf("  y %.6g: x%s\n", y, row.c_str());
        }
        std::printf("  %ld hits\n", hits);
      }
    }
    s.view->close();
    s.pump();
  }
  doc->close();
  return status;
}

} // namespace

// The page is a positional argument that parseOpenOption leaves in open.more, so exactly one entry
// is expected there.
int cmdHitmap(int argc, char **argv) {
  OpenOptions open;
  double step = 10;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--step" && i + 1 < argc) {
      char *end = nullptr;
      step = std::strtod(argv[++i], &end);
      // Written as a negated range so that NaN is refused too. An empty text reads as 0 and falls
      // below the lower bound.
      if (*end || !(step >= 0.25 && step <= 10000)) return std::fputs(hitmapUsage, stderr), 2;
    } else if (!parseOpenOption(argc, argv, i, open)) {
      return std::fputs(hitmapUsage, stderr), 2;
    }
  }
  if (open.file.empty() || open.more.size() != 1) return std::fputs(hitmapUsage, stderr), 2;
  char *end = nullptr;
  const long pageNo = std::strtol(open.more[0].c_str(), &end, 10);
  // The bounds also catch an empty text, which reads as 0, and an overflow, which strtol turns
  // into the largest or smallest long. What passes fits an int.
  if (*end || pageNo < 1 || pageNo > 1000000) return std::fputs(hitmapUsage, stderr), 2;
  return runOnHeadlessPlatform("hitmap", [&] { return runHitmap(open, static_cast<int>(pageNo), step); });
}

} // namespace zzplayer
