// The content rewrite on a large page: 10^5 operators (paths, text, state
// changes, forms drawn) clipped to half the page with removal, beside one
// plain interpretation of the same page through a device that draws
// nothing. Time per run and the heap's peak above what was in use before the
// run (counter "peakMB").
#include <benchmark/benchmark.h>

#include <string>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/gfx/OutputDev.h"
#include "util/GList.h"

namespace {

using benchedit::Edited;

class NullOutputDev : public OutputDev {
public:
  int upsideDown() override { return 1; }
  int useDrawChar() override { return 0; }
  int interpretType3Chars() override { return 0; }
};

// About 10^5 operators in groups of ten: a coloured rectangle, a stroked
// line in a saved state, a text line, and every tenth group a form.
const std::string &document() {
  static std::string path;
  if (!path.empty()) return path;
  std::string content;
  content.reserve(4 << 20);
  char line[256];
  for (int i = 0; i < 10000; ++i) {
    const int x = (i * 37) % 580, y = (i * 53) % 780;
    snprintf(line, sizeof(line),
             "%g 0 0 rg %d %d 12 8 re f q 1 w %d %d m %d %d l S Q BT /F1 9 Tf %d %d Td (item %d) Tj ET\n",
             (i % 10) / 10.0, x, y, x, y, x + 20, y + 15, x, y + 10, i);
    content += line;
    if (i % 10 == 0) content += "q 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " cm /Fx Do Q\n";
  }
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>/XObject<</Fx 6 0 R>>>>>>", 3);
  b.addStream("", content, 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 30 30]", "0 0 1 rg 0 0 30 30 re f 5 5 m 25 25 l S", 6);
  path = benchedit::tempFile("rewrite", "page.pdf");
  benchedit::writeFile(path, b.finishClassic("/Root 1 0 R"));
  return path;
}

void reportPeak(benchmark::State &state, long long base) {
  state.counters["peakMB"] = (double)(benchheap::peak() - base) / (1024.0 * 1024.0);
}

void BM_ClipWithRemoval(benchmark::State &state) {
  const std::string &src = document();
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    CPDFRect box{0, 0, 306, 792};
    GList boxes;
    boxes.append(&box);
    if (m.ClipPageWithBoxes(1, &boxes, 0, 1) != 1) state.SkipWithError("clip failed");
  }
  reportPeak(state, base);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ClipWithRemoval)->Unit(benchmark::kMillisecond);

void BM_InterpretThroughNullDevice(benchmark::State &state) {
  const std::string &src = document();
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    NullOutputDev dev;
    e.doc->getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  }
  reportPeak(state, base);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_InterpretThroughNullDevice)->Unit(benchmark::kMillisecond);

} // namespace
