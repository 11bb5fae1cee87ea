// The entropy decoders of the JBIG2 filter against the test encoders.
#include <gtest/gtest.h>

#include <memory>

#include "Jbig2TestUtil.h"
#include "Jbig2Writer.h"
#include "MemStreams.h"
#include "pdf/jbig2/JArithmeticDecoder.h"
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

} // namespace
