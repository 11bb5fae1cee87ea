// A document in the scroll view of a headless window, driven by a script of
// wheel steps, pinches, clicks, presses, drags, waits and zooms on the
// virtual clock; each host callback and each touch notification is printed
// at its virtual time with its record. --window runs it on the real
// backing and shows the end state in a GTK window, compared with the
// headless snapshot of the same scene.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace zzplayer {

namespace {

const char *const scriptUsage =
    "usage: zzplayer script FILE SCRIPT [-p PW] [--view WxH] [--page N] [-o OUT.png] [--window]\n"
    "  SCRIPT lines: wheel DX DY [N] | pinch M X Y | click X Y [BUTTON] [CLICKS] | press X Y |\n"
    "                drag X1 Y1 X2 Y2 N | release | wait S | zoom PERCENT [animated]   (# comments)\n";

// Work budgets (turns of the loop, lines, repeats), never times.
constexpr int scriptPumpRounds = 20000;
constexpr int maxScriptLines = 100000;
constexpr long maxRepeat = 100000;
// Seconds of virtual time one script may wait in all.
constexpr double maxScriptWait = 3600;

struct ScriptOptions {
  OpenOptions open;
  std::string script;
  int page = 1;
  plat::Size size{1280, 800};
  std::string out;
  bool window = false;
};

bool scriptSize(const char *text, plat::Size &out) {
  double w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text, "%lfx%lf%c", &w, &h, &tail) != 2) return false;
  if (!(w >= 1 && h >= 1 && w <= 10000 && h <= 10000)) return false;
  out = {std::floor(w), std::floor(h)};
  return true;
}

bool parseScriptOptions(int argc, char **argv, ScriptOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--view" && more && scriptSize(argv[i + 1], o.size)) {
      ++i;
    } else if (a == "--page" && more) {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 1 || v > 2147483647) return false;
      o.page = static_cast<int>(v);
    } else if (a == "-o" && more) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (!parseOpenOption(argc, argv, i, o.open)) {
      return false;
    }
  }
  if (o.open.more.size() != 1 || o.open.file.empty()) return false;
  o.script = o.open.more[0];
  o.open.more.clear();
  return true;
}

std::string pointText(plat::Point p) {
  char b[64];
  std::snprintf(b, sizeof b, "(%.6g, %.6g)", p.x, p.y);
  return b;
}

