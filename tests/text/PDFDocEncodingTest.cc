// PDFDocEncoding conversions in both directions.

#include <gtest/gtest.h>

#include "text/PDFDocEncoding.h"

namespace {

// A result of 0 means that a character has no code. The rows take in the Latin-1 part, where code
// and character agree, the codes from 0x18 to 0x1f and 0x80 to 0x9e, and the euro at 0xa0, whose
// neighbours in Unicode are elsewhere.
TEST(PDFDocEncoding, NamedCharacters) {
  const struct {
    unsigned int unicode;
    unsigned char code;
  } cases[] = {
      {0x20ac, 0xa0},
      {0x2022, 0x80},
      {0x00e9, 0xe9},
      {0x0009, 0x09},
      {0x000a, 0x0a},
      {0x000d, 0x0d},
      {0x02d8, 0x18},
      {0x02dc, 0x1f},
      {0x0192, 0x86},
      {0xfb02, 0x94},
      {0x017e, 0x9e},
      {0x0041, 0x41},
      {0x007e, 0x7e},
      {0x00ff, 0xff},
      {0x0152, 0x96},
      // Characters without a code.
      {0x00ad, 0},
      {0x0001, 0},
      {0x0017, 0},
      {0x007f, 0},
      {0x009f, 0},
      {0x0000, 0},
      {0x4e2d, 0},
      {0xac00, 0},
      {0xff21, 0},
      {0x1f600, 0},
      {0x10000, 0},
      {0xffffffff, 0},
      {0x0100, 0},
      {0x2023, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(UnicodeToPDFDocEncoding(c.unicode), c.code) << std::hex << "U+" << c.unicode;
  EXPECT_EQ(PDFDocEncodingToUnicode(0x18), 0x02d8u);
  EXPECT_EQ(PDFDocEncodingToUnicode(0x9f), 0u);
  EXPECT_EQ(PDFDocEncodingToUnicode(0x7f), 0u);
  EXPECT_EQ(PDFDocEncodingToUnicode(0xad), 0u);
  EXPECT_EQ(PDFDocEncodingToUnicode(0xa0), 0x20acu);
  // The two directions differ here: code 0x01 decodes to U+0001, yet U+0001 above has no code.
  EXPECT_EQ(PDFDocEncodingToUnicode(0x01), 0x0001u);
}

// Every code with a mapping comes back to itself; the codes below 0x18 other
// than tab, line feed and carriage return are never produced.
TEST(PDFDocEncoding, RoundTripEveryCode) {
  int mapped = 0;
  for (int code = 0; code < 256; ++code) {
    const unsigned int u = PDFDocEncodingToUnicode((unsigned char)code);
    if (code == 0x7f || code == 0x9f || code == 0xad) {
      EXPECT_EQ(u, 0u) << code;
      continue;
    }
    // Code 0 belongs to this group, and for it the 0 expected is also its own value.
    if (code < 0x18 && code != 9 && code != 10 && code != 13) {
      EXPECT_EQ(UnicodeToPDFDocEncoding(u), 0) << code;
      continue;
    }
    EXPECT_EQ(UnicodeToPDFDocEncoding(u), code) << code;
    char buf[4] = {};
    EXPECT_EQ(mapPDFDoc(u, buf, 4), 1);
    EXPECT_EQ((unsigned char)buf[0], code);
    ++mapped;
  }
  // Three codes are undefined, and of the 24 below 0x18 all but three are skipped, which is 21;
  // 232 remain. The count shows that the loop did reach the full comparison for each of them.
  EXPECT_EQ(mapped, 256 - 3 - 21);
}

// The result is the number of bytes stored: 0 without a code or without room, and then the buffer
// stays as it was, as the 'x' left after four refusals shows.
TEST(PDFDocEncoding, MapPDFDoc) {
  char buf[2] = {'x', 'x'};
  EXPECT_EQ(mapPDFDoc(0x10000, buf, 2), 0);
  EXPECT_EQ(mapPDFDoc(0x4e2d, buf, 2), 0);
  EXPECT_EQ(mapPDFDoc(0x41, buf, 0), 0);
  EXPECT_EQ(mapPDFDoc(0x41, buf, -5), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(mapPDFDoc(0x20ac, buf, 1), 1);
  EXPECT_EQ((unsigned char)buf[0], 0xa0);
}

TEST(PDFDocEncoding, IsPDFDocString) {
  // The array has no terminator, so the count alone bounds the reading.
  const wchar_t cafe[] = {L'C', L'a', L'f', 0xe9};
  EXPECT_TRUE(isPDFDocString(cafe, 4));
  const wchar_t cjk[] = {L'A', 0x4e2d, L'B'};
  EXPECT_FALSE(isPDFDocString(cjk, 3));
  EXPECT_TRUE(isPDFDocString(cjk, 1)); // only the counted characters
  EXPECT_TRUE(isPDFDocString(nullptr, 0));
  EXPECT_TRUE(isPDFDocString(nullptr, -1));
  const wchar_t odd[] = {L'a', wchar_t(-1)};
  // A value outside Unicode fails like any character without a code.
  EXPECT_FALSE(isPDFDocString(odd, 2));
  const wchar_t astral[] = {0x1f600};
  EXPECT_FALSE(isPDFDocString(astral, 1));
}

} // namespace
