// The layer model: geometry, the tree, timing, and what bad geometry and
// bad trees do.
#include <gtest/gtest.h>

#include <cmath>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/Layer.h"

using namespace plat;

namespace {

class LayerTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform;
};

TEST_F(LayerTest, FrameFollowsPositionAnchorAndFrameSize) {
  const struct {
    Rect bounds;
    Point position, anchor;
    std::optional<Size> frameSize;
    Rect frame;
  } cases[] = {
      {{0, 0, 100, 40}, {50, 20}, {0.5, 0.5}, std::nullopt, {0, 0, 100, 40}},
      {{0, 0, 100, 40}, {10, 10}, {0, 0}, std::nullopt, {10, 10, 100, 40}},
      {{5, 5, 100, 40}, {100, 40}, {1, 1}, std::nullopt, {0, 0, 100, 40}},
      // Bounds shown at twice their size: a magnified view.
      {{0, 0, 100, 40}, {0, 0}, {0, 0}, Size{200, 80}, {0, 0, 200, 80}},
      {{0, 0, 100, 40}, {100, 40}, {0.5, 0.5}, Size{200, 80}, {0, 0, 200, 80}},
  };
  for (const auto &c : cases) {
    auto layer = Layer::create();
    layer->setBounds(c.bounds);
    layer->setAnchorPoint(c.anchor);
    layer->setPosition(c.position);
    layer->setFrameSize(c.frameSize);
    EXPECT_EQ(layer->frame(), c.frame);
  }
}

TEST_F(LayerTest, SetFrameSetsSizeAndPositionFromTheAnchor) {
  auto layer = Layer::create();
  layer->setFrameSize(Size{10, 10});
  layer->setFrame({20, 30, 100, 40});
  EXPECT_EQ(layer->bounds(), (Rect{0, 0, 100, 40}));
  EXPECT_EQ(layer->position(), (Point{70, 50}));
  EXPECT_FALSE(layer->frameSize());
  // A rotation of a quarter turn about the centre swaps the frame's sides.
  layer->setTransform(AffineTransform::rotation(M_PI / 2));
  Rect f = layer->frame();
  EXPECT_NEAR(f.origin.x, 50, 1e-9);
  EXPECT_NEAR(f.origin.y, 0, 1e-9);
  EXPECT_NEAR(f.size.width, 40, 1e-9);
  EXPECT_NEAR(f.size.height, 100, 1e-9);
}

TEST_F(LayerTest, AnchorPointObserversSeeOldAndNewAndMayPutTheOldBack) {
  auto layer = Layer::create();
  std::vector<std::pair<Point, Point>> seen;
  // The sticker's guard: a reset to the origin is undone.
  std::uint64_t id = layer->addAnchorPointObserver([&](Layer &l, Point oldValue, Point newValue) {
    seen.emplace_back(oldValue, newValue);
    if (newValue.x < 1e-7 && newValue.y < 1e-7) l.setAnchorPoint(oldValue);
  });
  layer->setAnchorPoint({0.25, 0.75});
  layer->setAnchorPoint({0, 0});
  EXPECT_EQ(layer->anchorPoint(), (Point{0.25, 0.75}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, (Point{0.25, 0.75}));
  EXPECT_EQ(seen[1].first, (Point{0.25, 0.75}));
  EXPECT_EQ(seen[2].second, (Point{0.25, 0.75}));
  layer->removeAnchorPointObserver(id);
  layer->setAnchorPoint({0, 0});
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LayerTest, OpacityIsSinglePrecision) {
  auto layer = Layer::create();
  layer->setOpacity(0.3f);
  EXPECT_EQ(double(layer->opacity()), 0.30000001192092896);
}

TEST_F(LayerTest, SublayersInsertAndMove) {
  auto root = Layer::create(), a = Layer::create(), b = Layer::create(), c = Layer::create();
  root->addSublayer(a);
  root->addSublayer(b);
  root->insertSublayer(c, 0);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a, b}));
  root->insertSublayerAbove(c, b.get()); // moves c to the top
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
  root->insertSublayerBelow(c, a.get());
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a, b}));
  root->insertSublayer(a, 99); // past the end: on top
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, b, a}));

  // One layer added to a second parent leaves the first.
  auto other = Layer::create();
  other->addSublayer(b);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a}));
  EXPECT_EQ(b->superlayer(), other);
  b->removeFromSuperlayer();
  EXPECT_TRUE(other->sublayers().empty());
  EXPECT_EQ(b->superlayer(), nullptr);
}

