// Search: query preparation (ligatures, folding, terms, right-to-left
// queries), the four modes, words joined across hyphens and line ends, the
// order of hits, pages searched without analysis, the typeset pages' words,
// and the same answers in every locale.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <map>
#include <sstream>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "util/GString.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

using Sel = std::unique_ptr<CTextSelection>;

std::string lines(const std::vector<std::string> &ls, const std::string &font = "F1") {
  std::string s;
  for (size_t i = 0; i < ls.size(); ++i) s += showAt(font, 10, 72, 700 - 12.0 * static_cast<double>(i), ls[i]);
  return s;
}

constexpr unsigned flagCase = 1, flagWhole = 2, flagJoin = 4, flagIgnoreSpace = 8;

struct Options {
  Options(int modeA = searchEachTerm, unsigned flags = 0)
      : caseSensitive(flags & flagCase), whole(flags & flagWhole), mode(modeA), join(flags & flagJoin),
        ignoreSpace(flags & flagIgnoreSpace) {}
  bool caseSensitive, whole;
  int mode;
  bool join, ignoreSpace;
};

// The hits as "word.char-word.char" ranges.
std::string ranges(CTextPDF &t, int page, const std::wstring &q, const Options &o = Options()) {
  Sel s(t.FindTextInPage(page, q.c_str(), o.caseSensitive, o.whole, o.mode, false, true, o.join, o.ignoreSpace));
  int fast = t.FastFindTextInPage(page, q.c_str(), o.caseSensitive, o.whole, o.mode, o.join, o.ignoreSpace);
  // The cheap test answers as the search does.
  EXPECT_EQ(fast, s ? 1 : 0) << std::string(q.begin(), q.end());
  if (!s) return "";
  std::string out;
  for (int i = 0; i < s->GetRangeSize(); ++i) {
    GPointRange *r = s->GetRange(i);
    out += (i ? " " : "") + std::to_string(r->start.x) + "." + std::to_string(r->start.y) + "-" +
           std::to_string(r->end.x) + "." + std::to_string(r->end.y);
  }
  return out;
}

// A query with its options and the hits expected.
struct SearchCase {
  const char *what;
  std::wstring query;
  Options o;
  const char *hits;
};

// Glyphs of the composite font: Hangul, Hebrew.
const std::map<int, std::vector<unsigned>> glyphs = {
    {0x21, {0xAC00}}, {0x22, {0xB098}}, {0x23, {0xB2E4}}, {0x24, {0xB77C}}, {0x07, {0x05D0}}, {0x17, {0x05D1}},
};

} // namespace

