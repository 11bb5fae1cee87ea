// XFDF through the player's PDF model: 1000 and 10 000 squares (500 a page)
// exported and imported (every element matched by name and updated), and
// 5000 text field values imported. Lookups by name are kept in maps, so the
// time per element stays flat as the count grows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchDocument.h"
#include "BenchPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "PdfBuilder.h"

namespace {

// Generates PDF files and matching XFDF text, then times the export and import calls of the
// document model alone. The XFDF builders repeat the numbering of the document builders, so names,
// pages and positions must be changed in both together. Export works on one document held open for
// all iterations, while each import iteration opens the file anew with the clock stopped, so it
// starts from the original state. Pages or forms are read before the timed call. This constant
// ties the squares to their pages on both sides.
constexpr int perPage = 500;

// count squares, perPage a page, named s0, s1, ...
std::string squaresDocument(int count) {
  const std::string path = "/tmp/bench_xfdf-squares-" + std::to_string(count) + ".pdf";
  // A file left by an earlier run is used as it is, so after a change to this function the old
  // files must be deleted to take effect.
  if (std::filesystem::exists(path)) return path;
  // Rounds up: 1,000 squares take 2 pages and 1,001 would take 3.
  const int pages = (count + perPage - 1) / perPage;
  std::map<int, std::string> objects;
  // Pages are numbered from 3, so starting at 10 plus the page count keeps clear of them: 20 pages
  // use 3 to 22 and the squares start at 30. The number runs on across pages.
  int num = 10 + pages;
  for (int p = 0; p < pages; ++p) {
    std::string annots;
    for (int k = p * perPage; k < std::min(count, (p + 1) * perPage); ++k, ++num) {
      // Twenty to a row and 25 rows to a page. Square 523 is in column 3 of row 1 on the second
      // page, at x 107 and y 50; the last row ends at 765, inside the page height of 792.
      const double x = 20 + (k % 20) * 29, y = 20 + ((k % perPage) / 20) * 30;
      objects[num] = "<< /Type /Annot /Subtype /Square /NM (s" + std::to_string(k) + ") /Rect [" + std::to_string(x) +
                     " " + std::to_string(y) + " " + std::to_string(x + 25) + " " + std::to_string(y + 25) +
                     "] /C [1 0 0] /F 4 >>";
      annots += std::to_string(num) + " 0 R ";
    }
    objects[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  }
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anyone opens it.
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(pages, "", objects);
  return path;
}

// count text fields f0, f1, ... on one page.
std::string fieldsDocument(int count) {
  const std::string path = "/tmp/bench_xfdf-fields-" + std::to_string(count) + ".pdf";
  if (std::filesystem::exists(path)) return path;
  std::map<int, std::string> objects;
  std::string list;
  for (int k = 0; k < count; ++k) {
    const int num = 10 + k;
    // Fifty to a row: 5,000 fields make 100 rows, the last at y 703, so all fit on the single
    // page.
    const double x = 10 + (k % 50) * 12, y = 10 + (k / 50) * 7;
    objects[num] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(k) + ") /Rect [" +
                   std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 10) + " " +
                   std::to_string(y + 6) + "] /P 3 0 R >>";
    list += std::to_string(num) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + list + "] >>";
  // The same list serves as the page's annotations and the form's fields, because each object is
  // both a widget and its field.
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [" + list + "] >>",
                                                                            objects);
  return path;
}

// Every page's list read, as a player that shows the pages has them.
void loadPages(LMZPDFDocument &doc) {
  for (int n = 1; n <= doc.getPageCount(); ++n) {
    if (std::shared_ptr<LMPage> p = doc.page(n)) p->getAnnotations();
  }
}

void BM_ExportAnnotations(benchmark::State &state) {
  // Declared before the document, so it is destroyed after it.
  BenchHeadless platform("bench_xfdf");
  const int count = static_cast<int>(state.range(0));
  std::shared_ptr<LMZPDFDocument> doc = openBench(squaresDocument(count));
  loadPages(*doc);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new parameter for each run, so that no data is carried over from the last.
    auto param = std::make_shared<LMXFDFParam>();
    param->setKindAccepts(LMXFDFParam::kindAnnots);
    doc->exportXFDF(param);
    bytes = param->data() ? param->data()->size() : 0;
  }
  state.counters["annotations_per_s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
  doc->close();
}
BENCHMARK(BM_ExportAnnotations)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ImportAnnotations(benchmark::State &state) {
  BenchHeadless platform("bench_xfdf");
  const int count = static_cast<int>(state.range(0));
  const std::string file = squaresDocument(count);
  // The same squares moved and recoloured, every one found by its name.
  std::string xfdf = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>";
  for (int k = 0; k < count; ++k) {
    // Two units to the right of and above the generated position, and blue instead of red, so
    // every element brings a real change.
    const double x = 22 + (k % 20) * 29, y = 22 + ((k % perPage) / 20) * 30;
    // XFDF counts pages from 0, unlike doc.page, which loadPages calls from 1: s523 is given page
    // 1, the second page.
    xfdf += "<square page=\"" + std::to_string(k / perPage) + "\" name=\"s" + std::to_string(k) +
            "\" color=\"#0000FF\" rect=\"" + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(x + 25) + "," + std::to_string(y + 25) + "\"/>";
  }
  xfdf += "</annots></xfdf>";
  // Built once and shared by all iterations, so making the text is never timed.
  auto bytes = std::make_shared<const std::string>(xfdf);
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    loadPages(*doc);
    auto param = std::make_shared<LMXFDFParam>();
    param->setData(bytes);
    state.ResumeTiming();
    doc->importXFDF(param);
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.counters["annotations_per_s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}
// Rates are taken from wall-clock time, not from the processor time of the benchmark thread.
BENCHMARK(BM_ImportAnnotations)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ImportFieldValues(benchmark::State &state) {
  BenchHeadless platform("bench_xfdf");
  const int count = static_cast<int>(state.range(0));
  const std::string file = fieldsDocument(count);
  std::string xfdf = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
  for (int k = 0; k < count; ++k)
    xfdf += "<field name=\"f" + std::to_string(k) + "\"><value>v" + std::to_string(k) + "</value></field>";
  xfdf += "</fields></xfdf>";
  auto bytes = std::make_shared<const std::string>(xfdf);
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    // Fetched while the clock is stopped, so that the first reading of the form is not charged to
    // the import.
    doc->getForms();
    auto param = std::make_shared<LMXFDFParam>();
    param->setData(bytes);
    param->setKindAccepts(LMXFDFParam::kindFields);
    state.ResumeTiming();
    doc->importXFDF(param);
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.counters["fields_per_s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportFieldValues)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
