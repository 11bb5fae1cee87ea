/*
 * Shows or hides a frame over the superview as a drag comes and goes, with one flag deciding both
 * visibility and drawing.
 */
#include "app/window/ZODRagBoxView.h"

#include "Porter/Shimkit/UIViewPorting.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/view/SystemColors.h"

ZODRagBoxView::ZODRagBoxView(const plat::Rect &frame) : plat::View(frame) {
  setDrawsContent(true);
  // Nothing to show until a drag arrives.
  setHidden(true);
}

void ZODRagBoxView::setIsReceivingDrag(bool value) {
  if (value == receiving) return;
  setHidden(!value);
  receiving = value;
  // The frame is taken from the superview at each change, so a resize since the last drag is made
  // up for.
  if (plat::View *parent = superview()) {
    setFrame(parent->bounds());
    shimkit::bringSubviewToFront(*parent, *this);
  }
  setNeedsDisplay();
}

void ZODRagBoxView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &) {
  if (!receiving) return;
  ctx.setStrokeColor(plat::systemcolors::selectedControlColor());
  ctx.setLineWidth(lineWidth);
  ctx.strokeRect(bounds());
}
