#include "Lib/Control/Decorator/CenterTextLayer.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/GraphicsContext.h"

void CenterTextLayer::setRotate(double degrees) {
  // A turn that is no number would leave the label nowhere: keep the last.
  if (!std::isfinite(degrees)) return;
  rotate_.store(degrees);
  setNeedsDisplay();
}

void CenterTextLayer::drawInContext(plat::GraphicsContext &ctx) {
  const plat::Rect b = bounds();
  const double H = b.size.height, W = b.size.width;
  const double h = fontSize();
  ctx.saveGState();
  ctx.translate(W / 2, H / 2);
  ctx.rotate(rotate() * std::numbers::pi / 180);
  ctx.translate(-W / 2, -H / 2);
  // The text layer draws from the top (y down here): down by half the
  // height the line leaves free, so the line sits on the centre.
  ctx.translate(0, (H - h) / 2);
  plat::TextLayer::drawInContext(ctx);
  ctx.restoreGState();
}
