// JPEG 2000 decoding throughput: MB of delivered samples per second, at full
// resolution and at reduced levels. The input is encoded once, in memory, by
// OpenJPEG's own encoder from a synthetic 2048 x 2048 RGB picture. The page
// cases draw it on a page and give the peak memory of the drawing beside
// its bound.
#include "pdf/core/Object.h"
#include "pdf/jpx/JPXImage.h"
#include "pdf/jpx/JPXStream.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "EngineParams.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/Error.h"
#include "util/GString.h"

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
// tiled: in tiles of 512 x 512 instead of one. irreversible: the 9/7
// wavelet and the irreversible colour transform, as most lossy writers
// use, instead of the 5/3 wavelet and reversible transform.
const std::vector<unsigned char> &encoded(bool lossless, bool tiled = false, bool irreversible = false) {
  static std::vector<unsigned char> cache[2][2][2];
  std::vector<unsigned char> &out = cache[lossless][tiled][irreversible];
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
  p.irreversible = irreversible ? 1 : 0;
  if (tiled) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tdx = p.cp_tdy = 512;
  }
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

// The resident memory now, in MB.
double residentMegabytes() {
  double mb = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmRSS:", 6) == 0) mb = (double)std::atol(line + 6) / 1024.0;
    }
    std::fclose(f);
  }
  return mb;
}

// Decodes data at a level and reads every delivered sample, as the image
// reader does.
void decodeAndRead(benchmark::State &state, const std::vector<unsigned char> &data, int level,
                   JPXImage::Strategy strategy) {
  std::vector<unsigned char> row(kSide * 3);
  for (auto _ : state) {
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img =
        JPXImage::decode(data.data(), data.size(), level, UINT64_MAX, &msgs, JPXImage::Channels::colour, strategy);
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

void BM_JPXDecode(benchmark::State &state) {
  decodeAndRead(state, encoded(state.range(1) != 0), (int)state.range(0), JPXImage::Strategy::bySize);
}

// A picture decoded whole (byComponent 0) or a component at a time (1).
// Counter peak_MB: how far one decoding, untimed, raised the resident
// memory, the image kept included.
void decodeEitherWay(benchmark::State &state, const std::vector<unsigned char> &data) {
  const int level = (int)state.range(0);
  const JPXImage::Strategy strategy = state.range(1) ? JPXImage::Strategy::byComponent : JPXImage::Strategy::whole;
  malloc_trim(0);
  const double before = residentMegabytes();
  benchpeak::resetPeak();
  {
    std::vector<JPXImage::Message> msgs;
    std::unique_ptr<JPXImage> img =
        JPXImage::decode(data.data(), data.size(), level, UINT64_MAX, &msgs, JPXImage::Channels::colour, strategy);
    state.counters["peak_MB"] = benchpeak::peakMegabytes() - before;
  }
  decodeAndRead(state, data, level, strategy);
}

// The irreversible picture.
void BM_JPXDecodeICT(benchmark::State &state) { decodeEitherWay(state, encoded(false, false, true)); }

// The reversible picture, lossy (argument 2: 0) or lossless (1).
void BM_JPXDecodeRCT(benchmark::State &state) { decodeEitherWay(state, encoded(state.range(2) != 0)); }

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

void quiet(void *, ErrorCategory, int, const char *) {}

// A page of side points showing the picture over the whole page.
std::string jpxPage(const std::vector<unsigned char> &jpx, int side) {
  const std::string s = std::to_string(side);
  return zztest::PdfBuilder::documentWith(
      1, "",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + s + " " + s +
               "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>"},
       {4, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 2048 /Height 2048 "
                                          "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                                          std::string(jpx.begin(), jpx.end()))},
       {5, zztest::PdfBuilder::streamBody("", "q " + s + " 0 0 " + s + " 0 0 cm /Im0 Do Q")}});
}

// A page of 612 x 612 points showing the picture, drawn at dpi, the picture
// in one tile or in tiles (argument 1); a document opened and drawn an
// iteration. Counters: peak_MB, how far the process's resident memory rose
// above where it stood before the drawing (the freed heap handed back
// first); bound_MB, the decoded picture at the reduction the zoom allows
// (the largest whose picture is still at least the drawn size, 8 bits a
// sample) plus the page bitmap plus 10 MB.
void drawPage(benchmark::State &state, const std::vector<unsigned char> &jpx) {
  static zztest::EngineParams params(zztest::EngineParams::resourceLines());
  setErrorCallback(quiet, nullptr);
  const int dpi = (int)state.range(0);
  zztest::TempDir tmp;
  const int side = 612;
  const std::string path = tmp.write("jpx.pdf", jpxPage(jpx, side));
  unsigned char white[3] = {255, 255, 255};
  double peak = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const double before = residentMegabytes();
    benchpeak::resetPeak();
    {
      PDFDoc doc(new GString(path.c_str()), nullptr, nullptr);
      RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
      dev.startDoc(doc.getXRef());
      doc.getCatalog()->getPage(1)->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
      peak = std::max(peak, benchpeak::peakMegabytes() - before);
    }
  }
  const int drawn = (int)(side * dpi / 72.0 + 0.5);
  int decoded = kSide;
  while (decoded / 2 >= drawn) decoded /= 2;
  const double mb = 1024.0 * 1024.0;
  const double bound = (3.0 * decoded * decoded + 3.0 * drawn * drawn) / mb + 10;
  state.counters["peak_MB"] = peak;
  state.counters["bound_MB"] = bound;
  state.counters["decoded_MB"] = 3.0 * decoded * decoded / mb;
  state.counters["bitmap_MB"] = 3.0 * drawn * drawn / mb;
}

void BM_JPXPage(benchmark::State &state) { drawPage(state, encoded(false, state.range(1) != 0)); }

// The irreversible picture in one tile.
void BM_JPXPageICT(benchmark::State &state) { drawPage(state, encoded(false, false, true)); }
BENCHMARK(BM_JPXPageICT)->ArgName("dpi")->Arg(72)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPXPage)
    ->ArgNames({"dpi", "tiled"})
    ->Args({72, 0})
    ->Args({72, 1})
    ->Args({150, 0})
    ->Args({150, 1})
    ->Unit(benchmark::kMillisecond);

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

BENCHMARK(BM_JPXDecodeICT)
    ->ArgNames({"level", "byComponent"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Lossless at level 0 only: the slowest case.
BENCHMARK(BM_JPXDecodeRCT)
    ->ArgNames({"level", "byComponent", "lossless"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
