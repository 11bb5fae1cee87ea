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

#include <cstdio>
#include <cstring>
#include <filesystem>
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

} // namespace
