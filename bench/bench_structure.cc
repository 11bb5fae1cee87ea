// Document structure at scale: opening a document whose outline has 10,000
// top-level items (the sibling chain is checked for loops as it is read),
// and page labels of a 10,000-page document looked up both ways, with a few
// ranges and with one range per page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GList.h"

namespace {

using zztest::PdfBuilder;

std::string outlineFile(int items) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3);
  b.addObject("<< /First 5 0 R /Last " + std::to_string(4 + items) + " 0 R /Count " + std::to_string(items) + " >>", 4);
  for (int i = 0; i < items; ++i) {
    std::string next = i + 1 < items ? " /Next " + std::to_string(6 + i) + " 0 R" : "";
    b.addObject("<< /Title (Chapter " + std::to_string(i + 1) + ") /Parent 4 0 R /Dest [3 0 R /Fit]" + next + " >>",
                5 + i);
  }
  return b.finishClassic("/Root 1 0 R");
}

// pages pages; ranges: one range per page, or roman front matter, decimal
// body and a prefixed appendix.
std::string labelledFile(int pages, bool rangePerPage) {
  PdfBuilder b;
  std::string kids, nums;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  if (rangePerPage) {
    for (int i = 0; i < pages; ++i) nums += std::to_string(i) + " << /S /D /St " + std::to_string(i + 1) + " >> ";
  } else {
    nums = "0 << /S /r >> 20 << /S /D >> " + std::to_string(pages - 100) + " << /P (A-) /S /D >>";
  }
  b.addObject("<< /Type /Catalog /Pages 2 0 R /PageLabels 3 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  b.addObject("<< /Nums [" + nums + "] >>", 3);
  for (int i = 0; i < pages; ++i) b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 4 + i);
  return b.finishClassic("/Root 1 0 R");
}

void BM_OpenOutline(benchmark::State &state) {
  std::string file = outlineFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PDFDoc doc(zztest::memStream(file));
    GList *items = doc.getOutline()->getItems();
    if (!items || items->getLength() != state.range(0)) state.SkipWithError("outline not read");
    benchmark::DoNotOptimize(doc.getOutline()->calcCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenOutline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LabelsOfEveryPage(benchmark::State &state) {
  int pages = 10000;
  PDFDoc doc(zztest::memStream(labelledFile(pages, state.range(0) != 0)));
  Catalog *cat = doc.getCatalog();
  wchar_t buf[64];
  for (auto _ : state) {
    long total = 0;
    for (int p = 1; p <= pages; ++p) total += cat->getPageLabel(p, buf, 63);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_LabelsOfEveryPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PagesOfLabels(benchmark::State &state) {
  int pages = 10000;
  bool perPage = state.range(0) != 0;
  PDFDoc doc(zztest::memStream(labelledFile(pages, perPage)));
  Catalog *cat = doc.getCatalog();
  // Every 10th page's label, read back to its page.
  std::vector<std::wstring> labels;
  wchar_t buf[64];
  for (int p = 1; p <= pages; p += 10) {
    int n = cat->getPageLabel(p, buf, 63);
    labels.emplace_back(buf, static_cast<size_t>(n));
  }
  for (auto _ : state) {
    long total = 0;
    for (const auto &l : labels) total += cat->getPageNum(l.c_str());
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(labels.size()));
}
BENCHMARK(BM_PagesOfLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
