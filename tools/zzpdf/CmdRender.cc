// zzpdf render: pages drawn by the raster device into PNG or PPM files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands.h"
#include "PngFile.h"
#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

namespace zzpdf {

namespace {

constexpr double minDPI = 1;
constexpr double maxDPI = 4800;
// A page still drawing after this long is cut short: content that never
// ends must not hold the command forever.
constexpr double defaultPageSeconds = 60;

struct RenderArgs {
  DocArgs doc;
  std::string out;
  int first = 1;
  int last = 0; // 0: the last page
  double dpi = 72;
  double pageSeconds = defaultPageSeconds;
  bool antialias = true;
  int annotMode = 1; // -1 none, 0 the link layer, 1 all, 2 also those being edited
  bool print = false;
  bool layers = false;
  bool oneAnnot = false; // --annot: annotNum alone, or what lies under it
  int annotNum = 0;
  bool under = false;
  bool ignoreNoZoom = false;
};

// The abort callback of the interpreter and the rasteriser: true once the
// page's time is up.
struct Deadline {
  std::chrono::steady_clock::time_point end;
  bool passed = false;
  static int check(void *data) {
    Deadline *d = static_cast<Deadline *>(data);
    if (!d->passed && std::chrono::steady_clock::now() >= d->end) d->passed = true;
    return d->passed;
  }
};

int usageRender() {
  std::fprintf(stderr,
               "usage: zzpdf render FILE -o OUT [-p PASSWORD] [-f FIRST] [-l LAST] [-r DPI] [-t SECONDS] [--no-aa]\n"
               "       [--no-annots | --annots MODE] [--print] [--layers] [--annot NUM [--under] [--ignore-nozoom]]\n"
               "  OUT ends in .png or .ppm and holds %%d (the page number) when several pages\n"
               "  are rendered; /dev/null renders without writing; a page still drawing after\n"
               "  SECONDS (default %g) is cut short; MODE is -1 to 2\n",
               defaultPageSeconds);
  return 2;
}

bool parseRenderArgs(int argc, char **argv, RenderArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    bool hasValue = i + 1 < argc;
    if (int taken = parsePageOption(argc, argv, &i, &a->doc, &a->first, &a->last)) {
      if (taken < 0 || a->first < 1 || (opt == "-l" && a->last < 1)) return false;
    } else if (opt == "-o" && hasValue) {
      a->out = argv[++i];
    } else if (opt == "-r" && hasValue) {
      char *end = nullptr;
      a->dpi = std::strtod(argv[++i], &end);
      if (*end || !(a->dpi >= minDPI && a->dpi <= maxDPI)) return false;
    } else if (opt == "-t" && hasValue) {
      char *end = nullptr;
      a->pageSeconds = std::strtod(argv[++i], &end);
      if (*end || !(a->pageSeconds > 0 && a->pageSeconds <= 86400)) return false;
    } else if (opt == "--no-aa") {
      a->antialias = false;
    } else if (opt == "--no-annots") {
      a->annotMode = -1;
    } else if (opt == "--annots" && hasValue) {
      if (!parseInt(argv[++i], &a->annotMode) || a->annotMode < -1 || a->annotMode > 2) return false;
    } else if (opt == "--print") {
      a->print = true;
    } else if (opt == "--layers") {
      a->layers = true;
    } else if (opt == "--annot" && hasValue) {
      if (!parseInt(argv[++i], &a->annotNum)) return false;
      a->oneAnnot = true;
    } else if (opt == "--under") {
      a->under = true;
    } else if (opt == "--ignore-nozoom") {
      a->ignoreNoZoom = true;
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  if ((a->under || a->ignoreNoZoom) && !a->oneAnnot) return false;
  if (a->oneAnnot && a->layers) return false;
  return a->doc.file && !a->out.empty();
}

bool endsWith(const std::string &s, const char *suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The file name of one page: every "%d" replaced by the page number. The
// name is never used as a format, so other '%' signs stay as they are.
std::string pageFileName(const std::string &pattern, int page) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%d") == 0) {
      out += std::to_string(page);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool writePpm(const std::string &path, RasterBitmap *b, std::string *err) {
  FILE *f = zztest::createFileAnew(path);
  if (!f) {
    *err = "cannot create " + path;
    return false;
  }
  std::fprintf(f, "P6\n%d %d\n255\n", b->getWidth(), b->getHeight());
  bool ok = true;
  for (int y = 0; y < b->getHeight() && ok; ++y) {
    ok = std::fwrite(b->row(y), 3, (size_t)b->getWidth(), f) == (size_t)b->getWidth();
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::remove(path.c_str());
    *err = "cannot write " + path;
  }
  return ok;
}

// Whether the page holds an annotation of that object number.
bool holdsAnnot(Page *page, int num) {
  Annots *list = page->getAnnotList(nullptr, 0, 1);
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    if (list->getAnnot(i)->ref.num == num) return true;
  }
  return false;
}

// Draws one page as the arguments ask; false when there was nothing to
// draw (the annotation asked for is not on the page).
bool drawPage(const RenderArgs &a, Page *page, RasterOutputDev *dev, Deadline *deadline) {
  int printing = a.print ? 1 : 0;
  if (a.oneAnnot) {
    if (!holdsAnnot(page, a.annotNum)) return false;
    if (a.under) {
      page->displayAnnotBackground(dev, a.dpi, a.dpi, a.annotNum, a.ignoreNoZoom, Deadline::check, deadline);
    } else {
      page->displayAnnot(dev, a.dpi, a.dpi, a.annotNum, a.ignoreNoZoom, Deadline::check, deadline);
    }
    return true;
  }
  if (!a.layers || a.annotMode < 0) {
    // Content and the annotations. Each page is drawn once: the content runs
    // directly, since recording a display list to replay it a single time
    // costs time and memory.
    page->display(dev, a.dpi, a.dpi, 0, 0, 1, printing, 1, a.annotMode, -1, Deadline::check, deadline);
    return true;
  }
  // The background layer (content and links) as the renderer caches it,
  // on clean paper, then the annotation layer drawn over it.
  delete dev->takeBitmap();
  page->display(dev, a.dpi, a.dpi, 0, 0, 1, printing, 1, 0, -1, Deadline::check, deadline);
  dev->setBitmap(dev->takeBitmap(), 0);
  page->display(dev, a.dpi, a.dpi, 0, 0, 1, printing, 0, a.annotMode, -1, Deadline::check, deadline);
  return true;
}

} // namespace

int cmdRender(int argc, char **argv) {
  RenderArgs a;
  if (!parseRenderArgs(argc, argv, &a)) return usageRender();
  bool discard = a.out == "/dev/null";
  bool png = endsWith(a.out, ".png");
  if (!discard && !png && !endsWith(a.out, ".ppm")) {
    std::fprintf(stderr, "zzpdf: %s: the output name must end in .png or .ppm\n", a.out.c_str());
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a.doc, &code);
  if (!doc) return code;
  int last = a.last;
  if (!checkPageRange(a.doc, doc.get(), a.first, &last)) return 2;
  if (!discard && last > a.first && a.out.find("%d") == std::string::npos) {
    std::fprintf(stderr, "zzpdf: several pages need %%d in the output name\n");
    return 2;
  }
  if (!a.antialias) {
    globalParams->setAntialias("no");
    globalParams->setVectorAntialias("no");
  }

  unsigned char paper[3] = {255, 255, 255};
  int failed = 0, drawn = 0;
  {
    // One device for every page: fonts and glyphs stay cached across them.
    Deadline deadline;
    RasterOutputDev dev(RGB8, 1, 0, paper, 1, a.antialias ? 1 : 0, Deadline::check, &deadline);
    dev.startDoc(doc->getXRef());
    for (int p = a.first; p <= last; ++p) {
      Page *page = doc->getCatalog()->getPage(p);
      if (!page || !page->isOk()) {
        std::fprintf(stderr, "zzpdf: page %d cannot be read\n", p);
        ++failed;
        continue;
      }
      deadline.end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(a.pageSeconds));
      deadline.passed = false;
      if (!drawPage(a, page, &dev, &deadline)) continue;
      ++drawn;
      // A page cut short is still written: the user sees what was drawn.
      if (deadline.passed) {
        std::fprintf(stderr, "zzpdf: page %d: drawing stopped after %g s; the page is partial\n", p, a.pageSeconds);
        ++failed;
      } else if (dev.getErrorCode() != 0) {
        // Nothing worth showing was drawn (the page's bitmap was refused).
        std::fprintf(stderr, "zzpdf: page %d could not be drawn\n", p);
        ++failed;
        continue;
      }
      if (discard) continue;
      std::string name = pageFileName(a.out, p), err;
      if (refuseOverInput(name.c_str(), {a.doc.file})) return 1;
      RasterBitmap *b = dev.getBitmap();
      bool ok = png ? zztest::writePng(name, b->getWidth(), b->getHeight(), b->getDataPtr(), b->getRowStep(), &err)
                    : writePpm(name, b, &err);
      if (!ok) {
        std::fprintf(stderr, "zzpdf: page %d: %s\n", p, err.c_str());
        ++failed;
      }
    }
  }
  if (a.oneAnnot && !drawn) {
    std::fprintf(stderr, "zzpdf: no annotation %d on pages %d to %d\n", a.annotNum, a.first, last);
    return 1;
  }
  return failed ? 1 : 0;
}

} // namespace zzpdf
