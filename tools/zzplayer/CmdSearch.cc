// zzplayer search and markup: a document opened through a document player
// (headless, on the virtual clock and the step executor): a search through
// its text finder with every delivery and completion printed in the order
// the host gets them, a newer search, a stop or a close after a number of
// background steps; and one markup made through the markup maker, at once
// from a rectangle or drawn from a stroke replayed on the window, saved.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMTextFinder.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace zzplayer {

namespace {

const char *const searchUsage =
    "usage: zzplayer search FILE WORDS [-p PW] [--from N] [--then WORDS --after STEPS] [--stop-after STEPS]\n"
    "                       [--close-after STEPS]\n";
const char *const markupUsage = "usage: zzplayer markup FILE PAGE KIND [-p PW] [--rect X Y W H | --stroke X,Y,...]\n"
                                "                       [--style KEY=VALUE...] [-o OUT] [--window]\n";

// Work budgets (turns of the loop, never a time).
constexpr int maxOpenRounds = 3000;
constexpr long maxSearchSteps = 10000000;
// Points a replayed stroke takes at most.
constexpr std::size_t maxMarkupStrokePoints = 10000;

// A document player on an 800 x 600 host view in a window of its own.
struct PlayerHost {
  PlayerHost() {
    window = plat::Window::create({800, 600});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{800, 600});
    host = plat::View::create({0, 0, 800, 600});
    window->contentView()->addSubview(host);
  }

  // Opens the file; false (with a message) when it does not open.
  bool open(const OpenOptions &o, int initPage) {
    lmcontrol::registerAnnotationViews();
    config = std::make_shared<LMPageConfig>();
    config->setInitPageNo(initPage);
    config->setNoSave(true);
    player = LMDocumentPlayer::initWithPath(o.file, nullptr);
    player->setPassword(o.password);
    std::shared_ptr<LMDocument> d = player->doc();
    int code = -1;
    plat::Observation opened = plat::NotificationCenter::defaultCenter().addObserver(
        "openCompletion", nullptr, [&code](const plat::Notification &n) {
          if (auto doc = n.objectAs<LMDocument>()) code = doc->openErrorCode().value_or(-1);
        });
    player->loadView(host, config);
    for (int i = 0; i < maxOpenRounds && code < 0; ++i) pump();
    for (int i = 0; i < 5; ++i) pump();
    if (code != 0 || !player->scrollView()) {
      std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", code);
      return false;
    }
    return true;
  }

  void pump() {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    if (std::shared_ptr<LMScrollView> s = player ? player->scrollView() : nullptr) s->layoutSubviews();
  }

  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<LMDocumentPlayer> player;
};

struct SearchOptions {
  OpenOptions open;
  std::string words;
  int from = 0;
  std::string then;
  long after = -1, stopAfter = -1, closeAfter = -1;
};

bool parseSearch(int argc, char **argv, SearchOptions &o) {
  bool haveWords = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    long v = 0;
    if (a == "--from" && more && wholeNumber(argv[i + 1], -2147483647, 2147483647, v)) {
      o.from = static_cast<int>(v), ++i;
    } else if (a == "--then" && more) {
      o.then = argv[++i];
    } else if (a == "--after" && more && wholeNumber(argv[i + 1], 0, maxSearchSteps, o.after)) {
      ++i;
    } else if (a == "--stop-after" && more && wholeNumber(argv[i + 1], 0, maxSearchSteps, o.stopAfter)) {
      ++i;
    } else if (a == "--close-after" && more && wholeNumber(argv[i + 1], 0, maxSearchSteps, o.closeAfter)) {
      ++i;
    } else if (!o.open.file.empty() && !haveWords && (a.empty() || a[0] != '-' || a.size() == 1)) {
      o.words = a, haveWords = true;
    } else if (!parseOpenOption(argc, argv, i, o.open) || o.open.road != "path" || o.open.kind != "pdf") {
      return false;
    }
  }
  return !o.open.file.empty() && haveWords && (o.then.empty() == (o.after < 0));
}

