// JPEG decoding through libjpeg and zlib decoding, with their failure paths.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/filter/DCTStream.h"
#include "pdf/filter/DecodeFilter.h"
#include "pdf/filter/FlateStream.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

// The value climbs by 4 per column, 2 per row and 60 per component, then keeps its low 8 bits.
// Pixel (10, 3) of component 2 is 40 + 6 + 120 = 166. The slow ramp suits a lossy coder, and the
// offset of 60 keeps the components apart, so a wrong colour conversion shows up as a large
// difference.
std::string image(int w, int h, int comps) {
  std::string px((size_t)w * h * comps, '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < comps; ++c) {
        px[((size_t)y * w + x) * comps + c] = (char)((x * 4 + y * 2 + c * 60) & 0xff);
      }
    }
  }
  return px;
}

// Unequal or empty inputs give 1e9, so a comparison with an upper limit fails on them. A lower
// limit would pass, which is why DecodesEveryColourLayout asserts the size first.
double meanAbsDiff(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.empty()) {
    return 1e9;
  }
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts through unsigned char matter where char is signed: 0xff against 0x00 must count as
    // 255, not 1.
    sum += std::abs((int)(unsigned char)a[i] - (int)(unsigned char)b[i]);
  }
  return sum / (double)a.size();
}

// One stream object is read three times, so equal results also show that a later pass starts again
// at the first row. The error code is taken after the last pass.
std::string decodeDCT(const std::string &jpeg, int colorXform, int *lastError = nullptr) {
  DCTStream s(memStream(jpeg), colorXform);
  std::string out = readByChar(&s);
  // 77 is no multiple of the row sizes used here (48, 144 and 192 bytes), so reads end inside
  // rows. With rows of 144 bytes the second read takes the last 67 bytes of one row and 10 of the
  // next.
  EXPECT_EQ(out, readByBlock(&s, 77));      // partial rows
  EXPECT_EQ(out, readByBlock(&s, 1 << 20)); // whole rows straight into the buffer
  if (lastError) {
    *lastError = s.getLastError();
  }
  return out;
}

} // namespace

