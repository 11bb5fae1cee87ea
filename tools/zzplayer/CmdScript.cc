// A document in the scroll view of a headless window, driven by a script of
// wheel steps, pinches, clicks, presses, drags, waits and zooms on the
// virtual clock; each host callback and each touch notification is printed
// at its virtual time with its record. --window runs it a second time, on
// the same clock, with the input sent through GDK into a GTK window of the
// scene, and compares that run's callbacks and end frame with the headless
// one's.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Decorator/LMLinkDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "ScriptEdit.h"
#include "ScriptForms.h"
#include "ScriptInput.h"
#include "ScriptMarkup.h"
#include "ScriptPages.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Opener.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/Editor.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace zzplayer {

namespace {

const char *const scriptUsage =
    "usage: zzplayer script FILE SCRIPT [-p PW] [--view WxH] [--page N] [-o OUT.png] [--presenter] [--window]\n"
    "  SCRIPT lines: wheel DX DY [N] [ctrl] | pinch M X Y | click X Y [BUTTON] [CLICKS] | press X Y |\n"
    "                drag X1 Y1 X2 Y2 N | release | wait S | zoom PERCENT [animated] |\n"
    "                select X Y | handle start|end X Y | named NAME   (# comments)\n"
    "  taps act: page jumps, opened URLs, the players' commands, toggle opacities and the presenter's\n"
    "  object are printed\n";

// Each group of verbs keeps its own usage text beside its code, and the whole is put together
// here.
std::string scriptUsageText() {
  return std::string(scriptUsage) + scriptPagesUsage + scriptMarkupUsage + scriptEditUsage + scriptFormsUsage;
}

// Work budgets (turns of the loop, lines, repeats), never times.
constexpr int scriptPumpRounds = 20000;
constexpr int maxScriptLines = 100000;
// The limit for the N of both wheel and drag. The value is checked as a double before it is cast
// to long.
constexpr long maxRepeat = 100000;
// Seconds of virtual time one script may wait in all.
constexpr double maxScriptWait = 3600;

// Filled by parseScriptOptions, except for forms, which cmdScript works out from the script's text
// for each run.
struct ScriptOptions {
  OpenOptions open;
  std::string script;
  int page = 1;
  plat::Size size{1280, 800};
  std::string out;
  bool window = false;
  // The object presenter on, drawing its outlines.
  bool presenter = false;
  // The script has form verbs: annotation views take part.
  bool forms = false;
};

// False sends the caller to the usage text. Options known here are taken first, and the rest goes
// to parseOpenOption, which also gathers FILE and SCRIPT.
bool parseScriptOptions(int argc, char **argv, ScriptOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    // A size that cannot be read fails this test, and the argument then falls through to
    // parseOpenOption, which decides about it.
    if (a == "--view" && more && sizeArgument(argv[i + 1], o.size)) {
      ++i;
    } else if (a == "--page" && more) {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Keeps the page within 1 to the largest int, so the cast is exact. Whether the document has
      // that page is checked in runScript, once it is open.
      if (*end || v < 1 || v > 2147483647) return false;
      o.page = static_cast<int>(v);
    } else if (a == "-o" && more) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--presenter") {
      o.presenter = true;
    } else if (!parseOpenOption(argc, argv, i, o.open)) {
      return false;
    }
  }
  // The second plain argument lands in the list of further files, so exactly one must be there:
  // the script. It is then taken out, so that the document is opened from FILE alone.
  if (o.open.more.size() != 1 || o.open.file.empty()) return false;
  o.script = o.open.more[0];
  o.open.more.clear();
  return true;
}

// A selection's text, carets and frame.
std::string selectionText(const LMTextSelection &s) {
  return "text " + scriptQuoted(s.contents().value_or("")) + " carets " + scriptPointText(s.startCaret()) + "-" +
         scriptPointText(s.endCaret()) + " frame " + scriptRectText(s.frame());
}

// One line of text for a touch record. The selection and the markup parameters are added when the
// record has them, and a null record is allowed.
std::string recordText(const std::shared_ptr<LMTouchCoordination> &r) {
  if (!r) return "no record";
  std::string out = "type " + std::to_string(r->type()) + " gesture " + std::to_string(r->gestureType()) + " point " +
                    scriptPointText(r->pointInnerView()) + " frame " + scriptRectText(r->frameInnerView()) + " page " +
                    std::to_string(r->pageNo());
  if (std::shared_ptr<LMTextSelection> s = r->text()) out += " " + selectionText(*s);
  if (std::shared_ptr<LMMarkupAnnotationParam> p = r->annotMakerParam()) {
    out += " param carets " + scriptPointText(p->startCaret()) + "-" + scriptPointText(p->endCaret()) +
           (p->isCompletion() ? " complete" : " incomplete");
  }
  return out;
}

// The window scale the run is checked at.
int scriptScale() {
  // The exact value "2" gives scale 2; unset or anything else gives 1. The snapshot, the editor's
  // rectangle and the headless input all use this, so they agree.
  const char *scale = std::getenv("GDK_SCALE");
  return scale && std::string(scale) == "2" ? 2 : 1;
}

