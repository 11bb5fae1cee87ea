// Zoom and fitting on the virtual clock: programmatic zooms past the host's
// and the view's locks (and the locks back after them, animated or not),
// the setters that keep the host's locks, the minimum that follows the
// fit, the snap back after a zoom close to the fit, the object zoom, the
// host callbacks of a pinch, the debounced re-fit and fit zoom, and bad
// pinches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/View/LMPageTiledView.h"
#include "ViewTestAccess.h"
#include "ViewTestUtil.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/Event.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

void ztRun(double seconds) { plat::MainLoop::main().runFor(seconds); }

// Loads the page and lets the gestures of the view's construction end: the
// platform takes a resize for a zoom gesture that ends 0.3 s after it.
void ztLoad(Stage &stage, int page = 1) {
  stage.load(page);
  ztRun(0.5);
}

// One pinch step of (1 + m) at the middle of the host.
void ztPinch(LMScrollView &view, double m) {
  plat::Event e(plat::EventType::Magnify, {300, 400}, plat::MainLoop::main().clock().now());
  e.setMagnification(m);
  view.magnify(e);
}

TEST(ZoomLocks, AProgrammaticZoomPassesTheLocksAndPutsThemBack) {
  // host: the configuration's zoomDisable; view: a lock of the view's own
  // (object zoom, selection, keyboard) with the host's off.
  for (bool host : {true, false}) {
    for (bool animated : {false, true}) {
      Stage stage(SizedDocument::uniform(3, {600, 800}), {600, 800}, [&](LMPageConfig &c) { c.setZoomDisable(host); });
      ztLoad(stage, 1);
      if (!host) stage.view->setDisableZoom(true);
      ASSERT_TRUE(stage.view->disableZoom());
      EXPECT_EQ(stage.view->viewForZoomingInScrollView(stage.view.get()), nullptr);
      const double target = stage.view->minimumZoomScale() * 2;
      stage.view->setZoomScale(target, animated);
      if (animated) {
        EXPECT_FALSE(stage.view->disableZoom()) << "lifted while the zoom runs";
        ztRun(0.2999);
        EXPECT_FALSE(stage.view->disableZoom()) << "host " << host;
        ztRun(0.0002);
      }
      EXPECT_NEAR(stage.view->zoomScale(), target, 1e-6) << "host " << host << " animated " << animated;
      EXPECT_TRUE(stage.view->disableZoom()) << "host " << host << " animated " << animated;
      EXPECT_EQ(stage.config->zoomDisable(), host) << "animated " << animated;
      // The same through a zoom onto a rectangle.
      stage.view->zoomToRect(stage.view->getPageGroupView(1)->frame(), animated);
      ztRun(0.5);
      EXPECT_TRUE(stage.view->disableZoom()) << "zoomToRect, host " << host << " animated " << animated;
      EXPECT_EQ(stage.config->zoomDisable(), host);
    }
  }
}

TEST(ZoomLocks, TheSettersCannotLiftTheHostsLocks) {
  Stage stage(SizedDocument::uniform(2, {600, 800}), {600, 800}, [](LMPageConfig &c) {
    c.setZoomDisable(true);
    c.setScrollDisable(true);
  });
  ztLoad(stage, 1);
  stage.view->setDisableZoom(false);
  EXPECT_TRUE(stage.view->disableZoom());
  stage.view->setScrollEnabled(true);
  EXPECT_FALSE(stage.view->isScrollEnabled());
  stage.view->zoomScrollEnabled(true);
  EXPECT_TRUE(stage.view->disableZoom());
  EXPECT_FALSE(stage.view->isScrollEnabled());

  Stage free(SizedDocument::uniform(2, {600, 800}));
  ztLoad(free);
  free.view->setScrollEnabled(false);
  EXPECT_FALSE(free.view->isScrollEnabled()) << "disabling always applies";
  free.view->setScrollEnabled(true);
  EXPECT_TRUE(free.view->isScrollEnabled());
}

