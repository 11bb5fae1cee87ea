/*
 * Corrects proposed scroll positions so that the document stays centred or in view. Both public
 * entry points go through constrain and differ in the visible size they pass: the current bounds
 * for a scroll, the proposed size for a magnification. Each axis is handled by itself and then
 * rounded.
 */
#include "Lib/View/RWClipView.h"

#include <cmath>

#include "Lib/View/LMScrollView.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// Whole points, halves away from zero, as single-precision arithmetic gives them.
double roundPoint(double v) {
  const float f = static_cast<float>(v);
  // The added constant is the largest float below 0.5. With 0.5 itself, an input of 0.49999997
  // would sum to 1 in single precision and round up wrongly.
  return std::trunc(f + (f < 0 ? -0.49999997f : 0.49999997f));
}

double constrainAxis(double proposed, double document, double visible) {
  // A document of 300 in a visible 400 gives -50, half the spare room on either side. A document
  // of 1000 limits the origin to 0 through 600.
  if (visible > document) return (document - visible) * 0.5;
  return std::fmax(std::fmin(proposed, document - visible), 0.0);
}

} // namespace

RWClipView::RWClipView(const plat::Rect &frame) : plat::ClipView(frame) {
  setAutoresizingMask(255); // every flag
  setAutoresizesSubviews(true);
  setDrawsBackground(true);
}

plat::Point RWClipView::constrainScrollPoint(plat::Point proposed) const { return constrain(proposed, bounds().size); }

plat::Point RWClipView::constrain(plat::Point proposed, plat::Size b) const {
  auto *scroll = dynamic_cast<LMScrollView *>(superview());
  // During such a zoom the origin is passed through without centring, limiting or rounding.
  if (scroll && scroll->precenterZooming()) return proposed;
  const plat::View *document = documentView();
  const plat::Size d = document ? document->frame().size : plat::Size{};
  return {roundPoint(constrainAxis(proposed.x, d.width, b.width)),
          roundPoint(constrainAxis(proposed.y, d.height, b.height))};
}

plat::Rect RWClipView::constrainBoundsRect(const plat::Rect &proposed) const {
  // A magnification proposes the bounds size it will give.
  const plat::Point origin = constrain(proposed.origin, proposed.size);
  return {origin.x, origin.y, proposed.size.width, proposed.size.height};
}

void RWClipView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) {
  plat::ClipView::drawRect(ctx, dirtyRect);
  ctx.setFillColor(backgroundColor());
  ctx.fillRect(dirtyRect);
}
