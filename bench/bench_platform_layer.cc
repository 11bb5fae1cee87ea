// The platform's layers: compositing a window of 1280 × 800 points holding
// trees of 100, 1,000 and 5,000 layers (images, shapes, plain boxes with
// borders, every tenth layer an opacity group over nine) at scale 1 and 2, in
// ms per frame against the 16.7 ms of 60 frames a second; and the tiled
// layer zooming a 612 × 792 page from 1 to 16 about the window's centre in
// quarter-octave steps, each step drawn, its tiles waited for and drawn
// again: tiles per second, and the peaks of the tile cache and of the heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "BenchHeap.h"
#include "BenchPlatform.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/TiledLayer.h"

using namespace plat;

namespace {

constexpr Size window{1280, 800};
constexpr double frameBudgetMs = 1000.0 / 60;

ImageRef picture() {
  auto ctx = BitmapContext::create({32, 32}, false, 2);
  ctx->setFillColor(Color::rgb(0.9, 0.6, 0.1));
  ctx->fillRect({0, 0, 32, 32});
  ctx->setFillColor(Color::rgb(0.2, 0.3, 0.8, 0.8));
  Path p;
  p.addEllipse({4, 4, 24, 24});
  ctx->fillPath(p);
  return ctx->makeImage();
}

// n layers: groups of ten (a group at 0.85 over nine overlapping children)
// laid out in a grid over the window.
std::shared_ptr<Layer> tree(int n) {
  auto root = Layer::create();
  root->setAnchorPoint({0, 0});
  root->setBounds({0, 0, window.width, window.height});
  root->setBackgroundColor(Color::white());
  ImageRef image = picture();
  int groups = std::max(1, n / 10);
  int cols = int(std::ceil(std::sqrt(groups * window.width / window.height)));
  int rows = (groups + cols - 1) / cols;
  double w = window.width / cols, h = window.height / rows;
  int made = 0;
  for (int g = 0; g < groups && made < n; ++g) {
    auto group = Layer::create();
    group->setFrame({(g % cols) * w, (g / cols) * h, w, h});
    group->setOpacity(0.85f);
    root->addSublayer(group);
    ++made;
    for (int i = 0; i < 9 && made < n; ++i, ++made) {
      Rect cell{(i % 3) * w / 4, (i / 3) * h / 4, w / 2, h / 2};
      std::shared_ptr<Layer> child;
      if (i % 3 == 0) {
        child = Layer::create();
        child->setContents(image);
        child->setContentsGravity(ContentsGravity::ResizeAspect);
      } else if (i % 3 == 1) {
        auto shape = ShapeLayer::create();
        Path p;
        p.addEllipse({0, 0, cell.size.width, cell.size.height});
        shape->setPath(p);
        shape->setFillColor(Color::rgb(0.2, 0.6, 0.3, 0.7));
        shape->setStrokeColor(Color::rgb(0.1, 0.2, 0.1));
        shape->setLineWidth(2);
        child = shape;
      } else {
        child = Layer::create();
        child->setBackgroundColor(Color::rgb(0.5, 0.2, 0.6, 0.6));
        child->setBorderWidth(1);
        child->setBorderColor(Color::black());
      }
      child->setFrame(cell);
      group->addSublayer(child);
    }
  }
  return root;
}

void BM_CompositeTree(benchmark::State &state) {
  BenchHeadless platform("bench_platform_layer");
  int n = int(state.range(0));
  double scale = double(state.range(1));
  std::shared_ptr<Layer> root = tree(n);
  auto ctx = BitmapContext::create(window, false, scale);
  Compositor::display(*root, scale);
  for (auto _ : state) {
    Compositor::render(*root, *ctx, 0);
    benchmark::DoNotOptimize(ctx->pixel(0, 0));
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["budget_ms"] = frameBudgetMs;
}
BENCHMARK(BM_CompositeTree)
    ->ArgsProduct({{100, 1000, 5000}, {1, 2}})
    ->ArgNames({"layers", "scale"})
    ->Unit(benchmark::kMillisecond);

class FillTile : public LayerDelegate {
public:
  void drawLayer(Layer &, GraphicsContext &ctx) override {
    ctx.setFillColor(Color::rgb(0.95, 0.95, 0.9));
    ctx.fillRect(ctx.clipBoundingBox());
  }
};

void BM_TiledZoom(benchmark::State &state) {
  BenchHeadless platform("bench_platform_layer");
  double scale = double(state.range(0));
  auto root = Layer::create();
  root->setAnchorPoint({0, 0});
  root->setBounds({0, 0, window.width, window.height});
  root->setBackgroundColor(Color::gray(0.5));
  auto delegate = std::make_shared<FillTile>();
  auto ctx = BitmapContext::create(window, true, scale);
  std::uint64_t tiles = 0;
  double peakCache = 0;
  long long peakHeap = 0;
  for (auto _ : state) {
    // A fresh page each run, as a newly opened document.
    auto page = TiledLayer::create();
    page->setBounds({0, 0, 612, 792});
    page->setPosition({window.width / 2, window.height / 2});
    page->setLevelsOfDetail(16);
    page->setLevelsOfDetailBias(15);
    page->setTileSize({8192, 8192});
    page->setDelegate(delegate);
    root->addSublayer(page);
    std::uint64_t before = TilePool::shared().tilesDrawn();
    long long base = benchheap::startPeak();
    for (int step = 0; step <= 16; ++step) {
      double zoom = std::exp2(step / 4.0);
      page->setTransform(AffineTransform::scaling(zoom, zoom));
      Compositor::render(*root, *ctx, 0);
      TilePool::shared().drain();
      MainLoop::main().runFor(0);
      Compositor::render(*root, *ctx, 0);
      peakCache = std::max(peakCache, double(TilePool::shared().cachedBytes()));
    }
    peakHeap = std::max(peakHeap, benchheap::peak() - base);
    tiles += TilePool::shared().tilesDrawn() - before;
    page->removeFromSuperlayer();
  }
  state.counters["tiles_per_s"] = benchmark::Counter(double(tiles), benchmark::Counter::kIsRate);
  state.counters["tiles_per_zoom"] = double(tiles) / double(state.iterations());
  state.counters["peak_cache_MB"] = peakCache / 1048576.0;
  state.counters["peak_heap_MB"] = double(peakHeap) / 1048576.0;
}
BENCHMARK(BM_TiledZoom)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

} // namespace
