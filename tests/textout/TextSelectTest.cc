// Selecting text: between carets, several ranges, one word, character
// offsets and rectangles, with the composed text's separators and hyphen
// rules; and the offsets that selection, carets and the composed text
// share.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "util/GString.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

std::string text(const CTextSelection *s) {
  if (!s) return "<null>";
  std::vector<unsigned> u;
  for (int i = 0; i < s->GetTextLength(); ++i) u.push_back(static_cast<unsigned>(s->GetText()[i]));
  return utf8(u.data(), static_cast<int>(u.size()));
}

std::string lines(const std::vector<std::string> &ls, const std::string &font = "F2") {
  std::string s;
  for (size_t i = 0; i < ls.size(); ++i) s += showAt(font, 10, 72, 700 - 12.0 * static_cast<double>(i), ls[i]);
  return s;
}

// Glyphs of the composite font: a soft hyphen, a letter, and characters of
// mixed directions.
const std::map<int, std::vector<unsigned>> glyphs = {
    {0x01, {'d'}}, {0x02, {'a'}}, {0x03, {0x00AD}}, {0x04, {'3'}}, {0x05, {'-'}}, {0x06, {'x'}},
};

using Sel = std::unique_ptr<CTextSelection>;

} // namespace

TEST(TextSelect, BetweenCarets) {
  EngineParams params;
  ExtractedPage page(lines({"alpha beta.", "gamma delta"}));
  CTextPDF &t = page.extractor();
  struct Case {
    const char *what;
    GPoint start, end;
    const char *text; // nullptr: nothing selected
    int boxes;
  } cases[] = {
      {"inside one word", {0, 1}, {0, 4}, "lph", 1},
      {"across a paragraph end", {0, 2}, {2, 3}, "pha beta.\r\ngam", 2},
      {"carets in reverse", {2, 3}, {0, 2}, "pha beta.\r\ngam", 2},
      {"one line, one box", {0, 0}, {1, 5}, "alpha beta.", 1},
      {"the whole page", {0, 0}, {3, 5}, "alpha beta.\r\ngamma delta", 2},
      {"clamped carets", {-5, -5}, {99, 99}, "alpha beta.\r\ngamma delta", 2},
      {"a word's end to the next word's start", {0, 5}, {1, 0}, nullptr, 0},
      {"equal carets", {1, 2}, {1, 2}, nullptr, 0},
  };
  for (const Case &c : cases) {
    Sel s(t.SelectTextInRange(1, c.start, c.end, true));
    if (!c.text) {
      EXPECT_EQ(s, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(text(s.get()), c.text) << c.what;
    EXPECT_EQ(s->GetWordBBox2Size(), c.boxes) << c.what;
    ASSERT_EQ(s->GetRangeSize(), 1) << c.what;
    EXPECT_EQ(s->GetPage(), 1);
  }
  // Without text only the boxes; the box of a run lies on its line.
  Sel s(t.SelectTextInRange(1, GPoint{0, 0}, GPoint{1, 5}, false));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetTextLength(), 0);
  CPDFRect b;
  s->GetBoundingBox(&b);
  EXPECT_NEAR(b.x1, 72, 1e-6);
  EXPECT_NEAR(b.x2, 72 + 6 * 11, 1e-6);
  EXPECT_LT(b.y1, 700);
  EXPECT_GT(b.y2, 700);
  EXPECT_EQ(t.SelectTextInRange(0, GPoint{0, 0}, GPoint{1, 5}, true), nullptr);
  EXPECT_EQ(t.SelectTextInRange(2, GPoint{0, 0}, GPoint{1, 5}, true), nullptr);
}

TEST(TextSelect, HyphensAndSoftHyphens) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    bool sorting;
    const char *text;
  } cases[] = {
      // In reading order the lines of a paragraph run on: the hyphen joins.
      {"infor- mation, in reading order", lines({"infor-", "mation here"}), true, "information here"},
      // In content order the line break stays; the word is followed by a
      // space (its script separates words), so the hyphen stays too.
      {"infor- mation, content order", lines({"infor-", "mation here"}), false, "infor-\r\nmation here"},
      {"a hyphen after a digit", lines({"pages 3-", "4 follow"}), true, "pages 3-4 follow"},
      {"a soft hyphen ends a word", "BT /C1 10 Tf 72 700 Td <0001 0002 0003> Tj ET", true, "da"},
      {"a lone soft hyphen", "BT /C1 10 Tf 72 700 Td <0003> Tj ET", true, "\u00AD"},
      {"a soft hyphen inside a word", "BT /C1 10 Tf 72 700 Td <0001 0003 0002> Tj ET", true, "d\u00ADa"},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.content, c.sorting, glyphs);
    Sel s(page.extractor().SelectTextInRange(1, GPoint{0, 0}, GPoint{INT_MAX, INT_MAX}, true));
    EXPECT_EQ(text(s.get()), c.text) << c.what;
  }
  // A selection that ends just after a soft hyphen inside a word drops it.
  ExtractedPage page("BT /C1 10 Tf 72 700 Td <0001 0002 0003 0006> Tj ET", true, glyphs);
  Sel s(page.extractor().SelectTextInRange(1, GPoint{0, 0}, GPoint{0, 3}, true));
  EXPECT_EQ(text(s.get()), "da");
}

