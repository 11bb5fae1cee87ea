// A view that paints itself black, and the view controller on top.
#pragma once

#include <memory>

#include "Porter/Shimkit/UIView.h"
#include "platform/view/ViewController.h"

class RWBlackView : public UIView {
public:
  using UIView::UIView;
  static std::shared_ptr<RWBlackView> create(const plat::Rect &frame = {}) {
    return std::make_shared<RWBlackView>(frame);
  }
  // The platform's drawing, then the dirty rectangle filled black.
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;
};

namespace lmview {
// The key window's root view controller (the content controller of its
// window controller); null without a key window or a controller.
std::shared_ptr<plat::ViewController> topMostController();
} // namespace lmview
