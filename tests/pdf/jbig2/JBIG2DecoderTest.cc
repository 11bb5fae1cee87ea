// The entropy decoders of the JBIG2 filter against the test encoders.
#include <cmath>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Jbig2TestUtil.h"
#include "Jbig2Writer.h"
#include "MemStreams.h"
#include "pdf/jbig2/JArithmeticDecoder.h"
#include "pdf/jbig2/JBIG2Bitmap.h"
#include "pdf/jbig2/JBIG2GenericDecoder.h"
#include "pdf/jbig2/JBIG2HuffmanDecoder.h"
#include "pdf/jbig2/JBIG2MMRDecoder.h"
#include "pdf/stream/Stream.h"

using namespace jbig2w;

namespace {

std::unique_ptr<Stream> memStream(const Bytes &data) {
  std::unique_ptr<Stream> s(zztest::memStream(data));
  s->reset();
  return s;
}

TEST(JArithmeticDecoder, DecodesWhatTheEncoderWrote) {
  // bits with a skewed, context-dependent distribution
  MQEncoder enc;
  std::vector<uint8_t> est = stats(8);
  std::vector<std::pair<unsigned, int>> bits;
  uint32_t s = 1;
  for (int i = 0; i < 20000; ++i) {
    s = s * 1103515245u + 12345u;
    unsigned cx = (s >> 8) & 0xFF;
    int bit = ((s >> 20) % 100) < (cx % 7) * 12;
    bits.push_back({cx, bit});
    enc.encode(cx, bit, est);
  }
  Bytes data = enc.finish();
  auto str = memStream(data);
  JArithmeticDecoder dec;
  dec.setStream(str.get());
  dec.start();
  JArithmeticDecoderStats dst(256);
  for (size_t i = 0; i < bits.size(); ++i) {
    ASSERT_EQ(dec.decodeBit(bits[i].first, &dst), bits[i].second) << "bit " << i;
  }
  // the decoder stops at the 0xFF 0xAC marker and never reads past it
  EXPECT_LE(dec.getByteCounter(), data.size());
}

TEST(JArithmeticDecoder, IntegersAndSymbolIDs) {
  const int values[] = {0,    1,    3,     4,  19, 20, 83,   84,    339,     340,
                        4435, 4436, 70000, -1, -3, -4, -339, -4436, INT_MAX, -INT_MAX};
  MQEncoder enc;
  std::vector<uint8_t> st = stats(9), idst = stats(6);
  for (int v : values) {
    enc.encodeInt(v, st);
  }
  enc.encodeOOB(st);
  for (unsigned id : {0u, 5u, 31u, 17u}) {
    enc.encodeIAID(5, id, idst);
  }
  Bytes data = enc.finish();
  auto str = memStream(data);
  JArithmeticDecoder dec;
  dec.setStream(str.get());
  dec.start();
  JArithmeticDecoderStats dst(512), didst(64);
  for (int v : values) {
    int x = 12345;
    ASSERT_EQ(dec.decodeInt(&x, &dst), 1);
    EXPECT_EQ(x, v);
  }
  int untouched = 777;
  EXPECT_EQ(dec.decodeInt(&untouched, &dst), 0);
  EXPECT_EQ(untouched, 777);
  for (unsigned id : {0u, 5u, 31u, 17u}) {
    EXPECT_EQ(dec.decodeIAID(5, &didst), id);
  }
  EXPECT_EQ(dec.decodeIAID(0, &didst), 0u);
}

TEST(JArithmeticDecoder, EndOfDataFeedsOnesWithoutReading) {
  Bytes data = {0x12, 0x34};
  auto str = memStream(data);
  JArithmeticDecoder dec;
  dec.setStream(str.get());
  dec.start();
  JArithmeticDecoderStats st(2);
  for (int i = 0; i < 10000; ++i) {
    dec.decodeBit(i & 1, &st);
  }
  EXPECT_EQ(dec.getByteCounter(), 2u);
}

TEST(JArithmeticDecoderStats, CopyResetAndCopyFrom) {
  JArithmeticDecoderStats a(1024), b(1024), c(16);
  MQEncoder enc;
  Bytes data = {0x55, 0xAA, 0x12, 0xFF, 0xAC};
  auto str = memStream(data);
  JArithmeticDecoder dec;
  dec.setStream(str.get());
  dec.start();
  for (int i = 0; i < 50; ++i) {
    dec.decodeBit(3, &a);
  }
  std::unique_ptr<JArithmeticDecoderStats> copy(a.copy());
  EXPECT_EQ(copy->getContextSize(), 1024);
  b.copyFrom(&a);
  c.copyFrom(&a); // another length: left alone
  EXPECT_EQ(c.getContextSize(), 16);
  a.reset();
  JArithmeticDecoderStats zero(1024);
  // a reset table behaves like a fresh one, the copies like the old one
  auto str2 = memStream(data);
  JArithmeticDecoder d1, d2;
  d1.setStream(str2.get());
  d1.start();
  auto str3 = memStream(data);
  d2.setStream(str3.get());
  d2.start();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(d1.decodeBit(3, &a), d2.decodeBit(3, &zero));
  }
}