// Sends the script's input straight to a headless peer of the window. Each method returns true, so
// the "did not take it" error of ScriptRun::run cannot come from this input.
class HeadlessScriptInput : public ScriptInput {
public:
  HeadlessScriptInput(std::shared_ptr<plat::Window> window, plat::Size size)
      : peer(std::move(window), size, scriptScale()) {}
  bool wheel(plat::Point at, double dx, double dy, bool control) override {
    peer.wheel(at, dx, dy, true, plat::EventPhase::None, control ? plat::ControlKey : 0);
    return true;
  }
  bool pinch(plat::Point at, double m) override {
    peer.pinch(at, m);
    return true;
  }
  bool click(plat::Point at, int gdkButton, int clicks) override {
    // GDK counts the buttons 1 left, 2 middle, 3 right, while the peer takes 0, 2 and 1 for them:
    // a script's button 3 goes out as 1.
    peer.click(at, gdkButton == 3 ? 1 : gdkButton == 2 ? 2 : 0, clicks);
    return true;
  }
  bool mouseDown(plat::Point at) override {
    peer.mouseDown(at);
    return true;
  }
  bool mouseDragged(plat::Point at) override {
    peer.mouseDragged(at);
    return true;
  }
  bool mouseUp(plat::Point at) override {
    peer.mouseUp(at);
    return true;
  }
  bool setPen(bool on) override {
    peer.setPointerKind(on ? plat::PointerKind::Pen : plat::PointerKind::Mouse);
    return true;
  }
  bool typeText(const std::string &text) override {
    peer.type(text);
    return true;
  }
  bool key(const std::string &characters, unsigned modifiers) override {
    peer.key(characters, modifiers);
    return true;
  }

private:
  plat::HeadlessWindowPeer peer;
};

using ScriptSay = std::function<void(const std::string &)>;

// A player that only prints the commands it receives (the media players
// and the document player of the script).
class ScriptPlayer : public LMPlayer {
public:
  ScriptPlayer(std::string name, ScriptSay say) : name(std::move(name)), say(std::move(say)) {}
  void note(const std::string &what) { say("player " + name + " " + what); }
  void play() override { note("play"), playing = true; }
  bool playWithTouchPoint(plat::Point p) override {
    note("play at " + scriptPointText(p));
    // An assignment used as the result: the player is marked as playing and true is returned.
    return playing = true;
  }
  bool playWithTouchPoint(plat::Point p, int pageNo) override {
    note("play at " + scriptPointText(p) + " page " + std::to_string(pageNo));
    return playing = true;
  }
  bool isLoaded() const override { return loaded; }
  // The three ways to load all end in load(), which prints one line and marks the player as
  // loaded; the paths are not looked at.
  void load(const std::string &) override { load(); }
  void loadDataPath(const std::string &, const std::string &) override { load(); }
  void load() override { note("load"), loaded = true; }
  bool hasSubPlayer() const override { return false; }
  void popup() override { note("popup"); }
  int repeatCount() const override { return 0; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
  bool pause() override {
    note("pause");
    playing = false;
    return true;
  }
  bool stop() override {
    note("stop");
    playing = false;
    return true;
  }
  bool rate(double r) override {
    char text[32];
    std::snprintf(text, sizeof text, "rate %g", r);
    note(text);
    return true;
  }
  std::optional<bool> isPlaying() const override { return playing; }

  std::string name;
  ScriptSay say;
  bool loaded = false, playing = false;
};

// The document player of the script: page jumps go to the scroll view.
class ScriptDocumentPlayer : public ScriptPlayer {
public:
  using ScriptPlayer::ScriptPlayer;
  // The jump is printed first, so it shows even when the view is gone and the answer is false. The
  // caller's completion is not passed on: the view gets nullptr.
  std::optional<bool> gotoPageObjectCompletion(int pageNo, LMNavigationCompletion) override {
    say("page jump " + std::to_string(pageNo));
    std::shared_ptr<LMScrollView> v = view.lock();
    return v && v->gotoPageObject(pageNo, nullptr);
  }
  // Weak because the view is created with this player: a strong pointer back could keep the two
  // alive through each other.
  std::weak_ptr<LMScrollView> view;
};

// Media links get printing players, by link key.
class ScriptRegistry : public LMPlayerManager {
public:
  explicit ScriptRegistry(ScriptSay say) : say(std::move(say)) {}
  std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &link,
                                           const std::shared_ptr<LMPlayer> &) override {
    // URI, launch and file attachment links get no player, as does a null link. The other types
    // are given a printing one.
    if (!link || link->type() == LMLinkTypeURI || link->type() == LMLinkTypeLaunch ||
        link->type() == LMLinkTypeFileAttachment)
      return nullptr;
    // The reference is into the map, so filling p stores the new player. Links with the same key
    // share one player, and with it the loaded and playing flags.
    std::shared_ptr<ScriptPlayer> &p = players[link->key()];
    if (!p) p = std::make_shared<ScriptPlayer>(link->key(), say);
    return p;
  }
  std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &link) override {
    // Looks the key up with find, so asking does not create a player. A null link counts as not
    // found.
    auto it = link ? players.find(link->key()) : players.end();
    return it == players.end() ? nullptr : it->second;
  }
  std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                        const std::shared_ptr<LMPlayer> &root) override {
    return playerWithLink(link, root);
  }
  std::shared_ptr<LMPlayer> playerWithData(const std::string &, const std::string &, const std::string &,
                                           const std::string &key, const std::shared_ptr<LMPlayer> &) override {
    // The key alone picks the player, from the same map as the links, so data and a link under one
    // key share it.
    std::shared_ptr<ScriptPlayer> &p = players[key];
    if (!p) p = std::make_shared<ScriptPlayer>(key, say);
    return p;
  }
  void removePlayer(const std::shared_ptr<LMPlayer> &player) override {
    for (auto it = players.begin(); it != players.end(); ++it) {
      // The map is keyed by link key, so a player is found by comparing pointers. The line is
      // printed before the erase, while the key still exists, and the loop ends there because the
      // iterator is no longer valid.
      if (it->second != player) continue;
      say("player " + it->first + " removed");
      players.erase(it);
      return;
    }
  }
  std::shared_ptr<LMPlayer> playingAudioPlayer() override { return nullptr; }

  ScriptSay say;
  std::map<std::string, std::shared_ptr<ScriptPlayer>> players;
};

