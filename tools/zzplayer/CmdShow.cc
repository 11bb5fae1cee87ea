// zzplayer type and show: the document factory's answers for names and
// types, and a document opened through a document player into an 800 x 600
// host view, each notification and host block printed with its time
// (virtual without a window); --close closes it through the player.
#include <any>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMHTMLDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFWriter.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/view/View.h"

namespace zzplayer {

namespace {

const char *const showUsage = "usage: zzplayer show FILE [-p PASSWORD] [--page N] [--spread 1|2] [--footer] "
                              "[--at-index I] [--edit] [--close [--no-save]] [--window]\n";

// Work budget of a wait for the open (turns of the loop, never a time).
constexpr int maxShowRounds = 3000;
constexpr double footerHeight = 200;

const char *modelClass(const std::shared_ptr<LMDocument> &d) {
  if (!d) return "(none)";
  if (std::dynamic_pointer_cast<LMZPDFDocument>(d)) return "LMZPDFDocument";
  if (std::dynamic_pointer_cast<LMFrameAnimationDocument>(d)) return "LMFrameAnimationDocument";
  if (std::dynamic_pointer_cast<LMGIFDocument>(d)) return "LMGIFDocument";
  if (std::dynamic_pointer_cast<LMImagesDocument>(d)) return "LMImagesDocument";
  if (std::dynamic_pointer_cast<LMZIPDocument>(d)) return "LMZIPDocument";
  if (std::dynamic_pointer_cast<LMVideoDocument>(d)) return "LMVideoDocument";
  if (std::dynamic_pointer_cast<LMAudioDocument>(d)) return "LMAudioDocument";
  if (std::dynamic_pointer_cast<LMHTMLDocument>(d)) return "LMHTMLDocument";
  return "LMDocument";
}

// A name of the form major/minor under a known major type is a content
// type, not a file name.
bool looksLikeContentsType(const std::string &name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string::npos || name.find('/', slash + 1) != std::string::npos) return false;
  std::string major = name.substr(0, slash);
  for (char &c : major) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return major == "application" || major == "text" || major == "image" || major == "video" || major == "audio";
}

struct ShowOptions {
  OpenOptions open;
  int page = 1;
  long spread = 1;
  bool footer = false;
  long atIndex = 0;
  bool edit = false;
  bool close = false;
  bool noSave = false;
  bool window = false;
};

bool parseShowOptions(int argc, char **argv, ShowOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    long v = 0;
    if (a == "--page" && more && wholeNumber(argv[i + 1], -2147483647, 2147483647, v)) {
      o.page = static_cast<int>(v), ++i;
    } else if (a == "--spread" && more && wholeNumber(argv[i + 1], 1, 2, o.spread)) {
      ++i;
    } else if (a == "--at-index" && more && wholeNumber(argv[i + 1], -1, 2, o.atIndex)) {
      ++i;
    } else if (a == "--footer") {
      o.footer = true;
    } else if (a == "--edit") {
      o.edit = true;
    } else if (a == "--close") {
      o.close = true;
    } else if (a == "--no-save") {
      o.noSave = true;
    } else if (a == "--window") {
      o.window = true;
    } else if (!parseOpenOption(argc, argv, i, o.open) || o.open.road != "path" || o.open.kind != "pdf") {
      return false;
    }
  }
  return !o.open.file.empty() && o.open.more.empty() && (!o.noSave || o.close);
}

class Show {
public:
  explicit Show(const ShowOptions &o) : options(o) {
    start = plat::MainLoop::main().clock().now();
    host = plat::View::create({0, 0, 800, 600});
    // Two views of the host's own, so that --at-index shows where the
    // document's view goes.
    host->addSubview(plat::View::create({0, 0, 800, 600}));
    host->addSubview(plat::View::create({0, 0, 800, 600}));
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    watched.push_back(centre.addObserver("openCompletion", nullptr, [this](const plat::Notification &n) {
      int code = -1;
      if (auto d = n.objectAs<LMDocument>()) {
        code = d->openErrorCode().value_or(-1);
      } else if (auto found = n.userInfo.find(LMDocumentPlayer::openCompletionCodeKey); found != n.userInfo.end()) {
        code = std::any_cast<int>(found->second);
      }
      openCode = code;
      note("openCompletion " + std::to_string(code));
    }));
    watched.push_back(centre.addObserver("dismissedPlayer", nullptr,
                                         [this](const plat::Notification &) { note("dismissedPlayer"); }));
  }

  void note(const std::string &what) const {
    std::printf("%8.3f %s\n", plat::MainLoop::main().clock().now() - start, what.c_str());
  }

