// The page display alone: a document in the scroll view with real page
// views (page images, tiles drawn by the tile workers, annotation views),
// navigated, its tiles drained; each "PageLoadComplate" with its time,
// the tiles per worker, the navigation codes and the loading counter.
// Headless on the virtual clock, or in a GTK window (--window) compared
// with the headless snapshot of the same scene.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"

namespace zzplayer {

namespace {

// Shows a document in a real scroll view and reports how its loading, navigation and tile drawing
// went. cmdView parses the options and calls runView, directly for a window or inside
// runOnHeadlessPlatform otherwise. runView opens the document, drives a Viewer through loading,
// zoom and navigation, then takes the snapshot and prints the tile counts. Between the steps the
// Viewer pumps the queues until loading has come to rest, and the view is closed before the
// document.
const char *const viewUsage =
    "usage: zzplayer view FILE [-p PW] [--page N] [--view WxH] [--zoom PERCENT] [--spread 1|2] [--threads N]\n"
    "                     [--scroll-to N] [--goto N | --next | --prev] [-o OUT.png] [--window [--live]]\n";

// Work budget of a wait for loads (turns of the loop, never a time).
constexpr int maxPumpRounds = 20000;

struct ViewOptions {
  OpenOptions open;
  int page = 1;
  plat::Size size{1280, 800};
  double zoom = 100;
  // Pages shown side by side, 1 or 2.
  long spread = 1;
  // 0 leaves the number of tile workers as it is.
  long threads = 0;
  // Page numbers start at 1, so 0 here and in gotoPage means that the option was not given.
  int scrollTo = 0;
  int gotoPage = 0;
  int step = 0; // 1 next, -1 previous
  std::string out;
  bool window = false;
  bool live = false;
};

// An option whose value fails its check does not match its branch and ends up at parseOpenOption,
// like an option unknown here.
bool parseViewOptions(int argc, char **argv, ViewOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    long v = 0;
    // The upper limit is the largest 32 bit int, so the cast from long below loses nothing.
    if (a == "--page" && more && wholeNumber(argv[i + 1], 1, 2147483647, v)) {
      o.page = static_cast<int>(v), ++i;
    } else if (a == "--view" && more && sizeArgument(argv[i + 1], o.size)) {
      ++i;
    } else if (a == "--zoom" && more) {
      char *end = nullptr;
      o.zoom = std::strtod(argv[++i], &end);
      // Written as a negated range so that "nan" is refused too. "150" passes, "150%" fails at the
      // percent sign, and an empty value gives 0, which is out of range.
      if (*end || !(o.zoom >= 10 && o.zoom <= 6400)) return false;
    } else if (a == "--spread" && more && wholeNumber(argv[i + 1], 1, 2, o.spread)) {
      ++i;
    } else if (a == "--threads" && more && wholeNumber(argv[i + 1], 1, 64, o.threads)) {
      ++i;
    } else if (a == "--scroll-to" && more && wholeNumber(argv[i + 1], 1, 2147483647, v)) {
      o.scrollTo = static_cast<int>(v), ++i;
    } else if (a == "--goto" && more && !o.step && wholeNumber(argv[i + 1], 1, 2147483647, v)) {
      o.gotoPage = static_cast<int>(v), ++i;
    } else if ((a == "--next" || a == "--prev") && !o.step && !o.gotoPage) {
      // A step and a --goto exclude each other, whichever comes first, so runView has at most one
      // of them to carry out.
      o.step = a == "--next" ? 1 : -1;
    } else if (a == "-o" && more) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--live") {
      o.live = true;
    } else if (!parseOpenOption(argc, argv, i, o.open)) {
      return false;
    }
  }
  // --live has a meaning only for a window, so without --window it is an error.
  return !o.open.file.empty() && (!o.live || o.window);
}