// A colorXform of -1 stands for no parameter. The two Adobe cases with a contrary colorXform (1
// against transform 0, 0 against transform 2) still have to match, so the marker in the JPEG wins
// over the parameter.
TEST(DCT, DecodesEveryColourLayout) {
  const int w = 48, h = 32;
  struct Case {
    const char *name;
    int comps, inSpace, jpegSpace;
    bool adobe, jfif, progressive;
    int colorXform;
    bool matches; // decoded pixels should match the input
  };
  const std::vector<Case> cases = {
      {"gray", 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, true, false, -1, true},
      {"YCbCr", 3, JCS_RGB, JCS_YCbCr, false, true, false, -1, true},
      {"YCbCr progressive", 3, JCS_RGB, JCS_YCbCr, false, true, true, -1, true},
      {"RGB, ColorTransform 0", 3, JCS_RGB, JCS_RGB, false, false, false, 0, true},
      {"RGB without parameter is taken as YCbCr", 3, JCS_RGB, JCS_RGB, false, false, false, -1, false},
      {"RGB with Adobe transform 0", 3, JCS_RGB, JCS_RGB, true, false, false, 1, true},
      {"CMYK with Adobe marker", 4, JCS_CMYK, JCS_CMYK, true, false, false, -1, true},
      {"YCCK with Adobe transform 2", 4, JCS_CMYK, JCS_YCCK, true, false, false, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string px = image(w, h, c.comps);
    std::string jpeg = jpegEncode(w, h, c.comps, c.inSpace, c.jpegSpace, px, c.adobe, c.jfif, c.progressive);
    // Starts at a value that differs from success, so the check for 0 proves that decodeDCT stored
    // a result.
    int err = -1;
    std::string out = decodeDCT(jpeg, c.colorXform, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(out.size(), px.size());
    if (c.matches) {
      // JPEG is lossy, so a small mean difference is allowed. The one case with matches false must
      // exceed 20, because its RGB samples go through a YCbCr conversion they never needed.
      EXPECT_LT(meanAbsDiff(out, px), 8.0);
    } else {
      EXPECT_GT(meanAbsDiff(out, px), 20.0);
    }
  }
}

// A scan that runs out is only a warning in libjpeg, which fills in the remaining rows. The output
// therefore keeps its full 64 * 64 * 3 = 12288 bytes and the error stays 0.
TEST(DCT, TruncatedScanStillGivesEveryRow) {
  const int w = 64, h = 64;
  std::string px = image(w, h, 3);
  std::string jpeg = jpegEncode(w, h, 3, JCS_RGB, JCS_YCbCr, px, false, true);
  int err = -1;
  std::string out = decodeDCT(jpeg.substr(0, jpeg.size() * 2 / 3), -1, &err);
  EXPECT_EQ(out.size(), px.size());
  EXPECT_EQ(err, 0);
}

TEST(DCT, GarbageFailsAtResetWithError3) {
  zztest::ErrorCapture log;
  DCTStream s(memStream("this is not a JPEG file at all"), -1);
  s.reset();
  // The failure has already happened in reset(). Later reads just report the end of data, EOF for
  // single bytes and 0 for a block, and leave the error code in place.
  EXPECT_EQ(s.getChar(), EOF);
  EXPECT_EQ(s.lookChar(), EOF);
  char buf[10];
  EXPECT_EQ(s.getBlock(buf, 10), 0);
  EXPECT_EQ(s.getLastError(), 3);
  EXPECT_TRUE(log.contains("libjpeg error:"));
  s.close();
}

// The exact pixels and errors are left open here. What counts is that reset, a limited number of
// reads and close return normally for each input.
TEST(DCT, MalformedInputs) {
  const int w = 40, h = 40;
  std::string px = image(w, h, 3);
  std::string jpeg = jpegEncode(w, h, 3, JCS_RGB, JCS_YCbCr, px, false, true);
  std::string progressive = jpegEncode(w, h, 3, JCS_RGB, JCS_YCbCr, px, false, true, true);
  std::string huge = jpeg;
  // Claim 65500 x 65500 in the SOF0 header.
  size_t sof = huge.find("\xff\xc0");
  // Must stop the test on failure: npos + 5 wraps round to 4, and the writes below would then land
  // in the file header.
  ASSERT_NE(sof, std::string::npos);
  // Height sits at offsets 5 and 6 from the marker and width at 7 and 8, high byte first, so ff dc
  // is 65500. That is the largest dimension libjpeg accepts, so the size check in the header does
  // not reject it.
  huge[sof + 5] = (char)0xff;
  huge[sof + 6] = (char)0xdc;
  huge[sof + 7] = (char)0xff;
  huge[sof + 8] = (char)0xdc;
  std::string hugeProgressive = progressive;
  size_t sof2 = hugeProgressive.find("\xff\xc2");
  ASSERT_NE(sof2, std::string::npos);
  hugeProgressive[sof2 + 5] = (char)0xff;
  hugeProgressive[sof2 + 6] = (char)0xdc;
  hugeProgressive[sof2 + 7] = (char)0xff;
  hugeProgressive[sof2 + 8] = (char)0xdc;
  std::string flipped = jpeg;
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40; ++i) {
    // XOR with a nonzero value changes each of the 40 bytes for certain, which a fixed overwrite
    // would not.
    flipped[i] = (char)(flipped[i] ^ 0x5a);
  }
  struct Case {
    const char *name;
    std::string data;
  };
  // The two huge cases strain different paths. Baseline data can be decoded a row at a time, while
  // progressive data makes libjpeg hold coefficients for the whole image before the first row
  // comes out.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"only SOI", "\xff\xd8"},
      {"header cut", jpeg.substr(0, 30)},
      {"scan damaged", flipped},
      {"progressive cut", progressive.substr(0, progressive.size() / 2)},
      {"huge baseline dimensions", huge.substr(0, 2000)},
      {"huge progressive dimensions", hugeProgressive},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    DCTStream s(memStream(c.data), -1);
    s.reset();
    // Read a bounded amount: a huge image decodes row by row from little data.
    std::vector<char> buf(1 << 16);
    long total = 0;
    // 64 reads of 65536 bytes stop at 4 MiB. Without the limit the huge baseline image could go on
    // for gigabytes.
    for (int i = 0; i < 64; ++i) {
      int n = s.getBlock(buf.data(), (int)buf.size());
      if (n <= 0) {
        break;
      }
      total += n;
    }
    EXPECT_LE(total, 64L << 16);
    s.close();
  }
}

