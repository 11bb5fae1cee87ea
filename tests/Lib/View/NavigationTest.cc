// Navigation of the scroll view: the completion codes of goto, next and
// previous, waiting for a spread that still loads (and a close meanwhile),
// the zoom a goto keeps or sets, and the keyboard shift.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "ViewTestUtil.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// Turns the executor and the loop for the seconds, in small steps.
void pump(double seconds) {
  // The executor runs before the loop in each round, so what an executor step posts to the loop is
  // handled in the same round and what the loop hands back runs in the next; pump(1) is about
  // twenty rounds.
  for (double t = 0; t < seconds; t += 0.05) {
    plat::Platform::stepExecutor()->runAll();
    plat::MainLoop::main().runFor(0.05);
  }
}

// Keeps the codes in call order, so a test can tell a missing completion from a repeated one.
struct Codes {
  std::vector<int> seen;
  LMScrollView::Completion completion() {
    // The callback holds this, so the Codes must stay at its address until the last navigation it
    // was given to has reported.
    return [this](int code) { seen.push_back(code); };
  }
  // -1 before any.
  int last() const { return seen.empty() ? -1 : seen.back(); }
};

Stage spreads(std::vector<plat::Size> sizes, const std::function<void(LMPageConfig &)> &more = {}) {
  // Room for a spread of two 600 x 800 pages. more runs after the page count is set, so it can
  // override it.
  return Stage(std::move(sizes), {1300, 900}, [&](LMPageConfig &config) {
    config.setDisplayPageCount(2);
    if (more) more(config);
  });
}

// The spreads are (1, 2), (3, 4) and (5, 6), and each step starts where the one before left the
// view. Refusals report before the call returns and are checked at once; moves are pumped first.
TEST(Navigation, CompletionCodes) {
  Stage stage = spreads(SizedDocument::uniform(6, {600, 800}));
  stage.load(1);
  Codes codes;
  stage.view->gotoPage(1, codes.completion());
  EXPECT_EQ(codes.last(), LMScrollView::navigationAlreadyThere) << "the focused page of the current spread";
  stage.view->gotoPage(99, codes.completion());
  EXPECT_EQ(codes.last(), LMScrollView::navigationInvalidPage);
  stage.view->prevPage(codes.completion());
  EXPECT_EQ(codes.last(), LMScrollView::navigationInvalidPage) << "before the first spread";

  stage.view->nextPage(codes.completion());
  pump(1);
  EXPECT_EQ(codes.last(), LMScrollView::navigationDone);
  EXPECT_EQ(stage.view->focusPageNo(), 3);

  // The adjacent spread: the step path, which focuses its first page.
  stage.view->gotoPage(6, codes.completion());
  pump(1);
  EXPECT_EQ(codes.last(), LMScrollView::navigationDone);
  EXPECT_EQ(stage.view->focusPageNo(), 5);
  // The view has to be at rest here: one still moving could answer navigationMoving instead of
  // navigationInvalidPage.
  stage.settle();
  stage.view->nextPage(codes.completion());
  EXPECT_EQ(codes.last(), LMScrollView::navigationInvalidPage) << "after the last spread";

  // Moving: nothing moves.
  const int focus = stage.view->focusPageNo();
  // The flag alone makes ing() true, with no real scroll. A spread does lie before (5, 6), so the
  // refusal comes from the movement and not from the range.
  stage.view->setOffsetAnimating(true);
  EXPECT_TRUE(stage.view->ing());
  stage.view->prevPage(codes.completion());
  EXPECT_EQ(codes.last(), LMScrollView::navigationMoving);
  EXPECT_EQ(stage.view->focusPageNo(), focus);
  stage.view->setOffsetAnimating(false);
  EXPECT_EQ(stage.doc->loading(), 0);
}

TEST(Navigation, GotoALoadingSpreadWaitsAndCloseEndsTheWait) {
  for (bool close : {false, true}) {
    Stage stage = spreads(SizedDocument::uniform(10, {600, 800}));
    stage.load(1);
    ASSERT_EQ(stage.doc->loading(), 0);
    Codes codes;
    // The hold is static and covers every page view, so it is set only after the first spread has
    // loaded.
    LMPageView::setLoadsHeld(true);
    stage.view->gotoPage(7, codes.completion());
    pump(0.5);
    EXPECT_TRUE(codes.seen.empty()) << "still loading";
    EXPECT_GT(stage.doc->loading(), 0);
    // Closing is set while the loads are still held, so the wait is still pending at that moment.
    if (close) stage.doc->setClosing(true);
    LMPageView::setLoadsHeld(false);
    LMPageView::finishHeldLoads();
    pump(0.5);
    if (close) {
      EXPECT_TRUE(codes.seen.empty()) << "a closing view never completes";
    } else {
      // The whole list is compared: a second completion call would fail here, where last() would
      // hide it.
      EXPECT_EQ(codes.seen, std::vector<int>{LMScrollView::navigationDone});
    }
    EXPECT_EQ(stage.doc->loading(), 0) << "the counter is restored, close " << close;
  }
}

TEST(Navigation, GotoKeepsAZoomTheReaderChose) {
  std::vector<plat::Size> sizes = SizedDocument::uniform(6, {600, 800});
  sizes[4] = sizes[5] = {1200, 800}; // the third spread is wider
  for (bool zoomedIn : {false, true}) {
    Stage stage = spreads(sizes);
    stage.load(1);
    const double minimum = stage.view->minimumZoomScale();
    // The two values lie on either side of what counts as the reader's own zoom: 0.5 above the
    // minimum survives the goto, 0.1 above is taken as still fitted and follows the new spread.
    const double chosen = zoomedIn ? minimum + 0.5 : minimum + 0.1;
    stage.view->setZoomScale(chosen);
    Codes codes;
    stage.view->gotoPage(5, codes.completion());
    pump(1);
    const double fit = *stage.view->getScaleThatFits(stage.view->getPageGroupBounds(5));
    EXPECT_LT(fit, minimum);
    EXPECT_DOUBLE_EQ(stage.view->minimumZoomScale(), fit);
    EXPECT_NEAR(stage.view->zoomScale(), zoomedIn ? chosen : fit, 1e-6) << zoomedIn;
  }
}

