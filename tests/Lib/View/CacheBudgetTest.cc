// The caches of drawn pages held to the byte budgets of the page
// configuration while a document view turns page after page: the budgets
// reach the shared caches, the tile cache never holds more than its budget
// (counted by the bytes it reports), what left the view holds no tiles, and
// a page revisited after its tiles went is drawn again as itself. Budgets
// are applied when they change, and memory goes back to the system once
// after a burst of turns, when the view is idle.
#include <algorithm>
#include <cstdint>
#include <string>

#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/View/LMPageTiledView.h"
#include "ViewTestUtil.h"
#include "platform/base/Memory.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"

namespace {

using zztest::Stage;

// A page painted in a grey of its own, so that a page drawn again shows
// whether it got its own pixels back.
class ShadedPage : public LMPage {
public:
  using LMPage::LMPage;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &ctx, plat::Rect, plat::Rect) override {
    ctx.setFillColor(shade(pageNo()));
    ctx.fillRect(ctx.clipBoundingBox());
    return true;
  }
  static plat::Color shade(int pageNo) { return plat::Color::gray(0.1 + 0.8 * (pageNo % 17) / 16.0); }
};

constexpr plat::Size pageSize{600, 800};
// Two and a half pages of tiles at scale 1.
constexpr std::size_t tileBudget = std::size_t(600 * 800 * 4) * 5 / 2;

// The pool's budget as a test found it, put back at its end.
struct PoolBudget {
  ~PoolBudget() {
    plat::TilePool::shared().drain();
    plat::MainLoop::main().runFor(0);
    plat::TilePool::shared().setByteBudget(tiles);
    LMPictureCache::shared().setByteLimit(pictures);
  }
  std::size_t tiles = plat::TilePool::shared().byteBudget();
  std::size_t pictures = LMPictureCache::shared().byteLimit();
};

// One page in view at scale 1 with its neighbours placed, the budgets set.
Stage budgetStage(int pages) {
  return Stage(zztest::SizedDocument::uniform(pages, pageSize), {pageSize.width + 100, pageSize.height + 2},
               [](LMPageConfig &config) {
                 config.setPageFittingStyle(7);
                 config.setReservePageCount(1);
                 config.setTileCacheBytes(tileBudget);
                 config.setPictureCacheBytes(std::size_t(3) << 20);
               });
}

void shadePages(Stage &stage) {
  stage.doc->makePage = [](const std::shared_ptr<LMDocument> &doc, int pageNo) {
    return std::make_shared<ShadedPage>(doc, pageNo);
  };
}

// The window as it shows now, its tiles drawn.
plat::ImageRef shown(Stage &stage) {
  plat::ImageRef image = plat::Compositor::snapshot(*stage.host->layer(), stage.host->bounds().size, 1, true);
  plat::MainLoop::main().runFor(0);
  return image;
}

// The tiles the page views of a group hold.
std::size_t tilesIn(const LMPageGroupView &group) {
  std::size_t n = 0;
  for (const auto &v : group.subviews()) {
    auto page = std::dynamic_pointer_cast<LMPageView>(v);
    if (!page) continue;
    for (const auto &sub : page->subviews())
      if (auto tiled = std::dynamic_pointer_cast<LMPageTiledView>(sub)) n += tiled->tiledLayer().cachedTileCount();
  }
  return n;
}

TEST(CacheBudget, TheConfigurationsBudgetsReachTheSharedCaches) {
  PoolBudget keep;
  Stage stage = budgetStage(3);
  EXPECT_EQ(plat::TilePool::shared().byteBudget(), tileBudget);
  EXPECT_EQ(LMPictureCache::shared().byteLimit(), std::size_t(3) << 20);
  // Live: a change is applied at the next turn.
  stage.load(1);
  stage.config->setTileCacheBytes(tileBudget * 2);
  stage.view->gotoPage(2);
  stage.settle();
  EXPECT_EQ(plat::TilePool::shared().byteBudget(), tileBudget * 2);
}

