// The PDF page model drawing: tiles of 256 device pixels per second through
// the page model (slice, bitmap, display copy at the screen's scale, drawn
// into the tile's context) at 100, 200 and 400 %, cold (the page-image
// cache emptied before each page) and warm, on 1 to 8 threads, beside the
// same slices through the engine object alone (the ratio is the model's
// cost); thumbnails of a 500-page document; and the peak memory of tiling
// 1000 pages.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "BenchDocument.h"
#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/BitmapContext.h"

namespace {

constexpr int tileSide = 256;

// Letter pages with text-like rows of small rectangles, a few hundred
// paths and a gradient of strips: work for the rasteriser on every tile.
std::string benchDocument(int pages, const std::string &path) {
  if (std::filesystem::exists(path)) return path;
  std::string content;
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 40; ++col)
      content += std::to_string(60 + col * 12) + " " + std::to_string(740 - row * 13) + " 8 7 re ";
  content += "0.1 g f ";
  for (int i = 0; i < 200; ++i)
    content += "0 " + std::to_string(i / 200.0) + " 1 rg " + std::to_string(60 + i * 2.4) + " 60 2.4 60 re f ";
  std::map<int, std::string> objects;
  const int contentNum = pages + 3;
  objects[contentNum] = zztest::PdfBuilder::streamBody("", content);
  for (int p = 0; p < pages; ++p)
    objects[3 + p] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contentNum) + " 0 R >>";
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(pages, "", objects);
  return path;
}

struct Tile {
  double x, y; // in bounds space
};

std::vector<Tile> tilesOf(const plat::Rect &bounds, double zoomScale) {
  std::vector<Tile> tiles;
  const double side = tileSide / zoomScale;
  for (double y = 0; y < bounds.size.height; y += side)
    for (double x = 0; x < bounds.size.width; x += side) tiles.push_back({x, y});
  return tiles;
}

// Draws the page's tiles on threads workers, each tile into a context of
// its own as the tiled layer's workers do; the tiles drawn.
long drawTiles(LMZPDFPage &page, double zoomScale, int threads) {
  const plat::Rect b = page.getBounds();
  const std::vector<Tile> tiles = tilesOf(b, zoomScale);
  const double side = tileSide / zoomScale;
  const plat::Rect t{0, 0, b.size.width * zoomScale, b.size.height * zoomScale};
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < tiles.size();) {
      auto context = plat::BitmapContext::create({tileSide, tileSide}, true, 1);
      context->translate(-tiles[i].x * zoomScale, -tiles[i].y * zoomScale);
      context->scale(zoomScale, zoomScale);
      context->clipToRect({tiles[i].x, tiles[i].y, side, side});
      page.drawInContextBoundsTransformBounds(*context, b, t);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread &th : pool) th.join();
  return static_cast<long>(tiles.size());
}

// The same slices through the engine object alone: a clone, the slice,
// the clone removed.
long engineTiles(DiDAZZezevo_lib *engine, int pageNo, double zoomScale, int threads) {
  const int w = engine->GetZoomedPageWidth(pageNo, zoomScale * 100);
  const int h = engine->GetZoomedPageHeight(pageNo, zoomScale * 100);
  std::vector<std::pair<int, int>> tiles;
  for (int y = 0; y < h; y += tileSide)
    for (int x = 0; x < w; x += tileSide) tiles.emplace_back(x, y);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<unsigned char> rgb(tileSide * tileSide * 3);
    for (std::size_t i; (i = next++) < tiles.size();) {
      const int tw = std::min(tileSide, w - tiles[i].first), th = std::min(tileSide, h - tiles[i].second);
      const int clone =
          engine->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
      engine->RenderPageSlice(pageNo, zoomScale * 100, tiles[i].first, tiles[i].second, tw, th, rgb.data(), tw * 3, 1,
                              0, nullptr, nullptr, 0, clone);
      engine->RemoveRendererClone(clone);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread &th : pool) th.join();
  return static_cast<long>(tiles.size());
}

// range(0): zoom per cent; range(1): threads; range(2): 1 warm, 0 cold;
// range(3): 1 through the page model, 0 the engine object alone.
void BM_Tiles(benchmark::State &state) {
  BenchHeadless platform("bench_pagemodel");
  std::shared_ptr<LMZPDFDocument> doc = openBench(benchDocument(4, "/tmp/bench_pagemodel-4.pdf"));
  const double zoom = state.range(0) / 100.0;
  const int threads = static_cast<int>(state.range(1));
  const bool warm = state.range(2) != 0, model = state.range(3) != 0;
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  if (warm) model ? drawTiles(*page, zoom, threads) : engineTiles(doc->pageEngine(), 1, zoom, threads);
  long tiles = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      doc->pageEngine()->ClearCache();
      state.ResumeTiming();
    }
    tiles += model ? drawTiles(*page, zoom, threads) : engineTiles(doc->pageEngine(), 1, zoom, threads);
  }
  state.counters["tiles_per_s"] = benchmark::Counter(static_cast<double>(tiles), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(model ? "page model" : "engine object") + (warm ? ", warm" : ", cold"));
  doc->close();
}
BENCHMARK(BM_Tiles)
    ->ArgsProduct({{100, 200, 400}, {1, 2, 4, 8}, {0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Thumbnails500Pages(benchmark::State &state) {
  BenchHeadless platform("bench_pagemodel");
  std::shared_ptr<LMZPDFDocument> doc = openBench(benchDocument(500, "/tmp/bench_pagemodel-500.pdf"));
  long made = 0;
  for (auto _ : state) {
    for (int n = 1; n <= 500; ++n) {
      auto request = std::make_shared<LMImage>(0, 0, 8, 24);
      request->setMaxSize({100, 100});
      if (doc->page(n)->getThumbnailImage(request)) ++made;
    }
  }
  state.counters["thumbnails_per_s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
  doc->close();
}
BENCHMARK(BM_Thumbnails500Pages)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PeakTiling1000Pages(benchmark::State &state) {
  BenchHeadless platform("bench_pagemodel");
  std::shared_ptr<LMZPDFDocument> doc = openBench(benchDocument(1000, "/tmp/bench_pagemodel-1000.pdf"));
  benchpeak::resetPeak();
  const double before = benchpeak::peakMegabytes();
  long tiles = 0;
  for (auto _ : state) {
    for (int n = 1; n <= 1000; ++n) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
      tiles += drawTiles(*page, 1.0, 4);
    }
  }
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["peak_MB"] = benchpeak::peakMegabytes();
  state.counters["peak_growth_MB"] = benchpeak::peakMegabytes() - before;
  doc->close();
}
BENCHMARK(BM_PeakTiling1000Pages)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
