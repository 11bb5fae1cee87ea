// The reducing image decoders: packed-row unpacking, area and bin
// averaging with the switch between them, the decoded rectangle, output
// to a block stream, transfer functions and CMYK, sources that run dry,
// the abort check and refused sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "pdf/core/Object.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/Function.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterImageParams.h"
#include "render/RasterDownSample.h"
#include "util/gmem.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::unique_ptr<Stream> streamOf(const Bytes &b) {
  std::unique_ptr<Stream> s(zztest::memStream(std::string(b.begin(), b.end())));
  s->reset();
  return s;
}

// The decoder's memory result as bytes, freed.
Bytes take(unsigned char *p, size_t n) {
  Bytes out;
  if (p) out.assign(p, p + n);
  gfree(p);
  return out;
}

Bytes identity() {
  Bytes t(256);
  for (int i = 0; i < 256; ++i) t[i] = (unsigned char)i;
  return t;
}

// Restores the averaging switches a test changes.
struct SwitchGuard {
  ~SwitchGuard() { SetImageInterpolationParams(1, 1); }
};

// Rows of a picture in memory, counting the calls; rows past avail are not
// delivered.
struct RowSource {
  int w, nComps, avail;
  bool alpha;
  Bytes color, alphaBytes;
  int next = 0, calls = 0;
  static int read(void *data, unsigned char *colorLine, unsigned char *alphaLine) {
    RowSource *r = (RowSource *)data;
    ++r->calls;
    if (r->next >= r->avail) return 0;
    std::copy_n(&r->color[(size_t)r->next * r->w * r->nComps], (size_t)r->w * r->nComps, colorLine);
    if (alphaLine) std::copy_n(&r->alphaBytes[(size_t)r->next * r->w], r->w, alphaLine);
    ++r->next;
    return 1;
  }
};

} // namespace

