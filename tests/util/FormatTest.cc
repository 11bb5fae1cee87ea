/*
 * Feeds format strings and arguments to GString::format and compares the text that comes out. Each
 * table row is formatted while the table is built, and the loop after it only compares. Besides
 * normal output, the rows pin down the limits: buffer size, clamped numbers, overflowing widths
 * and precisions, and malformed items, which end the output.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util/GString.h"

namespace {

// Builds the result from pointer and length, so NUL bytes inside the text survive, and frees the
// GString that format returns.
template <typename... Args> std::string fmt(const char *f, Args... args) {
  GString *s = GString::format(f, args...);
  std::string r(s->getCString(), static_cast<size_t>(s->getLength()));
  delete s;
  return r;
}

// The sign counts towards a zero-filled width: -42 in width 5 is "-0042". A width that is too
// small never cuts digits. Signed values in other bases are written as a minus and the magnitude,
// so -1 in hex is "-1" and not a row of f digits.
TEST(Format, IntegerTypesAndWidths) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt("{0:d}", 42), "42"},
      {fmt("{0:5d}", 42), "   42"},
      {fmt("{0:-5d}|", 42), "42   |"},
      {fmt("{0:05d}", -42), "-0042"},
      {fmt("{0:05d}", 42), "00042"},
      {fmt("{0:02d}", -42), "-42"},
      {fmt("{0:x}", 255), "ff"},
      {fmt("{0:x}", -1), "-1"},
      {fmt("{0:o}", 8), "10"},
      {fmt("{0:b}", 5), "101"},
      {fmt("{0:d}", INT_MIN), "-2147483648"},
      {fmt("{0:ux}", 0xffffffffu), "ffffffff"},
      {fmt("{0:ud}", 3000000000u), "3000000000"},
      {fmt("{0:ld}", -5000000000L), "-5000000000"},
      {fmt("{0:ulx}", 0xdeadbeefcafeUL), "deadbeefcafe"},
      {fmt("{0:lld}", LLONG_MIN), "-9223372036854775808"},
      {fmt("{0:ullb}", ~0ULL), std::string(64, '1')},
      {fmt("{0:llb}", LLONG_MIN), "-1" + std::string(63, '0')},
      // Zeros stop at the 65-byte buffer; spaces make up the rest of the width.
      {fmt("{0:070b}", 1), std::string(5, ' ') + std::string(64, '0') + "1"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

// The f type keeps the point even with no decimals, so 3.0 gives "3.", while g drops trailing
// zeros and a bare point. With no precision given, f rounds to a whole number: 7.9 gives "8.". The
// double nearest to -1.005 is slightly smaller in magnitude, hence "-1.00".
TEST(Format, RealTypes) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt("{0:.3g}", 2.5), "2.5"},
      {fmt("{0:.3g}", 2.0), "2"},
      {fmt("{0:.2f}", 2.0), "2.00"},
      {fmt("{0:.2f}", 1e-40), "0.00"},
      {fmt("{0:.0f}", 3.0), "3."},
      {fmt("{0:.0g}", 3.0), "3"},
      {fmt("{0:f}", 7.9), "8."},
      {fmt("{0:.2f}", -1.005), "-1.00"},
      {fmt("{0:.4g}", -0.125), "-0.125"},
      {fmt("{0:8.2f}|", 3.14159), "    3.14|"},
      {fmt("{0:-8.2f}|", 3.14159), "3.14    |"},
      {fmt("{0:.1f}", 0.05), "0.1"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
  // Huge values are clamped to 3.403e38 (39 integer digits).
  std::string big = fmt("{0:.0f}", 1e300);
  // 39 digits and the point that f keeps.
  EXPECT_EQ(big.size(), 40u);
  EXPECT_EQ(big.substr(0, 5), "34030");
  std::string negBig = fmt("{0:.2f}", -1e300);
  // Sign, 39 digits, point and two decimals: 1 + 39 + 1 + 2.
  EXPECT_EQ(negBig.size(), 43u);
  EXPECT_EQ(negBig.substr(0, 6), "-34030");
  // Huge precisions stay within the 65-byte buffer and end; an overflowing
  // precision counts as 0.
  EXPECT_EQ(fmt("{0:.400f}", 1.5).size(), 65u);
  EXPECT_EQ(fmt("{0:.99999999999f}", 1.5), "2.");
}

// Text is padded on the right by default and a minus moves it to the right edge, the opposite of
// numbers. For c only the low byte counts, so 0x141 prints as 0x41, "A". The w type takes its
// argument as a number of spaces, and a negative one gives none.
TEST(Format, TextTypes) {
  // The explicit length keeps the bytes after the NUL.
  GString g("a\0b", 3);
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt("{0:s}", "hi"), "hi"},
      {fmt("{0:5s}|", "ab"), "ab   |"},
      {fmt("{0:-5s}|", "ab"), "   ab|"},
      {fmt("{0:t}", &g), std::string("a\0b", 3)},
      {fmt("{0:4t}|", &g), std::string("a\0b |", 5)},
      {fmt("{0:c}{1:c}", 'x', 0x141), "xA"},
      {fmt("{0:3c}|", 'x'), "x  |"},
      {fmt("[{0:w}]", 3), "[   ]"},
      {fmt("[{0:w}]", -3), "[]"},
      {fmt("{0:s}", static_cast<const char *>(nullptr)), ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

// A malformed item stops the formatting there: the text before it is kept, and the rest of the
// format string is dropped. A closing brace on its own is plain text.
TEST(Format, BracesAndArgumentOrder) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt("{{}}"), "{}"},
      {fmt("a}b"), "a}b"},
      {fmt("{0:d} {1:s} {0:d}", 7, "x"), "7 x 7"},
      {fmt("{0:d}{1:d}{2:d}{3:d}{4:d}{5:d}{6:d}{7:d}{8:d}{9:d}", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
       "0123456789"},              // argument store grows past 8
      {fmt("x{1:d}y", 1, 2), "x"}, // index beyond the arguments read
      {fmt("ab{x}cd"), "ab"},      // no digit after {
      {fmt("ab{0d}cd", 1), "ab"},  // no colon
      {fmt("ab{0:q}cd", 1), "ab"}, // unknown type
      {fmt("ab{0:d", 1), "ab"},    // no closing brace
      {fmt("ab{0:dx}", 1), "ab"},  // type not followed by }
      {fmt("ab{", 1), "ab"},
      {fmt("{0:99999999999d}|", 5), "5|"}, // overflowing width counts as 0
      {fmt("{0:d} {0:s}", 5), "5 "},       // a number reused as text prints nothing
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, AppendfAppends) {
  GString s("n=");
  // appendf returns the string itself, which allows the chain.
  s.appendf("{0:d}/{1:s}", 3, "z")->appendf("!");
  EXPECT_STREQ(s.getCString(), "n=3/z!");
}

} // namespace
