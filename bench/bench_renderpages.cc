// Page rendering: every page of the corpus, with its annotations and form
// widgets, drawn at 150 dpi into an RGB bitmap through the raster device,
// one thread, nothing encoded. The first
// render of a document opens it and makes its fonts and images, running the
// content directly (as a one-shot render does) or recording a display list
// per page and replaying it; the second draws the same pages again from the
// document's caches and lists.
// Counters: CPU milliseconds per page (the machine may be shared), and the
// peak resident memory while the case ran. A last case writes each drawn
// page as the PNG file zzpdf render writes.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "BenchPeak.h"
#include "Corpus.h"
#include "EngineParams.h"
#include "Jbig2Writer.h"
#include "PdfBuilder.h"
#include "PngFile.h"
#include "TempDir.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

constexpr double dpi = 150;
const char *const corpusUserPassword = "openpassword";
unsigned char white[3] = {255, 255, 255};

void quiet(void *, ErrorCategory, int, const char *) {}

zztest::EngineParams &params() {
  static zztest::EngineParams p(zztest::EngineParams::resourceLines());
  return p;
}

struct OpenDoc {
  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<RasterOutputDev> dev;
};

bool openOne(const zztest::CorpusFile &f, OpenDoc *d) {
  GString pw(corpusUserPassword);
  d->doc.reset(new PDFDoc(new GString(f.path.c_str()), nullptr, f.encrypted ? &pw : nullptr));
  if (!d->doc->isOk()) return false;
  d->dev.reset(new RasterOutputDev(RGB8, 1, 0, white, 1, 1));
  d->dev->startDoc(d->doc->getXRef());
  return true;
}

// opListMode as Page::display takes it: -1 runs the content directly, 1
// records a display list and draws from it.
int renderDoc(OpenDoc &d, int opListMode) {
  int pages = 0;
  for (int i = 1; i <= d.doc->getNumPages(); ++i) {
    Page *page = d.doc->getCatalog()->getPage(i);
    if (!page) continue;
    page->display(d.dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, opListMode, nullptr, nullptr);
    ++pages;
  }
  return pages;
}

// The engine set up quietly; false (the case skipped) without the corpus.
bool corpusReady(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  if (zztest::corpusFiles().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return false;
  }
  return true;
}

using benchpeak::peakMegabytes;
using benchpeak::resetPeak;

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void setCounters(benchmark::State &state, int pages, double seconds) {
  state.counters["pages"] = pages;
  state.counters["ms_per_page"] = pages ? 1000.0 * seconds / pages : 0;
  state.counters["peak_MB"] = peakMegabytes();
}

