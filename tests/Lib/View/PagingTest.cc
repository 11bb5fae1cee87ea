// Paging on the virtual clock: wheel gestures that turn or snap back by the
// drag distance and the reading direction, a spread already under the
// centre, tall pages, the last spread, a zoomed page, paging off pulling
// empty space away, the host's scroll callbacks, and the guarded offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "ViewTestUtil.h"
#include "platform/view/Event.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// One precise wheel event; positive deltas move the content right or down
// (the view's offset the other way).
void pgWheel(LMScrollView &view, double dx, double dy) {
  plat::Event e(plat::EventType::ScrollWheel, {350, 400}, plat::MainLoop::main().clock().now());
  e.setScrollingDeltas(dx, dy);
  e.setHasPreciseScrollingDeltas(true);
  view.scrollWheel(e);
}

// The gesture's quiet end (0.3 s), the move to its target (0.3 s), the
// layout after it and the redraws a page change holds (0.3 s).
void pgEnd(Stage &stage) {
  plat::MainLoop::main().runFor(1.0);
  stage.settle();
}

// Pages of 600 x 800 at zoom 1 in a view a little wider than a spread:
// the neighbours do not show.
Stage pgStage(int pages, const std::function<void(LMPageConfig &)> &more = {}) {
  return Stage(SizedDocument::uniform(pages, {600, 800}), {700, 802}, [&](LMPageConfig &c) {
    c.setPageFittingStyle(7);
    if (more) more(c);
  });
}

TEST(Paging, TheDragDistanceAndTheReadingDirectionChooseTheSpread) {
  const struct {
    const char *name;
    long read;
    int start;
    double drag; // offset units forward (right)
    int expected;
  } cases[] = {
      {"16 forward turns", 0, 1, 16, 2},
      {"exactly 15 snaps back", 0, 1, 15, 1},
      {"16 back turns back", 0, 3, -16, 2},
      {"reading right to left: forward is the lower page", 2, 3, 16, 2},
      {"right to left, back", 2, 3, -16, 4},
      {"the last spread snaps back", 0, 5, 100, 5},
      {"the first spread snaps back", 0, 1, -100, 1},
      {"a spread under the centre wins over the distance", 0, 1, 1400, 3},
  };
  for (const auto &c : cases) {
    Stage stage = pgStage(5, [&](LMPageConfig &config) { config.setPageReadDirectionStyle(c.read); });
    stage.load(c.start);
    ASSERT_EQ(stage.view->currentPageNo(), c.start) << c.name;
    const plat::Point before = stage.view->contentOffset();
    pgWheel(*stage.view, -c.drag, 0);
    EXPECT_EQ(stage.view->startContentsOffset(), before) << c.name << ": where the drag began";
    pgEnd(stage);
    EXPECT_EQ(stage.view->currentPageNo(), c.expected) << c.name;
    // At rest on the spread: it is centred in the view.
    const plat::Rect f = stage.view->getPageGroupView(c.expected)->frame();
    const plat::Rect v = stage.view->contentsBounds();
    EXPECT_NEAR(f.origin.x + f.size.width / 2, v.origin.x + v.size.width / 2, 1) << c.name;
    EXPECT_EQ(stage.doc->loading(), 0) << c.name;
  }
}

TEST(Paging, ATallPageIsLeftAtItsEnd) {
  // Vertical scrolling, pages taller than the view.
  Stage stage(SizedDocument::uniform(3, {600, 2000}), {700, 802}, [](LMPageConfig &c) {
    c.setPageFittingStyle(7);
    c.setPageScrollDirectionStyle(1);
  });
  stage.load(1);
  auto g1 = stage.view->getPageGroupView(1);
  const plat::Rect f = g1->frame();
  const double height = stage.view->contentsBounds().size.height;
  // Inside the page: the view stays where the drag left it.
  const double toEnd = f.maxY() - height - stage.view->contentOffset().y;
  ASSERT_GT(toEnd, 100);
  pgWheel(*stage.view, 0, -(toEnd - 5));
  pgEnd(stage);
  EXPECT_NEAR(stage.view->contentOffset().y, f.maxY() - height - 5, 1) << "free inside the page";
  // Past the end, by a drag shorter than the paging distance: back to the end.
  pgWheel(*stage.view, 0, -10);
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 1);
  EXPECT_NEAR(stage.view->contentOffset().y, f.maxY() - height, 1) << "on the page's end";
  // Far enough: the next page, from its top.
  pgWheel(*stage.view, 0, -40);
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 2);
  const plat::Rect f2 = stage.view->getPageGroupView(2)->frame();
  EXPECT_NEAR(stage.view->contentOffset().y, f2.minY(), 1);
  // Back into the tall previous page: its end.
  pgWheel(*stage.view, 0, 40);
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 1);
  EXPECT_NEAR(stage.view->contentOffset().y, f.maxY() - height, 1) << "going back lands on the end";
}