struct HuffCase {
  HuffTable table;
  const JBIG2HuffmanTable *const *decoderTable;
  std::vector<int> values;
  bool oob;
};

TEST(JBIG2HuffmanDecoder, StandardTablesRoundTrip) {
  const HuffCase cases[] = {
      {HuffTable::A, &huffTableA, {0, 15, 16, 271, 272, 65807, 65808, 1000000}, false},
      {HuffTable::B, &huffTableB, {0, 1, 2, 3, 10, 11, 74, 75, 100000}, true},
      {HuffTable::D, &huffTableD, {1, 2, 3, 4, 11, 12, 75, 76, 5000}, false},
      {HuffTable::F, &huffTableF, {-2049, -100000, -2048, -1025, -1, 0, 127, 128, 2047, 2048, 99999}, false},
      {HuffTable::H,
       &huffTableH,
       {-16, -300, -15, -8, -7, -3, -2, -1, 0, 1, 2, 3, 4, 19, 20, 21, 1669, 1670, 77777},
       true},
      {HuffTable::K, &huffTableK, {1, 2, 3, 4, 5, 6, 140, 141, 100000}, false},
  };
  for (const HuffCase &hc : cases) {
    BitWriter bw;
    for (int v : hc.values) {
      huffEncode(bw, hc.table, v);
    }
    if (hc.oob) {
      huffEncodeOOB(bw, hc.table);
    }
    bw.put(0xABCDEF12u, 32);
    auto str = memStream(bw.bytes);
    JBIG2HuffmanDecoder dec;
    dec.setStream(str.get());
    dec.reset();
    for (int v : hc.values) {
      int x = 0;
      ASSERT_EQ(dec.decodeInt(&x, *hc.decoderTable), 1) << (int)hc.table << " " << v;
      EXPECT_EQ(x, v) << (int)hc.table;
    }
    if (hc.oob) {
      int x = 5;
      EXPECT_EQ(dec.decodeInt(&x, *hc.decoderTable), 0);
      EXPECT_EQ(x, 5);
    }
    EXPECT_EQ(dec.readBits(32), 0xABCDEF12u);
    EXPECT_EQ(dec.readBits(0), 0u);
  }
}

// The fifteen standard tables, made by the compiler: in the order and with
// the prefixes that buildTable gives, and their codes prefix-free with a
// Kraft sum of at most one.
TEST(JBIG2HuffmanDecoder, StandardTablesAreCanonical) {
  const JBIG2HuffmanTable *const tables[] = {huffTableA, huffTableB, huffTableC, huffTableD, huffTableE,
                                             huffTableF, huffTableG, huffTableH, huffTableI, huffTableJ,
                                             huffTableK, huffTableL, huffTableM, huffTableN, huffTableO};
  for (int t = 0; t < 15; ++t) {
    std::vector<JBIG2HuffmanTable> lines;
    for (int i = 0; tables[t][i].rangeLen != jbig2HuffmanEOT; ++i) lines.push_back(tables[t][i]);
    ASSERT_GE(lines.size(), 2u) << "table " << t;
    lines.push_back(tables[t][lines.size()]);
    std::vector<JBIG2HuffmanTable> rebuilt = lines;
    for (JBIG2HuffmanTable &l : rebuilt) l.prefix = 12345;
    JBIG2HuffmanDecoder::buildTable(rebuilt.data(), (unsigned)rebuilt.size() - 1);
    double kraft = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(rebuilt[i].val, lines[i].val) << "table " << t << " line " << i;
      EXPECT_EQ(rebuilt[i].prefix, lines[i].prefix) << "table " << t << " line " << i;
      kraft += std::ldexp(1.0, -(int)lines[i].prefixLen);
      for (size_t j = 0; j < i; ++j) {
        // The shorter code is no prefix of the longer one.
        const unsigned shift = lines[i].prefixLen - lines[j].prefixLen;
        EXPECT_NE(lines[i].prefix >> shift, lines[j].prefix) << "table " << t << " lines " << j << ", " << i;
      }
    }
    EXPECT_LE(kraft, 1.0) << "table " << t;
  }
}

