// Content that tries the text device and the reading order: replacement
// text broken across lines, glyphs mapped to long strings, degenerate and
// huge matrices, and pages of a hundred thousand glyphs; and the queries on
// such pages with words past 999 characters, queries past 1,023, and
// carets far outside the word list. Text or nothing, never a crash or a
// hang.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/GfxState.h"
#include "util/GList.h"
#include "util/GString.h"

using namespace texttest;
using zztest::EngineParams;

namespace {

// Elapsed time in seconds as a double. The steady clock is not moved when the system time is set,
// so a difference is never negative; t0 has to come from the same clock.
double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Two tests below walk this list, one composing each page and one running the queries on it. The
// entries set in V1 and J1 show the two-byte codes 1 and 2, which both tests map to "A" and
// U+3042, so a new code here needs a mapping there.
const char *const oddContents[] = {
    "0 0 0 0 0 0 cm BT /F1 10 Tf 100 700 Td (flat) Tj ET",
    "1e30 0 0 1e30 0 0 cm BT /F1 10 Tf 1 1 Td (huge) Tj ET",
    "BT /F1 10 Tf 0 0 0 0 100 700 Tm (singular) Tj ET",
    "BT /F1 10 Tf 1e300 0 0 1e300 100 700 Tm (enormous) Tj ET",
    "BT /F1 10 Tf 1e-300 0 0 1e-300 100 700 Tm (tiny) Tj ET",
    "BT /F1 0 Tf 100 700 Td (nosize) Tj ET",
    "BT /F1 10 Tf 0 Tz 100 700 Td (noscale) Tj ET",
    "BT /F1 10 Tf 1e30 Tc 100 700 Td (spaced) Tj ET",
    "BT /F1 1e38 Tf 100 700 Td (big) Tj ET",
    "BT /V1 10 Tf 0 0 0 0 100 700 Tm <0001 0002> Tj ET",
    "BT /V1 1e300 Tf 100 700 Td <0001 0002> Tj ET",
    "BT /J1 10 Tf 1 0 0 0 100 700 Tm <0001> Tj 0 -12 Td <0002> Tj ET",
    "BT /F1 10 Tf 0 1 -1 0 100 700 Tm (turned) Tj ET",
    "BT /F1 10 Tf 0.7 0.7 -0.7 0.7 100 700 Tm (slanted words here) Tj ET",
};

// Every query of the extractor on page 1, with arguments at the edges.
void everyQuery(CTextPDF &t, const std::wstring &query) {
  // Besides the extremes, {-1, INT_MAX} and {INT_MAX, 0} are the carets that MoveCaretPos itself
  // hands out for "before the page" and "after the page", so callers do pass them back in. {0, 0}
  // and {0, 3} are ordinary carets in the first word.
  const GPoint carets[] = {{INT_MIN, INT_MIN}, {-1, INT_MAX}, {0, 0}, {0, 3}, {INT_MAX, 0}, {INT_MAX, INT_MAX}};
  CPDFRect box;
  for (GPoint c : carets) {
    for (GPoint step : {GPoint{1, 0}, GPoint{-1, 0}, GPoint{2, 0}, GPoint{-2, 0}, GPoint{0, 1}, GPoint{0, -1},
                        GPoint{INT_MIN, INT_MAX}}) {
      // MoveCaretPos writes the new caret through its pointer. Each step works on a fresh copy, or
      // the later steps would start from an already moved caret and the edge value would be tried
      // only once.
      GPoint m = c;
      t.MoveCaretPos(1, step, &m, &box);
    }
    GPoint o = c;
    t.OffsetCaretPos(1, &o, INT_MAX);
    o = c;
    t.OffsetCaretPos(1, &o, 3);
    o = c;
    t.GetCaretBox(1, &o, &box);
    // All ordered pairs are tried, so ranges that end before they start and empty ranges are
    // included. The temporary unique_ptr deletes each returned selection at the end of the
    // statement and accepts a null result.
    for (GPoint d : carets) std::unique_ptr<CTextSelection>(t.SelectTextInRange(1, c, d, true));
    std::unique_ptr<CTextSelection>(t.SelectTextInWord(1, c, nullptr, nullptr));
  }
  GPoint caret;
  for (TFPoint p : {TFPoint{100, 700}, TFPoint{1e300, -1e300}, TFPoint{0, 0}}) {
    t.FindCaretPos(1, p, &caret, &box, 20, 10, false);
    t.FindCaretPos(1, p, &caret, &box, INT_MAX, INT_MAX, true);
  }
  // Eight numbers make the four pairs that the call counts: the whole int range, the plain 0 to 3,
  // the reversed 5 to 1, and an empty one at INT_MAX.
  const int pairs[] = {INT_MIN, INT_MAX, 0, 3, 5, 1, INT_MAX, INT_MAX};
  std::unique_ptr<CTextSelection>(t.SelectTextInCharRanges(1, pairs, 4, true));
  CPDFRect all{-1e300, -1e300, 1e300, 1e300};
  std::unique_ptr<CTextSelection>(t.SelectTextInRect(1, &all));
  for (int mode : {searchPhrase, searchEachTerm, searchAllTerms}) {
    for (bool ignore : {false, true}) {
      // The selection this search returns is owned here and deleted at once.
      std::unique_ptr<CTextSelection>(
          t.FindTextInPage(1, query.c_str(), false, false, mode, true, false, true, ignore));
      t.FastFindTextInPage(1, query.c_str(), true, true, mode, false, ignore);
    }
  }
  GList *links = t.ExtractURILinks(1, nullptr);
  // The list holds untyped pointers and deleting it does not delete the selections, so each is
  // cast back to its type and deleted first. The check on links covers a null result, for which
  // the delete after the loop does nothing.
  for (int i = 0; links && i < links->getLength(); ++i) delete static_cast<CTextSelection *>(links->get(i));
  delete links;
  std::unique_ptr<CTextSelection>(t.SelectTextInPage(1, false, -1, -1, false));
  std::unique_ptr<CTextSelection>(t.SelectTextInPage(1, false, INT_MAX, INT_MIN, true));
  std::unique_ptr<GString>(t.GetTextInPageAsXML(1, false, -1));
  std::unique_ptr<GString>(t.GetTextInPageAsXML(1, false, INT_MIN, INT_MAX));
  double x1, y1, x2, y2;
  // The same number serves as index on every level, so an index in range is also tried beneath a
  // parent that is out of range. The coordinates are outputs only and are not read, since a
  // refused call may leave them unset.
  for (int i : {INT_MIN, -1, 0, 1, INT_MAX}) {
    t.GetTextFlowBBox(1, i, &x1, &y1, &x2, &y2);
    t.GetTextColumnBBox(1, i, i, &x1, &y1, &x2, &y2);
    t.GetTextBlockBBox(1, i, i, i, &x1, &y1, &x2, &y2);
    t.GetTextBlockCount(1, i, i);
    t.GetTextBlockCount(1, -1, i);
    t.GetImageBlockBBox(1, i, &x1, &y1, &x2, &y2);
  }
}

} // namespace

