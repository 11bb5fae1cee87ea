// The view tree: geometry and its layer, subview order, hit testing,
// conversions, autoresizing, animation through the animator, and bad trees
// and bad geometry.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/AnimationContext.h"
#include "platform/view/ScrollView.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

using namespace plat;

namespace {

class ViewTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform;
};

std::shared_ptr<View> make(Rect frame, long tag = 0) {
  auto v = View::create(frame);
  v->setTag(tag);
  return v;
}

TEST_F(ViewTest, TheLayerFollowsFrameAndBounds) {
  auto v = make({10, 20, 100, 40});
  const Layer &l = *v->layer();
  EXPECT_EQ(l.anchorPoint(), (Point{0, 0}));
  EXPECT_EQ(l.position(), (Point{10, 20}));
  EXPECT_EQ(l.bounds(), (Rect{0, 0, 100, 40}));
  EXPECT_FALSE(l.frameSize());
  // Bounds of half the frame's size: shown at the frame's size.
  v->setBounds({5, 5, 50, 20});
  EXPECT_EQ(l.bounds(), (Rect{5, 5, 50, 20}));
  ASSERT_TRUE(l.frameSize());
  EXPECT_EQ(*l.frameSize(), (Size{100, 40}));
  EXPECT_EQ(l.frame(), (Rect{10, 20, 100, 40}));
  // A new frame keeps that scale; the layer's own anchor decides its position.
  v->layer()->setAnchorPoint({0.5, 0.5});
  v->setFrame({0, 0, 200, 80});
  EXPECT_EQ(v->bounds(), (Rect{5, 5, 100, 40}));
  EXPECT_EQ(l.position(), (Point{100, 40}));
  EXPECT_EQ(l.frame(), (Rect{0, 0, 200, 80}));
  // Moving the layer leaves the view's frame alone.
  v->layer()->setPosition({7, 7});
  EXPECT_EQ(v->frame(), (Rect{0, 0, 200, 80}));
}

TEST_F(ViewTest, SubviewLayersFollowSubviewOrderAndHandMadeOnesKeepTheirPlace) {
  auto root = make({0, 0, 100, 100});
  auto a = make({}, 1), b = make({}, 2), c = make({}, 3);
  auto mine = Layer::create();
  root->addSubview(a);
  root->layer()->addSublayer(mine);
  root->addSubview(b);
  root->addSubview(c, View::Position::Below, b.get());
  ASSERT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(root->subviews()[0], a);
  EXPECT_EQ(root->subviews()[1], c);
  EXPECT_EQ(root->subviews()[2], b);
  const auto &layers = root->layer()->sublayers();
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0], a->layer());
  EXPECT_EQ(layers[1], mine);
  EXPECT_EQ(layers[2], c->layer());
  EXPECT_EQ(layers[3], b->layer());
  // Adding a subview again moves it.
  root->addSubview(a);
  EXPECT_EQ(root->subviews().back(), a);
  EXPECT_EQ(layers.back(), a->layer());
  a->removeFromSuperview();
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(a->layer()->superlayer(), nullptr);
  EXPECT_EQ(root->subviews().size(), 2u);
}

TEST_F(ViewTest, AViewCannotJoinItsOwnSubtree) {
  LogCapture log;
  auto a = make({0, 0, 10, 10}), b = make({}), c = make({});
  a->addSubview(b);
  b->addSubview(c);
  EXPECT_FALSE(c->addSubview(a));
  EXPECT_FALSE(b->addSubview(b));
  EXPECT_FALSE(c->addSubview(b, View::Position::Below, nullptr));
  EXPECT_TRUE(log.contains("its own subtree"));
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(c->superview(), b.get());
  EXPECT_EQ(b->superview(), a.get());
}

