// Rasteriser throughput: fills and strokes per second for text-sized and
// page-sized paths, with and without anti-aliasing, and pixels per second
// of each pixel pipe. The Cairo cases draw the same shapes through cairo on
// an equal-sized RGB image in the same process and report engine / cairo.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterPath.h"
#include "raster/RasterState.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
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
  if (kind == 0) pipe.run = pipe.generalRun();
  for (auto _ : st) {
    pipe.draw(0, w - 1, 1, usesShape ? shape.data() : nullptr, nullptr);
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

// A path kept as drawing operations, so that both engines get the same one.
struct Shape {
  struct Op {
    char kind; // 'm' moveTo, 'l' lineTo, 'c' curveTo, 'z' close
    double p[6];
  };
  std::vector<Op> ops;
  void moveTo(double x, double y) { ops.push_back({'m', {x, y}}); }
  void lineTo(double x, double y) { ops.push_back({'l', {x, y}}); }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    ops.push_back({'c', {x1, y1, x2, y2, x3, y3}});
  }
  void close() { ops.push_back({'z', {}}); }

  std::unique_ptr<RasterPath> toRaster() const {
    auto p = std::make_unique<RasterPath>();
    for (const Op &o : ops) {
      switch (o.kind) {
      case 'm': p->moveTo(o.p[0], o.p[1]); break;
      case 'l': p->lineTo(o.p[0], o.p[1]); break;
      case 'c': p->curveTo(o.p[0], o.p[1], o.p[2], o.p[3], o.p[4], o.p[5]); break;
      default: p->close(); break;
      }
    }
    return p;
  }
  void toCairo(cairo_t *cr) const {
    cairo_new_path(cr);
    for (const Op &o : ops) {
      switch (o.kind) {
      case 'm': cairo_move_to(cr, o.p[0], o.p[1]); break;
      case 'l': cairo_line_to(cr, o.p[0], o.p[1]); break;
      case 'c': cairo_curve_to(cr, o.p[0], o.p[1], o.p[2], o.p[3], o.p[4], o.p[5]); break;
      default: cairo_close_path(cr); break;
      }
    }
  }
};

// The glyph-like outline of blob() as a Shape.
Shape blobShape(double x, double y, double size) {
  Shape s;
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    double r0 = size * (i % 2 ? 0.35 : 0.5), r1 = size * ((i + 1) % 2 ? 0.35 : 0.5);
    double x0 = x + r0 * std::cos(a0), y0 = y + r0 * std::sin(a0);
    double x1 = x + r1 * std::cos(a1), y1 = y + r1 * std::sin(a1);
    if (i == 0) s.moveTo(x0, y0);
    s.curveTo(x0 + (x1 - x0) / 3 + size * 0.1, y0 + (y1 - y0) / 3, x0 + 2 * (x1 - x0) / 3,
              y0 + 2 * (y1 - y0) / 3 - size * 0.1, x1, y1);
  }
  s.close();
  return s;
}

// A circle of four curves.
Shape circleShape(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  Shape s;
  s.moveTo(cx + r, cy);
  s.curveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  s.curveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  s.curveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  s.curveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  s.close();
  return s;
}

// n open two-point lines of 10 to 30 pixels at random places and angles.
Shape shortLines(int n, int w, int h) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ux(20, w - 20), uy(20, h - 20), ua(0, 2 * M_PI), ul(10, 30);
  Shape s;
  for (int i = 0; i < n; ++i) {
    double x = ux(rng), y = uy(rng), a = ua(rng), l = ul(rng);
    s.moveTo(x, y);
    s.lineTo(x + l * std::cos(a), y + l * std::sin(a));
  }
  return s;
}

// One case of the comparison: a shape filled or stroked with one style.
struct CairoCase {
  const char *name;
  Shape shape;
  bool stroke;
  bool aa;
  double lineWidth;
  int lineJoin;
  std::vector<double> dash;
};

const int pageW = 1275, pageH = 1650;

