// Remote documents and the web-content kinds: what the HTTP bridge posts
// while a remote PDF opens, ranged reads through the bridge, and the ZIP of
// HTML document.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/LMHTMLDocument.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZIPHTMLDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"

namespace zzplayer {

namespace {

const char *const rangeUsage = "usage: zzplayer range URL FROM TO\n";

// Tells by the scheme prefix whether a file is fetched through the bridge. A plain path matches
// none, which leaves RemoteOpenWatch idle.
bool remoteAddress(const std::string &file) {
  for (const char *scheme : {"http:", "https:", "didaz:", "zopdfs:"}) {
    if (lm::startsWith(file, scheme)) return true;
  }
  return false;
}

} // namespace

// Must be built before the document is opened, or the first posts are missed. For a local file it
// returns at once and leaves seen empty, which print() takes as the sign that there is nothing to
// tell.
RemoteOpenWatch::RemoteOpenWatch(const std::string &file, const std::string &downloadTo) {
  if (!remoteAddress(file)) return;
  RWHttpBridgeImpl::registerClass();
  if (!downloadTo.empty()) LMHTTPConfig::defaultConfig()->setDownloadFileURL("file://" + downloadTo);
  for (const char *name : {"downloadOpenStart", "openProgress", "downloadOpenEnd"}) {
    // The blocks capture this, so the watch must stay at the same address for as long as its
    // observations last.
    seen.push_back(
        plat::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const plat::Notification &n) {
          std::string line = n.name;
          if (n.name == "openProgress" && n.object) {
            // One line for a run of progress posts: the last value.
            char value[32];
            std::snprintf(value, sizeof value, " %.3f", (double)*n.objectAs<float>());
            // A progress line directly before this one is replaced: posts of 0.1, 0.5 and 1 in a
            // row leave just "openProgress 1.000". Another post in between ends the run, and both
            // values stay.
            if (!posts.empty() && posts.back().rfind("openProgress", 0) == 0) posts.pop_back();
            line += value;
          } else if (n.name == "downloadOpenEnd") {
            // The end post carries a string when something went wrong, and no object on success.
            line += n.object ? " \"" + *n.objectAs<std::string>() + "\"" : " (success)";
          }
          posts.push_back(line);
        }));
  }
}

RemoteOpenWatch::~RemoteOpenWatch() = default;

void RemoteOpenWatch::print(const std::string &localURL) const {
  if (seen.empty()) return;
  for (const std::string &p : posts) std::printf("post: %s\n", p.c_str());
  // The defaults are looked up under the SHA-256 hex of the local URL, so localURL must be spelled
  // exactly as when the value was stored.
  const std::string remembered = plat::UserDefaults::standard().string(plat::text::sha256Hex(localURL));
  std::printf("remembered: %s\n", remembered.empty() ? "(none)" : remembered.c_str());
}

// Takes the URL and two offsets, without the command's name. Returns 2 for bad arguments, 0 when
// the range request was queued and 1 when it was not.
int cmdRange(int argc, char **argv) {
  if (argc != 3) {
    std::fputs(rangeUsage, stderr);
    return 2;
  }
  char *end1 = nullptr;
  char *end2 = nullptr;
  const long from = std::strtol(argv[1], &end1, 10);
  const long to = std::strtol(argv[2], &end2, 10);
  // Text after a number, as in "12x", leaves its end pointer on a character and is refused. The
  // upper limit, with from <= to, keeps both casts to 32 bits below exact. Equal offsets pass.
  if (*end1 || *end2 || from < 0 || to < from || to > 0x7fffffffL) {
    std::fputs(rangeUsage, stderr);
    return 2;
  }
  std::vector<std::string> errors;
  // Errors are collected rather than printed as they arrive, so they come out after the read line,
  // whenever they were posted.
  plat::Observation blockErrors = plat::NotificationCenter::defaultCenter().addObserver(
      "fastBlockError", nullptr, [&](const plat::Notification &n) { errors.push_back(*n.objectAs<std::string>()); });
  RWHttpBridgeImpl bridge;
  bool ranges = false;
  std::int64_t length = -1;
  // The probe's answer is only printed; the range is requested whatever it says. A length that the
  // bridge does not fill in shows as -1.
  const bool probed = bridge.openCanRangeReqContentLength(argv[0], &ranges, &length);
  std::printf("probe: %s, ranges %s, length %lld, name %s\n", probed ? "YES" : "NO", ranges ? "YES" : "NO",
              (long long)length, bridge.fileName().c_str());
  std::int64_t got = -1;
  const bool queued = bridge.openFromOffsetToOffsetContentLength(argv[0], (std::int32_t)from, (std::int32_t)to, &got);
  std::printf("range: %s, content length %lld\n", queued ? "YES" : "NO", (long long)got);
  std::string bytes;
  unsigned char buffer[65536];
  if (queued) {
    for (;;) {
      const std::int32_t n = bridge.readLength(buffer, (std::int32_t)sizeof buffer);
      // Zero and a negative count both end the reading, and the bytes gathered so far are kept and
      // hashed. With nothing queued, the hash is that of an empty string.
      if (n <= 0) break;
      bytes.append((const char *)buffer, (std::size_t)n);
    }
  }
  std::printf("read: %zu bytes, sha256 %s\n", bytes.size(), plat::text::sha256Hex(bytes).c_str());
  for (const std::string &e : errors) {
    if (e != "fastBlockErrorReadDataQueueZero") std::printf("fastBlockError: %s\n", e.c_str());
  }
  // The status follows the queueing alone; a short read or a posted error shows in the output but
  // does not change it.
  return queued ? 0 : 1;
}