// One run of a script: it owns the window, the scroll view, the observers and the verb handlers,
// and writes what happens to the caller's log. The caller loads the view, passes the lines to
// run() one by one, then closes the view before this object goes.
class ScriptRun {
public:
  ScriptRun(const ScriptOptions &o, std::shared_ptr<LMZPDFDocument> d, bool inWindow, std::vector<std::string> &l)
      : options(o), doc(std::move(d)), log(l), echo(!inWindow) {
    clock = &plat::MainLoop::main().clock();
    // Times are printed relative to this moment, so two runs whose clocks start at different
    // values can still give equal lines.
    start = clock->now();
    window = plat::Window::create(o.size);
    if (inWindow) {
      // This can give null. The constructor still finishes, so the caller must check input before
      // it runs anything.
      input = openScriptWindow(window);
    } else {
      input = std::make_unique<HeadlessScriptInput>(window, o.size);
    }
    window->makeKeyAndOrderFront();
    host = plat::View::create({0, 0, o.size.width, o.size.height});
    window->contentView()->addSubview(host);
    // Annotations act on taps, through printing players.
    lmcontrol::registerAnnotationViews();
    registry = std::make_shared<ScriptRegistry>([this](const std::string &w) { say(w); });
    // The registry is installed for the whole process and its players print through this object,
    // so the destructor has to take it out again.
    LMPlayerManager::install(registry);
    player = std::make_shared<ScriptDocumentPlayer>("document", [this](const std::string &w) { say(w); });
    // Empties the opener's list, to match openedSeen, which starts at 0.
    plat::Opener::clearOpened();
    view = LMScrollView::create(doc, player, host->bounds());
    // The view needs the player when it is created, so the player gets its view only afterwards.
    player->view = view;
    host->addSubview(view);
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        doc->postName("DIDAZNamedAction"), nullptr, [this](const plat::Notification &n) {
          say("named action " + n.objectAs<LMLink>()->destURI().substr(0, 200) + " posted");
        }));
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
    // Each post is printed under its own name. TextSelectionViewOneTap is observed here and once
    // more below, so such a tap gives two lines, the second one with the contents.
    for (const char *base : {"PageViewOneTap", "DeselectOneTap", "AnnotationTouchUp", "TextSelectionViewOneTap"}) {
      const std::string name = base;
      seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          doc->postName(base), nullptr, [this, name](const plat::Notification &n) {
            say(name + " " + recordText(n.objectAs<LMTouchCoordination>()));
          }));
    }
    // A tap on a search hit: the record and the searched words it carries.
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        doc->postName("TextSelectionViewOneTap"), nullptr, [this](const plat::Notification &n) {
          std::shared_ptr<LMTouchCoordination> t = n.objectAs<LMTouchCoordination>();
          std::shared_ptr<LMMarkupAnnotationParam> param = t ? t->annotMakerParam() : nullptr;
          say("TextSelectionViewOneTap " + recordText(t) + " contents \"" + (param ? param->contents() : "") + "\"");
        }));
    pages = std::make_unique<ScriptPages>(
        ScriptPagesHost{view, doc, host, [this](const std::string &w) { say(w); }, [this] { pump(); }});
    // The handlers are made after the view and the input that they are given. They print and pump
    // through this object, so their lines join the same log in order. For the mouse block, phase 0
    // presses, 1 drags and any other value releases.
    markup = std::make_unique<ScriptMarkup>(ScriptMarkupHost{view, doc, [this](const std::string &w) { say(w); },
                                                             [this] { pump(); },
                                                             [this](double x, double y, int phase) {
                                                               return phase == 0   ? input->mouseDown({x, y})
                                                                      : phase == 1 ? input->mouseDragged({x, y})
                                                                                   : input->mouseUp({x, y});
                                                             },
                                                             [this](bool on) { return input->setPen(on); }});
    edit = std::make_unique<ScriptEdit>(
        ScriptEditHost{view, doc, window, [this](const std::string &w) { say(w); }, [this] { pump(); }});
    if (o.forms)
      forms = std::make_unique<ScriptForms>(
          ScriptFormsHost{view, doc, input.get(), [this](const std::string &w) { say(w); }, [this] { pump(); }});
  }

  // Both settings are static and outlast this object. The registry's block captures this, so
  // leaving it installed would let a later call reach a destroyed run.
  ~ScriptRun() {
    LMPlayerManager::install(nullptr);
    LMAnnotationView::setMaker(nullptr);
  }

  // What the taps did since the last line: URLs handed to the opener,
  // toggle opacities that changed, the presenter's object.
  void report() {
    const std::vector<std::string> opened = plat::Opener::opened();
    // Prints just the URLs added since the last report, each cut to 200 characters to keep the
    // lines short.
    for (std::size_t i = openedSeen; i < opened.size(); ++i) say("opener " + opened[i].substr(0, 200));
    openedSeen = opened.size();
    for (const std::shared_ptr<LMPageView> &pv : view->getCurrentPageViews()) {
      for (const std::shared_ptr<LMAnnotationView> &v : pv->annotationViews()) {
        std::shared_ptr<LMAnnotation> a = v->annotation();
        if (!a || !v->tapDecorator()) continue;
        const double now = a->opacity();
        // emplace leaves a known number alone. The first sight of an annotation just records its
        // opacity; after that only changes are printed. An opacity of 1, then 0, then 1 again
        // gives nothing, then "opacity 0", then "opacity 1".
        auto [it, fresh] = opacities.emplace(a->refNo(), now);
        if (fresh || it->second == now) continue;
        it->second = now;
        char text[64];
        std::snprintf(text, sizeof text, "toggle %d opacity %.3g", a->refNo(), now);
        say(text);
      }
    }
    std::shared_ptr<LMView> object = view->currentObjectView();
    // Follows nested object views down to the innermost one. The limit of 16 steps ends the loop
    // even if views should refer to each other in a circle.
    for (int depth = 0; depth < 16; ++depth) {
      auto *a = dynamic_cast<LMAnnotationView *>(object.get());
      std::shared_ptr<LMView> deeper = a ? a->currentObjectView() : nullptr;
      if (!deeper) break;
      object = deeper;
    }
    std::string shown = "none";
    // The casts give null for a null object, so an absent object view falls through both and stays
    // "none".
    if (auto *a = dynamic_cast<LMAnnotationView *>(object.get())) {
      shown = "annotation " + std::to_string(a->annotation() ? a->annotation()->refNo() : 0) + " mode " +
              a->highlightMode().value_or("-");
    } else if (auto *p = dynamic_cast<LMPageView *>(object.get())) {
      shown = "page " + std::to_string(p->pageNo());
    }
    // A line is printed only when the object differs from the one last shown, so quiet script
    // lines add nothing to the log.
    if (shown != presenterShown) {
      presenterShown = shown;
      say("presenter " + shown);
    }
  }

  // A named action as a link of the current page carries it out.
  void named(const std::string &name) {
    auto link = std::make_shared<LMLink>();
    link->setType(LMLinkTypeNamed);
    link->setDestURI(name);
    const int here = view->currentPageNo();
    // From page 4, NextPage aims at 5 and PrevPage at 3. A name other than these four leaves 0,
    // and what the action does then rests on its name, held in the destination URI.
    int target = 0;
    if (name == "NextPage") target = here + 1;
    if (name == "PrevPage") target = here - 1;
    if (name == "FirstPage") target = 1;
    if (name == "LastPage") target = doc->getPageCount();
    link->setDestPageNo(target);
    // Made without a view and called directly, so the action takes the link's own route through
    // the player and the document's post, but with no tap.
    auto d = LMDecorator::make<LMLinkDecorator>(nullptr, link, player, doc);
    d->playWithTouchPoint({});
  }

  void say(const std::string &what) const {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f ", clock->now() - start);
    // Lines start with the virtual time since the start: a clock at 12.5 with a start of 12 gives
    // "0.500 ". Both runs fill a log, but only the headless one echoes, since the window's log is
    // there to be compared.
    log.push_back(at + what);
    if (echo) std::printf("%s\n", log.back().c_str());
  }

  // Lets queued work finish: it runs the executor's steps, waits for tiles and moves the clock by
  // 0.01 s, until nothing is loading and, when headless, no step is pending. The clock moves at
  // least once per call, and by at most 20000 x 0.01 = 200 s, so work that does not end cannot
  // hang the tool.
  void pump() {
    for (int i = 0; i < scriptPumpRounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      // Tiles a window's paint asked for are drawn in real time: they are
      // waited for, so that the virtual clock runs on as in the headless run.
      plat::TilePool::shared().drain();
      plat::MainLoop::main().runFor(0.01);
      if (doc->loading() == 0 && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending())) break;
    }
  }

  // Runs the line; false with a message for one it cannot read.
  bool run(const std::string &line, int number) {
    std::istringstream in(line);
    std::string op;
    // Blank lines and # comments count as done.
    if (!(in >> op) || op[0] == '#') return true;
    std::string why;
    // The handlers share one convention: below 0 is an error explained in why, above 0 means the
    // line was theirs, and 0 passes it on. The order is markup, edit, pages, named, forms, then
    // the input verbs below, so an earlier handler wins a verb.
    const int marked = markup->run(line, why);
    if (marked < 0) return bad(number, why);
    if (marked > 0) return true;
    const int edited = edit->run(line, why);
    if (edited < 0) return bad(number, why);
    if (edited > 0) return true;
    const int paged = pages->run(line, why);
    if (paged < 0) return bad(number, why);
    if (paged > 0) {
      // Page verbs get their queued steps run and a report here, whereas the markup and edit
      // handlers return above without either.
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      report();
      return true;
    }
    if (op == "named") {
      std::string name;
      if (!(in >> name)) return bad(number, "named needs a NAME");
      named(name);
      pump();
      report();
      return true;
    }
    // There is no forms handler when the script has no form verbs; the line then goes straight on
    // to the input verbs.
    if (forms) {
      const int formed = forms->run(line, why);
      if (formed < 0) return bad(number, why);
      if (formed > 0) return true;
    }
    std::vector<double> n;
    double v = 0;
    std::string word;
    bool animated = false, control = false;
    std::string side;
    // Flags may stand anywhere after the verb; the other words must be numbers and are kept in
    // order. Verbs other than zoom do not look at animated.
    while (in >> word) {
      if (word == "animated" || word == "ctrl") {
        (word == "ctrl" ? control : animated) = true;
        continue;
      }
      // start and end are accepted for handle only, once, and before its numbers. Elsewhere they
      // fail as "not a number".
      if (op == "handle" && side.empty() && n.empty() && (word == "start" || word == "end")) {
        side = word;
        continue;
      }
      char *end = nullptr;
      v = std::strtod(word.c_str(), &end);
      // The whole word has to be used up, so "12px" is refused. strtod also reads "nan" and "inf",
      // which is why the range checks below are written as !(x >= low): a comparison with NaN is
      // false, so it is refused.
      if (*end) return bad(number, "not a number: " + word);
      n.push_back(v);
    }
    auto need = [&](std::size_t lo, std::size_t hi) { return n.size() >= lo && n.size() <= hi; };
    // Reads two values without a check, so it may be called only after need() has made sure that
    // they are there.
    auto at = [&](std::size_t i) { return plat::Point{n[i], n[i + 1]}; };
    if (control && op != "wheel") return bad(number, "ctrl goes with wheel only");
    bool sent = true;
    if (op == "wheel" && need(2, 3)) {
      const double times = n.size() > 2 ? n[2] : 1;
      if (!(times >= 0 && times <= maxRepeat)) return bad(number, "repeat out of range");
      for (long i = 0; sent && i < static_cast<long>(times); ++i) {
        // The wheel has no position in the script and acts at the middle of the view: (640, 400)
        // for the default 1280 x 800. The loop stops at the first step that is not taken, and a
        // count of 0 sends nothing.
        sent = input->wheel({options.size.width / 2, options.size.height / 2}, n[0], n[1], control);
      }
    } else if (op == "pinch" && need(3, 3)) {
      // The factor comes first in the line, so the point starts at index 1.
      sent = input->pinch(at(1), n[0]);
    } else if (op == "click" && need(2, 4)) {
      const double gdk = n.size() > 2 ? n[2] : 1, clicks = n.size() > 3 ? n[3] : 1;
      // Both limits also keep the casts to int exact in range; left out, the button and the clicks
      // are 1.
      if (!(gdk >= 1 && gdk <= 3) || !(clicks >= 1 && clicks <= 3)) return bad(number, "button or clicks out of range");
      sent = input->click(at(0), static_cast<int>(gdk), static_cast<int>(clicks));
    } else if (op == "press" && need(2, 2)) {
      // The point is remembered because release has no coordinates and lets go where the pointer
      // was last.
      pressed = at(0);
      sent = input->mouseDown(pressed);
      pressing = true;
    } else if (op == "drag" && need(5, 5)) {
      const double steps = n[4];
      if (!(steps >= 1 && steps <= maxRepeat)) return bad(number, "steps out of range");
      // Alone, a drag is a whole gesture: press, moves, release. After a press it neither presses
      // nor releases, so several drags can be joined into one gesture that ends with a release
      // line.
      if (!pressing) sent = input->mouseDown(at(0));
      for (long i = 1; sent && i <= static_cast<long>(steps); ++i) {
        const double t = i / steps;
        // Evenly spaced points after the start: drag 0 0 100 50 4 moves to (25, 12.5), (50, 25),
        // (75, 37.5) and (100, 50). The start itself is not among them.
        pressed = {n[0] + (n[2] - n[0]) * t, n[1] + (n[3] - n[1]) * t};
        sent = input->mouseDragged(pressed);
      }
      if (!pressing && sent) sent = input->mouseUp(pressed);
    } else if (op == "release" && need(0, 0)) {
      // A release with no press under way is accepted and does nothing.
      if (pressing) sent = input->mouseUp(pressed);
      pressing = false;
    } else if (op == "wait" && need(1, 1)) {
      // The limit holds for the sum over the script: after wait 3000, a wait 700 is refused
      // because 3700 is over 3600. Such a wait is not added to the sum.
      if (!(n[0] >= 0) || waited + n[0] > maxScriptWait) return bad(number, "wait out of range");
      waited += n[0];
      plat::MainLoop::main().runFor(n[0]);
    } else if (op == "select" && need(2, 2)) {
      // A click on a word selects it (a tap picks text by default).
      sent = input->click(at(0), 1, 1);
      if (sent) {
        // The selection may come up through queued work, so that work is finished before the
        // overlay is looked for.
        pump();
        std::shared_ptr<LMTextTouchMakerView> o = overlay();
        say(o ? "selection page " + std::to_string(o->pageView()->pageNo()) + " " + selectionText(*o->textSelection())
              : "no selection");
      }
    } else if (op == "handle" && !side.empty() && need(2, 2)) {
      // The handle pressed at its centre, dragged to the point, released.
      std::shared_ptr<LMTextTouchMakerView> o = overlay();
      if (!o) return bad(number, "no selection to take a handle of");
      const std::optional<plat::Path> &handle =
          side == "start" ? o->textSelection()->pathStartCaret() : o->textSelection()->pathEndCaret();
      if (!handle) return bad(number, "the selection has no handles");
      const plat::Rect h = handle->bounds();
      // Worked out before the press, because the drag changes the selection and with it the
      // handle's path. The null target takes the point out of the overlay's own coordinates, into
      // those in which the input is sent.
      const plat::Point from =
          o->convertPointToView({h.origin.x + h.size.width / 2, h.origin.y + h.size.height / 2}, nullptr);
      sent = input->mouseDown(from);
      constexpr int handleSteps = 8;
      // Eight equal moves, the last one on the target: from x 100 to 180 the pointer goes 110, 120
      // and so on to 180.
      for (int i = 1; sent && i <= handleSteps; ++i) {
        const double t = static_cast<double>(i) / handleSteps;
        sent = input->mouseDragged({from.x + (n[0] - from.x) * t, from.y + (n[1] - from.y) * t});
      }
      if (sent) sent = input->mouseUp(at(0));
      if (sent) {
        pump();
        // Looked up again rather than reusing o, since the drag may have replaced or removed the
        // overlay. Nothing is printed if it is gone.
        if (std::shared_ptr<LMTextTouchMakerView> now = overlay())
          say("selection page " + std::to_string(now->pageView()->pageNo()) + " " +
              selectionText(*now->textSelection()));
      }
    } else if (op == "zoom" && need(1, 1)) {
      if (!(n[0] > 0) || !std::isfinite(n[0])) return bad(number, "zoom out of range");
      // The percentage is of the minimum zoom, not of the page's own size: with a minimum of 0.5,
      // zoom 200 sets 1.0.
      view->setZoomScale(view->minimumZoomScale() * n[0] / 100, animated);
    } else {
      // Reached by unknown verbs and also by known ones with the wrong count of numbers, since
      // need() is part of each test above.
      return bad(number, "cannot read: " + line);
    }
    if (!sent) return bad(number, "the window did not take it");
    // Runs what is queued but leaves the clock alone, so a scroll or zoom stays under way until
    // the script waits. Only scripts with form verbs pump here, which moves the time on before the
    // fields are reported.
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    if (forms) {
      pump();
      forms->reportFields();
    }
    report();
    return true;
  }

  // The selection shown on a current page view, if any.
  std::shared_ptr<LMTextTouchMakerView> overlay() const {
    for (const std::shared_ptr<LMPageView> &pv : view->getCurrentPageViews()) {
      auto o = std::dynamic_pointer_cast<LMTextTouchMakerView>(pv->textTouchMakerView());
      // The tests for the selection and the page view matter to the callers, which use both
      // without checking them again.
      if (o && o->isSelected() && o->textSelection() && o->pageView()) return o;
    }
    return nullptr;
  }

  // Returns false so that run() can print the message and fail in one statement. The message goes
  // to stderr and not into the compared log.
  bool bad(int number, const std::string &why) const {
    std::fprintf(stderr, "zzplayer: script line %d: %s\n", number, why.c_str());
    return false;
  }

  // A reference, as is log below: the options and the result's log have to outlive this object.
  const ScriptOptions &options;
  std::shared_ptr<LMZPDFDocument> doc;
  std::vector<std::string> &log;
  bool echo;
  plat::Clock *clock = nullptr;
  double start = 0;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<ScriptInput> input;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
  // Kept as members so that the blocks last as long as the run, however the view holds them.
  std::shared_ptr<LMScrollView::PageBlock> changedPage, startScroll;
  std::shared_ptr<LMScrollView::ZoomingBlock> changingZoom;
  std::shared_ptr<LMScrollView::TouchBlock> changedZoom, changedScroll;
  std::vector<plat::Observation> seen;
  std::unique_ptr<ScriptPages> pages;
  std::unique_ptr<ScriptMarkup> markup;
  std::unique_ptr<ScriptEdit> edit;
  std::shared_ptr<ScriptRegistry> registry;
  std::shared_ptr<ScriptDocumentPlayer> player;
  std::size_t openedSeen = 0;
  std::map<int, double> opacities;
  std::string presenterShown = "none";
  // Given a plain pointer to input. Members are destroyed in reverse order, so being declared
  // after input makes this go first.
  std::unique_ptr<ScriptForms> forms;
  plat::Point pressed;
  // True between a press line and its release; drag uses it to tell whether the gesture is its
  // own.
  bool pressing = false;
  double waited = 0;
};

