// The string, collection, colour and identifier helpers: the document
// identifier against literal SHA-256 digests (computed apart, with
// sha256sum), the number formats, the escapes, and the bad input that must
// give a defined answer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Lib/Model/Util/LMCollectionUtil.h"
#include "Lib/Model/Util/LMColorUtil.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/Model/Util/LMThreadCount.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "platform/base/FileManager.h"

namespace {

// platform is declared before temp, so it is set up first and torn down last, after the temporary
// directory has gone.
class StringUtilTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform;
  zztest::TempDir temp;
};

TEST_F(StringUtilTest, DocIdFollowsTheFileNotItsNameOrItsBytes) {
  const std::string path = temp.write("book.pdf", "%PDF-1.4 same bytes");
  const std::string id = lm::docID(path);
  ASSERT_FALSE(id.empty());
  // For an existing file the identifier is the file number in decimal, so neither the path nor the
  // contents take part in it.
  EXPECT_EQ(id, std::to_string(plat::FileManager::attributes(path)->fileNumber));
  for (char c : id) EXPECT_TRUE(c >= '0' && c <= '9') << id;

  // A move inside the same directory keeps the file number, and with it the identifier.
  const std::string renamed = temp.file("renamed.pdf");
  ASSERT_TRUE(plat::FileManager::move(path, renamed));
  EXPECT_EQ(lm::docID(renamed), id);

  const std::string copy = temp.file("copy.pdf");
  ASSERT_TRUE(plat::FileManager::copy(renamed, copy));
  // The copy has the same bytes but is a file of its own, with another number.
  EXPECT_NE(lm::docID(copy), id);

  // A folder has a file number too.
  EXPECT_EQ(lm::docID(temp.path()), std::to_string(plat::FileManager::attributes(temp.path())->fileNumber));
}

TEST_F(StringUtilTest, DocIdOfTextIsTheDigestOfAllOfIt) {
  // None of these texts names an existing file, so docID falls back to the SHA-256 digest of the
  // text in lowercase hexadecimal. Malformed input is turned into the replacement character before
  // hashing, which is why the unpaired surrogate and the single byte 0xff share one digest.
  struct Case {
    std::string text;
    const char *digest;
  } cases[] = {
      {"http://example.com/a.pdf", "6e6a8e04d12de2f384f4de21db3bf678d10ed6bbd06a845b07fc247bedcdb8d6"},
      {"/no/such/file.pdf", "360d9e5e4da1d05e58b96e36c812e4ff589cc7f7a1973a841431fbe9b755d5f5"},
      // Two addresses that agree on as many bytes as they have UTF-16 units:
      // each gets the digest of its whole text, so they no longer share one.
      {"http://h/\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4\xeb\x9d\xbc\xeb\xa7\x88"
       "a",
       "5926ff7094d44be4d4aa1c095b743e586f1c5de9749d9d62a825b4a6ebcb6de3"},
      {"http://h/\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4\xeb\x9d\xbc\xeb\xa7\x88"
       "b",
       "d89f9401c4f9f3af37d619c4f390924281f09d9ccc4946f465ea61c59e505ba4"},
      // A character outside the Basic Multilingual Plane, hashed whole.
      {"http://h/\xf0\x9f\x98\x80", "0a2356ebd47537e805bf83f7a61f68e96fe4b463811f0fe6e80c7d168512c06e"},
      // An unpaired surrogate (written in three bytes) is the replacement character.
      {"\xed\xa0\x80", "83d544ccc223c057d2bf80d3f2a32982c32c3c0db8e2674820da5064783fb097"},
      {"x\xed\xb0\x80y", "0b37743370331e33808c0dd0167563798a3c324504cf0055d2b0ac81578d2c58"},
      // So are bytes that are no UTF-8 at all.
      {"\xff", "83d544ccc223c057d2bf80d3f2a32982c32c3c0db8e2674820da5064783fb097"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lm::docID(c.text), c.digest) << c.text;
    // A second call must give the same answer, as the identifier is only useful if it is stable.
    EXPECT_EQ(lm::docID(c.text), lm::docID(c.text));
  }
}

