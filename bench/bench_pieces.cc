// Pieces on a page of 1 MB of content: 1,000 forms placed as pieces, then
// each found, replaced and deleted by its resource name. Time per
// operation (counter "perOp").
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchEditing.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

namespace {

using benchedit::Edited;

// The append, find, replace and delete loops and the per-piece counter share this count, so
// changing it here keeps the reported time per piece right.
constexpr int pieceCount = 1000;

// One page whose content is 1 MB of small rectangles, and a form (4).
const std::string &document() {
  // The path doubles as the "already written" mark: the first call builds the PDF and later calls
  // return the same file.
  static std::string path;
  if (!path.empty()) return path;
  std::string content;
  // The limit is 1,048,576 bytes, tested before each append, so the content overshoots by less
  // than one line. The remainders keep each rectangle's origin inside the 200 × 300 MediaBox.
  for (int i = 0; content.size() < (1u << 20); ++i) {
    content += std::to_string(i % 200) + " " + std::to_string(i % 300) + " 1 1 re f\n";
  }
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  // The page has no Resources entry; form 4 is reached by the object number that appendAll passes.
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 5 0 R>>", 3);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]", "0 0 10 10 re f", 4);
  b.addStream("", content, 5);
  path = benchedit::tempFile("pieces", "page.pdf");
  benchedit::writeFile(path, b.finishClassic("/Root 1 0 R"));
  return path;
}

// Piece 0 is "Fm4", piece 1 "Fm4_0" and piece 999 "Fm4_998". These must match the resource names
// the maker gives to repeated placements of object 4, or the lookups miss.
std::string nameOf(int i) { return i == 0 ? "Fm4" : "Fm4_" + std::to_string(i - 1); }

void appendAll(DiDAZMaker &m) {
  // The remainders keep each 10 × 10 box on the page: piece 195 goes to x 5 to 15, y 195 to 205.
  for (int i = 0; i < pieceCount; ++i) m.AppendXForm(4, 1, i % 190, i % 290, i % 190 + 10, i % 290 + 10, "P", 0);
}

void perOp(benchmark::State &state) {
  // The count is multiplied by the iterations, divided by the time and then inverted, giving
  // seconds per piece: two iterations in 4 s make 500 pieces a second, shown as 0.002 s.
  state.counters["perOp"] = benchmark::Counter((double)pieceCount, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

void BM_AppendPieces(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Edited>(document());
    DiDAZMaker m(&e->exporter, 0);
    state.ResumeTiming();
    appendAll(m);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  perOp(state);
}
BENCHMARK(BM_AppendPieces)->Unit(benchmark::kMillisecond);

// op 0 finds, 1 replaces, 2 deletes each piece once.
void runOnEach(benchmark::State &state, int op) {
  for (auto _ : state) {
    state.PauseTiming();
    // Replacing and deleting change the document, so each iteration starts from a newly opened one
    // with its pieces placed while the clock is stopped.
    auto e = std::make_unique<Edited>(document());
    auto m = std::make_unique<DiDAZMaker>(&e->exporter, 0);
    appendAll(*m);
    state.ResumeTiming();
    for (int i = 0; i < pieceCount; ++i) {
      const std::string name = nameOf(i);
      if (op == 0) {
        GString out;
        benchmark::DoNotOptimize(m->GetMarkedContentPiece(1, "P", name.c_str(), &out, 0));
      } else if (op == 1) {
        GString text(("/P BMC\nq /" + name + " Do Q\nEMC").c_str());
        benchmark::DoNotOptimize(m->ReplaceMarkedContentPiece(1, "P", name.c_str(), &text, 0));
      } else {
        benchmark::DoNotOptimize(m->DeleteMarkedContentFromPage(1, "P", nullptr, name.c_str()));
      }
    }
    state.PauseTiming();
    // The maker holds a pointer to the exporter inside e, so it goes first.
    m.reset();
    e.reset();
    state.ResumeTiming();
  }
  perOp(state);
}

void BM_FindPieces(benchmark::State &state) { runOnEach(state, 0); }
void BM_ReplacePieces(benchmark::State &state) { runOnEach(state, 1); }
void BM_DeletePieces(benchmark::State &state) { runOnEach(state, 2); }
BENCHMARK(BM_FindPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplacePieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletePieces)->Unit(benchmark::kMillisecond);

} // namespace
