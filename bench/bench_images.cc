// Megapixels (of the source image) per second drawn by the raster output
// device, full size and down-sampled, for JPEG, Flate and JPEG 2000 images;
// with a fresh decoded-image cache each time (the cached road: decode into
// the cache, read back the visible part) and without one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "EngineParams.h"
#include "FilterFixtures.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/stream/Stream.h"
#include "render/RasterDownSample.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"
#include "util/gmem.h"

namespace {

// The values are the benchmark's first argument, cast straight to Kind, so their order must stay
// in step with the registered list 0, 1, 2.
enum Kind { jpeg, flate, jpx };

// A one-page PDF held in memory, with the image as object 4. The page has no contents; the
// benchmark hands the image to the device by reference. params is declared before doc, so it is
// set up first and torn down last.
struct Fixture {
  zztest::EngineParams params;
  std::unique_ptr<PDFDoc> doc;
  int w = 0, h = 0, comps = 0;
  explicit Fixture(Kind kind) {
    std::string dict, data;
    if (kind == jpx) {
      std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/big.j2k", std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      w = 1280, h = 960, comps = 1;
      dict = "/ColorSpace /DeviceGray /Filter /JPXDecode";
    } else {
      w = 1600, h = 1200, comps = 3;
      std::string px((size_t)w * h * 3, '\0');
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          unsigned char *p = (unsigned char *)&px[((size_t)y * w + x) * 3];
          // Two slow ramps and a busy pattern. At the far corner x / 7 is 228 and y / 5 is 239, so
          // neither ramp wraps, while x ^ y gives fine detail.
          p[0] = (unsigned char)(x / 7), p[1] = (unsigned char)(y / 5), p[2] = (unsigned char)((x ^ y) & 255);
        }
      }
      if (kind == jpeg) {
        data = filtertest::jpegEncode(w, h, 3, 2 /* JCS_RGB */, 3 /* JCS_YCbCr */, px, false, true);
        dict = "/ColorSpace /DeviceRGB /Filter /DCTDecode";
      } else {
        data = zztest::PdfBuilder::flate(px);
        dict = "/ColorSpace /DeviceRGB /Filter /FlateDecode";
      }
    }
    // The object numbers are fixed by hand, because the dictionaries refer to each other by number
    // and BM_DrawImage asks for object 4.
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", 3);
    b.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                    " /BitsPerComponent 8 " + dict,
                data, 4);
    doc = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  }
};

