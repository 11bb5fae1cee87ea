// Highlights painted into page tiles: a letter page of 256-pixel tiles,
// each tile painting the quads that meet it, with 100, 1000 and 10000
// highlight quads, on 1 and 8 threads at once sharing the annotation (as
// the tiled layer's drawing threads do).
#include <benchmark/benchmark.h>

#include <memory>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "platform/graphics/BitmapContext.h"

namespace {

constexpr double pageWidth = 612, pageHeight = 792, tileSide = 256;

// Text-line quads, 25 to a line (one path a line), lines 11 points apart;
// past the page's 70 lines they wrap and overlap.
std::shared_ptr<LMAnnotation> highlightWithQuads(int quads) {
  LMAnnotation::PathList paths;
  LMAnnotation::Path line;
  for (int i = 0; i < quads; ++i) {
    const double x = 10 + (i % 25) * 24.0, y = 10 + (i / 25 % 70) * 11.0;
    line.insert(line.end(), {{x, y}, {x + 20, y}, {x, y + 10}, {x + 20, y + 10}});
    if (i % 25 == 24 || i + 1 == quads) {
      paths.push_back(std::move(line));
      line.clear();
    }
  }
  auto a = std::make_shared<LMAnnotation>();
  a->setType("Highlight");
  a->setBorderColor(plat::Color::rgb(1, 1, 0));
  a->setPathList(std::move(paths));
  return a;
}

std::shared_ptr<LMAnnotation> shared;

void BM_HighlightPage(benchmark::State &state) {
  if (state.thread_index() == 0) shared = highlightWithQuads(static_cast<int>(state.range(0)));
  auto tile = plat::BitmapContext::create({tileSide, tileSide}, true, 1);
  long tiles = 0;
  for (auto _ : state) {
    for (double y = 0; y < pageHeight; y += tileSide) {
      for (double x = 0; x < pageWidth; x += tileSide) {
        tile->saveGState();
        tile->translate(-x, -y);
        const plat::Rect rect{x, y, tileSide, tileSide};
        tile->setFillColor(plat::Color::white());
        tile->fillRect(rect);
        shared->drawInContextBounds(*tile, rect);
        tile->restoreGState();
        ++tiles;
      }
    }
  }
  state.SetItemsProcessed(tiles);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.thread_index() == 0) state.SetLabel(std::to_string(state.range(0)) + " quads");
}
BENCHMARK(BM_HighlightPage)->Arg(100)->Arg(1000)->Arg(10000)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
