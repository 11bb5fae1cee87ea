// The tiled layer and its pool: which tiles are asked for, drawn at once,
// redrawn, dropped and kept. Tile workers are real threads (headless too);
// the tests hold them with gates, and every wait is bounded as a hang guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TiledLayer.h"

using namespace plat;

namespace {

constexpr auto hangGuard = std::chrono::seconds(60);

// Workers wait here until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int arrived = 0;

  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, hangGuard, [&] { return open; });
  }
  bool waitForArrivals(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, hangGuard, [&] { return arrived >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Opens the gates and lets the workers finish, however the test ends.
struct Released {
  std::vector<Gate *> gates;
  ~Released() {
    for (Gate *g : gates) g->release();
    TilePool::shared().drain();
  }
};

bool eventually(const std::function<bool()> &condition) {
  auto end = std::chrono::steady_clock::now() + hangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Drawn {
  Rect rect;
  double scale;
  int pixelWidth, pixelHeight;
};

class TileDelegate : public LayerDelegate {
public:
  void drawLayer(Layer &, GraphicsContext &ctx) override {
    auto &bitmap = static_cast<BitmapContext &>(ctx);
    Rect rect = ctx.clipBoundingBox();
    Color fill;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex);
      drawn.push_back({rect, bitmap.scale(), bitmap.pixelWidth(), bitmap.pixelHeight()});
      fill = colour;
      hook = beforeFill;
    }
    if (hook) hook();
    ctx.setFillColor(fill);
    ctx.fillRect(rect);
  }
  std::vector<Drawn> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn;
  }
  void setColour(const Color &c) {
    std::lock_guard<std::mutex> lock(mutex);
    colour = c;
  }
  void setHook(std::function<void()> h) {
    std::lock_guard<std::mutex> lock(mutex);
    beforeFill = std::move(h);
  }
  int drawsOf(const Rect &r) {
    std::lock_guard<std::mutex> lock(mutex);
    return int(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn &d) { return d.rect == r; }));
  }

private:
  std::mutex mutex;
  std::vector<Drawn> drawn;
  Color colour = Color::rgb(1, 0, 0);
  std::function<void()> beforeFill;
};

class TiledLayerTest : public ::testing::Test {
protected:
  TiledLayerTest() {
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 1000, 1000});
    root->setBackgroundColor(Color::white());
    page->setAnchorPoint({0, 0});
    page->setBounds({0, 0, 612, 792});
    page->setLevelsOfDetail(16);
    page->setLevelsOfDetailBias(15);
    page->setDelegate(delegate);
    root->addSublayer(page);
  }
  // The frame as a window of the size at the scale shows it; tiles are not waited for.
  void composite(Size size, double scale) { Compositor::snapshot(*root, size, scale); }
  // Waits for the workers and delivers what they drew.
  void deliver() {
    TilePool::shared().drain();
    MainLoop::main().runFor(0);
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<Layer> root = Layer::create();
  std::shared_ptr<TiledLayer> page = TiledLayer::create();
  std::shared_ptr<TileDelegate> delegate = std::make_shared<TileDelegate>();
};

TEST_F(TiledLayerTest, LevelsFollowTheDeviceScale) {
  const struct {
    double scale;
    int level;
  } cases[] = {{0.25, 0}, {1, 0}, {1.5, 1}, {2, 1}, {2.0000000000001, 1}, {3, 2}, {16, 4}, {1 << 20, 15}, {NAN, 0}};
  for (const auto &c : cases) EXPECT_EQ(page->levelForScale(c.scale), c.level) << c.scale;
  auto plain = TiledLayer::create(); // one level unless set
  EXPECT_EQ(plain->levelForScale(8), 0);
}