// The fixture is made before the loop, so encoding the picture is not timed. The device, state and
// cache are made inside it and are.
void BM_DrawImage(benchmark::State &st) {
  Kind kind = (Kind)st.range(0);
  double zoom = st.range(1) / 100.0;
  bool cached = st.range(2) != 0;
  Fixture fx(kind);
  unsigned char white[3] = {255, 255, 255};
  const double pw = fx.w * zoom, ph = fx.h * zoom;
  for (auto _ : st) {
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(fx.doc->getXRef());
    // A new cache starts empty, so no iteration can reuse the image decoded by the one before.
    RasterImageCache *cache = cached ? new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1) : nullptr;
    dev.setImageCache(cache);
    // At 72 dpi one point is one device pixel, so the box is also the drawn size: 1600 x 1200 at
    // zoom 25 gives 400 x 300.
    PDFRectangle box(0, 0, pw, ph);
    GfxState state(72, 72, &box, 0, 1, nullptr);
    dev.startPage(1, &state);
    dev.updateAll(&state);
    // PDF images fill the unit square; this matrix stretches that square over the whole page.
    state.concatCTM(pw, 0, 0, ph, 0, 0);
    Object ref;
    ref.initRef(4, 0);
    Object decode;
    decode.initNull();
    GfxImageColorMap cm(8, &decode, GfxColorSpace::create(nullptr, fx.comps == 1 ? csDeviceGray : csDeviceRGB));
    dev.drawImage(&state, &ref, fx.w, fx.h, &cm, nullptr, 0);
    dev.endPage();
    // Balances the new above, after the page has ended.
    if (cache) cache->decRefCnt();
  }
  // The value is for one iteration, 1.92 for a 1600 x 1200 source; the flag multiplies it by the
  // iterations and divides by the time. Source pixels count in full even when zoomed down.
  st.counters["MP/s"] = benchmark::Counter((double)fx.w * fx.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A 1-bit scan (4800 x 6400, a page at 600 dpi: dense text-like noise)
// reduced to 150 dpi with area averaging (argument 0) and to 36 dpi by
// whole-pixel bins (argument 1), as pages of large JBIG2 scans are drawn.
void BM_DownSampleBits(benchmark::State &st) {
  const int w = 4800, h = 6400, rowBytes = w / 8;
  // Built once and shared by both arguments; the fixed seed gives the same bits on every run. The
  // lambda can use rowBytes and h without capturing them because they are compile-time constants.
  static std::string bits = [] {
    std::string b((size_t)rowBytes * h, '\0');
    unsigned x = 12345;
    for (char &c : b) {
      x = x * 1103515245u + 12345u;
      // ANDing two different bytes of the generator's state leaves about a quarter of the bits
      // set.
      c = (char)((x >> 16) & (x >> 8));
    }
    return b;
  }();
  const bool bins = st.range(0) != 0;
  // Area averaging takes 4 x 4 source pixels to one (4800 / 1200); bins take 16 x 16 (4800 / 300).
  const int dw = bins ? 1200 / 4 : 1200, dh = bins ? 1600 / 4 : 1600;
  unsigned char lookup[2] = {0, 255};
  for (auto _ : st) {
    Object dict;
    dict.initNull();
    MemStream str(bits.data(), 0, (unsigned)bits.size(), &dict, 0);
    str.reset();
    unsigned char *out =
        MakeDownSampledImage_1(&str, w, h, dw, dh, 1, 1, lookup, 0, 0, dw, dh, nullptr, nullptr, nullptr, 1);
    benchmark::DoNotOptimize(out);
    // The returned buffer belongs to the caller and is freed in each iteration.
    gfree(out);
  }
  st.SetLabel(bins ? "bins" : "area");
  // Here the total is multiplied by the iterations by hand, since kIsRate only divides by time.
  // One iteration is 30.72 megapixels.
  st.counters["source_MP_per_s"] =
      benchmark::Counter((double)w * h / 1e6 * (double)st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DownSampleBits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page that draws one small image 40 times under the same large soft
// mask of another size (a 12,000 x 1,500 Flate mask, 16 x 16 image), with
// and without a decoded-image cache: the mask is decoded once for the page.
void BM_SoftMaskUsedAgain(benchmark::State &st) {
  const bool cached = st.range(0) != 0;
  const int mw = 12000, mh = 1500, uses = 40;
  static std::unique_ptr<PDFDoc> doc;
  static zztest::EngineParams params;
  if (!doc) {
    std::string mask((size_t)mw * mh, '\0');
    for (int y = 0; y < mh; ++y) {
      // Blocks of 40 x 30 equal samples, which step by one and wrap past 255: the last block's 299
      // + 49 = 348 is stored as 92.
      for (int x = 0; x < mw; ++x) mask[(size_t)y * mw + x] = (char)((x / 40 + y / 30) & 255);
    }
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] >>", 3);
    b.addStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                std::string(16 * 16 * 3, '\x60'), 4);
    b.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(mw) + " /Height " + std::to_string(mh) +
                    " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode",
                zztest::PdfBuilder::flate(mask), 5);
    doc = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  }
  unsigned char white[3] = {255, 255, 255};
  for (auto _ : st) {
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc->getXRef());
    RasterImageCache *cache = cached ? new RasterImageCache(nullptr, 40, 409, 0, "_im_", -1) : nullptr;
    dev.setImageCache(cache);
    PDFRectangle box(0, 0, 600, 600);
    GfxState state(72, 72, &box, 0, 1, nullptr);
    dev.startPage(1, &state);
    dev.updateAll(&state);
    double ctm[6];
    // Keeps the page's base matrix for the loop below.
    state.getCTM(ctm);
    Object img, mask, decode;
    img.initRef(4, 0);
    mask.initRef(5, 0);
    decode.initNull();
    GfxImageColorMap cm(8, &decode, GfxColorSpace::create(nullptr, csDeviceRGB));
    GfxImageColorMap mcm(8, &decode, GfxColorSpace::create(nullptr, csDeviceGray));
    for (int k = 0; k < uses; ++k) {
      // concatCTM multiplies into the current matrix, so without this reset each placement would
      // build on the last one.
      state.setCTM(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
      // Four columns and ten rows of 120 x 15 without overlap. The last, k = 39, starts at 430,
      // 505 and ends at 550, 520, inside the 600 x 600 page.
      state.concatCTM(120, 0, 0, 15, 10 + (k % 4) * 140, 10 + (k / 4) * 55);
      dev.drawSoftMaskedImage(&state, &img, 16, 16, &cm, &mask, mw, mh, &mcm, nullptr);
    }
    dev.endPage();
    if (cache) cache->decRefCnt();
  }
  st.SetLabel(cached ? "image cache" : "no image cache");
}
BENCHMARK(BM_SoftMaskUsedAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// kind (0 JPEG, 1 Flate, 2 JPEG 2000), zoom in percent, cache.
BENCHMARK(BM_DrawImage)
    ->ArgsProduct({{0, 1, 2}, {100, 25}, {0, 1}})
    ->ArgNames({"kind", "zoom", "cache"})
    ->Unit(benchmark::kMillisecond);
