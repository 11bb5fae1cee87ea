// The page editor on large files: 500 pages of a 1,000-page file exported
// to a new file, those 500 pages imported back into the 1,000-page file,
// and ten 100-page files merged into one. Time per run, and the heap's peak
// above what was in use before the run (counter "peakMB").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using benchedit::Edited;
using benchedit::tempFile;

// Generated files by name.
std::map<std::string, std::string> files;

// n pages below nodes of ten, each with its own text content and a link
// to the next page, sharing one font.
const std::string &document(int n, const std::string &name) {
  std::string &path = files[name];
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 3);
  b.addObject("<</Font<</F1 3 0 R>>/ProcSet[/PDF/Text]>>", 4);
  const int first = 100;
  const int nodes = (n + 9) / 10;
  std::string rootKids;
  for (int k = 0; k < nodes; ++k) {
    const int node = first + k;
    std::string kids;
    int count = 0;
    for (int p = 10 * k; p < std::min(n, 10 * k + 10); ++p, ++count) {
      const int page = first + nodes + 3 * p;
      const int next = first + nodes + 3 * ((p + 1) % n);
      b.addObject("<</Type/Page/Parent " + std::to_string(node) + " 0 R/Contents " + std::to_string(page + 1) +
                      " 0 R/Annots[" + std::to_string(page + 2) + " 0 R]>>",
                  page);
      b.addStream("", "BT /F1 12 Tf 72 720 Td (page " + std::to_string(p + 1) + " of " + name + ") Tj ET", page + 1);
      b.addObject("<</Type/Annot/Subtype/Link/Rect[72 700 200 730]/Dest[" + std::to_string(next) + " 0 R/Fit]>>",
                  page + 2);
      kids += std::to_string(page) + " 0 R ";
    }
    b.addObject("<</Type/Pages/Parent 2 0 R/Kids[" + kids + "]/Count " + std::to_string(count) + ">>", node);
    rootKids += std::to_string(node) + " 0 R ";
  }
  b.addObject("<</Type/Pages/Kids[" + rootKids + "]/Count " + std::to_string(n) +
                  "/MediaBox[0 0 612 792]/Resources 4 0 R>>",
              2);
  path = tempFile("pageops", name + ".pdf");
  benchedit::writeFile(path, b.finishClassic("/Root 1 0 R"));
  return path;
}

struct Ranges {
  explicit Ranges(std::vector<int> items) {
    for (int v : items) list.append((void *)(intptr_t)v);
  }
  GList list;
};

void reportPeak(benchmark::State &state, long long base) {
  state.counters["peakMB"] = (double)(benchheap::peak() - base) / (1024.0 * 1024.0);
}

// Pages 251 to 750 of 1,000, with their links, into a new file.
void BM_Export500Of1000(benchmark::State &state) {
  const std::string &src = document(1000, "big");
  const std::string out = tempFile("pageops", "export.pdf");
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    Ranges ranges({251, 750});
    if (m.ExportPages(&ranges.list, out.c_str(), 1, 0) != 1) state.SkipWithError("export failed");
  }
  reportPeak(state, base);
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Export500Of1000)->Unit(benchmark::kMillisecond);

// The exported 500 pages imported back into the middle of the 1,000-page
// file, and the update saved.
void BM_Import500Into1000(benchmark::State &state) {
  const std::string &src = document(1000, "big");
  const std::string part = tempFile("pageops", "part.pdf");
  {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    Ranges ranges({251, 750});
    if (m.ExportPages(&ranges.list, part.c_str(), 1, 0) != 1) {
      state.SkipWithError("export failed");
      return;
    }
  }
  const std::string out = tempFile("pageops", "imported.pdf");
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    if (m.ImportPages(500, part.c_str(), nullptr, 1, 0) < 1 || !e.exporter.SaveIncremental(out.c_str(), 0)) {
      state.SkipWithError("import failed");
    }
  }
  reportPeak(state, base);
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Import500Into1000)->Unit(benchmark::kMillisecond);

// Ten 100-page files merged into one.
void BM_MergeTen100PageFiles(benchmark::State &state) {
  std::vector<std::unique_ptr<GString>> names;
  GList paths;
  for (int k = 0; k < 10; ++k) {
    names.emplace_back(new GString(document(100, "part" + std::to_string(k)).c_str()));
    paths.append(names.back().get());
  }
  const std::string out = tempFile("pageops", "merged.pdf");
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    if (DiDAZMaker::MergeDocuments(&paths, nullptr, out.c_str()) != 0) state.SkipWithError("merge failed");
  }
  reportPeak(state, base);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MergeTen100PageFiles)->Unit(benchmark::kMillisecond);

} // namespace