// A word whose glyphs turn (each two degrees more than the one before) has
// no one direction: each character gets a box of its own.
TEST(TextSelect, MixedDirections) {
  EngineParams params;
  ExtractedPage page("BT /F2 10 Tf 1 0 0 1 72 700 Tm (a) Tj 0.99939 0.0349 -0.0349 0.99939 78 700 Tm (b) Tj "
                     "0.99756 0.06976 -0.06976 0.99756 84 700.2 Tm (c) Tj ET");
  CTextPDF &t = page.extractor();
  int rotation = 0;
  page.withEntry([&](CTextPageCacheEntry *e) {
    ASSERT_EQ(e->words->getLength(), 1);
    rotation = e->words->get(0)->getRotation();
  });
  ASSERT_EQ(rotation, -1);
  Sel s(t.SelectTextInRange(1, GPoint{0, 0}, GPoint{0, 3}, true));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(text(s.get()), "abc");
  EXPECT_EQ(s->GetWordBBox2Size(), 3);
}

TEST(TextSelect, RangesWordsOffsetsAndRectangles) {
  EngineParams params;
  ExtractedPage page(lines({"alpha beta.", "gamma delta"}));
  CTextPDF &t = page.extractor();

  // Two ranges: the parts are joined without a separator, the second in a
  // box of its own.
  CTextSelection ranges(1);
  ranges.AddRange({0, 0}, {0, 5});
  ranges.AddRange({3, 0}, {3, 5});
  Sel joined(t.SelectTextInRanges(&ranges, true));
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(text(joined.get()), "alphadelta");
  EXPECT_EQ(joined->GetWordBBox2Size(), 2);
  EXPECT_EQ(joined->GetRangeSize(), 0);
  ranges.AddRange({1, 5}, {2, 0}); // selects nothing: the whole result goes
  EXPECT_EQ(t.SelectTextInRanges(&ranges, true), nullptr);
  CTextSelection none(1);
  EXPECT_EQ(t.SelectTextInRanges(&none, true), nullptr);
  CTextSelection badPage(7);
  badPage.AddRange({0, 0}, {0, 5});
  EXPECT_EQ(t.SelectTextInRanges(&badPage, true), nullptr);

  GPoint ws{-1, -1}, we{-1, -1};
  Sel word(t.SelectTextInWord(1, GPoint{1, 2}, &ws, &we));
  EXPECT_EQ(text(word.get()), "beta.");
  EXPECT_EQ(ws.x, 1);
  EXPECT_EQ(ws.y, 0);
  EXPECT_EQ(we.x, 1);
  EXPECT_EQ(we.y, 5);
  EXPECT_EQ(t.SelectTextInWord(1, GPoint{4, 0}, nullptr, nullptr), nullptr);

  // "alpha beta.\r\ngamma delta": offsets 0-5, 6-11, 13-18, 19-24.
  struct Offsets {
    const char *what;
    std::vector<int> pairs;
    const char *text;
    GPoint start, end;
  } offsetCases[] = {
      {"the first word", {0, 5}, "alpha", {0, 0}, {0, 5}},
      {"inside the line break", {12, 15}, "ga", {2, 0}, {2, 2}},
      {"across the line break", {8, 15}, "ta.\r\nga", {1, 2}, {2, 2}},
      {"into the blank", {6, 12}, "beta.", {1, 0}, {1, 5}},
      {"to the end", {19, 1000}, "delta", {3, 0}, {3, 5}},
      {"two pairs", {0, 1, 19, 20}, "ad", {0, 0}, {0, 1}},
      {"a pair past the text is skipped", {0, 5, 500, 600}, "alpha", {0, 0}, {0, 5}},
      {"nothing selected", {5, 5}, nullptr, {}, {}},
      {"only past the text", {500, 600}, nullptr, {}, {}},
      {"extreme offsets", {INT_MIN, INT_MAX}, "alpha beta.\r\ngamma delta", {0, 0}, {3, 5}},
  };
  for (const Offsets &c : offsetCases) {
    Sel s(t.SelectTextInCharRanges(1, c.pairs.data(), static_cast<int>(c.pairs.size() / 2), true));
    if (!c.text) {
      EXPECT_EQ(s, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(text(s.get()), c.text) << c.what;
    ASSERT_EQ(s->GetRangeSize(), static_cast<int>(c.pairs.size() / 2) - (c.pairs.size() > 2 && c.pairs[2] >= 500))
        << c.what;
    EXPECT_EQ(s->GetRange(0)->start.x, c.start.x) << c.what;
    EXPECT_EQ(s->GetRange(0)->start.y, c.start.y) << c.what;
    EXPECT_EQ(s->GetRange(0)->end.x, c.end.x) << c.what;
    EXPECT_EQ(s->GetRange(0)->end.y, c.end.y) << c.what;
  }
  EXPECT_EQ(t.SelectTextInCharRanges(1, nullptr, 1, true), nullptr);

  // Rectangles in page space: words wholly inside.
  struct Rect {
    const char *what;
    CPDFRect r;
    const char *text;
    int boxes;
  } rectCases[] = {
      {"the first line", {60, 695, 200, 710}, "alpha beta.", 1},
      {"the first words of both lines", {60, 680, 104, 710}, "alpha\r\ngamma", 2},
      {"a word cut by the edge", {60, 680, 100, 710}, nullptr, 0},
      {"a point", {80, 700, 80, 700}, nullptr, 0},
  };
  for (Rect &c : rectCases) {
    Sel s(t.SelectTextInRect(1, &c.r));
    if (!c.text) {
      EXPECT_EQ(s, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(text(s.get()), c.text) << c.what;
    EXPECT_EQ(s->GetWordBBox2Size(), c.boxes) << c.what;
  }
  EXPECT_EQ(t.SelectTextInRect(1, nullptr), nullptr);

  // Normalising: clamped into the list and ordered.
  page.withEntry([](CTextPageCacheEntry *e) {
    GPoint a{9, 9}, b{-1, 2};
    CTextPDF::NormalizeTextRange(e->words, a, b);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 2);
    EXPECT_EQ(b.x, 3);
    EXPECT_EQ(b.y, 5);
  });
}

namespace {

// Each word's offsets, found in the whole page's selected text one after
// the other, select that word again and lead a caret from the page start
// to its end.
void checkOffsets(CTextPDF &t, int page, const std::string &what) {
  int nWords = t.GetWordCount(page);
  ASSERT_GT(nWords, 0) << what;
  Sel all(t.SelectTextInRange(page, GPoint{0, 0}, GPoint{INT_MAX, INT_MAX}, true));
  ASSERT_NE(all, nullptr) << what;
  std::wstring whole(all->GetText(), static_cast<size_t>(all->GetTextLength()));
  size_t pos = 0;
  for (int i = 0; i < nWords; ++i) {
    GPoint s, e;
    Sel w(t.SelectTextInWord(page, GPoint{i, 0}, &s, &e));
    std::wstring word = w ? std::wstring(w->GetText(), static_cast<size_t>(w->GetTextLength())) : L"";
    size_t at = whole.find(word, pos);
    ASSERT_NE(at, std::wstring::npos) << what << " word " << i;
    pos = at + word.size();
    if (word.empty()) continue;
    int pair[2] = {static_cast<int>(at), static_cast<int>(pos)};
    Sel back(t.SelectTextInCharRanges(page, pair, 1, true));
    ASSERT_NE(back, nullptr) << what << " word " << i;
    EXPECT_EQ(std::wstring(back->GetText(), static_cast<size_t>(back->GetTextLength())), word) << what << " " << i;
    EXPECT_EQ(back->GetRange(0)->start.x, i) << what;
    EXPECT_EQ(back->GetRange(0)->start.y, 0) << what;
    GPoint caret{0, 0};
    ASSERT_EQ(t.OffsetCaretPos(page, &caret, static_cast<int>(pos)), 1) << what << " word " << i;
    EXPECT_EQ(caret.x, i) << what;
    EXPECT_EQ(caret.y, static_cast<int>(word.size())) << what << " word " << i;
  }
  EXPECT_EQ(pos, whole.size()) << what;
  GPoint caret{0, 0};
  EXPECT_EQ(t.OffsetCaretPos(page, &caret, static_cast<int>(whole.size()) + 1), 0) << what;
}

} // namespace

TEST(TextSelect, OffsetsAgree) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    bool sorting;
  } cases[] = {
      {"two columns", zztest::twoColumnPage(120, 5).content, true},
      {"two columns in content order", zztest::twoColumnPage(120, 5).content, false},
      {"paragraphs and hyphens", lines({"The end.", "Next infor-", "mation 3-", "4 items, Mr.", "Smith"}), true},
      {"soft hyphens", "BT /C1 10 Tf 72 700 Td <0001 0002 0003> Tj 0 -12 Td <0002 0003 0001> Tj ET", true},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.content, c.sorting, glyphs);
    checkOffsets(page.extractor(), 1, c.what);
  }
  for (const char *pdf : {"one-column.pdf", "two-column.pdf"}) {
    PDFDoc doc(new GString((std::string(ZZ_TEXT_DATA_DIR) + "/" + pdf).c_str()));
    ASSERT_TRUE(doc.isOk());
    CTextPDF t(&doc);
    checkOffsets(t, 1, pdf);
  }
}
