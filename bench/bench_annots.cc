// Annotations of a crowded page: a 1000 x 1000 page holding N annotations
// in a grid (squares with appearance streams of their own, links with
// quadrilaterals, check boxes with two states). Measured: the page's
// annotation list built, its links built, hit tests on them, and its
// annotation layer drawn by the raster device at 72 dpi, once from a fresh
// document and again from the kept list whose forms are parsed. Each is
// run at two sizes so that the time per annotation can be compared. Through
// the managers, each followed by the incremental save: highlights made on
// one page, a note removed with its replies, a form's fields listed; the
// annotation links of a long document upgraded to format 2; a 100 MB media
// file embedded and exported again (MB/s and peak heap); 1000 annotations
// flattened (on one page and on 100), a page of 500 imported, and an FDF of
// 1000 notes imported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "EngineParams.h"
#include "Geometry/CParallelogram.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/action/Link.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "render/RasterOutputDev.h"
#include "textout/TextSelection.h"
#include "util/Error.h"

namespace {

constexpr int gridSide = 100; // annotations per row; each cell 10 x 10 points
unsigned char white[3] = {255, 255, 255};

void quiet(void *, ErrorCategory, int, const char *) {}

zztest::EngineParams &params() {
  static zztest::EngineParams p;
  return p;
}

// The file with n annotations (numbered from 100; forms from 100 + n).
const std::string &crowdedFile(int n) {
  static std::map<int, std::string> files;
  std::string &file = files[n];
  if (!file.empty()) return file;
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  std::string annots;
  for (int i = 0; i < n; ++i) annots += std::to_string(100 + i) + " 0 R ";
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Resources << >> /Annots [" + annots + "] >>", 3);
  const int offState = 100 + 2 * n;
  b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f", offState);
  for (int i = 0; i < n; ++i) {
    double x = 10 * (i % gridSide), y = 10 * ((i / gridSide) % gridSide);
    std::string rect = "/Rect [" + std::to_string(x + 1) + " " + std::to_string(y + 1) + " " + std::to_string(x + 9) +
                       " " + std::to_string(y + 9) + "]";
    int form = 100 + n + i;
    switch (i % 4) {
    case 0:
    case 1:
      b.addObject("<< /Type /Annot /Subtype /Square " + rect + " /F 4 /C [1 0 0] /AP << /N " + std::to_string(form) +
                      " 0 R >> >>",
                  100 + i);
      b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 RG 1 w 0.5 0.5 9 9 re S 0 0 m 10 10 l S",
                  form);
      break;
    case 2:
      b.addObject("<< /Type /Annot /Subtype /Link " + rect + " /Border [0 0 1] /C [0 0 1] /QuadPoints [" +
                      std::to_string(x + 1) + " " + std::to_string(y + 1) + " " + std::to_string(x + 9) + " " +
                      std::to_string(y + 1) + " " + std::to_string(x + 9) + " " + std::to_string(y + 5) + " " +
                      std::to_string(x + 1) + " " + std::to_string(y + 5) + "] /A << /S /URI /URI (http://x/" +
                      std::to_string(i) + ") >> >>",
                  100 + i);
      break;
    default:
      b.addObject("<< /Type /Annot /Subtype /Widget " + rect +
                      " /FT /Btn /F 4 /AS /Yes /MK << /CA (8) >> /AP << /N "
                      "<< /Yes " +
                      std::to_string(form) + " 0 R /Off " + std::to_string(offState) + " 0 R >> >> >>",
                  100 + i);
      b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 2 2 6 6 re f", form);
      break;
    }
  }
  file = b.finishClassic("/Root 1 0 R");
  return file;
}

std::unique_ptr<PDFDoc> openCrowded(int n) { return std::make_unique<PDFDoc>(zztest::memStream(crowdedFile(n))); }

