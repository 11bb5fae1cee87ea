/*
 * Fills the dirty part of a view with black after the platform's drawing, and looks up the root
 * controller of the key window.
 */
#include "Lib/View/RWBlackView.h"

#include "Porter/Shimkit/UIViewController.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/view/Window.h"

void RWBlackView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) {
  UIView::drawRect(ctx, dirtyRect);
  ctx.setFillColor(plat::Color::black());
  ctx.fillRect(dirtyRect);
}

namespace lmview {
std::shared_ptr<plat::ViewController> topMostController() {
  std::shared_ptr<plat::Window> key = plat::Window::keyWindow();
  // There may be no key window, and the call below dereferences it.
  if (!key) return nullptr;
  return shimkit::rootViewController(*key);
}
} // namespace lmview