TEST_F(ViewTest, NonFiniteGeometryIsRefused) {
  LogCapture log;
  auto v = make({1, 2, 3, 4});
  const double nan = std::nan("");
  v->setFrame({nan, 0, 10, 10});
  v->setFrame({0, 0, INFINITY, 10});
  v->setBounds({0, nan, 3, 4});
  EXPECT_EQ(v->frame(), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(v->bounds(), (Rect{0, 0, 3, 4}));
  EXPECT_TRUE(log.contains("not finite"));
  auto w = make({nan, nan, nan, nan});
  EXPECT_EQ(w->frame(), (Rect{}));
  // Bounds that keep their scale to a huge frame would overflow.
  log.clear();
  auto scaled = make({0, 0, 100, 100});
  scaled->setBounds({0, 0, 1e10, 50});
  scaled->setFrame({0, 0, 1e300, 100});
  EXPECT_EQ(scaled->frame(), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(scaled->bounds(), (Rect{0, 0, 1e10, 50}));
  EXPECT_TRUE(log.contains("the frame gives bounds out of scale"));
  scaled->setFrame({0, 0, 1e200, 200}); // 1e200 × 1e10 ÷ 100 still fits
  EXPECT_DOUBLE_EQ(scaled->bounds().size.width, 1e208);
  EXPECT_EQ(scaled->bounds().size.height, 100);
  // Bounds so small that the frame over them overflows: a magnification of infinity.
  log.clear();
  scaled->setBounds({0, 0, 1e-300, 100});
  EXPECT_DOUBLE_EQ(scaled->bounds().size.width, 1e208);
  EXPECT_TRUE(log.contains("out of scale with the frame"));
  scaled->setBounds({0, 0, 0, 0}); // empty bounds have no scale to overflow
  EXPECT_EQ(scaled->bounds(), (Rect{}));
}

TEST_F(ViewTest, HitTestingTakesTheTopmostVisibleViewInsideItsSuperviews) {
  auto root = make({0, 0, 200, 200}, 1);
  auto box = make({50, 50, 100, 100}, 2);
  auto under = make({0, 0, 60, 60}, 3), over = make({40, 40, 40, 40}, 4);
  auto sticking = make({80, 80, 100, 100}, 5); // reaches outside box
  auto hidden = make({0, 0, 100, 100}, 6);
  root->addSubview(box);
  box->addSubview(under);
  box->addSubview(over);
  box->addSubview(sticking);
  box->addSubview(hidden);
  hidden->setHidden(true);
  const struct {
    Point p;
    long tag; // 0: nothing
  } cases[] = {
      {{10, 10}, 1},   // root only
      {{55, 55}, 3},   // under, below the hidden view
      {{95, 95}, 4},   // where under and over meet: the topmost
      {{140, 140}, 5}, // sticking, inside box
      {{160, 160}, 1}, // sticking reaches here, but box does not: root
      {{250, 10}, 0},  // outside everything
  };
  for (const auto &c : cases) {
    View *hit = root->hitTest(c.p);
    EXPECT_EQ(hit ? hit->tag() : 0, c.tag) << c.p.x << ", " << c.p.y;
  }
  // A hidden ancestor hides its subtree.
  box->setHidden(true);
  EXPECT_EQ(root->hitTest({55, 55})->tag(), 1);
}

TEST_F(ViewTest, ConversionsThroughAMagnifiedScrolledClipViewRoundTrip) {
  auto window = Window::create({400, 300});
  auto scroll = ScrollView::create({20, 10, 200, 100});
  window->contentView()->addSubview(scroll);
  scroll->setAllowsMagnification(true);
  auto doc = make({0, 0, 1000, 1000});
  auto page = make({100, 200, 50, 50});
  doc->addSubview(page);
  scroll->setDocumentView(doc);
  scroll->setMagnification(2, {0, 0});
  scroll->contentView()->setBoundsOrigin({90, 190});
  // The page's corner: 10 document units from the visible origin, 20 points on screen.
  EXPECT_EQ(page->convertPointToView({0, 0}, nullptr), (Point{40, 30}));
  EXPECT_EQ(page->convertPointFromView({40, 30}, nullptr), (Point{0, 0}));
  EXPECT_EQ(page->convertRectToView({0, 0, 50, 50}, scroll.get()), (Rect{20, 20, 100, 100}));
  EXPECT_EQ(scroll->convertRectToView({20, 20, 100, 100}, page.get()), (Rect{0, 0, 50, 50}));
  for (Point p : {Point{0, 0}, Point{12.5, 3.25}, Point{-7, 49}}) {
    Point there = page->convertPointToView(p, window->contentView().get());
    EXPECT_EQ(page->convertPointFromView(there, window->contentView().get()), p);
  }
  // The same geometry decides hits: (40, 30) in the window is the page's corner.
  EXPECT_EQ(window->contentView()->hitTest({40.5, 30.5}), page.get());
  EXPECT_EQ(window->contentView()->hitTest({39.5, 30.5}), doc.get());
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongTheFlexibleParts) {
  const struct {
    unsigned mask;
    Rect expected; // after the superview grows from 200 × 100 to 300 × 160
  } cases[] = {
      {View::notSizable, {20, 10, 100, 50}},
      {View::flexibleWidth, {20, 10, 200, 50}}, // the margins stay 20 and 80
      {View::flexibleLeftMargin, {120, 10, 100, 50}},
      {View::flexibleRightMargin, {20, 10, 100, 50}},
      // Several flexible parts grow by their lengths: width 100 and right margin 80 of 180.
      {View::flexibleWidth | View::flexibleRightMargin, {20, 10, 100 + 100 * 100.0 / 180, 50}},
      {View::flexibleLeftMargin | View::flexibleWidth | View::flexibleRightMargin, {30, 10, 150, 50}},
      {View::flexibleHeight | View::flexibleTopMargin, {20, 20, 100, 100}},
      {View::flexibleBottomMargin, {20, 10, 100, 50}},
  };
  for (const auto &c : cases) {
    auto parent = make({0, 0, 200, 100});
    auto child = make({20, 10, 100, 50});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrameSize({300, 160});
    EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
  }
  // Every flag on a view that fills its superview: it keeps filling it, growing
  // or shrinking (an even share moved the document's scroll view off its pane).
  for (Size to : {Size{300, 160}, Size{120, 40}}) {
    auto parent = make({0, 0, 200, 100});
    auto child = make({0, 0, 200, 100});
    child->setAutoresizingMask(View::flexibleLeftMargin | View::flexibleWidth | View::flexibleRightMargin |
                               View::flexibleTopMargin | View::flexibleHeight | View::flexibleBottomMargin);
    parent->addSubview(child);
    parent->setFrameSize(to);
    EXPECT_EQ(child->frame(), (Rect{0, 0, to.width, to.height}));
  }
  // Parts of no length share the change evenly.
  {
    auto parent = make({0, 0, 200, 100});
    auto child = make({0, 0, 0, 100});
    child->setAutoresizingMask(View::flexibleLeftMargin | View::flexibleWidth);
    parent->addSubview(child);
    parent->setFrameSize({300, 100});
    EXPECT_EQ(child->frame(), (Rect{50, 0, 50, 100}));
  }
  // Back and forth keeps the margins of a flexible-width view.
  auto parent = make({0, 0, 200, 100});
  auto child = make({20, 10, 100, 50});
  child->setAutoresizingMask(View::flexibleWidth);
  parent->addSubview(child);
  parent->setFrameSize({500, 100});
  parent->setFrameSize({150, 100});
  EXPECT_EQ(child->frame(), (Rect{20, 10, 50, 50}));
  // Not when the superview does not resize its subviews.
  parent->setAutoresizesSubviews(false);
  parent->setFrameSize({300, 100});
  EXPECT_EQ(child->frame(), (Rect{20, 10, 50, 50}));
}

TEST_F(ViewTest, FrameAndBoundsChangesPostTheirNotifications) {
  auto v = make({0, 0, 10, 10});
  int frames = 0, bounds = 0;
  Observation f = NotificationCenter::defaultCenter().addObserver(View::frameDidChangeNotification, v.get(),
                                                                  [&](const Notification &) { ++frames; });
  Observation b = NotificationCenter::defaultCenter().addObserver(View::boundsDidChangeNotification, v.get(),
                                                                  [&](const Notification &) { ++bounds; });
  v->setFrameOrigin({5, 5});
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(bounds, 0);
  v->setFrameSize({20, 20}); // the bounds grow with it
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(bounds, 1);
  v->setBoundsOrigin({3, 3});
  v->setBoundsOrigin({3, 3}); // no change, no notification
  EXPECT_EQ(bounds, 2);
  v->setPostsBoundsChangedNotifications(false);
  v->setBoundsOrigin({4, 4});
  EXPECT_EQ(bounds, 2);
}

TEST_F(ViewTest, TheAnimatorSetsTheModelAtOnceAndAnimatesTheLayer) {
  auto v = make({0, 0, 100, 100});
  bool done = false;
  AnimationContext::runGroup(
      [&](AnimationContext &group) {
        group.setDuration(0.5);
        group.setTimingFunction(TimingFunction::named(TimingFunction::Name::Linear));
        v->animator().setFrameOrigin({200, 0});
      },
      [&](bool finished) { done = finished; });
  EXPECT_EQ(v->frame().origin, (Point{200, 0})); // hit tests see the end at once
  Platform::virtualMainLoop()->advanceBy(0.25);
  EXPECT_DOUBLE_EQ(v->layer()->presentation().position.x, 100);
  EXPECT_FALSE(done);
  Platform::virtualMainLoop()->advanceBy(0.25);
  EXPECT_TRUE(done);
  EXPECT_EQ(v->layer()->presentation().position, (Point{200, 0}));
  // Outside a group the animator makes one of the default length.
  v->animator().setFrameOrigin({0, 0});
  EXPECT_TRUE(v->layer()->hasAnimations());
  Platform::virtualMainLoop()->advanceBy(AnimationContext::defaultDuration);
  EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST_F(ViewTest, ADeepChainGoesWithoutExhaustingTheStack) {
  auto root = make({0, 0, 10, 10});
  View *tip = root.get();
  for (int i = 0; i < 10000; ++i) {
    auto next = make({0, 0, 10, 10});
    tip->addSubview(next);
    tip = next.get();
  }
  // Hit testing stops at its depth limit instead of recursing on.
  View *hit = root->hitTest({1, 1});
  ASSERT_NE(hit, nullptr);
  EXPECT_NE(hit, tip);
  root.reset();
}

} // namespace
