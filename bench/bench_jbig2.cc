// JBIG2Decode throughput: generic regions (arithmetic and MMR) and text
// regions, in megabytes of decoded page data per second.
#include <benchmark/benchmark.h>

#include "Jbig2Writer.h"
#include "pdf/core/Object.h"
#include "pdf/jbig2/JBIG2Stream.h"
#include "pdf/stream/Stream.h"

using namespace jbig2w;

namespace {

constexpr int kW = 2400, kH = 1600;

void decodeLoop(benchmark::State &state, const Bytes &data) {
  std::vector<char> out(1 << 16);
  int64_t total = 0;
  for (auto _ : state) {
    Object dict, globals;
    dict.initNull();
    globals.initNull();
    JBIG2Stream str(
        new MemStream(reinterpret_cast<char *>(const_cast<uint8_t *>(data.data())), 0, (unsigned)data.size(), &dict, 0),
        &globals);
    str.reset();
    int n;
    while ((n = str.getBlock(out.data(), (int)out.size())) > 0) {
      total += n;
    }
    str.close();
  }
  state.SetBytesProcessed(total);
}

Bytes genericStream(bool mmr, int templ) {
  Image img = Image::shapes(kW, kH, 7);
  Bytes s = pageInfo(0, kW, kH);
  Bytes d = regionInfo(kW, kH, 0, 0, 0);
  append(d, mmr ? genericMMRData(img, false) : genericArithData(img, templ, AT::nominal(templ), true));
  append(s, segment(1, 38, {}, d));
  return s;
}

void BM_GenericArith(benchmark::State &state) { decodeLoop(state, genericStream(false, (int)state.range(0))); }
BENCHMARK(BM_GenericArith)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GenericMMR(benchmark::State &state) { decodeLoop(state, genericStream(true, 0)); }
BENCHMARK(BM_GenericMMR)->Unit(benchmark::kMillisecond);

void BM_TextRegion(benchmark::State &state) {
  // 64 glyphs of 10 x 14 set in lines over the page
  std::vector<Image> glyphs;
  for (unsigned k = 0; k < 64; ++k) {
    glyphs.push_back(Image::random(10, 14, k + 1, 35));
  }
  std::vector<Instance> inst;
  unsigned k = 0;
  for (int t = 0; t + 14 < kH; t += 18) {
    for (int s = 0; s + 10 < kW; s += 11) {
      inst.push_back({(k++ * 7) % 64, s, t});
    }
  }
  Bytes data = pageInfo(0, kW, kH);
  append(data, segment(1, 0, {}, symbolDictArith(glyphs, 0)));
  Bytes d = regionInfo(kW, kH, 0, 0, 0);
  append(d, textRegionArith(glyphs, inst, 0, 0));
  append(data, segment(2, 6, {1}, d));
  decodeLoop(state, data);
}
BENCHMARK(BM_TextRegion)->Unit(benchmark::kMillisecond);

} // namespace