// Walks the whole tree below the view and marks each tiled view for drawing. The tiles themselves
// are drawn by the pump that has to follow.
void freshTiles(plat::View &view) {
  if (auto *tiles = dynamic_cast<LMPageTiledView *>(&view)) tiles->needDisplay();
  for (const std::shared_ptr<plat::View> &v : view.subviews()) freshTiles(*v);
}

// What one run gave: its log and end frame.
struct ScriptResult {
  // 0 for a finished run, 1 when the run could not start or the picture was not written, 2 for a
  // line that failed or a script that is too long.
  int status = 0;
  std::vector<std::string> log;
  plat::ImageRef frame;
  // The editor being typed into, in device pixels: in the window a GTK
  // widget draws it, so the frames are compared outside it.
  std::optional<plat::Rect> editor;
};

// The first responder's rectangle when it is an editor, in device pixels,
// a little grown for the widget's frame.
std::optional<plat::Rect> editorPixels(const plat::Window &window) {
  auto *editor = dynamic_cast<plat::Editor *>(window.firstResponder());
  if (!editor) return std::nullopt;
  const plat::Rect r = editor->convertRectToView(editor->bounds(), nullptr);
  const double s = scriptScale(), grow = 2 * s;
  // At scale 2 the margin is 4 pixels: an editor at (10, 20) of 100 x 30 gives origin (16, 36) and
  // size 208 x 68. The origin is rounded down and the size up, so fractions do not uncover an
  // edge.
  return plat::Rect{std::floor(r.origin.x * s - grow), std::floor(r.origin.y * s - grow),
                    std::ceil(r.size.width * s + 2 * grow), std::ceil(r.size.height * s + 2 * grow)};
}

