// Decoding speed of the Flate, LZW, DCT and CCITT filters (decoded bytes/s),
// and of the LZW and Group 4 decoders against libtiff's on the same bytes in
// the same process (counter "ratio": engine time / libtiff time).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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

// Text-like marks: short black runs on most rows (A4 at 300 dpi).
const int faxWidth = 2480, faxHeight = 3508;
const int faxRowBytes = faxWidth / 8;

std::string shortRunsBitmap() {
  std::string bits((size_t)faxRowBytes * faxHeight, '\0');
  unsigned x = 1;
  for (int y = 0; y < faxHeight; ++y) {
    if (y % 40 < 28) {
      for (int i = 0; i < faxRowBytes; ++i) {
        x = x * 1103515245u + 12345;
        if ((x >> 16) % 5 == 0) {
          bits[(size_t)y * faxRowBytes + i] = (char)(x >> 8);
        }
      }
    }
  }
  return bits;
}

// Large shapes: discs and slanted bands, runs of tens to hundreds of pixels
// whose edges move a little from row to row.
std::string longRunsBitmap() {
  std::string bits((size_t)faxRowBytes * faxHeight, '\0');
  for (int y = 0; y < faxHeight; ++y) {
    for (int x = 0; x < faxWidth; ++x) {
      int cx = x % 600 - 300, cy = y % 700 - 350;
      bool black = cx * cx + cy * cy < 250 * 250 ? (x + y) % 300 < 120 : (x * 3 + y) % 500 < 60;
      if (black) {
        bits[(size_t)y * faxRowBytes + x / 8] |= (char)(0x80 >> (x % 8));
      }
    }
  }
  return bits;
}

void BM_CCITTG4(benchmark::State &state) {
  CCITTFaxStream s(memStream(faxEncode(faxG4, faxWidth, faxHeight, shortRunsBitmap(), false)), -1, 0, 0, faxWidth,
                   faxHeight, 1, 0);
  drain(state, &s);
}
BENCHMARK(BM_CCITTG4)->Unit(benchmark::kMillisecond);

// An in-memory TIFF file for libtiff's client interface.
struct MemTiffFile {
  std::string data;
  toff_t pos = 0;

  static tmsize_t read(thandle_t h, void *buf, tmsize_t n) {
    auto *f = (MemTiffFile *)h;
    if (f->pos >= f->data.size()) {
      return 0;
    }
    size_t k = std::min((size_t)n, f->data.size() - (size_t)f->pos);
    std::memcpy(buf, f->data.data() + f->pos, k);
    f->pos += k;
    return (tmsize_t)k;
  }
  static tmsize_t write(thandle_t h, void *buf, tmsize_t n) {
    auto *f = (MemTiffFile *)h;
    if (f->data.size() < f->pos + (size_t)n) {
      f->data.resize(f->pos + (size_t)n);
    }
    std::memcpy(f->data.data() + f->pos, buf, (size_t)n);
    f->pos += (toff_t)n;
    return n;
  }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto *f = (MemTiffFile *)h;
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->data.size() + off;
    return f->pos;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return ((MemTiffFile *)h)->data.size(); }
  // Mapped, so that libtiff reads the strip in place without a copy.
  static int map(thandle_t h, void **base, toff_t *n) {
    auto *f = (MemTiffFile *)h;
    *base = f->data.data();
    *n = f->data.size();
    return 1;
  }
  static void unmap(thandle_t, void *, toff_t) {}

  TIFF *open(const char *mode) {
    pos = 0;
    return TIFFClientOpen("mem", mode, (thandle_t)this, read, write, seek, close, size, map, unmap);
  }
};

