// The clip view of the player's scroll view. Where the document (the zoom
// container) is smaller than the visible area it keeps it centred; elsewhere
// it keeps the visible area inside the document. While the scroll view zooms
// onto a target (precenterZooming) it leaves the proposed origin alone.
// Main thread only.
#pragma once

#include <memory>

#include "platform/view/ClipView.h"

class RWClipView : public plat::ClipView {
public:
  static std::shared_ptr<RWClipView> create(const plat::Rect &frame = {}) {
    return std::make_shared<RWClipView>(frame);
  }
  // Every autoresizing flag, subviews resized, background drawn.
  explicit RWClipView(const plat::Rect &frame = {});

  // The origin to use for the proposed one: centred on an axis where the
  // document is the smaller, else within [0, document − bounds], rounded to
  // whole points (halves away from zero, in single precision).
  plat::Point constrainScrollPoint(plat::Point proposed) const;
  plat::Rect constrainBoundsRect(const plat::Rect &proposed) const override;
  // The platform's drawing, then the dirty rectangle in the background colour.
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

private:
  plat::Point constrain(plat::Point proposed, plat::Size boundsSize) const;
};