// Runs the script once on the platform that the caller has set up. The script is opened before the
// document, so an unreadable one costs nothing, and each early return carries status 1 and no
// frame.
ScriptResult runScript(const ScriptOptions &o, bool inWindow) {
  ScriptResult result;
  std::ifstream file(o.script);
  if (!file) {
    std::fprintf(stderr, "zzplayer: cannot read the script %s\n", o.script.c_str());
    return result.status = 1, result;
  }
  // Scripts with forms or drawn markup need the annotation views registered before the document
  // opens. ScriptRun registers them for all scripts, but only after that.
  if (o.forms || scriptDrawsMarkup(o.script)) lmcontrol::registerAnnotationViews();
  auto config = std::make_shared<LMPageConfig>();
  config->setInitPageNo(o.page);
  if (o.presenter) {
    config->setEnableObjectPresenter(true);
    config->setPresenterMode(true);
  }
  OpenOptions open = o.open;
  open.config = config;
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: cannot open %s (code %d)\n", open.file.c_str(), doc->openErrorCode().value_or(-1));
    return result.status = 1, result;
  }
  if (o.page > doc->getPageCount()) {
    std::fprintf(stderr, "zzplayer: page %d of %d\n", o.page, doc->getPageCount());
    return result.status = 1, result;
  }
  int &status = result.status;
  {
    // The braces end this object, with its view, observers and players, before the document is
    // closed and its loading counter read.
    ScriptRun r(o, doc, inWindow, result.log);
    if (!r.input) {
      doc->close();
      return result.status = 1, result;
    }
    r.view->loadView(o.page);
    // The first load is finished before the view is told that loading is complete, and what that
    // sets off is finished before the first line is logged.
    r.pump();
    r.view->loadViewComplate();
    r.pump();
    r.say("loaded page " + std::to_string(r.view->currentPageNo()));
    // What the taps change is measured from here.
    r.report();
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
      // Blank lines and comments count too, so the numbers in messages match those of the file.
      if (++number > maxScriptLines) {
        std::fprintf(stderr, "zzplayer: the script is longer than %d lines\n", maxScriptLines);
        status = 2;
        break;
      }
      // A failing line ends the script but not the function: the end frame is still taken and the
      // view and document still closed.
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
                  r.view->zoomScale(), r.view->minimumZoomScale(), scriptPointText(offset).c_str());
    r.say(end);
    // The window's scene, tiles drawn: headless the snapshot, in the window
    // what the window shows. A tile keeps the zoom it was drawn at until its
    // level of detail changes, and the window drew tiles during the zooms
    // where the headless run drew none: both draw them afresh first.
    freshTiles(*r.view);
    // Draws the tiles marked just above; without it the frame would be taken before the fresh ones
    // are there.
    r.pump();
    result.editor = editorPixels(*r.window);
    result.frame = inWindow
                       ? r.input->shown()
                       : plat::Compositor::snapshot(*r.window->contentView()->layer(), o.size, scriptScale(), true);
    // Only the headless run writes the picture, so the window's run cannot overwrite it.
    if (!inWindow && !o.out.empty() && !writePng(o.out, result.frame)) {
      std::fprintf(stderr, "zzplayer: nothing written to %s\n", o.out.c_str());
      status = 1;
    }
    // A drawing left under way is part of the end frame; the tool ends after it.
    r.markup->finish();
    // The view is closed and its remaining work finished while the document is still open.
    r.view->close();
    r.pump();
  }
  doc->close();
  // Added to the log directly, since say() went with the run. It therefore has no time in front,
  // but it is compared like the other lines.
  result.log.push_back("loading counter " + std::to_string(doc->loading()));
  if (!inWindow) std::printf("%s\n", result.log.back().c_str());
  return result;
}