// A fatal libjpeg error never ends the process: it is reported with
// libjpeg's own text and kept as the stream's sticky error.
TEST(DCT, FatalErrorsBecomeTheStickyError) {
  const int w = 24, h = 16;
  std::string jpeg = jpegEncode(w, h, 3, JCS_RGB, JCS_YCbCr, image(w, h, 3), false, true);
  const size_t sof = jpeg.find("\xff\xc0");
  const size_t dht = jpeg.find("\xff\xc4");
  const size_t sos = jpeg.find("\xff\xda");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(dht, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  // SOF: marker, length (2), precision, height (2), width (2), components.
  std::string deep = jpeg;
  deep[sof + 4] = 12;
  std::string lossless = jpeg;
  // Only the marker code changes, from c0 to c3. The header fields after it stay valid, so the
  // process type is what gets refused.
  lossless[sof + 1] = (char)0xc3;
  std::string noWidth = jpeg;
  noWidth[sof + 7] = noWidth[sof + 8] = 0;
  // DHT: marker, length (2), class and id, 16 code counts.
  std::string badHuffman = jpeg;
  // Offsets 5 to 20 are the 16 code counts. At 255 each they add up to 4080, above the 256 symbols
  // a table may hold.
  for (size_t i = dht + 5; i < dht + 21; ++i) {
    badHuffman[i] = (char)0xff;
  }
  // SOS: marker, length (2), component count, then id and table ids per
  // component: the first component asks for tables 3, never defined.
  std::string undefinedTable = jpeg;
  // The byte holds two table numbers, DC in the high half and AC in the low half, so 0x33 asks for
  // table 3 in both.
  undefinedTable[sos + 6] = 0x33;
  struct Case {
    const char *name;
    std::string data;
    const char *text; // libjpeg's message
  };
  // The text must match libjpeg's message exactly. For "plain text" the two bytes shown are 'p'
  // and 'l'. In the cut SOF the header ends after the first width byte, so ff d9 becomes the low
  // width byte and a component count of 217. That needs 651 bytes of component data, but the
  // stored length of 17 leaves 9.
  const std::vector<Case> cases = {
      {"not a JPEG", "plain text, no markers", "Not a JPEG file: starts with 0x70 0x6c"},
      // The source runs dry: the end-of-image bytes fed instead are read as SOF fields.
      {"SOF cut short", jpeg.substr(0, sof + 8), "Bogus marker length"},
      {"12-bit precision", deep, "Unsupported JPEG data precision 12"},
      {"lossless process", lossless, "Unsupported JPEG process: SOF type 0xc3"},
      {"zero width", noWidth, "Empty JPEG image (DNL not supported)"},
      {"Huffman counts over 256", badHuffman, "Bogus Huffman table definition"},
      {"undefined Huffman table", undefinedTable, "Huffman table 0x03 was not defined"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    DCTStream s(memStream(c.data), -1);
    s.reset();
    EXPECT_EQ(s.lookChar(), EOF);
    EXPECT_EQ(s.getChar(), EOF);
    EXPECT_EQ(s.getLastError(), decodeErrStart);
    // The stream keeps libjpeg's text alone, while the logged message carries the "libjpeg error:"
    // prefix as well.
    EXPECT_STREQ(s.getLastErrorMsg(), c.text);
    EXPECT_TRUE(log.has(std::string("libjpeg error:") + c.text)) << log.first();
    s.close();
  }
}

TEST(Flate, RoundTripsAndReadsAfterReset) {
  // Size 0 is still a complete zlib stream with header and checksum. Size 1000 ends exactly at the
  // edge of a 1000-byte read, and 300000 takes four reads of 70000 and a partial one of 20000.
  for (size_t size : {0, 1, 1000, 100000, 300000}) {
    SCOPED_TRACE(size);
    std::string data = sampleBytes(size, (unsigned)size + 5);
    FlateStream s(memStream(zlibCompress(data)), 1, 1, 1, 8);
    EXPECT_EQ(readByChar(&s), data);
    EXPECT_EQ(readByBlock(&s, 1000), data);
    EXPECT_EQ(readByBlock(&s, 70000), data);
    EXPECT_EQ(s.getLastError(), 0);
  }
}

// The compressed data is valid, so the EOF comes only from the missing reset().
TEST(Flate, NeverResetGivesEOF) {
  FlateStream s(memStream(zlibCompress("abc")), 1, 1, 1, 8);
  EXPECT_EQ(s.getChar(), EOF);
  EXPECT_EQ(s.lookChar(), EOF);
}

TEST(Flate, MalformedInputs) {
  std::string data = sampleBytes(200000, 77);
  std::string z = zlibCompress(data);
  std::string corrupt = z;
  for (size_t i = 100; i < 200 && i < corrupt.size(); ++i) {
    corrupt[i] = (char)(corrupt[i] ^ 0xa5);
  }
  struct Case {
    const char *name;
    std::string data;
    const char *message;
    bool prefixOfData;
  };
  // prefixOfData is set where the bytes present are undamaged, so whatever comes out must be the
  // start of the original. Corrupt input may inflate to wrong bytes before zlib notices, so there
  // only the size is limited.
  const std::vector<Case> cases = {
      {"truncated", z.substr(0, z.size() / 2), "Unexpected end of data in flate stream", true},
      {"no zlib header", rawDeflate(data), "Flate stream error: incorrect header check", false},
      {"garbage", std::string(1000, '\x55'), "Flate stream error", false},
      {"empty", "", "Unexpected end of data in flate stream", true},
      {"corrupt middle", corrupt, "Flate stream error", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    FlateStream s(memStream(c.data), 1, 1, 1, 8);
    std::string out = readByChar(&s);
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_NE(s.getLastError(), 0);
    EXPECT_LE(out.size(), data.size());
    if (c.prefixOfData) {
      EXPECT_EQ(out, data.substr(0, out.size()));
      if (!c.data.empty()) {
        EXPECT_GT(out.size(), 0u);
      }
    }
    // zlib checks the two header bytes before it inflates anything, so no output may appear.
    if (std::string(c.name) == "no zlib header") {
      EXPECT_EQ(out, "");
    }
  }
}

// Only the Adler-32 sum after the data is wrong: the data is whole. It is
// delivered with one warning and no error, whatever follows the sum and
// however it is read.
TEST(Flate, WrongChecksumKeepsTheWholeData) {
  const std::string data = sampleBytes(100000, 9);
  std::string badSum = zlibCompress(data);
  // A zlib stream ends with its four checksum bytes, so changing the last byte leaves the
  // compressed data intact.
  badSum.back() = (char)(badSum.back() ^ 0x01);
  for (const std::string &stored : {badSum, badSum + "\r\nendstream"}) {
    for (int byBlock = 0; byBlock < 2; ++byBlock) {
      SCOPED_TRACE(testing::Message() << stored.size() << (byBlock ? " by block" : " by char"));
      zztest::ErrorCapture log;
      FlateStream s(memStream(stored), 1, 1, 1, 8);
      EXPECT_EQ(byBlock ? readByBlock(&s, 4096) : readByChar(&s), data);
      EXPECT_EQ(s.getLastError(), 0);
      // Each combination has its own log, stream and single reading pass, so the warning must
      // occur exactly once. The assertion also guards the indexing of messages()[0] below.
      ASSERT_EQ(log.messages().size(), 1u) << log.all();
      EXPECT_EQ(log.messages()[0].text, "Flate stream error: incorrect data check");
      EXPECT_EQ(log.messages()[0].category, errSyntaxWarning);
    }
  }
}

TEST(Flate, EmbeddedDataIsNotReadPastItsEnd) {
  std::string data = sampleBytes(5000, 2);
  std::string z = zlibCompress(data);
  Stream *base = memStream(z + "EI after");
  FlateStream s(new EmbeddedView(base), 1, 1, 1, 8);
  EXPECT_EQ(readByChar(&s), data);
  // The base stream must stand right after the checksum. A decoder that fetched its input in
  // larger blocks through the view would have moved it past the 'E'.
  EXPECT_EQ(base->getChar(), 'E');
  EXPECT_EQ(base->getChar(), 'I');
  s.close();
}

TEST(Flate, EmbeddedJPEGIsNotReadPastItsEnd) {
  std::string px = image(16, 16, 1);
  std::string jpeg = jpegEncode(16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, px, false, true);
  Stream *base = memStream(jpeg + "EI");
  DCTStream s(new EmbeddedView(base), -1);
  EXPECT_EQ(readByBlock(&s, 256).size(), 256u);
  s.close();
  // Nothing after the JPEG's end-of-image marker was taken.
  std::string rest;
  for (int c; (c = base->getChar()) != EOF;) {
    rest += (char)c;
  }
  // Two bytes are "EI". The other two allow for an end-of-image marker that the decoder has not
  // consumed once the last row is out.
  EXPECT_LE(rest.size(), 4u);
  EXPECT_EQ(rest.substr(rest.size() - 2), "EI");
}

TEST(DeclaredSizeCap, ExpansionStopsAtTheImageSize) {
  // A 4 x 4 gray image whose Flate data inflates to 10 MB.
  std::string bomb = zlibCompress(std::string(10 << 20, '\0'));
  for (const char *filter : {"FlateDecode", "LZWDecode", "RunLengthDecode"}) {
    SCOPED_TRACE(filter);
    std::string stored = bomb;
    if (std::string(filter) == "LZWDecode") {
      stored = lzwEncode(std::string(1 << 20, '\0'), 1);
    } else if (std::string(filter) == "RunLengthDecode") {
      stored.clear();
      for (int i = 0; i < 10000; ++i) {
        // As a run length, 0x81 (129) means 257 - 129 = 128 copies of the next byte. The zero is
        // appended separately because a string literal appended as a C string would end at it.
        stored += "\x81";
        stored += '\0';
      }
    }
    DictBuilder d;
    d.name("Subtype", "Image").integer("Width", 4).integer("Height", 4).integer("BitsPerComponent", 8);
    d.name("ColorSpace", "DeviceGray").name("Filter", filter);
    Object dict = d.take();
    Object dictCopy;
    // The base stream is given a copy, since dict itself is still needed for addFilters() and is
    // freed at the end.
    dict.copy(&dictCopy);
    zztest::ErrorCapture log;
    Stream *base = memStream(stored, &dictCopy);
    Stream *s = base->addFilters(&dict);
    std::string out = readByBlock(s, 4096);
    // Twice the rows of 4 bytes and one spare byte each, plus 64 KiB.
    EXPECT_EQ(out.size(), 65576u);
    EXPECT_EQ(s->getLastError(), decodeErrLimit);
    EXPECT_TRUE(log.contains("exceeds the declared size"));
    delete s;
    dict.free();
  }
}

TEST(DeclaredSizeCap, NotAppliedToInnerFiltersOrPlainStreams) {
  std::string data = sampleBytes(200000, 8);
  {
    // Inner Flate of [/FlateDecode /DCTDecode] carries JPEG bytes: no cap.
    std::string px = image(8, 8, 1);
    std::string jpeg = jpegEncode(8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, px, false, true);
    DictBuilder d;
    d.name("Subtype", "Image").integer("Width", 8).integer("Height", 8).integer("BitsPerComponent", 8);
    d.name("ColorSpace", "DeviceGray").names("Filter", {"FlateDecode", "DCTDecode"});
    Object dict = d.take();
    Stream *s = memStream(zlibCompress(jpeg))->addFilters(&dict);
    // 8 * 8 gray pixels give 64 bytes, which shows that the JPEG data reached the outer decoder
    // whole.
    EXPECT_EQ(readByBlock(s, 1000).size(), 64u);
    EXPECT_EQ(s->getLastError(), 0);
    delete s;
    dict.free();
  }
  {
    // A content stream has no image size.
    DictBuilder d;
    d.name("Filter", "FlateDecode");
    Object dict = d.take();
    Stream *s = memStream(zlibCompress(data))->addFilters(&dict);
    // 200000 bytes is well above the 64 KiB allowance of the image cap, so a cap applied here by
    // mistake would cut the data.
    EXPECT_EQ(readByBlock(s, 1000), data);
    delete s;
    dict.free();
  }
}
