// Reading order: blocks, columns, headings, tables, vertical pages,
// right-to-left lines and paragraph marks, through the extractor; and the
// block toolkit (comparators, tallies, distances, merging, column seeds).
#include <gtest/gtest.h>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "textout/TextBlock.h"
#include "textout/TextCharInfo.h"
#include "util/GList.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

// Checks the order and the breaks in which text comes out of a page, first from end to end and
// then function by function. The TextReadingOrder tests build a small content stream, run it
// through ExtractedPage, compare the composed text, and look into the page's cache entry for its
// blocks, columns and words. The TextBlocks tests skip the extractor: they place blocks or words
// by hand and call the comparators, distance functions, merging and column detection on them
// directly. Raw pointer lists are passed around there, so each test also has to settle who frees
// the blocks.
const std::map<int, std::vector<unsigned>> glyphs = {{0x0007, {0x05D0}}, {0x0017, {0x05D1}}, {0x0008, {0x41}},
                                                     {0x0010, {0x3042}}, {0x0011, {0x3044}}, {0x0012, {0x3046}},
                                                     {0x0015, {0x3048}}, {0x0016, {0x304A}}, {0x0018, {0x25CF}}};

// Joins the words from index from up to, but not including, to with single spaces. The end is
// clamped to the list's size, so the default npos means the rest of the list.
std::string joined(const std::vector<std::string> &w, size_t from = 0, size_t to = std::string::npos) {
  std::string s;
  for (size_t i = from; i < std::min(to, w.size()); ++i) s += (s.empty() ? "" : " ") + w[i];
  return s;
}

// A missing list gives -1, so an expected 0 means that the list exists and is empty.
int count(GList *l) { return l ? l->getLength() : -1; }

} // namespace

TEST(TextReadingOrder, OneAndTwoColumns) {
  EngineParams params;
  {
    zztest::TextLayout col = zztest::courierColumn(zztest::knownWords(60, 1), 72, 700, 300, 10, 12);
    ExtractedPage page(col.content);
    EXPECT_EQ(page.composed(), joined(col.words));
    page.withEntry([&](CTextPageCacheEntry *e) {
      EXPECT_EQ(count(e->textBlocks), 1);
      EXPECT_EQ(count(e->columns), 1);
      EXPECT_EQ(count(e->flows), 1);
    });
  }
  {
    ExtractedPage page(showAt("F2", 10, 72, 700, "a single line of text here"));
    page.withEntry([&](CTextPageCacheEntry *e) {
      EXPECT_EQ(count(e->textBlocks), 1);
      // The list of columns is there but empty: a single line makes a block and no column.
      // ColumnSeeds below tests the same limit directly.
      EXPECT_EQ(count(e->columns), 0);
    });
  }
  {
    // A heading across both columns, then the left column, then the right;
    // the left runs into the right without a break.
    zztest::TextLayout two = zztest::twoColumnPage(90, 3);
    ExtractedPage page(two.content);
    // Words 0 to 8 are the heading and form a paragraph of their own. From word 9 on, both columns
    // make one paragraph, so only a space stands where the left column ends and the right one
    // begins.
    EXPECT_EQ(page.composed(), joined(two.words, 0, 9) + "\n" + joined(two.words, 9));
    page.withEntry([&](CTextPageCacheEntry *e) {
      EXPECT_EQ(count(e->columns), 2);
      // A failed ASSERT returns from this lambda only, which is enough to keep the get and cast
      // below from running on too short a list.
      ASSERT_GE(count(e->textBlocks), 3);
      auto *heading = static_cast<CTextBlock *>(e->textBlocks->get(0));
      // The heading spans both columns and belongs to neither, hence 0; the real columns count
      // from 1.
      EXPECT_EQ(heading->columnIndex, 0);
      auto *left = static_cast<CTextBlock *>(e->columns->get(0));
      auto *right = static_cast<CTextBlock *>(e->columns->get(1));
      EXPECT_EQ(left->columnIndex, 1);
      EXPECT_EQ(right->columnIndex, 2);
      EXPECT_LT(left->xMax, right->xMin);
    });
    // The same page in content order.
    ExtractedPage raw(two.content, false);
    std::string rawText = raw.composed();
    // Compared word by word, so the test fixes the order of the words in content order but not
    // where spaces or line breaks fall.
    EXPECT_EQ(zztest::splitWords(rawText), two.words);
  }
}

