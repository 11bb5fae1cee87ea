// The simple decoders, the row predictors and building filter chains.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/filter/ASCII85Stream.h"
#include "pdf/filter/ASCIIHexStream.h"
#include "pdf/filter/FlateStream.h"
#include "pdf/filter/LZWStream.h"
#include "pdf/filter/RunLengthStream.h"
#include "pdf/stream/ImageStream.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

// Decodes data stored under the given stream dictionary through addFilters.
std::string decodeWith(const std::string &data, DictBuilder &dict) {
  Object d = dict.take();
  Object d2;
  d.copy(&d2);
  Stream *base = memStream(data, &d2);
  Stream *str = base->addFilters(&d);
  std::string out = readByChar(str);
  EXPECT_EQ(out, readByBlock(str, 7));
  EXPECT_EQ(out, readByBlock(str, 100000));
  delete str;
  d.free();
  return out;
}

std::string decodeFilter(const std::string &data, const char *filter) {
  DictBuilder d;
  d.name("Filter", filter);
  return decodeWith(data, d);
}

std::string hexEncode(const std::string &s) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    if (out.size() % 70 == 0) {
      out += "\n";
    }
  }
  return out + ">";
}

std::string rlEncodeLiteral(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i += 128) {
    std::string chunk = s.substr(i, 128);
    out += (char)(chunk.size() - 1);
    out += chunk;
  }
  return out + (char)128;
}

} // namespace

struct SimpleCase {
  const char *name;
  const char *filter;
  std::string encoded;
  std::string expected;
  const char *message; // expected message, or NULL
};

TEST(SimpleDecoders, Table) {
  const std::string bytes = sampleBytes(3000);
  const std::vector<SimpleCase> cases = {
      {"hex round", "ASCIIHexDecode", hexEncode(bytes), bytes, nullptr},
      {"hex odd digit then >", "AHx", "4>", "\x40", nullptr},
      {"hex illegal char", "AHx", "4G>", "\x40", "Illegal character <47> in ASCIIHex stream"},
      {"hex odd digit at end", "AHx", "414", std::string("A\0", 2), nullptr},
      {"hex ends without >", "AHx", "41 42", "AB", nullptr},
      {"hex white space", "AHx", " 4\t1\r\n4 2\f>", "AB", nullptr},
      {"a85 z", "ASCII85Decode", "z~>", std::string(4, '\0'), nullptr},
      {"a85 group", "A85", "87cURD]i,\"Ebo80~>", "Hello World!", nullptr},
      {"a85 short group", "A85", "!!~>", std::string(1, '\0'), nullptr},
      {"a85 short group no ~", "A85", "!!", std::string(1, '\0'), nullptr},
      {"a85 spaces", "A85", "87cU RD]i\n,\"Ebo 80~>", "Hello World!", nullptr},
      {"rl literal", "RunLengthDecode", rlEncodeLiteral(bytes), bytes, nullptr},
      {"lzw without leading clear", "LZW", std::string("\x20\x90\xa0\x20", 4), "AB", nullptr},
      {"rl run", "RL", std::string("\xfe\x41\x01\x42\x43\x80", 6), "AAABC", nullptr},
      {"rl no eod", "RL", std::string("\x01\x42\x43", 3), "BC", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture log;
    EXPECT_EQ(decodeFilter(c.encoded, c.filter), c.expected);
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message));
    }
  }
}

TEST(SimpleDecoders, ASCII85RoundTripsEveryTailLength) {
  // Encoded by hand: groups of four bytes to five digits, the tail to n + 1.
  for (size_t n = 0; n < 12; ++n) {
    std::string data = sampleBytes(n, 7);
    std::string enc;
    for (size_t i = 0; i < n; i += 4) {
      unsigned char b[4] = {0, 0, 0, 0};
      size_t k = std::min<size_t>(4, n - i);
      for (size_t j = 0; j < k; ++j) {
        b[j] = (unsigned char)data[i + j];
      }
      unsigned t = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
      char d[5];
      for (int j = 4; j >= 0; --j) {
        d[j] = (char)(t % 85 + 33);
        t /= 85;
      }
      enc.append(d, k == 4 ? 5 : k + 1);
    }
    enc += "~>";
    SCOPED_TRACE(n);
    EXPECT_EQ(decodeFilter(enc, "A85"), data);
  }
}