void BM_AnnotList(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  int n = (int)state.range(0);
  auto doc = openCrowded(n);
  Page *page = doc->getCatalog()->getPage(1);
  for (auto _ : state) benchmark::DoNotOptimize(page->getAnnotList(nullptr, 1, 1));
  state.SetComplexityN(n);
}
BENCHMARK(BM_AnnotList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_Links(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  int n = (int)state.range(0);
  auto doc = openCrowded(n);
  Page *page = doc->getCatalog()->getPage(1);
  for (auto _ : state) std::unique_ptr<Links>(page->getLinks());
  state.SetComplexityN(n);
}
BENCHMARK(BM_Links)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// 1000 points across the page: in links, beside their quadrilaterals,
// between annotations.
void BM_HitTests(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  int n = (int)state.range(0);
  auto doc = openCrowded(n);
  std::unique_ptr<Links> links(doc->getCatalog()->getPage(1)->getLinks());
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (int k = 0; k < 1000; ++k) {
      double x = (k * 37) % 1000 + 0.5, y = (k * 91) % 1000 + 0.5;
      hits += links->find(x, y) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
  state.SetComplexityN(n);
}
BENCHMARK(BM_HitTests)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void drawLayer(PDFDoc *doc, RasterOutputDev *dev) {
  doc->getCatalog()->getPage(1)->display(dev, 72, 72, 0, 0, 1, 0, 0, 1, 1, nullptr, nullptr);
}

// A fresh document each time: the list read, every form parsed and its
// display list recorded.
void BM_AnnotLayerFirst(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  int n = (int)state.range(0);
  for (auto _ : state) {
    auto doc = openCrowded(n);
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc->getXRef());
    doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
    drawLayer(doc.get(), &dev);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AnnotLayerFirst)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The kept list's forms parsed and their lists recorded by a first drawing.
void BM_AnnotLayerSecond(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  int n = (int)state.range(0);
  auto doc = openCrowded(n);
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc->getXRef());
  doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
  drawLayer(doc.get(), &dev);
  for (auto _ : state) drawLayer(doc.get(), &dev);
  state.SetComplexityN(n);
}
BENCHMARK(BM_AnnotLayerSecond)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

//------------------------------------------------------------------------
// Through the annotation and form managers, each with the save after it
//------------------------------------------------------------------------

namespace {

// A page with a note and n replies to it (numbered from 11), or n text
// fields with a widget each (from 10) when fields is set.
std::string managedFile(int n, bool fields) {
  zztest::PdfBuilder b;
  std::string annots, kids;
  for (int i = 0; i < n + (fields ? 0 : 1); ++i) annots += std::to_string(10 + i) + " 0 R ";
  b.addObject(fields ? "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + annots + "] >> >>"
                     : "<< /Type /Catalog /Pages 2 0 R >>",
              1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Annots [" + annots + "] >>", 3);
  if (!fields) b.addObject("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>", 10);
  for (int i = 0; i < n; ++i) {
    const int x = 10 * (i % gridSide), y = 10 * ((i / gridSide) % gridSide);
    const std::string rect = "/Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 9) +
                             " " + std::to_string(y + 9) + "]";
    if (fields) {
      b.addObject("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /V (v) " + rect + " >>",
                  10 + i);
    } else {
      b.addObject("<< /Type /Annot /Subtype /Text /IRT 10 0 R " + rect + " >>", 11 + i);
    }
  }
  return b.finishClassic("/Root 1 0 R");
}

void saveTo(benchedit::Edited &e, const std::string &out) {
  if (!e.exporter.SaveIncremental(out.c_str(), 0)) std::abort();
}

// n highlights over a word each, made on one page, then saved.
void BM_ManagerMarkups(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const int n = (int)state.range(0);
  const std::string path = benchedit::tempFile("annots", "markups.pdf"), out = path + ".out";
  benchedit::writeFile(path, managedFile(0, false));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    mgr.LockAnnotsInPage(1);
    for (int i = 0; i < n; ++i) {
      auto *sel = new CTextSelection(1);
      auto *box = new CParallelogram;
      box->origin = {10.0 * (i % gridSide), 10.0 * (i / gridSide) + 1};
      box->u = {0, 8};
      box->v = {9, 0};
      sel->AddResult(box, nullptr, true, 0, false);
      mgr.AddTextMarkup("Highlight", sel, 255, 255, 0, 1, nullptr, nullptr, 0, -1, 0);
    }
    mgr.UnlockAnnotsInPage();
    saveTo(e, out);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ManagerMarkups)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A note with n replies removed with them, then saved.
void BM_ManagerRemoveReplies(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const int n = (int)state.range(0);
  const std::string path = benchedit::tempFile("annots", "replies.pdf"), out = path + ".out";
  benchedit::writeFile(path, managedFile(n, false));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    mgr.LockAnnotsInPage(1);
    if (mgr.Remove(0, 1, 0) < 3 * (n + 1)) std::abort();
    mgr.UnlockAnnotsInPage();
    saveTo(e, out);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ManagerRemoveReplies)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The form manager bound to a form of n fields, then the document saved.
void BM_FormManagerInit(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const int n = (int)state.range(0);
  const std::string path = benchedit::tempFile("annots", "form.pdf"), out = path + ".out";
  benchedit::writeFile(path, managedFile(n, true));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager annots;
    annots.Init(e.doc, &e.exporter);
    DiDAZFormManager forms(&annots);
    forms.Init(e.doc, &e.exporter);
    if (forms.Field_GetNumFields() != n) std::abort();
    saveTo(e, out);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_FormManagerInit)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// pages pages with ten Links each, every Link naming the next one as its
// format 1 start animation (pages from 3, links from 3 + pages).
std::string linkedFile(int pages) {
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  const int first = 3 + pages, links = 10 * pages;
  for (int p = 0; p < pages; ++p) {
    std::string annots;
    for (int k = 0; k < 10; ++k) annots += std::to_string(first + 10 * p + k) + " 0 R ";
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + annots + "] >>", 3 + p);
  }
  for (int l = 0; l < links; ++l) {
    const int x = 20 * (l % 10);
    b.addObject("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " 0 " + std::to_string(x + 10) +
                    " 10] /Border [0 0 0] /DIDAZ_LINK.ANIMATION " + std::to_string(first + (l + 1) % links) + " 0 R >>",
                first + l);
  }
  return b.finishClassic("/Root 1 0 R");
}

// Every page's links converted to format 2 arrays, then saved.
void BM_UpgradeLinks(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const int pages = (int)state.range(0);
  const std::string path = benchedit::tempFile("annots", "linked.pdf"), out = path + ".out";
  benchedit::writeFile(path, linkedFile(pages));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    if (mgr.UpgradeLumPDFVersion(2) != 10 * pages) std::abort();
    saveTo(e, out);
    mgr.Close();
  }
  state.counters["links"] = 10.0 * pages;
  state.SetComplexityN(pages);
}
BENCHMARK(BM_UpgradeLinks)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A media file of n MB put through an encoder, embedded in a clip played
// by a Screen's rendition, and exported to a file again.
void BM_MediaEmbedExport(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const long long bytes = state.range(0) << 20;
  const std::string path = benchedit::tempFile("annots", "screen.pdf"), media = path + ".media";
  benchedit::writeFile(path, managedFile(0, false));
  std::vector<unsigned char> block(1 << 20);
  for (size_t k = 0; k < block.size(); ++k) block[k] = (unsigned char)((k * 2654435761u) >> 13);
  long long peak = 0;
  for (auto _ : state) {
    const long long base = benchheap::startPeak();
    {
      benchedit::Edited e(path);
      DiDAZAnnotManager mgr;
      mgr.Init(e.doc, &e.exporter);
      mgr.LockAnnotsInPage(1);
      const int h = e.exporter.StreamEncoder_Create(0);
      for (long long done = 0; done < bytes; done += (long long)block.size()) {
        if (e.exporter.StreamEncoder_PutData(h, block.data(), (int)block.size()) != (int)block.size()) std::abort();
      }
      if (mgr.SetRenditionAction(0, L"r", L"c", "video/mp4", L"m.mp4", h, 0, 1, nullptr) != 1) std::abort();
      LinkAction *act = mgr.GetAction(0, nullptr);
      Rendition *r = act ? static_cast<LinkRendition *>(act)->getRendition() : nullptr;
      if (!r || !r->getMediaClip()) std::abort();
      if (mgr.ExportMediaClip(r->getMediaClip()->getClipRef().num, media.c_str()) != bytes) std::abort();
      mgr.UnlockAnnotsInPage();
      mgr.Close();
    }
    peak = benchheap::peak() - base;
  }
  std::remove(media.c_str());
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  state.counters["peak_heap_MB"] = (double)peak / 1048576.0;
}
BENCHMARK(BM_MediaEmbedExport)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

