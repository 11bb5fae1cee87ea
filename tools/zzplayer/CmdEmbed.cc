// zzplayer embed: a document embedded in a page, shown by its link's player
// in the screen the mode names (0 floating, 1 full screen, 3 inline) over an
// 800 x 600 host view, through the annotation's view, the media behaviour,
// the player registry and the factory; prints what the screen became and
// the notifications with their times, writes the host's snapshot, and with
// --window shows the host in a GTK window and compares it with that
// snapshot.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMPlayerFactory.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/layer/Compositor.h"
#include "platform/view/View.h"

namespace zzplayer {
namespace {

const char *const embedUsage = "usage: zzplayer embed FILE.pdf PAGE --mode 0|1|3 [-o OUT.png] [--window]\n";
// Work budget of a wait (turns of the loop, never a time).
constexpr int maxEmbedRounds = 3000;
// Shared by the root view, the snapshot and the window, so that the picture and the window cover
// the same area.
const plat::Size hostSize{800, 600};

// Page 0 and mode -1 mean not given yet; the parser accepts neither as input.
struct EmbedOptions {
  std::string file;
  int page = 0;
  int mode = -1;
  std::string out;
  bool window = false;
};

bool parseEmbedOptions(int argc, char **argv, EmbedOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--mode" && more) {
      const std::string m = argv[++i];
      // Compared as text, so atoi sees only these three words and "01" or "2" is refused.
      if (m != "0" && m != "1" && m != "3") return false;
      o.mode = std::atoi(m.c_str());
    } else if (a == "-o" && more) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (o.file.empty()) {
      o.file = a;
    } else if (o.page == 0) {
      char *end = nullptr;
      const long n = std::strtol(a.c_str(), &end, 10);
      // The lower bound matters beyond plain sense: a stored 0 would read as a page still missing.
      // The upper bound keeps the cast to int lossless.
      if (end == a.c_str() || *end || n < 1 || n > 1000000) return false;
      o.page = static_cast<int>(n);
    } else {
      return false;
    }
  }
  return !o.file.empty() && o.page > 0 && o.mode >= 0;
}

std::string frameText(const plat::Rect &r) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f x %.2f", r.minX(), r.minY(), r.width(), r.height());
  return text;
}

// Holds the host side of one run. The options are kept by reference and must outlive the object,
// and the observers capture this, so it has to stay at one address while they are registered.
class Embed {
public:
  explicit Embed(const EmbedOptions &o) : options(o) {
    // Taken first, so printed times count from before the façade and the root view exist.
    start = plat::MainLoop::main().clock().now();
    facade = lumPDFPlayer::create();
    root = plat::View::create({0, 0, hostSize.width, hostSize.height});
    facade->setRootView(root);
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    for (const char *name : {"openCompletion", "LoadedScreen", "UnloadedScreen", "popupedPlayer", "dismissedPlayer"}) {
      std::string n = name;
      // The name is copied into each observer because the loop variable is gone by the time a
      // notification arrives.
      watched.push_back(centre.addObserver(n, nullptr, [this, n](const plat::Notification &note) {
        std::string what = n;
        if (n == "openCompletion") {
          auto d = note.objectAs<LMDocument>();
          // An open counts as the host's only if its document is the one player holds; while
          // player is still null it is labelled embedded. The number is the error code, or -1 if
          // there is none or the object is not a document.
          const bool host = d && player && d == player->doc();
          what +=
              std::string(host ? " host " : " embedded ") + std::to_string(d ? d->openErrorCode().value_or(-1) : -1);
        }
        if (n == "LoadedScreen" || n == "UnloadedScreen") what += note.object ? " (annotation view)" : " (no view)";
        heard.push_back(what);
        std::printf("%8.3f %s\n", plat::MainLoop::main().clock().now() - start, what.c_str());
      }));
    }
  }

