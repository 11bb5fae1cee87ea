// The page-group window: which groups stay placed around the current one,
// the rendering range, the choice of the current group, the reuse queue,
// passes that must not move anything, page-change reports and the answers
// off the main thread.
#include <climits>
#include <string>
#include <thread>

#include "ViewTestAccess.h"
#include "ViewTestUtil.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;
using Pages = std::vector<std::pair<int, int>>;

// One group in view at scale 1: the display a little wider than a group, so
// that neighbours neither show nor touch the visible area.
Stage onePageStage(int pages, int reserve, long spread = 1) {
  // The width is the spread's 600 per page plus 100: 700 for one page, 1300 for two. The height
  // leaves 2 beyond the page's 800.
  return Stage(SizedDocument::uniform(pages, {600, 800}), {600.0 * spread + 100, 802}, [&](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setReservePageCount(reserve);
    config.setDisplayPageCount(spread);
  });
}

TEST(PageWindow, OnePageDocument) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  stage.load(1);
  // A missing next page is answered with 0 but a missing previous one with INT_MAX, so a caller
  // cannot test both against the same value.
  EXPECT_EQ(stage.view->getNextPageNo(), 0);
  EXPECT_EQ(stage.view->getPrevPageNo(), INT_MAX);
  EXPECT_TRUE(stage.view->isLastPage());
  EXPECT_TRUE(stage.view->isFirstPage());
  EXPECT_EQ(stage.placed(), (Pages{{1, 1}}));
  EXPECT_EQ(stage.range(), std::make_pair(1, 1));
}

