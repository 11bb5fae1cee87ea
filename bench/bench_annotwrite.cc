// Writing annotations and pages through the player's models: 500
// annotations added to an empty page, restyled, removed and the document
// saved; one page inserted into a document of 1000 pages (the file written,
// reopened and the page models dropped).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchDocument.h"
#include "BenchPlatform.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "PdfBuilder.h"

namespace {

constexpr int annotationCount = 500;
constexpr int pageCount = 1000;

std::string pagesDocument(const std::string &path, int pages) {
  std::map<int, std::string> objects;
  for (int p = 1; p <= pages; ++p) objects[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << zztest::PdfBuilder::documentWith(pages, "", objects);
  return path;
}

std::shared_ptr<LMAnnotation> square(int k) {
  auto a = std::make_shared<LMAnnotation>();
  a->setType(k % 2 ? "Circle" : "Square");
  a->setBounds({20.0 + (k % 20) * 29, 20.0 + (k / 20) * 30, 25, 25});
  a->setOpacity(1);
  a->setBorderWidth(1);
  a->setBorderColor(plat::Color::rgb(1, 0, 0));
  return a;
}

// 500 added, each restyled (colour, opacity, width, fill) under the page's
// lock, all removed, the document saved to a new file.
void BM_AddRestyleRemoveSave500(benchmark::State &state) {
  BenchHeadless platform("bench_annotwrite");
  const std::string file = pagesDocument("/tmp/bench_annotwrite-1.pdf", 1);
  long written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
    state.ResumeTiming();
    std::vector<std::shared_ptr<LMAnnotation>> made;
    for (int k = 0; k < annotationCount; ++k) {
      if (std::shared_ptr<LMAnnotation> a = page->addAnnotation(square(k))) made.push_back(a);
    }
    page->updateBegin();
    for (const std::shared_ptr<LMAnnotation> &a : made) {
      a->setBorderColor(plat::Color::rgb(0, 0, 1));
      a->setOpacity(0.5);
      a->setBorderWidth(3);
      a->setFillColor(plat::Color::rgb(0, 1, 0));
      written += page->updateStyleModify(a, true).value_or(false);
    }
    page->updateEnd();
    for (auto it = made.rbegin(); it != made.rend(); ++it) page->removeAnnotation(*it);
    doc->save("/tmp/bench_annotwrite-out.pdf");
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.counters["restyled"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AddRestyleRemoveSave500)->UseRealTime()->Unit(benchmark::kMillisecond);

// One empty page inserted at page 500 of 1000: the file saved in place and
// reopened, the page models from there on dropped.
void BM_InsertPageInto1000(benchmark::State &state) {
  BenchHeadless platform("bench_annotwrite");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = pagesDocument("/tmp/bench_annotwrite-1000.pdf", pageCount);
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    for (int n = 1; n <= 20; ++n) doc->page(n * 50);
    auto param = std::make_shared<LMPageMakeParam>();
    param->setPageNo(500);
    param->setCount(1);
    state.ResumeTiming();
    doc->insertPage(param);
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertPageInto1000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