  // Every scroll view of the tree laid out (the embedded one lies deep).
  static void layoutAll(plat::View &v) {
    // A view is laid out before its children are listed, so children added by that layout are
    // visited too. The list is a copy, so a child's layout may add or remove siblings without
    // upsetting the loop.
    if (auto *s = dynamic_cast<LMScrollView *>(&v)) s->layoutSubviews();
    const std::vector<std::shared_ptr<plat::View>> subs = v.subviews();
    for (const auto &sub : subs) layoutAll(*sub);
  }
  // A null document counts as not loading. On the headless platform queued steps must also have
  // run out; elsewhere the step executor is not asked.
  bool idle(const std::shared_ptr<LMDocument> &d) const {
    const bool loading = d && d->loading() > 0;
    return !loading && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending());
  }
  // Each round runs queued steps, then the main loop, then layout, and only then asks done, so the
  // test sees the effects of that round. It ends after 3000 rounds at the latest and does not say
  // whether done was reached, so callers check their condition again.
  void settle(const std::function<bool()> &done) {
    for (int i = 0; i < maxEmbedRounds; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      layoutAll(*root);
      if (done()) break;
    }
    // Five more rounds follow in either case, for work that the last round started.
    for (int i = 0; i < 5; ++i) {
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      layoutAll(*root);
    }
  }

  const EmbedOptions &options;
  double start = 0;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<plat::View> root;
  std::shared_ptr<LMDocumentPlayer> player;
  std::vector<plat::Observation> watched;
  std::vector<std::string> heard;
};

// The first annotation of the page whose link plays a document.
std::pair<std::shared_ptr<LMAnnotation>, std::shared_ptr<LMLink>> documentLink(LMDocument &d, int pageNo) {
  // A missing page gives a pair of null pointers, the same answer as a page without such a link.
  std::shared_ptr<LMPage> page = d.page(pageNo);
  if (!page) return {};
  for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) {
    if (!a) continue;
    // value_or returns a list of its own, which the loop keeps alive; an annotation without links
    // gives an empty one.
    for (const std::shared_ptr<LMLink> &l : a->getAllLinks().value_or(LMAnnotation::LinkList{})) {
      if (l && LMPlayerFactory::kindForContentsType(l->contentType(), [] { return false; }) == LMPlayerKind::Document)
        return {a, l};
    }
  }
  return {};
}