TEST(RasterDownSample, GetImageLineUnpacksRows) {
  struct Case {
    int bits, n;
    Bytes raw;
    Bytes want; // then untouched bytes (0xEE)
  } cases[] = {
      // Ten 1-bit samples write two whole groups of eight.
      {1, 10, {0xB2, 0x40}, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {2, 5, {0xE4, 0x40}, {3, 2, 1, 0, 1}},
      {4, 3, {0xA5, 0xF0}, {10, 5, 15}},
      {8, 3, {7, 200, 9}, {7, 200, 9}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Stream> s = streamOf(c.raw);
    Bytes raw(c.raw.size()), out(32, 0xEE);
    EXPECT_EQ(GetImageLine(s.get(), raw.data(), (int)raw.size(), c.bits, c.n, out.data()), out.data());
    Bytes want = c.want;
    want.resize(32, 0xEE);
    EXPECT_EQ(out, want) << c.bits << " bits";
  }
  // A short row: NULL.
  std::unique_ptr<Stream> s = streamOf({0xFF});
  Bytes raw(2), out(16);
  EXPECT_EQ(GetImageLine(s.get(), raw.data(), 2, 1, 10, out.data()), nullptr);
}

TEST(RasterDownSample, AreaAndBinAveraging) {
  SwitchGuard guard;
  struct Case {
    const char *name;
    int bits, w, h;
    Bytes rows;   // packed
    Bytes lookup; // per sample value
    int smooth, switchOff;
    int want; // the one reduced pixel
  } cases[] = {
      // Half size, two of the four samples 0 through {255, 0}:
      // (2 x 255 x 1024 + 2048) / 4096 rounds to 128; bins truncate to 127.
      {"1-bit halved, area", 1, 2, 2, {0x40, 0x80}, {255, 0}, 1, 0, 128},
      {"1-bit halved, bins", 1, 2, 2, {0x40, 0x80}, {255, 0}, 0, 0, 127},
      {"1-bit halved, switched off", 1, 2, 2, {0x40, 0x80}, {255, 0}, 1, 1, 127},
      // One sample of 32 among 63: area (32 x 1024 + 32256) / 64512 = 1,
      // bins 32 / 63 = 0. Among 64 (8 x 8) bins are used even when allowed.
      {"ratio 63, area", 8, 9, 7, {}, identity(), 1, 0, 1},
      {"ratio 64, bins", 8, 8, 8, {}, identity(), 1, 0, 0},
      {"ratio 63, bins when not allowed", 8, 9, 7, {}, identity(), 0, 0, 0},
  };
  for (const Case &c : cases) {
    SetImageInterpolationParams(-1, c.switchOff ? 0 : 1);
    Bytes rows = c.rows;
    if (rows.empty()) {
      rows.assign((size_t)c.w * c.h, 0);
      rows[(size_t)c.w * 3 + 4] = 32;
    }
    std::unique_ptr<Stream> s = streamOf(rows);
    Bytes lookup = c.lookup;
    Bytes got = take(MakeDownSampledImage_1(s.get(), c.w, c.h, 1, 1, 1, c.bits, lookup.data(), 0, 0, 0, 0, nullptr,
                                            nullptr, nullptr, c.smooth),
                     1);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.want) << c.name;
  }
}

TEST(RasterDownSample, PackedRectangles) {
  // 4 x 4 samples 0 to 15. Reduced to 2 x 2 by rounded maps, target 0
  // takes source column (row) 0 and target 1 takes 1 to 3.
  Bytes samples(16);
  for (int i = 0; i < 16; ++i) samples[i] = (unsigned char)i;
  Bytes rgb = {0, 0, 0, 255, 128, 0};
  struct Case {
    const char *name;
    Bytes rows;
    int bits, sh, dw, dh, nOut;
    bool lookup;
    int x0, y0, x1, y1;
    Bytes want;
  } cases[] = {
      {"x0 = x1: the whole reduced image", samples, 8, 4, 2, 2, 1, false, 1, 0, 1, 2, {0, 2, 8, 10}},
      {"same size, a rectangle", samples, 8, 4, 4, 4, 1, false, 1, 2, 3, 4, {9, 10, 13, 14}},
      {"same size, bounds clamped", samples, 8, 4, 4, 4, 1, false, -5, 3, 9, 9, {12, 13, 14, 15}},
      {"same size, three bytes without a table", samples, 8, 4, 4, 4, 3, false, 0, 0, 4, 1, Bytes(12, 0)},
      {"1 bit through an RGB table",
       {0x60},
       1,
       1,
       4,
       1,
       3,
       true,
       0,
       0,
       4,
       1,
       {0, 0, 0, 255, 128, 0, 255, 128, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Stream> s = streamOf(c.rows);
    Bytes got =
        take(MakeDownSampledImage_1(s.get(), 4, c.sh, c.dw, c.dh, c.nOut, c.bits, c.lookup ? rgb.data() : nullptr, c.x0,
                                    c.y0, c.x1, c.y1, nullptr, nullptr, nullptr, 0),
             c.want.size());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RasterDownSample, PackedBitsGiveTheBytesOfOneSamplePerByte) {
  // 1-bit rows are reduced from their packed bits; the same picture given
  // as one 8-bit sample per pixel (0 or 1) through the same table goes the
  // byte road. Both must give the same bytes, for area averaging and bins,
  // odd and even steps, rectangles, three-byte tables (gray ones too), rows
  // all set or all clear, targets wider than a word's worth of columns and
  // short data.
  struct Case {
    const char *name;
    int sw, sh, dw, dh, nOut, x0, y0, x1, y1;
    int smooth;
    size_t cut;     // packed bytes dropped from the end (0: none)
    bool gray;      // a table giving the three bytes of a sample alike
    bool plainRows; // every third row all set, every fifth all clear
  } cases[] = {
      {"area, steps of 4", 64, 48, 16, 12, 1, 0, 0, 0, 0, 1, 0, false, false},
      {"area, uneven steps", 77, 53, 23, 17, 1, 0, 0, 0, 0, 1, 0, false, false},
      {"area, a rectangle, RGB", 77, 53, 23, 17, 3, 3, 2, 19, 15, 1, 0, false, false},
      {"area, odd start columns", 141, 40, 40, 13, 1, 7, 1, 33, 12, 1, 0, false, false},
      {"bins, reduction past 63", 200, 180, 12, 11, 1, 0, 0, 0, 0, 1, 0, false, false},
      {"bins, smoothing off", 77, 53, 23, 17, 3, 2, 3, 20, 16, 0, 0, false, false},
      {"bins, short data", 200, 180, 12, 11, 1, 0, 0, 0, 0, 1, 1500, false, false},
      {"area, short data", 77, 53, 23, 17, 1, 0, 0, 0, 0, 1, 200, false, false},
      {"area, gray table in RGB, uneven steps", 251, 331, 125, 165, 3, 0, 0, 0, 0, 1, 0, true, false},
      {"area, plain rows, uneven steps", 251, 331, 125, 165, 3, 0, 0, 0, 0, 1, 0, true, true},
      {"area, plain rows, RGB, a rectangle", 251, 331, 125, 165, 3, 5, 9, 120, 160, 1, 0, false, true},
      {"area, plain rows, steps of 2", 250, 330, 125, 165, 1, 0, 0, 0, 0, 1, 0, false, true},
      {"area, 60 columns a target", 300, 20, 5, 20, 1, 0, 0, 0, 0, 1, 0, false, false},
      {"area, 41 columns a target, RGB", 205, 10, 5, 8, 3, 0, 0, 0, 0, 1, 0, false, true},
      {"area, whole columns, uneven rows", 250, 331, 125, 165, 1, 0, 0, 0, 0, 1, 0, false, false},
      {"area, whole columns, uneven rows, RGB", 250, 331, 125, 165, 3, 0, 0, 0, 0, 1, 0, false, true},
      {"area, whole columns, gray in RGB, a rectangle", 300, 401, 100, 133, 3, 7, 5, 90, 120, 1, 0, true, false},
      {"area, whole columns, short data", 250, 331, 125, 165, 1, 0, 0, 0, 0, 1, 3000, false, true},
      {"area, whole columns, a rectangle from a byte", 250, 331, 125, 165, 3, 4, 5, 100, 150, 1, 0, false, false},
      {"area, whole columns, a rectangle inside a byte", 250, 331, 125, 165, 1, 3, 5, 100, 150, 1, 0, false, true},
      {"area, eight whole columns, uneven rows", 800, 77, 100, 23, 3, 0, 0, 0, 0, 1, 0, true, false},
      {"area, one column, uneven rows", 90, 200, 90, 37, 1, 0, 0, 0, 0, 1, 0, false, true},
      {"area, 60 whole columns a target, uneven rows", 300, 31, 5, 20, 3, 0, 0, 0, 0, 1, 0, false, true},
  };
  int generalAreaRoads = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table = c.gray ? Bytes{40, 40, 40, 230, 230, 230} : Bytes{10, 20, 30, 250, 128, 3};
    const int rowBytes = (c.sw + 7) / 8;
    Bytes packed((size_t)rowBytes * c.sh), unpacked((size_t)c.sw * c.sh);
    unsigned x = 99;
    for (int y = 0; y < c.sh; ++y) {
      for (int i = 0; i < c.sw; ++i) {
        x = x * 1103515245u + 12345u;
        int bit = c.plainRows && y % 3 == 0 ? 1 : c.plainRows && y % 5 == 0 ? 0 : (x >> 16) % 3 == 0;
        unpacked[(size_t)y * c.sw + i] = (unsigned char)bit;
        if (bit) packed[(size_t)y * rowBytes + i / 8] |= (unsigned char)(0x80 >> (i % 8));
      }
    }
    // The same rows go missing: a cut of whole packed rows is a cut of
    // whole byte rows.
    size_t cutRows = (c.cut + rowBytes - 1) / rowBytes;
    packed.resize(packed.size() - std::min(packed.size(), cutRows * rowBytes));
    unpacked.resize(unpacked.size() - std::min(unpacked.size(), cutRows * (size_t)c.sw));
    int w = c.x1 > c.x0 ? c.x1 - c.x0 : c.dw, h = c.y1 > c.y0 ? c.y1 - c.y0 : c.dh;
    size_t n = (size_t)w * h * c.nOut;
    int missingBits = 0, missingBytes = 0;
    std::unique_ptr<Stream> a = streamOf(packed), b = streamOf(unpacked);
    const long wholeColumnsBefore = rasterDownSampleWholeColumnImages;
    Bytes fromBits = take(MakeDownSampledImage_1(a.get(), c.sw, c.sh, c.dw, c.dh, c.nOut, 1, table.data(), c.x0, c.y0,
                                                 c.x1, c.y1, nullptr, nullptr, nullptr, c.smooth, &missingBits),
                          n);
    Bytes fromBytes = take(MakeDownSampledImage_1(b.get(), c.sw, c.sh, c.dw, c.dh, c.nOut, 8, table.data(), c.x0, c.y0,
                                                  c.x1, c.y1, nullptr, nullptr, nullptr, c.smooth, &missingBytes),
                           n);
    // Whole source columns a target take the packed road of their own;
    // uneven steps across the rectangle the general one.
    const bool area = c.smooth && (c.sw / c.dw) * (c.sh / c.dh) <= 63;
    const long wholeColumnRoads = rasterDownSampleWholeColumnImages - wholeColumnsBefore;
    if (area && c.sw % c.dw == 0) EXPECT_EQ(wholeColumnRoads, 1);
    if (area && wholeColumnRoads == 0) ++generalAreaRoads;
    ASSERT_EQ(fromBits.size(), n);
    EXPECT_EQ(fromBits, fromBytes);
    EXPECT_EQ(missingBits, missingBytes);
    EXPECT_EQ(missingBits != 0, c.cut != 0);
  }
  EXPECT_GT(generalAreaRoads, 3);
}

TEST(RasterDownSample, RowSourceAreasWithAlphaAndBlockStreams) {
  // 4 x 2 RGB with alpha, same size: colour plane then alpha plane in
  // memory; colour row then alpha row per row in a block stream.
  RowSource src{4, 3, 2, true, Bytes(24), {10, 20, 30, 40, 50, 60, 70, 80}};
  for (int i = 0; i < 24; ++i) src.color[i] = (unsigned char)(100 + i);
  Bytes mem =
      take(MakeDownSampledImage_3(&RowSource::read, &src, 4, 2, 4, 2, 3, 1, 0, 3, 2, 1, nullptr, nullptr, nullptr, 1),
           2 * 2 * 3 + 2 * 2);
  EXPECT_EQ(mem, (Bytes{103, 104, 105, 106, 107, 108, 115, 116, 117, 118, 119, 120, 20, 30, 60, 70}));

  CFileBlockCache *blocks = new CFileBlockCache(nullptr, 0, 8, 0, 10240);
  {
    Object none;
    CachedBlockStream out(blocks, &none);
    src.next = 0;
    EXPECT_EQ(MakeDownSampledImage_3(&RowSource::read, &src, 4, 2, 4, 2, 3, 0, 1, 2, 2, 1, &out, nullptr, nullptr, 1),
              nullptr);
    Bytes stored(16, 0xEE);
    out.seek(0);
    EXPECT_EQ(out.read((char *)stored.data(), (long)stored.size()), 8);
    stored.resize(8);
    EXPECT_EQ(stored, (Bytes{112, 113, 114, 115, 116, 117, 50, 60}));
  }
  blocks->Free();
}

TEST(RasterDownSample, StreamRowsThroughTransferAndCMYK) {
  Object dict;
  zztest::parseObject("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>", nullptr, &dict);
  std::unique_ptr<Function> invert(Function::parse(&dict, nullptr, 1, 1));
  ASSERT_NE(invert, nullptr);
  Function *funcs[4] = {invert.get(), nullptr, nullptr, nullptr};
  // Gray with alpha, same size: the colour goes through the function, the
  // alpha does not.
  {
    std::unique_ptr<Stream> s = streamOf({200, 0, 255, 200, 0, 255});
    Bytes got =
        take(MakeDownSampledImage_4(s.get(), 3, 1, 3, 1, 1, funcs, 0, 0, 0, 0, 1, nullptr, nullptr, nullptr, 1), 6);
    EXPECT_EQ(got, (Bytes{55, 255, 0, 200, 0, 255}));
  }
  // Four components become RGB, after the function (one function: every
  // component); CMYK 0 0 0 0 inverted is all ink.
  {
    Bytes cmyk = {0, 0, 0, 0, 255, 255, 255, 255, 10, 200, 30, 40};
    Bytes want(9);
    CMYK2RGB(cmyk.data(), want.data(), 3);
    std::unique_ptr<Stream> s = streamOf(cmyk);
    EXPECT_EQ(
        take(MakeDownSampledImage_4(s.get(), 3, 1, 3, 1, 4, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 1), 9),
        want);
    EXPECT_EQ(Bytes(want.begin(), want.begin() + 3), (Bytes{255, 255, 255}));
    Bytes inked = {255, 255, 255, 255, 0, 0, 0, 0, 245, 55, 225, 215};
    CMYK2RGB(inked.data(), want.data(), 3);
    s = streamOf(cmyk);
    EXPECT_EQ(
        take(MakeDownSampledImage_4(s.get(), 3, 1, 3, 1, 4, funcs, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 1), 9),
        want);
  }
  // Reduced: the function sees the exact average (100.5 -> 154.5 -> 155).
  {
    std::unique_ptr<Stream> s = streamOf({100, 101});
    EXPECT_EQ(
        take(MakeDownSampledImage_4(s.get(), 2, 1, 1, 1, 1, funcs, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0), 1),
        Bytes{155});
  }
}

// Same-size areas without anything to convert are copied as read; the
// general road (an identity transfer function forces it) gives the same
// bytes, for gray and RGB, with and without alpha, in areas of every shape
// and with rows missing at the end.
TEST(RasterDownSample, SameSizeCopyMatchesTheConvertingRoad) {
  Object dict;
  zztest::parseObject("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", nullptr, &dict);
  std::unique_ptr<Function> same(Function::parse(&dict, nullptr, 1, 1));
  ASSERT_NE(same, nullptr);
  Function *funcs[4] = {same.get(), same.get(), same.get(), same.get()};
  const int W = 13, H = 7;
  struct Case {
    int comps, alpha, x0, y0, x1, y1, rowsGiven;
  } cases[] = {{1, 0, 0, 0, 0, 0, H},  {3, 0, 0, 0, 0, 0, H}, {1, 1, 2, 1, 9, 6, H},
               {3, 1, 0, 3, 13, 7, H}, {3, 1, 5, 0, 6, 7, 4}, {1, 1, 12, 6, 13, 7, H}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.comps) + " comps, alpha " + std::to_string(c.alpha) + ", area from " +
                 std::to_string(c.x0) + "," + std::to_string(c.y0));
    const size_t rowBytes = (size_t)W * (c.comps + c.alpha);
    Bytes data(rowBytes * c.rowsGiven);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 73 + 11);
    const int n = (c.x1 > c.x0 ? c.x1 - c.x0 : W), h = (c.y1 > c.y0 ? c.y1 - c.y0 : H);
    const size_t size = (size_t)n * h * (c.comps + c.alpha);
    std::unique_ptr<Stream> a = streamOf(data), b = streamOf(data);
    int missingA = -1, missingB = -1;
    Bytes fast = take(MakeDownSampledImage_4(a.get(), W, H, W, H, c.comps, nullptr, c.x0, c.y0, c.x1, c.y1, c.alpha,
                                             nullptr, nullptr, nullptr, 1, &missingA),
                      size);
    Bytes general = take(MakeDownSampledImage_4(b.get(), W, H, W, H, c.comps, funcs, c.x0, c.y0, c.x1, c.y1, c.alpha,
                                                nullptr, nullptr, nullptr, 1, &missingB),
                         size);
    ASSERT_EQ(fast.size(), size);
    EXPECT_EQ(fast, general);
    EXPECT_EQ(missingA, missingB);
    // The first stored pixel is the area's first byte of the source.
    EXPECT_EQ(fast[0], data[(size_t)(c.y1 > c.y0 ? c.y0 : 0) * rowBytes + (size_t)(c.x1 > c.x0 ? c.x0 : 0) * c.comps]);
  }
}

