// The tiled page view and its layer: the layer's settings, tiles drawn by
// the platform's workers (several at once, each inside the loading counter),
// none after the page is dropped, redraws only when the page asks, and a
// real page assembled from the page view's tiles against zzpdf render.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Corpus.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMTiledLayer.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ViewTestUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"

namespace {

using zztest::SizedDocument;
using zztest::Stage;

constexpr auto hangGuard = std::chrono::seconds(60);

// A page whose tile draws count themselves, note the loading counter and
// how many run at once, and may wait at a gate the test opens.
class CountingPage : public LMPage {
public:
  using LMPage::LMPage;
  bool drawInContextBoundsTransformBounds(plat::GraphicsContext &ctx, plat::Rect, plat::Rect t) override {
    const int now = ++inside;
    {
      std::unique_lock<std::mutex> lock(mutex);
      maxInside = std::max(maxInside, now);
      if (auto d = doc()) minLoading = std::min(minLoading, d->loading());
      lastTransform = t;
      ++arrived;
      cv.notify_all();
      if (gated) cv.wait_for(lock, hangGuard, [&] { return !gated; });
    }
    ctx.setFillColor(plat::Color::gray(0.5));
    ctx.fillRect(ctx.clipBoundingBox());
    --inside;
    ++draws;
    return true;
  }
  bool waitForArrivals(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, hangGuard, [&] { return arrived >= n; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex);
    gated = false;
    cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool gated = false;
  int arrived = 0;
  int maxInside = 0;
  int minLoading = 1 << 30;
  plat::Rect lastTransform;
  std::atomic<int> inside{0};
  std::atomic<int> draws{0};
};

// A zooming view of a fixed zoom, as tiles read it.
class FixedZoom : public UIScrollView {
public:
  explicit FixedZoom(double z) : z(z) {}
  double zoomScale() const override { return z; }
  double z;
};

// Pixels that differ between two pictures over the area they share; -1
// when their sizes differ by more than the one row or column a fractional
// page size may round either way.
long differingPixels(const plat::Image &a, const plat::Image &b) {
  const int w = std::min(a.pixelWidth(), b.pixelWidth()), h = std::min(a.pixelHeight(), b.pixelHeight());
  if (std::max(a.pixelWidth(), b.pixelWidth()) - w > 1 || std::max(a.pixelHeight(), b.pixelHeight()) - h > 1) return -1;
  long differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += a.pixel(x, y) != b.pixel(x, y);
  return differ;
}

struct TileStage {
  explicit TileStage(plat::Size pageSize, double zoom = 1) : stage(SizedDocument::uniform(1, pageSize)) {
    page = std::make_shared<CountingPage>(stage.doc, 1);
    page->setBounds({0, 0, pageSize.width, pageSize.height});
    tiles = LMPageTiledView::create({0, 0, pageSize.width, pageSize.height});
    tiles->setPage(page);
    zooming = std::make_shared<FixedZoom>(zoom);
    tiles->tiledLayer().setTransformView(zooming);
  }
  ~TileStage() {
    page->open();
    plat::TilePool::shared().drain();
    plat::MainLoop::main().runFor(0);
  }
  plat::ImageRef snapshot(bool drain, double scale = 1) {
    const plat::Rect b = tiles->bounds();
    return plat::Compositor::snapshot(*tiles->layer(), b.size, scale, drain);
  }