TEST(ZoomMinimum, FollowsTheFitBeyondTheToleranceWhenPagingOrWhenItFalls) {
  // The fit of a 600 x 800 page with its 1-point margin in a 600 x 800 view.
  const double fit = std::fmin(600.0 / 602, 800.0 / 802);
  const struct {
    bool paging;
    double minimum, expected;
  } cases[] = {
      {true, fit + 0.1, fit + 0.1}, // within 0.2: unchanged
      {true, fit - 0.1, fit - 0.1},  {true, fit + 0.3, fit},
      {true, fit - 0.3, fit},        {false, fit + 0.1, fit}, // no paging: it only falls
      {false, fit - 0.3, fit - 0.3},
  };
  for (const auto &c : cases) {
    Stage stage(SizedDocument::uniform(3, {600, 800}), {600, 800},
                [&](LMPageConfig &config) { config.setPagingEnabled(c.paging); });
    ztLoad(stage, 1);
    ASSERT_NEAR(stage.view->minimumZoomScale(), fit, 1e-9);
    stage.view->setMinimumZoomScale(c.minimum);
    stage.view->scrollViewDidZoom(stage.view.get());
    EXPECT_NEAR(stage.view->minimumZoomScale(), c.expected, 1e-9) << "paging " << c.paging << " minimum " << c.minimum;
  }
}

TEST(ZoomEnd, CloseToTheFitTheGroupSnapsBack) {
  // A view wider than the page: at a zoom close to the fit the group is
  // centred across; beyond the tolerance the reader's place is kept (the
  // view then still inside the group).
  for (double above : {0.1, 0.5}) {
    Stage stage(SizedDocument::uniform(3, {600, 800}), {1000, 1000});
    ztLoad(stage, 1);
    auto group = stage.view->getPageGroupView(1);
    const double mn = stage.view->minimumZoomScale();
    stage.scrollTo({stage.view->contentOffset().x + 10, stage.view->contentOffset().y});
    stage.view->setZoomScale(mn + above);
    ztRun(0.5);
    const plat::Rect v = stage.view->contentsBounds();
    const plat::Rect f = group->frame();
    const double off = (f.origin.x + f.size.width / 2) - (v.origin.x + v.size.width / 2);
    if (above < 0.2) {
      EXPECT_NEAR(off, 0, 1) << "snapped back";
    } else {
      EXPECT_LT(off, -5) << "not snapped back";
    }
  }
}

// A page shown at its fit (about 50 %) and pinched to just under 100 %: the
// whole pinch stays in one level of detail, whose tiles were drawn at the
// fit; when the pinch ends they are drawn again at the zoom it ended at.
TEST(ZoomEnd, APinchBelowFullSizeRedrawsTheTilesAtTheSettledZoom) {
  Stage stage(SizedDocument::uniform(2, {1200, 1600}));
  ztLoad(stage, 1);
  std::shared_ptr<LMPageGroupView> group = stage.view->getPageGroupView(1);
  std::shared_ptr<LMPageView> pv = group ? group->getPageView(1) : nullptr;
  std::shared_ptr<LMPageTiledView> tiles = pv ? pv->contentsView() : nullptr;
  ASSERT_TRUE(tiles);
  plat::TilePool &pool = plat::TilePool::shared();
  auto show = [&] {
    plat::Compositor::snapshot(*tiles->layer(), tiles->bounds().size, stage.view->zoomScale(), true);
    ztRun(0);
  };
  show();
  ztRun(1.5); // the page after the first is drawn ahead
  show();
  const std::uint64_t atFit = pool.tilesDrawn();
  ASSERT_LT(stage.view->zoomScale(), 0.55);
  for (int i = 0; i < 3; ++i) {
    ztPinch(*stage.view, 0.25);
    show();
    ztRun(0.1);
  }
  const double settled = stage.view->zoomScale();
  ASSERT_GT(settled, 0.9);
  ASSERT_LT(settled, 1.0) << "still the level of the fit";
  EXPECT_EQ(pool.tilesDrawn(), atFit) << "the cached tiles show while the pinch runs";
  ztRun(0.3); // the pinch ends
  show();
  EXPECT_GT(pool.tilesDrawn(), atFit) << "drawn again at " << settled;
  const std::uint64_t redrawn = pool.tilesDrawn();
  stage.view->setZoomScale(settled); // ends at the same zoom
  show();
  EXPECT_EQ(pool.tilesDrawn(), redrawn);
  ztRun(0.5); // the end of the zoom holds the counter 0.3 s
  EXPECT_EQ(stage.doc->loading(), 0);
}