TEST_F(StringUtilTest, NumberFormats) {
  // The number is handled as text, and extra decimals are cut, not rounded: "12.999" with one
  // decimal is "12.9", and "3.7" with none is "3". Missing decimals are filled with zeros, so
  // "3.1" with three is "3.100". A negative count acts like zero, and an empty number gets no
  // leading zero.
  struct Decimal {
    const char *number;
    long decimals;
    const char *expected;
  } decimals[] = {
      {"3.14159", 2, "3.14"}, {"3.1", 3, "3.100"},   {"3", 2, "3.00"},      {"3.7", 0, "3"},
      {"3.7", -1, "3"},       {"3", 0, "3"},         {"3.", 2, "3.00"},     {"", 1, ".0"},
      {".5", 1, ".5"},        {"12.999", 1, "12.9"}, {"-2.5", 3, "-2.500"},
  };
  for (const Decimal &d : decimals)
    EXPECT_EQ(lm::numberDecimalDec(d.number, d.decimals), d.expected) << d.number << " " << d.decimals;

  // Groups of three are counted leftwards from the end of the whole part: 1234567 splits as 1,
  // 234, 567. Leading minus signs and the fraction stay outside the count, and "123456" gets no
  // separator in front of its first group.
  struct Group {
    const char *number;
    const char *separator;
    const char *expected;
  } groups[] = {
      {"-1234567.891", ",", "-1,234,567.891"},
      {"123", ",", "123"},
      {"1234", ",", "1,234"},
      {"123456", ",", "123,456"},
      {"1234567", " ", "1 234 567"},
      {"", ",", ""},
      {"-", ",", "-"},
      {"1000.5", "'", "1'000.5"},
      {"--12345", ",", "--12,345"},
  };
  for (const Group &g : groups) EXPECT_EQ(lm::numberSeparateSeparate(g.number, g.separator), g.expected) << g.number;
}

TEST_F(StringUtilTest, EscapesRoundTripEveryCharacter) {
  // Letters become four-digit escapes in lowercase hexadecimal, while the space passes through as
  // it is.
  EXPECT_EQ(lm::encode("A b"), "\\u0041 \\u0062");
  EXPECT_EQ(lm::decode("\\u0041 \\u0062"), "A b");
  EXPECT_EQ(lm::encode("\xc3\xa9"), "\\u00e9");
  // Outside the Basic Multilingual Plane: two units, joined again.
  EXPECT_EQ(lm::encode("\xf0\x9f\x98\x80"), "\\ud83d\\ude00");
  // The pair comes from U+1F600: less 0x10000 it is 0xf600, whose upper ten bits 0x3d give d83d
  // and whose lower ten bits 0x200 give de00. Decoding has to join the two before writing UTF-8,
  // since neither half is a character alone.
  EXPECT_EQ(lm::decode("\\ud83d\\ude00"), "\xf0\x9f\x98\x80");
  for (const char *text : {"", "plain", "tab\tand\nline", "\xea\xb0\x80 \xf0\x9f\x98\x80 z"})
    EXPECT_EQ(lm::decode(lm::encode(text)), text);
}

TEST_F(StringUtilTest, DecodeKeepsWhatIsNoEscape) {
  // A malformed escape is copied through and scanning goes on after it, so a valid escape further
  // along still decodes. In the row with two backslashes, the second one starts the escape and the
  // first is ordinary text.
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"\\u00", "\\u00"},             // fewer than four digits: unchanged
      {"A\\u004", "A\\u004"},         //
      {"\\u", "\\u"},                 //
      {"x\\u0041\\u12", "xA\\u12"},   // the last escape is cut short
      {"\\uzzzz", "\\uzzzz"},         // not hexadecimal
      {"\\u12zz\\u0041", "\\u12zzA"}, // and the next one still decodes
      {"\\ud83d", "\xef\xbf\xbd"},    // a lone half: the replacement character
      {"\\u0041\\u00", "A\\u00"},     //
      {"\\\\u0041", "\\A"},           // the backslash before an escape stays
      {"\\U0041", "\\U0041"},         // only a small u escapes
      {"\\u00C9", "\xc3\x89"},        // capital hexadecimal digits
      {"\xff\\u0041", "\xef\xbf\xbd"
                      "A"}, // bytes that are no UTF-8
  };
  for (const Case &c : cases) EXPECT_EQ(lm::decode(c.text), c.expected) << c.text;
}