//------------------------------------------------------------------------
// Flattening, importing and FDF exchange through the annotation manager
//------------------------------------------------------------------------

namespace {

// perPage squares with an appearance of their own on each of pages pages
// (pages 3.., annotations and forms from 1000).
std::string squaresFile(int pages, int perPage) {
  zztest::PdfBuilder b;
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  int num = 1000;
  for (int p = 0; p < pages; ++p) {
    std::string annots;
    for (int i = 0; i < perPage; ++i) annots += std::to_string(num + 2 * i) + " 0 R ";
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Annots [" + annots + "] >>", 3 + p);
    for (int i = 0; i < perPage; ++i, num += 2) {
      const int x = 10 * (i % gridSide), y = 10 * ((i / gridSide) % gridSide);
      b.addObject("<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x + 1) + " " + std::to_string(y + 1) +
                      " " + std::to_string(x + 9) + " " + std::to_string(y + 9) + "] /C [1 0 0] /AP << /N " +
                      std::to_string(num + 1) + " 0 R >> >>",
                  num);
      b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 RG 0.5 0.5 9 9 re S", num + 1);
    }
  }
  return b.finishClassic("/Root 1 0 R");
}

// 1000 annotations flattened, on one page or ten on each of 100 pages.
void BM_FlattenPages(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const int pages = (int)state.range(0);
  const std::string path = benchedit::tempFile("annots", "flatten.pdf"), out = path + ".out";
  benchedit::writeFile(path, squaresFile(pages, 1000 / pages));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    if (mgr.FlattenPage(0, nullptr, nullptr, 0, 0) != 1) std::abort();
    saveTo(e, out);
  }
}
BENCHMARK(BM_FlattenPages)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// A page of 500 annotations imported at half size.
void BM_ImportPage(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  const std::string src = benchedit::tempFile("annots", "import-src.pdf");
  const std::string path = benchedit::tempFile("annots", "import.pdf"), out = path + ".out";
  benchedit::writeFile(src, squaresFile(1, 500));
  benchedit::writeFile(path, managedFile(0, false));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    std::string p = src;
    if (mgr.ImportAnnotsFromPDFPage(1, 0, 0, 500, 500, p.data(), 1, 0, nullptr, nullptr, nullptr, nullptr) != 500) {
      std::abort();
    }
    saveTo(e, out);
  }
}
BENCHMARK(BM_ImportPage)->Unit(benchmark::kMillisecond);

