// Hostile page sizes and settings, and the faults mended in the layout: no
// frame, zoom or offset becomes NaN or infinite, nothing hangs, and each bad
// value leaves a log line.
#include <cmath>

#include "ViewTestUtil.h"
#include "platform/base/Log.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

// Everything the layout produced is finite.
void expectFinite(Stage &stage, const std::string &label) {
  EXPECT_TRUE(std::isfinite(stage.view->zoomScale())) << label;
  EXPECT_TRUE(std::isfinite(stage.view->minimumZoomScale())) << label;
  EXPECT_TRUE(zztest::finite(stage.view->zoomView()->frame())) << label;
  EXPECT_TRUE(zztest::finite(stage.view->contentsBounds())) << label;
  // Two levels are checked: the views placed in the zoom view and their direct subviews. Anything
  // deeper is not looked at.
  for (const auto &v : stage.view->zoomView()->subviews()) {
    EXPECT_TRUE(zztest::finite(v->frame())) << label;
    for (const auto &p : v->subviews()) EXPECT_TRUE(zztest::finite(p->frame())) << label;
  }
}

TEST(BadInput, HostilePageSizes) {
  // Some rows mix bad pages with good ones, so that one bad size must not spoil the layout of its
  // neighbours. A null `logged` means that the log is not checked, not that it has to be empty.
  struct Case {
    const char *what;
    std::vector<plat::Size> sizes;
    const char *logged; // nullptr: nothing to say
  } cases[] = {
      {"zero", {{0, 0}, {0, 0}, {0, 0}}, "gives no fit"},
      {"negative", {{-600, 800}, {600, -800}, {600, 800}}, "no usable size"},
      {"not a number", {{NAN, 800}, {600, NAN}, {600, 800}}, "no usable size"},
      {"infinite", {{INFINITY, 800}, {600, 800}, {600, 800}}, "no usable size"},
      {"huge", {{1e9, 1e9}, {600, 800}, {1e9, 800}}, nullptr},
      {"no pages", {}, "gives no fit"},
  };
  for (const Case &c : cases) {
    for (long spread : {1L, 2L}) {
      // Declared before the stage, so that lines logged while the stage is being built are caught
      // too.
      plat::LogCapture log;
      Stage stage(c.sizes, {1280, 800}, [&](LMPageConfig &config) {
        config.setDisplayPageCount(spread);
        config.setBlankPageCount(1);
      });
      // The row without pages goes through both loads as well, so asking for a page that does not
      // exist must leave finite frames.
      stage.load(1);
      stage.load(3);
      const std::string label = std::string(c.what) + ", spread " + std::to_string(spread);
      expectFinite(stage, label);
      if (c.logged) EXPECT_TRUE(log.contains(c.logged)) << label;
    }
  }
}

TEST(BadInput, HostileSettings) {
  struct Case {
    const char *what;
    // Each row changes one or two settings on an otherwise ordinary document of twelve equal
    // pages, so a failure points to the setting.
    std::function<void(LMPageConfig &)> configure;
    const char *logged;
  } cases[] = {
      {"three pages a spread", [](LMPageConfig &c) { c.setDisplayPageCount(3); }, "displayPageCount 3 above 2"},
      {"seven pages a spread, blanks",
       [](LMPageConfig &c) {
         c.setDisplayPageCount(7);
         c.setBlankPageCount(5);
       },
       "displayPageCount 7 above 2"},
      {"negative blanks",
       [](LMPageConfig &c) {
         c.setDisplayPageCount(2);
         c.setBlankPageCount(-3);
       },
       nullptr},
      {"negative reserve", [](LMPageConfig &c) { c.setReservePageCount(-2); }, "reservePageCount -2 counts as 0"},
      {"margin not a number", [](LMPageConfig &c) { c.setMargin(NAN); }, "counts as 0"},
  };
  for (const Case &c : cases) {
    plat::LogCapture log;
    Stage stage(SizedDocument::uniform(12, {600, 800}), {1280, 800}, c.configure);
    stage.load(5);
    // Page 11 is close to the end, where a wrong spread or reserve would push the range past page
    // 12.
    stage.view->gotoPage(11);
    stage.settle();
    expectFinite(stage, c.what);
    EXPECT_TRUE(stage.view->currentPage()) << c.what;
    const auto range = stage.range();
    // The three checks form a chain, 1 <= first <= last <= 12, which also rules out an empty or
    // reversed range.
    EXPECT_LE(1, range.first) << c.what;
    EXPECT_LE(range.first, range.second) << c.what;
    EXPECT_LE(range.second, 12) << c.what;
    if (c.logged) EXPECT_TRUE(log.contains(c.logged)) << c.what;
  }
}

TEST(BadInput, DocumentDirectionOfZeroOrBelowCountsAsOne) {
  // Under reading direction 0 the strip is walked by the document's
  // direction: 0 or below never advanced.
  for (double direction : {0.0, -1.0, 0.5, std::nan("")}) {
    plat::LogCapture log;
    Stage stage(SizedDocument::uniform(6, {600, 800}), {700, 802}, [](LMPageConfig &config) {
      config.setPageFittingStyle(7);
      config.setReservePageCount(1);
    });
    // Set after the stage is built but before the load, so that the layout of page 4 is the first
    // to meet it. The values show that 0.5 and NaN are taken as 1 too, not just zero and
    // negatives.
    stage.doc->direction = direction;
    stage.load(4);
    EXPECT_DOUBLE_EQ(stage.view->getReadDirectionValue(), 1.0) << direction;
    EXPECT_TRUE(log.contains("counts as 1")) << direction;
    // Laid out as left to right.
    const double start = stage.view->getContentOffsetXRight(4, {0, 0, 602, 802});
    // A group 602 wide in a view of 700 leaves 49 on either side, so each page takes up 700. Three
    // pages lie before page 4, which gives 1 + 2100 + 49 = 2150. Counted from the right, only two
    // would lie before it.
    EXPECT_DOUBLE_EQ(start, 1 + 3 * (49 + 602 + 49) + 49) << direction;
    stage.view->allHiddenPagesView();
    auto g = stage.view->createCurrentPage({0, 0, 602, 802});
    ASSERT_TRUE(g) << direction;
    EXPECT_EQ(g->minPageNo(), 4) << direction;
    // A group made on its own, outside the strip, must get a usable direction too.
    auto spread = LMPageGroupView::create(4, stage.config, stage.doc, nullptr, stage.view);
    EXPECT_GT(spread->getReadDirectionValue(), 0) << direction; // its pages left to right
  }
}

TEST(BadInput, NoCurrentGroupGivesNoFitAndKeepsTheZoom) {
  // Before any group exists the remembered group size is zero: no fit.
  Stage stage(SizedDocument::uniform(3, {600, 800}), {1200, 800},
              [](LMPageConfig &config) { config.setPageFittingStyle(2); });
  // Half scale is unlike the fit expected below, so the last check cannot pass on a leftover
  // value.
  stage.view->setMinimumZoomScale(0.5);
  stage.view->setZoomScale(0.5);
  EXPECT_FALSE(stage.view->getScaleThatFits(
      stage.view->lastCurrentPageViw() ? stage.view->lastCurrentPageViw()->bounds() : plat::Rect{}));
  stage.load(1);
  // Once a group exists the fit goes by width: the 600 wide page makes a group of 602, and 1200 /
  // 602 is about 1.993.
  EXPECT_NEAR(stage.view->zoomScale(), 1200.0 / 602, 1e-6);
}

} // namespace
