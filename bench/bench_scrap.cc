// Scrap: a generated page of 10^5 content operators (text, fills and
// strokes spread over the page) scrapped to a file for a box and for a
// 100-point polygon, with compaction (what lies outside removed) and
// without it (the blank document and one update). Counter "peakMB": the
// highest heap in use during the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "maker/DiDAZMaker.h"
#include "util/GList.h"

namespace {

using benchedit::Edited;

constexpr int operatorCount = 100000;
constexpr int polygonPoints = 100;

// About operatorCount operators: groups of eleven (a text object of five,
// a filled and a stroked rectangle with their colours) over the page.
const std::string &bigPage() {
  static std::string path;
  if (!path.empty()) return path;
  std::string content;
  for (int i = 0; i < operatorCount / 11; ++i) {
    const int x = 20 + (i * 37) % 560, y = 20 + (i * 53) % 750;
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    content += "BT /F1 6 Tf " + xs + " " + ys + " Td (w" + std::to_string(i % 100) + ") Tj ET\n";
    content += "0 0 1 rg " + xs + " " + ys + " 8 4 re f\n";
    content += "1 0 0 RG " + xs + " " + ys + " 5 5 re S\n";
  }
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>", 3);
  b.addStream("", content, 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  path = benchedit::tempFile("scrap", "page.pdf");
  benchedit::writeFile(path, b.finishClassic("/Root 1 0 R"));
  return path;
}

// A polygon of polygonPoints points around (300, 400), its radius
// alternating so that it is not convex.
std::unique_ptr<TPath> polygon() {
  auto p = std::make_unique<TPath>();
  for (int k = 0; k < polygonPoints; ++k) {
    const double a = 2 * M_PI * k / polygonPoints, r = (k % 2) ? 150 : 120;
    const TFPoint pt{300 + r * std::cos(a), 400 + r * std::sin(a)};
    if (k == 0) {
      p->MoveTo(pt);
    } else {
      p->LineTo(pt);
    }
  }
  p->ClosePath();
  return p;
}

void scrap(benchmark::State &state, bool usePolygon, bool compact) {
  const std::string &src = bigPage();
  const std::string out = benchedit::tempFile("scrap", "out.pdf");
  CPDFRect box{150, 250, 450, 550};
  std::unique_ptr<TPath> path = polygon();
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    GList region;
    region.append(usePolygon ? (void *)path.get() : (void *)&box);
    const int c = compact ? 1 : 0;
    if (m.Scrap(1, &region, out.c_str(), c, c, usePolygon ? 1 : 0, 0, 1, nullptr, "Widget", -1, -1, -1, nullptr) <= 0) {
      state.SkipWithError("scrap failed");
    }
  }
  state.counters["peakMB"] = (double)(benchheap::peak() - base) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * operatorCount);
}

void BM_ScrapBoxCompacted(benchmark::State &state) { scrap(state, false, true); }
void BM_ScrapBoxUpdate(benchmark::State &state) { scrap(state, false, false); }
void BM_ScrapPolygonCompacted(benchmark::State &state) { scrap(state, true, true); }
void BM_ScrapPolygonUpdate(benchmark::State &state) { scrap(state, true, false); }
BENCHMARK(BM_ScrapBoxCompacted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrapBoxUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrapPolygonCompacted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrapPolygonUpdate)->Unit(benchmark::kMillisecond);

} // namespace
