// A PDF page model: its geometry, label and permissions, its page image,
// tile mosaic, thumbnail or print image, the conversions between bounds and
// page space, and the mosaic shown in a GTK window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFooter.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"

namespace zzplayer {

namespace {

// Two commands inspect a single page: one prints its properties and makes a picture of it, the
// other sends points and rectangles from bounds space to document space and back. Both set the
// main screen's scale before opening the document, and the page command also prepares the page
// configuration by then. Its picture comes from one of four sources and then goes to a PNG file if
// one was named; a window is optional and draws its own mosaic. drawMosaic serves both the bitmap
// and the window, so the two share one tile layout. The renderer clone counts are read while the
// document is still open.
const char *const pageUsage =
    "usage: zzplayer page FILE... [-p PW] [--kind zip|images|gif|frames] --page N [--zoom PERCENT] [--scale 1|2]\n"
    "                     [--tiles SIZE] [--thumb MAX] [--print W,H] [--footer H] [--bw DARKNESS] [-o OUT.png]\n"
    "                     [--window]\n";
const char *const coordsUsage = "usage: zzplayer coords FILE N X,Y... [-p PW] [--scale 1|2]\n";

std::string num(double v) { return lm::toString(v); }
std::string rect(const plat::Rect &r) {
  return "(" + num(r.origin.x) + ", " + num(r.origin.y) + ", " + num(r.size.width) + ", " + num(r.size.height) + ")";
}
std::string point(const plat::Point &p) { return "(" + num(p.x) + ", " + num(p.y) + ")"; }

// The whole text must be a number. strtod also accepts "inf" and "nan" and turns "1e400" into
// infinity, so isfinite refuses those. out is overwritten even when the result is false.
bool parseNumber(const char *text, double &out) {
  char *end = nullptr;
  out = std::strtod(text, &end);
  return end != text && !*end && std::isfinite(out);
}

// Splits at the first comma: "3,4.5" gives 3 and 4.5, while "3" and "3,4,5" fail. a may already be
// set when the second half fails.
bool parsePair(const char *text, double &a, double &b) {
  const char *comma = std::strchr(text, ',');
  if (!comma) return false;
  return parseNumber(std::string(text, comma).c_str(), a) && parseNumber(comma + 1, b);
}

} // namespace

bool writePng(const std::string &path, const plat::ImageRef &image) {
  std::optional<std::string> png = image ? image->pngData() : std::nullopt;
  // Tested before the file is opened, so a missing image or a failed encoding does not truncate a
  // file already at path.
  if (!png) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
  return static_cast<bool>(out);
}

namespace {

// A footer of one height whatever the width.
class FixedFooter : public LMFooter {
public:
  explicit FixedFooter(double h) : height(h) {}
  double heightWithWidth(double) override { return height; }

private:
  double height;
};

} // namespace

// A negative height leaves the configuration without a footer of its own, while 0 sets one with no
// height. The two cases are distinct, which is why callers use -1 for "not given".
std::shared_ptr<LMPageConfig> configWithFooter(double height) {
  auto config = std::make_shared<LMPageConfig>();
  if (height >= 0) config->setFooter(std::make_shared<FixedFooter>(height));
  return config;
}

// Draws the page row by row, one clipped square at a time, passing the full page bounds on each
// call and leaving the clip to pick out the tile. All three scale arguments must be above 0: they
// divide to give the step, and a step of 0 would never end the loops.
void drawMosaic(plat::GraphicsContext &context, LMPage &page, double zoomScale, double deviceScale, int tileSize) {
  const plat::Rect b = page.getBounds();
  const plat::Rect t{0, 0, b.size.width * zoomScale, b.size.height * zoomScale};
  // Tile sizes are given in device pixels. 256 pixels at device scale 2 and zoom 1.5 make 256 / 2
  // / 1.5 = 85.33 units, so a page 600 units wide takes 8 columns, the last one reaching past the
  // edge.
  const double side = tileSize / deviceScale / zoomScale; // a tile in bounds space
  for (double y = 0; y < b.size.height; y += side) {
    for (double x = 0; x < b.size.width; x += side) {
      // Each tile starts from the untouched state. Without the save and restore, the zoom would
      // multiply from tile to tile and each clip would be cut by the one before it.
      context.saveGState();
      context.scale(zoomScale, zoomScale);
      // Set after the scaling, because x, y and side are in bounds space.
      context.clipToRect({x, y, side, side});
      page.drawInContextBoundsTransformBounds(context, b, t);
      context.restoreGState();
    }
  }
}

namespace {

// The defaults double as "not given" marks. 0 does this for the page, tiles, thumbnail and print
// size, where it is not a usable value; footer and darkness use -1, because 0 is valid for both.
struct PageOptions {
  OpenOptions open;
  int pageNo = 0;
  double zoom = 100;
  int scale = 1;
  int tiles = 0;
  double thumb = 0;
  double printW = 0, printH = 0;
  double footer = -1;
  double darkness = -1;
  std::string out;
  bool window = false;
};

// Each branch checks its value within the condition, so an out-of-range one ends in
// parseOpenOption like an unknown word. Returns false for wrong usage, without printing anything.
bool parsePageOptions(int argc, char **argv, PageOptions &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    double v = 0;
    // Numbers are read as doubles, so "2" and "2.0" both name page 2, while "2.5" is refused.
    if (a == "--page" && hasValue && parseNumber(argv[i + 1], v) && v == std::floor(v)) {
      o.pageNo = static_cast<int>(v), ++i;
    } else if (a == "--zoom" && hasValue && parseNumber(argv[i + 1], v) && v > 0 && v <= 6400) {
      o.zoom = v, ++i;
    } else if (a == "--scale" && hasValue && (std::string(argv[i + 1]) == "1" || std::string(argv[i + 1]) == "2")) {
      o.scale = std::atoi(argv[++i]);
    } else if (a == "--tiles" && hasValue && parseNumber(argv[i + 1], v) && v >= 16 && v <= 4096) {
      o.tiles = static_cast<int>(v), ++i;
    } else if (a == "--thumb" && hasValue && parseNumber(argv[i + 1], v) && v > 0 && v <= 4096) {
      o.thumb = v, ++i;
    } else if (a == "--print" && hasValue && parsePair(argv[i + 1], o.printW, o.printH) && o.printW > 0 &&
               o.printH > 0 && o.printW <= 10000 && o.printH <= 10000) {
      ++i;
    } else if (a == "--footer" && hasValue && parseNumber(argv[i + 1], v) && v >= 0) {
      o.footer = v, ++i;
    } else if (a == "--bw" && hasValue && parseNumber(argv[i + 1], v) && v >= 0 && v <= 1) {
      o.darkness = v, ++i;
    } else if (a == "-o" && hasValue) {
      o.out = argv[++i];
    } else if (a == "--window") {
      o.window = true;
    } else if (!parseOpenOption(argc, argv, i, o.open)) {
      return false;
    }
  }
  // Pages are drawn of PDF and picture documents only.
  const std::string &k = o.open.kind;
  if (k != "pdf" && k != "zip" && k != "images" && k != "gif" && k != "frames") return false;
  // Several files are accepted only for the images kind; the other kinds take exactly one.
  return !o.open.file.empty() && o.pageNo != 0 && (o.open.more.empty() || k == "images");
}

} // namespace

