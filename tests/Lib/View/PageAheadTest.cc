// Pages drawn ahead: once a page is shown, the scroll view has the tiles of
// the pages next to it drawn behind the frame's, a turn to one of them shows
// it from the tile cache, and a move elsewhere withdraws what still waits.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMTiledLayer.h"
#include "ViewTestUtil.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

constexpr auto hangGuard = std::chrono::seconds(60);

// One group in view at scale 1, the neighbours outside it.
Stage aheadStage(int reserve) {
  return Stage(SizedDocument::uniform(10, {600, 800}), {700, 802}, [&](LMPageConfig &config) {
    config.setPageFittingStyle(7);
    config.setReservePageCount(reserve);
  });
}

std::shared_ptr<LMPageTiledView> tilesOf(Stage &stage, int pageNo) {
  std::shared_ptr<LMPageGroupView> g = stage.view->getPageGroupView(pageNo);
  std::shared_ptr<LMPageView> pv = g ? g->getPageView(pageNo) : nullptr;
  return pv ? pv->contentsView() : nullptr;
}

// The window's frame; with drain, the tiles it asked for delivered.
void frame(Stage &stage, bool drain) {
  plat::Compositor::snapshot(*stage.host->layer(), stage.host->bounds().size, 1, drain);
}

// Lets the scroll view's later tries run and what they asked be drawn.
void deliverAhead() {
  plat::MainLoop::main().runFor(0.2);
  plat::TilePool::shared().drain();
  plat::MainLoop::main().runFor(0);
}

// Every tile worker held on a tile of its own until release.
class HeldWorkers : public plat::LayerDelegate {
public:
  static std::shared_ptr<HeldWorkers> hold() {
    auto h = std::make_shared<HeldWorkers>();
    const int n = static_cast<int>(plat::TilePool::shared().threadCount());
    h->blocker->setAnchorPoint({0, 0});
    h->blocker->setBounds({0, 0, 256.0 * n, 256});
    h->blocker->setDelegate(h);
    plat::Compositor::snapshot(*h->blocker, {256.0 * n, 256}, 1);
    std::unique_lock<std::mutex> lock(h->mutex);
    h->held = h->cv.wait_for(lock, hangGuard, [&] { return h->arrived >= n; });
    return h;
  }
  void drawLayer(plat::Layer &, plat::GraphicsContext &) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, hangGuard, [&] { return open; });
  }
  // Lets the held tiles finish and delivers them.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
      cv.notify_all();
    }
    plat::TilePool::shared().drain();
    plat::MainLoop::main().runFor(0);
  }

  bool held = false;

private:
  std::shared_ptr<plat::TiledLayer> blocker = plat::TiledLayer::create();
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  bool open = false;
};

// Releases the workers however the test ends.
struct Released {
  std::shared_ptr<HeldWorkers> workers;
  ~Released() {
    if (workers) workers->release();
  }
};

// A page whose weight says it is slow to draw.
class HeavyPage : public LMPage {
public:
  using LMPage::LMPage;
  bool isHeavy() override { return true; }
};

