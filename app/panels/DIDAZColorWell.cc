/*
 * Paints a round swatch in the well's current colour and reports changes through the base class's
 * single colour-change callback. A later setObjserver call therefore replaces the earlier
 * observer.
 */
#include "app/panels/DIDAZColorWell.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

std::shared_ptr<DIDAZColorWell> DIDAZColorWell::create(const plat::Rect &frame) {
  return std::make_shared<DIDAZColorWell>(frame);
}

void DIDAZColorWell::setObjserver(std::weak_ptr<void> observer, std::function<void(DIDAZColorWell &)> changed) {
  objserver = observer;
  if (!changed) return setOnColorChange(nullptr);
  // Held weakly: a freed observer is no longer told.
  setOnColorChange([observer, changed](plat::ColorWell &well) {
    if (std::shared_ptr<void> alive = observer.lock()) changed(static_cast<DIDAZColorWell &>(well));
  });
}

void DIDAZColorWell::activate(bool exclusive) {
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  // The panel is shared, so it is cleared before the base class takes it; clearing afterwards
  // could undo what that call sets.
  panel.setAccessoryView(nullptr);
  panel.clearTargetAndAction();
  panel.setShowsAlpha(false);
  plat::ColorWell::activate(exclusive);
}

void DIDAZColorWell::drawRect(plat::GraphicsContext &ctx, const plat::Rect &) {
  const plat::Rect b = bounds();
  // A well of 40 by 24 gets an inset of 6 and an ellipse of 28 by 12. The fill comes last and
  // covers the inner half of the 4-point stroke.
  const double inset = std::min(b.size.width, b.size.height) / 4;
  plat::Path circle;
  circle.addEllipse({b.origin.x + inset, b.origin.y + inset, std::max(0.0, b.size.width - 2 * inset),
                     std::max(0.0, b.size.height - 2 * inset)});
  ctx.saveGState();
  ctx.setLineWidth(4);
  ctx.setStrokeColor(plat::Color::gray(200 / 255.0, 1));
  ctx.strokePath(circle);
  ctx.setFillColor(color());
  ctx.fillPath(circle);
  ctx.restoreGState();
}