TEST_F(TiledLayerTest, AtScaleTwoOnlyLevelOneTilesOfTheVisibleRectangleAreAskedFor) {
  // 300 × 200 points visible; level 1 tiles of 256 pixels cover 128 points.
  composite({300, 200}, 2);
  EXPECT_EQ(page->requestedTileCount(), 6u);
  deliver();
  std::vector<Drawn> drawn = delegate->snapshot();
  ASSERT_EQ(drawn.size(), 6u);
  std::set<std::pair<double, double>> origins;
  for (const Drawn &d : drawn) {
    EXPECT_EQ(d.scale, 2);
    EXPECT_EQ(d.pixelWidth, 256);
    EXPECT_EQ(d.pixelHeight, 256);
    EXPECT_EQ(d.rect.size, (Size{128, 128}));
    origins.insert({d.rect.origin.x, d.rect.origin.y});
  }
  EXPECT_EQ(origins,
            (std::set<std::pair<double, double>>{{0, 0}, {128, 0}, {256, 0}, {0, 128}, {128, 128}, {256, 128}}));
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 2; ++r) EXPECT_TRUE(page->hasCachedTile({1, c, r}));
  }
  // Now drawn from the cache: red where the page is, nothing asked again.
  ImageRef image = Compositor::snapshot(*root, {300, 200}, 2);
  EXPECT_EQ(image->pixel(590, 390), 0xffff0000u);
  EXPECT_EQ(page->requestedTileCount(), 0u);
  EXPECT_EQ(delegate->snapshot().size(), 6u);
}

TEST_F(TiledLayerTest, TwoTilesDrawAtOnce) {
  ASSERT_GE(TilePool::shared().threadCount(), 2u);
  // Each tile waits for the other: only concurrent workers get both through.
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  bool together = true;
  delegate->setHook([&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    cv.notify_all();
    if (!cv.wait_for(lock, hangGuard, [&] { return arrived >= 2; })) together = false;
  });
  composite({200, 100}, 2); // two tiles
  deliver();
  EXPECT_TRUE(together);
  EXPECT_EQ(page->cachedTileCount(), 2u);
}

TEST_F(TiledLayerTest, AnInvalidatedRectangleRedrawsOnlyTheTilesItMeetsAndKeepsTheOldUntilThen) {
  ImageRef image = Compositor::snapshot(*root, {300, 200}, 2, true);
  EXPECT_EQ(image->pixel(20, 20), 0xffff0000u);
  delegate->setColour(Color::rgb(0, 0, 1));
  page->setNeedsDisplayInRect({10, 10, 5, 5});
  EXPECT_EQ(page->cachedTileCount(), 6u); // still there
  composite({300, 200}, 2);
  EXPECT_EQ(page->requestedTileCount(), 1u);
  TilePool::shared().drain();
  // Not delivered yet: the old drawing still shows.
  image = Compositor::snapshot(*root, {300, 200}, 2);
  EXPECT_EQ(image->pixel(20, 20), 0xffff0000u);
  MainLoop::main().runFor(0);
  image = Compositor::snapshot(*root, {300, 200}, 2);
  EXPECT_EQ(image->pixel(20, 20), 0xff0000ffu);
  EXPECT_EQ(image->pixel(300, 20), 0xffff0000u);
  EXPECT_EQ(delegate->drawsOf({0, 0, 128, 128}), 2);
  EXPECT_EQ(delegate->drawsOf({128, 0, 128, 128}), 1);
  EXPECT_EQ(delegate->snapshot().size(), 7u);
}

TEST_F(TiledLayerTest, ATileFinishedAfterAnInvalidationIsDiscarded) {
  Gate gate;
  Released released{{&gate}};
  delegate->setHook([&] { gate.arriveAndWait(); });
  composite({100, 100}, 1); // one tile
  ASSERT_TRUE(gate.waitForArrivals(1));
  page->setNeedsDisplay();
  delegate->setHook(nullptr);
  gate.release();
  deliver();
  EXPECT_FALSE(page->hasCachedTile({0, 0, 0}));
  // The next frame asks again and keeps that one.
  composite({100, 100}, 1);
  deliver();
  EXPECT_TRUE(page->hasCachedTile({0, 0, 0}));
  EXPECT_EQ(delegate->snapshot().size(), 2u);
}

TEST_F(TiledLayerTest, ContentsNilDropsEveryTile) {
  Compositor::snapshot(*root, {300, 200}, 2, true);
  Compositor::snapshot(*root, {300, 200}, 1, true);
  EXPECT_EQ(page->cachedTileCount(), 8u); // six of level 1, two of level 0
  EXPECT_GT(TilePool::shared().cachedBytes(), 0u);
  page->setContents(nullptr);
  EXPECT_EQ(page->cachedTileCount(), 0u);
  EXPECT_EQ(TilePool::shared().cachedBytes(), 0u);
}