TEST(PageWindow, GroupsKeptAroundTheCurrentOne) {
  // The pairs in placed are the first and last page of each group, while range is counted in
  // pages. With reserve 3 at page 2 the window would be -1 to 5 and is cut to 1 to 5; at page 9 it
  // would be 6 to 12 and is cut to 6 to 10.
  struct Case {
    int reserve;
    long spread;
    int page;
    Pages placed;
    std::pair<int, int> range;
  } cases[] = {
      {0, 1, 5, {{5, 5}}, {5, 5}},                                    // only the visible group
      {2, 1, 5, {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, {3, 7}},    // range: visible pages widened by 2
      {2, 2, 5, {{3, 4}, {5, 6}, {7, 8}}, {1, 10}},                   // one spread each side, range widened by 2 x 2
      {3, 1, 2, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, {1, 5}},    // clamped at the start
      {3, 1, 9, {{6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}, {6, 10}}, // clamped at the end
      {1, 1, 10, {{9, 9}, {10, 10}}, {9, 10}},                        // the last page: nothing after
  };
  for (const Case &c : cases) {
    Stage stage = onePageStage(10, c.reserve, c.spread);
    stage.load(c.page);
    const std::string label = "reserve " + std::to_string(c.reserve) + ", spread " + std::to_string(c.spread) +
                              ", page " + std::to_string(c.page);
    EXPECT_EQ(stage.placed(), c.placed) << label;
    EXPECT_EQ(stage.range(), c.range) << label;
    // The current group must be the very object found by page number, not another group showing
    // the same page.
    EXPECT_EQ(stage.view->currentPage(), stage.view->getPageGroupView(c.page)) << label;
  }
}

TEST(PageWindow, CurrentGroupByDistanceThenShareThenThePreviousOne) {
  Stage stage(SizedDocument::uniform(10, {100, 100}), {400, 400}, [](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setReservePageCount(0);
  });
  stage.load(1);
  stage.view->setLoading(true); // no layout pass moves anything here
  auto zoom = stage.view->zoomView();
  // The container is made 4000 wide so that the 400 wide view can stand at offset 1000 with room
  // on both sides.
  zoom->setFrame({0, 0, 4000, 400});
  stage.scrollTo({1000, 0});
  ASSERT_EQ(stage.view->contentsBounds(), (plat::Rect{1000, 0, 400, 400})); // centre (1200, 200)
  stage.view->allHiddenPagesView();
  // Adds a group directly to the container, so that its frame can be set at will by the cases
  // below.
  auto place = [&](int page) {
    auto g = LMPageGroupView::create(page, stage.config, stage.doc, nullptr, stage.view);
    zoom->addSubview(g);
    return g;
  };
  // The order matters: a is added before b, and a full tie goes to the earlier one.
  auto a = place(2), b = place(3);
  // The view shows x from 1000 to 1400. In the second case a shows 400 of its 600 width, two
  // thirds, and that part is centred on 1200 just as b is; b is wholly visible and wins on share,
  // though it covers less area. The third and fourth cases have the same frames, and only the
  // group that was current before turns the answer from a to b. An edge at 1400 still touches the
  // view, one at 1401 does not.
  struct Case {
    const char *what;
    plat::Rect a, b;
    std::shared_ptr<LMPageGroupView> current, expected;
  } cases[] = {
      {"the nearer wins, though it shows less", {1150, 150, 100, 100}, {1300, 0, 400, 400}, nullptr, a},
      {"same distance: the larger share", {1000, 100, 600, 200}, {1150, 150, 100, 100}, nullptr, b},
      {"same distance and share: the earlier", {1150, 150, 100, 100}, {1100, 100, 200, 200}, nullptr, a},
      {"same distance and share: the current one stays", {1150, 150, 100, 100}, {1100, 100, 200, 200}, b, b},
      {"touching along an edge counts", {5000, 0, 10, 10}, {1400, 0, 100, 400}, nullptr, b},
      {"outside does not", {5000, 0, 10, 10}, {1401, 0, 100, 400}, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    // The qualified call runs UIView's own setFrame and skips any override in the group class, so
    // the frame is exactly the one in the table.
    a->UIView::setFrame(c.a);
    b->UIView::setFrame(c.b);
    // Hides the groups the load placed as well, leaving a and b as the only candidates.
    stage.view->allHiddenPagesView();
    a->setHidden(false);
    b->setHidden(false);
    if (c.current) stage.view->setCurrentPageGroupView(c.current);
    EXPECT_EQ(stage.view->currentPage(), c.expected) << c.what;
  }
}

TEST(PageWindow, ReuseQueueHoldsEightLoadedGroups) {
  // Eight is the most the queue keeps, so the two runs sit on either side of that limit.
  for (int parked : {8, 9}) {
    Stage stage = onePageStage(30, 0);
    stage.load(1);
    // Groups for pages 1 .. parked, all loaded, then a jump far away.
    for (int p = 2; p <= parked; ++p) {
      stage.view->addPageView(LMPageGroupView::create(p, stage.config, stage.doc, nullptr, stage.view));
    }
    // Lets the loads of the new groups end before the jump; a page view that is still loading
    // refuses to be removed.
    Stage::turn();
    ASSERT_EQ(stage.placed().size(), static_cast<std::size_t>(parked));
    stage.view->gotoPage(20);
    stage.settle();
    EXPECT_EQ(stage.placed(), (Pages{{20, 20}}));
    // Nine parked groups leave an empty queue, not one of eight: going over the limit drops them
    // all.
    EXPECT_EQ(stage.view->deque().size(), parked == 8 ? 8u : 0u) << parked << " parked";
  }
}

TEST(PageWindow, QueuedGroupsAreReusedOldestFirst) {
  Stage stage = onePageStage(30, 0);
  stage.load(1);
  auto first = stage.view->getPageGroupView(1);
  stage.view->gotoPage(10);
  stage.settle();
  // An ASSERT, since front() on an empty queue is undefined.
  ASSERT_EQ(stage.view->deque().size(), 1u);
  EXPECT_EQ(stage.view->deque().front(), first);
  EXPECT_EQ(first->minPageNo(), 0); // cleared when parked
  stage.view->gotoPage(20);
  // The test still owns the first group, so no new object can have its address. Equal pointers
  // therefore prove the parked group was taken again.
  EXPECT_EQ(stage.view->getPageGroupView(20), first);
}

TEST(PageWindow, SuppressedPassesPlaceAndEvictNothing) {
  struct Flag {
    const char *name;
    std::function<void(LMScrollView &, bool)> set;
  } flags[] = {
      {"loading", [](LMScrollView &v, bool on) { v.setLoading(on); }},
      {"rotating", [](LMScrollView &v, bool on) { v.setRotating(on); }},
      {"zooming", [](LMScrollView &v, bool on) { v.setZooming(on); }},
      {"offset animating", [](LMScrollView &v, bool on) { v.setOffsetAnimating(on); }},
      {"animating", [](LMScrollView &v, bool on) { v.setAnimating(on); }},
      {"fliping", [](LMScrollView &v, bool on) { v.setFliping(on); }},
  };
  for (const Flag &f : flags) {
    // Reserve 1 at page 5 places 4, 5 and 6, so the group for page 6 exists and can be the target
    // of the move below.
    Stage stage = onePageStage(20, 1);
    stage.load(5);
    const Pages before = stage.placed();
    const auto range = stage.range();
    f.set(*stage.view, true);
    stage.view->setContentOffsetPageGroupView(stage.view->getPageGroupView(6));
    // Asks for a pass outright, so that an unchanged window is due to the flag and not to a pass
    // that did not run.
    stage.view->layoutSubviews();
    EXPECT_EQ(stage.placed(), before) << f.name;
    EXPECT_EQ(stage.range(), range) << f.name;
    EXPECT_TRUE(stage.view->deque().empty()) << f.name;
    // The offset was still changed under the other flags, so once the flag is off the next pass
    // moves the window to 5, 6 and 7. For the animating offset the change itself was refused, and
    // there is nothing to catch up on.
    f.set(*stage.view, false);
    stage.settle();
    // An animated offset change refuses other offset changes while it runs.
    const bool refused = std::string(f.name) == "offset animating";
    EXPECT_EQ(stage.placed(), refused ? before : (Pages{{5, 5}, {6, 6}, {7, 7}})) << f.name;
  }
}

TEST(PageWindow, PageChangesReportedButNotWhileReloading) {
  Stage stage = onePageStage(10, 1);
  std::vector<int> reported;
  auto block = std::make_shared<LMScrollView::PageBlock>([&](int p) { reported.push_back(p); });
  stage.view->setChangedPage(block);
  stage.load(1);
  // Works only for a page next to the current one: with reserve 1 the groups further away are not
  // placed.
  auto step = [&](int page) {
    stage.view->setContentOffsetPageGroupView(stage.view->getPageGroupView(page));
    stage.settle();
  };
  step(2);
  EXPECT_EQ(reported, std::vector<int>{2});
  // Reloading silences the report but not the move: page 3 becomes current while the list stays as
  // it was.
  stage.view->setReloading(true);
  step(3);
  EXPECT_EQ(reported, std::vector<int>{2});
  EXPECT_EQ(stage.view->currentPageNo(), 3);
  stage.view->setReloading(false);
  // The comparison is with the last page reported, not the last one shown. The move from 3 to 2 is
  // therefore silent, as 2 was the last report, and the step to 3 after it is reported.
  step(2); // the last page reported: not again
  EXPECT_EQ(reported, std::vector<int>{2});
  step(3);
  EXPECT_EQ(reported, (std::vector<int>{2, 3}));
}

TEST(PageWindow, AGotoReportsItsPageOnce) {
  // 2: the spread beside the current one; 7: one made by the goto.
  for (int target : {2, 7}) {
    SCOPED_TRACE(target);
    Stage stage = onePageStage(10, 1);
    std::vector<int> reported;
    auto block = std::make_shared<LMScrollView::PageBlock>([&](int p) { reported.push_back(p); });
    stage.view->setChangedPage(block);
    stage.load(1);
    reported.clear();
    stage.view->gotoPage(target, nullptr);
    // Ten rounds run 2 seconds of the loop's clock on top of the settling, so that a late second
    // report would be caught.
    for (int i = 0; i < 10; ++i) {
      stage.settle();
      plat::MainLoop::main().runFor(0.2);
    }
    EXPECT_EQ(stage.view->currentPageNo(), target);
    EXPECT_EQ(reported, std::vector<int>{target});
  }
}

TEST(PageWindow, AnswersOffTheMainThread) {
  Stage stage = onePageStage(10, 1);
  stage.load(5);
  ASSERT_EQ(stage.view->getPrevPageNo(), 4);
  // The starting values differ from the expected answers, so a read that did not happen in the
  // thread would fail the test.
  int prev = -1, next = -1;
  bool current = true, group = true;
  // join() ends the thread before the results are read, so plain variables are enough here.
  std::thread([&] {
    prev = stage.view->getPrevPageNo();
    next = stage.view->getNextPageNo();
    current = stage.view->currentPage() != nullptr;
    group = stage.view->getCurrentPageGroupView() != nullptr;
  }).join();
  // On the main thread the previous page was 4. From another thread the view answers with 0 or
  // null instead of its real state.
  EXPECT_EQ(prev, 0);
  EXPECT_EQ(next, 0);
  EXPECT_FALSE(current);
  EXPECT_FALSE(group);
}

TEST(PageWindow, CloseAndClosingDocument) {
  Stage stage = onePageStage(10, 1);
  stage.load(5);
  stage.doc->setClosing(true);
  // The view takes its closing state from the document; nothing was set on the view itself.
  EXPECT_TRUE(stage.view->isClosing());
  const Pages before = stage.placed();
  // Page 6 is already placed by reserve 1, so the request has a real target and is still without
  // effect on the window.
  stage.view->setContentOffsetPageGroupView(stage.view->getPageGroupView(6));
  stage.view->layoutSubviews();
  EXPECT_EQ(stage.placed(), before);
}

} // namespace

namespace {

TEST(PageWindow, SamePageNumberIsNoChangeAndStrangersGetNoEvents) {
  Stage stage = onePageStage(10, 1);
  stage.load(5);
  auto current = stage.view->lastCurrentPageViw();
  ASSERT_TRUE(current);
  auto pageView = current->getPageView(5);
  ASSERT_TRUE(pageView);
  // Remembers the counts instead of expecting fixed numbers, since the load has its own page
  // events.
  const int opens = LMPageViewTestAccess::opens(*pageView), closes = LMPageViewTestAccess::closes(*pageView);
  // Another group object for the same page: no page events, the current one stays.
  auto twin = LMPageGroupView::create(5, stage.config, stage.doc, nullptr, stage.view);
  // A change of current group is judged by page number. The twin also shows page 5, so it neither
  // replaces the current group nor causes an open or a close.
  stage.view->setCurrentPageGroupView(twin);
  EXPECT_EQ(stage.view->lastCurrentPageViw(), current);
  EXPECT_EQ(LMPageViewTestAccess::opens(*pageView), opens);
  EXPECT_EQ(LMPageViewTestAccess::closes(*pageView), closes);
  // A group outside the container gets no visibility events, and says so.
  plat::LogCapture log;
  // The twin was created but not added to the container, which is what makes this call fail; the
  // page view that was visible before stays so.
  stage.view->updateActionAndCache(twin);
  EXPECT_TRUE(log.contains("updateAction failed."));
  EXPECT_FALSE(LMPageViewTestAccess::visible(*twin->getPageView(5)));
  EXPECT_TRUE(LMPageViewTestAccess::visible(*pageView));
}

} // namespace
