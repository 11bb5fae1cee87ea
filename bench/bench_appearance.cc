// Markup appearance generation without an exporter, in microseconds per
// generation: ink of N points (one path), a cloudy polygon of N vertices, a
// cloudy ellipse whose puffs grow with its size, and a Squiggly across a
// whole page. Each runs at two or three sizes so that the time per point
// can be compared: it should stay flat (the content buffer grows
// geometrically).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "AnnotDoc.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "util/Error.h"

namespace {

void quiet(void *, ErrorCategory, int, const char *) {}

std::string inkDict(int points) {
  std::string s = "<< /Subtype /Ink /Rect [0 0 600 800] /C [0 0 1] /InkList [[";
  for (int i = 0; i < points; ++i) {
    const double t = i * 0.01;
    s += std::to_string(300 + 250 * std::cos(t) * std::sin(0.37 * t)) + " " + std::to_string(400 + 350 * std::sin(t)) +
         " ";
  }
  return s + "]] >>";
}

std::string polygonDict(int vertices) {
  std::string s = "<< /Subtype /Polygon /Rect [0 0 600 800] /C [1 0 0] /IC [1 1 0] /BE << /S /C /I 1 >> "
                  "/Vertices [";
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * 3.141592653589793 * i / vertices, r = i % 2 ? 280 : 240;
    s += std::to_string(300 + r * std::cos(a)) + " " + std::to_string(400 + r * std::sin(a)) + " ";
  }
  return s + "] >>";
}

std::string ellipseDict(int size) {
  return "<< /Subtype /Circle /Rect [0 0 " + std::to_string(size) + " " + std::to_string(size / 2) +
         "] /C [0 0 1] /BE << /S /C /I 0.5 >> >>";
}

std::string squigglyDict(int width) {
  const std::string w = std::to_string(width);
  return "<< /Subtype /Squiggly /Rect [0 0 " + w + " 12] /C [0 0.5 0] /QuadPoints [0 12 " + w + " 12 0 0 " + w +
         " 0] >>";
}

void generateLoop(benchmark::State &state, const std::string &dict, int units) {
  setErrorCallback(quiet, nullptr);
  zztest::AnnotFixture a(dict);
  Object d;
  a->getObject(&d);
  size_t bytes = 0;
  for (auto _ : state) {
    a->generateAppearance(d.getDict(), nullptr, 0, nullptr, 0, nullptr);
    bytes = a->appearanceBuffer ? (size_t)a->appearanceBuffer->getLength() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["us_per_unit"] =
      benchmark::Counter((double)units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  state.counters["content_bytes"] = (double)bytes;
}

void BM_Ink(benchmark::State &state) { generateLoop(state, inkDict((int)state.range(0)), (int)state.range(0)); }
BENCHMARK(BM_Ink)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_CloudyPolygon(benchmark::State &state) {
  generateLoop(state, polygonDict((int)state.range(0)), (int)state.range(0));
}
BENCHMARK(BM_CloudyPolygon)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CloudyEllipse(benchmark::State &state) {
  generateLoop(state, ellipseDict((int)state.range(0)), (int)state.range(0));
}
BENCHMARK(BM_CloudyEllipse)->Arg(600)->Arg(6000)->Unit(benchmark::kMicrosecond);

void BM_PageWideSquiggly(benchmark::State &state) {
  generateLoop(state, squigglyDict((int)state.range(0)), (int)state.range(0));
}
BENCHMARK(BM_PageWideSquiggly)->Arg(600)->Arg(6000)->Unit(benchmark::kMicrosecond);

} // namespace
