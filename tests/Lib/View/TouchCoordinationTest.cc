// The touch coordination record on a real page view of a scroll view: its
// visible bounds, frame-relative units and their round trip, the zoom
// relative to the minimum, conversions through the page and the display
// view, and zero answers where either is missing.
#include <gtest/gtest.h>

#include <memory>

#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "ViewTestUtil.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

void expectNear(const plat::Rect &a, const plat::Rect &b, const char *what) {
  EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9) << what;
  EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9) << what;
  EXPECT_NEAR(a.size.width, b.size.width, 1e-9) << what;
  EXPECT_NEAR(a.size.height, b.size.height, 1e-9) << what;
}

// A page whose page space is its bounds space doubled.
class DoublingPage : public LMPage {
public:
  using LMPage::LMPage;
  std::optional<plat::Point> documentPoint(plat::Point p) override { return plat::Point{2 * p.x, 2 * p.y}; }
  std::optional<plat::Rect> documentRect(plat::Rect r) override {
    return plat::Rect{2 * r.origin.x, 2 * r.origin.y, 2 * r.size.width, 2 * r.size.height};
  }
  std::optional<plat::Rect> boundsRect(plat::Rect r) override {
    return plat::Rect{r.origin.x / 2, r.origin.y / 2, r.size.width / 2, r.size.height / 2};
  }
};

TEST(TouchCoordination, OnAPageViewOfTheScrollView) {
  Stage stage(SizedDocument::uniform(3, {600, 800}), {400, 300});
  stage.doc->allCached = true;
  stage.load(1);
  auto group = stage.view->getPageGroupView(1);
  ASSERT_TRUE(group);
  std::shared_ptr<LMPageView> pv = group->getPageView(1);
  ASSERT_TRUE(pv);
  LMTouchCoordination t(pv->page(), stage.host, pv, pv, stage.view);
  EXPECT_EQ(t.type(), 0);
  EXPECT_EQ(t.gestureType(), 0);
  EXPECT_EQ(t.pageNo(), 1);
  EXPECT_EQ(t.docID(), "sized");
  // The page fits the display at the minimum zoom: all of it shows.
  expectNear(t.boundsInnerView(), pv->bounds(), "visible bounds at the fit");
  EXPECT_DOUBLE_EQ(t.scaleAbsolute(), -1);
  EXPECT_DOUBLE_EQ(t.scale(), stage.view->minimumZoomScale());

  t.setFrameInnerView(pv->bounds());
  const plat::Rect absolute = t.boundsAbsolute();
  EXPECT_DOUBLE_EQ(absolute.size.width, -1) << "the size stays negative";
  expectNear(t.innerViewRectFromAbsoluteRect(absolute), t.boundsInnerView(), "round trip");
  const plat::Point p = t.innerViewPointFromAbsolutePoint({-0.25, -0.5});
  EXPECT_DOUBLE_EQ(p.x, 150);
  EXPECT_DOUBLE_EQ(p.y, 400);

  // Zoomed to twice the minimum: -2, and only part of the page shows.
  stage.view->setZoomScale(2 * stage.view->minimumZoomScale());
  LMTouchCoordination zoomed(pv->page(), stage.host, pv, pv, stage.view);
  EXPECT_NEAR(zoomed.scaleAbsolute(), -2, 1e-6); // the zoom is kept in single precision
  EXPECT_LT(zoomed.boundsInnerView().size.width, 600);
  EXPECT_GT(zoomed.boundsInnerView().size.width, 0);

  // The display view and back.
  t.setPointInnerView({120, 80});
  const plat::Point shown = t.pointDisplay();
  const plat::Point back = t.innerViewPointFromDisplayPoint(shown);
  EXPECT_NEAR(back.x, 120, 1e-9);
  EXPECT_NEAR(back.y, 80, 1e-9);
  expectNear(t.innerViewRectFromDisplayRect(t.frameDisplay()), t.frameInnerView(), "display round trip");
}

TEST(TouchCoordination, ConversionsThroughThePage) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  auto page = std::make_shared<DoublingPage>(stage.doc, 1);
  auto pv = UIView::create({0, 0, 600, 800});
  LMTouchCoordination t(page, nullptr, pv, pv, nullptr);
  t.setPointInnerView({10, 20});
  t.setFrameInnerView({1, 2, 3, 4});
  EXPECT_EQ(t.pointOrigin(), (plat::Point{20, 40}));
  EXPECT_EQ(t.frameOrigin(), (plat::Rect{2, 4, 6, 8}));
  EXPECT_EQ(t.innerViewRect({2, 4, 6, 8}), (plat::Rect{1, 2, 3, 4}));
}

TEST(TouchCoordination, ZeroAnswersWithoutPageDisplayOrScrollView) {
  Stage stage(SizedDocument::uniform(1, {600, 800}));
  auto loose = UIView::create({0, 0, 600, 800}); // in no scroll view
  LMTouchCoordination t(nullptr, nullptr, loose, loose, nullptr);
  t.setFrameInnerView({1, 2, 3, 4});
  t.setPointInnerView({5, 6});
  EXPECT_EQ(t.boundsInnerView(), plat::Rect{});
  EXPECT_EQ(t.frameOrigin(), plat::Rect{});
  EXPECT_EQ(t.boundsOrigin(), plat::Rect{});
  EXPECT_EQ(t.documentRect({1, 1, 1, 1}), plat::Rect{});
  EXPECT_EQ(t.innerViewRect({1, 1, 1, 1}), plat::Rect{});
  EXPECT_EQ(t.pointOrigin(), plat::Point{});
  EXPECT_EQ(t.frameDisplay(), plat::Rect{});
  EXPECT_EQ(t.innerViewRectFromDisplayRect({1, 1, 1, 1}), plat::Rect{});
  EXPECT_EQ(t.docID(), "");
  EXPECT_EQ(t.pageNo(), 0);
  // References are weak: a record kept after its views went reads nil.
  auto gone = UIView::create({0, 0, 10, 10});
  LMTouchCoordination later(nullptr, gone, gone, gone, nullptr);
  gone.reset();
  EXPECT_FALSE(later.pageView());
  EXPECT_EQ(later.frameDisplay(), plat::Rect{});
}

} // namespace