TEST_F(LayerTest, RemovingTheLastReferenceFromTheListIsSafe) {
  auto root = Layer::create();
  std::weak_ptr<Layer> weak;
  {
    auto child = Layer::create();
    weak = child;
    root->addSublayer(child);
  }
  weak.lock()->removeFromSuperlayer();
  EXPECT_TRUE(weak.expired());
}

TEST_F(LayerTest, ALayerCannotBecomeItsOwnAncestor) {
  LogCapture log;
  auto root = Layer::create(), child = Layer::create(), grandchild = Layer::create();
  root->addSublayer(child);
  child->addSublayer(grandchild);

  grandchild->addSublayer(root);
  child->addSublayer(child);
  EXPECT_EQ(root->superlayer(), nullptr);
  EXPECT_EQ(child->sublayers().size(), 1u);

  // A mask that lies above the masked layer would draw itself forever.
  grandchild->setMask(root);
  grandchild->setMask(grandchild);
  EXPECT_EQ(grandchild->mask(), nullptr);
  EXPECT_TRUE(log.contains("mask not set"));
  EXPECT_TRUE(log.contains("not added"));

  // Nor through a mask: the mask's sublayers cannot take the masked layer's ancestors.
  auto mask = Layer::create();
  grandchild->setMask(mask);
  mask->addSublayer(root);
  EXPECT_EQ(root->superlayer(), nullptr);
  EXPECT_EQ(mask->maskedLayer(), grandchild);

  // A sublayer made a mask leaves its superlayer.
  auto sibling = Layer::create();
  root->addSublayer(sibling);
  child->setMask(sibling);
  EXPECT_EQ(sibling->superlayer(), nullptr);
  EXPECT_EQ(root->sublayers().size(), 1u);
  // And a mask made a sublayer stops masking.
  root->addSublayer(sibling);
  EXPECT_EQ(child->mask(), nullptr);
}

TEST_F(LayerTest, ATreeTenThousandDeepIsDrawnToTheLimitAndFreed) {
  LogCapture log;
  auto root = Layer::create();
  root->setAnchorPoint({0, 0});
  root->setBounds({0, 0, 10, 10});
  root->setBackgroundColor(Color::white());
  Layer *deepest = root.get();
  for (int i = 0; i < 10000; ++i) {
    auto next = Layer::create();
    next->setBounds({0, 0, 10, 10});
    next->setPosition({5, 5});
    deepest->addSublayer(next);
    deepest = next.get();
  }
  deepest->setBackgroundColor(Color::rgb(1, 0, 0));
  // The root's time, its local time, conversions: loops, not recursion.
  EXPECT_DOUBLE_EQ(deepest->localTime(3), 3);
  ImageRef image = Compositor::snapshot(*root, {10, 10}, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(5, 5), 0xffffffffu); // the red layer lies too deep
  EXPECT_TRUE(log.contains("deeper than the compositor draws"));
  root.reset(); // destroyed without recursion
}