TEST(TextSearch, QueriesAndModes) {
  EngineParams params;
  // Words: 0 find, 1 quick, 2 brown, 3 quickly, 4 brown, 5 info, 6 INFO,
  // 7 école, 8 ÉCOLE, 9 infor-, 10 mation, 11 cooperate.
  ExtractedPage page(
      lines({"find quick brown", "quickly brown info INFO", "\351cole \311COLE infor-", "mation cooperate"}), false);
  CTextPDF &t = page.extractor();
  const Options cs(searchEachTerm, flagCase), whole(searchEachTerm, flagWhole), all(searchAllTerms),
      phrase(searchPhrase), phraseWhole(searchPhrase, flagWhole);
  const SearchCase cases[] = {
      {"the ligature fi", L"\uFB01nd", Options(), "0.0-0.4"},
      {"folding: ASCII letters", L"info", Options(), "5.0-5.4 6.0-6.4 9.0-9.4"},
      {"folding: only ASCII", L"\u00E9cole", Options(), "7.0-7.5"},
      {"case-sensitive", L"INFO", cs, "6.0-6.4"},
      {"whole words", L"info", whole, "5.0-5.4 6.0-6.4"},
      {"two terms, each", L"brown find", Options(), "0.0-0.4 2.0-2.5 4.0-4.5"},
      {"two terms, all present", L"brown find", all, "0.0-0.4 2.0-2.5 4.0-4.5"},
      {"two terms, one missing: each", L"brown zebra", Options(), "2.0-2.5 4.0-4.5"},
      {"two terms, one missing: all", L"brown zebra", all, ""},
      {"a phrase across words", L"ick bro", phrase, "1.2-2.3"},
      {"a phrase of whole words", L"quick brown", phraseWhole, "1.0-2.5"},
      {"a phrase: first term must end its word", L"uic brown", phrase, ""},
      {"one term is not a phrase", L"ick", phrase, "1.2-1.5 3.2-3.5"},
      {"a word broken at a hyphen", L"information", Options(), "9.0-10.6"},
      {"the same, whole word", L"information", whole, "9.0-10.6"},
      {"occurrences within a word", L"o", Options(),
       "2.2-2.3 4.2-4.3 5.3-5.4 6.3-6.4 7.2-7.3 8.2-8.3 9.3-9.4 "
       "10.4-10.5 11.1-11.2 11.2-11.3"},
      {"an empty query", L"", Options(), ""},
      {"blanks only", L" \t\r\n ", Options(), ""},
  };
  for (const SearchCase &c : cases) EXPECT_EQ(ranges(t, 1, c.query, c.o), c.hits) << c.what;
  EXPECT_EQ(t.FindTextInPage(1, nullptr, false, false, 1, false, true, false, false), nullptr);
  EXPECT_EQ(t.FindTextInPage(2, L"find", false, false, 1, false, true, false, false), nullptr);
  EXPECT_EQ(t.FastFindTextInPage(0, L"find", false, false, 1, false, false), 0);

  // With text, the hits' boxes and text; without, only ranges.
  Sel s(t.FindTextInPage(1, L"brown", false, false, searchEachTerm, true, false, false, false));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetRangeSize(), 0);
  EXPECT_EQ(s->GetWordBBox2Size(), 2);
  EXPECT_EQ(std::wstring(s->GetText(), static_cast<size_t>(s->GetTextLength())), L"brownbrown");
}

// A query of 21 words is searched as 20 terms, the last one holding the
// 20th and 21st words with the blank between them: no word matches it.
// A glyph without a Unicode value (U+FFFD in its word) matches nothing in
// any mode, not even U+FFFD in the query.
TEST(TextSearch, GlyphsWithoutUnicodeMatchNothing) {
  EngineParams params;
  // One word: A, an unmapped code, A.
  ExtractedPage page("BT /C1 10 Tf 72 700 Td <0008 00FF 0008> Tj ET", false, {{0x0008, {0x0041}}});
  CTextPDF &t = page.extractor();
  const SearchCase cases[] = {
      {"the letters around it", L"A", Options(), "0.0-0.1 0.2-0.3"},
      {"the replacement character", L"\uFFFD", Options(), ""},
      {"across it", L"A\uFFFDA", Options(), ""},
      {"across it, whole word", L"A\uFFFDA", Options(searchEachTerm, flagWhole), ""},
      {"across it, as a phrase", L"A\uFFFDA", Options(searchPhrase), ""},
      {"across it, blanks ignored", L"A\uFFFDA", Options(searchEachTerm, flagIgnoreSpace), ""},
      {"the replacement character, blanks ignored", L"\uFFFD", Options(searchEachTerm, flagIgnoreSpace), ""},
  };
  for (const SearchCase &c : cases) EXPECT_EQ(ranges(t, 1, c.query, c.o), c.hits) << c.what;
}

