#include "Lib/View/LMPageTiledView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageView.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/layer/Transaction.h"

namespace {

std::mutex tiledStatsLock;
std::map<std::thread::id, std::uint64_t> &tiledTileStats() {
  static std::map<std::thread::id, std::uint64_t> stats;
  return stats;
}

} // namespace

class LMPageTiledView::TileDrawer : public plat::LayerDelegate {
public:
  void drawLayer(plat::Layer &layer, plat::GraphicsContext &ctx) override {
    std::shared_ptr<LMPage> p;
    plat::Rect b;
    std::shared_ptr<UIScrollView> zooming;
    double z = 0;
    {
      // The zoom is read and noted under the lock that zoomDidSettle takes:
      // a tile either is noted before the settle looks, or reads the
      // settled zoom.
      std::lock_guard<std::mutex> hold(lock);
      p = page.lock();
      b = lastBounds;
      if (!p) return;
      auto *tiled = dynamic_cast<LMTiledLayer *>(&layer);
      zooming = tiled ? tiled->transformView() : nullptr;
      z = zooming ? zooming->zoomScale() : 0;
      noteZoom(z);
    }
    // Held only while its zoom is read: a tile still drawing when the view
    // and its platform go keeps nothing of them alive. Views are freed on
    // the main thread: a zooming view that went meanwhile goes there.
    if (zooming && zooming.use_count() == 1) plat::MainLoop::main().post([keep = std::move(zooming)] {});
    zooming.reset();
    const plat::Rect t = plat::AffineTransform::scaling(z, z).applyToRect(b);
    std::shared_ptr<LMDocument> d = p->doc();
    if (d) d->startLoading();
    p->drawInContextBoundsTransformBounds(ctx, b, t);
    if (d) d->endLoading();
    {
      std::lock_guard<std::mutex> hold(tiledStatsLock);
      ++tiledTileStats()[std::this_thread::get_id()];
    }
  }

  // lock held. The zooms tiles were drawn at since the last settle that
  // found another (a handful: one per pinch step at most).
  void noteZoom(double z) {
    for (double seen : drawnZooms)
      if (sameZoom(seen, z)) return;
    drawnZooms.push_back(z);
  }
  // The main thread's zoom and the workers' stored copy may differ in their
  // last bits.
  static bool sameZoom(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fmax(std::fabs(a), std::fabs(b)); }

  std::mutex lock;
  std::weak_ptr<LMPage> page;
  plat::Rect lastBounds;
  std::vector<double> drawnZooms;
};

std::shared_ptr<LMPageTiledView> LMPageTiledView::create(const plat::Rect &frame) {
  return std::make_shared<LMPageTiledView>(frame);
}

LMPageTiledView::LMPageTiledView(const plat::Rect &frame)
    : UIView(frame, LMTiledLayer::create()), drawer(std::make_shared<TileDrawer>()) {
  setUserInteractionEnabled(false);
  drawer->lastBounds = bounds();
  layer()->setDelegate(drawer);
  setDrawsContent(true);
}

LMTiledLayer &LMPageTiledView::tiledLayer() const { return static_cast<LMTiledLayer &>(*layer()); }

std::shared_ptr<LMPage> LMPageTiledView::page() const {
  std::lock_guard<std::mutex> hold(drawer->lock);
  return drawer->page.lock();
}

void LMPageTiledView::setPage(const std::shared_ptr<LMPage> &page) {
  std::lock_guard<std::mutex> hold(drawer->lock);
  drawer->page = page;
}

plat::Rect LMPageTiledView::lastBounds() const {
  std::lock_guard<std::mutex> hold(drawer->lock);
  return drawer->lastBounds;
}

void LMPageTiledView::setFrame(const plat::Rect &frame) {
  UIView::setFrame(frame);
  std::lock_guard<std::mutex> hold(drawer->lock);
  drawer->lastBounds = bounds();
}

void LMPageTiledView::needDisplay() {
  plat::Transaction::begin();
  plat::Transaction::setDisableActions(true);
  layer()->setContents(nullptr);
  layer()->setNeedsDisplay();
  plat::Transaction::commit();
}

void LMPageTiledView::checkNeedDispaly() {
  std::shared_ptr<LMPage> p = page();
  if (!p || !p->needDisplayTile()) return;
  p->setNeedDisplayTile(false);
  layer()->setNeedsDisplay();
}

void LMPageTiledView::zoomDidSettle() {
  std::shared_ptr<UIScrollView> zooming = tiledLayer().transformView();
  const double z = zooming ? zooming->zoomScale() : 0;
  {
    std::lock_guard<std::mutex> hold(drawer->lock);
    // Tiles drawn at a larger zoom than the settled one are finer than it
    // needs: a zoom out shows them scaled down as they are, with no second
    // repaint. One drawn at a smaller zoom would stay blurred.
    const bool stale = std::any_of(drawer->drawnZooms.begin(), drawer->drawnZooms.end(),
                                   [&](double seen) { return seen < z && !TileDrawer::sameZoom(seen, z); });
    if (!stale) return;
    drawer->drawnZooms.clear();
  }
  // Marked, not dropped: the old tiles show until the new ones replace them.
  layer()->setNeedsDisplay();
}

void LMPageTiledView::needDisplayHighlightLayer() {
  if (auto *pv = dynamic_cast<LMPageView *>(superview())) pv->needDisplayHighlightLayer();
}

// The tiles of a page that left the view go back at once rather than when
// the cache's budget pushes them out.
void LMPageTiledView::clearMemory() {
  setPage(nullptr);
  tiledLayer().dropAllTiles();
}

std::map<std::thread::id, std::uint64_t> LMPageTiledView::tilesByThread() {
  std::lock_guard<std::mutex> hold(tiledStatsLock);
  return tiledTileStats();
}