TEST_F(LayerTest, BadGeometryIsLoggedAndNotDrawn) {
  const struct {
    const char *name;
    void (*spoil)(Layer &);
    const char *message;
  } cases[] = {
      {"nan transform",
       [](Layer &l) {
         l.setTransform({NAN, 0, 0, 1, 0, 0});
       },
       "transform is not finite"},
      {"infinite position",
       [](Layer &l) {
         l.setPosition({INFINITY, 0});
       },
       "position is not finite"},
      {"zero determinant", [](Layer &l) { l.setTransform(AffineTransform::scaling(0, 1)); }, "no inverse"},
      {"negative bounds",
       [](Layer &l) {
         l.setBounds({0, 0, -10, 10});
       },
       "negative bounds size"},
      {"nan bounds",
       [](Layer &l) {
         l.setBounds({0, 0, NAN, 10});
       },
       "bounds is not finite"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto root = Layer::create();
    root->setBounds({0, 0, 20, 20});
    root->setAnchorPoint({0, 0});
    root->setBackgroundColor(Color::white());
    auto bad = Layer::create();
    bad->setBounds({0, 0, 10, 10});
    bad->setPosition({10, 10});
    bad->setBackgroundColor(Color::rgb(0, 0, 1));
    root->addSublayer(bad);
    c.spoil(*bad);
    ImageRef image = Compositor::snapshot(*root, {20, 20}, 1);
    ASSERT_TRUE(image);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_EQ(image->pixel(x, y), 0xffffffffu) << x << "," << y;
    }
    EXPECT_TRUE(log.contains(c.message));
  }
}