// An emoji given by the ToUnicode map as a surrogate pair is one character
// of the text: a query finds it whole, as a code point or as the pair a
// UTF-16 caller passes, and never half of it.
TEST(TextSearch, CharactersBeyondTheBasicPlane) {
  EngineParams params;
  // One word: A, the emoji, A, the Old Hungarian letter.
  ExtractedPage page("BT /C1 10 Tf 72 700 Td <0008 0017 0008 0015> Tj ET", true,
                     {{0x0008, {0x0041}}, {0x0017, {0x1F603}}, {0x0015, {0x10C80}}});
  CTextPDF &t = page.extractor();
  const SearchCase cases[] = {
      {"the emoji", L"\U0001F603", Options(), "0.1-0.2"},
      {"the emoji as a surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE03)}, Options(), "0.1-0.2"},
      {"the emoji between its letters", L"A\U0001F603A", Options(), "0.0-0.3"},
      {"the emoji, blanks ignored", L"\U0001F603 A", Options(searchEachTerm, flagIgnoreSpace), "0.1-0.3"},
      {"the last letter", L"\U00010C80", Options(), "0.3-0.4"},
      {"the high half alone", std::wstring{wchar_t(0xD83D)}, Options(), ""},
      {"the low half alone", std::wstring{wchar_t(0xDE03)}, Options(), ""},
  };
  for (const SearchCase &c : cases) EXPECT_EQ(ranges(t, 1, c.query, c.o), c.hits) << c.what;
  // The page's text holds it as one character.
  Sel all(t.SelectTextInPage(1, true, -1, -1, false));
  ASSERT_NE(all, nullptr);
  const std::wstring text(all->GetText(), static_cast<size_t>(all->GetTextLength()));
  EXPECT_NE(text.find(L"A\U0001F603A\U00010C80"), std::wstring::npos);
}

TEST(TextSearch, TwentyTerms) {
  EngineParams params;
  ExtractedPage page(lines({"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21"}));
  CTextPDF &t = page.extractor();
  std::wstring twenty, twentyOne;
  for (int i = 1; i <= 21; ++i) {
    std::wstring w = L"w" + std::to_wstring(i);
    if (i <= 20) twenty += (i > 1 ? L" " : L"") + w;
    twentyOne += (i > 1 ? L" " : L"") + w;
  }
  Sel s20(t.FindTextInPage(1, twenty.c_str(), false, true, searchEachTerm, false, true, false, false));
  ASSERT_NE(s20, nullptr);
  EXPECT_EQ(s20->GetRangeSize(), 20);
  Sel s21(t.FindTextInPage(1, twentyOne.c_str(), false, true, searchEachTerm, false, true, false, false));
  ASSERT_NE(s21, nullptr);
  EXPECT_EQ(s21->GetRangeSize(), 19);
  // A query far past the buffer is cut, not overrun.
  std::wstring huge(5000, L'w');
  EXPECT_EQ(ranges(t, 1, huge), "");
  std::wstring ligatures(2000, L'\uFB03');
  EXPECT_EQ(ranges(t, 1, ligatures), "");
}

TEST(TextSearch, LineEndsAndWhiteSpace) {
  EngineParams params;
  ExtractedPage page(lines({"say hello", "world now", "hel lo"}), false);
  CTextPDF &t = page.extractor();
  const Options ignore(searchEachTerm, flagIgnoreSpace), ignoreWhole(searchEachTerm, flagIgnoreSpace | flagWhole);
  const SearchCase cases[] = {
      {"ignoring space across a line", L"hello world", ignore, "1.0-2.5"},
      {"ignoring space, blanks in the query", L"hel lowor ld", ignore, "1.0-2.5"},
      {"ignoring space, inside words", L"ellowor", ignore, "1.1-2.3"},
      {"ignoring space, whole words", L"helloworld", ignoreWhole, "1.0-2.5"},
      {"ignoring space, whole words cut", L"ellowor", ignoreWhole, ""},
      {"ignoring space, across words of a line", L"hello", ignore, "1.0-1.5 4.0-5.2"},
      {"not ignoring space", L"helloworld", Options(), ""},
  };
  for (const SearchCase &c : cases) EXPECT_EQ(ranges(t, 1, c.query, c.o), c.hits) << c.what;
}

// Hangul written across a line end is joined without the join option: a
// Korean query joins line ends itself.
TEST(TextSearch, HangulJoinsLineEnds) {
  EngineParams params;
  ExtractedPage page("BT /C1 10 Tf 72 700 Td <0021 0022> Tj 0 -12 Td <0023 0024> Tj ET", false, glyphs);
  CTextPDF &t = page.extractor();
  ASSERT_EQ(t.GetWordCount(1), 2);
  EXPECT_EQ(ranges(t, 1, L"\uAC00\uB098\uB2E4\uB77C"), "0.0-1.2");
  EXPECT_EQ(ranges(t, 1, L"\uB098\uB2E4"), "0.1-1.1");
  // Latin words across a line end need the option.
  ExtractedPage latin(lines({"say hel", "lo"}), false);
  const Options join(searchEachTerm, flagJoin);
  EXPECT_EQ(ranges(latin.extractor(), 1, L"hello"), "");
  EXPECT_EQ(ranges(latin.extractor(), 1, L"hello", join), "1.0-2.2");
}

// A right-to-left query is found in a page in content order (words as
// drawn, left to right) and in reading order (words reversed).
TEST(TextSearch, RightToLeftQueries) {
  EngineParams params;
  for (bool sorting : {false, true}) {
    ExtractedPage page("BT /C1 10 Tf 100 700 Td [<0007 0017> -300 <0017 0007>] TJ ET", sorting, glyphs);
    CTextPDF &t = page.extractor();
    // Read right to left, the first word drawn is U+05D1 U+05D0.
    std::string hits = ranges(t, 1, L"\u05D1\u05D0");
    EXPECT_FALSE(hits.empty()) << sorting;
    EXPECT_EQ(hits.find(' '), std::string::npos) << sorting; // one hit
    EXPECT_EQ(ranges(t, 1, L"\u05D0\u05D1\u05D0"), "") << sorting;
  }
}

// Hits come in reading order, and only pages with a hit are analysed.
TEST(TextSearch, ReadingOrderAndAnalysis) {
  EngineParams params;
  // The right column is drawn first.
  std::string right = zztest::courierColumn(zztest::knownWords(60, 2), 320, 700, 200, 10, 12).content;
  std::string left = zztest::courierColumn(zztest::knownWords(60, 1), 72, 700, 200, 10, 12).content;
  TextDoc doc({right + left + showAt("F2", 10, 72, 300, "marker"), showAt("F2", 10, 72, 700, "nothing here")});
  CTextPDF t(doc.get());
  EXPECT_EQ(t.FastFindTextInPage(2, L"marker", false, false, 1, false, false), 0);
  Sel none(t.FindTextInPage(2, L"marker", false, false, 1, false, true, false, false));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(t.getAnalysisCount(), 0);
  EXPECT_TRUE(t.GetCachedPages().empty());

  Sel hits(t.FindTextInPage(1, L"marker the", false, false, 1, true, false, false, false));
  ASSERT_NE(hits, nullptr);
  EXPECT_EQ(t.getAnalysisCount(), 1);
  // A search does not keep the page.
  EXPECT_TRUE(t.GetCachedPages().empty());

  // In reading order the left column's words come first: the hits' boxes
  // run down the left column, then down the right.
  Sel ordered(t.FindTextInPage(1, L"e", false, false, 1, false, true, false, false));
  ASSERT_NE(ordered, nullptr);
  std::vector<double> xs;
  for (int i = 0; i < ordered->GetRangeSize(); ++i) {
    GPointRange *r = ordered->GetRange(i);
    Sel one(t.SelectTextInRange(1, r->start, r->end, false));
    ASSERT_NE(one, nullptr);
    CPDFRect b;
    one->GetBoundingBox(&b);
    xs.push_back(b.x1);
    if (i > 0) {
      EXPECT_TRUE(r->start.x > ordered->GetRange(i - 1)->start.x ||
                  (r->start.x == ordered->GetRange(i - 1)->start.x && r->start.y > ordered->GetRange(i - 1)->start.y));
    }
  }
  ASSERT_FALSE(xs.empty());
  EXPECT_LT(xs.front(), 300);
  EXPECT_GT(xs.back(), 300);
  size_t switches = 0;
  for (size_t i = 1; i < xs.size(); ++i) switches += (xs[i - 1] < 300) != (xs[i] < 300);
  EXPECT_EQ(switches, 1u);

  // Sorting off: content order, the right column first; no analysis.
  CTextPDF raw(doc.get());
  raw.EnableSorting(0);
  Sel first(raw.FindTextInPage(1, L"e", false, false, 1, true, false, false, false));
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->GetWordBBox2(0)->origin.x, 300);
  EXPECT_EQ(raw.getAnalysisCount(), 0);
}

