// CCITT fax decoding, checked against libtiff's Group 3 and Group 4 coder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "FilterFixtures.h"
#include "FilterTestUtil.h"
#include "MemStreams.h"
#include "pdf/filter/CCITTFaxStream.h"
#include "pdf/filter/DecodeFilter.h"
#include "pdf/stream/Stream.h"

using zztest::memStream;

using namespace filtertest;

namespace {

// A bilevel test picture, packed rows of rowBytes bytes, 1 = black: stripes,
// a disc, solid and empty rows, and noise.
std::string picture(int width, int rowBytes, int height) {
  std::string bits((size_t)rowBytes * height, '\0');
  unsigned x0 = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool black;
      if (y % 17 == 5) {
        black = true;
      } else if (y % 13 == 7) {
        black = false;
      } else if (y % 11 == 3) {
        x0 = x0 * 1103515245u + 12345;
        black = (x0 >> 16) & 1;
      } else {
        int dx = x - width / 2, dy = y - height / 2;
        black = ((x + 2 * y) % 41 < 9) || (dx * dx + dy * dy < (height * height) / 9);
      }
      if (black) {
        bits[(size_t)y * rowBytes + x / 8] |= (char)(0x80 >> (x % 8));
      }
    }
  }
  return bits;
}

// What the decoder gives for a picture: white = 1 unless BlackIs1, padding 0
// before the BlackIs1 inversion.
std::string expected(const std::string &bits, int width, int rowBytes, int height, bool blackIs1) {
  std::string out = bits;
  int pad = rowBytes * 8 - width;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < rowBytes; ++i) {
      unsigned char c = (unsigned char)bits[(size_t)y * rowBytes + i];
      unsigned char padMask = i == rowBytes - 1 ? (unsigned char)((1 << pad) - 1) : 0;
      c = blackIs1 ? (unsigned char)(c | padMask) : (unsigned char)(~c & ~padMask);
      out[(size_t)y * rowBytes + i] = (char)c;
    }
  }
  return out;
}

// "" when equal, else where the first difference is.
std::string rowDiff(const std::string &got, const std::string &want, int rowBytes) {
  if (got == want) {
    return "";
  }
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) {
    ++i;
  }
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference in row " +
         std::to_string(i / rowBytes);
}

struct FaxParams {
  int k = 0;
  bool endOfLine = false;
  bool byteAlign = false;
  int columns = 1728;
  int rows = 0;
  bool endOfBlock = true;
  bool blackIs1 = false;
};

Stream *faxStream(const std::string &data, const FaxParams &p) {
  return new CCITTFaxStream(memStream(data), p.k, p.endOfLine, p.byteAlign, p.columns, p.rows, p.endOfBlock,
                            p.blackIs1);
}

std::string decodeFax(const std::string &data, const FaxParams &p) {
  Stream *s = faxStream(data, p);
  std::string out = readByChar(s);
  EXPECT_TRUE(out == readByBlock(s, 5));
  delete s;
  return out;
}

} // namespace

TEST(CCITTFax, MatchesLibtiffEncodings) {
  struct Case {
    const char *name;
    FaxKind kind;
    bool align;
    int k;
    bool eol;
  };
  const std::vector<Case> cases = {
      {"G4", faxG4, false, -1, false},
      {"G3 1-D", faxG3OneD, false, 0, true},
      {"G3 1-D, EndOfLine not declared", faxG3OneD, false, 0, false},
      {"G3 1-D fill bits", faxG3OneD, true, 0, true},
      {"G3 2-D", faxG3TwoD, false, 4, true},
      {"G3 2-D fill bits", faxG3TwoD, true, 4, true},
      {"Modified Huffman", faxModifiedHuffman, true, 0, false},
  };
  // Widths and their row sizes in bytes.
  for (auto [width, rowBytes] : {std::pair{203, 26}, {1728, 216}, {3000, 375}}) {
    int height = 45;
    std::string bits = picture(width, rowBytes, height);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " width " << width);
      std::string enc = faxEncode(c.kind, width, height, bits, c.align);
      ASSERT_FALSE(enc.empty());
      for (bool black : {false, true}) {
        FaxParams p;
        p.k = c.k;
        p.endOfLine = c.eol;
        p.byteAlign = c.align;
        p.columns = width;
        p.rows = height;
        p.blackIs1 = black;
        zztest::ErrorCapture log;
        EXPECT_EQ(rowDiff(decodeFax(enc, p), expected(bits, width, rowBytes, height, black), rowBytes), "");
        EXPECT_EQ(log.count(), 0u) << log.first();
      }
    }
  }
}

