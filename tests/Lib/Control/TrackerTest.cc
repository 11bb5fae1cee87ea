// The selection tracker over real annotation views on a page view: which
// handle a point hits, selection by nm, the hidden types, rotation arming
// and the frame's size on screen at two zooms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "MarkupStage.h"
#include "platform/layer/ShapeLayer.h"

namespace zzcontrol {
namespace {

// The override counts and does not call the base, so a deselect leaves no other trace on the
// decorator.
class DeselectCounting : public LMDecorator {
public:
  using LMDecorator::LMDecorator;
  void deselect() override { ++deselects; }
  int deselects = 0;
};

// Sets the global view maker and the Markup kind, so that load() builds real annotation views with
// counting decorators. Both are process-wide, and the destructor takes them back.
struct TrackerStage : MarkupStage {
  TrackerStage(const std::function<void(LMPageConfig &)> &configure = {}) : MarkupStage("Ink", configure) {
    LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
    // The lambda captures this and fills the map below, so the registration must not outlive the
    // stage; the destructor's clear() sees to that.
    lmdecorators::registerKind(LMDecoratorKind::Markup,
                               [this](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                      const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
                                 auto made = LMDecorator::make<DeselectCounting>(a, l, p, d, LMDecoratorKind::Markup);
                                 // Keyed by reference number: a second decorator made for the same
                                 // annotation would replace the first in the map.
                                 decorators[a->refNo()] = made;
                                 return made;
                               });
  }
  // The tracker is shared between tests, so its selection, armed modes and parent view would carry
  // over into the next one. The first-direction flag needs its own reset because resetAble leaves
  // it alone.
  ~TrackerStage() {
    if (std::shared_ptr<TrackerView> t = TrackerView::shared()) {
      t->deslect();
      t->resetAble();
      t->setDoFirstDirection(false);
      if (t->superview()) t->removeFromSuperview();
    }
    lmdecorators::clear();
    LMAnnotationView::setMaker(nullptr);
  }
  // Builds a parsed annotation on the first page. Call it before load(), after which the tests
  // look up the views.
  std::shared_ptr<LMAnnotation> markup(const std::string &nm, const std::string &type, plat::Rect bounds,
                                       std::vector<plat::Point> points = {}) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    // Numbers follow the order of creation, starting at 1 on an empty page. The tests rely on this
    // when they look up decorators[1] and decorators[3].
    a->setRefNo(static_cast<int>(pages[0]->getAnnotations().size()) + 1);
    a->setNm(nm);
    a->setParsed(true);
    a->setBounds(bounds);
    if (!points.empty()) a->setPathList(LMAnnotation::PathList{points});
    a->setPage(pages[0]);
    pages[0]->append(a);
    return a;
  }
  std::shared_ptr<LMAnnotationView> viewOf(const std::shared_ptr<LMAnnotation> &a) {
    return LMAnnotationView::viewOf(a);
  }
  // The handle code at a point given relative to the annotation view.
  unsigned long code(const std::shared_ptr<LMAnnotation> &a, plat::Point inView, double hit) {
    // Selecting comes first, since the tracker measures against the annotation it frames.
    // touchPointHitSize then stores the code that touchPoint returns.
    std::shared_ptr<TrackerView> t = TrackerView::select(a);
    t->touchPointHitSize(inView, hit);
    return t->touchPoint();
  }
  std::map<int, std::shared_ptr<DeselectCounting>> decorators;
};

// The centroid is the plain mean of the points: for the triangle (250 + 300 + 350) / 3 = 300 and
// (500 + 380 + 500) / 3 = 460.
TEST(Tracker, HandleCodesFollowTheNearestSquareAndTheCentroid) {
  TrackerStage t;
  // 8 x 8 with hit size 10: the corner squares overlap the centre.
  auto small = t.markup("small", "Square", {100, 100, 8, 8});
  auto big = t.markup("big", "Square", {200, 200, 200, 100});
  // A triangle whose first sub-path's centroid is (300, 460) in the page.
  auto polygon = t.markup("poly", "Polygon", {250, 400, 100, 100}, {{250, 500}, {300, 380}, {350, 500}});
  // Its centroid (277.5, 427.5) lies near its view's top-left corner.
  auto corner = t.markup("corner", "Polygon", {250, 400, 100, 100}, {{250, 400}, {260, 400}, {250, 410}, {350, 500}});
  t.load();
  ASSERT_TRUE(t.viewOf(small) && t.viewOf(big) && t.viewOf(polygon) && t.viewOf(corner));
  // Page points are turned into view points by taking off the frame's origin. In the page, (264,
  // 414) is 14 from the corner (250, 400) on each axis but 13.5 from the centroid, so the centroid
  // is nearer and must still lose.
  const plat::Rect cf = t.viewOf(corner)->frame();
  const plat::Point nearCorner{264 - cf.origin.x, 414 - cf.origin.y};
  const plat::Rect pf = t.viewOf(polygon)->frame();
  const plat::Point centroid{300 - pf.origin.x, 460 - pf.origin.y};
  struct Case {
    std::shared_ptr<LMAnnotation> a;
    plat::Point p;
    double hit;
    unsigned long want;
    const char *why;
  };
  // A hit size of 10 reaches 5 to each side of a handle. On the 200 wide view, (197, 98) is within
  // reach of the corner (200, 100), while x = 205 is just the excluded far edge. On the small
  // view, (1, 1) is about 1.4 from the corner and 4.2 from the centre. Around the centroid the
  // reach is 2 * 10 = 20, so 3 hits and 25 misses.
  const std::vector<Case> cases = {
      {small, {4, 4}, 10, TrackerView::touchPointNone, "centre of a small annotation"},
      {small, {1, 1}, 10, TrackerView::touchPointTopLeft, "nearer the corner than the centre"},
      {big, {3, 3}, 10, TrackerView::touchPointTopLeft, "top-left square alone"},
      {big, {197, 98}, 10, TrackerView::touchPointBottomRight, "bottom-right"},
      {big, {100, 2}, 10, TrackerView::touchPointTop, "top midpoint"},
      {big, {4, 50}, 10, TrackerView::touchPointLeft, "left midpoint"},
      {big, {100, 30}, 10, TrackerView::touchPointNone, "inside, on no square"},
      {big, {205, 50}, 10, TrackerView::touchPointNone, "maximum edge of a square is outside"},
      {polygon, {centroid.x + 3, centroid.y}, 10, TrackerView::touchPointRotate, "near the centroid"},
      {polygon, {centroid.x + 25, centroid.y}, 10, TrackerView::touchPointNone, "beyond 2 H from the centroid"},
      {corner, nearCorner, 30, TrackerView::touchPointTopLeft, "the top-left square wins over a nearer centroid"},
  };
  // Every case selects its own annotation again, so a row does not depend on the one before it.
  for (const Case &c : cases) EXPECT_EQ(t.code(c.a, c.p, c.hit), c.want) << c.why;
}

TEST(Tracker, SelectionGoesByNmAndOnlyOneAnnotationIsFramed) {
  TrackerStage t;
  auto first = t.markup("first", "Square", {100, 100, 100, 100});
  auto second = t.markup("second", "Square", {300, 300, 100, 100});
  // Shares only the nm with the first: type, place and reference number (3) differ.
  auto twin = t.markup("first", "Circle", {100, 400, 50, 50});
  t.load();
  std::shared_ptr<TrackerView> tracker = TrackerView::select(first);
  // Selecting also moves the tracker onto the page view that holds the annotation.
  EXPECT_EQ(tracker->superview(), t.pageView().get());
  EXPECT_TRUE(tracker->isSelected(first));
  EXPECT_TRUE(tracker->isSelected(twin)) << "equal nm";
  EXPECT_FALSE(tracker->isSelected(second));
  // A handle of the framed one answers; another nm never does, nor a point
  // on no handle.
  const plat::Point corner = t.viewOf(first)->convertPointToView({1, 1}, t.pageView().get());
  // This query takes its point in the page view's coordinates, unlike touchPointHitSize, hence the
  // conversion above.
  EXPECT_TRUE(tracker->isInPointHitSizeAnnot(corner, 10, first));
  EXPECT_FALSE(tracker->isInPointHitSizeAnnot(corner, 10, second));
  // In a 100 x 100 view the left handle reaches only to x = 5 and the top and bottom ones start at
  // x = 45, so (30, 50) touches none.
  const plat::Point inside = t.viewOf(first)->convertPointToView({30, 50}, t.pageView().get());
  EXPECT_FALSE(tracker->isInPointHitSizeAnnot(inside, 10, first));

  TrackerView::select(twin);
  EXPECT_EQ(t.decorators[1]->deselects, 0) << "the same nm keeps its selection";
  TrackerView::select(second);
  // The count lands on decorator 3, the twin, which shows that selecting it did move the frame
  // although nobody was deselected.
  EXPECT_EQ(t.decorators[3]->deselects, 1) << "another nm deselects the view framed before";
  EXPECT_EQ(t.decorators[1]->deselects, 0);
  tracker->deslect();
  EXPECT_FALSE(tracker->isSelected(second)) << "hidden: nothing is selected";
}

TEST(Tracker, AHiddenTypeLeavesTheTrackerUntouched) {
  // The type list is set through the stage's configure hook, so it is in place before any view is
  // loaded.
  TrackerStage t([](LMPageConfig &c) { c.setAnnotationSelectionBorderHideTypes(std::vector<std::string>{"Circle"}); });
  auto square = t.markup("square", "Square", {100, 100, 100, 100});
  auto circle = t.markup("circle", "Circle", {300, 300, 50, 50});
  t.load();
  std::shared_ptr<TrackerView> tracker = TrackerView::select(square);
  // Draws the square's frame first, to have a known frame and path to compare with.
  tracker->drawPath({}, {0, 0});
  const plat::Rect frame = tracker->frame();
  const plat::Path drawn = tracker->trackerLayer()->path();
  // The frame and eight handles: a rectangle of 5 elements and 8 circles.
  EXPECT_GT(drawn.elements().size(), 5u + 8u);
  TrackerView::select(circle);
  tracker->drawPath({}, {0, 0});
  // Neither the selection of the circle nor the draw after it may move the frame or change the
  // path drawn for the square.
  EXPECT_EQ(tracker->frame(), frame);
  EXPECT_EQ(tracker->trackerLayer()->path(), drawn);
}

TEST(Tracker, AStartOnTheRotationHandleArmsRotationWithoutResizeHandles) {
  TrackerStage t;
  auto polygon = t.markup("poly", "Polygon", {250, 400, 100, 100}, {{250, 500}, {300, 380}, {350, 500}});
  t.load();
  std::shared_ptr<TrackerView> tracker = TrackerView::select(polygon);
  plat::Path display;
  // The same triangle as the annotation's own points. If the closing point were counted, the mean
  // would shift to (287.5, 470), away from the start used below.
  display.moveTo({250, 500});
  display.lineTo({300, 380});
  display.lineTo({350, 500});
  display.lineTo({250, 500}); // dropped: the closing point repeats the first
  // The second argument is where the touch starts, here exactly on the centroid, and that arms
  // rotation while drawing.
  tracker->drawPath(display, {300, 460});
  EXPECT_TRUE(tracker->isRotateAble());
  // The size of the path while rotation is armed, kept as the baseline for the last check.
  const std::size_t armed = tracker->trackerLayer()->path().elements().size();
  // Starting the touch must keep the armed rotation and not switch to moving or resizing.
  tracker->initTouch();
  EXPECT_TRUE(tracker->isRotateAble());
  EXPECT_FALSE(tracker->isMoveAble() || tracker->isResizeAble());
  EXPECT_TRUE(tracker->doFirstDirection());
  // Clears every armed mode at once, so isAble turns false.
  tracker->resetAble();
  EXPECT_FALSE(tracker->isAble());
  EXPECT_TRUE(tracker->doFirstDirection()) << "resetAble keeps it";
  // Away from the centroid: the resize handles come back.
  tracker->drawPath(display, {255, 405});
  EXPECT_FALSE(tracker->isRotateAble());
  EXPECT_GT(tracker->trackerLayer()->path().elements().size(), armed);
}

// Width and margin are held in page units and divided by the zoom, so their product with the zoom
// stays constant. At a zoom of 1 the line is 4.5 wide, at 4 it is 1.125.
TEST(Tracker, TheFrameKeepsItsSizeOnScreenAtEveryZoom) {
  TrackerStage t;
  auto square = t.markup("square", "Square", {100, 100, 100, 100});
  t.load();
  std::shared_ptr<TrackerView> tracker = TrackerView::select(square);
  tracker->drawPath({}, {0, 0});
  // The scale on screen: the scroll view's zoom relative to its minimum, times the document's
  // source zoom.
  const double zoom1 = t.view->zoomScale() / t.view->minimumZoomScale() * t.doc->sourceZoom();
  const double width1 = tracker->trackerLayer()->lineWidth() * zoom1;
  // The tracker is wider than the annotation view by 60 on screen, both sides together.
  const double margin1 = (tracker->frame().size.width - t.viewOf(square)->frame().size.width) * zoom1;
  EXPECT_NEAR(width1, 4.5, 1e-9);
  EXPECT_NEAR(margin1, 4 * 15.0, 1e-9);
  t.view->setZoomScale(t.view->minimumZoomScale() * 4, false);
  // Called before the redraw, so that the line width and the frame are both checked after the new
  // zoom has been taken up.
  tracker->updateLineWidth();
  tracker->drawPath({}, {0, 0});
  const double zoom4 = t.view->zoomScale() / t.view->minimumZoomScale() * t.doc->sourceZoom();
  // Makes sure the zoom really changed; otherwise the two checks below would prove nothing.
  EXPECT_NEAR(zoom4, 4 * zoom1, 1e-9);
  EXPECT_NEAR(tracker->trackerLayer()->lineWidth() * zoom4, 4.5, 1e-9);
  EXPECT_NEAR((tracker->frame().size.width - t.viewOf(square)->frame().size.width) * zoom4, 60, 1e-9);
}

} // namespace
} // namespace zzcontrol