// Each row gives the drawing, the expected text and the number of blocks. In these cases a block
// boundary shows as a newline and a line change within a block as a space, so text and count must
// agree. The two table rows differ in drawing order: drawn by columns the cells form two blocks,
// drawn by rows they stay in one. The font size rows bracket the limit: 10 to 10.9 stays together,
// 10 to 11 splits.
TEST(TextReadingOrder, BlocksAndTheirBreaks) {
  EngineParams params;
  struct Case {
    const char *what;
    std::string content;
    std::string text;
    int blocks;
  } cases[] = {
      {"table drawn column by column",
       showAt("F1", 10, 72, 700, "alpha") + showAt("F1", 10, 72, 686, "beta") + showAt("F1", 10, 72, 672, "gamma") +
           showAt("F1", 10, 300, 700, "one") + showAt("F1", 10, 300, 686, "two") + showAt("F1", 10, 300, 672, "three"),
       "alpha beta gamma\none two three", 2},
      {"table drawn row by row",
       showAt("F1", 10, 72, 700, "alpha") + showAt("F1", 10, 300, 700, "one") + showAt("F1", 10, 72, 686, "beta") +
           showAt("F1", 10, 300, 686, "two"),
       "alpha one beta two", 1},
      {"a line above the previous one", showAt("F1", 10, 72, 700, "lower") + showAt("F1", 10, 72, 714, "upper"),
       "upper\nlower", 2},
      {"one point larger", showAt("F1", 10, 72, 700, "small") + showAt("F1", 11, 72, 686, "large"), "small\nlarge", 2},
      {"0.9 points larger", showAt("F1", 10, 72, 700, "small") + showAt("F1", 10.9, 72, 686, "large"), "small large",
       1},
      {"far below", showAt("F1", 10, 72, 700, "top") + showAt("F1", 10, 72, 600, "bottom"), "top\nbottom", 2},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.content);
    EXPECT_EQ(page.composed(), c.text) << c.what;
    page.withEntry([&](CTextPageCacheEntry *e) { EXPECT_EQ(count(e->textBlocks), c.blocks) << c.what; });
  }
}

TEST(TextReadingOrder, ParagraphMarks) {
  EngineParams params;
  // Sets line i at the baseline 700 - 12 * i, so the lines stand at 700, 688, 676 and nothing but
  // their text can cause a break.
  auto lines = [](const std::vector<std::string> &ls) {
    std::string s;
    for (size_t i = 0; i < ls.size(); ++i) s += showAt("F1", 10, 72, 700 - 12.0 * static_cast<double>(i), ls[i]);
    return s;
  };
  // Whether a line ends a paragraph can depend on the lines after it: "Apples 10" stands alone
  // when the lines below also end in numbers, but runs on when the last one ends in "30.". The
  // U+25CF row draws its second line by hand at 688, the baseline that lines() would use, because
  // the marker comes from the composite font. In the U+2022 row, octal 225 is the bullet's code in
  // WinAnsi encoding.
  struct Case {
    const char *what;
    std::string content;
    std::string text;
  } cases[] = {
      {"a full stop ends a paragraph", lines({"The end.", "Next line"}), "The end.\nNext line"},
      {"Mr. runs on", lines({"Ask Mr.", "Smith now"}), "Ask Mr. Smith now"},
      {"U.S. runs on", lines({"in the U.S.", "today"}), "in the U.S. today"},
      {"a question ends one", lines({"Why?", "Because"}), "Why?\nBecause"},
      {"a closing quote is skipped", lines({"he said.\"", "Then"}), "he said.\"\nThen"},
      {"a hyphen joins without a space", lines({"infor-", "mation here"}), "information here"},
      {"a hyphen after a digit stays", lines({"pages 3-", "4 follow"}), "pages 3-4 follow"},
      {"prices end paragraphs", lines({"Apples 10", "Pears 20", "Plums 30"}), "Apples 10\nPears 20\nPlums 30"},
      {"prices before a sentence run on", lines({"Apples 10", "Pears 20", "Total 30."}),
       "Apples 10 Pears 20 Total 30."},
      {"U+2022 is no list marker", lines({"item one", "\225item two"}), "item one \u2022item two"},
      {"U+25CF is a list marker", lines({"item one"}) + "BT /C1 10 Tf 72 688 Td <0018> Tj /F1 10 Tf (item two) Tj ET",
       "item one\n\u25CFitem two"},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.content, true, glyphs);
    EXPECT_EQ(page.composed(), c.text) << c.what;
  }
}

