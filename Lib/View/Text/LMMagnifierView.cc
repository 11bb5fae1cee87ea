/*
 * Draws an enlarged piece of another view in a strip that follows a touch. move records the
 * touched point, works out the scale, places the strip and asks for a redraw; draw then renders
 * the layer of viewToMagnify around that point. That view has to be set through its setter, or
 * just the white ground is drawn.
 */
#include "Lib/View/Text/LMMagnifierView.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Window.h"

bool LMMagnifierView::hasMagnifier(const plat::View *, const plat::View *) { return false; }

std::shared_ptr<LMMagnifierView> LMMagnifierView::begin(const std::shared_ptr<plat::View> &) { return nullptr; }

LMMagnifierView::LMMagnifierView(const plat::Rect &) {
  std::shared_ptr<plat::Window> key = plat::Window::keyWindow();
  // Without a key window the size is zero, which is why move checks the width before dividing by
  // it.
  const double m = key ? std::max(key->contentSize().width, key->contentSize().height) : 0;
  setFrame({0, 0, m / 3, m / 9});
  const std::shared_ptr<plat::Layer> &l = layer();
  l->setBorderColor(plat::Color::rgb(0, 0, 0, 0.5));
  l->setBorderWidth(3);
  l->setCornerRadius(10);
  l->setMasksToBounds(true);
  setDrawsContent(true);
  setHidden(true);
}

void LMMagnifierView::move(const UITouch &touch, const plat::View *targetView, const plat::Rect &) {
  if (isHidden()) setHidden(false);
  drawPoint_ = touch.locationInView(targetView);
  const plat::Rect own = bounds();
  if (plat::View *up = superview(); up && own.size.width > 0) {
    const plat::Rect b = up->bounds();
    // A superview whose larger side is 900 over a strip 300 wide gives 3. This replaces a value
    // given to setScale.
    scale_ = std::max(b.size.width, b.size.height) / own.size.width;
  }
  // The frame needs the touch in the superview's coordinates, while drawPoint_ is in the target's.
  const plat::Point p = touch.locationInView(superview());
  const plat::Rect f = frame();
  setFrame({p.x - f.size.width / 2, p.y + f.size.height / 2, f.size.width, f.size.height});
  layer()->setContents(nullptr);
  setNeedsDisplay();
}

void LMMagnifierView::end() { SyncRemoveView(shared_from_this()); }

void LMMagnifierView::draw(plat::GraphicsContext &ctx) {
  const plat::Rect b = bounds();
  const plat::Rect f = frame();
  ctx.clipToRect(b);
  ctx.setFillColor(plat::Color::rgb(1, 1, 1, 1));
  ctx.fillRect(b);
  // The three steps put drawPoint_ at the strip's centre and scale around it. In a 300 by 100
  // strip at scale 3 with drawPoint_ (40, 20), that point lands on (150, 50) and (50, 20) on (180,
  // 50).
  ctx.translate(f.size.width / 2, f.size.height / 2);
  ctx.scale(scale_, scale_);
  ctx.translate(-drawPoint_.x, -drawPoint_.y);
  if (std::shared_ptr<plat::View> v = viewToMagnify()) plat::Compositor::renderInContext(*v->layer(), ctx);
}

void LMMagnifierView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &) { draw(ctx); }