int cmdPage(int argc, char **argv) {
  PageOptions o;
  if (!parsePageOptions(argc, argv, o)) {
    std::fputs(pageUsage, stderr);
    return 2;
  }
  plat::Screen::setMain(plat::Screen::main().frame(), o.scale);
  auto config = configWithFooter(o.footer);
  // A darkness, even 0, switches black and white on; there is no separate option for it.
  if (o.darkness >= 0) {
    config->setBlackAndWhite(true);
    config->setDarkness(o.darkness);
  }
  // Must be set before the document is opened, as openDocument receives it with the other options.
  o.open.config = config;
  if (o.open.kind != "pdf")
    return pagePictures(o.open, o.pageNo, o.zoom, o.scale, o.tiles, o.thumb, {o.printW, o.printH}, o.out, o.window);
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o.open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  std::printf("pageCount: %d\n", doc->getPageCount());
  // Bounds and footer are printed for any kind of page. The label, permissions and picture need
  // the cast below to succeed.
  std::shared_ptr<LMPage> any = doc->page(o.pageNo);
  if (!any) {
    std::fprintf(stderr, "zzplayer: no page %d\n", o.pageNo);
    doc->close();
    return 1;
  }
  std::printf("bounds: %s\n", rect(any->getBounds()).c_str());
  std::printf("footer: %s\n", any->isFooter() ? "YES" : "NO");
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(any);
  int status = 0;
  if (page) {
    std::printf("label: %s\n", page->pageLabel().c_str());
    std::printf("permissions: print %s, copy %s, change %s, add %s, save %s\n",
                doc->isPrintAble().value_or(false) ? "YES" : "NO", doc->isCopyAble().value_or(false) ? "YES" : "NO",
                doc->isChangeAble().value_or(false) ? "YES" : "NO", doc->isAddAble().value_or(false) ? "YES" : "NO",
                doc->isSaveAble().value_or(false) ? "YES" : "NO");
    // A percentage becomes a factor: 150 gives 1.5.
    const double zoomScale = o.zoom / 100;
    plat::ImageRef output;
    // The first match wins: thumbnail, then print, then tiles, then the plain page image. With
    // both --thumb and --tiles, only the thumbnail is made.
    if (o.thumb > 0) {
      auto request = std::make_shared<LMImage>(0, 0, 8, 24);
      // The limit is a square, with --thumb as both its width and its height.
      request->setMaxSize({o.thumb, o.thumb});
      std::shared_ptr<LMImage> thumbnail = page->getThumbnailImage(request);
      if (thumbnail)
        std::printf("thumbnail: %llu x %llu\n", (unsigned long long)thumbnail->width(),
                    (unsigned long long)thumbnail->height());
      output = thumbnail ? thumbnail->image() : nullptr;
    } else if (o.printW > 0) {
      // The print bitmap is made at scale 1 whatever --scale says, with one unit of the paper size
      // to a pixel.
      auto context = plat::BitmapContext::create({o.printW, o.printH}, true, 1);
      if (context) {
        page->printInContextPaperSize(*context, {o.printW, o.printH});
        output = context->makeImage();
      }
    } else if (o.tiles > 0) {
      const plat::Rect b = page->getBounds();
      // The size is the zoomed page: bounds of 600 x 800 at 150 percent give 900 x 1200, with the
      // device scale passed separately.
      auto context = plat::BitmapContext::create({b.size.width * zoomScale, b.size.height * zoomScale}, true, o.scale);
      if (context) {
        drawMosaic(*context, *page, zoomScale, o.scale, o.tiles);
        output = context->makeImage();
      }
      std::printf("needDisplayTile: %s\n", page->needDisplayTile() ? "YES" : "NO");
    } else {
      const plat::Rect b = page->getBounds();
      std::shared_ptr<LMImage> image =
          page->getPageImageWithBounds({0, 0, b.size.width * zoomScale, b.size.height * zoomScale});
      output = image ? image->image() : nullptr;
    }
    if (output) std::printf("image: %d x %d\n", output->pixelWidth(), output->pixelHeight());
    // An absent picture is an error only if a file was asked for; without -o the image line is
    // simply left out.
    if (!o.out.empty() && !writePng(o.out, output)) {
      std::fprintf(stderr, "zzplayer: nothing written to %s\n", o.out.c_str());
      status = 1;
    }
    // Independent of the picture chosen above: the window shows the mosaic even with --thumb or
    // --print. Tiles are 256 pixels wide if --tiles is absent.
    if (o.window && showMosaicInWindow(*page, zoomScale, o.scale, o.tiles > 0 ? o.tiles : 256) != 0) status = 1;
    // Read last, so the count includes any rendering done for the window.
    std::printf("engine renders: %ld\n", page->engineRenders());
  }
  // Must be read before close. "none" stands for an engine that does not exist, as distinct from
  // one with 0 clones.
  auto clones = [](DiDAZZezevo_lib *e) { return e ? std::to_string(e->NumRendererClones()) : std::string("none"); };
  std::printf("clones left: main %s, page %s, thumbnail %s\n", clones(doc->mainEngine()).c_str(),
              clones(doc->pageEngine()).c_str(), clones(doc->thumbEngine()).c_str());
  doc->close();
  return status;
}