// Holds the scene of one run: a host view of the requested size with the scroll view inside it,
// and an observer that prints finished page loads. It keeps a reference to the options, which must
// outlive it.
class Viewer {
public:
  Viewer(const ViewOptions &o, std::shared_ptr<LMZPDFDocument> d) : options(o), doc(std::move(d)) {
    start = plat::MainLoop::main().clock().now();
    loads = plat::NotificationCenter::defaultCenter().addObserver(
        doc->postName("PageLoadComplate"), nullptr, [this](const plat::Notification &n) {
          auto page = n.objectAs<LMPage>();
          // Times count from the construction of the Viewer on the main loop's clock. Page 0 is
          // printed when the notification carries no page.
          std::printf("PageLoadComplate page %d at %.3f s\n", page ? page->pageNo() : 0,
                      plat::MainLoop::main().clock().now() - start);
        });
    host = plat::View::create({0, 0, o.size.width, o.size.height});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
  }
  // The callback captures this, so the observation must end before the object does.
  ~Viewer() { loads.remove(); }

  // Turns the queues until no load runs (within the budget).
  void pump() {
    for (int i = 0; i < maxPumpRounds; ++i) {
      // There may be no step executor, hence the null test. Queued steps run first, then the main
      // loop gets 0.01 s of its own clock to deliver what they produced.
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      // Loads at zero are enough outside headless mode; in headless mode the executor must have
      // nothing pending either. The headless test comes first, so the executor is dereferenced
      // only in that mode. If the budget runs out, the function simply returns.
      if (doc->loading() == 0 && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending())) break;
    }
  }
  void settle() {
    // A layout can start new loads, and finished loads can call for another layout, so the two
    // alternate three times. The last pump waits for what the final layout started.
    for (int i = 0; i < 3; ++i) {
      pump();
      view->layoutSubviews();
    }
    pump();
  }
  // Runs a navigation and waits for its code (none: the view closed).
  int navigate(const std::function<void(LMScrollView::Completion)> &run) {
    // -1 means "no code yet" and is also the result if the completion is never called. The wait
    // ends early on codes of 0 and above.
    int code = -1;
    run([&code](int c) { code = c; });
    for (int i = 0; i < maxPumpRounds && code < 0; ++i) pump();
    settle();
    return code;
  }
  plat::ImageRef drained(double scale) {
    // Settles first, so that the snapshot does not catch tiles still being loaded.
    settle();
    return plat::Compositor::snapshot(*host->layer(), options.size, scale, true);
  }

  const ViewOptions &options;
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  plat::Observation loads;
  double start = 0;
};