// Holds workers, so that requests stay on the stack.
class HeldWorkers {
public:
  HeldWorkers(Gate &gate, int n) {
    blocker->setAnchorPoint({0, 0});
    blocker->setBounds({0, 0, 256.0 * n, 256});
    blocker->setDelegate(holder);
    holder->setHook([&gate] { gate.arriveAndWait(); });
    // One level-0 tile per worker.
    Compositor::snapshot(*blocker, {256.0 * n, 256}, 1);
    held = gate.waitForArrivals(n);
  }
  bool held = false;

private:
  std::shared_ptr<TiledLayer> blocker = TiledLayer::create();
  std::shared_ptr<TileDelegate> holder = std::make_shared<TileDelegate>();
};

TEST_F(TiledLayerTest, ARequestWhoseDelegateIsGoneIsDropped) {
  Gate gate;
  Released released{{&gate}};
  HeldWorkers workers(gate, int(TilePool::shared().threadCount()));
  ASSERT_TRUE(workers.held);
  composite({100, 100}, 1);
  EXPECT_EQ(page->requestedTileCount(), 1u);
  std::weak_ptr<TileDelegate> weak = delegate;
  delegate.reset();
  ASSERT_TRUE(weak.expired());
  gate.release();
  deliver();
  EXPECT_EQ(page->requestedTileCount(), 0u);
  EXPECT_EQ(page->cachedTileCount(), 0u);
  // With no delegate nothing is asked for at all.
  composite({100, 100}, 1);
  EXPECT_EQ(page->requestedTileCount(), 0u);
}

TEST_F(TiledLayerTest, RequestsAreLastInFirstOutAndLeaveWithTheirTiles) {
  // One worker left free, and held by the first tile it takes.
  Gate others, first;
  Released released{{&others, &first}};
  int held = int(TilePool::shared().threadCount()) - 1;
  HeldWorkers workers(others, held);
  ASSERT_TRUE(workers.held);
  auto taken = std::make_shared<std::atomic<bool>>(false);
  delegate->setHook([&first, taken] {
    if (!taken->exchange(true)) first.arriveAndWait();
  });
  composite({600, 200}, 2); // five columns, two rows, asked row by row
  ASSERT_TRUE(first.waitForArrivals(1));
  std::size_t waiting = TilePool::shared().outstanding();
  composite({600, 200}, 2); // asked again: nothing new
  EXPECT_EQ(TilePool::shared().outstanding(), waiting);
  // Scrolled: the first two columns leave the view and their requests go.
  page->setPosition({-300, 0});
  composite({600, 200}, 2);
  EXPECT_EQ(page->requestedTileCount(), 6u); // columns 2..4 of both rows
  first.release();
  // The free worker alone works through the stack, in order.
  ASSERT_TRUE(eventually([&] {
    MainLoop::main().runFor(0);
    return TilePool::shared().outstanding() == std::size_t(held);
  }));
  std::vector<Drawn> drawn = delegate->snapshot();
  ASSERT_GE(drawn.size(), 6u);
  auto asked = [](const Drawn &d) { return int(d.rect.origin.y / 128) * 5 + int(d.rect.origin.x / 128); };
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    EXPECT_GE(drawn[i].rect.origin.x, 256) << i;
    if (i > 1) {
      EXPECT_LT(asked(drawn[i]), asked(drawn[i - 1])) << i;
    }
  }
  others.release();
  deliver();
}

TEST_F(TiledLayerTest, AMissingTileShowsTheNearestCachedLevelScaled) {
  Compositor::snapshot(*root, {300, 200}, 1, true); // level 0, red
  delegate->setColour(Color::rgb(0, 0, 1));
  ImageRef image = Compositor::snapshot(*root, {300, 200}, 2);
  EXPECT_EQ(image->pixel(100, 100), 0xffff0000u); // level 0 magnified
  deliver();
  image = Compositor::snapshot(*root, {300, 200}, 2);
  EXPECT_EQ(image->pixel(100, 100), 0xff0000ffu);
}

