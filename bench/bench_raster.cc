// Rasteriser throughput: fills and strokes per second for text-sized and
// page-sized paths, with and without anti-aliasing, and pixels per second
// of each pixel pipe.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterPath.h"
#include "raster/RasterState.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A glyph-like closed outline of curves, about size x size pixels, at (x, y).
std::unique_ptr<RasterPath> blob(double x, double y, double size) {
  auto p = std::make_unique<RasterPath>();
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    double r0 = size * (i % 2 ? 0.35 : 0.5), r1 = size * ((i + 1) % 2 ? 0.35 : 0.5);
    double x0 = x + r0 * std::cos(a0), y0 = y + r0 * std::sin(a0);
    double x1 = x + r1 * std::cos(a1), y1 = y + r1 * std::sin(a1);
    if (i == 0) p->moveTo(x0, y0);
    p->curveTo(x0 + (x1 - x0) / 3 + size * 0.1, y0 + (y1 - y0) / 3, x0 + 2 * (x1 - x0) / 3,
               y0 + 2 * (y1 - y0) / 3 - size * 0.1, x1, y1);
  }
  p->close();
  return p;
}

struct Setup {
  std::unique_ptr<RasterBitmap> bitmap;
  std::unique_ptr<Raster> raster;
  Setup(int w, int h, RasterColorMode mode, bool aa, bool alpha = false) {
    bitmap = std::make_unique<RasterBitmap>(w, h, 4, mode, alpha ? 1 : 0, 1);
    raster = std::make_unique<Raster>(bitmap.get(), aa ? 1 : 0, (RasterScreenParams *)nullptr);
    unsigned char white[3] = {255, 255, 255};
    raster->clear(white, 255);
  }
};

void BM_FillText(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, st.range(0) != 0);
  auto p = blob(500, 500, 12);
  for (auto _ : st) s.raster->fill(p.get(), 0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FillText)->Arg(0)->Arg(1);

void BM_FillPage(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, st.range(0) != 0);
  auto p = blob(500, 500, 900);
  for (auto _ : st) s.raster->fill(p.get(), 0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FillPage)->Arg(0)->Arg(1);

void BM_StrokeText(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, st.range(0) != 0);
  s.raster->setLineWidth(1.2);
  s.raster->setLineJoin(1);
  auto p = blob(500, 500, 12);
  for (auto _ : st) s.raster->stroke(p.get());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StrokeText)->Arg(0)->Arg(1);

void BM_StrokePage(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, st.range(0) != 0);
  s.raster->setLineWidth(3);
  auto p = blob(500, 500, 900);
  for (auto _ : st) s.raster->stroke(p.get());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StrokePage)->Arg(0)->Arg(1);

void BM_StrokeDashedPage(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, true);
  s.raster->setLineWidth(2);
  double dash[2] = {6, 3};
  s.raster->setLineDash(dash, 2, 0);
  auto p = blob(500, 500, 900);
  for (auto _ : st) s.raster->stroke(p.get());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StrokeDashedPage);

void BM_StrokeHairlinePage(benchmark::State &st) {
  Setup s(1000, 1000, RGB8, false);
  s.raster->setLineWidth(0);
  auto p = blob(500, 500, 900);
  for (auto _ : st) s.raster->stroke(p.get());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StrokeHairlinePage);

// Pipes: 0 general (with the Shape member's inputs), 1 Simple, 2 Shape, 3 AA,
// 4 ShapeMasked, 5 AAMasked.
void BM_Pipe(benchmark::State &st) {
  const RasterColorMode mode = (RasterColorMode)st.range(0);
  const int kind = (int)st.range(1);
  const int w = 1024;
  const bool alpha = mode != Mono1;
  Setup s(w, 4, mode, false, alpha);
  if (kind >= 4) {
    auto *mask = new RasterBitmap(w, 4, 1, Mono8, 0, 1);
    memset(mask->data, 200, (size_t)mask->rowStep * 4);
    s.raster->setSoftMask(mask);
  }
  std::vector<unsigned char> shape(w);
  for (int i = 0; i < w; ++i) shape[i] = (unsigned char)(i * 37 % 256);
  unsigned char color[3] = {30, 120, 200};
  unsigned char alphaByte = (kind == 3 || kind == 5) ? 180 : 255;
  int usesShape = kind != 1;
  RasterPipe pipe;
  s.raster->pipeInit(&pipe, color, alphaByte, usesShape, 0);
  if (kind == 0) pipe.run = s.raster->generalPipe();
  for (auto _ : st) {
    (s.raster.get()->*pipe.run)(&pipe, 0, w - 1, 1, usesShape ? shape.data() : nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * w);
}
BENCHMARK(BM_Pipe)
    ->ArgsProduct({{Mono1, Mono8, RGB8, BGR8}, {0, 1, 2, 3}})
    ->Args({Mono8, 4})
    ->Args({Mono8, 5})
    ->Args({RGB8, 4})
    ->Args({RGB8, 5});

} // namespace