TEST(TextBadInput, ActualTextAcrossLines) {
  EngineParams params;
  // In order: two characters for four glyphs on four lines; eight for eight glyphs spread 3, 2, 1
  // and 2; no replacement at all; a span nested in another; two EMC more than were opened; and a
  // lone byte order mark, which holds no character.
  const char *spans[] = {
      "/Span << /ActualText (AB) >> BDC (a) Tj 0 -20 Td (b) Tj 0 -20 Td (c) Tj 0 -20 Td (d) Tj EMC",
      "/Span << /ActualText (ABCDEFGH) >> BDC (abc) Tj 0 -20 Td (de) Tj 0 -20 Td (f) Tj 0 -20 Td (gh) Tj EMC",
      "/Span << /ActualText () >> BDC (abc) Tj 0 -20 Td (de) Tj EMC",
      "/Span << /ActualText (X) >> BDC /Span << /ActualText (YZ) >> BDC (ab) Tj 0 -20 Td (c) Tj EMC (d) Tj EMC",
      "/Span << /ActualText (XY) >> BDC EMC EMC EMC (ab) Tj",
      "/Span << /ActualText <FEFF> >> BDC (ab) Tj 0 -20 Td (cd) Tj EMC",
  };
  for (const char *span : spans) {
    std::string content = std::string("BT /F1 10 Tf 100 700 Td ") + span + " ET";
    std::vector<std::string> words = deviceWords(content);
    // Only the presence of words is required, even where the replacement is empty. How the
    // characters are shared among the lines is left open here.
    EXPECT_FALSE(words.empty()) << span;
  }
}

