// The layer model: geometry, the tree, timing, and what bad geometry and
// bad trees do.
#include <gtest/gtest.h>

#include <cmath>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualMainLoop.h"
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

} // namespace