// The two runs' callbacks and end frames; 0 when they agree.
int compareRuns(const ScriptResult &headless, const ScriptResult &shown) {
  const std::vector<std::string> &a = headless.log, &b = shown.log;
  if (a != b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Names the first differing line, counted from 1. If one log is the start of the other, the
    // loop stops at the shorter one's end and its side reads "(nothing)".
    std::fprintf(stderr, "zzplayer: the window's run differs at line %zu: \"%s\" headless, \"%s\" in the window\n",
                 i + 1, i < a.size() ? a[i].c_str() : "(nothing)", i < b.size() ? b[i].c_str() : "(nothing)");
    return 1;
  }
  if (!headless.frame || !shown.frame) {
    std::fprintf(stderr, "zzplayer: the window showed nothing to read back\n");
    return 1;
  }
  // The window's own editor rectangle is preferred; the headless one serves if the window's run
  // ended with no editor as first responder.
  const std::optional<plat::Rect> skip = shown.editor ? shown.editor : headless.editor;
  const plat::windowcheck::Difference d =
      skip ? plat::windowcheck::compare(*headless.frame, *shown.frame, static_cast<int>(skip->origin.x),
                                        static_cast<int>(skip->origin.y), static_cast<int>(skip->size.width),
                                        static_cast<int>(skip->size.height))
           : plat::windowcheck::compare(*headless.frame, *shown.frame);
  if (!d.sameSize) {
    std::fprintf(stderr, "zzplayer: the window is %d x %d pixels, the headless end frame %d x %d\n",
                 shown.frame->pixelWidth(), shown.frame->pixelHeight(), headless.frame->pixelWidth(),
                 headless.frame->pixelHeight());
    return 1;
  }
  // There is no tolerance: a single differing pixel outside the skipped rectangle fails the
  // comparison.
  if (d.pixels) {
    std::fprintf(stderr,
                 "zzplayer: the window differs from the headless end frame in %lld pixels, by up to %d levels\n",
                 static_cast<long long>(d.pixels), d.largest);
    return 1;
  }
  std::printf("window and headless run agree at scale %d: %zu lines of callbacks, end frame %d x %d pixels%s\n",
              scriptScale(), b.size(), shown.frame->pixelWidth(), shown.frame->pixelHeight(),
              skip ? " outside the editor" : "");
  return 0;
}

} // namespace

