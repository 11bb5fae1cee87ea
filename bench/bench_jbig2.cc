// JBIG2Decode throughput: generic regions (arithmetic and MMR) and text
// regions, in megabytes of decoded page data per second; and one page-sized
// generic region decoded by the engine and by libjbig2dec in the same
// process, with the ratio of their times printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "Jbig2Writer.h"
#include "pdf/core/Object.h"
#include "pdf/jbig2/JBIG2Stream.h"
#include "pdf/stream/Stream.h"

// Last: the header defines `inline` away for old C compilers.
#include <jbig2.h>
#undef inline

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

Bytes genericStream(bool mmr, int templ, bool movedAT = false) {
  Image img = Image::shapes(kW, kH, 7);
  Bytes s = pageInfo(0, kW, kH);
  Bytes d = regionInfo(kW, kH, 0, 0, 0);
  AT at = AT::nominal(templ);
  if (movedAT) {
    at.x[0] = -4; // the general run
  }
  append(d, mmr ? genericMMRData(img, false) : genericArithData(img, templ, at, true));
  append(s, segment(1, 38, {}, d));
  return s;
}

void BM_GenericArith(benchmark::State &state) { decodeLoop(state, genericStream(false, (int)state.range(0))); }
BENCHMARK(BM_GenericArith)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GenericArithMovedAT(benchmark::State &state) {
  decodeLoop(state, genericStream(false, (int)state.range(0), true));
}
BENCHMARK(BM_GenericArithMovedAT)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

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

// An A4 page at 300 dpi of printed text, one template 0 region with typical
// prediction, as a scanner's encoder would write it.
const Bytes &textPageStream() {
  static const Bytes data = [] {
    const int w = 2480, h = 3508;
    Image img = Image::textPage(w, h, 1);
    Bytes s = pageInfo(0, w, h);
    Bytes d = regionInfo(w, h, 0, 0, 0);
    append(d, genericArithData(img, 0, AT::nominal(0), true));
    append(s, segment(1, 38, {}, d));
    return s;
  }();
  return data;
}

void BM_TextPageEngine(benchmark::State &state) { decodeLoop(state, textPageStream()); }
BENCHMARK(BM_TextPageEngine)->Unit(benchmark::kMillisecond);

void quietJbig2dec(void *, const char *, Jbig2Severity, uint32_t) {}

// The page as libjbig2dec decodes it (rows of stride bytes, 1 = black), or
// empty when it fails.
Bytes jbig2decPage(const Bytes &data) {
  Jbig2Ctx *ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quietJbig2dec, nullptr);
  Bytes page;
  if (!ctx) {
    return page;
  }
  if (jbig2_data_in(ctx, data.data(), data.size()) == 0 && jbig2_complete_page(ctx) == 0) {
    if (Jbig2Image *img = jbig2_page_out(ctx)) {
      page.assign(img->data, img->data + (size_t)img->stride * img->height);
      jbig2_release_page(ctx, img);
    }
  }
  jbig2_ctx_free(ctx);
  return page;
}

void BM_TextPageJbig2dec(benchmark::State &state) {
  const Bytes &data = textPageStream();
  int64_t total = 0;
  for (auto _ : state) {
    total += (int64_t)jbig2decPage(data).size();
  }
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_TextPageJbig2dec)->Unit(benchmark::kMillisecond);

// Keeps the console output and notes the least time per iteration of each
// benchmark over its repetitions (the machine may be busy with other work).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        std::string name = r.run_name.function_name;
        double t = r.GetAdjustedRealTime();
        auto it = seconds.find(name);
        if (it == seconds.end() || t < it->second) {
          seconds[name] = t;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Whether both decoders give the same page (the filter hands out inverted
// bytes).
bool samePage() {
  const Bytes &data = textPageStream();
  Bytes ref = jbig2decPage(data);
  Object dict, globals;
  dict.initNull();
  globals.initNull();
  JBIG2Stream str(
      new MemStream(reinterpret_cast<char *>(const_cast<uint8_t *>(data.data())), 0, (unsigned)data.size(), &dict, 0),
      &globals);
  str.reset();
  Bytes ours;
  int c;
  while ((c = str.getChar()) != EOF) {
    ours.push_back((uint8_t)(c ^ 0xFF));
  }
  str.close();
  return !ref.empty() && ref == ours;
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!samePage()) {
    std::fprintf(stderr, "the engine and libjbig2dec decode the text page differently\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ours = reporter.seconds.find("BM_TextPageEngine"), ref = reporter.seconds.find("BM_TextPageJbig2dec");
  if (ours != reporter.seconds.end() && ref != reporter.seconds.end() && ref->second > 0) {
    std::printf("text page, generic template 0: engine / libjbig2dec time = %.2f\n", ours->second / ref->second);
  }
  return 0;
}
