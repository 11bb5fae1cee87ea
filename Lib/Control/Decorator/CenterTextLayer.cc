#include "Lib/Control/Decorator/CenterTextLayer.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

namespace {
constexpr double centerTextPi = 3.141592653589793;
}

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
  ctx.rotate(rotate() * centerTextPi / 180);
  ctx.translate(-W / 2, -H / 2);
  // The text layer draws from the top (y down here): down by half the
  // height the line leaves free, so the line sits on the centre.
  ctx.translate(0, (H - h) / 2);
  plat::TextLayer::drawInContext(ctx);
  ctx.restoreGState();
}
