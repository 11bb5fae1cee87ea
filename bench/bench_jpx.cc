// JPEG 2000 decoding throughput: MB of delivered samples per second, at full
// resolution and at reduced levels. The input is encoded once, in memory, by
// OpenJPEG's own encoder from a synthetic 2048 x 2048 RGB picture.
#include "pdf/core/Object.h"
#include "pdf/jpx/JPXImage.h"
#include "pdf/jpx/JPXStream.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstring>
#include <vector>

namespace {

const int kSide = 2048;

struct MemSink {
  std::vector<unsigned char> bytes;
  size_t pos = 0;
};

OPJ_SIZE_T sinkWrite(void *buf, OPJ_SIZE_T n, void *user) {
  MemSink *s = (MemSink *)user;
  if (s->pos + n > s->bytes.size()) s->bytes.resize(s->pos + n);
  memcpy(s->bytes.data() + s->pos, buf, n);
  s->pos += n;
  return n;
}
OPJ_OFF_T sinkSkip(OPJ_OFF_T n, void *user) {
  MemSink *s = (MemSink *)user;
  s->pos += n;
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return n;
}
OPJ_BOOL sinkSeek(OPJ_OFF_T pos, void *user) {
  MemSink *s = (MemSink *)user;
  s->pos = (size_t)pos;
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return OPJ_TRUE;
}

// A codestream of a picture with gradients, edges and some noise; lossy
// (rate 1:20 in one layer), as most embedded JPEG 2000 images are.
const std::vector<unsigned char> &encoded(bool lossless) {
  static std::vector<unsigned char> cache[2];
  std::vector<unsigned char> &out = cache[lossless];
  if (!out.empty()) return out;
  opj_image_cmptparm_t cp[3];
  memset(cp, 0, sizeof cp);
  for (auto &c : cp) {
    c.dx = c.dy = 1;
    c.w = c.h = kSide;
    c.prec = 8;
  }
  opj_image_t *img = opj_image_create(3, cp, OPJ_CLRSPC_SRGB);
  img->x1 = img->y1 = kSide;
  uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 1103515245u + 12345u;
      int noise = (seed >> 24) & 15;
      size_t i = (size_t)y * kSide + x;
      img->comps[0].data[i] = ((x >> 3) + noise) & 255;
      img->comps[1].data[i] = (((x / 64 + y / 64) & 1) ? 200 : 40) + noise;
      img->comps[2].data[i] = ((x * y) >> 12) & 255;
    }
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = lossless ? 0 : 20;
  p.cp_disto_alloc = 1;
  p.tcp_mct = 1;
  opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, img);
  MemSink sink;
  opj_stream_t *st = opj_stream_default_create(OPJ_FALSE);
  opj_stream_set_user_data(st, &sink, nullptr);
  opj_stream_set_write_function(st, sinkWrite);
  opj_stream_set_skip_function(st, sinkSkip);
  opj_stream_set_seek_function(st, sinkSeek);
  if (opj_start_compress(codec, img, st) && opj_encode(codec, st)) {
    opj_end_compress(codec, st);
  }
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  out = std::move(sink.bytes);
  return out;
}

// Decodes and reads every delivered sample, as the image reader does.
void BM_JPXDecode(benchmark::State &state) {
  const std::vector<unsigned char> &data = encoded(state.range(1) != 0);
  int level = (int)state.range(0);
  std::vector<unsigned char> row(kSide * 3);
  for (auto _ : state) {
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img = JPXImage::decode(data.data(), data.size(), level, UINT64_MAX, &msgs);
    if (!img || img->getReduction() != level) {
      state.SkipWithError("decoding failed");
      return;
    }
    for (uint32_t y = 0; y < img->getHeight(); ++y) {
      img->getPixels(0, y, img->getWidth(), row.data());
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 3);
  state.counters["encodedKB"] = (double)data.size() / 1024;
}

// The filter as image readers use it: reset, then getBlock until the end.
void BM_JPXStream(benchmark::State &state) {
  std::vector<unsigned char> data = encoded(false);
  int budgetMB = (int)state.range(0);
  SetMaxDrawableJPXImageSize(budgetMB);
  std::vector<char> buf(65536);
  int64_t total = 0;
  for (auto _ : state) {
    Object dict;
    JPXStream s(new MemStream((char *)data.data(), 0, (unsigned)data.size(), &dict, 0));
    s.reset();
    int n;
    while ((n = s.getBlock(buf.data(), (int)buf.size())) > 0) {
      total += n;
    }
    s.close();
  }
  SetMaxDrawableJPXImageSize(0);
  state.SetBytesProcessed(total);
}

// 32 MiB: full resolution (12 MiB of samples); 8 and 2 MiB: levels 1 and 2.
BENCHMARK(BM_JPXStream)->ArgName("budgetMB")->Arg(32)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_JPXDecode)
    ->ArgNames({"level", "lossless"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