// Each document opened, every page rendered once, closed: fonts, images
// and lists made afresh. Argument 0 draws directly, 1 through lists.
void BM_CorpusFirstRender(benchmark::State &state) {
  if (!corpusReady(state)) return;
  const int opListMode = state.range(0) ? 1 : -1;
  state.SetLabel(state.range(0) ? "display lists" : "direct");
  resetPeak();
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    pages = 0;
    for (const auto &f : zztest::corpusFiles()) {
      OpenDoc d;
      if (f.present && openOne(f, &d)) pages += renderDoc(d, opListMode);
    }
    seconds += cpuSeconds() - t0;
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusFirstRender)->ArgName("lists")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same pages drawn again from documents that have drawn them once.
void BM_CorpusSecondRender(benchmark::State &state) {
  if (!corpusReady(state)) return;
  resetPeak();
  std::vector<OpenDoc> docs;
  for (const auto &f : zztest::corpusFiles()) {
    OpenDoc d;
    if (!f.present || !openOne(f, &d)) continue;
    renderDoc(d, 1);
    docs.push_back(std::move(d));
  }
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    pages = 0;
    for (OpenDoc &d : docs) pages += renderDoc(d, 1);
    seconds += cpuSeconds() - t0;
  }
  setCounters(state, pages, seconds / (double)state.iterations());
}
BENCHMARK(BM_CorpusSecondRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every page drawn once beforehand, then written as PNG: CPU ms and
// kilobytes per page.
void BM_CorpusPagesAsPng(benchmark::State &state) {
  if (!corpusReady(state)) return;
  struct Picture {
    int w, h;
    std::vector<unsigned char> rgb;
  };
  std::vector<Picture> pictures;
  for (const auto &f : zztest::corpusFiles()) {
    OpenDoc d;
    if (!f.present || !openOne(f, &d)) continue;
    for (int i = 1; i <= d.doc->getNumPages(); ++i) {
      Page *page = d.doc->getCatalog()->getPage(i);
      if (!page) continue;
      page->display(d.dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
      RasterBitmap *b = d.dev->getBitmap();
      Picture p{b->getWidth(), b->getHeight(), {}};
      for (int y = 0; y < p.h; ++y) {
        const unsigned char *row = b->getDataPtr() + (size_t)y * b->getRowStep();
        p.rgb.insert(p.rgb.end(), row, row + (size_t)p.w * 3);
      }
      pictures.push_back(std::move(p));
    }
  }
  zztest::TempDir tmp;
  const std::string out = tmp.file("page.png");
  double seconds = 0, bytes = 0;
  for (auto _ : state) {
    for (const Picture &p : pictures) {
      std::string err;
      double t0 = cpuSeconds();
      bool ok = zztest::writePng(out, p.w, p.h, p.rgb.data(), p.w * 3, &err);
      seconds += cpuSeconds() - t0;
      if (!ok) {
        state.SkipWithError(err.c_str());
        return;
      }
      bytes += (double)std::filesystem::file_size(out);
    }
  }
  const double n = (double)pictures.size() * (double)state.iterations();
  state.counters["pages"] = (double)pictures.size();
  state.counters["ms_per_page"] = n ? 1000.0 * seconds / n : 0;
  state.counters["kB_per_page"] = n ? bytes / n / 1000.0 : 0;
}
BENCHMARK(BM_CorpusPagesAsPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A page built to stall: a tiling pattern whose cell (a 2 x 2 indexed
// image enlarged to 8000 units) is too large to stamp, stepped every 20
// units: some 190,000 tiles reach the page and each one enlarges the image
// over the whole page. Before the fix each tile scaled the whole picture
// (4000 x 4000 pixels at 36 dpi) and nothing bounded the tiles drawn as
// forms: the page took minutes.
std::string stallingPage() {
  const std::string cell = "q 8000 0 0 8000 0 0 cm /Im1 Do Q";
  const std::string content = "/Pattern cs /P1 scn 0 0 612 792 re f";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8000 8000] /XStep 20 /YStep 20 "
      "/Resources << /XObject << /Im1 6 0 R >> >> /Length " +
          std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <ff0000 0000ff>] "
      "/BitsPerComponent 1 /Length 2 >>\nstream\n\x40\x80\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void BM_StallingPage(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  char path[] = "/tmp/bench_stall_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  std::string pdf = stallingPage();
  bool written = write(fd, pdf.data(), pdf.size()) == (ssize_t)pdf.size();
  close(fd);
  if (!written) {
    unlink(path);
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  for (auto _ : state) {
    PDFDoc doc(new GString(path), nullptr, nullptr);
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc.getXRef());
    doc.getCatalog()->getPage(1)->display(&dev, 36, 36, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
  }
  unlink(path);
}
BENCHMARK(BM_StallingPage)->Unit(benchmark::kMillisecond);

// A scanned page: a JBIG2 image of 2,500 x 3,300 pixels (a printed page at
// 300 dpi, one generic region) filling a page of 600 x 792 points, drawn at
// 150 dpi, so reduced by half each way; as an image of 1-bit gray
// (argument 0) or as a stencil mask (1). Each iteration opens the document
// and draws the page once, as a one-shot render does.
std::string scanPage(bool mask) {
  using namespace jbig2w;
  const int w = 2500, h = 3300;
  Bytes data = pageInfo(0, w, h);
  Bytes region = regionInfo(w, h, 0, 0, 0);
  append(region, genericArithData(Image::textPage(w, h, 5), 0, AT::nominal(0), true));
  append(data, segment(1, 38, {}, region));
  const std::string image = "/Type /XObject /Subtype /Image /Width 2500 /Height 3300 /BitsPerComponent 1 " +
                            std::string(mask ? "/ImageMask true" : "/ColorSpace /DeviceGray") + " /Filter /JBIG2Decode";
  return zztest::PdfBuilder::documentWith(
      1, "",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 792] /Resources << /XObject << /Im0 4 0 R >> >> "
           "/Contents 5 0 R >>"},
       {4, zztest::PdfBuilder::streamBody(image, std::string(data.begin(), data.end()))},
       {5, zztest::PdfBuilder::streamBody("", "q 600 0 0 792 0 0 cm /Im0 Do Q")}});
}