// Zoomed in and back out to the fit, the page stays the current one. The
// zoom's margins spread the groups beyond the content before the re-fit
// 0.1 s later; a layout pass in between (any bounds change asks for one)
// must find the page where it was, not the one the old spread shows there.
TEST(ZoomEnd, InAndOutAgainKeepsThePageThroughALayoutBeforeTheRefit) {
  struct Case {
    int page;
    double display; // the host's width; 800 high
  };
  for (const Case c : {Case{12, 600}, Case{6, 600}, Case{12, 1000}, Case{11, 1000}, Case{6, 1000}, Case{1, 1000}}) {
    Stage stage(SizedDocument::uniform(12, {600, 800}), {c.display, 800});
    ztLoad(stage, c.page);
    ASSERT_EQ(stage.view->currentPageNo(), c.page);
    const double fit = stage.view->minimumZoomScale();
    stage.view->setZoomScale(fit * 1.2);
    ztRun(0.5);
    ASSERT_EQ(stage.view->currentPageNo(), c.page) << "zoomed in";
    stage.view->setZoomScale(fit);
    ztRun(0.02); // past the zoom end's own layout, before the re-fit
    stage.view->layoutSubviews();
    ztRun(0.5);
    EXPECT_EQ(stage.view->currentPageNo(), c.page) << "page " << c.page << " display " << c.display;
    const plat::Rect v = stage.view->contentsBounds();
    const plat::Rect f = stage.view->getPageGroupView(c.page)->frame();
    EXPECT_TRUE(v.intersects(f)) << "page " << c.page << ": the group in sight";
  }
}

TEST(ZoomObject, ASecondAnimatedZoomOntoTheSameViewIsRefused) {
  Stage stage(SizedDocument::uniform(3, {600, 800}), {600, 800});
  ztLoad(stage, 1);
  auto pv = stage.view->getPageGroupView(1)->getPageView(1);
  ASSERT_TRUE(pv);
  auto target = plat::View::create({100, 100, 200, 150});
  pv->addSubview(target);
  EXPECT_TRUE(stage.view->zoomToFit(true, target));
  EXPECT_TRUE(stage.view->precenterZooming());
  EXPECT_FALSE(stage.view->isScrollEnabled());
  ztRun(0.5);
  EXPECT_TRUE(stage.view->disableZoom()) << "the object zoom locks zooming once its own zoom ends";
  EXPECT_FALSE(stage.view->zoomToFit(true, target)) << "already zoomed onto it";
  // Animated, in the object zoom, with the minimum at the fit: nothing to do.
  EXPECT_FALSE(stage.view->zoomToFit(true));
  EXPECT_TRUE(stage.view->zoomToFit(false));
  EXPECT_FALSE(stage.view->precenterZooming());
  ztRun(0.5);
  EXPECT_FALSE(stage.view->disableZoom());
  EXPECT_TRUE(stage.view->isScrollEnabled());
  EXPECT_EQ(stage.view->focusedView(), nullptr);
}

TEST(ZoomCallbacks, APinchReportsEveryStepAndItsEndOnce) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  ztLoad(stage, 1);
  std::vector<std::pair<int, double>> changing;
  std::vector<std::shared_ptr<LMTouchCoordination>> changed;
  auto changingBlock =
      std::make_shared<LMScrollView::ZoomingBlock>([&](int page, double zoom) { changing.emplace_back(page, zoom); });
  auto changedBlock = std::make_shared<LMScrollView::TouchBlock>(
      [&](const std::shared_ptr<LMTouchCoordination> &t) { changed.push_back(t); });
  stage.view->setChangingZoom(changingBlock);
  stage.view->setChangedZoom(changedBlock);
  std::vector<double> zooms;
  for (int i = 0; i < 3; ++i) {
    ztPinch(*stage.view, 0.25);
    zooms.push_back(stage.view->zoomScale());
    ztRun(0.1);
  }
  ASSERT_EQ(changing.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(changing[i].first, 1);
    EXPECT_DOUBLE_EQ(changing[i].second, zooms[i]) << "step " << i;
  }
  EXPECT_LT(zooms[0], zooms[2]);
  ztRun(0.1999);
  EXPECT_TRUE(changed.empty()) << "not before 0.3 s of quiet";
  ztRun(0.0002);
  ASSERT_EQ(changed.size(), 1u);
  ASSERT_TRUE(changed[0]);
  EXPECT_EQ(changed[0]->pageNo(), 1);
  ztRun(1);
  EXPECT_EQ(changed.size(), 1u);
  EXPECT_EQ(stage.doc->loading(), 0);
}