TEST(LZWDecode, EarlyChangeZeroAndOne) {
  for (size_t size : {0, 1, 100, 5000, 70000}) {
    std::string data = sampleBytes(size, (unsigned)size);
    for (int early : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " early " << early);
      DictBuilder parms;
      parms.integer("EarlyChange", early);
      Object p = parms.take();
      DictBuilder d;
      d.name("Filter", "LZWDecode").put("DecodeParms", &p);
      EXPECT_EQ(decodeWith(lzwEncode(data, early), d), data);
    }
  }
}

TEST(LZWDecode, WrongEarlyChangeGarblesWideCodes) {
  std::string data = sampleBytes(5000, 3);
  DictBuilder d;
  d.name("Filter", "LZW"); // default early change 1
  zztest::ErrorCapture log;
  EXPECT_NE(decodeWith(lzwEncode(data, 0), d), data);
}

TEST(LZWDecode, CodeEqualToNextFreeCode) {
  // 256 clear, 'A', then 258 (= next code): "A" + "A" -> "AAA"; then 257.
  std::string enc;
  {
    unsigned codes[] = {256, 'A', 258, 257};
    unsigned long long bits = 0;
    int n = 0;
    for (unsigned c : codes) {
      bits = (bits << 9) | c;
      n += 9;
    }
    bits <<= (40 - n);
    for (int i = 4; i >= 0; --i) {
      enc += (char)(bits >> (8 * i));
    }
  }
  EXPECT_EQ(decodeFilter(enc, "LZW"), "AAA");
}

namespace {

// Codes that fill the table without a clear, then 'Z', 'Q', 258 and the end:
// the codes after a clear, the first byte ('A', chain > 0) or a code equal to
// the next free one (chain - 1 times, "AA", "AAA", ...), then single bytes.
// want gets the data, full the bytes decoded when the table fills up.
std::string fullTableCodes(int early, int chain, std::string &want, size_t &full) {
  std::string enc;
  unsigned long long bits = 0;
  int n = 0;
  auto put = [&](unsigned code, int width) {
    bits = (bits << width) | code;
    n += width;
    while (n >= 8) {
      enc += (char)(bits >> (n - 8));
      n -= 8;
    }
  };
  // The width of a code read while next is the next free code.
  auto width = [&](int next) {
    int c = next + early;
    return c < 512 ? 9 : c < 1024 ? 10 : c < 2048 ? 11 : 12;
  };
  put(256, 9);
  int next = 258;
  for (int i = 0; i < chain; ++i) {
    put(i == 0 ? 'A' : (unsigned)next, width(next));
    want += std::string((size_t)i + 1, 'A');
    if (i > 0) ++next;
  }
  for (int i = chain; next < 4097; ++i) {
    unsigned char b = (unsigned char)(i * 7 + i / 256);
    put(b, width(next));
    want += (char)b;
    if (i > 0) ++next; // every code after the first makes an entry
  }
  full = want.size();
  put('Z', 12);
  put('Q', 9);
  put(258, 9); // "ZQ"
  put(257, 9);
  if (n) put(0, 8 - n);
  want += "ZQZQ";
  return enc;
}

} // namespace