void BM_ScanPage1Bit(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const bool mask = state.range(0) != 0;
  state.SetLabel(mask ? "stencil mask" : "1-bit gray");
  zztest::TempDir tmp;
  const std::string path = tmp.write("scan.pdf", scanPage(mask));
  resetPeak();
  double seconds = 0;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    PDFDoc doc(new GString(path.c_str()), nullptr, nullptr);
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc.getXRef());
    doc.getCatalog()->getPage(1)->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
    seconds += cpuSeconds() - t0;
  }
  setCounters(state, 1, seconds / (double)state.iterations());
}
BENCHMARK(BM_ScanPage1Bit)->ArgName("mask")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Transparency worst cases, drawn at 150 dpi with a decoded-image cache as
// the reader draws (argument 0: patterns, 1: soft-masked images).
// Patterns: 63 tiling patterns, one per rectangle of a 9 x 7 grid, each
// cell a transparency group (a form with /Group, translucent, under a
// luminosity soft mask). Images: 40 draws of soft-masked images, ten
// 300 x 300 images each drawn four times at one scale, half with a mask of
// their own size and half with a 600 x 600 mask. Counters: CPU ms per
// page, entries decoded, and the same page drawn by cairo (the reference)
// with the ratio.
std::string transparencyPage(bool images) {
  std::map<int, std::string> objs;
  std::string content, resources;
  if (!images) {
    // 5: the cell's group form; 6: its soft mask's group; 7: the state
    // with the mask; patterns from 10.
    objs[5] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 24 24] /Group << /S /Transparency /CS /DeviceRGB >> "
        "/Resources << /ExtGState << /G0 7 0 R >> >>",
        "/G0 gs 0.2 0.4 0.9 rg 2 2 20 20 re f 0.9 0.3 0.1 rg 6 6 12 12 re f");
    objs[6] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 24 24] /Group << /S /Transparency /CS /DeviceGray >>",
        "0.8 g 0 0 24 24 re f 0.3 g 4 4 16 16 re f");
    objs[7] = "<< /Type /ExtGState /ca 0.7 /SMask << /S /Luminosity /G 6 0 R >> >>";
    std::string patterns;
    for (int i = 0; i < 63; ++i) {
      const int x = 20 + (i % 9) * 64, y = 60 + (i / 9) * 100;
      patterns += "/P" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
      content += "/Pattern cs /P" + std::to_string(i) + " scn " + std::to_string(x) + " " + std::to_string(y) +
                 " 60 96 re f\n";
      objs[10 + i] = zztest::PdfBuilder::streamBody(
          "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 24] /XStep " +
              std::to_string(24 + i % 5) + " /YStep 24 /Resources << /XObject << /F 5 0 R >> >>",
          "/F Do");
    }
    resources = "/Pattern << " + patterns + ">>";
  } else {
    std::string xobjects;
    for (int k = 0; k < 10; ++k) {
      const int n = 300, m = k % 2 ? 600 : 300;
      std::string px((size_t)n * n * 3, '\0'), mask((size_t)m * m, '\0');
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          unsigned char *q = (unsigned char *)&px[((size_t)y * n + x) * 3];
          q[0] = (unsigned char)(x + k * 20), q[1] = (unsigned char)(y * 2), q[2] = (unsigned char)((x ^ y) + k);
        }
      }
      for (int y = 0; y < m; ++y) {
        for (int x = 0; x < m; ++x) mask[(size_t)y * m + x] = (char)((x * 255 / m + y * 3) & 255);
      }
      const int img = 10 + 2 * k, sm = img + 1;
      objs[sm] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width " + std::to_string(m) +
                                                    " /Height " + std::to_string(m) +
                                                    " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode",
                                                zztest::PdfBuilder::flate(mask));
      objs[img] = zztest::PdfBuilder::streamBody(
          "/Type /XObject /Subtype /Image /Width 300 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
          "/Filter /FlateDecode /SMask " +
              std::to_string(sm) + " 0 R",
          zztest::PdfBuilder::flate(px));
      xobjects += "/I" + std::to_string(k) + " " + std::to_string(img) + " 0 R ";
      for (int d = 0; d < 4; ++d) {
        const int i = k * 4 + d;
        content += "q 110 0 0 110 " + std::to_string(20 + (i % 5) * 115) + " " + std::to_string(20 + (i / 5) * 95) +
                   " cm /I" + std::to_string(k) + " Do Q\n";
      }
    }
    resources = "/XObject << " + xobjects + ">>";
  }
  objs[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources + " >> /Contents 4 0 R >>";
  objs[4] = zztest::PdfBuilder::streamBody("", content);
  return zztest::PdfBuilder::documentWith(1, "", objs);
}