TEST(TextBadInput, GlyphsWithManyValues) {
  EngineParams params;
  DeviceOptions o;
  o.toUnicode = {{0x0001, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}}, {0x0002, {'z'}}};
  std::vector<std::string> words = deviceWords("BT /C1 10 Tf 100 700 Td <0001 0002 0001> Tj ET", o);
  ASSERT_EQ(words.size(), 1u);
  // Code 1 stands for twelve letters and is shown twice around the "z". Cut to eight values each
  // time, that makes at most 8 + 1 + 8 = 17 letters; uncut it would be 25.
  EXPECT_LE(words[0].size(), 17u);
  EXPECT_EQ(words[0].substr(0, 8), "abcdefgh");

  // Straight into the page: more than eight values are cut to eight; a
  // negative count is no value (U+FFFD for a code that is not 0).
  unsigned int u[20];
  for (int i = 0; i < 20; ++i) u[i] = 'a' + static_cast<unsigned>(i);
  TextCharInfo rec;
  rec.x = 10;
  rec.y = 10;
  rec.dx = 8;
  rec.ay = -8;
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, 1, nullptr);
  TextPage page(1);
  // The page has to be started and given the state's font before characters are added, and ended
  // before the word list is made.
  page.startPage(&state);
  page.updateFont(&state);
  page.addChar(&state, &rec, 1, 1, u, 20);
  page.addChar(&state, &rec, 1, 1, u, -3);
  // Code 0 without values adds no word, which is why three calls leave a list of two.
  page.addChar(&state, &rec, 0, 1, nullptr, 0);
  page.endPage();
  std::unique_ptr<TextWordList> list(page.makeWordList());
  // Without a font the size is 0, so no glyph shares a word with another.
  ASSERT_EQ(list->getLength(), 2);
  EXPECT_EQ(wordText(list->get(0)), "abcdefgh");
  EXPECT_EQ(wordText(list->get(1)), "\uFFFD");
}

TEST(TextBadInput, DegenerateAndHugeMatrices) {
  EngineParams params;
  for (const char *c : oddContents) {
    // The map gives codes 1 and 2 their Unicode values. No text is expected of these pages: the
    // test passes when composing returns, and the text is only put into the success message.
    ExtractedPage page(c, true, {{1, {0x41}}, {2, {0x3042}}});
    std::string text = page.composed();
    SUCCEED() << c << " -> " << text;
  }
}

// A run of glyphs with no break anywhere is cut into words of the longest
// length a word takes; no glyph is lost.
TEST(TextBadInput, RunWithoutBreaksIsCutIntoLongestWords) {
  EngineParams params;
  const int n = 150000;
  std::string run;
  for (int i = 0; i < n; ++i) run += static_cast<char>('a' + i % 26);
  // The tiny size keeps the run on the page: if no glyph is wider than the font size, 150,000 of
  // them take at most 300 points and end by x = 310.
  std::unique_ptr<TextPage> page = runDevice("BT /F1 0.002 Tf 10 700 Td (" + run + ") Tj ET");
  std::vector<const TextWord *> words = pageWords(page.get());
  // Three words of at most maxLength hold 150,000 glyphs only if maxLength is at least 50,000. A
  // change of that limit can change this count.
  ASSERT_EQ(words.size(), 3u);
  std::string joined;
  for (const TextWord *w : words) {
    EXPECT_LE(w->getLength(), TextWord::maxLength);
    joined += wordText(w);
  }
  // Comparing the joined text shows not just that the length is right, but that the pieces come in
  // order, with nothing dropped or doubled at the cuts.
  EXPECT_EQ(joined, run);
}

