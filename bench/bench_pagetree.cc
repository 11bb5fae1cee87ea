// Page tree surgery through the exporter: a flat tree rebuilt (1,250 to
// 5,000 pages), inserts and removals in a rebuilt 5,000-page tree (250 to
// 1,000 of each), and pages of a 500-page file imported as forms from a
// kept-open source (25 to 100). Each should grow about linearly with the
// pages touched.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "BenchEditing.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

// Generated files by page count.
std::map<int, std::string> files;

// n pages in one flat /Kids array, each with a small content stream and
// the shared font resource.
const std::string &document(int n) {
  // An empty entry means the file for n hasn't been generated yet. The reference stays valid when
  // other page counts are added later, because std::map doesn't move its elements.
  std::string &path = files[n];
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 3);
  b.addObject("<</Font<</F1 3 0 R>>/ProcSet[/PDF/Text]>>", 4);
  std::string kids;
  for (int p = 0; p < n; ++p) {
    // Page p takes object 10 + 2p and its content stream the number after it: page 0 is 10 and 11,
    // page 4999 is 10008 and 10009. Numbers 1 to 4 stay free for the shared objects.
    const int page = 10 + 2 * p;
    b.addObject("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(page + 1) + " 0 R>>", page);
    b.addStream("", "BT /F1 12 Tf 72 720 Td (page " + std::to_string(p + 1) + ") Tj ET", page + 1);
    kids += std::to_string(page) + " 0 R ";
  }
  // Written last, once kids is complete. MediaBox and Resources sit here so that the pages inherit
  // them.
  b.addObject(
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(n) + "/MediaBox[0 0 612 792]/Resources 4 0 R>>", 2);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  path = benchedit::tempFile("pagetree", std::to_string(n) + ".pdf");
  benchedit::writeFile(path, bytes);
  return path;
}

using benchedit::Edited;

void BM_RebuildFlatTree(benchmark::State &state) {
  const int pages = (int)state.range(0);
  const std::string &path = document(pages);
  for (auto _ : state) {
    // The rebuild changes the document, so each iteration opens a fresh one; opening and
    // destroying it stay outside the timing.
    state.PauseTiming();
    auto e = std::make_unique<Edited>(path);
    state.ResumeTiming();
    benchmark::DoNotOptimize(e->exporter.ReconstructPageTree(nullptr, 0, 0));
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  // Gives Complexity() the size against which it fits the growth of the times.
  state.SetComplexityN(pages);
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_RebuildFlatTree)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_InsertAndRemove(benchmark::State &state) {
  const int ops = (int)state.range(0);
  const std::string &path = document(5000);
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Edited>(path);
    // Rebuilt before the clock starts, so that only the inserts and removals are timed.
    e->exporter.ReconstructPageTree(nullptr, 0, 0);
    XRef *xref = e->doc->getXRef();
    state.ResumeTiming();
    for (int i = 0; i < ops; ++i) {
      XPDObj *page = e->writer->NewObject();
      Object d, v;
      d.initDict(xref);
      d.dictSet("Type", v.initName("Page"));
      page->SetObj(&d);
      // Read afresh each turn, since the remainder must fall in 0 to count - 1 for the current
      // tree. With i = 1 and count 5001 the position is 7919 % 5001 = 2918.
      const int count = e->doc->getNumPages();
      e->exporter.InsertPageObjIntoCatalog((i * 7919) % count, page->GetNum(), -1);
    }
    for (int i = 0; i < ops; ++i) {
      const int count = e->doc->getNumPages();
      // Removal takes page numbers from 1, hence the added 1: i = 1 with count 5249 gives 1 + 4998
      // = 4999. The int product holds for i up to 20505, far above the 1,000 used.
      e->exporter.RemovePageObjFromCatalog(1 + (i * 104729) % count);
    }
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(ops);
  state.SetItemsProcessed(state.iterations() * ops * 2);
}
BENCHMARK(BM_InsertAndRemove)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ImportForms(benchmark::State &state) {
  const int imports = (int)state.range(0);
  // A copy, because data() yields writable characters only on a non-const string.
  std::string source = document(500);
  const std::string &target = document(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Edited>(target);
    state.ResumeTiming();
    for (int i = 0; i < imports; ++i) {
      // Every fifth page, so no page repeats: 100 imports end at page 496. A larger argument would
      // run past the 500 pages.
      benchmark::DoNotOptimize(
          e->exporter.ImportPDFPageAsXForm(source.data(), 1 + 5 * i, 1, nullptr, nullptr, nullptr));
    }
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(imports);
  state.SetItemsProcessed(state.iterations() * imports);
}
BENCHMARK(BM_ImportForms)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