// The same pages through cairo on an RGB image of the same size: each
// pattern cell a group (translucent, under a gray mask group) repeated over
// its rectangle; each image painted through its mask, both scaled.
struct CairoImage {
  cairo_surface_t *color = nullptr, *mask = nullptr;
};

std::vector<CairoImage> cairoImages() {
  std::vector<CairoImage> out;
  for (int k = 0; k < 10; ++k) {
    const int n = 300, m = k % 2 ? 600 : 300;
    CairoImage im;
    im.color = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n, n);
    im.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, m, m);
    cairo_surface_flush(im.color);
    cairo_surface_flush(im.mask);
    unsigned char *c = cairo_image_surface_get_data(im.color), *a = cairo_image_surface_get_data(im.mask);
    const int cs = cairo_image_surface_get_stride(im.color), as = cairo_image_surface_get_stride(im.mask);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        uint32_t r = (uint32_t)((x + k * 20) & 255), g = (uint32_t)((y * 2) & 255), b = (uint32_t)(((x ^ y) + k) & 255);
        *(uint32_t *)(c + (size_t)y * cs + (size_t)x * 4) = (r << 16) | (g << 8) | b;
      }
    }
    for (int y = 0; y < m; ++y) {
      for (int x = 0; x < m; ++x) a[(size_t)y * as + x] = (unsigned char)((x * 255 / m + y * 3) & 255);
    }
    cairo_surface_mark_dirty(im.color);
    cairo_surface_mark_dirty(im.mask);
    out.push_back(im);
  }
  return out;
}