std::vector<CairoCase> &cairoCases() {
  static std::vector<CairoCase> cases = {
      {"FillAA", circleShape(637, 825, 500), false, true, 0, 0, {}},
      {"FillNoAA", circleShape(637, 825, 500), false, false, 0, 0, {}},
      {"FillBlobAA", blobShape(637, 825, 1100), false, true, 0, 0, {}},
      {"Stroke3AA", blobShape(637, 825, 1100), true, true, 3, 0, {}},
      {"Stroke3DashedAA", blobShape(637, 825, 1100), true, true, 3, 0, {6, 3}},
      {"Stroke3ShortLinesAA", shortLines(2000, pageW, pageH), true, true, 3, 0, {}},
      {"GlyphFillAA", blobShape(637, 825, 12), false, true, 0, 0, {}},
      {"GlyphFillNoAA", blobShape(637, 825, 12), false, false, 0, 0, {}},
      {"GlyphStrokeAA", blobShape(637, 825, 12), true, true, 1.2, 1, {}},
      {"Stroke1AA", blobShape(637, 825, 1100), true, true, 1, 0, {}},
      {"Stroke5AA", blobShape(637, 825, 1100), true, true, 5, 0, {}},
      {"Stroke1DashedAA", blobShape(637, 825, 1100), true, true, 1, 0, {4, 2}},
      {"Stroke5ShortLinesAA", shortLines(2000, pageW, pageH), true, true, 5, 0, {}},
  };
  return cases;
}

// The CPU time of this thread: the machine may be shared, and other work
// then stretches the wall clock of either side.
double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Times the engine and cairo alternately on the same case, in CPU time; the
// iteration time is the engine's, the counters give cairo's time and the
// ratio (of the totals and, ratio_median, the median of the per-iteration
// ratios).
void BM_Cairo(benchmark::State &st) {
  const CairoCase &c = cairoCases()[st.range(0)];
  st.SetLabel(c.name);
  Setup s(pageW, pageH, RGB8, c.aa);
  unsigned char color[3] = {30, 120, 200};
  s.raster->setFillColor(color);
  s.raster->setStrokeColor(color);
  s.raster->setLineWidth(c.lineWidth);
  s.raster->setLineJoin(c.lineJoin);
  if (!c.dash.empty()) s.raster->setLineDash(const_cast<double *>(c.dash.data()), (int)c.dash.size(), 0);
  auto path = c.shape.toRaster();

  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pageW, pageH);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 30 / 255.0, 120 / 255.0, 200 / 255.0);
  cairo_set_antialias(cr, c.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_tolerance(cr, s.raster->getFlatness());
  cairo_set_line_width(cr, c.lineWidth);
  cairo_set_line_join(cr, c.lineJoin == 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_miter_limit(cr, 10);
  if (!c.dash.empty()) cairo_set_dash(cr, c.dash.data(), (int)c.dash.size(), 0);
  c.shape.toCairo(cr);
  cairo_path_t *cpath = cairo_copy_path(cr);
  cairo_new_path(cr);

  double engine = 0, other = 0;
  // Per-iteration ratios: their median shrugs off the iterations that a
  // loaded machine slows down for one side only.
  std::vector<double> ratios;
  for (auto _ : st) {
    const double t0 = threadCpuSeconds();
    if (c.stroke) s.raster->stroke(path.get());
    else s.raster->fill(path.get(), 0);
    const double t1 = threadCpuSeconds();
    cairo_append_path(cr, cpath);
    if (c.stroke) cairo_stroke(cr);
    else cairo_fill(cr);
    cairo_surface_flush(surface);
    const double t2 = threadCpuSeconds();
    const double e = t1 - t0;
    engine += e;
    const double o = t2 - t1;
    other += o;
    if (o > 0) ratios.push_back(e / o);
    st.SetIterationTime(e);
  }
  double median = 0;
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    median = ratios[ratios.size() / 2];
  }
  st.counters["cairo_us"] = benchmark::Counter(other * 1e6 / (double)st.iterations());
  st.counters["ratio"] = benchmark::Counter(other > 0 ? engine / other : 0);
  st.counters["ratio_median"] = benchmark::Counter(median);
  cairo_path_destroy(cpath);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->DenseRange(0, 12)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
