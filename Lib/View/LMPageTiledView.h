// One page at full resolution, tile by tile: the view of an LMTiledLayer
// whose tiles the page model draws on the platform's tile workers, several
// at once, at the transform view's zoom. It lies directly above the page
// image and under the annotation views; touches never hit it.
//
// The tile drawer is the layer's delegate and holds only what a tile needs
// (the page, lastBounds), under its own lock, never the view: a tile drawn
// while the view goes still finishes safely, and draws nothing once the
// view has dropped its page (clearMemory).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "Lib/View/LMTiledLayer.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMPage;

class LMPageTiledView : public UIView,
                        public LMView,
                        public LMViewProperties,
                        public LMViewMemory,
                        public LMViewClosing,
                        public LMViewPageEvents {
public:
  static std::shared_ptr<LMPageTiledView> create(const plat::Rect &frame = {});
  explicit LMPageTiledView(const plat::Rect &frame = {});

  LMTiledLayer &tiledLayer() const;
  std::shared_ptr<LMPage> page() const;
  void setPage(const std::shared_ptr<LMPage> &page);
  plat::Rect lastBounds() const;

  // Also sets lastBounds.
  void setFrame(const plat::Rect &frame) override;

  // Every drawn tile thrown away and the layer drawn again.
  void needDisplay();
  // Redraws the whole layer once when the page says its tiles changed.
  void checkNeedDispaly() override;
  // The transform view's zoom came to rest: tiles drawn at a smaller zoom
  // (during a pinch, or before a zoom within one level of detail, such as
  // every zoom below 100 %) are drawn again at this one; their images stay
  // shown until the new ones come. Tiles drawn at larger zooms only (a zoom
  // out) are finer than needed and stay.
  void zoomDidSettle();
  void needDisplayHighlightLayer();
  void clearMemory() override;
  void close() override { removeFromSuperview(); }
  int isInPoint(plat::Point) const { return 0; }
  bool isInteraction() override { return false; }
  bool isPopup() const { return false; }
  void createSubtitleViews() {}

  void actionPageVisible(const plat::Rect &) override {}
  void actionPageInVisible(const plat::Rect &) override {}
  void actionPageOpen() override {}
  void actionPageClose() override {}

  // Tiles drawn per thread since the process started (drivers, benchmarks).
  static std::map<std::thread::id, std::uint64_t> tilesByThread();

private:
  class TileDrawer;
  std::shared_ptr<TileDrawer> drawer;
};