  void pump() {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    for (const auto &v : host->subviews()) {
      if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
  bool idle() const {
    std::shared_ptr<LMDocument> d = player ? player->doc() : nullptr;
    const bool loading = d && d->loading() > 0;
    return !loading && (!plat::Platform::isHeadless() || !plat::Platform::stepExecutor()->pending());
  }
  void settle() {
    for (int i = 0; i < maxShowRounds; ++i) {
      pump();
      if (openCode >= 0 && idle()) break;
    }
    for (int i = 0; i < 5; ++i) pump();
  }

  const ShowOptions &options;
  double start = 0;
  std::shared_ptr<plat::View> host;
  std::vector<plat::Observation> watched;
  std::shared_ptr<LMDocumentPlayer> player;
  int openCode = -1;
};

int runShow(const ShowOptions &o) {
  lumPDFWriter::installCloseWriter();
  lmcontrol::registerAnnotationViews();
  auto config = o.footer ? configWithFooter(footerHeight) : std::make_shared<LMPageConfig>();
  config->setInitPageNo(o.page);
  config->setDisplayPageCount(o.spread);
  config->setNoSave(o.noSave);
  if (o.window) config->setBackgroundColor(plat::Color::gray(0.3));

  Show show(o);
  auto loaded = std::make_shared<LMDocumentPlayer::PageBlock>(
      [&show](int pageNo) { show.note("loadedPage " + std::to_string(pageNo)); });
  auto changed = std::make_shared<LMDocumentPlayer::PageBlock>(
      [&show](int pageNo) { show.note("changedPage " + std::to_string(pageNo)); });
  auto willClose =
      std::make_shared<LMDocumentPlayer::WillCloseDocument>([&show](const std::shared_ptr<lumPDFWriter> &w) {
        std::shared_ptr<LMDocument> d = w ? w->doc() : nullptr;
        show.note(std::string("willCloseDocument writer ") + (d ? "on the document" : "none") +
                  (d ? ", " + std::to_string(d->getPageCount()) + " pages" : ""));
      });

  show.player = LMDocumentPlayer::initWithPath(o.open.file, nullptr);
  show.player->setPassword(o.open.password);
  show.player->setLoadedPage(loaded);
  show.player->setChangedPage(changed);
  show.player->setWillCloseDocument(willClose);
  show.player->loadView(show.host, config, o.atIndex);
  show.settle();

  int status = show.openCode == 0 ? 0 : 1;
  std::shared_ptr<LMDocument> d = show.player->doc();
  std::shared_ptr<LMScrollView> s = show.player->scrollView();
  if (s) {
    const auto &subs = show.host->subviews();
    long index = 0;
    while (index < static_cast<long>(subs.size()) && subs[static_cast<std::size_t>(index)] != s) ++index;
    std::printf("page count %d, current page %d, initial page %d, scroll view at index %ld of %zu\n",
                d ? d->getPageCount() : 0, s->currentPageNo(), config->initPageNo(), index, subs.size());
  } else {
    std::printf("no scroll view\n");
  }
  if (o.edit && d && show.openCode == 0) {
    const bool edited = d->putUserKey("zzplayer show", "edit").value_or(false);
    std::printf("edit %s, document modified %s\n", edited ? "made" : "refused", d->modify() ? "yes" : "no");
  }
  if (o.window && s && showSceneInWindow(show.host->layer(), {800, 600}, 0, nullptr) != 0) status = 1;

  const std::string file = o.open.file;
  const std::string before = plat::FileManager::read(file, 1u << 30).value_or("");
  if (o.close) {
    show.player->close();
    const std::string after = plat::FileManager::read(file, 1u << 30).value_or("");
    std::printf("%s\n", before == after ? "not saved" : "saved");
  } else {
    // Closed quietly, leaving the file as it was.
    show.watched.clear();
    config->setNoSave(true);
    show.player->close(false);
  }
  show.pump();
  if (d) std::printf("loading counter %d\n", d->loading());
  return status;
}

} // namespace

int cmdType(int argc, char **argv) {
  if (argc < 1) return std::fputs("usage: zzplayer type NAME...\n", stderr), 2;
  for (int i = 0; i < argc; ++i) {
    const std::string name = argv[i];
    if (looksLikeContentsType(name)) {
      std::printf("%s: type %s, model %s\n", name.c_str(), name.c_str(),
                  modelClass(LMDocumentFactory::documentWithContentsType(name)));
      continue;
    }
    const std::string type = LMDocumentFactory::contentsType(name);
    std::shared_ptr<LMDocument> d = LMDocumentFactory::documentWithPath(name);
    std::printf("%s: type %s, model %s", name.c_str(), type.c_str(), modelClass(d));
    if (d && !d->xfdfPath().empty()) std::printf(", path %s, xfdfPath %s", d->path().c_str(), d->xfdfPath().c_str());
    std::printf("\n");
  }
  return 0;
}

int cmdShow(int argc, char **argv) {
  ShowOptions o;
  if (!parseShowOptions(argc, argv, o)) return std::fputs(showUsage, stderr), 2;
  if (o.window) return runShow(o);
  return runOnHeadlessPlatform("show", [&o] { return runShow(o); });
}

} // namespace zzplayer
