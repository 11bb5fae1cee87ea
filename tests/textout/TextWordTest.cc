// Operations on one word: its text, matches, order, reversal and boxes.
#include <gtest/gtest.h>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "textout/TextCharInfo.h"

using namespace texttest;

namespace {

// A horizontal word of the given code points, each glyph 5 wide, with the
// word-break flag of each glyph.
std::unique_ptr<TextWord> makeWord(const std::vector<unsigned> &text, const std::vector<int> &breaks = {}) {
  TextCharInfo rec;
  rec.dx = 5;
  rec.ay = -8;
  rec.ey = 2;
  rec.fontSize = 10;
  auto w = std::make_unique<TextWord>(&rec);
  for (size_t i = 0; i < text.size(); ++i) {
    rec.x = 5.0 * static_cast<double>(i);
    rec.wordBreak = i < breaks.size() ? breaks[i] : 1;
    w->addChar(nullptr, &rec, text[i]);
  }
  return w;
}

std::vector<unsigned> u(const std::string &s) { return std::vector<unsigned>(s.begin(), s.end()); }

} // namespace

TEST(TextWord, FindText) {
  auto w = makeWord(u("aBcab"));
  std::vector<unsigned> abc = u("ABC"), lower = u("abc"), ab = u("ab");
  struct Case {
    const std::vector<unsigned> *s;
    bool whole, ignoreCase;
    int mode, start, result;
  } cases[] = {
      {&abc, false, true, 0, 0, 0},                                  // folded to capitals
      {&lower, false, true, 0, 0, -1},                               // the search text must be upper case
      {&ab, false, false, 0, 0, 3},                                  // anywhere from the start index
      {&ab, false, false, 0, 4, -1},   {&ab, false, false, 1, 0, 3}, // at the end
      {&ab, false, false, -1, 0, -1},                                // at the start
      {&ab, true, false, 0, 0, -1},                                  // whole word
  };
  for (const Case &c : cases) {
    EXPECT_EQ(w->findUnicodeText(c.s->data(), static_cast<int>(c.s->size()), c.whole, c.ignoreCase, c.mode, c.start),
              c.result);
  }
}

TEST(TextWord, FindTextWithNext) {
  struct Case {
    const char *first, *second, *query;
    int result;
  } cases[] = {
      {"co-", "operate", "COOPERATE", 0},
      {"da\xAD", "ta", "DATA", 0}, // soft hyphen (U+00AD, written as one byte here)
      {"3-", "4", "3-4", 0},       // a hyphen between digits stays
      {"3-", "4", "34", -1},
  };
  for (const Case &c : cases) {
    std::vector<unsigned> a, b, q;
    for (const char *p = c.first; *p; ++p) a.push_back(static_cast<unsigned char>(*p));
    for (const char *p = c.second; *p; ++p) b.push_back(static_cast<unsigned char>(*p));
    for (const char *p = c.query; *p; ++p) q.push_back(static_cast<unsigned char>(*p));
    auto w1 = makeWord(a), w2 = makeWord(b);
    bool ignore = std::string(c.query) != "3-4" && std::string(c.query) != "34";
    EXPECT_EQ(w1->findUnicodeTextWithNext(q.data(), static_cast<int>(q.size()), false, ignore, 0, w2.get(), 0),
              c.result)
        << c.first << c.second;
  }
  // Folding is the default locale's: a..z only, whatever the process locale.
  auto accented = makeWord({0xE9, 't', 0xE9});
  auto none = makeWord(u("x"));
  std::vector<unsigned> upper = {0xC9, 'T', 0xC9};
  EXPECT_EQ(accented->findUnicodeTextWithNext(upper.data(), 3, false, true, 0, none.get(), 0), -1);
  std::vector<unsigned> mixed = {0xE9, 'T', 0xE9, 'X'};
  EXPECT_EQ(accented->findUnicodeTextWithNext(mixed.data(), 4, false, true, 0, none.get(), 0), 0);
}

TEST(TextWord, OrderCopyAndBoxes) {
  auto ab = makeWord(u("ab")), abc = makeWord(u("abc")), abd = makeWord(u("abd"));
  EXPECT_EQ(ab->cmpUnicodeText(abc.get()), -1);
  EXPECT_EQ(abd->cmpUnicodeText(abc.get()), 1);
  EXPECT_EQ(abc->cmpUnicodeText(abc.get()), 0);

  unsigned buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(abc->getUnicodeText(nullptr, 0), 3);
  EXPECT_EQ(abc->getUnicodeText(buf, 0), 0);
  EXPECT_EQ(abc->getUnicodeText(buf, 3), 3);
  EXPECT_EQ(buf[3], 9u); // exactly as long: no terminating 0
  EXPECT_EQ(abc->getUnicodeText(buf, 4), 3);
  EXPECT_EQ(buf[3], 0u);

  double x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  abc->getCharBBox(3, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, -1); // outside the word: untouched
  abc->getCharBBox(2, &x0, &y0, &x1, &y1);
  EXPECT_DOUBLE_EQ(x0, 10);
  EXPECT_DOUBLE_EQ(x1, 15);
  EXPECT_DOUBLE_EQ(y0, -8);
  EXPECT_DOUBLE_EQ(y1, 2);
}

TEST(TextWord, RightToLeftReversal) {
  // First glyph with the word-break flag, last without.
  auto w = makeWord({0x05D0, 0x05D1, 0x05D2}, {1, 1, 0});
  EXPECT_EQ(w->getFlags(), textWordSpaceBefore);
  w->makeR2L();
  EXPECT_EQ(w->getFlags(), textWordSpaceAfter | textWordReversed);
  EXPECT_EQ(w->getChar(0), 0x05D2u);
  EXPECT_EQ(w->getChar(2), 0x05D0u);
  EXPECT_DOUBLE_EQ(w->getPX(0), 15);
  EXPECT_DOUBLE_EQ(w->getPX(3), 0);
  // Ascent points follow their glyphs.
  EXPECT_DOUBLE_EQ(w->getAX(0), 15);
}

TEST(TextWord, DirectionChange) {
  TextCharInfo rec;
  rec.dx = 5;
  rec.fontSize = 10;
  TextWord w(&rec);
  w.addChar(nullptr, &rec, 'a');
  rec.x = 5;
  rec.dx = 5;
  rec.dy = 0.05; // under one degree
  w.addChar(nullptr, &rec, 'b');
  EXPECT_EQ(w.getRotation(), 0);
  rec.x = 10;
  rec.dy = 0.5; // about 5.7 degrees
  w.addChar(nullptr, &rec, 'c');
  EXPECT_EQ(w.getRotation(), -1);
}