TEST_F(StringUtilTest, StartsEndsAndIndexes) {
  EXPECT_TRUE(lm::startsWith("didaz://x", "didaz"));
  // An empty prefix does not count as a match, even for an empty text, unlike
  // std::string::starts_with. The empty suffix below is treated the same way.
  EXPECT_FALSE(lm::startsWith("didaz://x", ""));
  EXPECT_FALSE(lm::startsWith("", ""));
  EXPECT_FALSE(lm::startsWith("di", "didaz"));
  EXPECT_TRUE(lm::endsWith("a.PDF.pdf", ".pdf"));
  EXPECT_FALSE(lm::endsWith("a.pdf", ""));
  EXPECT_FALSE(lm::endsWith("a.PDF", ".pdf"));

  // Positions count UTF-16 units.
  EXPECT_EQ(lm::indexOf("\xf0\x9f\x98\x80-ab-ab", "ab"), 3u);
  EXPECT_EQ(lm::lastIndex_Of("\xf0\x9f\x98\x80-ab-ab", "ab"), 6u);
  EXPECT_EQ(lm::indexOf("abc", "x"), lm::notFound);
  // An empty needle is not found, where std::string::find would answer 0.
  EXPECT_EQ(lm::indexOf("abc", ""), lm::notFound);
  EXPECT_EQ(lm::lastIndex_Of("abc", ""), lm::notFound);
}

TEST_F(StringUtilTest, SubstringsOutOfRangeAreEmpty) {
  const std::string text = "a\xc3\xa9\xf0\x9f\x98\x80z"; // a é 😀 z: units a, é, two halves, z
  // The end is exclusive, so units 1 to 2 are the single character é although it takes two bytes.
  EXPECT_EQ(lm::substring(text, 1, 2), "\xc3\xa9");
  // Units 2 and 3 are the two halves of the emoji; taken together they give the whole character
  // back.
  EXPECT_EQ(lm::substring(text, 2, 4), "\xf0\x9f\x98\x80");
  EXPECT_EQ(lm::substring(text, 4), "z");
  EXPECT_EQ(lm::substring(text, 5), "");
  EXPECT_EQ(lm::charAt(text, 4), "z");
  EXPECT_EQ(lm::charAt(text, 2), "\xef\xbf\xbd"); // half a pair
  // The text has five units. An end of 6 is not cut back to 5: the whole request is refused with
  // an empty result. The row with both 32-bit limits covers a length, end minus start, that would
  // not fit in 32 bits.
  struct Range {
    int start, end;
  } bad[] = {{-1, 2}, {2, 1}, {0, 6}, {6, 6}, {INT32_MIN, INT32_MAX}, {7, 3}};
  for (const Range &r : bad) EXPECT_EQ(lm::substring(text, r.start, r.end), "") << r.start << " " << r.end;
  for (int start : {-1, 6, INT32_MAX, INT32_MIN}) EXPECT_EQ(lm::substring(text, start), "") << start;
  // Valid indexes run from 0 to 4, so 5, the length itself, is already outside.
  for (int index : {-1, 5, INT32_MAX}) EXPECT_EQ(lm::charAt(text, index), "") << index;
  EXPECT_EQ(lm::substring("", 0, 0), "");

  std::string s = "ac";
  lm::insertString(s, 1, "b");
  EXPECT_EQ(s, "abc");
  // A position past the end or below zero leaves the string as it was, with no clamping to the
  // nearest end.
  lm::insertString(s, 9, "x");
  lm::insertString(s, -1, "x");
  EXPECT_EQ(s, "abc");
  lm::append(s, "d");
  EXPECT_EQ(s, "abcd");
}