TEST(TextReadingOrder, VerticalPageAndRightToLeftLines) {
  EngineParams params;
  {
    // Two vertical lines, the left drawn first: read right to left.
    ExtractedPage page("BT /V1 10 Tf 360 700 Td <0015 0016> Tj ET BT /V1 10 Tf 400 700 Td <0010 0011 0012> Tj ET", true,
                       glyphs);
    // The line at x = 400 is drawn second but comes first, followed by the one at x = 360 as a
    // separate paragraph.
    EXPECT_EQ(page.composed(), "\u3042\u3044\u3046\n\u3048\u304A");
  }
  {
    // Two Hebrew words and a Latin one, drawn left to right. (No kana in
    // this font's map, so its text is written with spaces.)
    const std::map<int, std::vector<unsigned>> hebrew = {{0x0007, {0x05D0}}, {0x0017, {0x05D1}}, {0x0008, {0x41}}};
    // In a TJ array, -300 moves the pen 300/1000 of the font size to the right, 3 points here,
    // which is the gap that separates the words.
    ExtractedPage page("BT /C1 10 Tf 100 700 Td [<0007 0017> -300 <0017 0007> -300 <0008>] TJ ET", true, hebrew);
    // Read from the right: the Latin A, then the middle word, then the word drawn first. The
    // letters of both Hebrew words are turned round too, so the drawn 05D0 05D1 comes out as 05D1
    // 05D0.
    EXPECT_EQ(page.composed(), "A \u05D0\u05D1 \u05D1\u05D0");
    page.withEntry([&](CTextPageCacheEntry *e) {
      ASSERT_EQ(count(e->textBlocks), 1);
      ASSERT_EQ(e->words->getLength(), 3);
      EXPECT_EQ(static_cast<CTextBlock *>(e->textBlocks->get(0))->alignment, 2);
      EXPECT_TRUE(e->words->get(2)->hasFlag(textWordLineEnd));
      EXPECT_FALSE(e->words->get(0)->hasFlag(textWordLineEnd));
      // The middle word is Hebrew from whichever end the line is read, so it must carry the flag.
      EXPECT_TRUE(e->words->get(1)->hasFlag(textWordReversed));
    });
  }
}

//------------------------------------------------------------------------
// The block toolkit
//------------------------------------------------------------------------

namespace {

// The caller owns the block returned and must free it, put it in a BlockList or hand it to a
// parent block.
CTextBlock *box(double x0, double y0, double x1, double y1, double fs = 10) {
  return leafBlock(x0, y0, x1, y1, fs, 2, 40);
}

// Owns the blocks that are still in the list when it goes out of scope. A block that the tested
// function takes off the list is no longer freed here.
struct BlockList {
  GList list;
  ~BlockList() {
    for (int i = 0; i < list.getLength(); ++i) delete static_cast<CTextBlock *>(list.get(i));
  }
  // The number is taken after the append, so orderID runs from 1 in the order of adding.
  CTextBlock *add(CTextBlock *b) {
    list.append(b);
    b->orderID = list.getLength();
    return b;
  }
};

} // namespace

TEST(TextBlocks, Comparators) {
  std::unique_ptr<CTextBlock> a(box(0, 50, 100, 90)), b(box(120, 0, 220, 100));
  // Side by side, vertical ranges overlapping: by left edges whatever the
  // tops; mirrored when one is vertical.
  EXPECT_LT(CmpBlockTopLeft(a.get(), b.get()), 0);
  // Swapping the arguments must flip the sign, as a sort relies on it.
  EXPECT_GT(CmpBlockTopLeft(b.get(), a.get()), 0);
  b->vertical = true;
  // One vertical block is enough to switch to right edges first: a, the left one, now comes after
  // b.
  EXPECT_GT(CmpBlockTopRight(a.get(), b.get()), 0);
  b->vertical = false;
  // Stacked: by tops; differences below a point count as equal.
  std::unique_ptr<CTextBlock> c(box(0, 100.5, 100, 120)), d(box(0, 101, 100, 130));
  EXPECT_LT(CmpBlockTopLeft(a.get(), c.get()), 0);
  std::unique_ptr<CTextBlock> e(box(0, 200, 100, 200.5)), f(box(0, 200.6, 100, 201));
  // The tops differ by 0.6, less than a point. The ranges 200 to 200.5 and 200.6 to 201 do not
  // overlap, so the side-by-side rule cannot decide instead.
  EXPECT_EQ(CmpBlockTopLeft(e.get(), f.get()), 0);
  // A container holding the other block compares through its last leaf:
  // a block between its two children comes before it.
  std::unique_ptr<CTextBlock> parent(new CTextBlock(0, 0, 0, 0));
  parent->AddChildBlock(box(0, 0, 300, 40));
  parent->AddChildBlock(box(0, 60, 300, 80));
  std::unique_ptr<CTextBlock> inside(box(10, 45, 50, 55));
  // The last leaf's top is 60 and the inner block's is 45, so the result is 60 - 45 = 15. The
  // parent's own top of 0 would have put it first.
  EXPECT_EQ(CmpBlockTopLeft(parent.get(), inside.get()), 15);
  EXPECT_EQ(CmpBlockTopLeft(inside.get(), parent.get()), -15);
  EXPECT_EQ(GetLastSubBlock(parent.get()), parent->child(1));
}