// libtiff decoding one strip of stored bytes, kept open across iterations.
class LibtiffStrip {
public:
  // An image of width x height samples of bits each whose only strip holds
  // the encoded bytes as they are.
  LibtiffStrip(int compression, int width, int height, int bits, const std::string &encoded) {
    TIFF *w = file.open("w");
    TIFFSetField(w, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(w, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(w, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(w, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(w, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(w, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(w, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(w, TIFFTAG_COMPRESSION, compression);
    TIFFWriteRawStrip(w, 0, (void *)encoded.data(), (tmsize_t)encoded.size());
    TIFFClose(w);
    tif = file.open("r");
    out.resize(tif ? (size_t)TIFFStripSize(tif) : 0);
  }
  ~LibtiffStrip() {
    if (tif) {
      TIFFClose(tif);
    }
  }
  // The decoded strip's size, or -1.
  long decode() { return tif ? (long)TIFFReadEncodedStrip(tif, 0, out.data(), (tmsize_t)out.size()) : -1; }
  const std::string &output() const { return out; }

private:
  MemTiffFile file;
  TIFF *tif = nullptr;
  std::string out;
};

// All of a stream into out; returns the byte count.
size_t decodeAll(Stream *s, std::string &out) {
  s->reset();
  size_t n = 0;
  int k;
  while (n < out.size() && (k = s->getBlock(out.data() + n, (int)std::min<size_t>(out.size() - n, 65536))) > 0) {
    n += (size_t)k;
  }
  s->close();
  return n;
}

// The CPU time of this thread: the machine may be shared, and other work
// then stretches the wall clock of either side.
double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + (long)v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Times the engine and libtiff alternately on the same stored bytes, in CPU
// time, after checking that both decode them to the expected output; the
// counters are the median pass of each and the median of the per-pass
// ratios.
void compareWithLibtiff(benchmark::State &state, Stream *engine, LibtiffStrip &libtiff, const std::string &engineWant,
                        const std::string &libtiffWant) {
  std::string out(engineWant.size(), '\0');
  if (decodeAll(engine, out) != out.size() || out != engineWant) {
    state.SkipWithError("the engine's output differs");
    return;
  }
  if (libtiff.decode() != (long)libtiffWant.size() || libtiff.output() != libtiffWant) {
    state.SkipWithError("libtiff's output differs");
    return;
  }
  std::vector<double> engineSec, libtiffSec, ratios;
  for (auto _ : state) {
    const double t0 = threadCpuSeconds();
    decodeAll(engine, out);
    const double t1 = threadCpuSeconds();
    libtiff.decode();
    const double t2 = threadCpuSeconds();
    engineSec.push_back(t1 - t0);
    libtiffSec.push_back(t2 - t1);
    if (t2 > t1) ratios.push_back((t1 - t0) / (t2 - t1));
  }
  state.counters["engine_ms"] = 1000 * median(engineSec);
  state.counters["libtiff_ms"] = 1000 * median(libtiffSec);
  state.counters["ratio"] = median(ratios);
}

void BM_LZWVsLibtiff(benchmark::State &state) {
  const int width = 8192, height = 1024;
  std::string data = sampleBytes((size_t)width * height, 3);
  std::string stored = lzwEncode(data, 1);
  LZWStream engine(memStream(stored), 1, 1, 1, 8, 1);
  LibtiffStrip libtiff(COMPRESSION_LZW, width, height, 8, stored);
  compareWithLibtiff(state, &engine, libtiff, data, data);
}
BENCHMARK(BM_LZWVsLibtiff)->Unit(benchmark::kMillisecond);

// The engine gives white as 1 bits, libtiff the stored min-is-white bits.
void g4VsLibtiff(benchmark::State &state, const std::string &bits) {
  std::string stored = faxEncode(faxG4, faxWidth, faxHeight, bits, false);
  CCITTFaxStream engine(memStream(stored), -1, 0, 0, faxWidth, faxHeight, 1, 0);
  LibtiffStrip libtiff(COMPRESSION_CCITTFAX4, faxWidth, faxHeight, 1, stored);
  std::string white = bits;
  for (char &c : white) {
    c = (char)~c;
  }
  compareWithLibtiff(state, &engine, libtiff, white, bits);
}

void BM_G4ShortRunsVsLibtiff(benchmark::State &state) { g4VsLibtiff(state, shortRunsBitmap()); }
BENCHMARK(BM_G4ShortRunsVsLibtiff)->Unit(benchmark::kMillisecond);

void BM_G4LongRunsVsLibtiff(benchmark::State &state) { g4VsLibtiff(state, longRunsBitmap()); }
BENCHMARK(BM_G4LongRunsVsLibtiff)->Unit(benchmark::kMillisecond);

} // namespace