TEST_F(LayerTest, AZeroSizeLayerDrawsNothingButItsSublayers) {
  LogCapture log;
  auto root = Layer::create();
  root->setAnchorPoint({0, 0});
  root->setBounds({0, 0, 20, 20});
  root->setBackgroundColor(Color::white());
  auto empty = Layer::create();
  empty->setBounds({0, 0, 0, 0});
  empty->setPosition({5, 5});
  empty->setBackgroundColor(Color::rgb(0, 0, 1));
  empty->setBorderWidth(2);
  auto child = Layer::create();
  child->setFrame({5, 5, 5, 5});
  child->setBackgroundColor(Color::rgb(1, 0, 0));
  empty->addSublayer(child);
  root->addSublayer(empty);
  ImageRef image = Compositor::snapshot(*root, {20, 20}, 1);
  EXPECT_EQ(image->pixel(12, 12), 0xffff0000u);
  EXPECT_EQ(image->pixel(5, 5), 0xffffffffu);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(LayerTest, LocalTimeRunsFromTheRootAndConvertsBack) {
  auto root = Layer::create(), child = Layer::create();
  root->addSublayer(child);
  root->setSpeed(2);
  root->setBeginTime(1);
  child->setTimeOffset(0.5);
  child->setSpeed(0.5);
  // root: (10 - 1) * 2 = 18; child: 18 * 0.5 + 0.5 = 9.5
  EXPECT_DOUBLE_EQ(root->localTime(10), 18);
  EXPECT_DOUBLE_EQ(child->localTime(10), 9.5);
  EXPECT_DOUBLE_EQ(*child->mediaTime(9.5), 10);
  EXPECT_DOUBLE_EQ(root->convertTime(9.5, child.get()), 18);
  EXPECT_DOUBLE_EQ(child->convertTime(10, nullptr), 9.5);
  // Frozen: speed 0 holds the offset, and no media time maps back.
  root->setSpeed(0);
  root->setTimeOffset(4);
  EXPECT_DOUBLE_EQ(root->localTime(10), 4);
  EXPECT_DOUBLE_EQ(root->localTime(1000), 4);
  EXPECT_FALSE(child->mediaTime(1));
}

// A sidebar of rows in a clipping, scrolled view: new content for a row that
// shows nowhere asks for no frame at all; one that shows asks for a frame of
// only the part that shows, in the root's superlayer coordinates. Changes of
// geometry still ask for a whole frame.
TEST_F(LayerTest, ContentThatShowsNowhereAsksForNoFrameAndShownContentIsBoxed) {
  enum class Change { Contents, Display };
  const struct {
    const char *what;
    Rect row;
    bool rowHidden, columnHidden;
    std::optional<Rect> damage;
  } cases[] = {
      {"row on screen", {10, 110, 20, 20}, false, false, Rect{20, 30, 20, 20}},
      {"row half off the bottom", {10, 185, 20, 20}, false, false, Rect{20, 105, 20, 5}},
      {"row below the clip", {10, 300, 20, 20}, false, false, std::nullopt},
      {"row scrolled off the top", {10, 40, 20, 20}, false, false, std::nullopt},
      {"hidden row", {10, 110, 20, 20}, true, false, std::nullopt},
      {"row of a hidden column", {10, 110, 20, 20}, false, true, std::nullopt},
  };
  const ImageRef image = Image::adopt(2, 2, std::vector<std::uint32_t>(4, 0xff0000ffu), true);
  AnimationClock &clock = AnimationClock::shared();
  for (const auto &c : cases) {
    for (Change change : {Change::Contents, Change::Display}) {
      SCOPED_TRACE(std::string(c.what) + (change == Change::Contents ? ", contents" : ", display"));
      auto root = Layer::create();
      root->setFrame({0, 0, 300, 300});
      root->setHostedRoot(true);
      auto column = Layer::create(); // the clip view, scrolled down by 80
      column->setFrame({10, 0, 100, 110});
      column->setBounds({0, 80, 100, 110});
      column->setMasksToBounds(true);
      column->setHidden(c.columnHidden);
      root->addSublayer(column);
      auto row = Layer::create();
      row->setFrame(c.row);
      row->setHidden(c.rowHidden);
      row->setDrawsContent(change == Change::Display);
      column->addSublayer(row);
      clock.takeFrameRequest();
      root->takeDamage();
      std::uint64_t whole = clock.wholeRequests();

      if (change == Change::Contents) row->setContents(image);
      else row->setNeedsDisplay();
      EXPECT_EQ(clock.takeFrameRequest(), c.damage.has_value());
      EXPECT_EQ(clock.wholeRequests(), whole) << "a content change asked for a whole frame";
      std::optional<Rect> damage = root->takeDamage();
      ASSERT_EQ(damage.has_value(), c.damage.has_value());
      if (damage) {
        EXPECT_EQ(*damage, *c.damage);
        EXPECT_FALSE(root->takeDamage()) << "the take clears the damage";
      }
      // The display pass draws the backing: a boxed frame again, no whole one.
      Compositor::display(*root, 1);
      EXPECT_EQ(clock.wholeRequests(), whole);
      root->takeDamage();

      row->setPosition({0, 0});
      EXPECT_GT(clock.wholeRequests(), whole) << "a move is not boxed";
      EXPECT_TRUE(clock.takeFrameRequest());
    }
  }
}

// Two changes before a frame add up to the box around both; only a hosted
// root is boxed.
TEST_F(LayerTest, DamageOfSeveralChangesIsTheBoxAroundThem) {
  auto root = Layer::create();
  root->setFrame({0, 0, 200, 200});
  root->setHostedRoot(true);
  auto a = Layer::create(), b = Layer::create();
  a->setFrame({10, 20, 10, 10});
  b->setFrame({100, 5, 30, 10});
  root->addSublayer(a);
  root->addSublayer(b);
  root->takeDamage();
  const ImageRef image = Image::adopt(1, 1, {0xff00ff00u}, true);
  a->setContents(image);
  b->setContents(image);
  EXPECT_EQ(root->takeDamage(), std::optional<Rect>(Rect{10, 5, 120, 25}));

  // A tree no host shows may be drawn by a delegate elsewhere: whole frames.
  root->setHostedRoot(false);
  std::uint64_t whole = AnimationClock::shared().wholeRequests();
  a->setContents(nullptr);
  EXPECT_GT(AnimationClock::shared().wholeRequests(), whole);
  EXPECT_FALSE(root->takeDamage());
}

} // namespace