TEST(Paging, InsideAZoomedPageNothingPages) {
  Stage stage = pgStage(5);
  stage.load(2);
  stage.view->setZoomScale(3);
  plat::MainLoop::main().runFor(0.5);
  stage.settle();
  const plat::Point before = stage.view->contentOffset();
  pgWheel(*stage.view, -20, 0);
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 2);
  EXPECT_NEAR(stage.view->contentOffset().x, before.x + 20 / 3.0, 1) << "moved freely";
}

TEST(Paging, WithPagingOffEmptySpaceAcrossIsPulledAway) {
  // A horizontal strip whose second page is shorter than the first yet
  // taller than the view: it is centred in the strip, with space above and
  // below.
  Stage stage(std::vector<plat::Size>{{600, 2000}, {600, 1000}, {600, 1000}}, {700, 802}, [](LMPageConfig &c) {
    c.setPageFittingStyle(7);
    c.setPagingEnabled(false);
  });
  stage.doc->allCached = true; // every page's size known from the start
  stage.load(2);
  const plat::Rect f = stage.view->getPageGroupView(2)->frame();
  const double height = stage.view->contentsBounds().size.height;
  stage.scrollTo({stage.view->contentOffset().x, f.minY()});
  ASSERT_NEAR(stage.view->contentOffset().y, f.minY(), 1);
  pgWheel(*stage.view, 0, 30); // the top goes down: space above
  EXPECT_NEAR(stage.view->contentOffset().y, f.minY() - 30, 1);
  pgEnd(stage);
  EXPECT_NEAR(stage.view->contentOffset().y, f.minY(), 1) << "the top meets the view's top";
  stage.scrollTo({stage.view->contentOffset().x, f.maxY() - height});
  pgWheel(*stage.view, 0, -30);
  pgEnd(stage);
  EXPECT_NEAR(stage.view->contentOffset().y, f.maxY() - height, 1) << "the bottom meets the view's bottom";
}

TEST(Paging, TheHostHearsTheStartAndTheEndOfEveryMove) {
  Stage stage = pgStage(5);
  stage.load(1);
  std::vector<int> started;
  std::vector<int> ended;
  auto start = std::make_shared<LMScrollView::PageBlock>([&](int page) { started.push_back(page); });
  auto changed = std::make_shared<LMScrollView::TouchBlock>(
      [&](const std::shared_ptr<LMTouchCoordination> &t) { ended.push_back(t ? t->pageNo() : -1); });
  stage.view->setStartScroll(start);
  stage.view->setChangedScroll(changed);
  for (int i = 0; i < 5; ++i) pgWheel(*stage.view, -4, 0); // one burst, 20 in all
  plat::MainLoop::main().runFor(0.2999);
  EXPECT_TRUE(ended.empty()) << "the gesture ends 0.3 s after its last event";
  pgEnd(stage);
  pgWheel(*stage.view, 20, 0);
  pgEnd(stage);
  EXPECT_EQ(started, (std::vector<int>{1, 2}));
  EXPECT_EQ(ended, (std::vector<int>{2, 1}));
}

// One notch of a mouse wheel (line deltas, as GTK gives them): down is -1.
void pgNotch(LMScrollView &view, double lines) {
  plat::Event e(plat::EventType::ScrollWheel, {350, 400}, plat::MainLoop::main().clock().now());
  e.setScrollingDeltas(0, lines);
  view.scrollWheel(e);
}

// Pages side by side: a vertical wheel scrolls the page while it can, and
// past its end or start turns to the next or previous page in reading
// order.
TEST(Paging, AVerticalWheelTurnsPagesSetSideBySide) {
  const struct {
    const char *name;
    long read;
    int start;
    double lines;
    int expected;
  } cases[] = {
      {"down: the next page", 0, 2, -1, 3},
      {"up: the previous page", 0, 2, 1, 1},
      {"right to left, down: the next page", 2, 2, -1, 3},
      {"right to left, up: the previous page", 2, 2, 1, 1},
      {"down on the last page: it stays", 0, 5, -3, 5},
      {"up on the first page: it stays", 0, 1, 3, 1},
  };
  for (const auto &c : cases) {
    Stage stage = pgStage(5, [&](LMPageConfig &config) { config.setPageReadDirectionStyle(c.read); });
    stage.load(c.start);
    ASSERT_EQ(stage.view->currentPageNo(), c.start) << c.name;
    pgNotch(*stage.view, c.lines);
    pgEnd(stage);
    EXPECT_EQ(stage.view->currentPageNo(), c.expected) << c.name;
  }
  // A page zoomed taller than the view scrolls first; once its end is in
  // view the next notch turns the page.
  Stage stage = pgStage(5);
  stage.load(2);
  stage.view->setZoomScale(2);
  plat::MainLoop::main().runFor(0.5);
  stage.settle();
  const double y = stage.view->contentOffset().y;
  pgNotch(*stage.view, -1);
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 2) << "inside the page";
  EXPECT_GT(stage.view->contentOffset().y, y + 1) << "the page scrolled up";
  for (int i = 0; i < 100 && stage.view->currentPageNo() == 2; ++i) {
    pgNotch(*stage.view, -1);
    pgEnd(stage);
  }
  EXPECT_EQ(stage.view->currentPageNo(), 3) << "past the end of the zoomed page";
}