TEST(Navigation, PagingOffAWiderPageLowersOnlyTheMinimum) {
  std::vector<plat::Size> sizes = SizedDocument::uniform(6, {600, 800});
  sizes[4] = sizes[5] = {1200, 800};
  Stage stage = spreads(sizes, [](LMPageConfig &config) { config.setPagingEnabled(false); });
  stage.load(1);
  const double zoom = stage.view->zoomScale();
  const double minimum = stage.view->minimumZoomScale();
  Codes codes;
  stage.view->gotoPage(5, codes.completion());
  pump(1);
  EXPECT_LT(stage.view->minimumZoomScale(), minimum);
  // In the paged case a zoom near the minimum follows the new fit; here it stays at what the load
  // gave it and only its lower limit drops.
  EXPECT_DOUBLE_EQ(stage.view->zoomScale(), zoom);
}

TEST(Navigation, KeyboardShiftHoldsNavigationAndRestoresTheFirstOffset) {
  Stage stage = spreads(SizedDocument::uniform(6, {600, 800}));
  stage.load(1);
  auto pv = stage.view->getPageGroupView(1)->getPageView(2);
  ASSERT_TRUE(pv);
  const plat::Point before = stage.view->contentOffset();
  // The second shift comes while the first is in force. Were the offset saved again, the restore
  // would go back to the shifted position instead of before.
  stage.view->setContentOffsetWithFocusView(pv.get(), {0, 400});
  stage.view->setContentOffsetWithFocusView(pv.get(), {0, 500});
  EXPECT_TRUE(stage.view->inputKeyboard());
  Codes codes;
  stage.view->gotoPage(5, codes.completion());
  stage.view->nextPage(codes.completion());
  EXPECT_EQ(codes.seen, (std::vector<int>{LMScrollView::navigationKeyboard, LMScrollView::navigationKeyboard}));
  EXPECT_FALSE(stage.view->isScrollEnabled());
  EXPECT_TRUE(stage.view->disableZoom());
  stage.view->restoreContentOffsetWithFocusView();
  EXPECT_FALSE(stage.view->inputKeyboard());
  EXPECT_EQ(stage.view->contentOffset(), before);
  EXPECT_TRUE(stage.view->isScrollEnabled());
  EXPECT_FALSE(stage.view->disableZoom());
}

TEST(Navigation, WhileAnnotationsAreInsertedTheKeyboardRestoreLeavesZoomAndScrollOff) {
  Stage stage = spreads(SizedDocument::uniform(6, {600, 800}));
  stage.load(1);
  auto pv = stage.view->getPageGroupView(1)->getPageView(2);
  ASSERT_TRUE(pv);
  const plat::Point before = stage.view->contentOffset();
  stage.view->setContentOffsetWithFocusView(pv.get(), {0, 500});
  // Set between shift and restore: the restore still ends the keyboard state and puts the offset
  // back, but the insertion keeps scrolling and zooming off.
  stage.doc->setAnnotationInserting(true);
  stage.view->restoreContentOffsetWithFocusView();
  EXPECT_FALSE(stage.view->inputKeyboard());
  EXPECT_EQ(stage.view->contentOffset(), before);
  EXPECT_FALSE(stage.view->isScrollEnabled());
  EXPECT_TRUE(stage.view->disableZoom());
}

// A jump far ahead (the page field's Ctrl+L 1000 Return) makes the model of
// the target page and of its neighbours only: the pages it passes over are
// neither loaded nor laid out, in the paged strip and the continuous one.
TEST(Navigation, AJumpLoadsOnlyTheTargetAndItsNeighbours) {
  struct Case {
    const char *name;
    bool paging;
    long scroll;
  };
  for (const Case &c : {Case{"paged", true, 0}, Case{"continuous", false, 1}}) {
    constexpr int count = 1000;
    Stage stage(SizedDocument::uniform(count, {600, 800}), {700, 900}, [&](LMPageConfig &config) {
      config.setPagingEnabled(c.paging);
      config.setPageScrollDirectionStyle(c.scroll);
      config.setPageFittingStyle(c.paging ? 1 : 2);
      config.setReservePageCount(3);
    });
    stage.load(1);
    Codes codes;
    stage.view->gotoPage(count, codes.completion());
    pump(1);
    stage.settle();
    EXPECT_EQ(codes.last(), LMScrollView::navigationDone) << c.name;
    EXPECT_EQ(stage.view->currentPageNo(), count) << c.name;
    std::vector<int> between;
    // With a reserve of 3 and one page of slack, pages up to 1 + 3 + 1 = 5 and from 1000 - 3 - 1 =
    // 996 on may have a model; 6 to 995 count as passed over.
    for (const auto &[n, page] : stage.doc->pages)
      if (n > 1 + 3 + 1 && n < count - 3 - 1) between.push_back(n);
    EXPECT_TRUE(between.empty()) << c.name << ": " << between.size() << " pages in between loaded, first "
                                 << (between.empty() ? 0 : between.front());
    // The models alone do not show what was laid out, so the placed groups are held to the same
    // limits.
    for (const auto &[first, last] : stage.placed())
      EXPECT_TRUE(last <= 1 + 3 + 1 || first >= count - 3 - 1) << c.name << ": a group of page " << first << " placed";
  }
}

} // namespace
