// Wide strings, PDF text strings and UTF-8, including characters above U+FFFF
// and malformed input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "text/GPDFStringW.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

// The length is passed on because UTF-16 text holds zero bytes, at which a plain C string would
// end.
std::string bytesOf(const GString *s) { return std::string(s->getCString(), s->getLength()); }

// Takes ownership of s.
std::string take(GString *s) {
  std::string r = bytesOf(s);
  delete s;
  return r;
}

// Characters become ints so that negative and oversized values can be compared with the tables as
// numbers. The terminator is left out.
std::vector<int> chars(const wchar_t *w) {
  std::vector<int> v;
  for (; *w; ++w) v.push_back(int(*w));
  return v;
}

// Takes ownership of w.
std::vector<int> takeW(wchar_t *w) {
  std::vector<int> v = chars(w);
  delete[] w;
  return v;
}

std::vector<int> pdfToW(const std::string &pdf) {
  GString s(pdf.data(), int(pdf.size()));
  // The cast picks the overload that leaves its argument alone. The non-const one deletes the
  // string, and s lives on the stack.
  return takeW(PDFStrToWStr(static_cast<const GString *>(&s)));
}

std::vector<int> utf8ToW(const std::string &utf8) { return takeW(UTF8StrToWStr(utf8.c_str())); }

// Built from numbers because the tests need values that a literal cannot hold, such as unpaired
// surrogates, 0x110000 or negative characters.
std::wstring wide(std::initializer_list<int> cs) {
  std::wstring w;
  for (int c : cs) w += wchar_t(c);
  return w;
}

// ---- wide-string functions ----

TEST(WideString, LengthCopyAndCase) {
  EXPECT_EQ(my_wcslen(nullptr), 0);
  EXPECT_EQ(my_wcslen(L""), 0);
  EXPECT_EQ(my_wcslen(L"abc"), 3);

  wchar_t dst[6];
  for (auto &c : dst) c = L'#';
  // All five characters are copied, the 0 among them, and the sixth place takes the terminator.
  my_wcsncpy(dst, 6, L"ab\0cd", 5); // copies through the 0
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[3], L'c');
  EXPECT_EQ(dst[5], 0);
  for (auto &c : dst) c = L'#';
  my_wcsncpy(dst, 3, L"abcdef", 5); // k = dstSize: no terminator
  EXPECT_EQ(dst[2], L'c');
  EXPECT_EQ(dst[3], L'#');
  // A count of 0 still writes the terminator, but a destination size of 0, tried next, writes
  // nothing.
  my_wcsncpy(dst, 4, L"xyz", 0);
  EXPECT_EQ(dst[0], 0);
  dst[0] = L'q';
  my_wcsncpy(dst, 0, L"xyz", 3);
  EXPECT_EQ(dst[0], L'q');

  // Case changes for a to z alone, so the accented letter stays small.
  wchar_t up[] = L"abz-AZ\u00e9";
  EXPECT_EQ(my_wcsupr(up), up);
  EXPECT_STREQ(up, L"ABZ-AZ\u00e9");
}

TEST(WideString, SearchAndCompare) {
  const wchar_t *s = L"hello world";
  EXPECT_EQ(my_wcsstr(s, L"o w"), s + 4);
  // An empty key is found at the start of a text with characters in it, but not in an empty text.
  EXPECT_EQ(my_wcsstr(s, L""), s);
  EXPECT_EQ(my_wcsstr(L"", L""), nullptr);
  EXPECT_EQ(my_wcsstr(L"", L"a"), nullptr);
  EXPECT_EQ(my_wcsstr(s, L"worlds"), nullptr);
  EXPECT_EQ(my_wcschr(s, L'w'), s + 6);
  EXPECT_EQ(my_wcschr(s, L'z'), nullptr);
  // Unlike the standard wcschr, a search for 0 does not find the terminator.
  EXPECT_EQ(my_wcschr(s, 0), nullptr);

  const struct {
    std::wstring a, b;
    int cmp;
  } cases[] = {
      {L"abc", L"abc", 0},
      {L"abc", L"abd", -1},
      {L"abd", L"abc", 1},
      {L"ab", L"abc", -1},
      {L"abc", L"ab", 1},
      {L"", L"", 0},
      {wide({-5}), wide({5}), -1}, // signed comparison
      {wide({0x1f600}), wide({0xffff}), 1},
  };
  // The result is exactly -1, 0 or 1, so it is compared by value and not just by sign.
  for (const auto &c : cases) EXPECT_EQ(my_wcscmp(c.a.c_str(), c.b.c_str()), c.cmp);
  EXPECT_EQ(my_wcsncmp(L"abcx", L"abcy", 3), 0);
  EXPECT_EQ(my_wcsncmp(L"abcx", L"abcy", 4), -1);
  // The count may run past the end of a string: the shorter one ends first and compares as lower.
  EXPECT_EQ(my_wcsncmp(L"ab", L"abc", 5), -1);
  EXPECT_EQ(my_wcsncmp(L"a", L"b", 0), 0);
}