// Each page is composed. Its speed is for the benchmarks to watch; a hang
// meets the test runner's timeout.
TEST(TextBadInput, HundredThousandGlyphs) {
  EngineParams params;
  // A const int with a constant initializer can be read inside the lambdas below without being
  // captured; they would not compile if it were an ordinary variable.
  const int n = 100000;
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"one long line",
       [] {
         std::string s = "BT /F1 0.005 Tf 10 700 Td (";
         for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
         return s + ") Tj ET";
       }()},
      {"lines drawn backwards",
       [] {
         std::string s = "BT /F1 2.5 Tf 600 780 Td ";
         // After 199 steps of 2.8 to the left the pen has gone back 557.2 points. Every 200th
         // glyph undoes exactly that and drops 1.5, so 500 lines run from y = 780 down to 31.5.
         for (int i = 0; i < n; ++i) s += i % 200 == 199 ? "(x) Tj 557.2 -1.5 Td " : "(x) Tj -2.8 0 Td ";
         return s + "ET";
       }()},
      {"alternating baselines",
       [] {
         std::string s = "BT /F1 8 Tf 10 500 Td ";
         // Even glyphs sit at y = 400 and odd ones at 500, while x creeps on by 0.006. The 100,000
         // steps cover 600 points, from 10 to 610, so neighbours on a line overlap almost wholly.
         for (int i = 0; i < n; ++i) s += i % 2 ? "0.006 100 Td (b) Tj " : "0.006 -100 Td (a) Tj ";
         return s + "ET";
       }()},
      {"one place",
       [] {
         std::string s = "BT /F1 10 Tf 100 700 Td ";
         // A number in a TJ array moves the pen back by thousandths of the font size: 556 at 10
         // points is 5.56, which cancels the advance of a glyph that wide and stacks the letters.
         for (int i = 0; i < n; ++i) s += i % 2 ? "[(a) 556] TJ " : "[(b) 556] TJ ";
         return s + "ET";
       }()},
      {"blocks of two lines", zztest::blockGridPage(3800, 5).content},
  };
  for (const Case &c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    ExtractedPage page(c.content);
    std::string text = page.composed();
    double s = secondsSince(t0);
    std::printf("%s: %zu bytes of text in %.1f s\n", c.what, text.size(), s);
  }
}

TEST(TextBadInput, QueriesAtTheEdges) {
  EngineParams params;
  std::wstring longQuery(3000, L'a');
  for (const char *c : oddContents) {
    for (bool sorting : {true, false}) {
      ExtractedPage page(c, sorting, {{1, {0x41}}, {2, {0x3042}}});
      everyQuery(page.extractor(), L"a");
      everyQuery(page.extractor(), longQuery);
    }
  }
  // A word of 1,500 characters: its text is cut at 999 everywhere.
  std::string word(1500, 'a');
  // At size 0.3 a Courier glyph is 0.18 points wide, so the long word spans 270 points, from 20 to
  // 290, and stays on one line with the "b".
  ExtractedPage page("BT /F2 0.3 Tf 20 700 Td (" + word + " b) Tj ET");
  CTextPDF &t = page.extractor();
  ASSERT_EQ(t.GetWordCount(1), 2);
  everyQuery(t, longQuery);
  std::unique_ptr<CTextSelection> all(t.SelectTextInRange(1, GPoint{0, 0}, GPoint{1, 1}, true));
  ASSERT_NE(all, nullptr);
  // The cut word, one blank and the "b" make 1,001 characters, though the range covers all 1,500
  // glyphs of the first word.
  EXPECT_EQ(all->GetTextLength(), 999 + 1 + 1);
  GPoint caret{0, 0};
  // Offsets count the same cut text: 999, the blank and the "b" lead to the end of word 1. Counted
  // over the full word, 1,001 would still lie inside word 0.
  EXPECT_EQ(t.OffsetCaretPos(1, &caret, 1001), 1);
  EXPECT_EQ(caret.x, 1);
  EXPECT_EQ(caret.y, 1);
  std::unique_ptr<GString> xml(t.GetTextInPageAsXML(1, false, -1));
  ASSERT_NE(xml, nullptr);
  std::string x = xml->getCString();
  EXPECT_NE(x.find(std::string(999, 'a') + " b<"), std::string::npos);
  EXPECT_EQ(x.find(std::string(1000, 'a')), std::string::npos);
  // The query is cut at 1,023 characters: a longer run of the word's
  // letters still matches the cut query.
  std::unique_ptr<CTextSelection> hit(
      t.FindTextInPage(1, longQuery.c_str(), false, false, searchEachTerm, false, true, false, false));
  ASSERT_NE(hit, nullptr);
  // The match is longer than 999, so the search compares against the whole word; the cut at 999
  // applies to the text handed out, not to the carets of a hit.
  EXPECT_EQ(hit->GetRange(0)->end.y - hit->GetRange(0)->start.y, 1023);
}