TEST_F(TiledLayerTest, NoPhysicalTileExceeds2048Pixels) {
  page->setTileSize({8192, 8192});
  EXPECT_EQ(page->physicalTileSize(), (Size{2048, 2048}));
  // A whole page at scale 2 still fits one tile; at scale 4 it takes four.
  Compositor::snapshot(*root, {612, 792}, 2, true);
  std::vector<Drawn> drawn = delegate->snapshot();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].pixelWidth, 1224);
  EXPECT_EQ(drawn[0].pixelHeight, 1584);
  // At 4 pixels a point the top left quarter shows: one tile, cut to 2048.
  root->setTransform(AffineTransform::scaling(2, 2));
  Compositor::snapshot(*root, {612, 792}, 2, true);
  drawn = delegate->snapshot();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].pixelWidth, 2048);
  EXPECT_EQ(drawn[1].pixelHeight, 2048);
  EXPECT_EQ(drawn[1].rect, (Rect{0, 0, 512, 512}));
}

TEST_F(TiledLayerTest, TheCacheKeepsToItsBudgetButNeverDropsWhatIsShown) {
  std::size_t budget = TilePool::shared().byteBudget();
  TilePool::shared().setByteBudget(256 * 256 * 4 * 2); // two full tiles
  Compositor::snapshot(*root, {300, 200}, 1, true);    // two tiles of level 0
  EXPECT_EQ(page->cachedTileCount(), 2u);
  page->setPosition({0, -256});
  Compositor::snapshot(*root, {300, 200}, 1, true);
  // The new row stays; the old one went, as the budget asks.
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(page->hasCachedTile({0, c, 1}));
  EXPECT_EQ(page->cachedTileCount(), 2u);
  EXPECT_EQ(TilePool::shared().cachedBytes(), 256u * 256 * 4 * 2);
  TilePool::shared().setByteBudget(budget);
}

TEST_F(TiledLayerTest, AHugeScaleMagnifiesTheFinestLevel) {
  LogCapture log;
  page->setTransform(AffineTransform::scaling(1 << 20, 1 << 20));
  page->setPosition({-300 * double(1 << 20), -400 * double(1 << 20)});
  ImageRef image = Compositor::snapshot(*root, {100, 100}, 1, true);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(50, 50), 0xffff0000u);
  EXPECT_TRUE(log.contains("past its finest level"));
  for (const Drawn &d : delegate->snapshot()) EXPECT_EQ(d.scale, 1 << 15);
}

// Tiles of the whole page at scale 1 (level 0, 256-pixel tiles): three
// columns, four rows.
constexpr int wholePageTiles = 12;

TEST_F(TiledLayerTest, TilesDrawnAheadComeAfterTheFrameAndAreThenShownFromTheCache) {
  // Every worker but one held; that one held by a tile of its own.
  Gate others, first;
  Released released{{&others, &first}};
  HeldWorkers workers(others, int(TilePool::shared().threadCount()) - 1);
  ASSERT_TRUE(workers.held);
  HeldWorkers free(first, 1);
  ASSERT_TRUE(free.held);
  EXPECT_EQ(page->drawAhead(page->bounds(), 1), std::size_t(wholePageTiles));
  EXPECT_EQ(page->aheadTileCount(), std::size_t(wholePageTiles));
  // Asked again: nothing new.
  EXPECT_EQ(page->drawAhead(page->bounds(), 1), 0u);
  // A frame of the top left: its two tiles go to the front, not twice.
  composite({300, 200}, 1);
  EXPECT_EQ(page->requestedTileCount(), std::size_t(wholePageTiles));
  EXPECT_EQ(page->aheadTileCount(), std::size_t(wholePageTiles - 2));
  first.release();
  ASSERT_TRUE(eventually([&] {
    MainLoop::main().runFor(0);
    return page->cachedTileCount() == std::size_t(wholePageTiles);
  }));
  std::vector<Drawn> drawn = delegate->snapshot();
  ASSERT_EQ(drawn.size(), std::size_t(wholePageTiles));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(drawn[i].rect.origin.y, 0) << i;
  EXPECT_LT(drawn[0].rect.origin.x, 512);
  EXPECT_LT(drawn[1].rect.origin.x, 512);
  // The whole page shown: every tile from the cache, nothing asked for.
  ImageRef image = Compositor::snapshot(*root, {612, 792}, 1);
  EXPECT_EQ(page->requestedTileCount(), 0u);
  EXPECT_EQ(image->pixel(600, 780), 0xffff0000u);
  EXPECT_EQ(delegate->snapshot().size(), std::size_t(wholePageTiles));
}

