// Opening a PDF model: by path or URL, bytes, an input stream or a data
// provider, with what the model reports.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/NotificationCenter.h"

namespace zzplayer {

namespace {

const char *const openUsage =
    "usage: zzplayer open FILE|URL... [-p PASSWORD] [--road path|bytes|stream|provider] [--parse-only]\n"
    "                     [--kind zip|images|gif|frames|ziphtml|video|audio|webvideo]\n"
    "                     [--footer H] [--download-to FILE] [--poster W,H OUT.png] [--play] [--close]\n";

std::string yesNo(bool v) { return v ? "YES" : "NO"; }

} // namespace

// The password, parse flag and page configuration are set before the source, and open comes last
// so that it finds them all. The document is returned even when opening failed, so callers must
// ask isOpened.
std::shared_ptr<LMZPDFDocument> openDocument(const OpenOptions &o) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPassword(o.password);
  doc->setParseOnlyOpen(o.parseOnly);
  if (o.config) doc->setPageConfig(o.config);
  if (o.road == "path") {
    doc->setPath(o.file);
  } else if (o.road == "bytes") {
    std::ifstream in(o.file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened gives null data, while an empty file gives an empty string, so
    // the two stay distinct for the model.
    doc->setData(in ? std::make_shared<const std::string>(bytes.str()) : nullptr);
  } else if (o.road == "stream") {
    // This road sets the path as well as the stream, so the document has both when it opens.
    doc->setPath(o.file);
    doc->setInputStream(std::make_shared<std::ifstream>(o.file, std::ios::binary));
  } else {
    // Reached for any road not named above; parseOpenOption lets only "provider" through to here.
    // The provider is told its document before the document is given the provider.
    auto provider = std::make_shared<LMDataProvider>(o.file);
    provider->setDoc(doc);
    doc->setDataProvider(provider);
  }
  doc->open();
  return doc;
}

// Accepts decimal text that is used up completely and lies in lo to hi, both included. With 1 to
// 10, "10" passes while "11" and "5a" fail. out is overwritten even on failure, so use it only
// after true.
bool wholeNumber(const char *text, long lo, long hi, long &out) {
  char *end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && !*end && out >= lo && out <= hi;
}

// The empty text needs its own test: strtod then leaves end at the terminator, which looks like a
// complete parse. "1e3" gives 1000, "3pt" fails, and out is written either way.
bool readNumber(const std::string &text, double &out) {
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end;
}

bool positiveInt(const char *text, int *out) {
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The upper bound keeps the cast to int lossless where long is wider. On refusal *out stays as
  // it was.
  if (errno || end == text || *end || v < 1 || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool sizeArgument(const char *text, plat::Size &out) {
  double w = 0, h = 0;
  char tail = 0;
  // The extra %c catches trailing text: "800x600" converts 2 items and passes, "800x600p" converts
  // 3 and is refused.
  if (std::sscanf(text, "%lfx%lf%c", &w, &h, &tail) != 2) return false;
  // Written as a negated test so that a NaN, for which each comparison is false, is refused too.
  if (!(w >= 1 && h >= 1 && w <= 10000 && h <= 10000)) return false;
  // Fractions are cut, not rounded: "800.9x600" becomes 800 x 600. The lower bound of 1 means
  // neither side can become 0.
  out = {std::floor(w), std::floor(h)};
  return true;
}

// Handles the argument at i and moves i onto an option's value when it takes one, so the caller's
// own ++i then steps past both. False means unknown or incomplete: a final "-p" has no value,
// fails the first test and is refused for its leading dash.
bool parseOpenOption(int argc, char **argv, int &i, OpenOptions &o) {
  const std::string a = argv[i];
  if (a == "-p" && i + 1 < argc) {
    o.password = argv[++i];
  } else if (a == "--road" && i + 1 < argc) {
    o.road = argv[++i];
    // The value is stored before it is checked, so o is not usable after false.
    if (o.road != "path" && o.road != "bytes" && o.road != "stream" && o.road != "provider") return false;
  } else if (a == "--parse-only") {
    o.parseOnly = true;
  } else if (a == "--kind" && i + 1 < argc) {
    o.kind = argv[++i];
    if (o.kind != "pdf" && o.kind != "zip" && o.kind != "images" && o.kind != "gif" && o.kind != "frames" &&
        o.kind != "ziphtml" && o.kind != "video" && o.kind != "audio" && o.kind != "webvideo")
      return false;
  } else if (o.file.empty() && (a.empty() || a[0] != '-')) {
    // The first plain word becomes the file and later ones collect in more, which cmdOpen accepts
    // only for the images kind.
    o.file = a;
  } else if (!a.empty() && a[0] != '-') {
    o.more.push_back(a);
  } else {
    return false;
  }
  return true;
}

int cmdOpen(int argc, char **argv) {
  OpenOptions o;
  bool close = false;
  // -1 stands for no footer given; a typed footer must be 0 or more, so the two cannot be
  // confused.
  double footer = -1;
  std::string downloadTo;
  std::string posterOut;
  plat::Size poster;
  bool play = false;
  for (int i = 0; i < argc; ++i) {
    char *end = nullptr;
    if (std::strcmp(argv[i], "--close") == 0) {
      close = true;
    } else if (std::strcmp(argv[i], "--play") == 0) {
      play = true;
    } else if (std::strcmp(argv[i], "--poster") == 0 && i + 2 < argc &&
               std::sscanf(argv[i + 1], "%lf,%lf", &poster.width, &poster.height) == 2) {
      posterOut = argv[i + 2];
      i += 2;
    } else if (std::strcmp(argv[i], "--download-to") == 0 && i + 1 < argc) {
      downloadTo = argv[++i];
    } else if (std::strcmp(argv[i], "--footer") == 0 && i + 1 < argc &&
               (footer = std::strtod(argv[i + 1], &end), end != argv[i + 1] && !*end && footer >= 0)) {
      ++i;
    } else if (!parseOpenOption(argc, argv, i, o)) {
      std::fputs(openUsage, stderr);
      return 2;
    }
  }
  if (o.file.empty() || (!o.more.empty() && o.kind != "images")) {
    std::fputs(openUsage, stderr);
    return 2;
  }
  // Web content and media leave here, before the footer configuration, the remote watch and the
  // notification observer are set up.
  if (o.kind == "ziphtml") return openWebContent(o, close);
  if (o.kind == "video" || o.kind == "audio" || o.kind == "webvideo")
    return openMedia(o, close, poster, posterOut, play);
  // The picture kinds get a configuration even without a footer, passing -1. A plain PDF without
  // one leaves config unset, and openDocument then skips setPageConfig.
  if (footer >= 0 || o.kind != "pdf") o.config = configWithFooter(footer);
  if (o.kind != "pdf") return openPictures(o, close);
  // Built before the document opens and asked to print only after it has, so it spans the whole
  // open.
  const RemoteOpenWatch remote(o.file, downloadTo);

  std::vector<std::string> notifications;
  std::shared_ptr<LMZPDFDocument> doc;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "openCompletion", nullptr, [&](const plat::Notification &n) {
        // doc is still null while openDocument runs, so a notification sent during the open can
        // only be judged by whether it carries an object. Once doc is assigned, the object must be
        // that very document.
        const bool mine = doc ? n.object.get() == doc.get() : n.object != nullptr;
        notifications.push_back(std::string("openCompletion") + (mine ? " (this document)" : " (another object)"));
      });
  doc = openDocument(o);

  const bool opened = doc->isOpened();
  // A document that did not open and has no error code prints -1.
  std::printf("code: %d\n", opened ? LMZPDFDocument::openCodeOpened : doc->openErrorCode().value_or(-1));
  std::printf("docID: %s\n", doc->docID().c_str());
  std::printf("title: %s\n", doc->title().c_str());
  std::printf("path: %s\n", doc->path().c_str());
  std::printf("openedPath: %s\n", doc->openedPath().c_str());
  std::printf("pageCount: %d\n", doc->getPageCount());
  std::printf("encrypted: %s\n", yesNo(doc->hasPassword().value_or(false)).c_str());
  std::printf("duration: %s\n", lm::toString(doc->duration()).c_str());
  std::printf("repeatCount: %ld\n", doc->repeatCount());
  std::printf("loading: %d\n", doc->loading());
  std::printf("engines: main %s, page %s, thumbnail %s\n", doc->mainEngine() ? "yes" : "no",
              doc->pageEngine() && doc->pageEngine()->IsOpened() ? "open" : "no",
              doc->thumbEngine() && doc->thumbEngine()->IsOpened() ? "open" : "no");
  remote.print(doc->path());
  if (notifications.empty()) std::printf("notifications: none\n");
  for (const std::string &n : notifications) std::printf("notification: %s\n", n.c_str());
  if (close) {
    doc->close();
    std::printf("closed: %s\n", yesNo(!doc->isOpened() && doc->mainEngine() == nullptr).c_str());
  }
  // Uses the result taken before the optional close, so --close does not turn a good open into
  // status 1.
  return opened ? 0 : 1;
}

} // namespace zzplayer