// Codes that fill the table without a clear: the next code is refused as
// such, the table starts again as after a clear with that code as its
// first, and decoding goes on at 9 bits. Early change 0 and 1; the table
// also fills up right at the end of a run of decoding (a block read of the
// bytes up to there and the room a sequence needs, 4112), so that the next
// run starts with a full table.
TEST(LZWDecode, FullTableStartsAgainAtTheNextCode) {
  for (int early : {0, 1}) {
    for (int chain : {0, 160}) {
      SCOPED_TRACE(testing::Message() << "early " << early << " chain " << chain);
      std::string want;
      size_t full = 0;
      std::string enc = fullTableCodes(early, chain, want, full);
      ASSERT_EQ(full, chain ? 12880 + 3680 : 3840);
      DictBuilder parms;
      parms.integer("EarlyChange", early);
      Object p = parms.take();
      DictBuilder d;
      d.name("Filter", "LZWDecode").put("DecodeParms", &p);
      {
        zztest::ErrorCapture log;
        EXPECT_EQ(decodeWith(enc, d), want);
        EXPECT_TRUE(log.contains("expected clear-table code")) << log.all();
      }
      for (int size : {(int)full + 4110, (int)full + 4111, (int)full + 4112, 1}) {
        SCOPED_TRACE(size);
        zztest::ErrorCapture log;
        LZWStream s(memStream(enc), 1, 1, 1, 8, early);
        EXPECT_EQ(readByBlock(&s, size), want);
        EXPECT_EQ(log.count("Bad LZW stream - expected clear-table code"), 1) << log.all();
      }
    }
  }
}

namespace {

// Data whose LZW codes stand for sequences of every kind: short and long,
// repeating one byte or not, made in one filling of the decoder's window and
// used in a later one.
std::vector<std::pair<const char *, std::string>> lzwSamples() {
  std::string runs(300000, '\0');
  for (size_t i = 0; i < runs.size(); i += 3000) {
    runs[i] = (char)(i / 3000);
  }
  std::string text;
  while (text.size() < 200000) {
    text += "The quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 97) + ". ";
  }
  std::string noise(150000, '\0');
  unsigned x = 5;
  for (char &c : noise) {
    x = x * 1103515245u + 12345;
    c = (char)(x >> 16);
  }
  // Ever longer prefixes of one byte string: codes for sequences of every
  // length, each one byte longer than the last, around the length up to
  // which an entry holds its own bytes too.
  std::string growing;
  for (size_t n = 1; growing.size() < 250000; n = n % 40 + 1) {
    for (size_t i = 0; i < n; ++i) growing += (char)(i * 37 + 11);
  }
  return {
      {"mixed", sampleBytes(300000, 4)}, {"long runs", runs}, {"text", text}, {"noise", noise}, {"growing", growing}};
}

} // namespace