TEST(CCITTFax, G4ByteAligned) {
  // 16 x 3: white row; pixels 4..7 black; white row. Rows coded as
  // V0 | H W4 B4 V0 | P V0, each padded to a byte, then EOFB.
  const std::string data("\x80\x36\xe0\x18\x00\x10\x01", 7);
  FaxParams p;
  p.k = -1;
  p.byteAlign = true;
  p.columns = 16;
  EXPECT_EQ(decodeFax(data + "trailing", p), "\xff\xff\xf0\xff\xff\xff");
  // The same rows without padding (libtiff's G4), decoded without alignment.
  std::string bits(6, '\0');
  bits[2] = (char)0x0f;
  p.byteAlign = false;
  EXPECT_EQ(decodeFax(faxEncode(faxG4, 16, 3, bits, false), p), "\xff\xff\xf0\xff\xff\xff");
}

TEST(CCITTFax, EndOfBlockOffStopsAfterRows) {
  int width = 64, rowBytes = 8, height = 6;
  std::string bits = picture(width, rowBytes, height);
  std::string enc = faxEncode(faxG4, width, height, bits, false);
  FaxParams p;
  p.k = -1;
  p.columns = width;
  p.rows = 2;
  p.endOfBlock = false;
  std::string all = expected(bits, width, rowBytes, height, false);
  EXPECT_EQ(decodeFax(enc, p), all.substr(0, 2 * rowBytes));
}

TEST(CCITTFax, HandMadeRows) {
  {
    // K < 0, 16 columns: one vertical-0 code is an all-white row.
    FaxParams p;
    p.k = -1;
    p.columns = 16;
    EXPECT_EQ(decodeFax("\x80", p), "\xff\xff");
    p.blackIs1 = true;
    EXPECT_EQ(decodeFax("\x80", p), std::string("\0\0", 2));
  }
  {
    // 10 columns, 1-D: white 4 (1011), black 3 (10), white 3 (1000):
    // 1011 10 1000 -> 0xBA 0x00.
    FaxParams p;
    p.columns = 10;
    EXPECT_EQ(decodeFax("\xba\x00", p), "\xf1\xc0");
    p.blackIs1 = true;
    EXPECT_EQ(decodeFax("\xba\x00", p), "\x0e\x3f");
  }
  {
    // Data that starts with an EOL turns EndOfLine on.
    FaxParams p;
    p.columns = 10;
    std::string eolFirst = std::string("\x00\x1b\xa0", 3); // EOL, then 1011 10 1000
    EXPECT_EQ(decodeFax(eolFirst, p), "\xf1\xc0");
  }
  {
    // Columns 0 or negative: rows of 1 pixel. White 1 (000111), black 1 (010).
    FaxParams p;
    p.columns = 0;
    EXPECT_EQ(decodeFax("\x1c", p).substr(0, 1), "\x80");
    p.columns = -7;
    EXPECT_EQ(decodeFax("\x1c", p).substr(0, 1), "\x80");
  }
}

TEST(CCITTFax, RowTooLongIsCut) {
  // 8 columns, 1-D: white 7 (1111), black 2 (11): 9 pixels.
  zztest::ErrorCapture log;
  FaxParams p;
  p.columns = 8;
  p.rows = 1;
  p.endOfBlock = false;
  EXPECT_EQ(decodeFax("\xfc", p), "\xfe");
  EXPECT_EQ(log.countContaining("CCITTFax row is wrong length (9)"), 2); // once per reading pass
}

TEST(CCITTFax, GarbageStopsAfterTooManyErrors) {
  zztest::ErrorCapture log;
  FaxParams p;
  p.k = -1;
  p.columns = 100;
  Stream *s = faxStream(std::string(4000, '\x02'), p);
  std::string out = readByChar(s);
  EXPECT_TRUE(log.contains("Too many errors in CCITTFaxStream - aborting decode"));
  EXPECT_NE(s->getLastError(), 0);
  EXPECT_LE(out.size(), 1001u * 13);
  delete s;
}