std::string rectText(const plat::Rect &r) {
  char b[128];
  std::snprintf(b, sizeof b, "(%.6g, %.6g, %.6g, %.6g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return b;
}

std::string recordText(const std::shared_ptr<LMTouchCoordination> &r) {
  if (!r) return "no record";
  return "type " + std::to_string(r->type()) + " gesture " + std::to_string(r->gestureType()) + " point " +
         pointText(r->pointInnerView()) + " frame " + rectText(r->frameInnerView()) + " page " +
         std::to_string(r->pageNo());
}

class ScriptRun {
public:
  ScriptRun(const ScriptOptions &o, std::shared_ptr<LMZPDFDocument> d) : options(o), doc(std::move(d)) {
    clock = &plat::MainLoop::main().clock();
    start = clock->now();
    window = plat::Window::create(o.size);
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, o.size);
    host = plat::View::create({0, 0, o.size.width, o.size.height});
    window->contentView()->addSubview(host);
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    changedPage = std::make_shared<LMScrollView::PageBlock>([this](int p) { say("changedPage " + std::to_string(p)); });
    startScroll = std::make_shared<LMScrollView::PageBlock>([this](int p) { say("startScroll " + std::to_string(p)); });
    changingZoom = std::make_shared<LMScrollView::ZoomingBlock>([this](int p, double z) {
      char b[96];
      std::snprintf(b, sizeof b, "changingZoom page %d zoom %.6g", p, z);
      say(b);
    });
    changedZoom = std::make_shared<LMScrollView::TouchBlock>(
        [this](const std::shared_ptr<LMTouchCoordination> &t) { say("changedZoom " + recordText(t)); });
    changedScroll = std::make_shared<LMScrollView::TouchBlock>(
        [this](const std::shared_ptr<LMTouchCoordination> &t) { say("changedScroll " + recordText(t)); });
    view->setChangedPage(changedPage);
    view->setStartScroll(startScroll);
    view->setChangingZoom(changingZoom);
    view->setChangedZoom(changedZoom);
    view->setChangedScroll(changedScroll);
    for (const char *base : {"PageViewOneTap", "DeselectOneTap", "AnnotationTouchUp"}) {
      const std::string name = base;
      seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          doc->postName(base), nullptr, [this, name](const plat::Notification &n) {
            say(name + " " + recordText(n.objectAs<LMTouchCoordination>()));
          }));
    }
  }

  void say(const std::string &what) const { std::printf("%.3f %s\n", clock->now() - start, what.c_str()); }

  void pump() {
    for (int i = 0; i < scriptPumpRounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      if (doc->loading() == 0 && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending())) break;
    }
  }

  // Runs the line; false with a message for one it cannot read.
  bool run(const std::string &line, int number) {
    std::istringstream in(line);
    std::string op;
    if (!(in >> op) || op[0] == '#') return true;
    std::vector<double> n;
    double v = 0;
    std::string word;
    bool animated = false;
    while (in >> word) {
      if (word == "animated") {
        animated = true;
        continue;
      }
      char *end = nullptr;
      v = std::strtod(word.c_str(), &end);
      if (*end) return bad(number, "not a number: " + word);
      n.push_back(v);
    }
    auto need = [&](std::size_t lo, std::size_t hi) { return n.size() >= lo && n.size() <= hi; };
    auto at = [&](std::size_t i) { return plat::Point{n[i], n[i + 1]}; };
    if (op == "wheel" && need(2, 3)) {
      const double times = n.size() > 2 ? n[2] : 1;
      if (!(times >= 0 && times <= maxRepeat)) return bad(number, "repeat out of range");
      for (long i = 0; i < static_cast<long>(times); ++i) {
        peer->wheel({options.size.width / 2, options.size.height / 2}, n[0], n[1], true);
      }
    } else if (op == "pinch" && need(3, 3)) {
      peer->pinch(at(1), n[0]);
    } else if (op == "click" && need(2, 4)) {
      // Buttons numbered as GDK does: 1 primary, 2 middle, 3 secondary.
      const int gdk = n.size() > 2 ? static_cast<int>(n[2]) : 1;
      const int button = gdk == 3 ? 1 : gdk == 2 ? 2 : 0;
      const int clicks = n.size() > 3 ? static_cast<int>(n[3]) : 1;
      peer->click(at(0), button, clicks);
    } else if (op == "press" && need(2, 2)) {
      pressed = at(0);
      peer->mouseDown(pressed);
      pressing = true;
    } else if (op == "drag" && need(5, 5)) {
      const double steps = n[4];
      if (!(steps >= 1 && steps <= maxRepeat)) return bad(number, "steps out of range");
      if (!pressing) peer->mouseDown(at(0));
      for (long i = 1; i <= static_cast<long>(steps); ++i) {
        const double t = i / steps;
        pressed = {n[0] + (n[2] - n[0]) * t, n[1] + (n[3] - n[1]) * t};
        peer->mouseDragged(pressed);
      }
      if (!pressing) peer->mouseUp(pressed);
    } else if (op == "release" && need(0, 0)) {
      if (pressing) peer->mouseUp(pressed);
      pressing = false;
    } else if (op == "wait" && need(1, 1)) {
      if (!(n[0] >= 0) || waited + n[0] > maxScriptWait) return bad(number, "wait out of range");
      waited += n[0];
      plat::MainLoop::main().runFor(n[0]);
    } else if (op == "zoom" && need(1, 1)) {
      if (!(n[0] > 0) || !std::isfinite(n[0])) return bad(number, "zoom out of range");
      view->setZoomScale(view->minimumZoomScale() * n[0] / 100, animated);
    } else {
      return bad(number, "cannot read: " + line);
    }
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    return true;
  }

  bool bad(int number, const std::string &why) const {
    std::fprintf(stderr, "zzplayer: script line %d: %s\n", number, why.c_str());
    return false;
  }

  const ScriptOptions &options;
  std::shared_ptr<LMZPDFDocument> doc;
  plat::Clock *clock = nullptr;
  double start = 0;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMScrollView::PageBlock> changedPage, startScroll;
  std::shared_ptr<LMScrollView::ZoomingBlock> changingZoom;
  std::shared_ptr<LMScrollView::TouchBlock> changedZoom, changedScroll;
  std::vector<plat::Observation> seen;
  plat::Point pressed;
  bool pressing = false;
  double waited = 0;
};

