// JPXStream: delivery through the Stream interface, header parameters,
// the size budget and its reduction levels, lifecycle, hostile data.
#include "pdf/jpx/JPXStream.h"

#include "ErrorCapture.h"
#include "FilterTestUtil.h"
#include "JPXFixtures.h"
#include "MemStreams.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/filter/DecodeFilter.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace jpxtest;

namespace {

// Restores the default budget after each test.
class JPXStreamTest : public ::testing::Test {
protected:
  // The budget is process-wide state, so a test that left 8 MiB behind would change the level
  // chosen in later tests, including the fixture suite below, which never sets it. SharedHelpers
  // shows that 0 selects 32 MiB.
  void TearDown() override { SetMaxDrawableJPXImageSize(0); }
};

// A JPXStream over bytes (kept alive by the caller) with an optional
// /Width and /Height in the stream dictionary (negative: absent).
std::unique_ptr<JPXStream> makeStream(std::vector<unsigned char> &data, double width = -1, double height = -1) {
  Object dict;
  dict.initDict((XRef *)nullptr);
  auto put = [&](const char *key, double v) {
    // A negative value leaves the key out altogether, which lets a caller test an absent /Width
    // separately from an absent /Height.
    if (v < 0) return;
    Object num;
    // Whole values are stored as integers and the rest as reals, so 4096 and 4096.9 reach the
    // decoder as different object types. The largest value used, 1e9, still fits an int.
    if (v == std::floor(v)) {
      num.initInt((int)v);
    } else {
      num.initReal(v);
    }
    dict.dictAdd(copyString(key), &num);
  };
  put("Width", width);
  put("Height", height);
  // data() of an empty vector may be null, so an empty input gets a valid pointer with length 0
  // instead.
  static char none[1];
  char *bytes = data.empty() ? none : (char *)data.data();
  Stream *mem = new MemStream(bytes, 0, (unsigned)data.size(), &dict, 0);
  return std::make_unique<JPXStream>(mem);
}

// Reads everything, mixing getChar, lookChar and odd-sized getBlock calls.
std::vector<unsigned char> readAll(Stream *s) {
  // Three rounds take 1, 7 and up to 64 bytes, so calls of different kinds follow each other at
  // shifting offsets. A position kept differently by getChar and getBlock would show up as lost or
  // repeated bytes in the result.
  std::vector<unsigned char> out;
  char buf[64];
  for (int round = 0;; ++round) {
    if (round % 3 == 0) {
      int look = s->lookChar();
      int c = s->getChar();
      // lookChar must not consume: the getChar after it has to return the same value, EOF
      // included. EXPECT is used because the ASSERT macros need a function that returns void.
      EXPECT_EQ(look, c);
      if (c == EOF) break;
      out.push_back((unsigned char)c);
    } else {
      int n = s->getBlock(buf, round % 3 == 1 ? 7 : 64);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
  }
  // The end has to be stable: after the first EOF or empty block, each way of reading must go on
  // reporting the end.
  EXPECT_EQ(s->getChar(), EOF);
  EXPECT_EQ(s->lookChar(), EOF);
  EXPECT_EQ(s->getBlock(buf, 10), 0);
  return out;
}

// Runs without the budget-restoring TearDown, since it relies on the default budget and does not
// change it.
class JPXStreamFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(JPXStreamFixture, DeliversReferencePixels) {
  const Fixture &f = GetParam();
  std::vector<unsigned char> data = readFile(f.file);
  std::vector<unsigned char> want = expectedPixels(f);
  // An empty reference would match a stream that delivered nothing, so the test stops here in that
  // case.
  ASSERT_FALSE(want.empty());
  // The capture starts before the stream exists, so messages from construction count as well as
  // those from decoding and close.
  zztest::ErrorCapture log;
  std::unique_ptr<JPXStream> s = makeStream(data, f.width, f.height);
  s->reset();
  EXPECT_EQ(readAll(s.get()), want);
  // A second reset rewinds without decoding again.
  s->reset();
  EXPECT_EQ(readAll(s.get()), want);
  s->close();
  EXPECT_EQ(log.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JPXStreamFixture, ::testing::ValuesIn(kFixtures), [](const auto &info) {
  // GoogleTest accepts only letters, digits and underscores in parameter names, so "gray8.jp2"
  // becomes "gray8_jp2".
  std::string n = info.param.file;
  for (char &c : n) {
    if (c == '.') c = '_';
  }
  return n;
});

// The helpers the raster engine's own JPEG 2000 path shares.
TEST_F(JPXStreamTest, SharedHelpers) {
  // The sink gathers text across calls. The newline after "bad marker" comes from the message
  // itself, the info text leaves no trace, and a null sink must be tolerated.
  GString sink;
  error_callback("bad marker\n", &sink);
  warning_callback("odd box", &sink);
  info_callback("ignored", &sink);
  error_callback("no sink", nullptr);
  EXPECT_STREQ(sink.getCString(), "[ERROR] bad marker\n[WARNING] odd box");

  // The lengths are explicit because these are raw bytes, not text. The first four open a bare
  // codestream (SOC, then SIZ), the second four are the content of the JP2 signature box. The
  // results follow OpenJPEG's codec numbers: 0 for J2K, 2 for JP2, -1 for unknown.
  GString j2k("\xFF\x4F\xFF\x51", 4), jp2("\x0D\x0A\x87\x0A", 4), other("%PDF", 4);
  EXPECT_EQ(opj_get_codec_format_from_buf(&j2k), 0);
  EXPECT_EQ(opj_get_codec_format_from_buf(&jp2), 2);
  EXPECT_EQ(opj_get_codec_format_from_buf(&other), -1);
  EXPECT_EQ(opj_get_codec_format_from_buf((GString *)nullptr), -1);

  // Zero and negative sizes fall back to 32; positive ones are taken as given.
  for (auto [set, want] : {std::pair{8, 8}, {0, 32}, {-5, 32}, {100, 100}}) {
    SetMaxDrawableJPXImageSize(set);
    EXPECT_EQ(MAX_JPX_IMAGE_SIZE_MB, want) << set;
  }
}

TEST_F(JPXStreamTest, KindCopyAndFilterText) {
  std::vector<unsigned char> data = readFile("gray8.jp2");
  std::unique_ptr<JPXStream> s = makeStream(data);
  EXPECT_EQ(s->getKind(), 9);
  EXPECT_EQ(s->getPSFilter(3, ""), nullptr);
  std::unique_ptr<Stream> c(s->copy());
  EXPECT_EQ(c->getKind(), 9);
  // Both streams are reset before either is read, so the copy must hold its own position and
  // decoded data: a shared position would leave nothing for the second reader.
  c->reset();
  s->reset();
  EXPECT_EQ(readAll(c.get()), readAll(s.get()));
}

// Expected samples of rgb8.jp2 decoded at level r, delivered at 41 x 29.
std::vector<unsigned char> rgbAtLevel(int r) {
  // Depends on the order of kFixtures: index 2 has to stay rgb8.jp2.
  if (r == 0) return expectedPixels(kFixtures[2]);
  std::vector<unsigned char> raw = readFile(r == 1 ? "rgb8_r1.raw" : "rgb8_r2.raw");
  // The planes opj_decompress -r wrote: 21 x 15, then 11 x 8.
  const uint32_t pw = r == 1 ? 21 : 11, ph = r == 1 ? 15 : 8;
  std::vector<unsigned char> out;
  for (uint32_t y = 0; y < 29; ++y) {
    for (uint32_t x = 0; x < 41; ++x) {
      // The raw file holds one whole plane per component, while the stream delivers interleaved
      // pixels, each repeating the reduced sample that covers it. At level 1, component 1 of pixel
      // (5, 3) is raw[315 + 1 * 21 + 2] = raw[338]. At level 2 the last pixel (40, 28) maps to
      // (10, 7), the last sample of the 11 x 8 plane.
      for (int c = 0; c < 3; ++c) out.push_back(raw[c * pw * ph + (y >> r) * pw + (x >> r)]);
    }
  }
  return out;
}

// The dictionary's size and the header's colour space choose the level.
TEST_F(JPXStreamTest, BudgetChoosesLevelFromDictionary) {
  // Each level quarters the decoded size, and the first one that fits the budget is expected. 8192
  // x 8192 RGB takes 192 MiB, then 48, then 12, hence level 2 for 32 MiB. 2048 x 2048 takes 12
  // MiB, which fits 32 but needs level 1 for 8. With one side missing the dictionary gives no
  // size, and the real 41 x 29 image fits at level 0.
  struct Case {
    const char *name;
    int budgetMB;
    double width, height;
    int level;
  } cases[] = {
      {"RGB 4096x4096 is 48 MiB", 0, 4096, 4096, 1},
      {"real sizes truncate", 0, 4096.9, 4096.5, 1},
      {"RGB 8192x8192", 0, 8192, 8192, 2},
      {"RGB 2048x2048 fits 32 MiB", 0, 2048, 2048, 0},
      {"budget 8 MiB", 8, 2048, 2048, 1},
      {"budget 0 is 32 MiB", 0, 2048, 2048, 0},
      {"budget -5 is 32 MiB", -5, 2048, 2048, 0},
      {"no width", 0, -1, 100000, 0},
      {"no height", 0, 100000, -1, 0},
      {"lying size capped at the resolutions", 0, 1e9, 1e9, 3},
  };
  std::vector<unsigned char> data = readFile("rgb8.jp2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetMaxDrawableJPXImageSize(c.budgetMB);
    std::unique_ptr<JPXStream> s = makeStream(data, c.width, c.height);
    s->reset();
    std::vector<unsigned char> got = readAll(s.get());
    // Reference planes exist for levels 0 to 2 only. For level 3 the test can just check that the
    // full 3567 bytes arrive and that they differ from the full-resolution image.
    if (c.level <= 2) {
      EXPECT_EQ(got, rgbAtLevel(c.level));
    } else {
      EXPECT_EQ(got.size(), 41u * 29 * 3);
      EXPECT_NE(got, rgbAtLevel(0));
    }
  }
}

// A missing or understated dictionary size does not lift the budget: the
// header's 1280 x 960 gray (1.17 MiB) is reduced to fit 1 MiB.
TEST_F(JPXStreamTest, BudgetAlsoBoundsTheHeaderSize) {
  std::vector<unsigned char> data = readFile("big.j2k");
  // -1 leaves both keys out, and 10 declares a size far below the real one.
  for (double w : {-1.0, 10.0}) {
    SCOPED_TRACE(w);
    // 1280 x 960 is 1228800 bytes: below 2 MiB (2097152), so level 0, but above 1 MiB (1048576),
    // so level 1 with 640 x 480 = 307200 bytes.
    for (int mb : {2, 1}) {
      SetMaxDrawableJPXImageSize(mb);
      std::unique_ptr<JPXStream> s = makeStream(data, w, w);
      s->reset();
      std::vector<unsigned char> got = readAll(s.get());
      // Must be an ASSERT: the loop below indexes up to byte 1228799 without checking.
      ASSERT_EQ(got.size(), 1280u * 960);
      // At level 1 every 2 x 2 block repeats one sample.
      bool blocks = true;
      for (size_t y = 0; y < 960 && blocks; y += 2) {
        for (size_t x = 0; x < 1280; x += 2) {
          unsigned char v = got[y * 1280 + x];
          if (got[y * 1280 + x + 1] != v || got[(y + 1) * 1280 + x] != v || got[(y + 1) * 1280 + x + 1] != v) {
            blocks = false;
            break;
          }
        }
      }
      // The check works both ways: with 2 MiB at least one block must hold differing samples,
      // which proves that the image was not reduced needlessly.
      EXPECT_EQ(blocks, mb == 1);
    }
  }
}

// Gray 8192 x 4096 is exactly 32 MiB: full resolution.
TEST_F(JPXStreamTest, GrayAtExactBudgetIsFullResolution) {
  std::vector<unsigned char> data = readFile("gray8.jp2");
  std::unique_ptr<JPXStream> s = makeStream(data, 8192, 4096);
  s->reset();
  EXPECT_EQ(readAll(s.get()), expectedPixels(kFixtures[0]));
  // One more row adds 8192 bytes to the 33554432 allowed, which is enough to lower the resolution.
  // The limit itself is therefore inclusive.
  std::unique_ptr<JPXStream> t = makeStream(data, 8192, 4097);
  t->reset();
  EXPECT_NE(readAll(t.get()), expectedPixels(kFixtures[0]));
}

// Two resets decode once; close then reset decodes again (with the budget
// of that moment).
TEST_F(JPXStreamTest, CloseDropsTheDecodedImage) {
  std::vector<unsigned char> data = readFile("rgb8.jp2");
  std::unique_ptr<JPXStream> s = makeStream(data, 2048, 2048);
  s->reset();
  EXPECT_EQ(readAll(s.get()), rgbAtLevel(0));
  // RGB 2048 x 2048 is 12 MiB, so the new budget asks for level 1. The reset that follows must
  // still give level 0, because the image is already decoded; only close makes the next reset
  // choose again.
  SetMaxDrawableJPXImageSize(8);
  s->reset();
  EXPECT_EQ(readAll(s.get()), rgbAtLevel(0));
  s->close();
  s->reset();
  EXPECT_EQ(readAll(s.get()), rgbAtLevel(1));
  s->close();
  // After close there is no image to read from until the next reset, so reading reports the end
  // instead of touching released data.
  EXPECT_EQ(s->getChar(), EOF);
}

// A reader's hint (a page drawn zoomed out) lowers the level of the next
// decoding, never below the budget's; the stream still delivers the full
// size, and a hint taken back gives full resolution again.
TEST_F(JPXStreamTest, ReductionHintLowersTheLevel) {
  // The level used is the larger of the hint and what the budget demands: 2048 x 2048 with 8 MiB
  // demands 1, so hint 0 gives 1 and hint 2 gives 2. A negative hint counts as none.
  struct Case {
    const char *name;
    int budgetMB;
    double size;
    int hint;
    int level;
  } cases[] = {
      {"no hint", 0, 41, 0, 0},
      {"one level", 0, 41, 1, 1},
      {"two levels", 0, 41, 2, 2},
      {"negative hint", 0, 41, -3, 0},
      {"budget above the hint", 8, 2048, 0, 1},
      {"hint above the budget", 8, 2048, 2, 2},
  };
  std::vector<unsigned char> data = readFile("rgb8.jp2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetMaxDrawableJPXImageSize(c.budgetMB);
    std::unique_ptr<JPXStream> s = makeStream(data, c.size, c.size);
    // The hint has to be set before reset, which is where the decoding level is fixed.
    s->setReductionHint(c.hint);
    s->reset();
    EXPECT_EQ(readAll(s.get()), rgbAtLevel(c.level));
    // Without this close the image decoded under the old hint would be delivered again, and taking
    // the hint back would have no effect.
    s->close();
    s->setReductionHint(0);
    s->reset();
    // Only the budget matters now: the 8 MiB cases stay at level 1, the others return to level 0.
    EXPECT_EQ(readAll(s.get()), rgbAtLevel(c.budgetMB ? 1 : 0));
  }
}

// Inline image data is never decoded.
TEST_F(JPXStreamTest, EmbeddedSourceIsNotDecoded) {
  std::vector<unsigned char> data = readFile("gray8.jp2");
  Object none;
  Stream *mem = new MemStream((char *)data.data(), 0, (unsigned)data.size(), &none, 0);
  Object none2;
  EmbedStream *embed = new EmbedStream(mem, &none2, 1, (unsigned)data.size());
  {
    zztest::ErrorCapture log;
    JPXStream s(embed);
    s.reset();
    EXPECT_EQ(s.getChar(), EOF);
    char buf[8];
    EXPECT_EQ(s.getBlock(buf, 8), 0);
    // Refusing to decode is reported as damaged data through the sticky error, so a caller can
    // tell it from an image that is merely empty.
    EXPECT_EQ(s.getLastError(), decodeErrDamaged);
    EXPECT_TRUE(log.has("JPX data inside a content stream is not decoded"));
  }
  delete mem;
}

// The image dictionary's size caps what a codestream delivers, whatever size
// the codestream claims. The dictionary is always 100 x 100 at 8 bits; the
// cap counts at least 4 components of 8 bits, as for JPEG:
// 2 x 100 x (100 x 4 + 1) + 65536 = 145736 bytes.
TEST_F(JPXStreamTest, DeclaredImageSizeCapsDelivery) {
  // Uncapped, a codestream would deliver width x height x 3 bytes: 100 x 400 gives 120000, below
  // the cap of 145736, while 1000 x 1000 gives 3000000 and is cut. DeviceGray has the same cap as
  // DeviceRGB, since both are raised to 4 components. With 32 components the cap is 640200 + 65536
  // = 705736.
  struct Case {
    const char *name;
    uint32_t width, height; // of the codestream, 3 components
    const char *colorSpace; // NULL: absent
    size_t delivered;
    bool capped;
  } cases[] = {
      // 120 bytes claiming 300 MiB of samples, decoded at a reduced level.
      {"10240 x 10240 codestream", 10240, 10240, "DeviceRGB", 145736, true},
      {"codestream of the declared size", 100, 100, "DeviceRGB", 30000, false},
      {"taller codestream within the cap", 100, 400, "DeviceRGB", 120000, false},
      {"RGB codestream in a gray image", 1000, 1000, "DeviceGray", 145736, true},
      // Without a colour space 32 components: 2 x 100 x (100 x 32 + 1) + 65536.
      {"no colour space", 1000, 1000, nullptr, 705736, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> cs = blankCodestream(c.width, c.height, 3, 5);
    filtertest::DictBuilder d;
    d.name("Subtype", "Image").integer("Width", 100).integer("Height", 100).integer("BitsPerComponent", 8);
    if (c.colorSpace) {
      d.name("ColorSpace", c.colorSpace);
    }
    d.name("Filter", "JPXDecode");
    Object dict = d.take();
    Object dictCopy;
    dict.copy(&dictCopy);
    zztest::ErrorCapture log;
    // Built through addFilters from the /Filter entry, unlike in the other tests, with a
    // dictionary that also carries the colour space and bit depth. The outermost stream has to be
    // the JPX one, because the error state is asked of it below.
    Stream *s = zztest::memStream(std::string(cs.begin(), cs.end()), &dictCopy)->addFilters(&dict);
    ASSERT_EQ(s->getKind(), strJPX);
    s->reset();
    std::vector<unsigned char> got = readAll(s);
    EXPECT_EQ(got.size(), c.delivered);
    // Blank samples are mid-grey.
    EXPECT_EQ(std::count(got.begin(), got.end(), 128), (long)got.size());
    if (c.capped) {
      EXPECT_EQ(s->getLastError(), decodeErrLimit);
      EXPECT_STREQ(s->getLastErrorMsg(), "decoded data exceeds the declared size");
      // Asked before the second pass, so it shows that a single delivery reports the truncation
      // once and not on each read past the cap.
      EXPECT_EQ(log.count("Decoded data exceeds the declared size of the stream - truncating"), 1);
    } else {
      EXPECT_EQ(s->getLastError(), 0);
      EXPECT_EQ(log.count(), 0u) << log.first();
    }
    // A second pass is capped again.
    s->reset();
    EXPECT_EQ(readAll(s).size(), c.delivered);
    s->close();
    delete s;
    dict.free();
  }
}

//------------------------------------------------------------------------
// getImageParams
//------------------------------------------------------------------------

std::vector<unsigned char> be32(uint32_t v) {
  // JPEG 2000 stores its integers with the highest byte first: 16 becomes 0, 0, 0, 16.
  return {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
}

std::vector<unsigned char> box(const char *type, std::vector<unsigned char> body) {
  // A box length includes its own 8 header bytes, so the 14-byte body of an ihdr gives 22.
  std::vector<unsigned char> b = be32((uint32_t)body.size() + 8);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

std::vector<unsigned char> ihdr(unsigned char bpcByte, uint16_t nc) {
  // Height comes before width, so this describes an image 20 wide and 10 high. The component count
  // and the depth byte follow; the depth is stored less one, so 7 means 8 bits.
  std::vector<unsigned char> b = be32(10);
  for (unsigned char c : be32(20)) b.push_back(c);
  b.push_back(nc >> 8);
  b.push_back(nc & 255);
  b.push_back(bpcByte);
  b.push_back(7);
  b.push_back(0);
  b.push_back(0);
  return box("ihdr", b);
}

std::vector<unsigned char> colr(signed char prec, uint32_t enumCS) {
  // The leading 1 marks an enumerated colour space. The precedence is a signed byte: -1 is written
  // as 0xFF, and a parser reading it unsigned would rank it above 3 and fail the "lower precedence
  // ignored" case.
  std::vector<unsigned char> b = {1, (unsigned char)prec, 0};
  for (unsigned char c : be32(enumCS)) b.push_back(c);
  return box("colr", b);
}

// A bare codestream header: SOC, a COM segment, SIZ with n components.
std::vector<unsigned char> codestream(uint16_t nc, unsigned char ssiz) {
  // The COM length of 5 covers itself and "abc". Two extra 0xFF bytes precede the SIZ marker, so a
  // parser must both skip a segment by its length and pass over fill bytes.
  std::vector<unsigned char> b = {0xFF, 0x4F, 0xFF, 0x64, 0x00, 0x05, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0x51};
  // The segment length counts itself but not the marker: 38 fixed bytes plus 3 for each component,
  // so 47 for three.
  uint16_t lsiz = 38 + 3 * nc;
  b.push_back(lsiz >> 8);
  b.push_back(lsiz & 255);
  b.push_back(0);
  b.push_back(0);
  // Four pairs: image size 16 x 16, image offset 0, tile size 16 x 16, tile offset 0. No tile data
  // follows, as getImageParams is only tested on headers here.
  for (int i = 0; i < 8; ++i) {
    for (unsigned char c : be32(i < 2 ? 16 : i < 4 ? 0 : i < 6 ? 16 : 0)) b.push_back(c);
  }
  b.push_back(nc >> 8);
  b.push_back(nc & 255);
  for (int i = 0; i < nc; ++i) {
    b.push_back(ssiz);
    b.push_back(1);
    b.push_back(1);
  }
  return b;
}

std::vector<unsigned char> jp2(std::vector<std::vector<unsigned char>> headerBoxes, std::vector<unsigned char> cs) {
  // The 12-byte signature box. The header box follows directly, with no file type box between
  // them, so the parser must not depend on one.
  std::vector<unsigned char> f = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  std::vector<unsigned char> h;
  for (auto &b : headerBoxes) h.insert(h.end(), b.begin(), b.end());
  std::vector<unsigned char> jp2h = box("jp2h", h);
  f.insert(f.end(), jp2h.begin(), jp2h.end());
  std::vector<unsigned char> jp2c = box("jp2c", cs);
  f.insert(f.end(), jp2c.begin(), jp2c.end());
  return f;
}

std::vector<unsigned char> prefix(std::vector<unsigned char> d, size_t n) {
  // The min keeps resize from padding short data with zeros when n exceeds its size.
  d.resize(std::min(n, d.size()));
  return d;
}

TEST_F(JPXStreamTest, ImageParams) {
  // A length field of 1 announces a 64-bit length after the type. The words 1 and 0 make it
  // exactly 2^32, the smallest value that does not fit 32 bits.
  std::vector<unsigned char> bigBox = {0, 0, 0, 1, 'x', 'm', 'l', ' '};
  for (uint32_t v : {1u, 0u}) {
    for (unsigned char c : be32(v)) bigBox.push_back(c);
  }
  // The depth is expected as 8 whenever it is found, even for 4-, 12- and 16-bit data. The two
  // outputs are independent: a two-component codestream sets only the depth, and a colr box
  // without an ihdr sets only the colour space. Cutting at 30 bytes leaves two bytes of the ihdr
  // body in one case, and in the other ends inside the SIZ sizes, before the component count;
  // neither may write anything.
  struct Case {
    const char *name;
    std::vector<unsigned char> data;
    int bpc;         // -1: left untouched
    int cs;          // -1: left untouched
    const char *msg; // expected message, or NULL for none
  } cases[] = {
      {"jp2 gray fixture", readFile("gray8.jp2"), 8, streamCSDeviceGray, nullptr},
      {"jp2 rgb fixture", readFile("rgb8.jp2"), 8, streamCSDeviceRGB, nullptr},
      {"jp2 rgba fixture", readFile("rgba.jp2"), 8, streamCSDeviceRGB, nullptr},
      {"jp2 4-bit fixture", readFile("gray4.jp2"), 8, streamCSDeviceGray, nullptr},
      {"j2k rgb fixture", readFile("rgb8.j2k"), 8, streamCSDeviceRGB, nullptr},
      {"j2k 12-bit fixture", readFile("gray12.j2k"), 8, streamCSDeviceGray, nullptr},
      {"codestream 4 comps", codestream(4, 7), 8, streamCSDeviceCMYK, nullptr},
      {"codestream 2 comps", codestream(2, 15), 8, -1, nullptr},
      {"sRGB then grey of higher precedence", jp2({ihdr(7, 3), colr(0, 16), colr(2, 17)}, codestream(3, 7)), 8,
       streamCSDeviceGray, nullptr},
      {"equal precedence: first wins", jp2({ihdr(7, 3), colr(1, 16), colr(1, 17)}, codestream(1, 7)), 8,
       streamCSDeviceRGB, nullptr},
      {"lower precedence ignored", jp2({ihdr(7, 1), colr(3, 12), colr(-1, 16)}, codestream(3, 7)), 8,
       streamCSDeviceCMYK, nullptr},
      // ihdr and a known colr: the codestream (4 comps) is not read.
      {"header complete before codestream", jp2({ihdr(7, 1), colr(0, 17)}, codestream(4, 7)), 8, streamCSDeviceGray,
       nullptr},
      // sYCC is not recognised: the codestream's count decides.
      {"unknown colour space reads codestream", jp2({ihdr(7, 3), colr(0, 18)}, codestream(3, 7)), 8, streamCSDeviceRGB,
       nullptr},
      {"box larger than 2^32", bigBox, -1, -1, "JPX stream contains a box larger than 2^32 bytes"},
      {"empty", {}, -1, -1, nullptr},
      {"garbage", std::vector<unsigned char>(300, 0x41), -1, -1, nullptr},
      {"truncated ihdr", prefix(jp2({ihdr(7, 3)}, {}), 30), -1, -1, nullptr},
      {"box lengths below 8",
       {0, 0, 0, 3, 'j', 'p', '2', 'h', 0, 0, 0, 2, 'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16},
       -1,
       streamCSDeviceRGB,
       nullptr},
      {"codestream cut in SIZ", prefix(codestream(3, 7), 30), -1, -1, nullptr},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    std::unique_ptr<JPXStream> s = makeStream(c.data);
    int bpc = -1;
    // Untouched colour spaces stay at streamCSNone, which is never written.
    StreamColorSpaceMode cs = streamCSNone;
    // Called without a reset: the parameters come from parsing the headers, not from a decoded
    // image.
    s->getImageParams(&bpc, &cs);
    EXPECT_EQ(bpc, c.bpc);
    EXPECT_EQ((int)cs, c.cs < 0 ? (int)streamCSNone : c.cs);
    if (c.msg) {
      EXPECT_TRUE(log.contains(c.msg));
    } else {
      EXPECT_EQ(log.count(), 0u);
    }
  }
}

//------------------------------------------------------------------------
// Hostile data
//------------------------------------------------------------------------

TEST_F(JPXStreamTest, MalformedInputEndsWithMessage) {
  std::vector<unsigned char> j2k = readFile("rgb8.j2k");
  auto cut = prefix;
  std::vector<unsigned char> hugeSiz = j2k;
  // Each field becomes 0x7FF0F0F0 = 2146496752, still positive as a signed 32-bit value. Image and
  // tile grow together, so the file still describes one tile and the size itself is what gets
  // refused.
  for (size_t at : {8, 12, 24, 28}) { // Xsiz, Ysiz, XTsiz, YTsiz
    hugeSiz[at] = 0x7F;
    hugeSiz[at + 1] = hugeSiz[at + 2] = hugeSiz[at + 3] = 0xF0;
  }
  struct Case {
    const char *name;
    std::vector<unsigned char> data;
    // If set, the outcome may be either nothing or a complete image; if not, no byte may be
    // delivered.
    bool mayDecode;
    ErrorCategory category; // of the last message
    const char *last;       // text of the last message
  } cases[] = {
      {"empty", {}, false, errSyntaxError, "JPX stream: Unknown JPEG 2000 container"},
      {"garbage", std::vector<unsigned char>(1000, 0x00), false, errSyntaxError,
       "JPX stream: Unknown JPEG 2000 container"},
      {"cut in main header", cut(j2k, 60), false, errSyntaxError, "JPX stream: Couldn't read the JPEG 2000 header"},
      {"cut mid tile", cut(j2k, j2k.size() / 2), true, errSyntaxError, "JPX stream: JPEG 2000 decoding failed"},
      {"no EOC: decoded with a warning", cut(j2k, j2k.size() - 2), true, errSyntaxWarning,
       "JPX stream: JPEG 2000 codestream lacks its EOC marker"},
      {"huge declared size", hugeSiz, false, errSyntaxError, "JPX stream: JPEG 2000 image too large"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    std::unique_ptr<JPXStream> s = makeStream(c.data, 41, 29);
    s->reset();
    std::vector<unsigned char> got = readAll(s.get());
    // Must be an ASSERT, because back() on an empty list is undefined.
    ASSERT_GT(log.count(), 0u);
    EXPECT_EQ(log.messages().back().category, c.category);
    // Only the last message is compared, so earlier ones may precede it without failing the test.
    EXPECT_EQ(log.messages().back().text, c.last);
    if (c.mayDecode) {
      // 41 x 29 x 3 = 3567 bytes or none: a codestream cut in the middle must not shorten the
      // output, which would shift what a caller reads as rows.
      EXPECT_TRUE(got.empty() || got.size() == 41u * 29 * 3) << got.size();
    } else {
      EXPECT_TRUE(got.empty());
    }
    if (got.empty()) {
      // Nothing decoded: the sticky error keeps the decoder's reason.
      EXPECT_EQ(s->getLastError(), decodeErrDamaged);
      // The sticky message holds the bare reason, while the logged text carries the "JPX stream: "
      // prefix.
      EXPECT_EQ(std::string("JPX stream: ") + s->getLastErrorMsg(), c.last);
    } else {
      // Once an image is delivered, a decoding message in the log does not set the sticky error.
      EXPECT_EQ(s->getLastError(), 0);
    }
    s->close();
  }
}

} // namespace