TEST(JBIG2HuffmanDecoder, BuildTableIsCanonicalAndSkipsUncodedLines) {
  // lines given out of order, one without a code
  JBIG2HuffmanTable t[] = {{10, 3, 0, 0}, {20, 0, 0, 0}, {30, 1, 0, 0},
                           {40, 2, 0, 0}, {50, 3, 0, 0}, {0, 0, jbig2HuffmanEOT, 0}};
  JBIG2HuffmanDecoder::buildTable(t, 5);
  EXPECT_EQ(t[0].val, 30);
  EXPECT_EQ(t[0].prefix, 0u);
  EXPECT_EQ(t[1].val, 40);
  EXPECT_EQ(t[1].prefix, 2u);
  EXPECT_EQ(t[2].val, 10);
  EXPECT_EQ(t[2].prefix, 6u);
  EXPECT_EQ(t[3].val, 50);
  EXPECT_EQ(t[3].prefix, 7u);
  EXPECT_EQ(t[4].rangeLen, jbig2HuffmanEOT);
  EXPECT_EQ(t[5].val, 20);
  // 111 -> 50, 0 -> 30, 10 -> 40, 110 -> 10
  Bytes data = {0xEB, 0x00};
  auto str = memStream(data);
  JBIG2HuffmanDecoder dec;
  dec.setStream(str.get());
  int x;
  for (int want : {50, 30, 40, 10}) {
    ASSERT_EQ(dec.decodeInt(&x, t), 1);
    EXPECT_EQ(x, want);
  }
}

TEST(JBIG2MMRDecoder, CodesAndErrors) {
  // V0, horizontal, pass, VL3; white run 1728+5 "010011011 1100"; black 2 "11"
  BitWriter bw;
  for (const char *bits : {"1", "001", "0001", "0000010", "010011011", "1100", "11", "00000000000000"}) {
    for (const char *p = bits; *p; ++p) {
      bw.put(*p == '1', 1);
    }
  }
  auto str = memStream(bw.bytes);
  JBIG2MMRDecoder dec;
  dec.setStream(str.get());
  dec.reset();
  EXPECT_EQ(dec.get2DCode(), 2);
  EXPECT_EQ(dec.get2DCode(), 1);
  EXPECT_EQ(dec.get2DCode(), 0);
  EXPECT_EQ(dec.get2DCode(), 8);
  EXPECT_EQ(dec.getWhiteCode(), 1728);
  EXPECT_EQ(dec.getWhiteCode(), 5);
  EXPECT_EQ(dec.getBlackCode(), 2);
  // 14 zero bits: no white code; one bit is consumed and a run of 1 results
  EXPECT_EQ(dec.getWhiteCode(), 1);
  EXPECT_EQ(dec.get2DCode(), EOF);
}

//------------------------------------------------------------------------
// generic region runs
//------------------------------------------------------------------------

struct GenericOut {
  Bytes bits;         // the bitmap's data
  unsigned bytesRead; // what the decoder took from the data
};

GenericOut runGeneric(JBIG2GenericDecoder::Run run, const JBIG2GenericDecoder::Params &p, const Bytes &data, int w,
                      int h) {
  auto str = memStream(data);
  JArithmeticDecoder dec;
  dec.setStream(str.get());
  dec.start();
  JArithmeticDecoderStats st(1 << JBIG2GenericDecoder::contextBits(p.templ));
  JBIG2Bitmap bitmap(0, w, h);
  bitmap.clearToZero();
  run(dec, st.getTable(), p, &bitmap);
  const uint8_t *d = bitmap.getDataPtr();
  return {Bytes(d, d + bitmap.getDataSize()), dec.getByteCounter()};
}

// The rows of an image as a bitmap holds them (set pixel = 1 bit).
Bytes bitmapBytes(const Image &img) {
  Bytes out = img.filterBytes();
  for (uint8_t &b : out) {
    b = (uint8_t)~b;
  }
  // the padding bits of each row stay 0
  const int line = (img.w + 7) / 8;
  if (img.w % 8) {
    for (int y = 0; y < img.h; ++y) {
      out[(size_t)y * line + line - 1] &= (uint8_t)(0xFF << (8 - img.w % 8));
    }
  }
  return out;
}