TEST(LZWDecode, EveryReadSizeGivesTheData) {
  // Small reads are served from the decoder's window, reads of 16448 bytes
  // and more are decoded straight into the caller's block; sizes around 8 and
  // 16 meet the wide copies of short sequences.
  const int sizes[] = {7, 8, 16, 17, 4111, 4112, 16447, 16448, 16449, 65536, 100000, 1 << 20};
  for (const auto &[name, data] : lzwSamples()) {
    SCOPED_TRACE(name);
    std::string stored = lzwEncode(data, 1);
    LZWStream s(memStream(stored), 1, 1, 1, 8, 1);
    EXPECT_EQ(readByChar(&s), data);
    for (int size : sizes) {
      SCOPED_TRACE(size);
      EXPECT_EQ(readByBlock(&s, size), data);
    }
    // Reads of changing sizes, one after the other.
    s.reset();
    std::string out;
    std::vector<char> buf(70000);
    for (int i = 0, n = 1; n > 0; ++i) {
      n = s.getBlock(buf.data(), sizes[i % 12] % 20011);
      out.append(buf.data(), n > 0 ? n : 0);
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(s.getLastError(), 0);
  }
}

TEST(LZWDecode, DeclaredSizeCapStopsAtTheSameByteForEveryRead) {
  // A 4 x 4 gray image: the cap is twice the rows of 4 bytes and one spare
  // byte each, plus 64 KiB.
  const size_t cap = 65576;
  struct CapCase {
    const char *name;
    std::string data;
    bool capped;
  };
  const std::vector<CapCase> cases = {
      {"long sequences", std::string(1 << 20, '\0'), true},
      {"short sequences", sampleBytes(200000, 9), true},
      {"ends at the cap", sampleBytes(cap, 9), false},
      {"one byte more", sampleBytes(cap + 1, 9), true},
  };
  for (const auto &c : cases) {
    for (int size : {0, 100, 4096, 20000, 65536, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << " read size " << size);
      DictBuilder d;
      d.name("Subtype", "Image").integer("Width", 4).integer("Height", 4).integer("BitsPerComponent", 8);
      d.name("ColorSpace", "DeviceGray").name("Filter", "LZWDecode");
      Object dict = d.take();
      Object dictCopy;
      dict.copy(&dictCopy);
      zztest::ErrorCapture log;
      Stream *s = memStream(lzwEncode(c.data, 1), &dictCopy)->addFilters(&dict);
      std::string out = size ? readByBlock(s, size) : readByChar(s);
      EXPECT_EQ(out, c.data.substr(0, cap));
      EXPECT_EQ(s->getLastError(), c.capped ? decodeErrLimit : 0);
      EXPECT_EQ(log.count("Decoded data exceeds the declared size of the stream - truncating"), c.capped ? 1 : 0);
      delete s;
      dict.free();
    }
  }
}

TEST(LZWDecode, EmbeddedDataIsNotReadPastItsEnd) {
  std::string data = sampleBytes(50000, 6);
  for (int size : {0, 1000, 1 << 20}) {
    SCOPED_TRACE(size);
    Stream *base = memStream(lzwEncode(data, 1) + "EI after");
    LZWStream s(new EmbeddedView(base), 1, 1, 1, 8, 1);
    EXPECT_EQ(size ? readByBlock(&s, size) : readByChar(&s), data);
    EXPECT_EQ(base->getChar(), 'E');
    EXPECT_EQ(base->getChar(), 'I');
  }
}

namespace {

struct PredCase {
  const char *filter;
  int predictor;
  int columns, colors, bits;
};

std::string predDecode(const std::string &encoded, const PredCase &c) {
  DictBuilder parms;
  parms.integer("Predictor", c.predictor)
      .integer("Columns", c.columns)
      .integer("Colors", c.colors)
      .integer("BitsPerComponent", c.bits);
  Object p = parms.take();
  DictBuilder d;
  d.name("Filter", c.filter).put("DecodeParms", &p);
  std::string stored = std::string(c.filter) == "FlateDecode" ? zlibCompress(encoded) : lzwEncode(encoded, 1);
  return decodeWith(stored, d);
}

} // namespace

TEST(Predictors, PNGEveryRowTypeAndPerRowTypes) {
  const std::vector<std::vector<int>> typeSets = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4, 4, 3, 1}};
  // Rows of 37 pixels: their size in bytes and the bytes per pixel.
  const int columns = 37;
  struct Layout {
    int colors, bits, rowBytes, bpp;
  };
  const Layout layouts[] = {{1, 1, 5, 1},  {1, 8, 37, 1},  {1, 16, 74, 2},
                            {3, 1, 14, 1}, {3, 8, 111, 3}, {3, 16, 222, 6}};
  for (const char *filter : {"FlateDecode", "LZWDecode"}) {
    for (const Layout &l : layouts) {
      std::string raw = sampleBytes((size_t)l.rowBytes * 9, (unsigned)(l.colors * l.bits));
      for (const auto &types : typeSets) {
        SCOPED_TRACE(testing::Message() << filter << " colors " << l.colors << " bits " << l.bits << " first type "
                                        << types[0] << " types " << types.size());
        std::string enc = pngPredict(raw, l.rowBytes, l.bpp, types);
        EXPECT_EQ(predDecode(enc, {filter, 10 + types[0], columns, l.colors, l.bits}), raw);
        // The row's own type byte wins over the Predictor value.
        EXPECT_EQ(predDecode(enc, {filter, 15, columns, l.colors, l.bits}), raw);
      }
    }
  }
}

