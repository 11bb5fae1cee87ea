// The picture documents: image archives, image lists, GIF and APNG, and
// frame animations, opened by path or bytes, with each page's entry or
// frame, bounds and delay; a page drawn as tiles, a thumbnail, a print or
// its page image.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFrameAnimationPage.h"
#include "Lib/Model/Page/LMZIPPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/graphics/BitmapContext.h"

namespace zzplayer {

namespace {

// Pages listed by open; the rest are counted.
constexpr int listedPages = 100;

std::string num(double v) { return lm::toString(v); }
std::string rect(const plat::Rect &r) {
  return "(" + num(r.origin.x) + ", " + num(r.origin.y) + ", " + num(r.size.width) + ", " + num(r.size.height) + ")";
}

// An unopenable file gives a null pointer, an empty file a non-null pointer to an empty string, so
// callers can tell the two apart.
LMBytes readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return std::make_shared<const std::string>(bytes.str());
}

// What a page shows: its entry, its frame, or its picture's kind.
std::string shownBy(LMDocument &doc, LMPage &page) {
  // The frame page is tested before the ZIP page and answers with more detail: number, delay and
  // transition as well as the entry. Either page may have no entry, which prints as "none".
  if (auto *frame = dynamic_cast<LMFrameAnimationPage *>(&page)) {
    std::shared_ptr<LMCompressDataEntry> e = frame->entry();
    return "entry " + (e ? e->name() : std::string("none")) + ", no " + std::to_string(frame->no()) + ", delay " +
           num(frame->delay()) + ", transition " + std::to_string(frame->transition());
  }
  if (auto *zip = dynamic_cast<LMZIPPage *>(&page)) {
    std::shared_ptr<LMCompressDataEntry> e = zip->entry();
    return "entry " + (e ? e->name() : std::string("none"));
  }
  if (auto *gif = dynamic_cast<LMGIFDocument *>(&doc)) {
    const std::vector<std::uint64_t> starts = gif->framePageStarts();
    const std::vector<std::size_t> numbers = gif->frameNumbers();
    // starts[i] is the first page of frame i, and the loop stops at the last frame whose start is
    // not past this page. With starts 1, 4, 6 and page 5, it steps to index 1 because 4 <= 5 and
    // stops because 6 > 5. Empty starts leave index 0.
    std::size_t frame = 0;
    while (frame + 1 < starts.size() && starts[frame + 1] <= static_cast<std::uint64_t>(page.pageNo())) ++frame;
    // Named as the file numbers it: a frame of delay 0 before it makes no
    // page but still counts.
    return "frame " + std::to_string(frame < numbers.size() ? numbers[frame] : frame);
  }
  // The footer is answered before the image list is asked, so imageObject is not called with a
  // footer's page number.
  if (page.isFooter()) return "footer";
  if (auto *list = dynamic_cast<LMImagesDocument *>(&doc)) {
    const LMImageObject object = list->imageObject(page.pageNo());
    if (const auto *p = std::get_if<std::string>(&object)) return "file " + plat::Paths::lastComponent(*p);
    if (std::holds_alternative<LMBytes>(object)) return "bytes";
    return "image";
  }
  return "-";
}

} // namespace

// Null means that the kind is not one of the four. A document that failed to open is still
// returned, so callers must check isOpened() and can read the error code from it.
std::shared_ptr<LMDocument> openPictureDocument(const OpenOptions &o) {
  std::shared_ptr<LMDocument> doc;
  if (o.kind == "zip") doc = std::make_shared<LMZIPDocument>();
  if (o.kind == "images") doc = std::make_shared<LMImagesDocument>();
  if (o.kind == "gif") doc = std::make_shared<LMGIFDocument>();
  if (o.kind == "frames") doc = std::make_shared<LMFrameAnimationDocument>();
  if (!doc) return nullptr;
  if (o.config) doc->setPageConfig(o.config);
  doc->setPassword(o.password);
  // Several files make one image list, with o.file first and the others in the order given. A
  // single images file takes the common path below.
  if (o.kind == "images" && !o.more.empty()) {
    std::vector<LMImageObject> list;
    std::vector<std::string> files{o.file};
    files.insert(files.end(), o.more.begin(), o.more.end());
    for (const std::string &f : files) {
      if (o.road == "bytes") {
        // A file that cannot be read still takes its place in the list, as null bytes, so the
        // later files keep their positions.
        list.emplace_back(readBytes(f));
      } else {
        list.emplace_back(f);
      }
    }
    std::static_pointer_cast<LMImagesDocument>(doc)->openWithArrayPassword(std::move(list), o.password);
    return doc;
  }
  if (o.road == "bytes") {
    // Bytes carry no file name, so the extension is handed over separately, before open() is
    // called.
    doc->setData(readBytes(o.file));
    doc->setPathExtension(plat::Paths::extension(o.file));
  } else {
    doc->setPath(o.file);
  }
  doc->open();
  return doc;
}