namespace {

std::wstring wide(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

} // namespace

// Every word of a typeset page's source is found as often as it occurs
// (whole words, case kept; a word hyphenated by LaTeX at a line end too).
TEST(TextSearch, TypesetPagesFindEveryWord) {
  EngineParams params;
  for (const TypesetPage &typeset : typesetPages()) {
    std::map<std::string, int> expected;
    for (const std::string &w : typeset.words) ++expected[w];
    PDFDoc doc(new GString(typeset.pdf.c_str()));
    ASSERT_TRUE(doc.isOk());
    CTextPDF t(&doc);
    ASSERT_EQ(doc.getNumPages(), 1);
    // Cached once, so every search reads the same analysed page.
    ASSERT_GT(t.GetWordCount(1), 0);
    long analyses = t.getAnalysisCount();
    for (const auto &[word, count] : expected) {
      std::wstring q = wide(word);
      Sel s(t.FindTextInPage(1, q.c_str(), true, true, searchEachTerm, false, true, false, false));
      int got = s ? s->GetRangeSize() : 0;
      EXPECT_EQ(got, count) << typeset.pdf << ": " << word;
      for (int i = 1; i < got; ++i) EXPECT_GT(s->GetRange(i)->start.x, s->GetRange(i - 1)->start.x) << word;
    }
    EXPECT_EQ(t.getAnalysisCount(), analyses);
  }
}

// Folding is the same whatever the process locale: a Turkish locale's
// dotted and dotless i change nothing.
TEST(TextSearch, SameAnswersInEveryLocale) {
  EngineParams params;
  ExtractedPage page(lines({"info INFO Istanbul istanbul", "\351t\351 \311T\311 quick brown"}));
  CTextPDF &t = page.extractor();
  const Options phrase(searchPhrase), ignore(searchEachTerm, flagIgnoreSpace);
  const std::pair<std::wstring, Options> queries[] = {
      {L"info", Options()},          {L"INFO", Options()}, {L"istanbul", Options()}, {L"ISTANBUL", Options()},
      {L"\u00E9t\u00E9", Options()}, {L"ick bro", phrase}, {L"INFOiNfO", ignore},
  };
  auto answers = [&] {
    std::vector<std::string> out;
    for (const auto &[q, o] : queries) out.push_back(ranges(t, 1, q, o));
    return out;
  };
  std::string before = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  std::vector<std::string> c = answers();
  EXPECT_EQ(c[0], "0.0-0.4 1.0-1.4");
  EXPECT_EQ(c[2], "2.0-2.8 3.0-3.8");
  bool turkish = setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr || setlocale(LC_ALL, "tr_TR.utf8") != nullptr;
  std::vector<std::string> tr = turkish ? answers() : std::vector<std::string>();
  setlocale(LC_ALL, before.c_str());
  if (!turkish) GTEST_SKIP() << "no Turkish locale installed (scripts/setup.sh makes tr_TR.UTF-8)";
  EXPECT_EQ(tr, c);
}