TEST(Predictors, TIFFPredictor2AllBitDepths) {
  // Rows of 29 pixels: their size in bytes and the padding bits at the end.
  const int columns = 29;
  struct Layout {
    int bits, colors, rowBytes, padBits;
  };
  const Layout layouts[] = {{1, 1, 4, 3},  {1, 3, 11, 1}, {2, 1, 8, 6},  {2, 3, 22, 2},  {4, 1, 15, 4},
                            {4, 3, 44, 4}, {8, 1, 29, 0}, {8, 3, 87, 0}, {16, 1, 58, 0}, {16, 3, 174, 0}};
  for (const Layout &l : layouts) {
    std::string raw = sampleBytes((size_t)l.rowBytes * 6, (unsigned)(l.bits * 10 + l.colors));
    // Padding bits of each row are zero in real data.
    for (int r = 0; r < 6; ++r) {
      raw[(size_t)r * l.rowBytes + l.rowBytes - 1] &= (char)(0xff << l.padBits);
    }
    SCOPED_TRACE(testing::Message() << "bits " << l.bits << " colors " << l.colors);
    std::string enc = tiffPredict(raw, columns, l.colors, l.bits);
    EXPECT_EQ(predDecode(enc, {"FlateDecode", 2, columns, l.colors, l.bits}), raw);
    EXPECT_EQ(predDecode(enc, {"LZWDecode", 2, columns, l.colors, l.bits}), raw);
  }
}

TEST(Predictors, ShortLastRowRepeatsPreviousRowBytes) {
  // Rows of 4 bytes, PNG None: the second row stops after 2 bytes.
  std::string enc = std::string("\0ABCD\0xy", 8);
  EXPECT_EQ(predDecode(enc, {"FlateDecode", 12, 4, 1, 8}), "ABCDxyCD");
}

TEST(Predictors, OutOfRangeParametersDropThePredictor) {
  std::string raw = sampleBytes(100);
  const std::vector<PredCase> cases = {
      {"FlateDecode", 12, 0, 1, 8},          {"FlateDecode", 12, -5, 1, 8},          {"LZWDecode", 12, 0, 1, 8},
      {"FlateDecode", 12, 10, 33, 8},        {"FlateDecode", 12, 10, 1, 17},         {"FlateDecode", 12, 10, 0, 8},
      {"FlateDecode", 12, 2147483647, 1, 8}, {"FlateDecode", 12, 100000000, 32, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.filter << " columns " << c.columns << " colors " << c.colors << " bits "
                                    << c.bits);
    EXPECT_EQ(predDecode(raw, c), raw);
  }
  // Predictors that are neither TIFF nor PNG pass rows through.
  for (int p : {0, 3, 9, -1}) {
    EXPECT_EQ(predDecode(raw, {"FlateDecode", p, 10, 1, 8}), raw);
  }
}

TEST(FilterChains, ArraysOfFiltersDecodeInOrder) {
  std::string data = sampleBytes(20000, 9);
  DictBuilder d;
  d.names("Filter", {"ASCIIHexDecode", "FlateDecode"});
  EXPECT_EQ(decodeWith(hexEncode(zlibCompress(data)), d), data);

  DictBuilder d2;
  d2.names("Filter", {"AHx", "LZW", "RL"});
  EXPECT_EQ(decodeWith(hexEncode(lzwEncode(rlEncodeLiteral(data), 1)), d2), data);

  // Per-filter parameters come from the matching array element.
  DictBuilder none;
  Object nullObj;
  nullObj.initNull();
  DictBuilder pred;
  pred.integer("Predictor", 12).integer("Columns", 10);
  Object p1 = pred.take();
  Object parms;
  parms.initArray((XRef *)nullptr);
  parms.getArray()->add(&nullObj);
  parms.getArray()->add(&p1);
  std::string raw = sampleBytes(100, 4);
  DictBuilder d3;
  d3.names("Filter", {"AHx", "Fl"}).put("DecodeParms", &parms);
  EXPECT_EQ(decodeWith(hexEncode(zlibCompress(pngPredict(raw, 10, 1, {2}))), d3), raw);
}

