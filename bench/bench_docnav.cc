// Finding one's way in a document through the page models: a search of one
// word over every page (pages per second) of the corpus' 117-page book and
// of a generated 500-page document, beside the same search through the
// engine object alone (the ratio is the model's cost: contexts, boxes,
// conversions); the text under an area of a dense page; and box detection
// around a point and inside a rectangle.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "PdfBuilder.h"
#include "TextFixtures.h"
#include "facade/DiDAZZezevo_lib.h"
#include "textout/TextSelection.h"

namespace {

// Pages of two columns of body text with "needle" in a few places, framed
// boxes for the box detection.
std::string textDocument(int pages, const std::string &path) {
  // A file left by an earlier run is returned as it is, whatever pages asks for; after a change to
  // the content below, the old file must be deleted for the change to show.
  if (std::filesystem::exists(path)) return path;
  std::map<int, std::string> objects;
  // Object numbers are laid out by the page count: with 500 pages, the pages take 3 to 502, the
  // font 503 and the content streams 504 to 1003.
  objects[pages + 3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  for (int p = 0; p < pages; ++p) {
    std::vector<std::string> words = zztest::knownWords(500, static_cast<unsigned>(p));
    // Of 500 words, those at 37, 168, 299 and 430 are replaced, so each column of 250 gets two
    // needles.
    for (std::size_t i = 37; i < words.size(); i += 131) words[i] = "needle";
    zztest::TextLayout left =
        zztest::courierColumn(std::vector<std::string>(words.begin(), words.begin() + 250), 50, 740, 240, 9, 11);
    zztest::TextLayout right =
        zztest::courierColumn(std::vector<std::string>(words.begin() + 250, words.end()), 320, 740, 240, 9, 11);
    std::string content = left.content + right.content + " 0 0 0 RG 1 w 300 40 200 60 re S 0.8 g 320 50 80 40 re f";
    const int stream = pages + 4 + p;
    objects[stream] = zztest::PdfBuilder::streamBody("", content);
    objects[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 " +
                     std::to_string(pages + 3) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>";
  }
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(pages, "", objects);
  return path;
}

// The document comes back whether or not it opened; BM_SearchPages asks isOpened before it uses
// the pages.
std::shared_ptr<LMZPDFDocument> openNav(const std::string &file) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(file, "");
  return doc;
}

// An empty result means that there is no corpus folder, which the caller reports as a skipped
// case.
std::string benchFile(int which) {
  if (which == 0) {
    const std::string dir = zztest::corpusDir();
    return dir.empty() ? "" : dir + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  }
  return textDocument(500, "/tmp/bench_docnav-500.pdf");
}

// Arguments: document (0 the book, 1 the generated one), road (1 page
// model, 0 engine object).
void BM_SearchPages(benchmark::State &state) {
  // Declared first so that it is destroyed last, after the document and its pages.
  BenchHeadless platform("bench_docnav");
  const std::string file = benchFile(static_cast<int>(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  const bool model = state.range(1) != 0;
  const std::string word = state.range(0) == 0 ? "Homotopie" : "needle";
  std::shared_ptr<LMZPDFDocument> doc = openNav(file);
  if (!doc->isOpened()) {
    state.SkipWithError("not opened");
    return;
  }
  const int pages = doc->getPageCount();
  doc->setSearchWords(word);
  // Widening one char at a time is enough because both search words are plain ASCII.
  std::wstring wide(word.begin(), word.end());
  long searched = 0, hits = 0;
  for (auto _ : state) {
    for (int n = 1; n <= pages; ++n) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
      if (model) {
        auto request = std::make_shared<LMTextSelection>();
        request->setSearch(word);
        if (auto found = page->searchText(request)) hits += static_cast<long>(found->size());
      } else {
        // This road also selects the boxes of each range found, though it drops them, so that the
        // comparison with the page model includes fetching the geometry. The unique_ptrs delete
        // the selections the engine hands out, and a null result counts as a page without hits.
        std::unique_ptr<CTextSelection> found(
            doc->mainEngine()->FindTextInPage(n, wide.c_str(), false, false, 0, false, true, false, false));
        for (int i = 0; found && i < found->GetRangeSize(); ++i) {
          const GPointRange *r = found->GetRange(i);
          std::unique_ptr<CTextSelection> boxes(doc->mainEngine()->SelectTextInRange(n, r->start, r->end, true));
          ++hits;
        }
      }
      ++searched;
    }
  }
  // searched adds up pages over all iterations and the rate divides it by wall time, while hits is
  // averaged to one pass over the document, so the hit counts of the two roads can be compared
  // directly.
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(searched), benchmark::Counter::kIsRate);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetLabel(std::string(state.range(0) == 0 ? "GeoTopo, " : "500 pages, ") +
                 (model ? "page model" : "engine object"));
  doc->close();
}
BENCHMARK(BM_SearchPages)->ArgsProduct({{0, 1}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AreaText(benchmark::State &state) {
  BenchHeadless platform("bench_docnav");
  std::shared_ptr<LMZPDFDocument> doc = openNav(textDocument(500, "/tmp/bench_docnav-500.pdf"));
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  auto area = std::make_shared<LMAnnotation>();
  area->setType("Square");
  area->setBounds({40, 100, 300, 200});
  std::size_t characters = 0;
  // An area that yields no text adds zero bytes; the document, page and area are made once,
  // outside the timing.
  for (auto _ : state) characters += page->getAreaTextAnnotation(area).value_or("").size();
  state.counters["bytes"] = static_cast<double>(characters) / static_cast<double>(state.iterations());
  doc->close();
}
BENCHMARK(BM_AreaText)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BoxDetection(benchmark::State &state) {
  BenchHeadless platform("bench_docnav");
  std::shared_ptr<LMZPDFDocument> doc = openNav(textDocument(500, "/tmp/bench_docnav-500.pdf"));
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  const bool rect = state.range(0) != 0;
  long found = 0;
  for (auto _ : state) {
    // Both picks aim at the frame textDocument strokes from x 300 to 500 and y 40 to 100. Measured
    // from the top of the 792-point page, it lies between 692 and 752. The rectangle spans x 290
    // to 520 and y 680 to 760, so it encloses the frame; the point is inside it, to the right of
    // the grey fill that ends at x = 400.
    std::shared_ptr<LMImage> image =
        rect ? page->detectBoxWithPickRect({290, 680, 230, 80}) : page->detectBoxWithPickPoint({450, 720});
    if (image && image->recognitionResult()) ++found;
  }
  // This is a total over all iterations, so it equals the iteration count when every detection
  // succeeds.
  state.counters["found"] = static_cast<double>(found);
  state.SetLabel(rect ? "inside a rectangle" : "around a point");
  doc->close();
}
BENCHMARK(BM_BoxDetection)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
