// zzpdf render: pages drawn by the raster device into PNG or PPM files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands.h"
#include "PngFile.h"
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
               "  OUT ends in .png or .ppm and holds %%d (the page number) when several pages\n"
               "  are rendered; /dev/null renders without writing; a page still drawing after\n"
               "  SECONDS (default %g) is cut short\n",
               defaultPageSeconds);
  return 2;
}

bool parseRenderArgs(int argc, char **argv, RenderArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    bool hasValue = i + 1 < argc;
    if (opt == "-o" && hasValue) {
      a->out = argv[++i];
    } else if (opt == "-p" && hasValue) {
      a->doc.password = argv[++i];
    } else if (opt == "-f" && hasValue) {
      if (!parseInt(argv[++i], &a->first) || a->first < 1) return false;
    } else if (opt == "-l" && hasValue) {
      if (!parseInt(argv[++i], &a->last) || a->last < 1) return false;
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
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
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
  FILE *f = std::fopen(path.c_str(), "wb");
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
  int last = a.last ? a.last : doc->getNumPages();
  if (last > doc->getNumPages() || a.first > last) {
    std::fprintf(stderr, "zzpdf: %s has pages 1 to %d\n", a.doc.file, doc->getNumPages());
    return 2;
  }
  if (!discard && last > a.first && a.out.find("%d") == std::string::npos) {
    std::fprintf(stderr, "zzpdf: several pages need %%d in the output name\n");
    return 2;
  }
  if (!a.antialias) {
    globalParams->setAntialias("no");
    globalParams->setVectorAntialias("no");
  }

  unsigned char paper[3] = {255, 255, 255};
  int failed = 0;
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
      // Content and every annotation, through the document's display lists.
      deadline.end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(a.pageSeconds));
      deadline.passed = false;
      page->display(&dev, a.dpi, a.dpi, 0, 0, 1, 0, 1, 1, 1, Deadline::check, &deadline);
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
      RasterBitmap *b = dev.getBitmap();
      bool ok = png ? zztest::writePng(name, b->getWidth(), b->getHeight(), b->getDataPtr(), b->getRowStep(), &err)
                    : writePpm(name, b, &err);
      if (!ok) {
        std::fprintf(stderr, "zzpdf: page %d: %s\n", p, err.c_str());
        ++failed;
      }
    }
  }
  return failed ? 1 : 0;
}

} // namespace zzpdf