  Stage stage;
  std::shared_ptr<CountingPage> page;
  std::shared_ptr<LMPageTiledView> tiles;
  std::shared_ptr<FixedZoom> zooming;
};

TEST(TiledLayer, LevelsAndTileSizeFollowTheScreen) {
  zztest::PlatformFixture platform;
  struct Case {
    plat::Rect screen;
    double scale;
    double tile;
  };
  const Case cases[] = {
      {{0, 0, 1280, 800}, 1, 8192},
      {{0, 0, 300, 200}, 1, 4096},
      {{0, 0, 300, 200}, 2, 8192}, // 600 pixels wide
      {{0, 0, 511, 100}, 1, 4096},
  };
  for (const Case &c : cases) {
    plat::Screen::setMain(c.screen, c.scale);
    auto layer = LMTiledLayer::create();
    EXPECT_EQ(layer->levelsOfDetail(), 16);
    EXPECT_EQ(layer->levelsOfDetailBias(), 15);
    EXPECT_EQ(layer->tileSize(), (plat::Size{c.tile, c.tile})) << c.screen.size.width << " at " << c.scale;
    EXPECT_LE(layer->physicalTileSize().width, plat::TiledLayer::maxTileSide);
    EXPECT_FALSE(layer->backgroundColor()) << "transparent over the page image";
  }
  plat::Screen::setMain({0, 0, 1280, 800}, 1);
}

TEST(PageTiledView, WorkersDrawSeveralTilesAtOnceInsideTheLoadingCounter) {
  if (plat::TilePool::shared().threadCount() < 2) GTEST_SKIP() << "one tile worker";
  TileStage s({2100, 2100}, 1.5); // level 0: tiles of 2048 points, four of them
  s.page->gated = true;
  s.snapshot(false);
  ASSERT_TRUE(s.page->waitForArrivals(2)) << "two workers draw at once";
  EXPECT_GE(s.page->maxInside, 2);
  EXPECT_GE(s.page->minLoading, 1) << "each tile inside the loading counter";
  EXPECT_EQ(s.page->lastTransform, (plat::Rect{0, 0, 3150, 3150})) << "the page at the transform view's zoom";
  s.page->open();
  plat::TilePool::shared().drain();
  plat::MainLoop::main().runFor(0);
  EXPECT_EQ(s.stage.doc->loading(), 0);
  EXPECT_FALSE(s.tiles->isUserInteractionEnabled());
  EXPECT_EQ(s.tiles->isInPoint({10, 10}), 0);
}

TEST(PageTiledView, NoTilesOnceThePageIsDropped) {
  TileStage s({600, 800});
  s.tiles->clearMemory();
  EXPECT_FALSE(s.tiles->page());
  s.snapshot(true);
  EXPECT_EQ(s.page->draws, 0);
  EXPECT_EQ(s.stage.doc->loading(), 0);
}

// A page view that leaves the view gives its tiles back to the cache at
// once; back in view, its page is drawn again as before.
TEST(PageTiledView, ClearMemoryGivesTheTilesBackAndAReturnDrawsThemAgain) {
  TileStage s({600, 800});
  plat::TilePool &pool = plat::TilePool::shared();
  const std::size_t before = pool.cachedBytes();
  const plat::ImageRef first = s.snapshot(true);
  ASSERT_GT(s.tiles->tiledLayer().cachedTileCount(), 0u);
  EXPECT_GE(pool.cachedBytes() - before, std::size_t(600 * 800 * 4)) << "the page's pixels are counted";
  s.tiles->clearMemory();
  EXPECT_EQ(s.tiles->tiledLayer().cachedTileCount(), 0u);
  EXPECT_EQ(s.tiles->tiledLayer().requestedTileCount(), 0u);
  EXPECT_EQ(pool.cachedBytes(), before);

  const int draws = s.page->draws;
  s.tiles->setPage(s.page);
  s.tiles->needDisplay();
  const plat::ImageRef again = s.snapshot(true);
  EXPECT_GT(s.page->draws, draws);
  for (plat::Point p : {plat::Point{1, 1}, plat::Point{300, 400}, plat::Point{598, 798}})
    EXPECT_EQ(again->pixel(int(p.x), int(p.y)), first->pixel(int(p.x), int(p.y))) << p.x << ", " << p.y;
  EXPECT_EQ(first->pixel(300, 400) >> 24, 0xffu) << "the page was drawn";
}

TEST(PageTiledView, CheckNeedDisplayRedrawsOnceWhenFlagged) {
  TileStage s({600, 800});
  s.snapshot(true);
  const int first = s.page->draws;
  ASSERT_GT(first, 0);
  s.tiles->checkNeedDispaly(); // not flagged
  s.snapshot(true);
  EXPECT_EQ(s.page->draws, first);
  s.page->setNeedDisplayTile(true);
  s.tiles->checkNeedDispaly();
  EXPECT_FALSE(s.page->needDisplayTile()) << "the flag is consumed";
  s.snapshot(true);
  EXPECT_EQ(s.page->draws, 2 * first);
  s.tiles->checkNeedDispaly();
  s.snapshot(true);
  EXPECT_EQ(s.page->draws, 2 * first) << "once only";
  // needDisplay throws every tile away.
  s.tiles->needDisplay();
  s.snapshot(true);
  EXPECT_EQ(s.page->draws, 3 * first);
}

// Tiles drawn at one zoom stay cached for their level of detail; once the
// zoom settles at another within the same level (every zoom below 100 % is
// level 0) they are drawn again at the settled zoom, and only then.
TEST(PageTiledView, TilesOfASmallerZoomAreRedrawnWhenTheZoomSettlesAndFinerOnesStay) {
  const struct {
    double drawnAt, settledAt;
    bool redrawn;
  } cases[] = {
      {0.5, 0.9, true},   // below 100 %: both level 0
      {0.3, 1.0, true},   // up to the level's own scale
      {1.2, 1.8, true},   // level 1
      {0.9, 0.45, false}, // zoomed out: the finer tiles shown scaled down are final
      {1.8, 1.2, false},  // zoomed out within level 1
  };
  for (const auto &c : cases) {
    TileStage s({600, 800}, c.drawnAt);
    s.snapshot(true, c.drawnAt);
    const int first = s.page->draws;
    ASSERT_GT(first, 0);
    EXPECT_EQ(s.page->lastTransform, (plat::Rect{0, 0, 600 * c.drawnAt, 800 * c.drawnAt}));
    s.zooming->z = c.settledAt;
    const plat::ImageRef moved = s.snapshot(true, c.settledAt);
    ASSERT_EQ(s.page->draws, first) << "the level's cached tiles are shown while the zoom moves";
    s.tiles->zoomDidSettle();
    const plat::ImageRef settled = s.snapshot(true, c.settledAt);
    const double lastZoom = c.redrawn ? c.settledAt : c.drawnAt;
    EXPECT_EQ(s.page->lastTransform, (plat::Rect{0, 0, 600 * lastZoom, 800 * lastZoom}))
        << c.drawnAt << " -> " << c.settledAt;
    if (!c.redrawn) {
      EXPECT_EQ(s.page->draws, first) << "nothing drawn again after a zoom out to " << c.settledAt;
      ASSERT_TRUE(moved && settled);
      EXPECT_EQ(differingPixels(*moved, *settled), 0)
          << "the first frame of the zoom out is its final one, " << c.drawnAt << " -> " << c.settledAt;
      continue;
    }
    EXPECT_GT(s.page->draws, first) << c.drawnAt << " -> " << c.settledAt;
    const int redrawn = s.page->draws;
    s.tiles->zoomDidSettle(); // settled again at the same zoom
    s.snapshot(true, c.settledAt);
    EXPECT_EQ(s.page->draws, redrawn) << "tiles already at the zoom are kept";
    // Out again below it: the tiles just drawn stay.
    s.zooming->z = c.settledAt * 0.8;
    s.snapshot(true, s.zooming->z);
    s.tiles->zoomDidSettle();
    s.snapshot(true, s.zooming->z);
    EXPECT_EQ(s.page->draws, redrawn) << "a zoom out from " << c.settledAt;
  }
}

TEST(PageTiledView, SetFrameUpdatesLastBounds) {
  TileStage s({600, 800});
  EXPECT_EQ(s.tiles->lastBounds(), (plat::Rect{0, 0, 600, 800}));
  s.tiles->setFrame({10, 20, 300, 400});
  EXPECT_EQ(s.tiles->lastBounds(), (plat::Rect{0, 0, 300, 400}));
  s.snapshot(true);
  EXPECT_EQ(s.page->lastTransform, (plat::Rect{0, 0, 300, 400})) << "tiles after the resize use the new rectangle";
}

// A PDF page in a page view loaded on the executor and the main loop, and
// zzpdf render of the same file.
class RealPage {
public:
  explicit RealPage(const std::string &file) : file(file) {
    disposeGlobalParams();
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(file, "");
    page = doc->page(1);
    if (page) view = LMPageView::create(page, nullptr, {0, 0}, nullptr);
    for (int i = 0; i < 3; ++i) {
      plat::Platform::stepExecutor()->runAll();
      plat::MainLoop::main().runFor(0.01);
    }
  }
  ~RealPage() {
    view.reset();
    doc->close();
    disposeGlobalParams();
  }
  plat::ImageRef zzpdf(double dpi) {
    const std::string out = temp.path("zzpdf.png");
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", dpi);
    std::string log;
    EXPECT_EQ(zztest::runProgram(ZZPDF_PATH, {"render", file, "-o", out, "--no-annots", "-r", text}, &log), 0) << log;
    return plat::Image::decode(zztest::TempDir::read(out));
  }
  // The page view's tiled view draws each tile of a grid into a context of
  // the scale.
  plat::ImageRef tilesByHand(double scale) {
    auto tiles = view->contentsView();
    const plat::Rect b = page->getBounds();
    auto ctx = plat::BitmapContext::create({b.size.width, b.size.height}, true, scale);
    const double side = tiles->tiledLayer().physicalTileSize().width / scale;
    for (double y = 0; y < b.size.height; y += side) {
      for (double x = 0; x < b.size.width; x += side) {
        ctx->saveGState();
        ctx->clipToRect({x, y, side, side});
        tiles->layer()->delegate()->drawLayer(*tiles->layer(), *ctx);
        ctx->restoreGState();
      }
    }
    return ctx->makeImage();
  }

