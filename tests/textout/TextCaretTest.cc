// Carets: page and text space at every rotation, the caret nearest to a
// point, moving by characters, words and lines, advancing through the
// composed text, caret boxes, and the word geometry helpers.
#include <gtest/gtest.h>

#include <climits>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "pdf/core/PDFRectangle.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

// Courier at 10 points: every glyph is 6 points wide, so boundary k of a
// word drawn at x lies at x + 6k.
const std::string twoLines = showAt("F2", 10, 72, 700, "alpha beta.") + showAt("F2", 10, 72, 686, "gamma delta");

// The extra entries follow the media box, so a test can add a crop box and a rotation to the same
// 612 by 792 page.
std::string pageBoxes(const std::string &extra) { return "/MediaBox [0 0 612 792] " + extra; }

} // namespace

TEST(TextCaret, PageAndTextSpace) {
  PDFRectangle crop(10, 20, 610, 800);
  struct Case {
    // Angles outside 0 to 270 must be reduced to a quarter turn first: -90 acts as 270, 450 as 90
    // and 360 as 0. At 0 degrees the point is (110 - 10, 800 - 220) = (100, 580); at 90 it is (220
    // - 20, 110 - 10) = (200, 100).
    int rotate;
    double tx, ty; // (110, 220) in text space
  } cases[] = {
      {0, 100, 580},   {90, 200, 100},  {180, 500, 200}, {270, 580, 500},
      {-90, 580, 500}, {450, 200, 100}, {360, 100, 580},
  };
  for (const Case &c : cases) {
    TFPoint t = CTextPDF::PG2TP(&crop, c.rotate, TFPoint{110, 220});
    EXPECT_DOUBLE_EQ(t.x, c.tx) << c.rotate;
    EXPECT_DOUBLE_EQ(t.y, c.ty) << c.rotate;
    TFPoint p = CTextPDF::TP2PG(&crop, c.rotate, TFPoint{c.tx, c.ty});
    EXPECT_DOUBLE_EQ(p.x, 110) << c.rotate;
    EXPECT_DOUBLE_EQ(p.y, 220) << c.rotate;
    double x, y;
    CTextPDF::TP2PG(&crop, c.rotate, c.tx, c.ty, &x, &y);
    EXPECT_DOUBLE_EQ(x, 110);
    EXPECT_DOUBLE_EQ(y, 220);
  }
  // The crop box's corner (x1 + 10, y1 + 20) of a page turned by 90
  // degrees is the text point (20, 10).
  TFPoint t = CTextPDF::PG2TP(&crop, 90, TFPoint{20, 40});
  EXPECT_DOUBLE_EQ(t.x, 20);
  EXPECT_DOUBLE_EQ(t.y, 10);

  // Rectangles convert corner by corner, not reordered.
  CPDFRect r{110, 220, 130, 250};
  // Text space counts y downwards, so the corner that was lower on the page gets the larger y: 220
  // becomes 580 and 250 becomes 550. Code that uses the result cannot assume y1 <= y2.
  CTextPDF::PG2TP(&crop, 0, &r);
  EXPECT_DOUBLE_EQ(r.x1, 100);
  EXPECT_DOUBLE_EQ(r.y1, 580);
  EXPECT_DOUBLE_EQ(r.x2, 120);
  EXPECT_DOUBLE_EQ(r.y2, 550);
  // This is the way back from text space to page space, done in place, so it restores the
  // rectangle converted just above.
  CTextPDF::GetWordBBox(&r, &crop, 0);
  EXPECT_DOUBLE_EQ(r.x1, 110);
  EXPECT_DOUBLE_EQ(r.y1, 220);
  EXPECT_DOUBLE_EQ(r.x2, 130);
  EXPECT_DOUBLE_EQ(r.y2, 250);

  // A parallelogram: three points converted, the edges from the new
  // origin.
  CParallelogram g;
  g.origin = {110, 220};
  g.u = {0, 10};
  g.v = {30, 0};
  // The origin goes to (200, 100). The tip of u, (110, 230), goes to (210, 100), which leaves the
  // edge (10, 0); the tip of v, (140, 220), goes to (200, 130), which leaves (0, 30). Converting
  // the edges as if they were points would add the crop offset to them.
  CTextPDF::PG2TP(&crop, 90, &g);
  EXPECT_DOUBLE_EQ(g.origin.x, 200);
  EXPECT_DOUBLE_EQ(g.origin.y, 100);
  EXPECT_DOUBLE_EQ(g.u.x, 10);
  EXPECT_DOUBLE_EQ(g.u.y, 0);
  EXPECT_DOUBLE_EQ(g.v.x, 0);
  EXPECT_DOUBLE_EQ(g.v.y, 30);
  CTextPDF::TP2PG(&crop, 90, &g);
  EXPECT_DOUBLE_EQ(g.origin.x, 110);
  EXPECT_DOUBLE_EQ(g.v.x, 30);
  EXPECT_DOUBLE_EQ(g.u.y, 10);
}

