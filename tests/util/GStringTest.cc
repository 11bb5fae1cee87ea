/*
 * Exercises the string class: how its buffer grows and shrinks, editing, comparison, and Unicode
 * marks and conversion. Contents are compared through str, which goes by the stored length,
 * because several strings hold NUL bytes that a C string comparison would stop at. Pointer
 * comparisons of the buffer appear only where it has to stay in place.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util/GString.h"

namespace {

std::string str(GString *s) { return std::string(s->getCString(), static_cast<size_t>(s->getLength())); }

// Unlike str, frees the string, so it suits results the caller owns.
std::string take(GString *s) {
  std::string r = str(s);
  delete s;
  return r;
}

// The terminating NUL needs a byte too, so length 7 fits in 8 but length 8 takes 16. Sizes double
// up to 0x100000 and then grow in steps of that size: length 0x200000 takes 0x300000, not
// 0x400000.
TEST(GStringBuffer, SizeFollowsLength) {
  struct Case {
    int length, size;
  } cases[] = {
      {0, 8},
      {7, 8},
      {8, 16},
      {15, 16},
      {16, 32},
      {1000, 1024},
      {0xfffff, 0x100000},
      {0x100000, 0x200000},
      {0x100001, 0x200000},
      {0x1fffff, 0x200000},
      {0x200000, 0x300000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(GString::bufferSize(c.length), c.size) << "length " << c.length;
  }
}

TEST(GStringBuffer, ReallocatesOnlyWhenSizeChanges) {
  GString s("abc");
  const char *buf = s.getCString();
  s.append("defg"); // 7 bytes: still the 8-byte buffer
  EXPECT_EQ(s.getCString(), buf);
  s.append("h"); // 8 bytes need 16
  // Not compared with buf, since a resized buffer may well have the same address.
  EXPECT_NE(s.getCString(), nullptr);
  EXPECT_EQ(str(&s), "abcdefgh");
  s.del(0, 5); // back to 3 bytes and an 8-byte buffer
  EXPECT_EQ(str(&s), "fgh");
}

TEST(GStringBuffer, ClearKeepsBuffer) {
  GString s;
  for (int i = 0; i < 5000; ++i) s.append('x');
  const char *buf = s.getCString();
  s.clear();
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_EQ(s.getCString(), buf);
  EXPECT_EQ(s.getCString()[0], '\0');
}

TEST(GStringBuffer, LargeStringHoldsItsBytes) {
  GString s;
  std::string chunk(4096, 'q');
  // 300 * 4096 is 1228800 bytes, past 0x100000, so the buffer also grows through the range of
  // fixed steps.
  for (int i = 0; i < 300; ++i) s.append(chunk.c_str(), static_cast<int>(chunk.size()));
  EXPECT_EQ(s.getLength(), 300 * 4096);
  EXPECT_EQ(s.getCString()[s.getLength()], '\0');
}

TEST(GStringEdit, ConstructorsAndEmbeddedNuls) {
  GString a("ab\0cd", 5);
  EXPECT_EQ(a.getLength(), 5);
  // Start 1 and length 3: the bytes b, NUL and c.
  GString part(&a, 1, 3);
  EXPECT_EQ(str(&part), std::string("b\0c", 3));
  GString b("xy");
  GString cat(&a, &b);
  EXPECT_EQ(str(&cat), std::string("ab\0cdxy", 7));
  GString nullText(static_cast<const char *>(nullptr));
  EXPECT_EQ(nullText.getLength(), 0);
  EXPECT_EQ(take(GString::fromInt(-123)), "-123");
  // INT_MIN has no positive counterpart in an int, so plain negation would not do for it.
  EXPECT_EQ(take(GString::fromInt(INT_MIN)), "-2147483648");
}

TEST(GStringEdit, InsertDeleteAndSelfAppend) {
  GString s("hello");
  // Since C++17 the call before the arrow is complete before the next arguments are evaluated, so
  // getLength gives 6 here and the bracket lands at the end.
  s.insert(0, "[")->insert(s.getLength(), ']')->insert(3, "--", 2);
  EXPECT_EQ(str(&s), "[he--llo]");
  s.del(3, 2);
  EXPECT_EQ(str(&s), "[hello]");
  s.del(5, 100); // cut at the end
  EXPECT_EQ(str(&s), "[hell");
  // A negative start, a zero count and a negative count are each ignored.
  s.del(-1, 2)->del(2, 0)->del(2, -3); // nothing changes
  EXPECT_EQ(str(&s), "[hell");
  s.append(s.getCString(), s.getLength()); // source inside the buffer
  EXPECT_EQ(str(&s), "[hell[hell");
  // The source bytes lie in the tail that the insertion moves, so they must still be read
  // correctly after the shift.
  s.insert(1, s.getCString() + 5, 5);
  EXPECT_EQ(str(&s), "[[hellhell[hell");
}

TEST(GStringEdit, CaseChangesAsciiOnly) {
  GString s("aZ\xe9!");
  s.upperCase();
  EXPECT_EQ(str(&s), "AZ\xe9!");
  s.lowerCase();
  EXPECT_EQ(str(&s), "az\xe9!");
}

TEST(GStringCompare, SignedBytesAndLengths) {
  GString e9("\xe9"), a41("A"), ab("ab"), abc("abc");
  EXPECT_LT(e9.cmp(&a41), 0); // 0xE9 sorts below 0x41
  EXPECT_LT(ab.cmp(&abc), 0);
  EXPECT_GT(abc.cmp(&ab), 0);
  EXPECT_EQ(abc.cmpN(&ab, 2), 0);
  EXPECT_LT(ab.cmpN(&abc, 3), 0);
  EXPECT_EQ(abc.cmp("abc"), 0);
  // When one text is a prefix of the other, the longer one is greater, and the result is exactly 1
  // or -1.
  EXPECT_EQ(abc.cmp("ab"), 1);
  EXPECT_EQ(ab.cmp("abc"), -1);
  EXPECT_EQ(abc.cmpN("abx", 2), 0);
  EXPECT_LT(abc.cmpN("abx", 3), 0);
  EXPECT_LT(e9.cmp("A"), 0);
}

TEST(GStringUnicode, MarksAndWideConstructor) {
  GString be("\xfe\xff", 2), le("\xff\xfe", 2), u8("\xef\xbb\xbf", 3), one("\xfe", 1);
  EXPECT_TRUE(be.isUCS2());
  EXPECT_FALSE(be.isUCS2LE());
  EXPECT_TRUE(le.isUCS2LE());
  EXPECT_TRUE(u8.isUTF8());
  EXPECT_FALSE(one.isUCS2());

  // 0x1f600 does not fit in one 16-bit unit, so the two UCS-2 forms leave it out: mark plus three
  // units makes 8 bytes. 0x110000 is above the last Unicode code point and is left out of UTF-8 as
  // well.
  const wchar_t text[] = {L'A', 0xe9, 0x20ac, 0x1f600, 0x110000, 0};
  GString w0(text, GString::ucs2BE);
  EXPECT_EQ(str(&w0), std::string("\xfe\xff\0A\0\xe9\x20\xac", 8));
  GString w1(text, GString::ucs2LE);
  // The literal is split because an A right after \xfe would be read as a further hex digit.
  EXPECT_EQ(str(&w1), std::string("\xff\xfe"
                                  "A\0\xe9\0\xac\x20",
                                  8));
  GString w2(text, GString::utf8);
  EXPECT_EQ(str(&w2), "\xef\xbb\xbf"
                      "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // Empty text gets no mark either.
  GString empty(L"", GString::utf8);
  EXPECT_EQ(empty.getLength(), 0);
  GString none(static_cast<const wchar_t *>(nullptr), GString::ucs2BE);
  EXPECT_EQ(none.getLength(), 0);
}

} // namespace