int runScript(const ScriptOptions &o) {
  std::ifstream file(o.script);
  if (!file) {
    std::fprintf(stderr, "zzplayer: cannot read the script %s\n", o.script.c_str());
    return 1;
  }
  auto config = std::make_shared<LMPageConfig>();
  config->setInitPageNo(o.page);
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
    ScriptRun r(o, doc);
    r.view->loadView(o.page);
    r.pump();
    r.view->loadViewComplate();
    r.pump();
    r.say("loaded page " + std::to_string(r.view->currentPageNo()));
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
      if (++number > maxScriptLines) {
        std::fprintf(stderr, "zzplayer: the script is longer than %d lines\n", maxScriptLines);
        status = 2;
        break;
      }
      if (!r.run(line, number)) {
        status = 2;
        break;
      }
    }
    // The last gesture's end and the move after it.
    plat::MainLoop::main().runFor(1);
    r.pump();
    const plat::Point offset = r.view->contentOffset();
    char end[160];
    std::snprintf(end, sizeof end, "current page %d, zoom %.6g (minimum %.6g), offset %s", r.view->currentPageNo(),
                  r.view->zoomScale(), r.view->minimumZoomScale(), pointText(offset).c_str());
    r.say(end);
    // The scene on its own, as zzplayer view shows it.
    r.host->removeFromSuperview();
    const int scale = std::getenv("GDK_SCALE") && std::string(std::getenv("GDK_SCALE")) == "2" ? 2 : 1;
    plat::ImageRef shot = plat::Compositor::snapshot(*r.host->layer(), o.size, scale, true);
    if (!o.out.empty() && !writePng(o.out, shot)) {
      std::fprintf(stderr, "zzplayer: nothing written to %s\n", o.out.c_str());
      status = 1;
    }
    if (o.window && status == 0 && showSceneInWindow(r.host->layer(), o.size, 0, nullptr) != 0) status = 1;
    r.view->close();
    r.pump();
  }
  doc->close();
  std::printf("loading counter %d\n", doc->loading());
  return status;
}

} // namespace

int cmdScript(int argc, char **argv) {
  ScriptOptions o;
  if (!parseScriptOptions(argc, argv, o)) return std::fputs(scriptUsage, stderr), 2;
  // The window runs on the real backing (times are then real).
  if (o.window) return runScript(o);
  // Headless, on the virtual clock, with the program's folders in a
  // temporary one.
  char root[] = "/tmp/zzplayer-script-XXXXXX";
  if (!mkdtemp(root)) return std::perror("zzplayer: mkdtemp"), 1;
  plat::Platform::shutdown();
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = root;
  plat::Platform::initialize(options);
  const int status = runScript(o);
  plat::Platform::shutdown();
  plat::FileManager::remove(root);
  plat::Options real;
  real.backing = plat::Options::Backing::Real;
  plat::Platform::initialize(real);
  return status;
}

} // namespace zzplayer