TEST(WideString, NumberParsing) {
  // Digits are read up to the first other character after an optional minus. A plus or a leading
  // blank already stops the reading, which gives 0. 4294967297 is 2^32 + 1 and leaves 1 in 32
  // bits.
  const std::pair<const wchar_t *, int> ints[] = {
      {L"123", 123}, {L"-45x", -45}, {L"+5", 0}, {L" 5", 0}, {L"", 0}, {L"-", 0}, {L"4294967297", 1}, // wraps
  };
  for (const auto &[text, v] : ints) EXPECT_EQ(my_wtoi(text), v) << text;
  EXPECT_EQ(my_wtoi(nullptr), 0);

  EXPECT_DOUBLE_EQ(my_wtof(L"-1.5"), -1.5);
  EXPECT_DOUBLE_EQ(my_wtof(L"12"), 12.0);
  // Exponents are not read: parsing stops at the e.
  EXPECT_DOUBLE_EQ(my_wtof(L"1e5"), 1.0);
  EXPECT_DOUBLE_EQ(my_wtof(L".25"), 0.25);
  EXPECT_NEAR(my_wtof(L"0.1234567899999"), 0.123456789, 1e-12); // 9 fraction digits count

  int v = 7;
  const wchar_t *text = L"-1aF;";
  // The pointer returned is where reading stopped: a sign and three hex digits lead to index 4,
  // the semicolon.
  EXPECT_EQ(my_wscanx(text, &v), text + 4);
  EXPECT_EQ(v, -0x1af);
  text = L"zz";
  // Without a digit the pointer does not move, but v is still set, from -0x1af to 0.
  EXPECT_EQ(my_wscanx(text, &v), text);
  EXPECT_EQ(v, 0);
}

// ---- PDF text strings ----

