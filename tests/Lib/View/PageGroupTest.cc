// Page groups: spread membership and blank slots, left to right and right
// to left, vertical centring of shorter pages, the most visible page, and a
// kept page view that was still loading when its spread was rebuilt.
#include "ViewTestUtil.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

std::shared_ptr<LMPageGroupView> groupFor(Stage &stage, int pageNo) {
  return LMPageGroupView::create(pageNo, stage.config, stage.doc, nullptr, stage.view);
}

// The x of each page view in the group, by page number.
std::map<int, double> pageXs(LMPageGroupView &g) {
  std::map<int, double> xs;
  for (const auto &v : g.pageSubviews()) {
    if (auto pv = std::dynamic_pointer_cast<LMPageView>(v)) xs[pv->pageNo()] = pv->frame().origin.x;
  }
  return xs;
}

TEST(PageGroup, SpreadsAndBlankSlots) {
  // Two-page spreads, one blank before page 1; pages 600 x 800, margin 1.
  struct Case {
    int pages, page;
    long read;
    int min, max;
    bool first, last;
    std::map<int, double> xs;
  } cases[] = {
      {4, 1, 1, 1, 1, true, false, {{1, 601}}},          // (blank, 1)
      {4, 3, 1, 2, 3, false, false, {{2, 1}, {3, 601}}}, // (2, 3)
      {4, 4, 1, 4, 4, false, true, {{4, 1}}},            // (4, blank)
      {4, 4, 2, 4, 4, false, true, {{4, 601}}},          // right to left: the blank first
      {4, 3, 2, 2, 3, false, false, {{3, 1}, {2, 601}}}, // right to left: pages from the last down
      {4, 1, 2, 1, 1, true, false, {{1, 1}}},            // right to left: page 1, then its blank
      {1, 1, 1, 1, 1, true, false, {{1, 601}}},          // one page: its leading blank only
  };
  for (const Case &c : cases) {
    Stage stage(SizedDocument::uniform(c.pages, {600, 800}), {1200, 800}, [&](LMPageConfig &config) {
      config.setDisplayPageCount(2);
      config.setBlankPageCount(1);
      config.setPageReadDirectionStyle(c.read);
    });
    auto g = groupFor(stage, c.page);
    const std::string label =
        std::to_string(c.pages) + " pages, page " + std::to_string(c.page) + ", read " + std::to_string(c.read);
    EXPECT_EQ(g->minPageNo(), c.min) << label;
    EXPECT_EQ(g->maxPageNo(), c.max) << label;
    EXPECT_EQ(g->hasFirstBlankPage(), c.first) << label;
    EXPECT_EQ(g->hasLastBlankPage(), c.last) << label;
    EXPECT_EQ(g->frame().size, (plat::Size{1202, 802})) << label;
    EXPECT_EQ(pageXs(*g), c.xs) << label;
  }
}

TEST(PageGroup, OnePageSpreadsHaveNoBlanks) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  auto g = groupFor(stage, 2);
  EXPECT_EQ(g->minPageNo(), 2);
  EXPECT_EQ(g->maxPageNo(), 2);
  EXPECT_FALSE(g->hasFirstBlankPage() || g->hasLastBlankPage());
  EXPECT_EQ(g->frame(), (plat::Rect{0, 0, 602, 802}));
}

TEST(PageGroup, ShorterPagesAreCentredVertically) {
  Stage stage({{600, 800}, {600, 400}}, {1200, 800}, [](LMPageConfig &config) { config.setDisplayPageCount(2); });
  auto g = groupFor(stage, 1);
  EXPECT_EQ(g->frame().size, (plat::Size{1202, 802}));
  g->setFrame({10, 20, 1202, 802}); // as the scroll view places it
  auto tall = g->getPageView(1), shorter = g->getPageView(2);
  ASSERT_TRUE(tall && shorter);
  EXPECT_EQ(tall->frame(), (plat::Rect{1, 1, 600, 800}));
  EXPECT_EQ(shorter->frame(), (plat::Rect{601, 201, 600, 400})); // (802 - 400) / 2
}