// Every fast run that chooseRun picks writes the same bytes as the general
// run, on coded images (whose pixels are known) and on arbitrary data (which
// reaches contexts a coder would rarely use); moved AT pixels and skip
// bitmaps take the general run, which decodes the coded image too.
TEST(JBIG2GenericDecoder, FastRunsMatchGeneralRun) {
  struct ATCase {
    const char *name;
    AT at[4]; // per template
  };
  std::vector<ATCase> atCases(3);
  atCases[0].name = "nominal";
  atCases[1].name = "moved near";
  atCases[2].name = "moved far";
  for (int t = 0; t < 4; ++t) {
    atCases[0].at[t] = AT::nominal(t);
    // within the row windows of the general run
    atCases[1].at[t] = AT::nominal(t);
    atCases[1].at[t].x[0] = -4;
    atCases[1].at[t].y[0] = t == 0 ? -2 : 0;
    // read pixel by pixel
    atCases[2].at[t] = AT::nominal(t);
    atCases[2].at[t].x[t == 0 ? 3 : 0] = 12;
    atCases[2].at[t].y[t == 0 ? 3 : 0] = -3;
  }
  std::map<JBIG2GenericDecoder::Run, int> chosen;
  uint32_t seed = 7;
  for (int templ = 0; templ < 4; ++templ) {
    for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
      for (const ATCase &ac : atCases) {
        for (int w : {1, 5, 8, 9, 16, 31, 67}) {
          const int h = 11;
          std::string name = "t" + std::to_string(templ) + " tpgdon " + std::to_string(tpgdon) + " " + ac.name + " w " +
                             std::to_string(w);
          SCOPED_TRACE(name);
          const AT &at = ac.at[templ];
          JBIG2GenericDecoder::Params p;
          p.templ = templ;
          p.tpgdOn = tpgdon;
          std::copy(at.x, at.x + 4, p.atx);
          std::copy(at.y, at.y + 4, p.aty);
          JBIG2GenericDecoder::Run run = JBIG2GenericDecoder::chooseRun(p);
          ++chosen[run];
          EXPECT_EQ(run == &JBIG2GenericDecoder::runGeneral, &ac != &atCases[0]);

          Image img = tpgdon ? repeatedRows(w, h, seed) : Image::random(w, h, seed, 35);
          ++seed;
          MQEncoder enc;
          std::vector<uint8_t> est = stats(JBIG2GenericDecoder::contextBits(templ));
          encodeGeneric(enc, est, img, templ, at, tpgdon);
          Bytes coded = enc.finish();
          Bytes noise(64);
          for (uint8_t &b : noise) {
            seed = seed * 1103515245u + 12345u;
            b = (uint8_t)(seed >> 16);
          }
          GenericOut general = runGeneric(&JBIG2GenericDecoder::runGeneral, p, coded, w, h);
          EXPECT_EQ(general.bits, bitmapBytes(img));
          GenericOut fast = runGeneric(run, p, coded, w, h);
          EXPECT_EQ(fast.bits, general.bits);
          EXPECT_EQ(fast.bytesRead, general.bytesRead);
          GenericOut generalNoise = runGeneric(&JBIG2GenericDecoder::runGeneral, p, noise, w, h);
          GenericOut fastNoise = runGeneric(run, p, noise, w, h);
          EXPECT_EQ(fastNoise.bits, generalNoise.bits);
          EXPECT_EQ(fastNoise.bytesRead, generalNoise.bytesRead);
        }
      }
    }
  }
  // the four fast runs and the general run were all reached
  EXPECT_EQ(chosen.size(), 5u);
  EXPECT_EQ(chosen[&JBIG2GenericDecoder::runGeneral], 4 * 2 * 2 * 7);

  // a skip bitmap takes the general run: skipped pixels stay 0, undecoded
  // (and read as 0 in the contexts of the others)
  Image img = Image::random(23, 9, 3, 40);
  JBIG2Bitmap skipBitmap(0, 23, 9);
  skipBitmap.clearToZero();
  Image skip(23, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = (y * 5) % 7; x < 23; x += 3) {
      skip.set(x, y, 1);
      skipBitmap.setPixel(x, y);
      img.set(x, y, 0);
    }
  }
  MQEncoder enc;
  std::vector<uint8_t> est = stats(16);
  encodeGeneric(enc, est, img, 0, AT::nominal(0), false, &skip);
  JBIG2GenericDecoder::Params p;
  AT nominal = AT::nominal(0);
  std::copy(nominal.x, nominal.x + 4, p.atx);
  std::copy(nominal.y, nominal.y + 4, p.aty);
  p.skip = &skipBitmap;
  ASSERT_EQ(JBIG2GenericDecoder::chooseRun(p), &JBIG2GenericDecoder::runGeneral);
  EXPECT_EQ(runGeneric(&JBIG2GenericDecoder::runGeneral, p, enc.finish(), 23, 9).bits, bitmapBytes(img));
}

} // namespace