TEST(TextBlocks, DistancesInAColumn) {
  std::unique_ptr<CTextBlock> col(box(100, 0, 200, 100)), cur(box(100, 60, 200, 100));
  // The lane is the column widened by its font size: 90 to 210.
  std::unique_ptr<CTextBlock> edge(box(90, 0, 210, 40));
  // 60 - 40: from the bottom of the earlier block to the top of the current one. A block that
  // exactly fills the lane from 90 to 210 still counts when looking back.
  EXPECT_DOUBLE_EQ(GetPrevBlockYDistanceInColumn(col.get(), cur.get(), edge.get(), 0, 2), 20);
  std::unique_ptr<CTextBlock> below(box(90, 120, 210, 130));
  // Looking forward, a block that reaches both lane edges exactly is not accepted, and the result
  // is the large value 10000 rather than the real gap of 120 - 100 = 20. The narrower block below,
  // from 95 to 205, does get 20.
  EXPECT_DOUBLE_EQ(GetNextBlockYDistanceInColumn(col.get(), cur.get(), below.get(), 0, 2), 100 * 100);
  std::unique_ptr<CTextBlock> narrow(box(95, 120, 205, 130));
  EXPECT_DOUBLE_EQ(GetNextBlockYDistanceInColumn(col.get(), cur.get(), narrow.get(), 0, 2), 20);
  // Sticking out by 15 of 100: allowed with ratio 0.2, not with 0.1.
  std::unique_ptr<CTextBlock> wide(box(100, 120, 225, 130));
  // The right edge 225 lies 15 past the lane's edge at 210. The ratio is taken of the column's
  // width of 100, so 0.2 allows 20 and 0.1 only 10.
  EXPECT_DOUBLE_EQ(GetNextBlockYDistanceInColumn(col.get(), cur.get(), wide.get(), 0.2, 2), 20);
  EXPECT_DOUBLE_EQ(GetNextBlockYDistanceInColumn(col.get(), cur.get(), wide.get(), 0.1, 2), 100 * 100);
}

TEST(TextBlocks, MergingStopsAtTwoHundredBlocks) {
  // The two sizes sit on either side of the limit: 200 blocks are still merged, while with 201 the
  // call returns 0 and leaves the list as it was.
  for (int n : {200, 201}) {
    BlockList blocks;
    for (int i = 0; i < n; ++i) blocks.add(box(0, 12.0 * i, 100, 12.0 * i + 10));
    int counter = 1;
    int merges = MergeTextBlocks(&blocks.list, counter, 1.0, 0, 1, 0);
    if (n == 201) {
      EXPECT_EQ(merges, 0);
      EXPECT_EQ(blocks.list.getLength(), 201);
    } else {
      EXPECT_GT(merges, 0);
      // Each merge turns two entries into one, so the list shrinks by exactly the number returned.
      EXPECT_EQ(blocks.list.getLength(), 200 - merges);
    }
  }
}