TEST(FilterChains, BadFilterEntries) {
  {
    zztest::ErrorCapture log;
    DictBuilder d;
    d.name("Filter", "flatedecode");
    EXPECT_EQ(decodeWith(zlibCompress("abc"), d), "");
    EXPECT_TRUE(log.contains("Unknown filter 'flatedecode'"));
  }
  {
    // [/AHx 5]: the hex decoder is wrapped in an EOFStream.
    zztest::ErrorCapture log;
    Object a;
    a.initArray((XRef *)nullptr);
    Object n, five;
    n.initName("AHx");
    five.initInt(5);
    a.getArray()->add(&n);
    a.getArray()->add(&five);
    DictBuilder d;
    d.put("Filter", &a);
    EXPECT_EQ(decodeWith("4142>", d), "");
    EXPECT_TRUE(log.contains("Bad filter name"));
  }
  {
    zztest::ErrorCapture log;
    DictBuilder d;
    d.integer("Filter", 3);
    EXPECT_EQ(decodeWith("raw bytes", d), "raw bytes");
    EXPECT_TRUE(log.contains("Bad 'Filter' attribute in stream"));
  }
  {
    // The short key /F and /DP stand in when /Filter is absent.
    DictBuilder pred;
    pred.integer("Predictor", 12).integer("Columns", 4);
    Object p = pred.take();
    DictBuilder d;
    d.name("F", "Fl").put("DP", &p);
    std::string raw = "abcdefgh";
    EXPECT_EQ(decodeWith(zlibCompress(pngPredict(raw, 4, 1, {2})), d), raw);
  }
}

TEST(FilterChains, KindsAndPostScriptTexts) {
  struct KindCase {
    const char *name;
    int kind;
  };
  for (const auto &c : std::vector<KindCase>{{"AHx", strASCIIHex},
                                             {"A85", strASCII85},
                                             {"LZW", strLZW},
                                             {"RL", strRunLength},
                                             {"CCF", strCCITTFax},
                                             {"DCT", strDCT},
                                             {"Fl", strFlate},
                                             {"FlateDecode", strFlate},
                                             {"JPXDecode", strJPX}}) {
    Object n;
    n.initNull();
    Stream *base = memStream("");
    Stream *s = base->makeFilter(c.name, base, &n);
    EXPECT_EQ(s->getKind(), c.kind) << c.name;
    Stream *cp = s->copy();
    EXPECT_EQ(cp->getKind(), c.kind) << c.name;
    delete cp;
    delete s;
  }
  Stream *base = memStream("");
  Object n;
  n.initNull();
  Stream *s = base->makeFilter("LZW", base->makeFilter("AHx", base, &n), &n);
  GString *ps = s->getPSFilter(2, "  ");
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(std::string(ps->getCString()), "  /ASCIIHexDecode filter\n  << >> /LZWDecode filter\n");
  delete ps;
  EXPECT_EQ(s->getPSFilter(1, ""), nullptr);
  EXPECT_EQ(s->isBinary(), 0); // the hex data below is text
  delete s;

  Stream *f = memStream("");
  Stream *fl = f->makeFilter("Fl", f, &n);
  EXPECT_EQ(fl->getPSFilter(2, ""), nullptr);
  GString *ps3 = fl->getPSFilter(3, "");
  ASSERT_NE(ps3, nullptr);
  EXPECT_EQ(std::string(ps3->getCString()), "<< >> /FlateDecode filter\n");
  delete ps3;
  EXPECT_EQ(fl->isBinary(), 1);
  delete fl;
}

TEST(ImageStreamReader, UnpacksEveryBitDepth) {
  {
    // 1 bit, width 10: 10 pixels and 2 bytes per row.
    Stream *s = memStream(std::string("\xa5\xc0\x00\x40", 4));
    ImageStream img(s, 10, 1, 1);
    img.reset();
    std::vector<int> px;
    unsigned char p[1];
    while (img.getPixel(p)) {
      px.push_back(p[0]);
    }
    EXPECT_EQ(px, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    delete s;
  }
  struct Case {
    int bits;
    std::string data;
    std::vector<int> samples; // one row of 3 one-component pixels
  };
  for (const auto &c : std::vector<Case>{{2, "\x1b", {0, 1, 2}},
                                         {4, "\x12\x30", {1, 2, 3}},
                                         {8, "\x01\x80\xff", {1, 128, 255}},
                                         {16, std::string("\x01\x02\x80\x00\xff\xfe", 6), {1, 128, 255}}}) {
    SCOPED_TRACE(c.bits);
    Stream *s = memStream(c.data);
    ImageStream img(s, 3, 1, c.bits);
    img.reset();
    unsigned char *line = img.getLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::vector<int>(line, line + 3), c.samples);
    EXPECT_EQ(img.getLine(), nullptr); // no second row
    delete s;
  }
}