void cairoPage(cairo_t *cr, bool images, const std::vector<CairoImage> &ims) {
  const double k = dpi / 72;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_save(cr);
  // PDF space: y up from the page's foot.
  cairo_translate(cr, 0, 792 * k);
  cairo_scale(cr, k, -k);
  if (!images) {
    for (int i = 0; i < 63; ++i) {
      const double step = 24 + i % 5;
      // The cell on a surface of its own: a gray mask group, then the
      // translucent group under it.
      cairo_surface_t *cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)(step * k), (int)(24 * k));
      cairo_t *cc = cairo_create(cell);
      cairo_scale(cc, k, k);
      cairo_push_group_with_content(cc, CAIRO_CONTENT_ALPHA);
      cairo_set_source_rgba(cc, 0, 0, 0, 0.8);
      cairo_rectangle(cc, 0, 0, 24, 24);
      cairo_fill(cc);
      cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cc, 0, 0, 0, 0.3);
      cairo_rectangle(cc, 4, 4, 16, 16);
      cairo_fill(cc);
      cairo_pattern_t *mask = cairo_pop_group(cc);
      cairo_push_group(cc);
      cairo_set_source_rgb(cc, 0.2, 0.4, 0.9);
      cairo_rectangle(cc, 2, 2, 20, 20);
      cairo_fill(cc);
      cairo_set_source_rgb(cc, 0.9, 0.3, 0.1);
      cairo_rectangle(cc, 6, 6, 12, 12);
      cairo_fill(cc);
      cairo_pattern_t *body = cairo_pop_group(cc);
      cairo_push_group(cc);
      cairo_set_source(cc, body);
      cairo_mask(cc, mask);
      cairo_pop_group_to_source(cc);
      cairo_paint_with_alpha(cc, 0.7);
      cairo_destroy(cc);
      cairo_pattern_destroy(body);
      cairo_pattern_destroy(mask);
      // Repeated at the step over the rectangle.
      cairo_pattern_t *tile = cairo_pattern_create_for_surface(cell);
      cairo_pattern_set_extend(tile, CAIRO_EXTEND_REPEAT);
      cairo_matrix_t mt;
      cairo_matrix_init_scale(&mt, k, k);
      cairo_pattern_set_matrix(tile, &mt);
      cairo_set_source(cr, tile);
      cairo_rectangle(cr, 20 + (i % 9) * 64, 60 + (i / 9) * 100, 60, 96);
      cairo_fill(cr);
      cairo_pattern_destroy(tile);
      cairo_surface_destroy(cell);
    }
  } else {
    for (int i = 0; i < 40; ++i) {
      const CairoImage &im = ims[(size_t)i / 4];
      const int n = 300, m = cairo_image_surface_get_width(im.mask);
      cairo_save(cr);
      cairo_translate(cr, 20 + (i % 5) * 115, 20 + (i / 5) * 95 + 110);
      cairo_scale(cr, 110.0 / n, -110.0 / n);
      cairo_set_source_surface(cr, im.color, 0, 0);
      cairo_scale(cr, (double)n / m, (double)n / m);
      cairo_mask_surface(cr, im.mask, 0, 0);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
  cairo_surface_flush(cairo_get_target(cr));
}

void BM_TransparencyPage(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const bool images = state.range(0) != 0;
  state.SetLabel(images ? "40 soft-masked images" : "63 group-cell patterns");
  zztest::TempDir tmp;
  const std::string path = tmp.write("transparency.pdf", transparencyPage(images));
  PDFDoc doc(new GString(path.c_str()), nullptr, nullptr);
  if (!doc.isOk()) return state.SkipWithError("the page did not open");
  resetPeak();
  double seconds = 0;
  long long decodes = 0;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    RasterImageCache *cache = new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1);
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc.getXRef());
    dev.setImageCache(cache);
    doc.getCatalog()->getPage(1)->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
    decodes += cache->getDecodeCount();
    dev.setImageCache(nullptr);
    cache->decRefCnt();
    seconds += cpuSeconds() - t0;
  }
  setCounters(state, 1, seconds / (double)state.iterations());
  state.counters["decodes"] = (double)decodes / (double)state.iterations();
  // The reference, timed over as many pages.
  std::vector<CairoImage> ims = images ? cairoImages() : std::vector<CairoImage>();
  const int w = (int)std::ceil(612 * dpi / 72), h = (int)std::ceil(792 * dpi / 72);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t *cr = cairo_create(surface);
  const double t0 = cpuSeconds();
  for (long i = 0; i < (long)state.iterations(); ++i) cairoPage(cr, images, ims);
  const double cairoSeconds = cpuSeconds() - t0;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  for (CairoImage &im : ims) {
    cairo_surface_destroy(im.color);
    cairo_surface_destroy(im.mask);
  }
  state.counters["cairo_ms_per_page"] = cairoSeconds * 1000 / (double)state.iterations();
  state.counters["ratio"] = cairoSeconds > 0 ? seconds / cairoSeconds : 0;
}
BENCHMARK(BM_TransparencyPage)->ArgName("images")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
