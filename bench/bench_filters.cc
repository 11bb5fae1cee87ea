// Decoding speed of the Flate, LZW, DCT and CCITT filters (decoded bytes/s).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/filter/CCITTFaxStream.h"
#include "pdf/filter/DCTStream.h"
#include "pdf/filter/FlateStream.h"
#include "pdf/filter/LZWStream.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

void drain(benchmark::State &state, Stream *s) {
  std::vector<char> buf(65536);
  long long total = 0;
  for (auto _ : state) {
    s->reset();
    int n;
    while ((n = s->getBlock(buf.data(), (int)buf.size())) > 0) {
      total += n;
    }
    s->close();
  }
  state.SetBytesProcessed(total);
}

void BM_Flate(benchmark::State &state) {
  std::string data = sampleBytes(8 << 20, 1);
  FlateStream s(memStream(zlibCompress(data)), 1, 1, 1, 8);
  drain(state, &s);
}
BENCHMARK(BM_Flate)->Unit(benchmark::kMillisecond);

void BM_FlatePNGPredictor(benchmark::State &state) {
  const int rowBytes = 3 * 2000;
  std::string raw = sampleBytes((size_t)rowBytes * 1000, 2);
  FlateStream s(memStream(zlibCompress(pngPredict(raw, rowBytes, 3, {1, 2, 4}))), 12, 2000, 3, 8);
  drain(state, &s);
}
BENCHMARK(BM_FlatePNGPredictor)->Unit(benchmark::kMillisecond);

void BM_LZW(benchmark::State &state) {
  std::string data = sampleBytes(8 << 20, 3);
  LZWStream s(memStream(lzwEncode(data, 1)), 1, 1, 1, 8, 1);
  drain(state, &s);
}
BENCHMARK(BM_LZW)->Unit(benchmark::kMillisecond);

void BM_DCT(benchmark::State &state) {
  const int w = 2048, h = 1536;
  std::string px((size_t)w * h * 3, '\0');
  for (size_t i = 0; i < px.size(); ++i) {
    px[i] = (char)((i * 7 + (i / (w * 3)) * 3) & 0xff);
  }
  std::string jpeg = jpegEncode(w, h, 3, JCS_RGB, JCS_YCbCr, px, false, true, false, 85);
  DCTStream s(memStream(jpeg), -1);
  drain(state, &s);
}
BENCHMARK(BM_DCT)->Unit(benchmark::kMillisecond);

void BM_CCITTG4(benchmark::State &state) {
  const int w = 2480, h = 3508; // A4 at 300 dpi
  const int rowBytes = (w + 7) / 8;
  std::string bits((size_t)rowBytes * h, '\0');
  unsigned x = 1;
  for (int y = 0; y < h; ++y) {
    // Text-like marks: short black runs on some rows.
    if (y % 40 < 28) {
      for (int i = 0; i < rowBytes; ++i) {
        x = x * 1103515245u + 12345;
        if ((x >> 16) % 5 == 0) {
          bits[(size_t)y * rowBytes + i] = (char)(x >> 8);
        }
      }
    }
  }
  CCITTFaxStream s(memStream(faxEncode(faxG4, w, h, bits, false)), -1, 0, 0, w, h, 1, 0);
  drain(state, &s);
}
BENCHMARK(BM_CCITTG4)->Unit(benchmark::kMillisecond);

} // namespace