int runEmbed(const EmbedOptions &o) {
  lmcontrol::registerAnnotationViews();
  auto config = std::make_shared<LMPageConfig>();
  // The host opens on the page being searched, since the run later needs the on-screen view of an
  // annotation there.
  config->setInitPageNo(o.page);
  config->setNoSave(true);
  config->setBackgroundColor(plat::Color::gray(0.3));
  config->setFloatingPopupBackgroundColor(plat::Color::gray(0, 0.5));

  Embed e(o);
  e.player = LMDocumentPlayer::initWithPath(o.file, e.facade);
  e.player->loadView(e.root, config, 0);
  // The document is fetched from the player in each round, because it may not exist when the wait
  // starts.
  e.settle([&] { return e.player->isLoaded() && e.idle(e.player->doc()); });
  std::shared_ptr<LMDocument> d = e.player->doc();
  // Needed after the wait, which also ends when its rounds are used up.
  if (!d || !e.player->isLoaded()) return std::fprintf(stderr, "zzplayer embed: cannot open %s\n", o.file.c_str()), 1;
  auto [annotation, link] = documentLink(*d, o.page);
  if (!link) return std::fprintf(stderr, "zzplayer embed: no document link on page %d\n", o.page), 1;
  // Replaces the link's own mode and has to come before playWithTouchPoint, which starts the
  // player for that link.
  link->setScreenMode(o.mode);
  std::shared_ptr<LMAnnotationView> view = LMAnnotationView::viewOf(annotation);
  if (!view) return std::fprintf(stderr, "zzplayer embed: annotation %d has no view\n", annotation->refNo()), 1;
  std::printf("link of annotation %d: %s, screen mode %d\n", annotation->refNo(), link->contentType().c_str(), o.mode);

  view->playWithTouchPoint(nullptr, {0, 0});
  // The new player is fetched from the registry by its link. A player of another class gives null
  // through the cast, as does a missing one.
  std::shared_ptr<LMDocumentPlayer> sub =
      std::dynamic_pointer_cast<LMDocumentPlayer>(LMPlayerManager::share()->playerWithLinkInCache(link));
  e.settle([&] {
    std::shared_ptr<LMDocument> sd = sub ? sub->doc() : nullptr;
    // The wait also ends when there is no embedded player or its document is not open, because
    // loading could then never be reached. Otherwise both documents must be idle, as the embedded
    // one is drawn inside the host.
    return !sd || !sd->isOpened() || (sub->isLoaded() && e.idle(sd) && e.idle(d));
  });
  // From here a failure only sets the status: the snapshot is still written and the teardown still
  // runs.
  int status = 0;
  if (!sub) {
    std::printf("no embedded player\n");
    status = 1;
  } else {
    std::shared_ptr<LMDocument> sd = sub->doc();
    std::shared_ptr<UIView> screen = sub->backgroundView();
    std::printf("embedded player: %d pages, loaded %s, popup %s\n", sd ? sd->getPageCount() : 0,
                sub->isLoaded() ? "yes" : "no", sub->isPopup().value_or(false) ? "yes" : "no");
    if (screen) {
      std::printf("screen %s in %s\n", frameText(screen->frame()).c_str(),
                  screen->superview() == e.root.get() ? "the root view" : "the annotation view");
      for (const auto &v : screen->subviews()) std::printf("  subview %s\n", frameText(v->frame()).c_str());
    } else {
      std::printf("no screen\n");
      status = 1;
    }
    if (std::shared_ptr<LMScrollView> s = sub->scrollView())
      std::printf("embedded page %d of %d shown\n", s->currentPageNo(), sd ? sd->getPageCount() : 0);
  }
  // Only the exact text "2" doubles the scale; GDK_SCALE unset, "1" or "3" all give 1.
  const int scale = std::getenv("GDK_SCALE") && std::string(std::getenv("GDK_SCALE")) == "2" ? 2 : 1;
  // Taken while the embedded player is still up, before the window is shown and before stop
  // removes anything.
  plat::ImageRef shot = plat::Compositor::snapshot(*e.root->layer(), hostSize, scale, true);
  if (!o.out.empty() && !writePng(o.out, shot)) {
    std::fprintf(stderr, "zzplayer embed: nothing written to %s\n", o.out.c_str());
    status = 1;
  }
  if (o.window && showSceneInWindow(e.root->layer(), hostSize, 0, nullptr) != 0) status = 1;

  // Held separately so that the embedded document's loading counter can still be read after its
  // player has stopped.
  std::shared_ptr<LMDocument> sd = sub ? sub->doc() : nullptr;
  // The embedded player stops first, while the observers still listen, so its closing
  // notifications are printed. The observations are dropped before the host closes, which keeps
  // the host's own out of the output.
  if (sub) sub->stop();
  // done is true at once, so this is one round plus the five that follow, six in all.
  e.settle([] { return true; });
  e.watched.clear();
  e.player->close(false);
  e.settle([] { return true; });
  std::printf("loading counters %d %d\n", d->loading(), sd ? sd->loading() : 0);
  // The shared registry is emptied last, when both players are finished with it.
  LMPlayerManager::install(nullptr);
  return status;
}

} // namespace

int cmdEmbed(int argc, char **argv) {
  EmbedOptions o;
  if (!parseEmbedOptions(argc, argv, o)) return std::fputs(embedUsage, stderr), 2;
  // A window needs the real platform, so this run does not go through the headless one; idle and
  // settle work with either.
  if (o.window) return runEmbed(o);
  return runOnHeadlessPlatform("embed", [&o] { return runEmbed(o); });
}

} // namespace zzplayer
