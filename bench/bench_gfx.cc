// Function evaluations and colour conversions per second for the common
// kinds: what shading fills and image drawing pay per sample or pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "pdf/core/Object.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/stream/Stream.h"
#include "util/gmem.h"

namespace {

// Makes reals only; integer entries such as /Size are built by hand with intObj.
Object numArray(std::initializer_list<double> v) {
  Object a;
  a.initArray(nullptr);
  for (double d : v) {
    Object n;
    n.initReal(d);
    a.arrayAdd(&n);
  }
  return a;
}

void set(Object *dict, const char *key, Object v) { dict->dictSet(key, &v); }

Object intObj(int i) {
  Object o;
  o.initInt(i);
  return o;
}

Object streamObj(Object *dict, const std::string &data) {
  // The stream gets its own copy, since data may be a temporary, as in postScriptRGB. The extra
  // byte keeps the allocation above zero for empty data and is not counted in the stream's length.
  char *buf = (char *)gmalloc((int)data.size() + 1);
  memcpy(buf, data.data(), data.size());
  Object o;
  o.initStream(new MemStream(buf, 0, (unsigned)data.size(), dict, 1));
  return o;
}

Function *sampledRGB() {
  Object d;
  d.initDict((XRef *)nullptr);
  set(&d, "FunctionType", intObj(0));
  set(&d, "Domain", numArray({0, 1}));
  set(&d, "Range", numArray({0, 1, 0, 1, 0, 1}));
  Object size;
  size.initArray(nullptr);
  Object n = intObj(256);
  size.arrayAdd(&n);
  set(&d, "Size", std::move(size));
  set(&d, "BitsPerSample", intObj(8));
  std::string data;
  // The three outputs of one input lie side by side, one byte each, 768 bytes in all. Entry 200
  // holds 200, 55 and 100.
  for (int i = 0; i < 256; ++i) {
    data += (char)i;
    data += (char)(255 - i);
    data += (char)(i / 2);
  }
  Object s = streamObj(&d, data);
  // The 1 and 3 are the numbers of inputs and outputs and must match the Domain and Range pairs
  // above.
  return Function::parse(&s, nullptr, 1, 3, 0);
}

// With N = 1 this is a straight blend from C0 to C1: an input of 0.25 gives 0.25, 0.5, 0.75. It
// has no sample data, so the plain dictionary is parsed, not a stream.
Function *exponentialRGB() {
  Object d;
  d.initDict((XRef *)nullptr);
  set(&d, "FunctionType", intObj(2));
  set(&d, "Domain", numArray({0, 1}));
  set(&d, "C0", numArray({0, 0.5, 1}));
  set(&d, "C1", numArray({1, 0.5, 0}));
  set(&d, "N", intObj(1));
  return Function::parse(&d, nullptr, 1, 3, 0);
}

Function *postScriptRGB() {
  Object d;
  d.initDict((XRef *)nullptr);
  set(&d, "FunctionType", intObj(4));
  set(&d, "Domain", numArray({0, 1}));
  set(&d, "Range", numArray({0, 1, 0, 1, 0, 1}));
  // Leaves three values on the stack. For 0.8 the branch runs and gives 0.2, 0.4, 0.25; for 0.3 it
  // is passed over and gives 0.3, 0.15, 0.25. The inputs of runFunction reach both cases.
  Object s = streamObj(&d, "{ dup dup 0.5 gt { 1 exch sub } if exch 2 div 0.25 }");
  return Function::parse(&s, nullptr, 1, 3, 0);
}

// Takes over the caller's reference to f and drops it at the end.
void runFunction(benchmark::State &state, Function *f) {
  double in = 0, out[3];
  for (auto _ : state) {
    // A new input each time: the last-value cache never answers.
    in += 1.0 / 4096;
    // 1/4096 is exact in binary, so the sum reaches 1 without rounding and the next step wraps to
    // 0: 4097 different inputs before they repeat.
    if (in > 1) {
      in = 0;
    }
    f->transform(&in, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  f->decRefCnt();
}

void BM_SampledFunction(benchmark::State &state) { runFunction(state, sampledRGB()); }
void BM_ExponentialFunction(benchmark::State &state) { runFunction(state, exponentialRGB()); }
void BM_PostScriptFunction(benchmark::State &state) { runFunction(state, postScriptRGB()); }

BENCHMARK(BM_SampledFunction);
BENCHMARK(BM_ExponentialFunction);
BENCHMARK(BM_PostScriptFunction);

// Takes over the caller's reference to cs, as runFunction does with its function.
void runToRGB(benchmark::State &state, GfxColorSpace *cs) {
  GfxColor c = {};
  GfxRGB rgb;
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < cs->getNComps(); ++k) {
      // The factor differs per component, so they drift apart, and the mask keeps each within 0 to
      // 65535. At i = 10000 the first two are 4464 and 14464.
      c.c[k] = (i * (k + 7)) & 0xffff;
    }
    ++i;
    cs->getRGB(&c, &rgb);
    benchmark::DoNotOptimize(rgb);
  }
  state.SetItemsProcessed(state.iterations());
  cs->decRefCnt();
}

void BM_DeviceGrayToRGB(benchmark::State &state) { runToRGB(state, GfxColorSpace::create(nullptr, csDeviceGray)); }
void BM_DeviceRGBToRGB(benchmark::State &state) { runToRGB(state, GfxColorSpace::create(nullptr, csDeviceRGB)); }
void BM_DeviceCMYKToRGB(benchmark::State &state) { runToRGB(state, GfxColorSpace::create(nullptr, csDeviceCMYK)); }
void BM_SeparationToRGB(benchmark::State &state) {
  // The array is read by position: family, colorant name, alternate space, tint function. The
  // function must give four values to suit DeviceCMYK: a tint of 0.5 becomes 0.1, 0.45, 0.05, 0,
  // which is then converted to RGB.
  Object arr;
  arr.initArray(nullptr);
  Object n;
  n.initName("Separation");
  arr.arrayAdd(&n);
  n.initName("Spot");
  arr.arrayAdd(&n);
  n.initName("DeviceCMYK");
  arr.arrayAdd(&n);
  Object d;
  d.initDict((XRef *)nullptr);
  set(&d, "FunctionType", intObj(2));
  set(&d, "Domain", numArray({0, 1}));
  set(&d, "C0", numArray({0, 0, 0, 0}));
  set(&d, "C1", numArray({0.2, 0.9, 0.1, 0}));
  set(&d, "N", intObj(1));
  arr.arrayAdd(&d);
  runToRGB(state, GfxColorSpace::parse(&arr, nullptr, 0));
}

BENCHMARK(BM_DeviceGrayToRGB);
BENCHMARK(BM_DeviceRGBToRGB);
BENCHMARK(BM_DeviceCMYKToRGB);
BENCHMARK(BM_SeparationToRGB);

void BM_CMYK2RGBRow(benchmark::State &state) {
  const int n = 1024;
  unsigned char cmyk[4 * n], rgb[3 * n];
  for (int i = 0; i < 4 * n; ++i) {
    // As 37 is odd, 256 bytes in a row take every value once, so the row repeats after 64 pixels.
    cmyk[i] = (unsigned char)(i * 37);
  }
  for (auto _ : state) {
    CMYK2RGB(cmyk, rgb, n);
    benchmark::DoNotOptimize(rgb);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CMYK2RGBRow);

void BM_ImageColorMapRGBLine(benchmark::State &state) {
  const int n = 1024;
  Object none;
  // A null object in place of a Decode array leaves the default mapping of samples.
  none.initNull();
  GfxImageColorMap *map = new GfxImageColorMap(8, &none, GfxColorSpace::create(nullptr, csDeviceCMYK));
  unsigned char in[4 * n], out[3 * n];
  for (int i = 0; i < 4 * n; ++i) {
    in[i] = (unsigned char)(i * 13);
  }
  for (auto _ : state) {
    map->getRGBByteLine(in, out, n);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Only the map is released here; the colour space was handed to it on construction.
  map->decRefCnt();
}
BENCHMARK(BM_ImageColorMapRGBLine);

} // namespace
