// The scroll view's geometry: fit scales, group rectangles with blank slots,
// margins and the start of each group along the strip, the content size,
// and where the offset goes for a group.
#include <cmath>

#include "ViewTestUtil.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

TEST(LayoutGeometry, FitScaleByStyle) {
  struct Case {
    long style;
    double scale;
  } cases[] = {{1, 1.0}, {2, 2.0}, {3, 1.0}, {4, 2.0}, {7, 1.0}};
  for (const Case &c : cases) {
    Stage stage(SizedDocument::uniform(1, {600, 800}), {1200, 800},
                [&](LMPageConfig &config) { config.setPageFittingStyle(c.style); });
    std::optional<double> s = stage.view->getScaleThatFits({0, 0, 600, 800}, {1200, 800});
    ASSERT_TRUE(s) << "style " << c.style;
    EXPECT_DOUBLE_EQ(*s, c.scale) << "style " << c.style;
  }
}

TEST(LayoutGeometry, NoFitWithoutAreaKeepsTheZoom) {
  // Rectangles of no page area, not finite, or a display of no size.
  Stage stage(SizedDocument::uniform(1, {600, 800}), {1200, 800});
  const plat::Rect bad[] = {{0, 0, 0, 0}, {0, 0, 2, 2}, {0, 0, NAN, 800}, {0, 0, INFINITY, 800}, {0, 0, 600, -5}};
  for (const plat::Rect &r : bad) EXPECT_FALSE(stage.view->getScaleThatFits(r, {1200, 800}));
  EXPECT_FALSE(stage.view->getScaleThatFits({0, 0, 600, 800}, {0, 0}));

  // A page of no size and a document of no pages: the zoom and its minimum stay.
  for (std::vector<plat::Size> sizes : {std::vector<plat::Size>{{0, 0}}, std::vector<plat::Size>{}}) {
    Stage empty(sizes, {1200, 800});
    empty.view->setMinimumZoomScale(0.5);
    empty.view->setZoomScale(0.75);
    empty.view->initZoomViewFrame(1);
    EXPECT_DOUBLE_EQ(empty.view->minimumZoomScale(), 0.5);
    EXPECT_NEAR(empty.view->zoomScale(), 0.75, 1e-6);
  }
}

TEST(LayoutGeometry, SpreadRectanglesCountBlankSlots) {
  // Two-page spreads, one blank before page 1, pages 600 x 800, margin 1.
  struct Case {
    int pages, page;
    double width;
  } cases[] = {
      {4, 1, 2 + 1200}, // (blank, 1)
      {4, 3, 2 + 1200}, // (2, 3)
      {4, 4, 2 + 1200}, // (4, blank)
      {5, 5, 2 + 1200}, // (4, 5)
      {1, 1, 2 + 1200}, // one page, the last too: its leading blank only
  };
  for (const Case &c : cases) {
    Stage stage(SizedDocument::uniform(c.pages, {600, 800}), {1200, 800}, [](LMPageConfig &config) {
      config.setDisplayPageCount(2);
      config.setBlankPageCount(1);
    });
    const plat::Rect r = stage.view->getPageGroupBounds(c.page);
    EXPECT_EQ(r, (plat::Rect{0, 0, c.width, 802})) << c.pages << " pages, page " << c.page;
  }
}

TEST(LayoutGeometry, PagedStripCentresEachGroup) {
  // Three 600 x 800 pages in a 1200 x 800 view at scale 1: each group is
  // 602 wide, its margin (1200 - 602) / 2 = 299 on each side.
  Stage stage(SizedDocument::uniform(3, {600, 800}), {1200, 800},
              [](LMPageConfig &config) { config.setPageFittingStyle(7); });
  stage.doc->allCached = true;
  stage.load(1);
  const plat::Rect g{0, 0, 602, 802};
  EXPECT_DOUBLE_EQ(stage.view->getMarginRight(2, g), 299);
  EXPECT_DOUBLE_EQ(stage.view->getContentOffsetXRight(1, g), 1 + 299);
  EXPECT_DOUBLE_EQ(stage.view->getContentOffsetXRight(3, g), 1 + 2 * (299 + 602 + 299) + 299);
  // 2.0, each group with both margins, and the last margin once more.
  EXPECT_DOUBLE_EQ(stage.view->getContentSizeRight(g).width, 2 + 3 * (602 + 2 * 299) + 299);
  EXPECT_EQ(stage.view->zoomView()->frame().size, (plat::Size{3901, 802}));
  // The group is shown centred.
  auto group = stage.view->getPageGroupView(1);
  ASSERT_TRUE(group);
  const plat::Rect shown = group->convertRectToView(group->bounds(), stage.host.get());
  EXPECT_NEAR(shown.origin.x, (1200 - 602) / 2.0, 1e-6);
}