TEST(ImageStreamReader, OverflowingSizesYieldNoLine) {
  Stream *s = memStream("abc");
  for (int width : {2147483647, 1 << 30}) {
    ImageStream img(s, width, 4, 8);
    img.reset();
    EXPECT_EQ(img.getLine(), nullptr);
    unsigned char p[4];
    EXPECT_EQ(img.getPixel(p), 0);
  }
  ImageStream neg(s, -3, 1, 8);
  EXPECT_EQ(neg.getLine(), nullptr);
  delete s;
}

TEST(ImageStreamReader, SampledLinesKeepTheMiddlePixelOfEachStep) {
  struct Case {
    int width, comps, bits, step;
    std::string data; // one stored row
    std::vector<int> samples;
  };
  for (const auto &c : std::vector<Case>{{10, 1, 1, 3, "\xa5\xc0", {0, 0, 1, 1}},
                                         {5, 1, 2, 2, "\x1b\x40", {1, 3, 1}},
                                         {5, 1, 4, 2, "\x12\x34\x50", {2, 4, 5}},
                                         {4, 2, 8, 2, "\x01\x02\x03\x04\x05\x06\x07\x08", {3, 4, 7, 8}},
                                         {3, 1, 16, 2, std::string("\x01\x02\x80\x00\xff\xfe", 6), {128, 255}}}) {
    SCOPED_TRACE(c.bits);
    Stream *s = memStream(c.data + c.data);
    ImageStream img(s, c.width, c.comps, c.bits, c.step);
    img.reset();
    EXPECT_EQ(img.getLineWidth(), (int)c.samples.size() / c.comps);
    for (int row = 0; row < 2; ++row) {
      unsigned char *line = img.getLine();
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::vector<int>(line, line + c.samples.size()), c.samples);
    }
    if (c.bits == 16) {
      EXPECT_EQ(std::string((const char *)img.getRawLine(), 4), std::string("\x80\x00\xff\xfe", 4));
    }
    EXPECT_EQ(img.getLine(), nullptr);
    EXPECT_TRUE(img.dataEnded());
    delete s;
  }
}

TEST(ImageStreamReader, SampledLinesReadLongRowsInPieces) {
  // Rows of 200,000 bytes, read in pieces smaller than a row.
  std::string data;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 200000; ++i) data += (char)((i / 1000 + row) & 0xff);
  }
  Stream *s = memStream(data);
  ImageStream img(s, 200000, 1, 8, 50000);
  img.reset();
  for (int row = 0; row < 2; ++row) {
    unsigned char *line = img.getLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::vector<int>(line, line + 4), (std::vector<int>{25 + row, 75 + row, 125 + row, 175 + row}));
  }
  EXPECT_EQ(img.getLine(), nullptr);
  delete s;
}

TEST(ImageStreamReader, SampledHugeLinesNeedNoBufferOfTheirSize) {
  // 2e9 RGB pixels a row declared over 3 bytes: a line of 834 pixels, and
  // no line once the data end.
  Stream *s = memStream("abc");
  ImageStream img(s, 2000000000, 3, 8, 2400000);
  img.reset();
  EXPECT_TRUE(img.isValid());
  EXPECT_EQ(img.getLineWidth(), 834);
  EXPECT_EQ(img.getLine(), nullptr);
  EXPECT_TRUE(img.dataEnded());
  ImageStream unsampled(s, 2000000000, 3, 8);
  EXPECT_FALSE(unsampled.isValid());
  delete s;
}