// An FDF of 1000 notes imported onto one page.
void BM_FdfImportNotes(benchmark::State &state) {
  setErrorCallback(quiet, nullptr);
  params();
  zztest::PdfBuilder b;
  std::string refs;
  for (int i = 0; i < 1000; ++i) refs += std::to_string(2 + i) + " 0 R ";
  b.addObject("<< /FDF << /Annots [" + refs + "] >> >>", 1);
  for (int i = 0; i < 1000; ++i) {
    const int x = 10 * (i % gridSide), y = 10 * ((i / gridSide) % gridSide);
    b.addObject("<< /Type /Annot /Subtype /Text /Page 0 /NM (n" + std::to_string(i) + ") /Contents (note) /Rect [" +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 9) + " " +
                    std::to_string(y + 9) + "] >>",
                2 + i);
  }
  std::string fdfBytes = b.finishClassic("/Root 1 0 R");
  fdfBytes.replace(0, 8, "%FDF-1.2");
  FDFDoc fdf(zztest::memStream(fdfBytes), nullptr);
  if (!fdf.isOk()) std::abort();
  const std::string path = benchedit::tempFile("annots", "fdf.pdf"), out = path + ".out";
  benchedit::writeFile(path, managedFile(0, false));
  for (auto _ : state) {
    benchedit::Edited e(path);
    DiDAZAnnotManager mgr;
    mgr.Init(e.doc, &e.exporter);
    if (mgr.FDF_ImportAnnots(fdf.getAnnots(), 1, 1, 0, 0, -1, nullptr) != 1000) std::abort();
    saveTo(e, out);
  }
}
BENCHMARK(BM_FdfImportNotes)->Unit(benchmark::kMillisecond);

} // namespace