TEST_F(TiledLayerTest, FramesKeepTilesAskedForAheadAndCancelAheadWithdrawsThem) {
  Gate gate;
  Released released{{&gate}};
  HeldWorkers workers(gate, int(TilePool::shared().threadCount()));
  ASSERT_TRUE(workers.held);
  const std::size_t held = TilePool::shared().outstanding();
  EXPECT_EQ(page->drawAhead({300, 600, 50, 50}, 1), 1u); // tile (1, 2)
  composite({300, 200}, 1);                              // two of row 0, shown
  page->setPosition({0, -300});
  composite({300, 200}, 1); // row 0 leaves for row 1; the tile ahead stays
  EXPECT_EQ(page->aheadTileCount(), 1u);
  EXPECT_EQ(page->requestedTileCount(), 3u);
  page->cancelAhead();
  EXPECT_EQ(page->aheadTileCount(), 0u);
  // What remains waiting is this frame's own and the held workers'.
  EXPECT_EQ(TilePool::shared().outstanding(), held + page->requestedTileCount());
  gate.release();
  deliver();
  EXPECT_FALSE(page->hasCachedTile({0, 1, 2}));
  EXPECT_TRUE(page->hasCachedTile({0, 1, 1}));
}

TEST_F(TiledLayerTest, DrawAheadAsksNothingItCannotOrNeedNot) {
  const std::size_t budget = TilePool::shared().byteBudget();
  struct Case {
    const char *why;
    Rect rect;
    double scale;
    std::size_t budget;
    std::size_t asked;
  } cases[] = {
      {"the whole page", {0, 0, 612, 792}, 1, budget, wholePageTiles},
      {"outside the bounds", {700, 0, 100, 100}, 1, budget, 0},
      {"no scale", {0, 0, 612, 792}, 0, budget, 0},
      {"a scale that is not a number", {0, 0, 612, 792}, NAN, budget, 0},
      {"more than a quarter of the budget", {0, 0, 612, 792}, 1, 612 * 792 * 4 * 3, 0},
      {"a quarter of the budget", {0, 0, 612, 792}, 1, 612 * 792 * 4 * 4, wholePageTiles},
  };
  for (const Case &c : cases) {
    auto layer = TiledLayer::create();
    layer->setAnchorPoint({0, 0});
    layer->setBounds({0, 0, 612, 792});
    layer->setDelegate(delegate);
    TilePool::shared().setByteBudget(c.budget);
    EXPECT_EQ(layer->drawAhead(c.rect, c.scale), c.asked) << c.why;
    TilePool::shared().setByteBudget(budget);
    deliver();
  }
  // Without a delegate nothing is asked for.
  auto bare = TiledLayer::create();
  bare->setBounds({0, 0, 612, 792});
  EXPECT_EQ(bare->drawAhead({0, 0, 612, 792}, 1), 0u);
}

TEST_F(TiledLayerTest, TilesDrawnAheadAndNotShownGoFirstWhenTheCacheIsFull) {
  const std::size_t budget = TilePool::shared().byteBudget();
  Compositor::snapshot(*root, {300, 200}, 1, true); // two tiles shown
  auto next = TiledLayer::create();
  next->setAnchorPoint({0, 0});
  next->setBounds({0, 0, 612, 792});
  next->setDelegate(delegate);
  next->drawAhead({0, 0, 256, 256}, 1);
  deliver();
  EXPECT_TRUE(next->hasCachedTile({0, 0, 0}));
  // Room for two tiles: the frame's stay, the one drawn ahead goes.
  TilePool::shared().setByteBudget(256 * 256 * 4 * 2);
  EXPECT_FALSE(next->hasCachedTile({0, 0, 0}));
  EXPECT_EQ(page->cachedTileCount(), 2u);
  TilePool::shared().setByteBudget(budget);
}