TEST(PDFText, WStrToPDFStrChoosesEncoding) {
  // Without a forced encoding, text whose characters all have a PDFDocEncoding code is written as
  // bytes, and other text as big-endian UTF-16 after the mark FE FF. A character that is left out
  // still rules out the byte form. For U+1F600, 0x10000 is taken off, leaving 0xF600: its upper
  // ten bits 0x3D give D83D, its lower ten 0x200 give DE00.
  const struct {
    std::wstring text;
    const char *enc;
    std::string pdf;
  } cases[] = {
      {L"Caf\u00e9", nullptr, "Caf\xe9"},
      {wide({0x20ac}), nullptr, "\xa0"},
      {wide({'A', 0x4e2d}), nullptr, std::string("\xfe\xff\x00\x41\x4e\x2d", 6)},
      {L"A", "UCS-2", std::string("\xfe\xff\x00\x41", 4)},
      // Characters above U+FFFF become surrogate pairs.
      {wide({0x1f600}), nullptr, std::string("\xfe\xff\xd8\x3d\xde\x00", 6)},
      {wide({'x', 0x10ffff, 0x10000}), nullptr, std::string("\xfe\xff\x00x\xdb\xff\xdf\xff\xd8\x00\xdc\x00", 12)},
      // No character at all: left out.
      {wide({'a', 0x110000, -7, 'b'}), nullptr, std::string("\xfe\xff\x00\x61\x00\x62", 6)},
      // An unpaired surrogate is written as the unit it is.
      {wide({0xd800, 'a'}), nullptr, std::string("\xfe\xff\xd8\x00\x00\x61", 6)},
      // Forced PDFDocEncoding drops what it cannot encode.
      {wide({'a', 0x4e2d, 0x2022}), "PDFDOC", "a\x80"},
      {L"", nullptr, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(take(WStrToPDFStr(c.text.c_str(), c.enc)), c.pdf);
  // A null text gives an empty string, which the caller owns like any other result.
  EXPECT_EQ(take(WStrToPDFStr(nullptr, nullptr)), "");
}

TEST(PDFText, PDFStrToWStrDecodes) {
  // FE FF or FF FE at the start selects UTF-16 in that byte order; without either, each byte is a
  // PDFDocEncoding code. Carriage return, alone or with a line feed after it, becomes one line
  // feed: CR LF CR gives two. Strings with zero bytes are built with a length, as they would end
  // early otherwise.
  const struct {
    std::string pdf;
    std::vector<int> w;
  } cases[] = {
      {std::string("\xfe\xff\x00\x41\x00\x0d\x00\x0a\x00\x42", 10), {'A', '\n', 'B'}},
      {std::string("\xff\xfe\x41\x00", 4), {'A'}},
      {"A", {'A'}},
      {"", {}},
      {"\xfe\xff", {}},
      {"a\rb\r\n\rc", {'a', '\n', 'b', '\n', '\n', 'c'}},
      {"\x18\x80\xa0\xe9", {0x02d8, 0x2022, 0x20ac, 0xe9}},
      // Undefined codes keep their byte value instead of ending the text.
      {"ab\xad"
       "cd\x7f\x9f",
       {'a', 'b', 0xad, 'c', 'd', 0x7f, 0x9f}},
      // Surrogate pairs combine, in both byte orders.
      {std::string("\xfe\xff\xd8\x3d\xde\x00\x00\x21", 8), {0x1f600, '!'}},
      {std::string("\xff\xfe\x3d\xd8\x00\xde", 6), {0x1f600}},
      // Unpaired surrogates stay as they are; nothing is read past the end.
      {std::string("\xfe\xff\x00\x41\xd8\x3d", 6), {'A', 0xd83d}},
      {std::string("\xfe\xff\xde\x00\xd8\x3d", 6), {0xde00, 0xd83d}},
      {std::string("\xfe\xff\xd8\x3d\x00\x41", 6), {0xd83d, 'A'}},
      {std::string("\xfe\xff\xd8\x3d\xd8\x3d\xde\x00", 8), {0xd83d, 0x1f600}},
      // A trailing odd byte is ignored, even in the middle of a pair.
      {std::string("\xfe\xff\x00\x41\x00", 5), {'A'}},
      {std::string("\xfe\xff\xd8\x3d\xde", 5), {0xd83d}},
      {std::string("\xfe\xff\x00\x0d", 4), {'\n'}},
  };
  // The length identifies the case, since most of the strings would not print readably.
  for (const auto &c : cases) EXPECT_EQ(pdfToW(c.pdf), c.w) << "case of length " << c.pdf.size();
}

TEST(PDFText, PDFStrToWStrIntoBuffer) {
  GString s("abcde");
  wchar_t buf[8];
  for (auto &c : buf) c = L'#';
  // The result is the full length whatever the room, so 5 comes back although two characters were
  // stored. A caller can thus measure first with a null buffer of size 0, as below.
  EXPECT_EQ(PDFStrToWStr(&s, buf, 2), 5);
  EXPECT_EQ(buf[0], L'a');
  EXPECT_EQ(buf[1], L'b');
  EXPECT_EQ(buf[2], L'#'); // no room for the terminator
  EXPECT_EQ(PDFStrToWStr(&s, buf, 8), 5);
  EXPECT_STREQ(buf, L"abcde");
  EXPECT_EQ(PDFStrToWStr(&s, nullptr, 0), 5);
  GString astral("\xfe\xff\xd8\x3d\xde\x00", 6);
  // A surrogate pair counts as one character in the length and takes one place in the buffer.
  EXPECT_EQ(PDFStrToWStr(&astral, buf, 8), 1);
  EXPECT_EQ(int(buf[0]), 0x1f600);

  // The non-const form deletes the string it is given (checked by the leak sanitizer).
  EXPECT_EQ(takeW(PDFStrToWStr(new GString("xy"))), (std::vector<int>{'x', 'y'}));
  // Null gives an empty wide string and not a null pointer, which takeW would read through. The
  // cast settles which overload is meant.
  EXPECT_EQ(takeW(PDFStrToWStr(static_cast<const GString *>(nullptr))), std::vector<int>{});
}

TEST(PDFText, RoundTripThroughPDFString) {
  // The texts include the borders of the surrogate and 16-bit ranges. In the last one an x parts
  // the two surrogates; side by side they would come back as one character.
  const std::wstring texts[] = {
      L"plain",
      L"Caf\u00e9 \u20ac",
      wide({0x4e2d, 0x6587}),
      wide({'a', 0x1f600, 'b', 0x10ffff}),
      wide({0x10000, 0xffff, 0xe000}),
      wide({0xd800, 'x', 0xdfff}),
  };
  for (const std::wstring &t : texts) {
    GString *pdf = WStrToPDFStr(t.c_str(), nullptr);
    // pdf is not const, so this call also deletes it.
    std::vector<int> back = takeW(PDFStrToWStr(pdf));
    EXPECT_EQ(back, chars(t.c_str()));
  }
}

// Every byte string character survives the trip through a wide string; the
// undefined codes come back as UTF-16 holding their byte value.
TEST(PDFText, EveryPDFDocByteRoundTrips) {
  // Starts at 1 because a 0 would end the wide string.
  for (int b = 1; b < 256; ++b) {
    // Carriage return is skipped with the control codes: decoding turns it into a line feed, so it
    // cannot come back as itself.
    if (b < 0x18 && b != '\t' && b != '\n') continue; // control codes have no code of their own
    const std::string in(1, char(b));
    GString s(in.data(), 1);
    wchar_t *w = PDFStrToWStr(static_cast<const GString *>(&s));
    const std::string out = take(WStrToPDFStr(w, nullptr));
    // These three decode to their byte value, a character without a code, so encoding falls back
    // to UTF-16: 0xAD comes back as FE FF 00 AD.
    if (b == 0x7f || b == 0x9f || b == 0xad) EXPECT_EQ(out, std::string("\xfe\xff\x00", 3) + char(b)) << b;
    else EXPECT_EQ(out, in) << b;
    delete[] w;
  }
}

TEST(PDFText, PDFStrToUTF8Str) {
  // UTF-16 is converted, with U+FFFD (EF BF BD) for an unpaired surrogate and a trailing odd byte
  // dropped. Some literals are split because a hex escape would take a following A as one more
  // digit.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xfe\xff\x00\x41\x20\xac", 6), "A\xe2\x82\xac"},
      {std::string("\xff\xfe\x41\x00", 4), "A"},
      {std::string("\xfe\xff\xd8\x3d\xde\x00", 6), "\xf0\x9f\x98\x80"},
      {std::string("\xfe\xff\xd8\x3d\x00\x41", 6), "\xef\xbf\xbd"
                                                   "A"},
      {std::string("\xfe\xff\xde\x00", 4), "\xef\xbf\xbd"},
      {std::string("\xfe\xff\x00\x41\xd8", 5), "A"},
      {"Caf\xe9", "Caf\xe9"}, // byte strings are copied
      {"", ""},
  };
  for (const auto &[pdf, utf8] : cases) {
    GString s(pdf.data(), int(pdf.size()));
    EXPECT_EQ(take(PDFStrToUTF8Str(&s)), utf8);
  }
}

// ---- UTF-8 ----

TEST(UTF8, DecodesIncludingFourByteSequences) {
  // E2 82 AC carries the bits 0x2, 0x02 and 0x2C, which join to 0x20AC, or 8364. A sequence that
  // is cut short, overlong or above U+10FFFF is not replaced by a mark: its bytes come out one by
  // one as characters.
  const struct {
    std::string utf8;
    std::vector<int> w;
  } cases[] = {
      {"\xe2\x82\xac", {8364}},
      {"\xc3\xa9t\xc3\xa9", {0xe9, 't', 0xe9}},
      {"\xf0\x9f\x98\x80", {0x1f600}},
      {"a\xf4\x8f\xbf\xbf", {'a', 0x10ffff}},
      // Malformed: each byte stands for itself, and nothing is read past the end.
      {"\xe2\x82", {0xe2, 0x82}},
      {"\xf0\x9f\x98", {0xf0, 0x9f, 0x98}},
      {"\xf0\x9f\x98z", {0xf0, 0x9f, 0x98, 'z'}},
      {"\x80", {0x80}},
      {"\xc3", {0xc3}},
      {"\xf4\x90\x80\x80", {0xf4, 0x90, 0x80, 0x80}}, // above U+10FFFF
      {"\xf0\x80\x80\x80", {0xf0, 0x80, 0x80, 0x80}}, // overlong
      {"\xf8\x88\x80\x80\x80", {0xf8, 0x88, 0x80, 0x80, 0x80}},
      {"", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(utf8ToW(c.utf8), c.w) << c.utf8;
    // With no buffer the call just counts, and the terminator is not in the count.
    EXPECT_EQ(UTF8StrToWStr(c.utf8.c_str(), nullptr, 0), int(c.w.size()));
  }
  EXPECT_EQ(takeW(UTF8StrToWStr(nullptr)), std::vector<int>{});

  wchar_t buf[4];
  for (auto &c : buf) c = L'#';
  // Five characters are counted, the four-byte sequence as one; two are stored, and with the
  // buffer full no terminator follows.
  EXPECT_EQ(UTF8StrToWStr("ab\xf0\x9f\x98\x80"
                          "cd",
                          buf, 2),
            5);
  EXPECT_EQ(buf[1], L'b');
  EXPECT_EQ(buf[2], L'#');
  // Two characters leave room here, so the terminator is written behind them.
  EXPECT_EQ(UTF8StrToWStr("a\xf0\x9f\x98\x80", buf, 4), 2);
  EXPECT_EQ(int(buf[1]), 0x1f600);
  EXPECT_EQ(buf[2], 0);
}

TEST(UTF8, Encodes) {
  // The rows sit on the borders between lengths: 128 is the first character of two bytes, 0x7FF
  // the last, and 0x800 the first of three. Surrogates that form a pair are joined before
  // encoding, while a lone one and a value above U+10FFFF become U+FFFD. A negative character
  // gives a single raw byte: -23 is 0xE9.
  const struct {
    std::wstring w;
    std::string utf8;
  } cases[] = {
      {wide({8364}), "\xe2\x82\xac"},
      {wide({128}), "\xc2\x80"},
      {wide({0x7ff, 0x800}), "\xdf\xbf\xe0\xa0\x80"},
      {wide({0x1f600}), "\xf0\x9f\x98\x80"},
      {wide({0x10ffff}), "\xf4\x8f\xbf\xbf"},
      {wide({0xd83d, 0xde00}), "\xf0\x9f\x98\x80"}, // a pair in a wide string
      {wide({0xd83d, 'a'}), "\xef\xbf\xbd"
                            "a"},
      {wide({0xde00}), "\xef\xbf\xbd"},
      {wide({0x110000}), "\xef\xbf\xbd"},
      {wide({-23}), "\xe9"}, // negative: its low 8 bits
  };
  for (const auto &c : cases) EXPECT_EQ(take(WStrToUTF8Str(c.w.c_str())), c.utf8);
  EXPECT_EQ(take(WStrToUTF8Str(nullptr)), "");
  // Text that is UTF-8 already passes through unchanged, not encoded a second time.
  EXPECT_EQ(take(StrToUTF8("x\xc3\xa9")), "x\xc3\xa9");

  // One character of each encoded length, from one byte to four, goes to wide form and back.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
  wchar_t *w = UTF8StrToWStr(text.c_str());
  EXPECT_EQ(take(WStrToUTF8Str(w)), text);
  delete[] w;
}

TEST(UTF8, Compare) {
  EXPECT_EQ(CompareUTF8Str((char *)"abc", (char *)"abc"), 0);
  EXPECT_EQ(CompareUTF8Str((char *)"abc", (char *)"abd"), -1);
  EXPECT_EQ(CompareUTF8Str((char *)"\xc3\xa9", (char *)"z"), 1);
  // U+1F600 sorts above U+E000 as one character, not by its lead byte.
  EXPECT_EQ(CompareUTF8Str((char *)"\xf0\x9f\x98\x80", (char *)"\xee\x80\x80"), 1);
  // When one string ends first, the result is the other's next byte, negated if the second is the
  // longer. Bytes count as signed: 0xE9 is -23, so the last case gives 23.
  EXPECT_EQ(CompareUTF8Str((char *)"ab", (char *)"a"), 'b');
  EXPECT_EQ(CompareUTF8Str((char *)"a", (char *)"ab"), -'b');
  EXPECT_EQ(CompareUTF8Str((char *)"a", (char *)"a\xe9"), int((signed char)0xe9) * -1);
}

// ---- maps ----

// Encodes as UTF-8, or as Latin-1 when latin1 is set (dropping the rest).
struct TestMap {
  bool latin1 = false;
  // Returns the number of bytes stored in buf, or 0 when the character is not in the encoding or
  // does not fit in size, in which case buf is left alone.
  int mapUnicode(unsigned int u, char *buf, int size) {
    GString s;
    if (latin1) {
      if (u > 0xff) return 0;
      s.append(char(u));
    } else {
      // The encoder takes a terminated string, so the character gets a 0 behind it.
      wchar_t w[2] = {wchar_t(u), 0};
      GString *t = WStrToUTF8Str(w);
      s.append(t);
      delete t;
    }
    if (s.getLength() > size) return 0;
    memcpy(buf, s.getCString(), s.getLength());
    return s.getLength();
  }
};

TEST(MapText, EscapesAndEncodes) {
  TestMap utf8;
  GString tabs("a\t\n<b>\"&'");
  // With the flag set, tab and line ends become blanks and the five markup characters become
  // entities; with 0 the text is just encoded.
  EXPECT_EQ(take(MapGString(&utf8, &tabs, 1, nullptr)), "a  &lt;b&gt;&quot;&amp;&apos;");
  EXPECT_EQ(take(MapGString(&utf8, &tabs, 0, nullptr)), "a\t\n<b>\"&'");

  GString astral("\xfe\xff\xd8\x3d\xde\x00\x00\x41", 8);
  EXPECT_EQ(take(MapGString(&utf8, &astral, 0, nullptr)), "\xf0\x9f\x98\x80"
                                                          "A");
  GString lone("\xff\xfe\x3d\xd8", 4);
  EXPECT_EQ(take(MapGString(&utf8, &lone, 0, nullptr)), "\xef\xbf\xbd");
  // One byte after the mark is no whole unit, so nothing comes out.
  GString tooShort("\xfe\xff\x00", 3);
  EXPECT_EQ(take(MapGString(&utf8, &tooShort, 0, nullptr)), "");
  GString pdfDoc("\x80\xe9\x0d"); // no line-end conversion here
  EXPECT_EQ(take(MapGString(&utf8, &pdfDoc, 0, nullptr)), "\xe2\x80\xa2\xc3\xa9\r");

  GString *out = new GString("pre:");
  // A string passed in is appended to and returned itself, so there is one object to delete. The
  // carriage return becomes a blank because the flag is set.
  EXPECT_EQ(MapGString(&utf8, &pdfDoc, 1, out), out);
  EXPECT_EQ(take(out), "pre:\xe2\x80\xa2\xc3\xa9 ");

  TestMap latin1{true};
  const std::wstring w = wide({'x', 0x4e2d, 0xe9, 0xd83d, 0xde00, '>'});
  // Characters that the map answers with 0 bytes drop out: U+4E2D, and the surrogate pair, which
  // reaches the map as one character above 0xFF. The > is escaped before encoding.
  EXPECT_EQ(take(MapUnicodeString(&latin1, w.c_str(), int(w.size()), 1, nullptr)), "x\xe9&gt;");
  // The count ends the text after three characters, ahead of the pair.
  EXPECT_EQ(take(MapUnicodeString(&utf8, w.c_str(), 3, 0, nullptr)), "x\xe4\xb8\xad\xc3\xa9");
  EXPECT_EQ(take(MapUnicodeString(&utf8, w.c_str(), int(w.size()), 0, nullptr)),
            "x\xe4\xb8\xad\xc3\xa9\xf0\x9f\x98\x80>");
  EXPECT_EQ(take(MapUnicodeString(&utf8, nullptr, 4, 0, nullptr)), "");
}

// ---- dates ----

class TimeZone {
public:
  // Sets the process's time zone for the life of the object. The old value is copied before
  // setenv, which may invalidate the pointer from getenv, and tzset makes the C library take up
  // the change.
  explicit TimeZone(const char *tz) {
    const char *old = getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    // A variable that was unset is removed again, since an empty TZ is not the same as none.
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  bool hadOld_;
  std::string old_;
};

// D:YYYYMMDDHHmmSS, a sign, HH'mm'.
bool isPDFDate(const std::string &s) {
  // 23 is two for "D:", 14 digits, the sign at 16, two digits, the quote at 19, two digits and the
  // quote at 22.
  if (s.size() != 23 || s.compare(0, 2, "D:") != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool ok = i < 2 || (i == 16 ? c == '+' || c == '-' : i == 19 || i == 22 ? c == '\'' : c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

int localYear() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // tm_year counts from 1900.
  return local.tm_year + 1900;
}

TEST(PDFDate, CurrentTimeString) {
  // POSIX zone strings count westwards, so AAA-2 lies two hours east and gives +02'00'. A zero
  // offset is written with a minus. The last zone is one hour east and begins summer time at the
  // start of the year, ending it at hour 25 of day 365, so two hours are expected on any date.
  const std::pair<const char *, const char *> zones[] = {
      {"UTC0", "-00'00'"},
      {"AAA-2", "+02'00'"},
      {"BBB+5:30", "-05'30'"},
      // Summer time the whole year: the offset includes it.
      {"CCC-1DDD,J1/0,J365/25", "+02'00'"},
  };
  for (const auto &[tz, suffix] : zones) {
    // Lives for one round, so each zone is undone before the next is set.
    TimeZone zone(tz);
    const int yearBefore = localYear();
    const std::string s = take(GetCurrentTimeString());
    const int yearAfter = localYear(); // the year may turn between the two
    EXPECT_TRUE(isPDFDate(s)) << s;
    // The last seven characters are the sign, the hours, the minutes and the two quotes.
    EXPECT_EQ(s.substr(s.size() - 7), suffix) << tz;
    const int year = std::stoi(s.substr(2, 4));
    EXPECT_TRUE(year == yearBefore || year == yearAfter) << s;
  }
}

// ---- comparisons on PDF strings ----

TEST(PDFText, CompareAndFind) {
  GString bytesStr("Hello");
  GString utf16("\xfe\xff\x00H\x00i\xd8\x3d\xde\x00\x00!", 12);
  // The sign tells how the wide string stands to the PDF string: "Hellp" is above "Hello" and
  // gives 1, and a shorter text with the same start gives -1.
  EXPECT_EQ(ComparePDFStr(L"Hello", &bytesStr), 0);
  EXPECT_EQ(ComparePDFStr(L"Hellp", &bytesStr), 1);
  EXPECT_EQ(ComparePDFStr(L"Hell", &bytesStr), -1);
  EXPECT_EQ(ComparePDFStr(L"Hello!", &bytesStr), 1);
  const std::wstring hi = wide({'H', 'i', 0x1f600, '!'});
  EXPECT_EQ(ComparePDFStr(hi.c_str(), &utf16), 0);
  EXPECT_EQ(ComparePDFStr(L"", &bytesStr), -1);
  GString empty("");
  EXPECT_EQ(ComparePDFStr(L"", &empty), 0);
  GString latin("Caf\xe9"); // bytes compare as signed values
  // The wide character is 233 while the byte E9 counts as -23, so the same letter does not compare
  // equal.
  EXPECT_EQ(ComparePDFStr(L"Caf\u00e9", &latin), 1);

  EXPECT_EQ(FindPDFStr(&bytesStr, L"llo"), 2);
  EXPECT_EQ(FindPDFStr(&bytesStr, L"lol"), -1);
  EXPECT_EQ(FindPDFStr(&bytesStr, L"Hello!"), -1);
  // An empty key is not found, unlike in my_wcsstr on a text with characters.
  EXPECT_EQ(FindPDFStr(&bytesStr, L""), -1);
  // Positions count characters and not bytes: H and i come first, so the pair starts at 2.
  EXPECT_EQ(FindPDFStr(&utf16, wide({0x1f600, '!'}).c_str()), 2);
}

// Two PDF strings compare as a wide string of the first's characters
// compares with the second: encodings apart, bytes as signed values.
TEST(PDFText, ComparesTwoPDFStringsLikeAWideStringWithOne) {
  // Strings in different encodings are equal when their characters are, whatever the byte order,
  // and a lone mark equals the empty string. The byte E9 is -23 and so below a, which is 97, while
  // 00 E9 in UTF-16 is 233 and above it.
  const struct {
    GString a, b;
    int want;
  } cases[] = {
      {GString("abc"),
       GString("\xfe\xff\x00"
               "a\x00"
               "b\x00"
               "c",
               8),
       0},
      {GString("\xff\xfe"
               "a\x00"
               "b\x00",
               6),
       GString("ab"), 0},
      {GString("ab"), GString("abc"), -1},
      {GString("abd"), GString("abc"), 1},
      {GString(""), GString(""), 0},
      {GString(""), GString("\xfe\xff", 2), 0},
      // A PDFDocEncoding e-acute is the byte -23; in UTF-16 it is 233.
      {GString("\xe9"), GString("a"), -1},
      {GString("\xfe\xff\x00\xe9", 4), GString("a"), 1},
      {GString("\xe9"), GString("\xfe\xff\x00\xe9", 4), -1},
      // A character above U+FFFF is one character, above any of 16 bits.
      {GString("\xfe\xff\xd8\x3d\xde\x00", 6), GString("\xfe\xff\xff\xfd", 4), 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.want, ComparePDFStrs(&c.a, &c.b)) << c.a.getCString() << " / " << c.b.getCString();
    // Swapping the arguments has to flip the sign, which also covers each pair of encodings in the
    // other order.
    EXPECT_EQ(-c.want, ComparePDFStrs(&c.b, &c.a)) << c.a.getCString() << " / " << c.b.getCString();
  }
}

TEST(GPDFStringWTest, View) {
  // Five bytes less the mark leave three, which is one whole unit and an odd byte that is not
  // counted.
  GString odd("\xfe\xff\x00\x41\x00", 5);
  GPDFStringW v(&odd);
  EXPECT_EQ(v.mark, 0xfeff);
  EXPECT_EQ(v.getLength(), 1);
  EXPECT_EQ(v.getChar(0), 'A');
  EXPECT_EQ(v.getChar(1), 0);
  EXPECT_EQ(v.getChar(-1), 0);
  // Doubling this index for a byte offset would leave the range of a 32-bit int, so it has to be
  // refused before that.
  EXPECT_EQ(v.getChar(1 << 30), 0);

  GString le("\xff\xfe\x41\x00\x3d\xd8", 6);
  GPDFStringW l(&le);
  EXPECT_EQ(l.mark, 0xfffe);
  // Length and index go by 16-bit units after the mark, and a surrogate is returned as it is.
  EXPECT_EQ(l.getLength(), 2);
  EXPECT_EQ(l.getChar(1), 0xd83d);

  GString b("ab\xe9");
  GPDFStringW bv(&b);
  EXPECT_EQ(bv.mark, 0);
  EXPECT_EQ(bv.getLength(), 3);
  // Without a mark the characters are signed bytes, so E9 reads as -23.
  EXPECT_EQ(bv.getChar(2), -23);
  EXPECT_EQ(bv.getChar(3), 0);
  GString one("\xfe");
  // One byte is too short for a mark, even when it is the first half of one.
  EXPECT_EQ(GPDFStringW(&one).mark, 0);
  EXPECT_EQ(GPDFStringW(nullptr).getLength(), 0);

  GString same("\xfe\xff\x00"
               "a\x00"
               "b",
               6),
      ab("ab"), ac("ac"), abc("abc");
  GPDFStringW sv(&same);
  EXPECT_EQ(sv.cmp(&ab), 0); // same characters in both forms
  EXPECT_EQ(sv.cmp(&ac), -1);
  EXPECT_EQ(sv.cmp(&abc), -1);
  GPDFStringW abcv(&abc);
  // The comparison also takes a view as its argument, and turning the sides round gives the
  // opposite sign.
  EXPECT_EQ(abcv.cmp(&sv), 1);

  GString key("bc"), none(""), hay("xabcbc");
  GPDFStringW h(&hay);
  // The first of two matches counts: "bc" stands at 2 and at 4.
  EXPECT_EQ(h.find(&key), 2);
  EXPECT_EQ(h.find(&none), -1);
  EXPECT_EQ(h.find(&hay), 0);
  GString longer("xabcbcd");
  EXPECT_EQ(h.find(&longer), -1);
  GString keyUtf16("\xfe\xff\x00"
                   "c\x00"
                   "b",
                   6);
  // The key is in UTF-16 and the text in bytes; "cb" is matched by character, at 3.
  EXPECT_EQ(h.find(&keyUtf16), 3);
}

} // namespace