// Returns 2 for a kind that is not video, audio or webvideo. The steps run in a fixed order: open,
// poster, play, close, with the state flags printed after each step but the poster.
int openMedia(const OpenOptions &o, bool close, plat::Size poster, const std::string &posterOut, bool play) {
  std::shared_ptr<LMDocument> doc;
  if (o.kind == "video") doc = std::make_shared<LMVideoDocument>();
  if (o.kind == "audio") doc = std::make_shared<LMAudioDocument>();
  if (o.kind == "webvideo") doc = std::make_shared<LMHTMLDocument>();
  if (!doc) return 2;
  std::vector<std::string> completions;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "openCompletion", nullptr, [&](const plat::Notification &) { completions.push_back("openCompletion"); });
  doc->setPath(o.file);
  doc->open();
  // The flags are read from the document at each call, so one block serves to show them before,
  // during and after playing.
  auto states = [&](const char *when) {
    std::printf("%s: opened %s, stop %s, pause %s\n", when, doc->isOpened() ? "YES" : "NO",
                doc->isStop() ? "YES" : "NO", doc->isPause() ? "YES" : "NO");
  };
  std::printf("code: %d\n", doc->isOpened() ? 0 : doc->openErrorCode().value_or(-1));
  std::printf("docID: %s\n", doc->docID().c_str());
  std::printf("pageCount: %d\n", doc->getPageCount());
  std::shared_ptr<LMPage> page = doc->page(1);
  const plat::Rect b = page ? page->getBounds() : plat::Rect{};
  std::printf("bounds: %s %s %s %s\n", lm::toString(b.origin.x).c_str(), lm::toString(b.origin.y).c_str(),
              lm::toString(b.size.width).c_str(), lm::toString(b.size.height).c_str());
  std::printf("duration: %s\n", lm::toString(doc->duration()).c_str());
  std::printf("repeatCount: %ld\n", doc->repeatCount());
  for (const std::string &c : completions) std::printf("notification: %s\n", c.c_str());
  states("opened");
  if (!posterOut.empty()) {
    plat::ImageRef image = doc->getPosterImage(poster);
    std::optional<std::string> png = image ? image->pngData() : std::nullopt;
    // "none" covers three cases: no image, an image that gives no PNG data, and a file that could
    // not be written. None of them changes the exit status.
    if (!png || !plat::FileManager::writeAtomically(posterOut, *png)) {
      std::printf("poster: none\n");
    } else {
      std::printf("poster: %s %s\n", lm::toString(image->size().width).c_str(),
                  lm::toString(image->size().height).c_str());
    }
  }
  if (play && doc->isOpened()) {
    doc->play();
    states("playing");
    // Until the media ends (a bound of its duration and a little more).
    const double limit = doc->duration() * std::max<long>(1, doc->repeatCount()) + 5;
    // Runs the loop in steps of 0.1 s up to the limit and leaves early if the document is no
    // longer open. A duration of 12.5 s repeated twice gives 30 s; a repeat count of 0 counts as
    // one pass, giving 17.5 s.
    for (double t = 0; t < limit && doc->isOpened(); t += 0.1) plat::MainLoop::main().runFor(0.1);
    states("after play");
  }
  if (close) {
    doc->close();
    states("closed");
  }
  // The error code is used rather than isOpened(), which close() may already have turned false. No
  // code counts as success.
  return doc->openErrorCode().value_or(0) == 0 ? 0 : 1;
}

int openWebContent(const OpenOptions &o, bool close) {
  auto doc = std::make_shared<LMZIPHTMLDocument>();
  doc->setPath(o.file);
  doc->open();
  // Kept from before close(), since the page count line and the exit status both depend on how the
  // open went.
  const bool opened = doc->isOpened();
  std::printf("opened: %s\n", opened ? "YES" : "NO");
  std::printf("docID: %s\n", doc->docID().c_str());
  std::printf("folder: %s\n", doc->unpackFolder().c_str());
  std::printf("openedPath: %s\n", doc->openedPath().c_str());
  // The model counts one page whether or not it opened.
  std::printf("pageCount: %d\n", opened ? doc->getPageCount() : 0);
  std::printf("duration: %s\n", lm::toString(doc->duration()).c_str());
  std::printf("repeatCount: %ld\n", doc->repeatCount());
  // The size is just a request to see whether there is a poster at all; the image itself is
  // dropped.
  std::printf("poster: %s\n", doc->getPosterImage({100, 100}) ? "yes" : "none");
  if (close) {
    doc->close();
    std::printf("closed: %s\n", doc->isOpened() ? "NO" : "YES");
  }
  return opened ? 0 : 1;
}

} // namespace zzplayer