TEST(LayoutGeometry, UnpagedStripHasNoMargins) {
  // A view narrower than the page: no display margin either.
  Stage stage(SizedDocument::uniform(3, {600, 800}), {500, 800}, [](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setPagingEnabled(false);
  });
  stage.doc->allCached = true;
  stage.load(1);
  const plat::Rect g{0, 0, 602, 802};
  EXPECT_DOUBLE_EQ(stage.view->getMarginRight(1, g), 0);
  EXPECT_DOUBLE_EQ(stage.view->getContentOffsetXRight(1, g), 1.0);
  EXPECT_DOUBLE_EQ(stage.view->getContentOffsetXRight(3, g), 1.0 + 2 * 602);
  EXPECT_DOUBLE_EQ(stage.view->getContentSizeRight(g).width, 1 + 3 * 602 + 1);
}

TEST(LayoutGeometry, RightToLeftPutsPageOneAtTheRightEnd) {
  Stage stage(SizedDocument::uniform(4, {600, 800}), {1200, 800}, [](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setPageReadDirectionStyle(2);
  });
  stage.doc->allCached = true;
  stage.load(1);
  auto first = stage.view->getPageGroupView(1);
  auto second = stage.view->getPageGroupView(2);
  ASSERT_TRUE(first && second);
  EXPECT_GT(first->frame().minX(), second->frame().maxX());
  const double width = stage.view->zoomView()->frame().size.width;
  EXPECT_DOUBLE_EQ(first->frame().maxX() + 299 + 299 + 1, width); // its margin, the last one, the end
  EXPECT_DOUBLE_EQ(stage.view->getContentOffsetXRight(4, {0, 0, 602, 802}), 1 + 299);
}

TEST(LayoutGeometry, ContentFrameChangeBelowOnePointDoesNothing) {
  Stage stage(SizedDocument::uniform(3, {600, 800}), {1200, 800},
              [](LMPageConfig &config) { config.setPageFittingStyle(7); });
  stage.doc->allCached = true;
  stage.load(1);
  auto zoom = stage.view->zoomView();
  zoom->setFrame({0, 0, 3900.4, 802.6}); // within 1 of the 3901 x 802 the pages give
  stage.view->setContentFrame({0, 0, 602, 802});
  EXPECT_EQ(zoom->frame(), (plat::Rect{0, 0, 3900.4, 802.6}));
  zoom->setFrame({0, 0, 3899.9, 802});
  stage.view->setContentFrame({0, 0, 602, 802});
  EXPECT_EQ(zoom->frame(), (plat::Rect{0, 0, 3901, 802}));
}

TEST(LayoutGeometry, TallGroupKeepsTheOffsetInside) {
  // Vertical strip, a page taller than the view: the offset stays where it is
  // inside the group, and is clamped to it from outside.
  Stage stage(SizedDocument::uniform(2, {600, 2000}), {600, 800}, [](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setPageScrollDirectionStyle(1);
  });
  stage.doc->allCached = true;
  stage.load(1);
  auto group = stage.view->getPageGroupView(1);
  ASSERT_TRUE(group);
  const plat::Rect f = group->frame();
  stage.scrollTo({stage.view->contentOffset().x, f.origin.y + 700});
  stage.view->setContentOffsetPageGroupView(group);
  EXPECT_DOUBLE_EQ(stage.view->contentOffset().y, f.origin.y + 700);
  stage.scrollTo({stage.view->contentOffset().x, f.maxY() + 50});
  stage.view->setContentOffsetPageGroupView(group);
  EXPECT_DOUBLE_EQ(stage.view->contentOffset().y, f.maxY() - 800);
}

} // namespace