TEST(TextCaret, NearestCaret) {
  EngineParams params;
  // The words span x = 72 to 102, 108 to 132 and 138 to 168; "delta" is word 3, as words are
  // numbered through the page and not per line.
  ExtractedPage page(showAt("F2", 10, 72, 700, "alpha beta gamma") + showAt("F2", 10, 72, 600, "delta"));
  CTextPDF &text = page.extractor();
  struct Case {
    const char *what;
    double x, y;
    // When set, the character under the point is chosen, not the nearest boundary. At x = 77 the
    // point is 5/6 into the first glyph: the nearest boundary is 1, but the character is 0.
    bool byChar;
    int found, word, ch;
  } cases[] = {
      {"inside a word", 80, 703, false, 1, 0, 1},
      {"inside, nearest boundary", 77, 703, false, 1, 0, 1},
      {"inside, nearest character", 77, 703, true, 1, 0, 0},
      {"inside, the next character", 79.5, 703, true, 1, 0, 1},
      {"right of the line's last word", 175, 703, false, 1, 2, 5},
      {"too far right", 196, 703, false, 0, 0, 0},
      {"below the ascent line: nearest line", 80, 691, false, 1, 0, 1},
      {"nearest line, no word near", 300, 691, false, 0, 0, 0},
      {"between the lines", 80, 650, false, 0, 0, 0},
      {"second line", 80, 603, false, 1, 3, 1},
  };
  for (const Case &c : cases) {
    // No case expects -7, so a call that reports success without setting the caret fails the
    // checks below.
    GPoint caret{-7, -7};
    CPDFRect box;
    int found = text.FindCaretPos(1, TFPoint{c.x, c.y}, &caret, &box, 20, 10, c.byChar);
    EXPECT_EQ(found, c.found) << c.what;
    // Without a hit there is no caret or box to check; a wrong result has already been reported
    // above.
    if (!found || !c.found) continue;
    EXPECT_EQ(caret.x, c.word) << c.what;
    EXPECT_EQ(caret.y, c.ch) << c.what;
    // The caret box runs from the ascent down to the descent at the
    // boundary.
    double x = c.word == 3 ? 72 : c.word == 2 ? 138 : 72;
    EXPECT_NEAR(box.x1, x + 6 * c.ch, 1e-6) << c.what;
    EXPECT_NEAR(box.x2, x + 6 * c.ch, 1e-6) << c.what;
    EXPECT_GT(box.y1, box.y2) << c.what;
  }
  GPoint caret;
  // Pages are numbered from 1 and this document has one, so 0 and 2 are refused. A null caret is
  // refused too, while a null box is accepted, as the last of these calls shows.
  EXPECT_EQ(text.FindCaretPos(0, TFPoint{80, 703}, &caret, nullptr, 20, 10, false), 0);
  EXPECT_EQ(text.FindCaretPos(2, TFPoint{80, 703}, &caret, nullptr, 20, 10, false), 0);
  EXPECT_EQ(text.FindCaretPos(1, TFPoint{80, 703}, nullptr, nullptr, 20, 10, false), 0);
  EXPECT_EQ(text.FindCaretPos(1, TFPoint{80, 703}, &caret, nullptr, 20, 10, false), 1);

  CPDFRect first;
  EXPECT_EQ(text.FindCaretPosFirst(1, &caret, &first), 1);
  EXPECT_EQ(caret.x, 0);
  EXPECT_EQ(caret.y, 0);
  EXPECT_DOUBLE_EQ(first.x1, 72);

  ExtractedPage empty("");
  EXPECT_EQ(empty.extractor().FindCaretPosFirst(1, &caret, nullptr), 0);
  EXPECT_EQ(empty.extractor().FindCaretPos(1, TFPoint{80, 703}, &caret, nullptr, 20, 10, false), 0);
}