  std::string file;
  zztest::TempDir temp;
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<LMPage> page;
  std::shared_ptr<LMPageView> view;
};

// A letter page (a whole number of pixels at every zoom) drawn by the tile
// workers at 200 %, assembled as the layer caches the tiles, against zzpdf.
TEST(PageTiledView, WorkerTilesAssembleIntoTheEnginesPage) {
  zztest::PlatformFixture platform;
  zztest::TempDir temp;
  const std::string file = temp.write(
      "letter.pdf",
      zztest::PdfBuilder::documentWith(
          1, "",
          {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
           {4, zztest::PdfBuilder::streamBody("", "0.5 g 100 100 200 200 re f 1 0 0 rg 0 0 20 792 re f 0 0 1 RG 7 w "
                                                  "-10 -10 m 700 900 l S 0 g 0.3 w 50 700 m 560 710 l S")}}));
  RealPage real(file);
  ASSERT_TRUE(real.view && real.view->contentsView());
  auto tiles = real.view->contentsView();
  auto zooming = std::make_shared<FixedZoom>(2); // held weakly by the layer
  real.view->setTransformView(zooming);
  const std::uint64_t before = plat::TilePool::shared().tilesDrawn();
  plat::ImageRef shown = plat::Compositor::snapshot(*tiles->layer(), real.page->getBounds().size, 2, true);
  EXPECT_GT(plat::TilePool::shared().tilesDrawn(), before) << "drawn by the workers";
  plat::ImageRef expected = real.zzpdf(144);
  ASSERT_TRUE(shown && expected);
  EXPECT_EQ(differingPixels(*shown, *expected), 0);
  if (std::getenv("ZZ_KEEP_TILE_IMAGES")) {
    std::FILE *f = std::fopen("/tmp/tiles-letter.png", "wb");
    if (auto png = shown->pngData()) std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(real.doc->loading(), 0);
}

// The corpus page (A4, not a whole number of points wide) at 150 %, from the
// page view's tiles, against zzpdf at the same resolution: the tiles are the
// page at that exact zoom, not a page of a whole number of pixels across
// stretched over them.
TEST(PageTiledView, CorpusPageFromTheTilesEqualsTheEngine) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  zztest::PlatformFixture platform;
  RealPage real(zztest::corpusDir() + "/003-pdflatex-image/pdflatex-image.pdf");
  ASSERT_TRUE(real.view && real.view->contentsView());
  const plat::Rect b = real.page->getBounds();
  auto zooming = std::make_shared<FixedZoom>(1.5); // held weakly by the layer
  real.view->setTransformView(zooming);
  plat::ImageRef shown = real.tilesByHand(1.5);
  plat::ImageRef expected = real.zzpdf(72 * 1.5);
  ASSERT_TRUE(shown && expected);
  EXPECT_EQ(differingPixels(*shown, *expected), 0) << "page " << b.size.width << " x " << b.size.height;
  EXPECT_EQ(real.doc->loading(), 0);
}

} // namespace
