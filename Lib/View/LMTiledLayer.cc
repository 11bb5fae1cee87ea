/*
 * Picks the tile size once, at construction, from the main screen, and guards the transform view
 * reference with a lock.
 */
#include "Lib/View/LMTiledLayer.h"

#include <algorithm>

#include "platform/graphics/Screen.h"

LMTiledLayer::LMTiledLayer() {
  setLevelsOfDetail(levels);
  setLevelsOfDetailBias(levelsBias);
  const plat::Screen screen = plat::Screen::main();
  const double s = screen.backingScale();
  // Points times backing scale: 1440 by 900 at scale 2 gives 2880, so large tiles.
  const double side = std::max(s * screen.frame().size.width, s * screen.frame().size.height);
  const double tile = side < smallScreenSide ? smallTileSide : largeTileSide;
  setTileSize({tile, tile});
  setBackgroundColor(std::nullopt);
}

std::shared_ptr<UIScrollView> LMTiledLayer::transformView() const {
  // The strong reference returned outlives the lock.
  std::lock_guard<std::mutex> hold(lock);
  return transformView_.lock();
}

void LMTiledLayer::setTransformView(const std::shared_ptr<UIScrollView> &view) {
  std::lock_guard<std::mutex> hold(lock);
  transformView_ = view;
}