// The shown page's tiles used to be asked for only by its first frame. They
// are asked for as soon as its group is placed in a window, at the frame's level; the
// frame asks for nothing more, the pages beside it for nothing yet. A heavy
// page is cut in quarters at that level, drawn by several workers at once.
TEST(PageAhead, TheShownPageAsksForItsTilesBeforeItsFirstFrame) {
  struct Case {
    const char *why;
    bool heavy;
    std::size_t tiles;
    plat::Rect first; // tile (0, 0) at level 0
  } cases[] = {
      {"a light page: one tile", false, 1, {0, 0, 600, 800}},
      {"a heavy page: four", true, 4, {0, 0, 400, 400}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    Stage stage = aheadStage(1);
    if (c.heavy) {
      stage.doc->makePage = [](const std::shared_ptr<LMDocument> &d, int n) {
        return std::make_shared<HeavyPage>(d, n);
      };
    }
    auto window = plat::Window::create({700, 802});
    plat::HeadlessWindowPeer peer(window, plat::Size{700, 802});
    window->contentView()->addSubview(stage.host);
    std::shared_ptr<HeldWorkers> workers = HeldWorkers::hold();
    Released released{workers};
    ASSERT_TRUE(workers->held);
    stage.load(1);
    std::shared_ptr<LMPageTiledView> shown = tilesOf(stage, 1);
    ASSERT_TRUE(shown);
    plat::TiledLayer &layer = shown->tiledLayer();
    EXPECT_EQ(layer.lastDeviceScale(), 0) << "no frame yet";
    EXPECT_EQ(layer.requestedTileCount(), c.tiles);
    EXPECT_EQ(layer.aheadTileCount(), 0u);
    EXPECT_EQ(layer.tileRect({0, 0, 0}), c.first);
    if (std::shared_ptr<LMPageTiledView> next = tilesOf(stage, 2))
      EXPECT_EQ(next->tiledLayer().requestedTileCount(), 0u);
    const std::size_t waiting = plat::TilePool::shared().outstanding();
    frame(stage, false);
    EXPECT_EQ(plat::TilePool::shared().outstanding(), waiting) << "the frame asked again";
    workers->release();
    frame(stage, true);
    EXPECT_EQ(layer.cachedTileCount(), c.tiles);
    EXPECT_EQ(layer.requestedTileCount(), 0u);
  }
}

TEST(PageAhead, ATurnToAPageDrawnAheadIsShownFromTheCache) {
  Stage stage = aheadStage(1);
  stage.load(5);
  frame(stage, true);
  deliverAhead();
  EXPECT_EQ(stage.view->pagesDrawnAhead(), (std::vector<int>{4, 6}));
  for (int n : {4, 6}) {
    std::shared_ptr<LMPageTiledView> t = tilesOf(stage, n);
    ASSERT_TRUE(t) << n;
    EXPECT_GT(t->tiledLayer().cachedTileCount(), 0u) << n;
    EXPECT_EQ(t->tiledLayer().requestedTileCount(), 0u) << n;
  }
  const std::size_t cached = tilesOf(stage, 6)->tiledLayer().cachedTileCount();
  stage.view->nextPage(nullptr);
  plat::MainLoop::main().runFor(0.7);
  stage.settle();
  ASSERT_EQ(stage.view->currentPageNo(), 6);
  frame(stage, false);
  std::shared_ptr<LMPageTiledView> shown = tilesOf(stage, 6);
  EXPECT_EQ(shown->tiledLayer().requestedTileCount(), 0u) << "the turn asked for a tile";
  EXPECT_EQ(shown->tiledLayer().cachedTileCount(), cached);
  // Now the pages either side of 6.
  deliverAhead();
  EXPECT_EQ(stage.view->pagesDrawnAhead(), (std::vector<int>{5, 7}));
  EXPECT_GT(tilesOf(stage, 7)->tiledLayer().cachedTileCount(), 0u);
}

TEST(PageAhead, AMoveElsewhereWithdrawsWhatWaitsAhead) {
  struct Case {
    const char *why;
    int to;
    std::vector<int> withdrawn;
  } cases[] = {
      {"a turn forward", 6, {4}},
      {"a turn back", 4, {6}},
      {"a jump", 9, {4, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    Stage stage = aheadStage(3);
    stage.load(5);
    frame(stage, true);
    {
      Released released{HeldWorkers::hold()};
      ASSERT_TRUE(released.workers->held) << "the tile workers were never all held";
      plat::MainLoop::main().runFor(0.2);
      ASSERT_EQ(stage.view->pagesDrawnAhead(), (std::vector<int>{4, 6}));
      std::vector<std::shared_ptr<LMPageTiledView>> views;
      for (int n : c.withdrawn) {
        views.push_back(tilesOf(stage, n));
        ASSERT_TRUE(views.back());
        EXPECT_GT(views.back()->tiledLayer().aheadTileCount(), 0u) << n;
      }
      stage.view->gotoPage(c.to, nullptr);
      plat::MainLoop::main().runFor(0.7);
      stage.settle();
      ASSERT_EQ(stage.view->currentPageNo(), c.to);
      for (const auto &v : views) {
        EXPECT_EQ(v->tiledLayer().aheadTileCount(), 0u);
        EXPECT_EQ(v->tiledLayer().requestedTileCount(), 0u);
      }
      released.workers->release();
      for (const auto &v : views) EXPECT_EQ(v->tiledLayer().cachedTileCount(), 0u) << "drawn after all";
    }
  }
}

TEST(PageAhead, APageIsShownOnceItsLoadEndedAndTheTilesItsFramesAskedForCame) {
  Stage stage = aheadStage(1);
  LMPageView::setLoadsHeld(true);
  stage.view->loadView(5);
  Stage::turn();
  EXPECT_FALSE(stage.view->pageShown(5)) << "its load is held";
  LMPageView::setLoadsHeld(false);
  LMPageView::finishHeldLoads();
  stage.view->loadViewComplate();
  stage.settle();
  EXPECT_TRUE(stage.view->pageShown(5)) << "no frame asked for a tile yet";
  EXPECT_FALSE(stage.view->pageShown(9)) << "no view of it";
  {
    Released released{HeldWorkers::hold()};
    ASSERT_TRUE(released.workers->held) << "the tile workers were never all held";
    frame(stage, false);
    EXPECT_FALSE(stage.view->pageShown(5)) << "its tiles are still to come";
    released.workers->release();
  }
  EXPECT_TRUE(stage.view->pageShown(5));
}

} // namespace
