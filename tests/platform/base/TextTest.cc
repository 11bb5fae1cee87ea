/*
 * Checks the text helpers, regular expressions and date formatting against fixed values. Positions
 * and ranges are counted in UTF-16 units although the strings are UTF-8, so several tests place a
 * character of two units before the text they look for. Functions that can fail return an empty
 * optional for malformed input, and some also fill in an error text that the tests search for a
 * phrase. The date tests name their time zone, so the results do not depend on the machine's own
 * zone.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/base/DateFormatter.h"
#include "platform/base/Regex.h"
#include "platform/base/Text.h"

using namespace plat;

namespace {

const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units

TEST(Text, Utf16PositionsCountSurrogatePairsAsTwo) {
  // The units are a = 0, the pair = 1 and 2, b = 3 and é = 4, which makes 5, although the string
  // has 8 bytes.
  std::string s = "a" + grin + "b\xC3\xA9";
  EXPECT_EQ(text::utf16Length(s), 5u);
  EXPECT_EQ(text::indexOf(s, "b"), 3u);
  // The only b is at 3, before the start of the search.
  EXPECT_EQ(text::indexOf(s, "b", 4), text::notFound);
  // The numbers are a start and an end, not a start and a length: 1 to 3 is exactly the pair.
  EXPECT_EQ(text::substringUtf16(s, 1, 3), grin);
  EXPECT_EQ(text::substringUtf16(s, 3, 5), "b\xC3\xA9");
  EXPECT_FALSE(text::substringUtf16(s, 1, 2)); // inside the pair
  // The end, 9, lies past the 5 units. The call gives nothing instead of a shortened string.
  EXPECT_FALSE(text::substringUtf16(s, 2, 9));
  std::u16string u = *text::toUtf16(s);
  EXPECT_EQ(u.size(), 5u);
  EXPECT_EQ(u[1], 0xD83D);
  EXPECT_EQ(text::fromUtf16(u), s);
  // Half a surrogate pair has no UTF-8 form, and in the next line a lead byte without its second
  // byte has no UTF-16 form.
  EXPECT_FALSE(text::fromUtf16(u"\xD83D"));
  EXPECT_FALSE(text::toUtf16("\xC3"));
}

TEST(Text, NormalisationAndCaseAgainstPublishedValues) {
  EXPECT_EQ(text::nfd("\xC3\xA9"), "e\xCC\x81");                    // é -> e + combining acute
  EXPECT_EQ(text::nfd("\xEA\xB0\x80"), "\xE1\x84\x80\xE1\x85\xA1"); // 가 -> ᄀ + ᅡ
  EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
  // The literal is split because the e would otherwise be read as another digit of the hex escape.
  // Folding turns ß into ss, so the result can have more letters than the input.
  EXPECT_EQ(text::caseFold("Stra\xC3\x9F"
                           "e"),
            "strasse");
  // One side has a single é and the other an E with a combining accent, so case folding alone
  // would not make them equal. The forms must be normalised too.
  EXPECT_TRUE(text::equalsIgnoringCase("\xC3\x89t\xC3\xA9", "E\xCC\x81T\xC3\x89"));
  EXPECT_FALSE(text::equalsIgnoringCase("a", "b"));
  EXPECT_EQ(text::toLower("ABC\xC3\x89"), "abc\xC3\xA9");
  // Only A to Z change: the bytes of "É" stay as they are.
  EXPECT_EQ(text::asciiLower("MiX.PDF \xC3\x89@[`{"), "mix.pdf \xC3\x89@[`{");
}

TEST(Text, NumericCompareOrdersDigitRunsByValue) {
  // Runs of digits compare as numbers, so page9 comes before page10. A result of 0 does not mean
  // the same bytes: a2b and a02b are equal here because leading zeros do not count. In the last
  // row the letters decide before any digit is reached.
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"page9", "page10", -1}, {"page10", "page9", 1}, {"a2b", "a02b", 0},
               {"a", "a1", -1},         {"x100", "x99", 1},     {"b", "a10", 1}};
  for (const Case &c : cases) EXPECT_EQ(text::compareNumeric(c.a, c.b), c.sign) << c.a << " " << c.b;
}

TEST(Text, ExtendedPictographicAtTheEdgesOfItsRanges) {
  // The rows come in neighbours across a boundary, such as 0x2713 and 0x2714, so a range that is
  // off by one fails. The five skin tones from 0x1F3FB to 0x1F3FF are a gap between two ranges.
  struct Case {
    char32_t c;
    bool pictographic;
  } cases[] = {{U'A', false},   {0x00A9, true},   {0x00AA, false},  {0x2713, false},  {0x2714, true},
               {0x1F600, true}, {0x1F3FA, true},  {0x1F3FB, false}, {0x1F3FF, false}, {0x1F400, true},
               {0x1FFFD, true}, {0x1FFFE, false}, {0x4E2D, false},  {0x0, false}};
  for (const Case &c : cases)
    EXPECT_EQ(text::isExtendedPictographic(c.c), c.pictographic) << std::hex << static_cast<unsigned>(c.c);
  EXPECT_TRUE(text::containsExtendedPictographic("ok \xF0\x9F\x98\x80"));
  EXPECT_FALSE(text::containsExtendedPictographic("abc \xE4\xB8\xAD"));
  // Skin tones modify an emoji and are none themselves; bad UTF-8 holds none.
  EXPECT_FALSE(text::containsExtendedPictographic("\xF0\x9F\x8F\xBB"));
  EXPECT_FALSE(text::containsExtendedPictographic("\xF0\x9F\x98"));
}

TEST(Text, PercentDecoding) {
  // An escaped slash becomes a plain one, so after decoding it cannot be told from a path
  // separator.
  EXPECT_EQ(text::percentDecode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(text::percentDecode("%E2%82%AC"), "\xE2\x82\xAC");
  // %FF is a well-formed escape, but the byte it gives is not UTF-8, so this function refuses it
  // while percentDecodeBytes takes it.
  for (const char *bad : {"%zz", "%4", "%", "%FF"}) EXPECT_FALSE(text::percentDecode(bad)) << bad;
  // The bytes of a file name need not be UTF-8; bad escapes stay refused.
  EXPECT_EQ(text::percentDecodeBytes("/a%FFb%20c"), "/a\xFF"
                                                    "b c");
  for (const char *bad : {"%zz", "%4", "%"}) EXPECT_FALSE(text::percentDecodeBytes(bad)) << bad;
}

TEST(Text, PercentEncodingKeepsLettersDigitsAndTheGivenSet) {
  // Each byte outside the set is escaped on its own, so é becomes %C3%A9. The percent sign becomes
  // %25, or decoding would take it for the start of an escape.
  struct Case {
    const char *in, *keep, *out;
  } cases[] = {{"/tmp/a b.pdf", "/-._~", "/tmp/a%20b.pdf"},
               {"/r\xC3\xA9sum\xC3\xA9?#%.pdf", "/.", "/r%C3%A9sum%C3%A9%3F%23%25.pdf"},
               {"a:b@c", ":@", "a:b@c"},
               {"a:b@c", "", "a%3Ab%40c"},
               {"line\nbreak", "", "line%0Abreak"}};
  for (const Case &c : cases) EXPECT_EQ(text::percentEncode(c.in, c.keep), c.out) << c.in;
  // The NUL byte is never kept, whatever the set holds.
  EXPECT_EQ(text::percentEncode(std::string_view("a\0b", 3), std::string_view("\0", 1)), "a%00b");
  EXPECT_EQ(text::percentDecode(text::percentEncode("/x y/\xE2\x82\xAC", "/")), "/x y/\xE2\x82\xAC");
}

TEST(Text, Base64AgainstPublishedVectors) {
  const char *vectors[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  for (auto &v : vectors) {
    EXPECT_EQ(text::base64Encode(v[0]), v[1]);
    EXPECT_EQ(text::base64Decode(v[1]), v[0]);
  }
  EXPECT_EQ(text::base64Decode(" Zm9v\nYmFy "), "foobar");
  // The inputs fail for short padding, a lone digit that carries only 6 bits, a character outside
  // the alphabet, spare bits that are not zero, and data after the padding. Zh== would otherwise
  // decode to f just as Zg== does, giving one value two spellings.
  for (const char *bad : {"Zg=", "Z===", "Zm9v!", "Zh==", "Zg==Zg=="}) EXPECT_FALSE(text::base64Decode(bad)) << bad;
}

TEST(Text, Sha256AgainstPublishedValues) {
  EXPECT_EQ(text::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(text::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Text, UuidsAreThirtySixUpperCaseCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string u = text::uuid();
    // The size must hold before the checks below, which index fixed places up to 23.
    ASSERT_EQ(u.size(), 36u);
    for (std::size_t k = 0; k < u.size(); ++k) {
      char c = u[k];
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(c, '-');
      } else {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << u;
      }
    }
    // Index 14 is the first digit of the third group, which gives the UUID version.
    EXPECT_EQ(u[14], '4');
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Regex, RangesAreInUtf16UnitsAroundANonBmpCharacter) {
  // In units, x is 0, the first pair 1 and 2, ab 3 and 4, the second pair 5 and 6, and the second
  // ab 7 and 8.
  std::string s = "x" + grin + "ab" + grin + "ab";
  std::optional<Regex> r = Regex::create("a(b)");
  ASSERT_TRUE(r);
  std::vector<RegexMatch> m = r->matches(s);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].range, (TextRange{3, 2}));
  // A range is a start and a length, and groups[0] is the first pair of parentheses, not the whole
  // match.
  EXPECT_EQ(m[0].groups[0], (TextRange{4, 1}));
  EXPECT_EQ(m[1].range, (TextRange{7, 2}));
  // The search starts at unit 5, but the range still counts from the start of the string.
  EXPECT_EQ(r->firstMatch(s, 5)->range, (TextRange{7, 2}));
  EXPECT_EQ(Regex::create(grin)->firstMatch(s)->range, (TextRange{1, 2}));
}

TEST(Regex, TheSubtitleAndQuizPatterns) {
  // The option set to true ignores case, as the abc check further down shows.
  std::optional<Regex> cue = Regex::create("^[0-9]+$", {true});
  std::optional<Regex> stamp = Regex::create("([0-9]{2}:){2}[0-9]{2},[0-9]{3}", {true});
  ASSERT_TRUE(cue && stamp);
  EXPECT_TRUE(cue->contains("12"));
  EXPECT_FALSE(cue->contains("12 "));
  EXPECT_EQ(stamp->numberOfMatches("00:00:01,000 --> 00:00:02,500"), 2u);
  EXPECT_EQ(stamp->numberOfMatches("00:00:01,000"), 1u);
  EXPECT_EQ(Regex::create("\\.[QA]$")->replaceAll("ZAZIZEZEZ_Q1.Q", ""), "ZAZIZEZEZ_Q1");
  // $1 and $2 insert the groups, and a backslash before the dollar sign gives a plain one.
  EXPECT_EQ(Regex::create("(\\w+)@(\\w+)")->replaceAll("me@host, you@there", "$2 at $1 \\$"),
            "host at me $, there at you $");
  EXPECT_TRUE(Regex::create("abc", {true})->contains("xABCx"));
  std::string error;
  EXPECT_FALSE(Regex::create("(unclosed", {}, &error));
  EXPECT_NE(error.find("(unclosed"), std::string::npos);
  EXPECT_FALSE(Regex::create("a")->contains("\xFF"
                                            "a")); // not UTF-8: no match, no crash
}

TEST(DateFormatter, SubtitleTimesPrintAndRead) {
  std::optional<DateFormatter> f = DateFormatter::create("HH:mm:ss,SSS", TimeZone::utc());
  ASSERT_TRUE(f);
  // 3723.004 seconds are 3600 + 2 * 60 + 3.004.
  EXPECT_EQ(f->format({3723.004}), "01:02:03,004");
  // The time is rounded to milliseconds before it is split into fields. 0.9996 becomes 1000 ms,
  // which must carry into the seconds and not print as 00:00:00,1000.
  EXPECT_EQ(f->format({0.9996}), "00:00:01,000");
  std::optional<Date> d = f->parse("00:01:30,250");
  ASSERT_TRUE(d);
  // A pattern without a date counts from the epoch day, so the result is simply 60 + 30.25
  // seconds.
  EXPECT_DOUBLE_EQ(d->sinceEpoch, 90.25);
}

TEST(DateFormatter, PdfDatesRoundTripInTheirZone) {
  std::optional<Date> d = parsePdfDate("D:20200102030405+09'00'");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sinceEpoch, 1577901845.0); // 2020-01-01 18:04:05 UTC
  // The same instant falls on January 2 at +9 hours and on January 1 in UTC, so the offset must be
  // applied before the day is worked out.
  EXPECT_EQ(formatPdfDate(*d, TimeZone::fixed(9 * 3600)), "D:20200102030405+09'00'");
  EXPECT_EQ(formatPdfDate(*d, TimeZone::utc()), "D:20200101180405+00'00'");
  EXPECT_EQ(formatPdfDate(*d, TimeZone::fixed(-5 * 3600)), "D:20200101130405-05'00'");
  EXPECT_EQ(parsePdfDate("D:20200101130405-05'00'")->sinceEpoch, d->sinceEpoch);
  EXPECT_EQ(parsePdfDate("D:20200101180405Z")->sinceEpoch, d->sinceEpoch);
}

TEST(DateFormatter, PatternsWithNamesQuotesAndTwelveHours) {
  Date d{1577901845.5}; // Wednesday 2020-01-01 18:04:05.5 UTC
  // Text in quotes is copied, and a doubled quote stands for one. For UTC, ZZZZZ prints Z and ZZZ
  // prints +0000.
  struct Case {
    const char *pattern, *text;
  } cases[] = {{"yyyy-MM-dd HH:mm:ss.SSS", "2020-01-01 18:04:05.500"},
               {"yyyy.MM.dd hh:mm a", "2020.01.01 06:04 PM"},
               {"EEE, d MMM yyyy", "Wed, 1 Jan 2020"},
               {"EEEE MMMM yy", "Wednesday January 20"},
               {"'at' HH 'o''clock' ZZZZZ", "at 18 o'clock Z"},
               {"yyyyMMddHHmmssZZZ", "20200101180405+0000"}};
  for (const Case &c : cases) {
    std::optional<DateFormatter> f = DateFormatter::create(c.pattern, TimeZone::utc());
    ASSERT_TRUE(f) << c.pattern;
    EXPECT_EQ(f->format(d), c.text) << c.pattern;
  }
  std::optional<DateFormatter> twelve = DateFormatter::create("yyyy.MM.dd hh:mm a", TimeZone::utc());
  EXPECT_EQ(twelve->parse("2020.01.01 06:04 PM")->sinceEpoch, 1577901840.0);
  // 12 AM is hour 0, so the result is 4 minutes after midnight: 1577836800 + 240.
  EXPECT_EQ(twelve->parse("2020.01.01 12:04 AM")->sinceEpoch, 1577837040.0);
}

TEST(DateFormatter, MalformedDatesAndPatternsGiveAMessage) {
  // An open quote, an unknown letter and runs of a letter that are too long are refused when the
  // formatter is made, not when it is used.
  for (const char *pattern : {"yyyy-MM-dd 'open", "yyyy-qq", "HHH", "ZZZZ", "MMMMM"}) {
    std::string error;
    EXPECT_FALSE(DateFormatter::create(pattern, TimeZone::utc(), &error)) << pattern;
    EXPECT_NE(error.find("date pattern"), std::string::npos) << pattern;
  }
  std::optional<DateFormatter> f = DateFormatter::create("yyyy-MM-dd HH:mm:ss.SSS", TimeZone::utc());
  // The parser checks ranges and does not roll over, so February 30 is an error and not March 1.
  // In the last row the year's digits end at the x, so the complaint is about the missing dash.
  struct Case {
    const char *text, *why;
  } cases[] = {{"2020-02-30 00:00:00.000", "day out of range"},
               {"2019-02-29 00:00:00.000", "day out of range"},
               {"2020-13-01 00:00:00.000", "month out of range"},
               {"2020-01-01 24:00:00.000", "time out of range"},
               {"2020-01-01", "expected \" \""},
               {"2020-01-01 00:00:00.000x", "text left over"},
               {"", "expected digits"},
               {"20x0-01-01 00:00:00.000", "expected \"-\""}};
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(f->parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
  }
  EXPECT_TRUE(f->parse("2020-02-29 00:00:00.000"));
  // A PDF date that stops after the hour is refused, and so is one without its D: prefix.
  EXPECT_FALSE(parsePdfDate("D:2020010203"));
  EXPECT_FALSE(parsePdfDate("20200102030405+09'00'"));
}

} // namespace