TEST_F(StringUtilTest, ReplaceSplitTrim) {
  EXPECT_EQ(lm::replace("a-b-c", "-", "+"), "a+b+c");
  // An empty search text changes nothing, so no "x" is slipped in between the characters.
  EXPECT_EQ(lm::replace("abc", "", "x"), "abc");
  // replaceAll takes a regular expression, and its replacement may name groups: "$2$1" swaps a and
  // b. replace above works on plain text.
  EXPECT_EQ(lm::replaceAll("a1b22c", "[0-9]+", "#"), "a#b#c");
  EXPECT_EQ(lm::replaceAll("ab", "(a)(b)", "$2$1"), "ba");
  EXPECT_EQ(lm::replaceAll("a(b", "(", "x"), "a(b"); // no pattern: unchanged
  // Three separators give four parts; the empty ones in the middle and at the end are kept, so
  // positions stay meaningful. An empty text still gives one empty part.
  EXPECT_EQ(lm::split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(lm::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(lm::split("abc", ""), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(lm::trim(" \t\n x y \r\n\xe3\x80\x80"), "x y"); // ideographic space too
  EXPECT_EQ(lm::trim("   "), "");
  // Case changes reach beyond ASCII: É becomes é.
  EXPECT_EQ(lm::toLowerCase("\xc3\x89T\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_TRUE(lm::equalsIgnoreCase("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9"));
  EXPECT_TRUE(lm::isEmpty(""));
  EXPECT_TRUE(lm::isAssigned(" "));
}

TEST_F(StringUtilTest, NumbersFromText) {
  // Leading spaces are skipped, an optional sign is read, and reading stops at the first other
  // character: "  -17abc" gives -17. Values too large for 32 bits stop at the limit instead of
  // wrapping. In "- 1" the space parts the sign from its digit, so the result is 0.
  struct Int {
    const char *text;
    std::int32_t value;
  } ints[] = {{"42", 42},
              {"  -17abc", -17},
              {"+5", 5},
              {"abc", 0},
              {"", 0},
              {"99999999999", INT32_MAX},
              {"-99999999999", INT32_MIN},
              {"- 1", 0}};
  for (const Int &i : ints) EXPECT_EQ(lm::parseInt(i.text), i.value) << i.text;

  // The longest numeric start is used: in "1e" the exponent has no digits, so only the 1 counts.
  // The words inf and nan read as 0, yet a number too large for a double still gives infinity, so
  // callers can receive a value that is not finite.
  struct Double {
    const char *text;
    double value;
  } doubles[] = {{"3.5", 3.5}, {" -0.25x", -0.25}, {"1e3", 1000},
                 {"1e", 1},    {".5", 0.5},        {"x1", 0},
                 {"inf", 0},   {"nan", 0},         {"1e999", std::numeric_limits<double>::infinity()},
                 {"1e-999", 0}};
  for (const Double &d : doubles) EXPECT_EQ(lm::parseDouble(d.text), d.value) << d.text;

  // A sign and leading zeros are skipped and the next character decides: 7 in "007" and t in "-0t"
  // mean true, while "0" has nothing left and is false.
  struct Bool {
    const char *text;
    bool value;
  } bools[] = {{"YES", true}, {"yes", true}, {"true", true}, {"1", true}, {"007", true},
               {"-0t", true}, {"NO", false}, {"0", false},   {"", false}, {"x", false}};
  for (const Bool &b : bools) EXPECT_EQ(lm::parseBool(b.text), b.value) << b.text;

  // The prefix is optional in either case, and reading stops at the first character that is no
  // hexadecimal digit: "12zz" gives 0x12. A prefix with no digits after it gives 0.
  struct Hex {
    const char *text;
    std::uint32_t value;
  } hexes[] = {{"ff", 0xff}, {"0x1A", 0x1a}, {" 0Xc0de", 0xc0de},        {"zz", 0},  {"", 0},
               {"0x", 0},    {"12zz", 0x12}, {"fffffffff", 0xffffffffu}, {"0xzz", 0}};
  for (const Hex &h : hexes) EXPECT_EQ(lm::hexToInt(h.text), h.value) << h.text;

  EXPECT_EQ(lm::toString(3.0), "3");
  // The text is short, not the full binary expansion of 0.1, and a whole number such as 3.0
  // carries no decimal point.
  EXPECT_EQ(lm::toString(0.1), "0.1");
  EXPECT_EQ(lm::toString(-2.5), "-2.5");
  EXPECT_EQ(lm::toHexString(255), "ff");
  // A negative number is shown as its 32-bit two's complement pattern, so -1 is eight f digits
  // with no minus sign.
  EXPECT_EQ(lm::toHexString(-1), "ffffffff");
  EXPECT_EQ(lm::toHexString(0), "0");
  EXPECT_EQ(lm::valueOf(0x41), "A");
  EXPECT_EQ(lm::valueOf(0x10041), "A"); // the low 16 bits
  // A lone surrogate has no UTF-8 form, so the replacement character is given instead.
  EXPECT_EQ(lm::valueOf(0xd800), "\xef\xbf\xbd");
}

TEST_F(StringUtilTest, DatesReadOnlyTheirPattern) {
  std::optional<plat::Date> d = lm::date("2021-03-04 05:06:07.890");
  ASSERT_TRUE(d);
  EXPECT_EQ(lm::toString(*d), "2021-03-04 05:06:07.890");
  // The pattern must match from start to end, milliseconds included. Month 13 and hour 25 are
  // refused instead of rolling over into the next year or day.
  for (const char *bad :
       {"", "2021-03-04", "2021-03-04 05:06:07", "2021-13-04 05:06:07.890", "2021-03-04 25:06:07.890",
        "2021-03-04 05:06:07.890 trailing", "yyyy-MM-dd HH:mm:ss.SSS", "\xff\xfe", "2021-03-04T05:06:07.890"})
    EXPECT_FALSE(lm::date(bad)) << bad;
}

TEST_F(StringUtilTest, RegularExpressionHelpers) {
  // The pattern has to cover the whole text and ignores case. "Hello world" fails below because of
  // what follows the match, and an invalid pattern answers false.
  EXPECT_TRUE(lm::testEqualsPattern("Hello", "hel+o"));
  EXPECT_FALSE(lm::testEqualsPattern("Hello world", "hel+o"));
  EXPECT_FALSE(lm::testEqualsPattern("x", "("));
  // Here a match anywhere in the text is enough, but case counts, as the next line shows.
  EXPECT_TRUE(lm::testIncludePattern("a12b", "[0-9]{2}"));
  EXPECT_FALSE(lm::testIncludePattern("A", "a"));
  // Despite the name, a match of part of the text suffices: only the final ".pdf" fits this
  // pattern.
  EXPECT_TRUE(lm::testEquals("path/to.pdf", "\\.pdf$"));
  // The first match is "[abc]", and its first and last characters are removed before it is
  // returned. They are dropped whatever they are, so this suits patterns that include their own
  // delimiters.
  EXPECT_EQ(lm::findFirstPattern("x [abc] [d]", "\\[[a-z]+\\]"), std::optional<std::string>("abc"));
  EXPECT_EQ(lm::findFirstPattern("x", "x"), std::optional<std::string>("")); // too short to strip
  EXPECT_EQ(lm::findFirstPattern("x", "y"), std::nullopt);
  EXPECT_EQ(lm::findFirstPattern("x", "["), std::nullopt);
}

TEST_F(StringUtilTest, Collections) {
  std::vector<std::string> items{"a", "b", "a", "c"};
  EXPECT_EQ(lm::get(items, 1), "b");
  EXPECT_EQ(lm::get(items, 4), "");
  EXPECT_EQ(lm::get(items, -1), "");
  EXPECT_EQ(lm::removeReturnObject(items, std::string("x")), std::nullopt);
  EXPECT_EQ(items.size(), 4u);
  // Both equal elements go, although just one value is returned: a, b, a, c becomes b, c.
  EXPECT_EQ(lm::removeReturnObject(items, std::string("a")), std::optional<std::string>("a"));
  EXPECT_EQ(items, (std::vector<std::string>{"b", "c"}));
  // Indexes outside the list, 7 and -1, remove nothing; only index 0 takes out "b".
  lm::remove(items, 7);
  lm::remove(items, -1);
  lm::remove(items, 0);
  EXPECT_EQ(items, (std::vector<std::string>{"c"}));
  lm::addAll(items, {"d", "e"});
  EXPECT_TRUE(lm::contains(items, "d"));
  EXPECT_EQ(lm::size(items), 3u);

  // Both integers are 1, so comparing values would remove both and leave the list empty. One
  // object must remain.
  auto one = std::make_shared<int>(1);
  std::vector<std::shared_ptr<int>> objects{one, std::make_shared<int>(1)};
  EXPECT_EQ(lm::get(objects, 2), nullptr);
  EXPECT_EQ(lm::removeReturnObject(objects, one), one); // the same object, not an equal value
  EXPECT_EQ(objects.size(), 1u);

  std::map<std::string, int> map;
  lm::putValue(map, "k", 3);
  EXPECT_TRUE(lm::containsKey(map, "k"));
  EXPECT_EQ(lm::get(map, "k"), 3);
  // A missing key answers 0, the same as a stored 0, so containsKey is needed to tell them apart.
  EXPECT_EQ(lm::get(map, "none"), 0);
  lm::remove(map, std::string("k"));
  EXPECT_TRUE(lm::isEmpty(map));
}

TEST_F(StringUtilTest, GreyEqualsTheSameRgb) {
  EXPECT_TRUE(lm::equals(plat::Color::gray(0.5), plat::Color::rgb(0.5, 0.5, 0.5)));
  EXPECT_TRUE(lm::equals(plat::Color::rgb(0.5, 0.5, 0.5, 0.3), plat::Color::gray(0.5, 0.3)));
  // Alpha takes part in the comparison: the grey level matches here, but 0.9 differs from the
  // grey's default opacity.
  EXPECT_FALSE(lm::equals(plat::Color::gray(0.5), plat::Color::rgb(0.5, 0.5, 0.5, 0.9)));
  EXPECT_FALSE(lm::equals(plat::Color::gray(0.5), plat::Color::rgb(0.5, 0.5, 0.6)));
  // A grey colour answers its single level when asked for green, so callers need not check the
  // colour space first.
  EXPECT_EQ(lm::greenComponent(plat::Color::gray(0.25, 0.5)), 0.25);
  EXPECT_EQ(lm::alphaComponent(plat::Color::gray(0.25, 0.5)), 0.5);
  EXPECT_EQ(lm::blueComponent(plat::Color::rgb(0.1, 0.2, 0.3)), 0.3);
}

// Counted from several threads at once: every step is kept.
TEST_F(StringUtilTest, ThreadCountLosesNoStep) {
  // The call returns the count after its own step, so taking 1 off gives the count from before;
  // the next line undoes the step. Measuring from there keeps the test independent of whatever was
  // counted earlier in the process.
  const std::int64_t start = inThreadsCount() - 1;
  outThreadsCount();
  constexpr int threads = 8, steps = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < steps; ++i) {
        // Two steps up and one down leave a net gain of one per round while mixing both
        // directions, so a lost update of either kind would shift the total.
        inThreadsCount();
        inThreadsCount();
        outThreadsCount();
      }
    });
  }
  // All workers must finish before the count is read. Eight threads of 20000 rounds add 160000,
  // and the last call takes one off before it answers, hence the -1. The count is not put back
  // afterwards.
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(outThreadsCount(), start + threads * steps - 1);
}

} // namespace