int cmdCoords(int argc, char **argv) {
  OpenOptions open;
  int pageNo = 0;
  int scale = 1;
  std::vector<plat::Point> points;
  for (int i = 0; i < argc; ++i) {
    double x = 0, y = 0, v = 0;
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc && (std::string(argv[i + 1]) == "1" || std::string(argv[i + 1]) == "2")) {
      scale = std::atoi(argv[++i]);
    } else if (!open.file.empty() && pageNo == 0 && parseNumber(argv[i], v) && v == std::floor(v)) {
      pageNo = static_cast<int>(v);
    } else if (pageNo != 0 && parsePair(argv[i], x, y)) {
      points.push_back({x, y});
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(coordsUsage, stderr);
      return 2;
    }
  }
  if (open.file.empty() || pageNo == 0 || points.empty()) {
    std::fputs(coordsUsage, stderr);
    return 2;
  }
  plat::Screen::setMain(plat::Screen::main().frame(), scale);
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(pageNo));
  if (!page) {
    std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  std::printf("bounds: %s\n", rect(page->getBounds()).c_str());
  for (const plat::Point &p : points) {
    // A failed conversion prints as (0, 0). The result is converted back at once, so the output
    // shows whether the round trip returns to p.
    const plat::Point d = page->documentPoint(p).value_or(plat::Point{});
    const plat::Point back = page->boundsPoint(d).value_or(plat::Point{});
    std::printf("documentPoint %s = %s; boundsPoint %s = %s\n", point(p).c_str(), point(d).c_str(), point(d).c_str(),
                point(back).c_str());
  }
  if (points.size() >= 2) {
    // The first two points are opposite corners: 10,20 and 110,70 give origin (10, 20) and size
    // 100 x 50. A second point to the left of or above the first gives a negative size. Further
    // points are converted only singly.
    const plat::Rect r{points[0].x, points[0].y, points[1].x - points[0].x, points[1].y - points[0].y};
    const plat::Rect d = page->documentRect(r).value_or(plat::Rect{});
    std::printf("documentRect %s = %s; boundsRect %s = %s\n", rect(r).c_str(), rect(d).c_str(), rect(d).c_str(),
                rect(page->boundsRect(d).value_or(plat::Rect{})).c_str());
  }
  std::printf("boundsAccuracyRect %s at 100 = %s\n", rect(page->getBounds()).c_str(),
              rect(page->boundsAccuracyRectZoom(page->getBounds(), 100)).c_str());
  doc->close();
  return 0;
}

} // namespace zzplayer