// The same point of a word is found on a page turned any way, and its
// caret box comes back in page space.
TEST(TextCaret, RotatedPages) {
  EngineParams params;
  for (int rotate : {0, 90, 180, 270, -90}) {
    ExtractedPage page(showAt("F2", 10, 72, 700, "alpha beta"), true, {},
                       pageBoxes("/CropBox [10 20 600 780] /Rotate " + std::to_string(rotate)));
    GPoint caret;
    CPDFRect box;
    // The point is given in unrotated page space. It lies 2 points into "beta", which starts at
    // 108, so boundary 0 is nearest at every rotation.
    ASSERT_EQ(page.extractor().FindCaretPos(1, TFPoint{110, 703}, &caret, &box, 20, 10, false), 1) << rotate;
    EXPECT_EQ(caret.x, 1) << rotate;
    EXPECT_EQ(caret.y, 0) << rotate;
    EXPECT_NEAR(box.x1, 108, 1e-6) << rotate;
    EXPECT_NEAR(box.x2, 108, 1e-6) << rotate;
    EXPECT_GT(box.y1, 700) << rotate;
    EXPECT_LT(box.y2, 700) << rotate;
    GPoint c{1, 2};
    // Boundary 2 of "beta" is at 108 + 2 * 6 = 120.
    ASSERT_EQ(page.extractor().GetCaretBox(1, &c, &box), 1);
    EXPECT_NEAR(box.x1, 120, 1e-6) << rotate;
  }
}