TEST(ZoomDebounce, TheDeferredRunsKeepTheirDelaysAndANewerRequestReplacesThePendingOne) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  ztLoad(stage, 1);
  LMScrollView &view = *stage.view;
  // The re-fit: 0.1 s.
  int runs = LMScrollViewTestAccess::layoutContentsFrameRuns(view);
  view.layoutContentsFrameBeforeCancel();
  ztRun(0.0999);
  EXPECT_EQ(LMScrollViewTestAccess::layoutContentsFrameRuns(view), runs);
  ztRun(0.0001);
  EXPECT_EQ(LMScrollViewTestAccess::layoutContentsFrameRuns(view), runs + 1);
  view.layoutContentsFrameBeforeCancel();
  ztRun(0.05);
  view.layoutContentsFrameBeforeCancel();
  ztRun(0.0999);
  EXPECT_EQ(LMScrollViewTestAccess::layoutContentsFrameRuns(view), runs + 1) << "the first request was replaced";
  ztRun(0.0001);
  EXPECT_EQ(LMScrollViewTestAccess::layoutContentsFrameRuns(view), runs + 2);

  // The fit zoom: 0.3 s.
  const double zoomed = view.minimumZoomScale() * 2;
  view.setZoomScale(zoomed);
  ztRun(1);
  ASSERT_NEAR(view.zoomScale(), zoomed, 1e-6);
  view.reserveZoomToBeforeCancel();
  ztRun(0.2);
  view.reserveZoomToBeforeCancel();
  ztRun(0.1);
  EXPECT_NEAR(view.zoomScale(), zoomed, 1e-6) << "replaced: not at 0.3 s after the first";
  ztRun(0.1999);
  EXPECT_NEAR(view.zoomScale(), zoomed, 1e-6) << "not at 0.2999 s";
  ztRun(0.0001);
  EXPECT_LT(view.zoomScale(), zoomed - 0.1) << "the fit zoom at 0.3 s";
}

TEST(ZoomBadInput, PinchesToExtremesStayWithinTheLimits) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  ztLoad(stage, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double m : {1e6, -1.0, -2.0, nan, std::numeric_limits<double>::infinity(), -0.999999}) {
    ztPinch(*stage.view, m);
    const double z = stage.view->zoomScale();
    EXPECT_TRUE(std::isfinite(z)) << m;
    EXPECT_GE(z, stage.view->minimumZoomScale() - 1e-9) << m;
    EXPECT_LE(z, stage.view->maximumZoomScale() + 1e-9) << m;
    const plat::Point o = stage.view->contentOffset();
    EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y)) << m;
  }
  ztRun(1);
  EXPECT_LE(stage.view->zoomScale(), 256.0);
}

TEST(ZoomNavigation, ZoomsOrScrollsToATouchedObjectsRectangle) {
  Stage stage(SizedDocument::uniform(3, {600, 800}));
  ztLoad(stage, 1);
  std::shared_ptr<LMTouchCoordination> t = stage.view->touchCoordination(1);
  ASSERT_TRUE(t);
  auto centreIn = [&](const plat::Rect &inPage) {
    const plat::Rect r = stage.view->zoomView()->convertRectFromView(inPage, t->pageView().get());
    const plat::Rect v = stage.view->contentsBounds();
    return v.contains({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
  };
  const double before = stage.view->zoomScale();
  t->setFrameInnerView({100, 100, 120, 90});
  stage.view->zoomToRect(t);
  ztRun(0.5);
  EXPECT_GT(stage.view->zoomScale(), before * 2) << "zoomed onto it, animated";
  EXPECT_TRUE(centreIn({100, 100, 120, 90}));
  // Scrolled to, at the same zoom.
  const double zoom = stage.view->zoomScale();
  t->setFrameInnerView({450, 700, 40, 40});
  ASSERT_FALSE(centreIn({450, 700, 40, 40}));
  stage.view->scrollToRect(t);
  ztRun(0.5);
  EXPECT_TRUE(centreIn({450, 700, 40, 40}));
  EXPECT_NEAR(stage.view->zoomScale(), zoom, 1e-9);
}

} // namespace
