// The text selection record: its defaults, what a copy keeps and drops, and
// its weak page.
#include <gtest/gtest.h>

#include <memory>

#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "platform/graphics/Path.h"

namespace {

// None of the setters is called here, so each expected value comes from the record's own
// construction. The two context counts and the half alpha of the yellow are what a caller gets who
// sets nothing.
TEST(TextSelectionRecord, ANewRecordIsHalfYellowWithSixtyFourCharactersOfContext) {
  LMTextSelection s;
  EXPECT_EQ(s.color(), plat::Color::rgb(1, 1, 0, 0.5));
  EXPECT_EQ(s.searchWordPrevCharCount(), 64);
  EXPECT_EQ(s.searchWordNextCharCount(), 64);
  EXPECT_FALSE(s.caretColor());
  EXPECT_FALSE(s.contents());
  EXPECT_FALSE(s.path());
  EXPECT_FALSE(s.textPick() || s.characterPick() || s.findOnly() || s.needSwapPt());
  EXPECT_EQ(s.pageNo(), 0);
  EXPECT_EQ(s.frame(), plat::Rect{});
}

// Each field set below gets a value other than its default, so a kept field shows the new value
// and a dropped one shows the default again. The context counts, for instance, are 3 and 5 against
// a default of 64, and differ from each other so that a swap would show.
TEST(TextSelectionRecord, ACopyKeepsTheSearchTextFrameAndPageButNoCaretsPointsOrPaths) {
  auto page = std::make_shared<LMPage>(nullptr, 4);
  LMTextSelection s;
  s.setPage(page);
  s.setPageNo(4);
  s.setSearch("lorem");
  s.setContents("dolor lorem ipsum");
  s.setFrame({1, 2, 3, 4});
  s.setColor(plat::Color::rgb(0, 0, 1, 0.25));
  s.setCaseSensitive(true);
  s.setWholeWordOnly(true);
  s.setSearchOption(6);
  s.setSearchWordPrevCharCount(3);
  s.setSearchWordNextCharCount(5);
  s.setStartCaret({2, 1});
  s.setEndCaret({3, 4});
  s.setPt1({10, 20});
  s.setPt2({30, 40});
  plat::Path p;
  p.addRect({1, 2, 3, 4});
  s.setPath(p);
  s.setPathCaret(p);
  s.setPathStartCaret(p);
  s.setPathEndCaret(p);
  s.setPathsOrigin({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  s.setTextPick(true);
  s.setCharacterPick(true);
  s.setFindOnly(true);
  s.setNeedSwapPt(true);
  s.setCaretColor(plat::Color::rgb(1, 0, 0, 1));
  s.setProcess(7);

  std::shared_ptr<LMTextSelection> c = s.copy();
  // Compares pointers: the copy refers to the same page object and makes no page of its own. The
  // local page keeps that object alive, as the record itself does not.
  EXPECT_EQ(c->page(), page);
  EXPECT_EQ(c->pageNo(), 4);
  EXPECT_EQ(c->search(), "lorem");
  EXPECT_EQ(c->contents(), "dolor lorem ipsum");
  EXPECT_EQ(c->frame(), (plat::Rect{1, 2, 3, 4}));
  EXPECT_EQ(c->color(), plat::Color::rgb(0, 0, 1, 0.25));
  EXPECT_TRUE(c->caseSensitive());
  EXPECT_TRUE(c->wholeWordOnly());
  EXPECT_EQ(c->searchOption(), 6);
  EXPECT_EQ(c->searchWordPrevCharCount(), 3);
  EXPECT_EQ(c->searchWordNextCharCount(), 5);
  // Nothing of the pick or the drawing.
  EXPECT_EQ(c->startCaret(), plat::Point{});
  EXPECT_EQ(c->endCaret(), plat::Point{});
  EXPECT_EQ(c->pt1(), plat::Point{});
  EXPECT_EQ(c->pt2(), plat::Point{});
  EXPECT_FALSE(c->path() || c->pathCaret() || c->pathStartCaret() || c->pathEndCaret());
  EXPECT_TRUE(c->pathsOrigin().empty());
  EXPECT_FALSE(c->textPick() || c->characterPick() || c->findOnly() || c->needSwapPt());
  EXPECT_FALSE(c->caretColor());
  EXPECT_EQ(c->process(), 0);
  EXPECT_FALSE(c->view());
}

TEST(TextSelectionRecord, APageThatWentReadsNullAndTheRestStays) {
  LMTextSelection s;
  {
    // This local is the page's only owner, so the end of the block destroys it. The record must
    // then answer null for the page while its own strings stay readable.
    auto page = std::make_shared<LMPage>(nullptr, 2);
    s.setPage(page);
    s.setContents("kept");
  }
  EXPECT_FALSE(s.page());
  EXPECT_EQ(s.contents(), "kept");
}

} // namespace
