// Every byte value and EOF against the character classes' definitions,
// checked with the C library and literal sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "util/CharClass.h"

namespace {

TEST(CharClass, EveryByteAndEOF) {
  for (int c = -1; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool byte = c >= 0;
    const bool pdfWhite = byte && (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32);
    const bool delimiter = byte && c != 0 && strchr("()<>[]{}/%", c) != nullptr;
    EXPECT_EQ(isPdfWhite(c), pdfWhite);
    EXPECT_EQ(isPdfDelimiter(c), delimiter);
    EXPECT_EQ(isPdfRegular(c), byte && !pdfWhite && !delimiter);
    EXPECT_EQ(isTextSpace(c), byte && isspace(c) != 0); // C locale
    EXPECT_EQ(isDigit(c), byte && isdigit(c) != 0);
    int hex = -1;
    if (byte && isxdigit(c)) {
      char s[2] = {static_cast<char>(c), 0};
      hex = static_cast<int>(strtol(s, nullptr, 16));
    }
    EXPECT_EQ(hexValue(c), hex);
  }
}

TEST(CharClass, CharsAboveSevenBitsAreNoHexDigits) {
  // A plain char of a byte above 0x7f is negative on most targets.
  EXPECT_EQ(hexValue(static_cast<char>(0xc6)), -1);
  EXPECT_EQ(hexValue(static_cast<unsigned char>(0xc6)), -1);
  static_assert(hexValue('f') == 15 && hexValue('A') == 10 && hexValue('9') == 9, "usable in constant expressions");
}

} // namespace