TEST(TextCaret, Moving) {
  EngineParams params;
  ExtractedPage page(twoLines);
  CTextPDF &text = page.extractor();
  ASSERT_EQ(text.GetWordCount(1), 4);
  struct Case {
    const char *what;
    // A step of 1 or -1 in x moves by a character, 2 or -2 by a word, and 1 or -1 in y by a line;
    // other steps, or both directions at once, only clamp the caret. Clamping comes before moving:
    // {INT_MAX, 0} first becomes {3, 5}, and a step left then gives {3, 4}. A word back goes to
    // the end of the previous word, not to its start.
    GPoint caret, step;
    int result;
    GPoint expected;
  } cases[] = {
      {"right from a word's end before a space", {0, 5}, {1, 0}, 1, {1, 0}},
      {"right inside a word", {0, 2}, {1, 0}, 1, {0, 3}},
      {"right from a line's end", {1, 5}, {1, 0}, 1, {2, 0}},
      {"left from a word's start", {1, 0}, {-1, 0}, 1, {0, 5}},
      {"left from the first word", {0, 0}, {-1, 0}, caretBeforePage, {-1, INT_MAX}},
      {"right past the last word", {3, 5}, {1, 0}, caretAfterPage, {INT_MAX, 0}},
      {"a word on", {0, 2}, {2, 0}, 1, {1, 0}},
      {"a word back", {1, 2}, {-2, 0}, 1, {0, 5}},
      {"a word back from the first", {0, 2}, {-2, 0}, caretBeforePage, {-1, INT_MAX}},
      {"a word on from the last", {3, 2}, {2, 0}, caretAfterPage, {INT_MAX, 0}},
      {"a line up from the first", {0, 2}, {0, -1}, caretBeforePage, {-1, INT_MAX}},
      {"a line down from the last", {2, 2}, {0, 1}, caretAfterPage, {INT_MAX, 0}},
      {"no step: clamped", {1, 99}, {0, 0}, 1, {1, 5}},
      {"an unknown step", {1, 2}, {3, 0}, 1, {1, 2}},
      {"left from after the page", {INT_MAX, 0}, {-1, 0}, 1, {3, 4}},
      {"right from before the page", {-1, INT_MAX}, {1, 0}, 1, {0, 1}},
      {"both steps: nothing moves", {1, 2}, {1, 1}, 1, {1, 2}},
      {"extreme caret and step", {INT_MIN, INT_MIN}, {INT_MIN, 0}, 1, {0, 0}},
  };
  for (const Case &c : cases) {
    GPoint caret = c.caret;
    CPDFRect box;
    EXPECT_EQ(text.MoveCaretPos(1, c.step, &caret, &box), c.result) << c.what;
    EXPECT_EQ(caret.x, c.expected.x) << c.what;
    EXPECT_EQ(caret.y, c.expected.y) << c.what;
    // A move off the page leaves a caret that belongs to no word, so there is no box position to
    // compare.
    if (c.result == 1) {
      // Both lines are laid out alike: words 0 and 2 start at 72, words 1 and 3 at 108.
      double x = (caret.x == 1 ? 108 : caret.x == 3 ? 108 : 72) + 6 * caret.y;
      EXPECT_NEAR(box.x1, x, 1e-6) << c.what;
    }
  }
  // A line down lands on the boundary of the next line nearest to the
  // caret box.
  GPoint caret{0, 2};
  CPDFRect box;
  // A move by lines takes its horizontal position from the box, so the box has to be filled for
  // the current caret first. Here boundary 2 is at x = 84, which is also boundary 2 of "gamma".
  ASSERT_EQ(text.GetCaretBox(1, &caret, &box), 1);
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{0, 1}, &caret, &box), 1);
  EXPECT_EQ(caret.x, 2);
  EXPECT_EQ(caret.y, 2);
  EXPECT_NEAR(box.x1, 84, 1e-6);
  EXPECT_LT(box.y1, 700);
  // The box written by the move down is the input of this move up, which therefore returns to the
  // caret it started from.
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{0, -1}, &caret, &box), 1);
  EXPECT_EQ(caret.x, 0);
  EXPECT_EQ(caret.y, 2);

  // Under the page lock the line is chosen directly.
  CTextPageCacheEntry *e = text.LockTextInPage(1, true, true, true);
  ASSERT_NE(e, nullptr);
  box = {95, 690, 95, 682};
  EXPECT_EQ(text.FindCaretPosAtLine(1, 1, &caret, &box), 1);
  EXPECT_EQ(caret.x, 2);
  EXPECT_EQ(caret.y, 4);
  EXPECT_EQ(text.FindCaretPosAtLine(1, 2, &caret, &box), 0);
  // The unlock takes the entry that the lock returned, and each lock needs its own.
  text.UnlockTextInPage(1, e);

  // Without words the caret leaves the page in the step's direction.
  ExtractedPage empty("");
  caret = {0, 0};
  EXPECT_EQ(empty.extractor().MoveCaretPos(1, GPoint{-1, 0}, &caret, &box), caretBeforePage);
  EXPECT_EQ(caret.x, -1);
  EXPECT_EQ(empty.extractor().MoveCaretPos(1, GPoint{0, 1}, &caret, &box), caretAfterPage);
  EXPECT_EQ(caret.x, INT_MAX);
  // Unlike FindCaretPos, a move needs the box as well as the caret, and gives 0 when either is
  // null. Page 3 does not exist.
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{1, 0}, nullptr, &box), 0);
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{1, 0}, &caret, nullptr), 0);
  EXPECT_EQ(text.MoveCaretPos(3, GPoint{1, 0}, &caret, &box), 0);
}

