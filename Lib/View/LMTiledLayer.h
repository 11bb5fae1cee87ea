// The layer of a tiled page view: 16 levels of detail, 15 of them magnified
// (1×, 2×, … 2^15 × its size; below 1× the 1× level is scaled down), square
// tiles of 8192 device pixels (4096 on a screen whose larger side is under
// 512 pixels; the platform cuts what it draws to its own largest tile),
// transparent so the page image below shows until the tiles come. Its
// transform view is the zooming view whose zoom the tiles are drawn at.
#pragma once

#include <memory>
#include <mutex>

#include "platform/layer/TiledLayer.h"

class UIScrollView;

class LMTiledLayer : public plat::TiledLayer {
public:
  static constexpr int levels = 16;
  static constexpr int levelsBias = 15;
  static constexpr double largeTileSide = 8192;
  static constexpr double smallTileSide = 4096;
  // Screens whose larger side in pixels is below this take the small tiles.
  static constexpr double smallScreenSide = 512;

  static std::shared_ptr<LMTiledLayer> create() { return std::make_shared<LMTiledLayer>(); }
  LMTiledLayer();

  // Weak; any thread.
  std::shared_ptr<UIScrollView> transformView() const;
  void setTransformView(const std::shared_ptr<UIScrollView> &view);

private:
  mutable std::mutex lock;
  std::weak_ptr<UIScrollView> transformView_;
};
