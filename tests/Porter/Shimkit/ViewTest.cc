// UIView: the geometry family on the layer, subview order and sizing on any
// platform view, block animations on the virtual clock, and touches as the
// player's views take them (mouse events handed to the touch methods, read
// with locationInView).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIViewPorting.h"
#include "ShimkitPlatform.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/Button.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/ScrollView.h"
#include "platform/view/Window.h"

namespace {

using shimkittest::HeadlessPlatform;

// A NaN compares false with every number, itself included, so the geometry setters and the hit
// test each have to cope with it on purpose.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Rounds to whole numbers, halves away from zero, so that a tiny error in a coordinate conversion
// does not break the exact string comparisons of the touch logs. A point (39.9, 59.9) reads as
// "(40, 60)".
std::string pointText(plat::Point p) {
  return "(" + std::to_string(int(std::lround(p.x))) + ", " + std::to_string(int(std::lround(p.y))) + ")";
}

// Which of the subviews, by tag, back to front; layers in the same order.
std::vector<long> order(const plat::View &parent) {
  std::vector<long> tags;
  for (std::size_t i = 0; i < parent.subviews().size(); ++i) {
    tags.push_back(parent.subviews()[i]->tag());
    // The layer tree has to mirror the view tree index by index. at() throws when a subview has no
    // layer at its place, which fails the test; sublayers beyond the last subview are not noticed.
    EXPECT_EQ(parent.layer()->sublayers().at(i), parent.subviews()[i]->layer()) << "layer " << i;
  }
  return tags;
}

// The tag is the view's identity in these tests: order() reads tags back, so a test can state a
// whole stacking order as a list of numbers.
std::shared_ptr<UIView> taggedView(long tag) {
  auto v = UIView::create({0, 0, 10, 10});
  v->setTag(tag);
  return v;
}

// Each addSubview puts its view on top, so the order from the back is 1, 2, 3 and the view at
// index i has tag i + 1.
std::shared_ptr<UIView> parentOfThree() {
  auto parent = UIView::create({0, 0, 100, 100});
  for (long t = 1; t <= 3; ++t) parent->addSubview(taggedView(t));
  return parent;
}

// GoogleTest builds a new fixture for each test, so the virtual clock and loop start afresh. The
// platform is a member and outlives the locals of the test body, so views and windows kept there
// are gone before it shuts down.
class UIViewTest : public ::testing::Test {
protected:
  HeadlessPlatform platform;
};

TEST_F(UIViewTest, InsertSubviewAtIndexPutsTheViewBelowThatSubviewOrOnTop) {
  // Indexes count from the back. Index 1 gives 1, 9, 2, 3, because the new view goes below tag 2,
  // which was at index 1. An index equal to the count or beyond it, such as 3, 7 or LONG_MAX,
  // means on top. A negative one is refused: the order stays and the view gets no superview.
  const struct {
    long index;
    std::vector<long> expected;
    bool inserted;
  } cases[] = {
      {0, {9, 1, 2, 3}, true}, {1, {1, 9, 2, 3}, true},        {2, {1, 2, 9, 3}, true}, {3, {1, 2, 3, 9}, true},
      {7, {1, 2, 3, 9}, true}, {LONG_MAX, {1, 2, 3, 9}, true}, {-1, {1, 2, 3}, false},  {LONG_MIN, {1, 2, 3}, false},
  };
  for (const auto &c : cases) {
    auto parent = parentOfThree();
    auto view = taggedView(9);
    EXPECT_EQ(shimkit::insertSubviewAtIndex(*parent, view, c.index), c.inserted) << c.index;
    EXPECT_EQ(order(*parent), c.expected) << c.index;
    EXPECT_EQ(view->superview(), c.inserted ? parent.get() : nullptr) << c.index;
  }
  // A subview moved by index lands below the view that was at that index.
  auto parent = parentOfThree();
  // Tag 3 leaves the top and goes below tag 1, which was at index 0. The view is moved, not added
  // twice: the list still has three entries.
  shimkit::insertSubviewAtIndex(*parent, parent->subviews()[2], 0);
  EXPECT_EQ(order(*parent), (std::vector<long>{3, 1, 2}));
  // At its own index it stays where it is.
  shimkit::insertSubviewAtIndex(*parent, parent->subviews()[1], 1);
  EXPECT_EQ(order(*parent), (std::vector<long>{3, 1, 2}));
}

// The chain is parent, child (tag 1), grandchild (tag 4). Putting a view under itself or one of
// its descendants would close a loop in the tree, so all three insertion calls must return false
// and leave every superview and the order as they were.
TEST_F(UIViewTest, AViewCannotBeInsertedIntoItsOwnSubtree) {
  auto parent = parentOfThree();
  auto child = std::static_pointer_cast<UIView>(parent->subviews()[0]);
  auto grandchild = taggedView(4);
  child->addSubview(grandchild);
  EXPECT_FALSE(shimkit::insertSubviewAtIndex(*grandchild, parent, 0));
  EXPECT_FALSE(shimkit::insertSubviewAtIndex(*parent, parent, 0));
  EXPECT_FALSE(shimkit::insertSubviewBelowSubview(*child, parent, grandchild.get()));
  // Refused although the sibling is null: the check for a loop does not depend on having a sibling
  // to stand next to.
  EXPECT_FALSE(shimkit::insertSubviewAboveSubview(*grandchild, child, nullptr));
  EXPECT_EQ(parent->superview(), nullptr);
  EXPECT_EQ(child->superview(), parent.get());
  EXPECT_EQ(order(*parent), (std::vector<long>{1, 2, 3}));
  // A null view is refused like a loop, with false and not with a crash.
  EXPECT_FALSE(shimkit::insertSubviewAtIndex(*parent, nullptr, 0));
}

TEST_F(UIViewTest, InsertBelowAndAboveASubview) {
  auto parent = parentOfThree();
  // The sibling is named by pointer and not by index. Once 8 is in below it, tag 2 has moved from
  // index 1 to index 2, yet 9 still lands directly above it.
  const plat::View *second = parent->subviews()[1].get();
  shimkit::insertSubviewBelowSubview(*parent, taggedView(8), second);
  shimkit::insertSubviewAboveSubview(*parent, taggedView(9), second);
  EXPECT_EQ(order(*parent), (std::vector<long>{1, 8, 2, 9, 3}));
}

// Both calls must look at the superview first. Without that check, a view of another parent could
// be pulled out of its own tree or listed in two.
TEST_F(UIViewTest, BringToFrontAndSendToBackOnlyMoveOwnSubviews) {
  auto parent = parentOfThree();
  auto other = parentOfThree();
  plat::View &foreign = *other->subviews()[0];
  shimkit::bringSubviewToFront(*parent, foreign);
  shimkit::sendSubviewToBack(*parent, foreign);
  EXPECT_EQ(order(*parent), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(order(*other), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(foreign.superview(), other.get());

  shimkit::bringSubviewToFront(*parent, *parent->subviews()[0]);
  EXPECT_EQ(order(*parent), (std::vector<long>{2, 3, 1}));
  // Index 2 now holds tag 1, which the call before brought to the front, so sending it to the back
  // restores 1, 2, 3.
  shimkit::sendSubviewToBack(*parent, *parent->subviews()[2]);
  EXPECT_EQ(order(*parent), (std::vector<long>{1, 2, 3}));
  // The receiver itself is no subview of itself.
  shimkit::bringSubviewToFront(*parent, *parent);
  EXPECT_EQ(parent->superview(), nullptr);
}

// The functions take any platform view, not just a UIView. Index 5 is past the end of the scroll
// view's subviews, so the button goes on top, which is back() of the list; front() is the rearmost
// view.
TEST_F(UIViewTest, TheCategoriesWorkOnEveryPlatformView) {
  auto scroll = plat::ScrollView::create({0, 0, 100, 100});
  auto button = std::make_shared<plat::Button>(plat::Rect{0, 0, 40, 20});
  EXPECT_TRUE(shimkit::insertSubviewAtIndex(*scroll, button, 5));
  EXPECT_EQ(scroll->subviews().back(), button);
  shimkit::sendSubviewToBack(*scroll, *button);
  EXPECT_EQ(scroll->subviews().front(), button);
  button->setFrame({5, 6, 40, 20});
  // Fitting leaves this button as it is, both its origin (5, 6) and its size of 40 by 20.
  shimkit::sizeToFit(*button);
  EXPECT_EQ(button->frame(), (plat::Rect{5, 6, 40, 20}));
}

// Ignores the size it is offered, so a fit that kept the current size instead of asking the view
// would show.
struct FixedSizeView : UIView {
  using UIView::UIView;
  plat::Size sizeThatFits(plat::Size) const override { return {33, 11}; }
};

// A plain view answers with the size it is offered, (5, 6) for (5, 6), so fitting it changes
// nothing. The fixed view goes from 100 by 40 to 33 by 11 while its origin stays at (7, 8).
TEST_F(UIViewTest, SizeToFitKeepsTheOriginAndTakesSizeThatFits) {
  auto plain = UIView::create({7, 8, 100, 40});
  EXPECT_EQ(shimkit::sizeThatFits(*plain, {5, 6}), (plat::Size{5, 6}));
  shimkit::sizeToFit(*plain);
  EXPECT_EQ(plain->frame(), (plat::Rect{7, 8, 100, 40}));
  auto fixed = std::make_shared<FixedSizeView>(plat::Rect{7, 8, 100, 40});
  shimkit::sizeToFit(*fixed);
  EXPECT_EQ(fixed->frame(), (plat::Rect{7, 8, 33, 11}));
}

// The point is compared with the frame, in the superview's coordinates: x from 10 up to 40 and y
// from 20 up to 60. The near edges belong to the view and the far ones do not, so x = 40 or y = 60
// is outside. (5, 5) would lie within the bounds, yet it is outside the frame. A NaN coordinate is
// outside too.
TEST_F(UIViewTest, PointInsideTestsTheFrame) {
  auto view = UIView::create({10, 20, 30, 40});
  const struct {
    plat::Point p;
    bool inside;
  } cases[] = {{{10, 20}, true},  {{39.9, 59.9}, true}, {{40, 30}, false},
               {{20, 60}, false}, {{5, 5}, false},      {{nan, 30}, false}};
  for (const auto &c : cases) EXPECT_EQ(shimkit::pointInside(*view, c.p, nullptr), c.inside) << pointText(c.p);
}

// A new view's anchor is (0, 0), so its center is the frame's origin and not its middle. The
// position follows from origin + anchor · size: (10 + 0.5 · 100, 20 + 0.5 · 40) = (60, 40), and
// for the anchor (1, 0) it is (10 + 100, 20) = (110, 20). Moving the anchor without the position
// would shift the layer off the frame.
TEST_F(UIViewTest, SetAnchorPointMovesThePositionNotTheFrame) {
  auto view = UIView::create({10, 20, 100, 40});
  ASSERT_EQ(view->layer()->anchorPoint(), (plat::Point{0, 0}));
  ASSERT_EQ(view->center(), (plat::Point{10, 20}));
  view->setAnchorPoint({0.5, 0.5});
  EXPECT_EQ(view->layer()->position(), (plat::Point{60, 40}));
  EXPECT_EQ(view->center(), (plat::Point{60, 40}));
  EXPECT_EQ(view->layer()->anchorPoint(), (plat::Point{0.5, 0.5}));
  EXPECT_EQ(view->frame(), (plat::Rect{10, 20, 100, 40}));
  // The layer still covers the frame.
  EXPECT_EQ(view->layer()->frame(), (plat::Rect{10, 20, 100, 40}));
  view->setAnchorPoint({1, 0});
  EXPECT_EQ(view->layer()->position(), (plat::Point{110, 20}));

  // Not finite: refused, nothing moves.
  for (plat::Point bad : {plat::Point{nan, 0.5}, plat::Point{0.5, INFINITY}}) {
    // One bad coordinate refuses the whole point: the finite 0.5 beside it is not taken either.
    view->setAnchorPoint(bad);
    EXPECT_EQ(view->layer()->anchorPoint(), (plat::Point{1, 0}));
    EXPECT_EQ(view->layer()->position(), (plat::Point{110, 20}));
  }
}

// The center is the layer's position, and the view's frame does not follow it. After this call the
// layer is drawn from (200, 300) while the frame still says (10, 20), so code that needs both to
// agree has to set the frame.
TEST_F(UIViewTest, SetCenterMovesTheLayerOnly) {
  auto view = UIView::create({10, 20, 100, 40});
  view->setCenter({200, 300});
  EXPECT_EQ(view->center(), (plat::Point{200, 300}));
  EXPECT_EQ(view->layer()->position(), (plat::Point{200, 300}));
  EXPECT_EQ(view->frame(), (plat::Rect{10, 20, 100, 40}));
  view->setCenter({nan, 1});
  EXPECT_EQ(view->center(), (plat::Point{200, 300}));
  // NaN frames stay refused by the view.
  view->setFrame({nan, 0, 10, 10});
  EXPECT_EQ(view->frame(), (plat::Rect{10, 20, 100, 40}));
}

TEST_F(UIViewTest, TheGeometryFamilyLivesOnTheLayer) {
  auto view = UIView::create({0, 0, 50, 50});
  view->setAlpha(0.3);
  // The opacity is kept as a float, and 0.3 has no exact float, so both getters return the nearest
  // one widened to double. 0.5 is exact, which is why it compares equal further down.
  EXPECT_EQ(view->alphaValue(), 0.30000001192092896);
  EXPECT_EQ(view->alpha(), 0.30000001192092896);
  view->setAlphaValue(0.5);
  EXPECT_EQ(view->layer()->opacity(), 0.5f);

  const plat::AffineTransform turn = plat::AffineTransform::rotation(0.25);
  view->setTransform(turn);
  EXPECT_EQ(view->transform(), turn);
  EXPECT_EQ(view->layer()->transform(), turn);
  view->setClipsToBounds(true);
  EXPECT_TRUE(view->layer()->masksToBounds());
  // Clipping is one setting with two readers: the layer's mask flag and the view's own answer have
  // to change together.
  EXPECT_TRUE(view->wantsDefaultClipping());
  view->setContentStretch({0.25, 0.25, 0.5, 0.5});
  EXPECT_EQ(view->contentStretch(), (plat::Rect{0.25, 0.25, 0.5, 0.5}));
  view->setContentScaleFactor(2);
  EXPECT_EQ(view->contentScaleFactor(), 2);
  EXPECT_EQ(view->layer()->contentsScale(), 2);

  // Without a layer: zeros, the all-zero transform.
  EXPECT_EQ(shimkit::layerTransform(nullptr), (plat::AffineTransform{0, 0, 0, 0, 0, 0}));
  // The zero transform is not the identity: it takes every point to (0, 0). A caller that may have
  // no layer should not apply the result blindly.
  EXPECT_EQ(shimkit::layerContentStretch(nullptr), plat::Rect{});
  EXPECT_EQ(shimkit::layerAlpha(nullptr), 0);
  EXPECT_FALSE(shimkit::layerClipsToBounds(nullptr));
  shimkit::setLayerTransform(nullptr, turn); // nothing to set
}

TEST_F(UIViewTest, BackgroundColourReadsBackTheLastOneSet) {
  auto view = UIView::create();
  EXPECT_FALSE(view->backgroundColor().has_value());
  EXPECT_FALSE(view->layer()->backgroundColor().has_value());
  view->setBackgroundColor(UIColor::rgb(1, 0, 0));
  view->setBackgroundColor(UIColor::black());
  ASSERT_TRUE(view->backgroundColor().has_value());
  EXPECT_EQ(*view->backgroundColor(), UIColor::black());
  EXPECT_EQ(view->layer()->backgroundColor(), UIColor::black());
  // No colour is a value of its own. It has to clear the black from the layer, not leave the last
  // colour in place.
  view->setBackgroundColor(std::nullopt);
  EXPECT_FALSE(view->layer()->backgroundColor().has_value());
}

TEST_F(UIViewTest, NewViewsAreFlippedLayerBackedAndStartAtZero) {
  auto view = UIView::create();
  EXPECT_EQ(view->frame(), plat::Rect{});
  EXPECT_TRUE(view->isFlipped());
  EXPECT_EQ(view->layer()->contentsGravity(), plat::ContentsGravity::ResizeAspect);
  EXPECT_EQ(view->tag(), 0);
  // Interaction starts off, where UIKit starts with it on. The flag is only stored as far as these
  // tests go: the touch views below never set it and still get their mouse events.
  EXPECT_FALSE(view->isUserInteractionEnabled());
  EXPECT_FALSE(view->isExclusiveTouch());
  EXPECT_EQ(view->contentMode(), 0);
  view->setTag(-7);
  view->setUserInteractionEnabled(true);
  view->setExclusiveTouch(true);
  view->setContentMode(1);
  EXPECT_EQ(view->tag(), -7);
  EXPECT_TRUE(view->isUserInteractionEnabled());
  EXPECT_TRUE(view->isExclusiveTouch());
  EXPECT_EQ(view->contentMode(), 1);
  // Hiding has to reach the layer, since the layer is what gets drawn.
  view->setHidden(true);
  EXPECT_TRUE(view->layer()->isHidden());
  view->setHidden(false);
  EXPECT_FALSE(view->layer()->isHidden());
}

struct TrackerView : UIView {
  // The layer goes in through the constructor, because a virtual call made while UIView is being
  // constructed would not reach the derived class. UIView then sizes it to the frame and gives it
  // the same contents gravity as a layer of its own.
  TrackerView() : UIView({0, 0, 20, 20}, plat::ShapeLayer::create()) {}
};

TEST_F(UIViewTest, AViewClassNamesItsLayerClass) {
  auto tracker = std::make_shared<TrackerView>();
  EXPECT_NE(dynamic_cast<plat::ShapeLayer *>(tracker->layer().get()), nullptr);
  EXPECT_EQ(tracker->layer()->contentsGravity(), plat::ContentsGravity::ResizeAspect);
  EXPECT_EQ(tracker->layer()->bounds(), (plat::Rect{0, 0, 20, 20}));
}

TEST_F(UIViewTest, DelayedAnimationRunsAtItsTimeAndCompletesWithYes) {
  auto view = UIView::create({0, 0, 10, 10});
  std::vector<std::string> events;
  // The blocks hold the locals by reference, so the loop has to run both before the test returns.
  // With a delay of 0.5 s and a duration of 0.3 s, the animations run at 0.5 s and the completion
  // at 0.8 s.
  UIView::animateWithDuration(
      0.3, 0.5, 0,
      [&] {
        events.push_back("animations");
        view->setAlpha(0);
      },
      [&](bool finished) { events.push_back(finished ? "YES" : "NO"); });
  EXPECT_TRUE(events.empty());
  // Stops a tenth of a millisecond short of the delay, to show that neither block runs early and
  // that the alpha is untouched.
  platform.loop().advanceBy(0.4999);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(view->alpha(), 1);
  platform.loop().advanceBy(0.0001);
  EXPECT_EQ(events, (std::vector<std::string>{"animations"}));
  // The model changed at once, the presentation runs from the old value.
  EXPECT_EQ(view->alpha(), 0);
  platform.loop().advanceBy(0.15);
  // The clock is at 0.65 s, half of the duration. Only the range is checked, so the test does not
  // depend on the timing curve.
  const double halfway = view->layer()->presentation().opacity;
  EXPECT_GT(halfway, 0);
  EXPECT_LT(halfway, 1);
  EXPECT_EQ(events.size(), 1u);
  platform.loop().advanceBy(0.15);
  EXPECT_EQ(events, (std::vector<std::string>{"animations", "YES"}));
}

TEST_F(UIViewTest, DelayZeroStillWaitsForALaterTurn) {
  int ran = 0;
  bool completed = false;
  UIView::animateWithDuration(
      0.3, 0, 0, [&] { ++ran; }, [&](bool finished) { completed = finished; });
  // Even with no delay the block must not run inside the call: the caller may still be setting up
  // what the block uses. The next turn runs it.
  EXPECT_EQ(ran, 0);
  platform.loop().runDue();
  EXPECT_EQ(ran, 1);
  // Nothing animated: the completion comes on the next turn, with YES.
  platform.loop().runUntilIdle();
  EXPECT_TRUE(completed);
  // Without blocks, and with a delay that is not a number (taken as none): nothing breaks.
  UIView::animateWithDuration(0.3, nan, 0, {}, {});
  // A negative delay counts as none too. The empty blocks must be skipped, and the loop must still
  // come to rest.
  UIView::animateWithDuration(0.3, -4, 0, {}, {});
  EXPECT_TRUE(platform.loop().runUntilIdle());
}

// The form without a delay runs its block before it returns, so the new center can be read at
// once. Only the presentation lags: x travels from 0 to 100 in one second, and the completion
// waits for the end.
TEST_F(UIViewTest, PlainAnimationRunsTheBlockAtOnce) {
  auto view = UIView::create({0, 0, 10, 10});
  bool completed = false;
  UIView::animateWithDuration(
      1,
      [&] {
        view->setCenter({100, 0});
      },
      [&](bool finished) { completed = finished; });
  EXPECT_EQ(view->center(), (plat::Point{100, 0}));
  platform.loop().advanceBy(0.5);
  EXPECT_GT(view->layer()->presentation().position.x, 0);
  EXPECT_LT(view->layer()->presentation().position.x, 100);
  EXPECT_FALSE(completed);
  platform.loop().advanceBy(0.5);
  EXPECT_TRUE(completed);
}

// Hands mouse events to the touch methods as the player's views do, and
// notes where each touch lies in itself and in another view.
struct TouchView : UIView {
  // The log belongs to the test and is held by reference, so it must outlive the view. It can then
  // still be read after the view has been removed and released.
  TouchView(plat::Rect frame, std::vector<std::string> &log) : UIView(frame), log(log) {}
  // The event serves as the touch itself. The set holds a bare pointer to it, good only until the
  // call returns, so a touch method must not keep it.
  void mouseDown(const plat::Event &e) override { touchesBegan({&e}, &e); }
  void mouseDragged(const plat::Event &e) override { touchesMoved({&e}, &e); }
  void mouseUp(const plat::Event &e) override { touchesEnded({&e}, &e); }
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override {
    note("began", touches);
    // The note comes first because a location is worked out through the view's place in the
    // window, which removal takes away. The base call after it still uses this object, so whoever
    // delivers the event must hold a reference to the view.
    if (removeOnBegin) removeFromSuperview();
    UIView::touchesBegan(touches, event);
  }
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override {
    note("moved", touches);
    UIView::touchesMoved(touches, event);
  }
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override {
    note("ended", touches);
    UIView::touchesEnded(touches, event);
  }
  void note(const char *what, const UITouchSet &touches) {
    // A failed ASSERT only returns from this function, and it needs a void return type. The touch
    // method that called it goes on.
    ASSERT_EQ(touches.size(), 1u);
    std::string line = std::string(what) + " " + pointText(shimkit::locationInView(*touches[0], this));
    if (other) line += " " + pointText(shimkit::locationInView(*touches[0], other));
    log.push_back(line);
  }
  std::vector<std::string> &log;
  // Not owned: a second view to report each touch in, which has to live as long as the touches do.
  // Null leaves the second point out of the line.
  const plat::View *other = nullptr;
  bool removeOnBegin = false;
};

TEST_F(UIViewTest, TouchesReportTheirLocationInAnyViewOfTheWindow) {
  auto window = plat::Window::create({400, 300});
  plat::HeadlessWindowPeer peer(window, {400, 300});
  std::vector<std::string> log;
  auto touch = std::make_shared<TouchView>(plat::Rect{100, 50, 200, 100}, log);
  auto sibling = UIView::create({20, 10, 30, 30});
  window->contentView()->addSubview(sibling);
  window->contentView()->addSubview(touch);
  touch->other = sibling.get();
  // Two steps of (20, 20) give a press, two moves and a release. The press at (110, 60) is (10,
  // 10) in the view at (100, 50) and (90, 50) in the sibling at (20, 10), which need not contain
  // it. The release comes where the last move ended, so its points repeat.
  peer.drag({110, 60}, {150, 100}, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"began (10, 10) (90, 50)", "moved (30, 30) (110, 70)",
                                           "moved (50, 50) (130, 90)", "ended (50, 50) (130, 90)"}));
  // The window's own coordinates without a view.
  plat::Event e(plat::EventType::LeftMouseDown, {3, 4}, 0);
  EXPECT_EQ(shimkit::locationInView(e, nullptr), (plat::Point{3, 4}));
}

TEST_F(UIViewTest, TouchesThroughAClipViewMagnifiedTwice) {
  auto window = plat::Window::create({400, 300});
  plat::HeadlessWindowPeer peer(window, {400, 300});
  auto scroll = plat::ScrollView::create({50, 20, 200, 200});
  scroll->setAllowsMagnification(true);
  scroll->setMaxMagnification(4);
  auto document = UIView::create({0, 0, 1000, 1000});
  scroll->setDocumentView(document);
  window->contentView()->addSubview(scroll);
  std::vector<std::string> log;
  auto touch = std::make_shared<TouchView>(plat::Rect{10, 20, 100, 100}, log);
  document->addSubview(touch);
  scroll->setMagnification(2);
  // Set after the magnification, so that (5, 10) holds whatever magnifying does to the origin.
  scroll->contentView()->setBoundsOrigin({5, 10});
  touch->other = document.get();
  // Window (50 + 2 (10 - 5) + 2·4, 20 + 2 (20 - 10) + 2·6) = (68, 52) is (4, 6) in the touch view.
  peer.drag({68, 52}, {88, 72}, 1);
  // The drag of 20 window points is 10 in the document at magnification 2, so (4, 6) becomes (14,
  // 16). The document's numbers are those plus the touch view's origin (10, 20): (14, 26), then
  // (24, 36).
  EXPECT_EQ(log,
            (std::vector<std::string>{"began (4, 6) (14, 26)", "moved (14, 16) (24, 36)", "ended (14, 16) (24, 36)"}));
}

TEST_F(UIViewTest, AViewRemovedInItsOwnTouchMethodEndsThePress) {
  auto window = plat::Window::create({200, 200});
  plat::HeadlessWindowPeer peer(window, {200, 200});
  std::vector<std::string> log;
  auto touch = std::make_shared<TouchView>(plat::Rect{0, 0, 100, 100}, log);
  touch->removeOnBegin = true;
  window->contentView()->addSubview(touch);
  std::weak_ptr<TouchView> weak = touch;
  // From here on, removal in touchesBegan drops the tree's reference, the last one outside the
  // event's delivery.
  touch.reset(); // only the tree held it
  peer.drag({10, 10}, {20, 20}, 2);
  // The two moves and the release that follow must not reach the removed view, so the press stays
  // the only entry.
  EXPECT_EQ(log, (std::vector<std::string>{"began (10, 10)"}));
  EXPECT_TRUE(window->contentView()->subviews().empty());
}

TEST_F(UIViewTest, TheTouchMethodsEndTheChainOnEveryResponder) {
  // Lives on the stack with no superview, so it can only be called directly. It counts its calls
  // to catch a base method that hands the touch back to the same view: that would make more than
  // one.
  struct Climbing : UIView {
    int calls = 0;
    void touchesCancelled(const UITouchSet &t, const plat::Event *e) override {
      ++calls;
      UIView::touchesCancelled(t, e);
    }
  } view;
  plat::Event e(plat::EventType::LeftMouseDown, {0, 0}, 0);
  view.touchesCancelled({&e}, &e);
  // An empty set and a null event are allowed: the base methods must not reach for a first touch
  // or read the event.
  view.touchesBegan({}, nullptr);
  view.touchesMoved({}, nullptr);
  view.touchesEnded({}, nullptr);
  EXPECT_EQ(view.calls, 1);
}

} // namespace