TEST(CacheBudget, BudgetsAreAppliedWhenTheConfigurationChangesNotOnEveryTurn) {
  PoolBudget keep;
  Stage stage = budgetStage(8);
  stage.load(1);
  // Another window's budget set since: unchanged settings here leave it be.
  plat::TilePool::shared().setByteBudget(tileBudget * 3);
  LMPictureCache::shared().setByteLimit(std::size_t(5) << 20);
  for (int p = 2; p <= 4; ++p) {
    stage.view->gotoPage(p);
    stage.settle();
  }
  EXPECT_EQ(plat::TilePool::shared().byteBudget(), tileBudget * 3);
  EXPECT_EQ(LMPictureCache::shared().byteLimit(), std::size_t(5) << 20);

  struct Change {
    const char *what;
    std::size_t tiles, pictures;
  };
  const Change changes[] = {{"the tile budget", tileBudget * 2, std::size_t(3) << 20},
                            {"the picture budget", tileBudget * 2, std::size_t(4) << 20},
                            {"both back", tileBudget, std::size_t(3) << 20}};
  int page = 5;
  for (const Change &c : changes) {
    stage.config->setTileCacheBytes(c.tiles);
    stage.config->setPictureCacheBytes(c.pictures);
    stage.view->gotoPage(page++);
    stage.settle();
    EXPECT_EQ(plat::TilePool::shared().byteBudget(), c.tiles) << c.what;
    EXPECT_EQ(LMPictureCache::shared().byteLimit(), c.pictures) << c.what;
  }
}

TEST(CacheBudget, ABurstOfTurnsGivesMemoryBackOnceWhenTheViewIsIdle) {
  PoolBudget keep;
  Stage stage = budgetStage(30);
  stage.load(1);
  plat::MainLoop::main().runFor(plat::Memory::giveBackQuietSeconds * 2);
  for (int burst = 0; burst < 2; ++burst) {
    const std::uint64_t before = plat::Memory::giveBackCount();
    for (int i = 2; i <= 12; ++i) {
      stage.view->gotoPage(burst * 12 + i);
      stage.settle();
      shown(stage);
      ASSERT_EQ(plat::Memory::giveBackCount(), before) << "no give-back on turn " << i << " of burst " << burst;
    }
    plat::MainLoop::main().runFor(plat::Memory::giveBackQuietSeconds * 0.5);
    EXPECT_EQ(plat::Memory::giveBackCount(), before) << "still within the quiet time after burst " << burst;
    plat::MainLoop::main().runFor(plat::Memory::giveBackQuietSeconds * 4);
    // Only pages that left and emptied their caches ask for one.
    EXPECT_EQ(plat::Memory::giveBackCount(), before + 1) << "one give-back after burst " << burst;
  }
}

TEST(CacheBudget, DefaultsKeepAWindowWellUnderAHundredMegabytes) {
  LMPageConfig config;
  EXPECT_LT(config.tileCacheBytes() + config.pictureCacheBytes(), std::size_t(80) << 20);
  EXPECT_GE(config.tileCacheBytes(), std::size_t(1600 * 1200 * 4) * 3) << "a large screen's page and neighbours";
  std::shared_ptr<LMPageConfig> copy = [] {
    LMPageConfig original;
    original.setTileCacheBytes(1);
    original.setPictureCacheBytes(2);
    return original.copy();
  }();
  EXPECT_EQ(copy->tileCacheBytes(), 1u);
  EXPECT_EQ(copy->pictureCacheBytes(), 2u);
}

TEST(CacheBudget, SixtyPagesTurnedKeepTheTilesWithinTheBudgetAndARevisitDrawsThePageAgain) {
  PoolBudget keep;
  constexpr int pages = 60;
  Stage stage = budgetStage(pages);
  shadePages(stage);
  stage.load(1);
  const plat::ImageRef firstShown = shown(stage);
  const std::uint32_t firstPixel = firstShown->pixel(350, 400);
  ASSERT_EQ(firstPixel >> 24, 0xffu) << "page 1 was drawn";
  std::size_t peak = 0;
  int parked = 0;
  for (int p = 2; p <= pages; ++p) {
    stage.view->gotoPage(p);
    stage.settle();
    shown(stage);
    const std::size_t held = plat::TilePool::shared().cachedBytes();
    peak = std::max(peak, held);
    ASSERT_LE(held, tileBudget) << "after turning to page " << p;
    std::shared_ptr<LMPageGroupView> current = stage.view->getPageGroupView(p);
    ASSERT_TRUE(current);
    ASSERT_GT(tilesIn(*current), 0u) << "page " << p << " is shown with its tiles";
    for (const std::shared_ptr<LMPageGroupView> &left : stage.view->deque()) {
      ASSERT_EQ(tilesIn(*left), 0u) << "a page view that left gave its tiles back (at page " << p << ")";
      ++parked;
    }
  }
  EXPECT_GT(parked, 0) << "page views left the view at all";
  EXPECT_GT(peak, std::size_t(600 * 800 * 4)) << "tiles were counted at all";

  stage.view->gotoPage(1);
  stage.settle();
  shown(stage);
  const plat::ImageRef again = shown(stage);
  EXPECT_EQ(again->pixel(350, 400), firstPixel) << "page 1 drawn again as itself";
  EXPECT_LE(plat::TilePool::shared().cachedBytes(), tileBudget);
}

} // namespace
