// Reading annotations into the player's model: a page of 500 annotations
// (notes, ink, highlights, squares, links and free text) loaded into the
// model, each read in full with its links and tree, then the images of all
// of them made from their appearances; time and peak memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BenchDocument.h"
#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "PdfBuilder.h"

namespace {

constexpr int annotationCount = 500;

// One letter page whose annotations lie on a 20 x 25 grid, kinds in turn.
std::string benchDocument(const std::string &path) {
  if (std::filesystem::exists(path)) return path;
  std::map<int, std::string> objects;
  std::string annots;
  for (int k = 0; k < annotationCount; ++k) {
    const int num = 10 + k;
    const double x = 20 + (k % 20) * 29, y = 20 + (k / 20) * 30;
    const std::string rect = "/Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 25) +
                             " " + std::to_string(y + 25) + "]";
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    const std::string x2 = std::to_string(x + 25), y2 = std::to_string(y + 25);
    std::string body;
    switch (k % 6) {
    case 0: body = "/Subtype /Text /Contents (note " + std::to_string(k) + ") /C [1 1 0]"; break;
    case 1:
      body = "/Subtype /Ink /C [0 0 1] /InkList [[" + xs + " " + ys + " " + x2 + " " + y2 + " " + xs + " " + y2 + "]]";
      break;
    case 2:
      body = "/Subtype /Highlight /C [1 1 0] /QuadPoints [" + xs + " " + y2 + " " + x2 + " " + y2 + " " + xs + " " +
             ys + " " + x2 + " " + ys + "]";
      break;
    case 3: body = "/Subtype /Square /C [1 0 0] /IC [0 1 0] /BS << /W 2 /S /D /D [3 2] >>"; break;
    case 4:
      body = k % 12 == 4 ? "/Subtype /Link /A << /S /URI /URI (https://example.com/" + std::to_string(k) + ") >>"
                         : "/Subtype /Link /Dest [3 0 R /XYZ 0 0 0]";
      break;
    default: body = "/Subtype /FreeText /DA (/Helv 9 Tf 0 g) /Contents (free " + std::to_string(k) + ")"; break;
    }
    // Every annotation shows a drawn appearance, as saved files carry one.
    objects[num] =
        "<< /Type /Annot " + body + " " + rect + " /F 4 /NM (a" + std::to_string(k) + ") /AP << /N 9 0 R >> >>";
    annots += std::to_string(num) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  objects[9] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 25 25]",
                                              "1 0.8 0 rg 0 0 1 RG 2 w 2 2 21 21 re B 3 3 m 22 22 l S");
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "", objects);
  return path;
}

// Loads the page's list into a new model: the engine's list, every
// annotation read in full with its links, the tree.
void BM_LoadPageOf500(benchmark::State &state) {
  BenchHeadless platform("bench_annotread");
  const std::string file = benchDocument("/tmp/bench_annotread-500-ap.pdf");
  long read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
    state.ResumeTiming();
    read += static_cast<long>(page->getAnnotations().size());
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.counters["annotations_per_s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPageOf500)->UseRealTime()->Unit(benchmark::kMillisecond);

// The images of all 500 after the load, from an empty image cache, and the
// peak memory of load and images together.
void BM_ImagesOf500(benchmark::State &state) {
  BenchHeadless platform("bench_annotread");
  const std::string file = benchDocument("/tmp/bench_annotread-500-ap.pdf");
  long made = 0;
  double peak = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<LMZPDFDocument> doc = openBench(file);
    benchpeak::resetPeak();
    const double before = benchpeak::peakMegabytes();
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
    const std::vector<std::shared_ptr<LMAnnotation>> list = page->getAnnotations();
    state.ResumeTiming();
    for (const std::shared_ptr<LMAnnotation> &a : list) {
      if (page->getAnnotationAppearImageBounds(a, a->getBounds())) ++made;
    }
    state.PauseTiming();
    peak = benchpeak::peakMegabytes();
    growth = peak - before;
    doc->close();
    state.ResumeTiming();
  }
  state.counters["images_per_s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["peak_growth_MB"] = growth;
}
BENCHMARK(BM_ImagesOf500)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