int runSearch(const SearchOptions &o) {
  PlayerHost h;
  if (!h.open(o.open, 1)) return 1;
  std::shared_ptr<LMDocument> d = h.player->doc();
  const double start = plat::MainLoop::main().clock().now();
  int open = 0;
  auto say = [start](const std::string &tag, const std::string &what) {
    std::printf("%8.3f %s%s\n", plat::MainLoop::main().clock().now() - start, tag.c_str(), what.c_str());
  };
  auto search = [&](const std::string &tag, const std::string &words, int from) {
    auto request = std::make_shared<LMTextSelection>();
    request->setSearch(words);
    request->setPageNo(from);
    ++open;
    h.player->searchText(
        request,
        [say, tag](const LMTextFinder::Results &results, int pageNo, int process) {
          const std::size_t n = results ? results->size() : 0;
          say(tag, "page " + std::to_string(pageNo) + ": " + std::to_string(n) + (n == 1 ? " hit" : " hits") +
                       ", process " + std::to_string(process));
        },
        [say, tag, &open](int code) {
          --open;
          say(tag, "completion " + std::to_string(code));
        });
  };
  search(o.then.empty() ? "" : "first ", o.words, o.from);
  plat::StepExecutor *e = plat::Platform::stepExecutor();
  bool closed = false;
  for (long steps = 0; steps < maxSearchSteps;) {
    if (steps == o.after && !o.then.empty()) {
      say("", "search \"" + o.then.substr(0, 64) + "\"");
      search("then ", o.then, o.from);
    }
    if (steps == o.stopAfter) {
      say("", "stop");
      h.player->stopSearchText();
    }
    if (steps == o.closeAfter && !closed) {
      say("", "close");
      // The close waits for the page searches under way: the background
      // steps go on meanwhile, as a pool's threads would.
      std::atomic<bool> closing{true};
      std::atomic<long> during{0};
      std::thread background([e, &closing, &during] {
        while (e && closing) {
          if (e->step()) {
            ++during;
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      });
      h.player->close(false);
      closing = false;
      background.join();
      say("", "closed after " + std::to_string(during.load()) + " background steps");
      closed = true;
    }
    if (e && e->step()) {
      ++steps;
      plat::MainLoop::main().runFor(0);
      continue;
    }
    // Nothing in the background: the loop's waits (a newer search's 0.3 s),
    // until every search has ended or the document closed.
    if (closed || open == 0 || plat::MainLoop::main().pendingCount() == 0) break;
    plat::MainLoop::main().runFor(0.01);
  }
  if (!closed) h.player->close(false);
  for (int i = 0; i < 5; ++i) h.pump();
  std::printf("searches without completion %d\nloading counter %d\n", closed ? 0 : open, d ? d->loading() : -1);
  return 0;
}

struct MarkupOptions {
  OpenOptions open;
  int page = 0;
  std::string kind;
  std::optional<plat::Rect> rect;
  std::vector<plat::Point> stroke;
  std::vector<std::string> style;
  std::string out;
  bool window = false;
};

bool parseMarkup(int argc, char **argv, MarkupOptions &o) {
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rect" && i + 4 < argc) {
      double v[4];
      for (double &x : v) {
        if (!readNumber(argv[++i], x)) return false;
      }
      o.rect = plat::Rect{v[0], v[1], v[2], v[3]};
    } else if (a == "--stroke" && i + 1 < argc) {
      std::vector<std::string> parts = lm::split(argv[++i], ",");
      if (parts.size() < 4 || parts.size() % 2 || parts.size() > 2 * maxMarkupStrokePoints) return false;
      for (std::size_t k = 0; k < parts.size(); k += 2) {
        double x = 0, y = 0;
        if (!readNumber(parts[k], x) || !readNumber(parts[k + 1], y) || !std::isfinite(x) || !std::isfinite(y))
          return false;
        o.stroke.push_back({x, y});
      }
    } else if (a == "--style" && i + 1 < argc) {
      while (i + 1 < argc && std::string(argv[i + 1]).find('=') != std::string::npos) o.style.push_back(argv[++i]);
    } else if (a == "-o" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (!a.empty() && a[0] != '-' && positional == 0) {
      o.open.file = a, positional = 1;
    } else if (positional == 1 && !a.empty() && a[0] != '-') {
      long v = 0;
      if (!wholeNumber(argv[i], 1, 1000000, v)) return false;
      o.page = static_cast<int>(v), positional = 2;
    } else if (positional == 2 && !a.empty() && a[0] != '-') {
      o.kind = a, positional = 3;
    } else if (!parseOpenOption(argc, argv, i, o.open) || o.open.road != "path" || o.open.kind != "pdf" ||
               !o.open.more.empty()) {
      return false;
    }
  }
  return positional == 3 && !(o.rect && !o.stroke.empty());
}

bool applyStyle(LMMarkupAnnotationParam &p, const std::string &kv, std::string &why) {
  const std::size_t eq = kv.find('=');
  const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
  double n = 0;
  if (key == "borderColor" || key == "fillColor" || key == "textColor") {
    std::optional<plat::Color> c = plat::Color::fromHexText(value);
    if (!c) return why = "not a colour: " + value.substr(0, 64), false;
    if (key == "borderColor") p.setBorderColor(c);
    if (key == "fillColor") p.setFillColor(c);
    if (key == "textColor") p.setTextColor(c);
    return true;
  }
  if (key == "name" || key == "head" || key == "tail" || key == "nm" || key == "contents") {
    if (key == "name") p.setName(value);
    if (key == "head") p.setHead(value);
    if (key == "tail") p.setTail(value);
    if (key == "nm") p.setNm(value);
    if (key == "contents") p.setContents(value);
    return true;
  }
  if (!readNumber(value, n) || !std::isfinite(n)) return why = "not a number: " + kv.substr(0, 64), false;
  const bool integral = n >= -2147483648.0 && n <= 2147483647.0;
  if (key == "opacity") return p.setOpacity(n), true;
  if (key == "borderWidth") return p.setBorderWidth(n), true;
  if (key == "fontSize") return p.setFontSize(n), true;
  if (key == "textAlignment" && integral) return p.setTextAlignment(static_cast<long>(n)), true;
  if (key == "polygonCount" && integral) return p.setPolygonCount(static_cast<int>(n)), true;
  if (key == "createHidden") return p.setCreateHidden(n != 0), true;
  return why = "unknown style key: " + key.substr(0, 64), false;
}

std::string colourText(const std::optional<plat::Color> &c) { return c ? c->hexText() : std::string("none"); }

std::string rectText(const plat::Rect &r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return buf;
}

void printRecord(const LMMarkupAnnotationParam &p) {
  std::printf("record: type %s, page %d, opacity %g, borderWidth %g, borderColor %s, fillColor %s, fontSize %g, "
              "textAlignment %ld, polygonCount %d, name \"%s\", createHidden %s, nm %s\n",
              p.type().c_str(), p.pageNo(), p.opacity(), p.borderWidth(), colourText(p.borderColor()).c_str(),
              colourText(p.fillColor()).c_str(), p.fontSize(), p.textAlignment(), p.polygonCount(), p.name().c_str(),
              p.createHidden() ? "yes" : "no", p.nm() ? p.nm()->c_str() : "none");
}

int runMarkup(const MarkupOptions &o) {
  PlayerHost h;
  if (!h.open(o.open, o.page)) return 1;
  std::shared_ptr<LMDocument> d = h.player->doc();
  if (o.page > d->getPageCount()) {
    std::fprintf(stderr, "zzplayer: no page %d\n", o.page);
    h.player->close(false);
    return 1;
  }
  std::shared_ptr<LMMarkupAnnotationParam> p = h.player->markupAnnotationParam(o.kind);
  p->setPageNo(o.page);
  for (const std::string &kv : o.style) {
    std::string why;
    if (!applyStyle(*p, kv, why)) {
      std::fprintf(stderr, "zzplayer: %s\n", why.c_str());
      h.player->close(false);
      return 2;
    }
  }
  std::shared_ptr<LMScrollView> s = h.player->scrollView();
  std::shared_ptr<LMPageView> pv = s->getPageView(o.page);
  int made = 0;
  std::vector<std::string> addedTypes;
  auto added = std::make_shared<LMDocumentPlayer::AnnotationBlock>([&](const std::shared_ptr<LMAnnotation> &a) {
    ++made;
    std::printf("addedAnnotation %s on page %d\n", a->type().c_str(), a->pageNo());
  });
  h.player->setAddedAnnotation(added);
  // Page points to the page view's, which grow with the backing scale.
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  auto inView = [z](plat::Point q) { return plat::Point{q.x * z, q.y * z}; };
  if (o.rect) {
    const plat::Rect r{o.rect->origin.x * z, o.rect->origin.y * z, o.rect->size.width * z, o.rect->size.height * z};
    p->setFrame(r);
    if (p->isCaretType()) {
      // A text markup covers the words the rectangle meets.
      std::shared_ptr<LMPage> page = d->page(o.page);
      auto pick = std::make_shared<LMTextSelection>();
      pick->setPageNo(o.page);
      pick->setPt1(r.origin);
      pick->setPt2({r.origin.x + r.size.width, r.origin.y + r.size.height});
      if (page && page->textCaret(pick).value_or(false)) {
        p->setStartCaret(pick->startCaret());
        p->setEndCaret(pick->endCaret());
        std::printf("carets %g,%g-%g,%g\n", pick->startCaret().x, pick->startCaret().y, pick->endCaret().x,
                    pick->endCaret().y);
      } else {
        std::printf("no text under the rectangle\n");
      }
    }
    p->setIsCompletion(true);
    h.player->markupAnnotationInsert(p);
  } else {
    h.player->markupAnnotationInsert(p);
    if (!h.player->touchMaker()) {
      std::fprintf(stderr, "zzplayer: no drawing mode for %s\n", o.kind.substr(0, 64).c_str());
    } else if (!o.stroke.empty() && pv) {
      // Through the window, as a pen.
      auto at = [&](plat::Point q) { return pv->convertPointToView(inView(q), nullptr); };
      h.peer->setPointerKind(plat::PointerKind::Pen);
      h.peer->mouseDown(at(o.stroke.front()));
      for (std::size_t i = 1; i < o.stroke.size(); ++i) h.peer->mouseDragged(at(o.stroke[i]));
      h.peer->mouseUp(at(o.stroke.back()));
      h.pump();
    }
    h.player->setAnnotationInserting(false);
  }
  h.pump();
  printRecord(*p);
  std::printf("annotations made %d, scrolling %s\n", made, s->isScrollEnabled() ? "on" : "off");
  int status = 0;
  if (o.window && showSceneInWindow(h.host->layer(), {800, 600}, 0, nullptr) != 0) status = 1;
  if (made == 0) {
    // Refused or empty: the file is left alone.
    std::printf("nothing made, nothing written\n");
    status = 1;
  } else if (!o.out.empty()) {
    const bool saved = h.player->save(o.out);
    std::printf("%s %s\n", saved ? "saved" : "not saved", o.out.c_str());
    if (saved) {
      OpenOptions again = o.open;
      again.file = o.out;
      std::shared_ptr<LMZPDFDocument> back = openDocument(again);
      std::shared_ptr<LMPage> page = back && back->isOpened() ? back->page(o.page) : nullptr;
      for (const std::shared_ptr<LMAnnotation> &a :
           page ? page->getAnnotations() : std::vector<std::shared_ptr<LMAnnotation>>{}) {
        if (!a->isMarkup()) continue;
        // In page points, whatever the backing scale the file is read at.
        const double k = back->sourceZoom() > 0 ? back->sourceZoom() : 1;
        const plat::Rect b = a->getBounds();
        std::printf("saved annotation: %s at %s, contents \"%s\"\n", a->type().c_str(),
                    rectText({b.origin.x * k, b.origin.y * k, b.size.width * k, b.size.height * k}).c_str(),
                    lm::replace(a->getContents().value_or(""), "\n", " ").c_str());
      }
      if (back) back->close();
    } else {
      status = 1;
    }
  }
  h.player->close(false);
  for (int i = 0; i < 5; ++i) h.pump();
  std::printf("loading counter %d\n", d->loading());
  return status;
}

} // namespace

int cmdSearch(int argc, char **argv) {
  SearchOptions o;
  if (!parseSearch(argc, argv, o)) return std::fputs(searchUsage, stderr), 2;
  return runOnHeadlessPlatform("search", [&o] { return runSearch(o); });
}

int cmdMarkup(int argc, char **argv) {
  MarkupOptions o;
  if (!parseMarkup(argc, argv, o)) return std::fputs(markupUsage, stderr), 2;
  if (o.window) return runMarkup(o);
  return runOnHeadlessPlatform("markup", [&o] { return runMarkup(o); });
}

} // namespace zzplayer