int runView(const ViewOptions &o) {
  auto config = std::make_shared<LMPageConfig>();
  config->setDisplayPageCount(o.spread);
  config->setInitPageNo(o.page);
  if (o.window) config->setBackgroundColor(plat::Color::gray(0.3));
  // The options are const, so the page configuration goes into a copy. It has to be complete
  // before openDocument, which receives it there.
  OpenOptions open = o.open;
  open.config = config;
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: cannot open %s (code %d)\n", open.file.c_str(), doc->openErrorCode().value_or(-1));
    return 1;
  }
  if (o.page > doc->getPageCount()) {
    std::fprintf(stderr, "zzplayer: page %d of %d\n", o.page, doc->getPageCount());
    return 1;
  }
  int status = 0;
  {
    Viewer v(o, doc);
    v.view->loadView(o.page);
    v.settle();
    v.view->loadViewComplate();
    v.settle();
    if (o.zoom != 100) {
      // The zoom is relative to the minimum scale: with a minimum of 0.5, 200 percent sets the
      // scale 1.0.
      v.view->setZoomScale(v.view->minimumZoomScale() * o.zoom / 100);
      v.settle();
    }
    // Spread after spread, as a reader paging through.
    while (o.scrollTo && v.view->currentMaxPageNo() < o.scrollTo && v.view->currentMaxPageNo() > 0) {
      // Remembered to see whether the step made progress. If the last visible page goes 2, 4, 6, a
      // target of 5 ends the loop at 6; a step that fails or leaves the page where it was ends it
      // too, so it cannot run forever.
      const int before = v.view->currentMaxPageNo();
      const int code = v.navigate([&](LMScrollView::Completion c) { v.view->nextPage(c); });
      if (code != LMScrollView::navigationDone || v.view->currentMaxPageNo() <= before) break;
    }
    if (o.scrollTo) std::printf("scrolled to page %d\n", v.view->currentPageNo());
    if (o.gotoPage) {
      // navigate runs while the arguments are evaluated, so load messages from the jump are
      // printed ahead of this line.
      std::printf("goto %d: %d\n", o.gotoPage,
                  v.navigate([&](LMScrollView::Completion c) { v.view->gotoPage(o.gotoPage, c); }));
    } else if (o.step) {
      std::printf("%s: %d\n", o.step > 0 ? "next" : "prev", v.navigate([&](LMScrollView::Completion c) {
        o.step > 0 ? v.view->nextPage(c) : v.view->prevPage(c);
      }));
    }
    std::printf("current page %d, zoom %.4g (minimum %.4g)\n", v.view->currentPageNo(), v.view->zoomScale(),
                v.view->minimumZoomScale());
    // Only the exact value "2" doubles the snapshot's scale; another value, or none, gives 1.
    const int scale = std::getenv("GDK_SCALE") && std::string(std::getenv("GDK_SCALE")) == "2" ? 2 : 1;
    plat::ImageRef shot = v.drained(scale);
    int worker = 0;
    for (const auto &[id, count] : LMPageTiledView::tilesByThread()) {
      // The numbers just count the map's entries in order; they are not thread ids.
      std::printf("worker %d: %llu tiles\n", ++worker, static_cast<unsigned long long>(count));
    }
    std::printf("tile workers %u, tiles drawn %llu\n", plat::TilePool::shared().threadCount(),
                static_cast<unsigned long long>(plat::TilePool::shared().tilesDrawn()));
    if (!o.out.empty() && !writePng(o.out, shot)) {
      std::fprintf(stderr, "zzplayer: nothing written to %s\n", o.out.c_str());
      status = 1;
    }
    if (o.window && showSceneInWindow(v.host->layer(), o.size, 0, nullptr, o.live) != 0) status = 1;
    // The view closes while the Viewer still exists, and the pump lets the remaining work finish
    // before the end of the block destroys both. The document is closed after that.
    v.view->close();
    v.pump();
  }
  doc->close();
  std::printf("loading counter %d\n", doc->loading());
  return status;
}

} // namespace

int cmdView(int argc, char **argv) {
  ViewOptions o;
  // The comma expression prints the usage text and then returns 2.
  if (!parseViewOptions(argc, argv, o)) return std::fputs(viewUsage, stderr), 2;
  // Set before a view exists, so that the tiles of this run are drawn by the requested number of
  // workers.
  if (o.threads) plat::TilePool::setSharedThreads(static_cast<unsigned>(o.threads));
  if (o.window) return runView(o);
  return runOnHeadlessPlatform("view", [&o] { return runView(o); });
}

// Runs a function on a fresh headless platform with a temporary root directory, then starts the
// real platform again for the caller. The function's result is returned; 1 is returned if the
// directory cannot be made, and in that case the current platform is left untouched.
int runOnHeadlessPlatform(const std::string &name, const std::function<int()> &run) {
  std::string root = "/tmp/zzplayer-" + name + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on root holds the name of the
  // directory actually created.
  if (!mkdtemp(root.data())) return std::perror("zzplayer: mkdtemp"), 1;
  // The running platform must be gone before another one is initialized with different options.
  plat::Platform::shutdown();
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = root;
  plat::Platform::initialize(options);
  const int status = run();
  // Shut down before the directory is removed, so that the platform no longer uses its root at
  // that point.
  plat::Platform::shutdown();
  plat::FileManager::remove(root);
  plat::Options real;
  real.backing = plat::Options::Backing::Real;
  plat::Platform::initialize(real);
  return status;
}

} // namespace zzplayer