// Words of a script written without spaces touch: the end of one is the
// start of the next, so a caret step crosses it without stopping twice.
TEST(TextCaret, MovingAcrossGluedWords) {
  EngineParams params;
  const std::map<int, std::vector<unsigned>> kana = {{0x10, {0x3042}}, {0x11, {0x3044}}, {0x12, {0x3046}}};
  // The two-byte codes map to kana. The change from 10 to 14 points splits the run into two words
  // of two glyphs each, with no blank between them.
  ExtractedPage page("BT /C1 10 Tf 72 700 Td <0010 0011> Tj /C1 14 Tf <0012 0010> Tj ET", true, kana);
  CTextPDF &text = page.extractor();
  ASSERT_EQ(text.GetWordCount(1), 2);
  CPDFRect box;
  // Caret {0, 2} and caret {1, 0} mark the same place here. A step right therefore goes on to {1,
  // 1}, where words parted by a blank would stop at {1, 0}; a step left from {1, 0} gives {0, 1}
  // likewise.
  GPoint caret{0, 2};
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{1, 0}, &caret, &box), 1);
  EXPECT_EQ(caret.x, 1);
  EXPECT_EQ(caret.y, 1);
  caret = {1, 0};
  EXPECT_EQ(text.MoveCaretPos(1, GPoint{-1, 0}, &caret, &box), 1);
  EXPECT_EQ(caret.x, 0);
  EXPECT_EQ(caret.y, 1);
}

TEST(TextCaret, Offsets) {
  EngineParams params;
  // "alpha beta.\r\ngamma delta": the full stop ends a paragraph.
  for (bool sorting : {true, false}) {
    ExtractedPage page(twoLines, sorting);
    CTextPDF &text = page.extractor();
    struct Case {
      const char *what;
      GPoint caret;
      // The text has 5 + 1 + 5 + 2 + 5 + 1 + 5 = 24 characters, so 24 reaches the end and 25
      // fails. The line break counts as two: stopping after one of them or after both gives the
      // start of the next word. Counts below 1 fail, and a failed call leaves the caret as it was.
      // A caret past its word is clamped, but one before the page is refused.
      int count, result;
      GPoint expected;
    } cases[] = {
        {"across a blank", {0, 5}, 1, 1, {1, 0}},
        {"inside a word", {0, 1}, 3, 1, {0, 4}},
        {"into a line break", {1, 5}, 1, 1, {2, 0}},
        {"across a line break", {1, 5}, 2, 1, {2, 0}},
        {"past a line break", {1, 5}, 3, 1, {2, 1}},
        {"to the page's end", {0, 0}, 24, 1, {3, 5}},
        {"past the page's end", {0, 0}, 25, 0, {0, 0}},
        {"no count", {0, 0}, 0, 0, {0, 0}},
        {"backwards", {1, 2}, -1, 0, {1, 2}},
        {"a caret before the page", {-1, INT_MAX}, 1, 0, {-1, INT_MAX}},
        {"a caret past its word", {0, 99}, 1, 1, {1, 0}},
        {"the largest count", {0, 0}, INT_MAX, 0, {0, 0}},
    };
    for (const Case &c : cases) {
      GPoint caret = c.caret;
      EXPECT_EQ(text.OffsetCaretPos(1, &caret, c.count), c.result) << c.what << " sorting " << sorting;
      EXPECT_EQ(caret.x, c.expected.x) << c.what << " sorting " << sorting;
      EXPECT_EQ(caret.y, c.expected.y) << c.what << " sorting " << sorting;
    }
  }
}