TEST(PageGroup, MostVisiblePageAndTheFocusOnATie) {
  Stage stage(SizedDocument::uniform(4, {600, 800}), {1202, 802}, [](LMPageConfig &config) {
    config.setDisplayPageCount(2);
    config.setPageFittingStyle(7);
  });
  stage.doc->allCached = true;
  stage.load(2);
  auto g = stage.view->getPageGroupView(2);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->minPageNo(), 1);
  // Both pages wholly visible: the first, unless the second is the focus page.
  stage.view->setFocusPageNo(0);
  EXPECT_EQ(g->currentPageNo(), 1);
  stage.view->setFocusPageNo(2);
  EXPECT_EQ(g->currentPageNo(), 2);
  // Scrolled so that page 2 shows more.
  stage.scrollTo({g->frame().origin.x + 400, stage.view->contentOffset().y});
  stage.view->setFocusPageNo(1);
  EXPECT_EQ(g->currentPageNo(), 2);
}

TEST(PageGroup, KeptPageViewStillLoadingGetsItsSlotWhenLoaded) {
  Stage stage(SizedDocument::uniform(4, {600, 800}), {1200, 800},
              [](LMPageConfig &config) { config.setDisplayPageCount(2); });
  // A page view kept over a reload, its load not yet ended.
  LMPageView::setLoadsHeld(true);
  auto kept = LMPageView::create(stage.doc->page(2), nullptr, {0, 0}, stage.view);
  stage.view->bakupPageViews().push_back(kept);
  auto g = groupFor(stage, 1);
  ASSERT_TRUE(kept->isIniting());
  // The spread is as wide as with the page; the slot waits for it.
  EXPECT_EQ(g->frame().size, (plat::Size{1202, 802}));
  EXPECT_EQ(g->pendingPages(), std::vector<int>{2});
  EXPECT_FALSE(g->getPageView(2));
  LMPageView::finishHeldLoads();
  EXPECT_EQ(g->getPageView(2), kept);
  EXPECT_EQ(kept->frame(), (plat::Rect{601, 1, 600, 800}));
  EXPECT_TRUE(g->pendingPages().empty());
  EXPECT_TRUE(g->isInit());

  // Rebuilt for another spread before the load ends: the slot is forgotten.
  auto late = LMPageView::create(stage.doc->page(2), nullptr, {0, 0}, stage.view);
  stage.view->bakupPageViews().push_back(late);
  auto h = groupFor(stage, 1);
  LMPageView::setLoadsHeld(false);
  h->reuse(3, stage.config, stage.doc, nullptr, stage.view);
  LMPageView::finishHeldLoads();
  Stage::turn();
  EXPECT_FALSE(late->superview());
  EXPECT_EQ(h->minPageNo(), 3);
}

TEST(PageGroup, LoadingGroupStaysAndSnapshotsForOtherThreads) {
  Stage stage(SizedDocument::uniform(2, {600, 800}));
  auto container = UIView::create({0, 0, 1000, 1000});
  LMPageView::setLoadsHeld(true);
  auto g = groupFor(stage, 1);
  container->addSubview(g);
  EXPECT_TRUE(g->isIniting());
  g->removeFromSuperview(); // a page still loads: it stays
  EXPECT_EQ(g->superview(), container.get());
  const std::size_t onMain = g->pageSubviews().size();
  std::size_t elsewhere = 99;
  std::thread([&] { elsewhere = g->pageSubviews().size(); }).join();
  EXPECT_EQ(elsewhere, onMain);
  LMPageView::finishHeldLoads();
  EXPECT_TRUE(g->isInit());
  g->removeFromSuperview();
  EXPECT_FALSE(g->superview());
}

} // namespace