// Returns 0 when the document opened, 1 when it did not and 2 for an unknown kind. The details are
// printed even after a failed open, with -1 as the code when the document gives none.
int openPictures(const OpenOptions &o, bool close) {
  std::vector<std::string> notifications;
  std::shared_ptr<LMDocument> doc;
  // The observer is in place before the document is made, so posts sent during open() are caught.
  // It is declared after the two variables its block refers to, so it is destroyed before them.
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "openCompletion", nullptr, [&](const plat::Notification &n) {
        // While openPictureDocument is still running, doc is null and there is nothing to compare
        // with: a post with some object then counts as this document's. Once doc is assigned, the
        // pointers are compared.
        const bool mine = doc ? n.object.get() == doc.get() : n.object != nullptr;
        notifications.push_back(std::string("openCompletion") + (mine ? " (this document)" : " (another object)"));
      });
  doc = openPictureDocument(o);
  if (!doc) {
    std::fprintf(stderr, "zzplayer: no picture document of kind '%s'\n", o.kind.c_str());
    return 2;
  }
  // Read once here because close() below changes what isOpened() answers, while the exit status
  // must still tell how the open went.
  const bool opened = doc->isOpened();
  std::printf("code: %d\n", opened ? 0 : doc->openErrorCode().value_or(-1));
  std::printf("docID: %s\n", doc->docID().c_str());
  std::printf("title: %s\n", doc->title().c_str());
  std::printf("pageCount: %d\n", doc->getPageCount());
  std::printf("duration: %s\n", num(doc->duration()).c_str());
  std::printf("repeatCount: %ld\n", doc->repeatCount());
  if (notifications.empty()) std::printf("notifications: none\n");
  for (const std::string &n : notifications) std::printf("notification: %s\n", n.c_str());
  const int count = doc->getPageCount();
  for (int n = 1; n <= count && n <= listedPages; ++n) {
    std::shared_ptr<LMPage> page = doc->page(n);
    if (!page) {
      std::printf("page %d: none\n", n);
      continue;
    }
    std::printf("page %d: %s, bounds %s\n", n, shownBy(*doc, *page).c_str(), rect(page->getBounds()).c_str());
  }
  if (count > listedPages) std::printf("pages %d to %d not listed\n", listedPages + 1, count);
  if (close) {
    doc->close();
    // YES needs both signs of a closed document: isOpened() is false and page 1 can no longer be
    // had.
    std::printf("closed: %s\n", !doc->isOpened() && !doc->page(1) ? "YES" : "NO");
  }
  return opened ? 0 : 1;
}

// One kind of output is made per call: a thumbnail if thumb is positive, else a print, else tiles,
// else the page image. The order of the tests decides when several are asked for. Returns 2 for an
// unknown kind, 1 for a failure, otherwise 0.
int pagePictures(const OpenOptions &o, int pageNo, double zoom, int scale, int tiles, double thumb, plat::Size print,
                 const std::string &out, bool window) {
  std::shared_ptr<LMDocument> doc = openPictureDocument(o);
  if (!doc) {
    std::fprintf(stderr, "zzplayer: pages of a '%s' document are not drawn\n", o.kind.c_str());
    return 2;
  }
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  std::printf("pageCount: %d\n", doc->getPageCount());
  std::shared_ptr<LMPage> page = doc->page(pageNo);
  if (!page) {
    std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  const plat::Rect b = page->getBounds();
  std::printf("bounds: %s\n", rect(b).c_str());
  std::printf("footer: %s\n", page->isFooter() ? "YES" : "NO");
  std::printf("shows: %s\n", shownBy(*doc, *page).c_str());
  // The zoom comes in percent: 150 becomes 1.5, so a page of 600 x 800 is drawn 900 x 1200.
  const double zoomScale = zoom / 100;
  plat::ImageRef output;
  if (thumb > 0) {
    auto request = std::make_shared<LMImage>(0, 0, 8, 24);
    request->setMaxSize({thumb, thumb});
    std::shared_ptr<LMImage> thumbnail = page->getThumbnailImage(request);
    if (thumbnail)
      std::printf("thumbnail: %llu x %llu\n", static_cast<unsigned long long>(thumbnail->width()),
                  static_cast<unsigned long long>(thumbnail->height()));
    output = thumbnail ? thumbnail->image() : nullptr;
  } else if (print.width > 0) {
    // The paper's context is made at scale 1, so the scale argument plays no part in a print.
    if (auto context = plat::BitmapContext::create(print, true, 1)) {
      page->printInContextPaperSize(*context, print);
      output = context->makeImage();
    }
  } else if (tiles > 0) {
    if (auto context =
            plat::BitmapContext::create({b.size.width * zoomScale, b.size.height * zoomScale}, true, scale)) {
      drawMosaic(*context, *page, zoomScale, scale, tiles);
      output = context->makeImage();
    }
  } else {
    std::shared_ptr<LMImage> image =
        page->getPageImageWithBounds({0, 0, b.size.width * zoomScale, b.size.height * zoomScale});
    output = image ? image->image() : nullptr;
  }
  if (output) std::printf("image: %d x %d\n", output->pixelWidth(), output->pixelHeight());
  int status = 0;
  // A failed write sets the status but does not return, so the window is still shown and the
  // document still closed.
  if (!out.empty() && !writePng(out, output)) {
    std::fprintf(stderr, "zzplayer: nothing written to %s\n", out.c_str());
    status = 1;
  }
  // The window shows the page as a mosaic, whatever output was made above. Without a tile size, as
  // after a thumbnail or print, it takes 256.
  if (window && showMosaicInWindow(*page, zoomScale, scale, tiles > 0 ? tiles : 256) != 0) status = 1;
  doc->close();
  return status;
}

} // namespace zzplayer