// Tiles asked for before the first frame are that frame's own: in front of
// the tiles drawn ahead, not asked again by the frame, and withdrawn by a
// frame that does not show them.
TEST_F(TiledLayerTest, TilesAskedBeforeTheFirstFrameAreTheFramesOwn) {
  Gate others, first;
  Released released{{&others, &first}};
  const int held = int(TilePool::shared().threadCount()) - 1;
  HeldWorkers workers(others, held);
  ASSERT_TRUE(workers.held);
  // The one free worker is held by the first tile it takes.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  delegate->setHook([&first, taken] {
    if (!taken->exchange(true)) first.arriveAndWait();
  });
  auto blocker = TiledLayer::create();
  blocker->setBounds({0, 0, 256, 256});
  blocker->setDelegate(delegate);
  blocker->drawAhead(blocker->bounds(), 1);
  ASSERT_TRUE(first.waitForArrivals(1));

  EXPECT_EQ(page->drawAhead({0, 512, 612, 200}, 1), 3u); // row 2 ahead
  EXPECT_EQ(page->drawBeforeShown({0, 0, 300, 200}, 1), 2u);
  EXPECT_EQ(page->lastDeviceScale(), 0);
  EXPECT_EQ(page->requestedTileCount(), 5u);
  EXPECT_EQ(page->aheadTileCount(), 3u);
  // Asked again, or by the frame that shows them: nothing new.
  EXPECT_EQ(page->drawBeforeShown({0, 0, 300, 200}, 1), 0u);
  const std::size_t waiting = TilePool::shared().outstanding();
  composite({300, 200}, 1);
  EXPECT_EQ(TilePool::shared().outstanding(), waiting);
  EXPECT_EQ(page->requestedTileCount(), 5u);
  // Scale 2 is level 1: the frame's own tiles are drawn there, level 0's go.
  EXPECT_EQ(page->drawBeforeShown({0, 256, 100, 100}, 2), 1u);
  composite({300, 200}, 1);
  EXPECT_EQ(page->requestedTileCount(), 5u) << "the level-1 tile no frame shows is withdrawn";

  first.release();
  ASSERT_TRUE(eventually([&] {
    MainLoop::main().runFor(0);
    return TilePool::shared().outstanding() == std::size_t(held);
  }));
  std::vector<Drawn> drawn = delegate->snapshot();
  ASSERT_EQ(drawn.size(), 6u); // the blocker's, then the frame's two, then row 2
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(drawn[i].rect.origin.y, 0) << i;
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(drawn[i].rect.origin.y, 512) << i;
  others.release();
  deliver();
}

TEST_F(TiledLayerTest, ACoarseTileSizeCutsOnlyItsLevels) {
  struct Case {
    const char *why;
    Size size;
    int level;
    Rect level0, level1; // the rectangle of tile (0, 0) of each level
  } cases[] = {
      {"level 0 in quarters", {396, 396}, 0, {0, 0, 396, 396}, {0, 0, 128, 128}},
      {"levels 0 and 1", {396, 396}, 1, {0, 0, 396, 396}, {0, 0, 198, 198}},
      {"cut to the largest tile", {9000, 9000}, 0, {0, 0, 612, 792}, {0, 0, 128, 128}},
      {"an empty size ends it", {0, 0}, 0, {0, 0, 256, 256}, {0, 0, 128, 128}},
      {"a size that is not a number", {NAN, 396}, 0, {0, 0, 256, 256}, {0, 0, 128, 128}},
  };
  Compositor::snapshot(*root, {612, 792}, 1, true); // the layer's bounds known
  for (const Case &c : cases) {
    page->setCoarseTileSize(c.size, c.level);
    EXPECT_EQ(page->tileRect({0, 0, 0}), c.level0) << c.why;
    EXPECT_EQ(page->tileRect({1, 0, 0}), c.level1) << c.why;
  }
  // The whole page at level 0 in quarters: four tiles asked, the last cut
  // at the page's edge.
  page->setCoarseTileSize({396, 396}, 0);
  const std::size_t before = delegate->snapshot().size();
  Compositor::snapshot(*root, {612, 792}, 1, true);
  EXPECT_EQ(delegate->snapshot().size() - before, 4u);
  EXPECT_EQ(page->cachedTileCount(), 4u);
  EXPECT_EQ(page->tileRect({0, 1, 1}), (Rect{396, 396, 216, 396}));
  // Setting it drops what was drawn.
  page->setCoarseTileSize({200, 200}, 0);
  EXPECT_EQ(page->cachedTileCount(), 0u);
}

} // namespace