TEST(CCITTFax, HugeColumnsAreRefused) {
  zztest::ErrorCapture log;
  FaxParams p;
  p.k = -1;
  p.columns = 2147483647;
  Stream *s = faxStream("\x80\x80", p);
  EXPECT_EQ(readByChar(s), "");
  EXPECT_NE(s->getLastError(), 0);
  EXPECT_TRUE(log.contains("CCITTFax Columns too large"));
  delete s;
}

TEST(CCITTFax, TruncatedDataEndsAfterLastRow) {
  int width = 300, rowBytes = 38, height = 30;
  std::string bits = picture(width, rowBytes, height);
  std::string enc = faxEncode(faxG4, width, height, bits, false);
  FaxParams p;
  p.k = -1;
  p.columns = width;
  zztest::ErrorCapture log;
  std::string out = decodeFax(enc.substr(0, enc.size() / 2), p);
  std::string all = expected(bits, width, rowBytes, height, false);
  ASSERT_GT(out.size(), 0u);
  ASSERT_LE(out.size(), all.size());
  EXPECT_EQ(out.size() % rowBytes, 0u);
  // Every row before the damaged one is right.
  size_t good = out.size() / rowBytes >= 2 ? out.size() / rowBytes - 2 : 0;
  EXPECT_EQ(out.substr(0, good * rowBytes), all.substr(0, good * rowBytes));
  // Cut at a byte boundary inside the row data, the partial row is dropped.
  EXPECT_TRUE(log.contains("Unexpected end of data in CCITTFax stream") || log.contains("Bad two dim code"));
}

TEST(CCITTFax, LargePictureAcrossInputBlocksAndEveryReadSize) {
  // Text-like marks over a page: the coded data runs over many blocks of
  // input, with codes of every length across their edges. Reads end inside
  // rows, at their ends and after several rows.
  const int width = 2480, rowBytes = 310, height = 700;
  std::string bits((size_t)rowBytes * height, '\0');
  unsigned x = 1;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; y % 40 < 28 && i < rowBytes; ++i) {
      x = x * 1103515245u + 12345;
      if ((x >> 16) % 5 == 0) {
        bits[(size_t)y * rowBytes + i] = (char)(x >> 8);
      }
    }
  }
  struct Case {
    const char *name;
    FaxKind kind;
    int k;
  };
  for (const Case &c : {Case{"G4", faxG4, -1}, Case{"G3 2-D", faxG3TwoD, 4}, Case{"G3 1-D", faxG3OneD, 0}}) {
    SCOPED_TRACE(c.name);
    std::string enc = faxEncode(c.kind, width, height, bits, false);
    ASSERT_GT(enc.size(), 5u * 4096);
    FaxParams p;
    p.k = c.k;
    p.endOfLine = c.k >= 0;
    p.columns = width;
    p.rows = height;
    zztest::ErrorCapture log;
    std::string want = expected(bits, width, rowBytes, height, false);
    EXPECT_EQ(rowDiff(decodeFax(enc, p), want, rowBytes), "");
    std::unique_ptr<Stream> s(faxStream(enc, p));
    for (int size : {1, 309, 310, 311, 4096, 1 << 20}) {
      EXPECT_EQ(rowDiff(readByBlock(s.get(), size), want, rowBytes), "") << "read size " << size;
    }
    EXPECT_EQ(log.count(), 0u) << log.first();
  }
}

TEST(CCITTFax, EmbeddedDataIsNotReadPastItsEnd) {
  const int width = 300, rowBytes = 38, height = 30;
  std::string bits = picture(width, rowBytes, height);
  std::string want = expected(bits, width, rowBytes, height, false);
  for (int size : {0, 1 << 16}) {
    SCOPED_TRACE(size);
    Stream *base = memStream(faxEncode(faxG4, width, height, bits, false) + "EI");
    CCITTFaxStream s(new EmbeddedView(base), -1, 0, 0, width, height, 1, 0);
    EXPECT_EQ(size ? readByBlock(&s, size) : readByChar(&s), want);
    EXPECT_EQ(base->getChar(), 'E');
  }
}