TEST(RasterDownSample, DrySourcesShortDataAndAborts) {
  // 30000 rows declared, 3 delivered: the source is asked once more, then
  // never again; the rest reads as zero rows (transparent).
  const int H = 30000;
  // Same size, area averaging (ratio 30), bins (300 and 30000).
  for (int dh : {H, 1000, 100, 1}) {
    RowSource src{4, 1, 3, true, Bytes((size_t)4 * H, 200), Bytes((size_t)4 * H, 255)};
    int missing = 0;
    Bytes got = take(MakeDownSampledImage_3(&RowSource::read, &src, 4, H, 4, dh, 1, 0, 0, 4, dh, 1, nullptr, nullptr,
                                            nullptr, 1, &missing),
                     (size_t)8 * dh);
    ASSERT_EQ(got.size(), (size_t)8 * dh) << dh;
    EXPECT_EQ(src.calls, 4) << dh;
    EXPECT_NE(missing, 0) << dh;
    // The last row: colour and alpha zero.
    EXPECT_EQ(got[(size_t)4 * dh - 1], 0) << dh;
    EXPECT_EQ(got.back(), 0) << dh;
  }
  // A same-size full image reports nothing missing; the first row of a
  // dry source is zero.
  {
    RowSource full{2, 1, 2, false, {1, 2, 3, 4}, {}};
    int missing = -1;
    Bytes got = take(MakeDownSampledImage_3(&RowSource::read, &full, 2, 2, 2, 2, 1, 0, 0, 2, 2, 0, nullptr, nullptr,
                                            nullptr, 1, &missing),
                     4);
    EXPECT_EQ(got, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(missing, 0);
  }
  // Stream decoders: short data is missing rows, not an error.
  for (int kind = 0; kind < 2; ++kind) {
    std::unique_ptr<Stream> s = streamOf({9, 9, 9, 9, 9});
    int missing = 0;
    Bytes got = kind == 0 ? take(MakeDownSampledImage_4(s.get(), 4, 3, 4, 3, 1, nullptr, 0, 0, 0, 0, 0, nullptr,
                                                        nullptr, nullptr, 1, &missing),
                                 12)
                          : take(MakeDownSampledImage_1(s.get(), 4, 3, 4, 3, 1, 8, nullptr, 0, 0, 0, 0, nullptr,
                                                        nullptr, nullptr, 1, &missing),
                                 12);
    EXPECT_EQ(got, (Bytes{9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0})) << kind;
    EXPECT_NE(missing, 0) << kind;
  }
  // An abort check that asks to stop: no memory result.
  int polls = 0;
  auto stop = [](void *data) { return ++*(int *)data > 0 ? 1 : 0; };
  RowSource src{2000, 1, 2, false, Bytes(4000, 7), {}};
  EXPECT_EQ(
      MakeDownSampledImage_3(&RowSource::read, &src, 2000, 2, 2000, 2, 1, 0, 0, 0, 0, 0, nullptr, stop, &polls, 1),
      nullptr);
  EXPECT_GT(polls, 0);
}

TEST(RasterDownSample, RefusedSizes) {
  zztest::ErrorCapture errors;
  Bytes rows(64, 0);
  struct Case {
    const char *name;
    int sw, sh, dw, dh, nOut, bits;
  } cases[] = {
      {"no columns", 0, 4, 1, 1, 1, 8},
      {"no target rows", 4, 4, 1, 0, 1, 8},
      {"enlarging", 4, 4, 8, 4, 1, 8},
      {"3 bits a sample", 4, 4, 2, 2, 1, 3},
      {"two output bytes", 4, 4, 2, 2, 2, 8},
      {"wider than the largest side", rasterDownSampleMaxSide + 1, 1, 1, 1, 1, 8},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Stream> s = streamOf(rows);
    EXPECT_EQ(MakeDownSampledImage_1(s.get(), c.sw, c.sh, c.dw, c.dh, c.nOut, c.bits, nullptr, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, 1),
              nullptr)
        << c.name;
  }
  // An area too large to hold in memory is refused before any row is read.
  RowSource src{1 << 24, 1, 0, false, {}, {}};
  EXPECT_EQ(MakeDownSampledImage_3(&RowSource::read, &src, 1 << 24, 200, 1 << 24, 200, 1, 0, 0, 0, 0, 0, nullptr,
                                   nullptr, nullptr, 1),
            nullptr);
  EXPECT_EQ(src.calls, 0);
  EXPECT_TRUE(errors.has("Decoded image area too large (16777216 x 200)")) << errors.all();
  std::unique_ptr<Stream> s = streamOf(rows);
  EXPECT_EQ(MakeDownSampledImage_4(s.get(), 4, 4, 2, 2, 2, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 1),
            nullptr);
}