TEST(TextCaret, CaretBoxesAndWordGeometry) {
  EngineParams params;
  ExtractedPage page(twoLines);
  CTextPDF &text = page.extractor();
  struct Case {
    // The word is clamped first, then the character against that word's length: {9, -3} becomes
    // the start of word 3 and {-4, 99} the end of word 0. The clamped caret is written back to the
    // caller.
    GPoint caret, clamped;
    double x;
  } cases[] = {
      {{1, 2}, {1, 2}, 120},
      {{9, -3}, {3, 0}, 108},
      {{-4, 99}, {0, 5}, 102},
  };
  for (const Case &c : cases) {
    GPoint caret = c.caret;
    CPDFRect box;
    ASSERT_EQ(text.GetCaretBox(1, &caret, &box), 1);
    EXPECT_EQ(caret.x, c.clamped.x);
    EXPECT_EQ(caret.y, c.clamped.y);
    EXPECT_NEAR(box.x1, c.x, 1e-6);
  }
  GPoint caret{0, 0};
  CPDFRect box;
  EXPECT_EQ(text.GetCaretBox(1, nullptr, &box), 0);
  EXPECT_EQ(text.GetCaretBox(1, &caret, nullptr), 0);

  page.withEntry([](CTextPageCacheEntry *e) {
    TextWord *w = e->words->get(0); // "alpha" in text space: x 72 + 6k
    CPDFRect r;
    for (int k : {0, 2, 5}) {
      // The box of a boundary has no width. A word of five characters has the boundaries 0 to 5,
      // so 5 is still accepted while 6 and -1 are refused below. The assertion leaves only the
      // lambda when it fails, not the test.
      ASSERT_EQ(GetCharBBox(w, k, &r), 1) << k;
      EXPECT_DOUBLE_EQ(r.x1, 72 + 6.0 * k) << k;
      EXPECT_DOUBLE_EQ(r.x2, 72 + 6.0 * k) << k;
      EXPECT_LT(r.y1, 92) << k; // above the baseline at 792 - 700
      EXPECT_GT(r.y2, 92) << k;
    }
    EXPECT_EQ(GetCharBBox(w, 6, &r), 0);
    EXPECT_EQ(GetCharBBox(w, -1, &r), 0);
    EXPECT_EQ(GetCharBBox(nullptr, 0, &r), 0);
    CParallelogram g;
    // The range runs from boundary 1 to boundary 3, the end not included: it starts at 72 + 6 = 78
    // and is two glyphs, 12 points, wide.
    GetCharBBoxInWord(w, 1, 3, &g);
    EXPECT_DOUBLE_EQ(g.origin.x, 78);
    EXPECT_DOUBLE_EQ(g.v.x, 12);
    EXPECT_DOUBLE_EQ(g.v.y, 0);
    EXPECT_LT(g.u.y, 0); // up the page in text space
  });

  std::vector<int> lines = {0, 2, 5};
  struct Line {
    int word, line;
  } lineCases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {99, 2}, {-1, 2}};
  for (const Line &l : lineCases) EXPECT_EQ(GetCurLine(lines, l.word), l.line) << l.word;
  EXPECT_EQ(GetCurLine({}, 0), -1);
  // The distance is squared and measured to the nearest vertical and the nearest horizontal edge:
  // 3 from x = 10 and 4 from y = 0 give 9 + 16 = 25. A point inside is thus not at distance 0; the
  // centre below gives 25 + 25 = 50.
  EXPECT_DOUBLE_EQ(GetDist(CPDFRect{0, 0, 10, 10}, TFPoint{13, 4}), 25);
  EXPECT_DOUBLE_EQ(GetDist(CPDFRect{0, 0, 10, 10}, TFPoint{5, 5}), 50);
}