TEST(TextBlocks, ColumnSeeds) {
  // The first two rows each miss just one of the conditions, two lines or 20 characters; the third
  // meets both exactly.
  struct Case {
    const char *what;
    int lines, chars;
    bool group;
  } seeds[] = {{"one line", 1, 40, false}, {"19 characters", 2, 19, false}, {"two lines, 20", 2, 20, true}};
  for (const Case &c : seeds) {
    BlockList blocks;
    CTextBlock *s = blocks.add(box(0, 0, 100, 50));
    s->lineCount = c.lines;
    s->charCount = c.chars;
    GList barriers;
    int counter = 1;
    std::unique_ptr<CTextBlock> g(DetectColumn(&blocks.list, counter, &barriers));
    EXPECT_EQ(g != nullptr, c.group) << c.what;
    // The group is destroyed before the BlockList, being declared later. Blocks still hanging in
    // its columns would be deleted with it and then again by the list, so they are detached first.
    if (g) {
      // The group owns its columns, not the page's blocks.
      for (int i = 0; i < g->childCount(); ++i) {
        while (g->child(i)->childCount() > 0) g->child(i)->children->del(0);
      }
    }
  }
  // A like block 25 to the right of a 100-wide column opens a new column;
  // one 40 to the right does not.
  for (double gap : {25.0, 40.0}) {
    BlockList blocks;
    blocks.add(box(0, 0, 100, 50));
    blocks.add(box(100 + gap, 0, 200 + gap, 50))->charCount = 30;
    GList barriers;
    int counter = 1;
    std::unique_ptr<CTextBlock> g(DetectColumn(&blocks.list, counter, &barriers));
    // Must be fatal, since the lines below read through the pointer.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->columnCount, gap < 30 ? 2 : 1) << gap;
    if (gap < 30) {
      EXPECT_EQ(g->child(1)->columnIndex, 101);
    }
    // Detaches the blocks for both gaps, for the same reason as in the loop above: the BlockList
    // frees them.
    for (int i = 0; i < g->childCount(); ++i) {
      while (g->child(i)->childCount() > 0) g->child(i)->children->del(0);
    }
  }
}

TEST(TextBlocks, DominantFontSizeAndColour) {
  // Words of 1 to 11 characters in eleven fonts: the eleventh (and
  // longest) is not counted, so the tenth font dominates.
  char fontIds[11];
  std::vector<std::unique_ptr<TextWord>> owned;
  TextWordList words;
  // Builds a word of n letters, each 5 wide and set 5 after the last, so that they touch. The list
  // gets a bare pointer and owned keeps the word alive.
  auto addWord = [&](int n, TextFontInfo *font, double size, double gray) {
    TextCharInfo rec;
    rec.dx = 5;
    rec.ay = -8;
    rec.fontSize = size;
    rec.font = font;
    rec.r = rec.g = rec.b = gray;
    auto w = std::make_unique<TextWord>(&rec);
    for (int i = 0; i < n; ++i) {
      rec.x = 5.0 * i;
      w->addChar(nullptr, &rec, 'a');
    }
    words.append(w.get());
    owned.push_back(std::move(w));
  };
  // The addresses of the array's elements serve only as eleven distinct font identities; there is
  // no font object behind them, so nothing may read through these pointers.
  for (int i = 0; i < 11; ++i) addWord(i + 1, reinterpret_cast<TextFontInfo *>(&fontIds[i]), 10, 0);
  // A single line starting at word 0, so the whole word list belongs to the block.
  std::vector<int> oneLine = {0};
  CTextBlock fonts(&words, oneLine.data(), 1, 0, 0, 0);
  // Index 9 is the font of the 10-character word. The 11-character word would win if its font were
  // counted.
  EXPECT_EQ(fonts.font, reinterpret_cast<TextFontInfo *>(&fontIds[9]));
  // The word in the uncounted font is still a word of the block.
  EXPECT_EQ(fonts.wordCount, 11);
  EXPECT_EQ(fonts.rotation, 0);

  struct Case {
    double second;
    double size;
  } sizes[] = {{10.9, 10}, {11.0, 11}};
  // With 10.9 the block keeps the size 10 although the longer word is the larger one. A full point
  // apart, the sizes compete and 11 wins by 4 characters to 3.
  for (const Case &c : sizes) {
    // The list is emptied before the words it points to are freed, so it never holds dangling
    // pointers.
    words.clear();
    owned.clear();
    addWord(3, nullptr, 10, 0.5);
    addWord(4, nullptr, c.second, 0.5);
    CTextBlock b(&words, oneLine.data(), 1, 0, 0, 0);
    EXPECT_DOUBLE_EQ(b.fontSize, c.size) << c.second;
    // A grey of 0.5 must come out as 128; cutting off 0.5 * 255 = 127.5 would give 127.
    EXPECT_EQ(b.color[0], 128);
  }
}