// A pointer dragged down on a page that cannot move that way turns nothing.
TEST(Paging, APointerDragIsNoWheel) {
  Stage stage = pgStage(5);
  stage.load(2);
  stage.view->scrollByDrag({0, -100});
  pgEnd(stage);
  EXPECT_EQ(stage.view->currentPageNo(), 2);
}

TEST(Paging, LockedScrollingTakesNoWheel) {
  Stage stage = pgStage(5);
  stage.load(1);
  const plat::Point before = stage.view->contentOffset();
  stage.view->setScrollEnabled(false);
  pgWheel(*stage.view, -100, 0);
  pgEnd(stage);
  EXPECT_EQ(stage.view->contentOffset(), before);
  EXPECT_FALSE(stage.view->isDragging());
}

TEST(Offsets, SmallChangesAndChangesDuringAnAnimationDoNothing) {
  Stage stage = pgStage(5);
  stage.load(2);
  plat::MainLoop::main().runFor(1); // the load's own holds end first
  const plat::Point o = stage.view->contentOffset();
  stage.view->setContentOffset(plat::Point{o.x + 0.9, o.y - 0.9});
  EXPECT_EQ(stage.view->contentOffset(), o);
  stage.view->setContentOffset(plat::Point{o.x + 1, o.y});
  EXPECT_EQ(stage.view->contentOffset(), (plat::Point{o.x + 1, o.y}));
  // An animated change holds the loading counter for 0.3 s; another
  // change meanwhile is ignored.
  const int loading = stage.doc->loading();
  stage.view->setContentOffset({o.x + 40, o.y}, true);
  EXPECT_TRUE(stage.view->offsetAnimating());
  EXPECT_EQ(stage.doc->loading(), loading + 1);
  stage.view->setContentOffset({o.x - 40, o.y}, true);
  stage.view->setContentOffset({o.x - 40, o.y}, false);
  plat::MainLoop::main().runFor(0.2999);
  EXPECT_TRUE(stage.view->offsetAnimating());
  plat::MainLoop::main().runFor(0.0002);
  EXPECT_FALSE(stage.view->offsetAnimating());
  EXPECT_EQ(stage.doc->loading(), loading);
  EXPECT_NEAR(stage.view->contentOffset().x, o.x + 40, 1e-9);
}

TEST(PagingBadInput, BurstsAndWildDeltasLeaveFiniteOffsets) {
  Stage stage = pgStage(5);
  stage.load(3);
  for (int i = 0; i < 10000; ++i) pgWheel(*stage.view, (i % 2 ? 1 : -1) * 7.0, 0);
  for (double d : {1e12, -1e12, std::nan(""), std::numeric_limits<double>::infinity()}) pgWheel(*stage.view, d, d);
  pgEnd(stage);
  plat::MainLoop::main().runFor(1); // the redraws of the pages the settling loaded
  const plat::Point o = stage.view->contentOffset();
  EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y));
  EXPECT_GE(stage.view->currentPageNo(), 1);
  EXPECT_EQ(stage.doc->loading(), 0);
}

TEST(Paging, ASpreadOfAnotherSizeGetsItsFitZoomWhenTheMoveEnds) {
  // Page 2 is twice as wide: its fit is 700 / 1202 against 1 for page 1.
  for (bool byWheel : {true, false}) {
    Stage stage(std::vector<plat::Size>{{600, 800}, {1200, 800}, {600, 800}}, {700, 802});
    stage.load(1);
    ASSERT_NEAR(stage.view->minimumZoomScale(), 1, 1e-9);
    if (byWheel) {
      pgWheel(*stage.view, -16, 0);
      plat::MainLoop::main().runFor(0.3); // the gesture's end
    } else {
      stage.view->nextPage(nullptr);
    }
    EXPECT_EQ(stage.view->reserveZoomForCurrentPageView(), stage.view->getPageGroupView(2)) << byWheel;
    EXPECT_NEAR(stage.view->zoomScale(), 1, 1e-6) << "not before 0.3 s";
    plat::MainLoop::main().runFor(0.7);
    stage.settle();
    EXPECT_EQ(stage.view->currentPageNo(), 2) << byWheel;
    EXPECT_NEAR(stage.view->minimumZoomScale(), 700.0 / 1202, 1e-9) << byWheel;
    EXPECT_LT(stage.view->zoomScale(), 0.7) << byWheel;
    EXPECT_EQ(stage.view->reserveZoomForCurrentPageView(), nullptr);
  }
}

} // namespace