// Returns 2 for bad arguments, otherwise the status of the headless run or, with --window, that of
// the second run and the comparison.
int cmdScript(int argc, char **argv) {
  ScriptOptions o;
  if (!parseScriptOptions(argc, argv, o)) return std::fputs(scriptUsageText().c_str(), stderr), 2;
  // Headless, on the virtual clock, with the program's folders in a
  // temporary one; with --window a second time on a fresh clock and fresh
  // folders (caches alike), the input through GDK.
  auto onHeadlessPlatform = [&o](bool inWindow) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char root[] = "/tmp/zzplayer-script-XXXXXX";
    if (!mkdtemp(root)) {
      std::perror("zzplayer: mkdtemp");
      return ScriptResult{1, {}, nullptr, std::nullopt};
    }
    // The platform that is running has to go before a new one is set up. Doing this for each run
    // gives both the same fresh start, without which their logs could not be compared.
    plat::Platform::shutdown();
    plat::Options options;
    options.backing = plat::Options::Backing::Headless;
    options.root = root;
    plat::Platform::initialize(options);
    // Page edits and drawn markup write the file: they go to a copy.
    ScriptOptions run = o;
    run.forms = scriptUsesForms(o.script);
    if (scriptEditsPages(o.script) || scriptDrawsMarkup(o.script) || scriptEditsMarkup(o.script)) {
      // The copy lies in the temporary folder and is removed with it, so the user's file keeps its
      // content and both runs start from the same bytes.
      run.open.file = std::string(root) + "/edited.pdf";
      std::error_code failed;
      std::filesystem::copy_file(o.open.file, run.open.file, failed);
      if (failed) {
        std::fprintf(stderr, "zzplayer: cannot copy %s: %s\n", o.open.file.c_str(), failed.message().c_str());
        plat::Platform::shutdown();
        plat::FileManager::remove(root);
        return ScriptResult{1, {}, nullptr, std::nullopt};
      }
    }
    ScriptResult result = runScript(run, inWindow);
    // The platform uses the folder as its root, so it is shut down before the folder is removed.
    plat::Platform::shutdown();
    plat::FileManager::remove(root);
    return result;
  };
  const ScriptResult headless = onHeadlessPlatform(false);
  int status = headless.status;
  // The window's run is worth making only after a clean headless one, since there is otherwise
  // nothing to compare it with.
  if (o.window && status == 0) {
    const ScriptResult shown = onHeadlessPlatform(true);
    // A failure of the second run itself comes before the comparison, which would only report its
    // consequences.
    status = shown.status ? shown.status : compareRuns(headless, shown);
    std::printf("%s\n", shown.log.empty() ? "no run in the window" : shown.log.back().c_str());
  }
  plat::Options real;
  real.backing = plat::Options::Backing::Real;
  // The runs left no platform behind, so the real one is set up again for whatever the program
  // does after this command.
  plat::Platform::initialize(real);
  return status;
}

} // namespace zzplayer
