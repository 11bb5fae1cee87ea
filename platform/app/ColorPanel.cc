/*
 * Holds the shared panel's state and the wells that borrow it. The setters store a change first
 * and then tell the peer, if one is set, so the panel works the same with none. A pick by the user
 * comes back through peerColorChanged, which stores it, runs the action and hands the colour to
 * the active well. The panel knows that well only by a raw pointer, which the well's destructor
 * clears.
 */
#include "platform/app/ColorPanel.h"

#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/graphics/Path.h"
#include "platform/view/Event.h"

namespace plat {

// Made with new and never deleted, since a well destroyed late still calls shared() from its
// destructor. The shutdown hook resets the panel's state instead.
ColorPanel &ColorPanel::shared() {
  static ColorPanel *panel = [] {
    auto *p = new ColorPanel();
    Platform::addShutdownHook([p] { p->reset(); });
    return p;
  }();
  return *panel;
}

// A visible panel moves over: the old peer takes it down, then the new one shows it. The visible
// flag is left alone, so a panel brought up without a peer appears once one is set.
void ColorPanel::setPeer(ColorPanelPeer *peer) {
  if (backing && visible) backing->orderOut(*this);
  backing = peer;
  if (backing && visible) backing->orderFront(*this);
}

void ColorPanel::setColor(const Color &c) {
  PLAT_ASSERT_MAIN();
  // Alpha is forced before the comparison: with the control off, white at alpha 0.5 becomes opaque
  // white, equals the starting colour and tells the peer nothing.
  Color next = alphaShown ? c : c.withAlpha(1);
  if (next == current) return;
  current = next;
  if (backing) backing->modelChanged(*this);
}

double ColorPanel::alpha() const { return alphaShown ? current.alpha() : 1; }

void ColorPanel::setShowsAlpha(bool shows) {
  PLAT_ASSERT_MAIN();
  if (shows == alphaShown) return;
  alphaShown = shows;
  // The old alpha is lost; turning the control on again starts from 1.
  if (!shows) current = current.withAlpha(1);
  if (backing) backing->modelChanged(*this);
}

void ColorPanel::setAccessoryView(std::shared_ptr<View> view) {
  PLAT_ASSERT_MAIN();
  if (view == accessory) return;
  accessory = std::move(view);
  if (backing) backing->modelChanged(*this);
}

void ColorPanel::setAction(std::string actionName, Action action) {
  name = std::move(actionName);
  act = std::move(action);
}

void ColorPanel::clearTargetAndAction() {
  targetRef.reset();
  // An empty targetRef counts as expired, so a flag left true would block an action set later
  // without a target.
  targeted = false;
  name.clear();
  act = nullptr;
}

void ColorPanel::orderFront() {
  PLAT_ASSERT_MAIN();
  visible = true;
  if (backing) backing->orderFront(*this);
}

void ColorPanel::orderOut() {
  PLAT_ASSERT_MAIN();
  if (!visible) return;
  visible = false;
  if (backing) backing->orderOut(*this);
}

void ColorPanel::setCenter(Window &window, Point center) {
  PLAT_ASSERT_MAIN();
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) {
    log::warning("colour panel: centre is not a finite point");
    return;
  }
  // Kept even without a peer; a refused point leaves the earlier centre in place.
  centre = center;
  if (backing) backing->moveCenter(*this, window, center);
}

void ColorPanel::peerColorChanged(const Color &c) {
  PLAT_ASSERT_MAIN();
  Color next = alphaShown ? c : c.withAlpha(1);
  if (next == current) return;
  // Stored before the action runs, so the action reads the new colour. The peer is not told, as
  // the pick came from it.
  current = next;
  // A copy: the action may change the panel's target or action.
  Action action = act;
  // A weak pointer is expired both when no target was set and when the target died; the flag tells
  // them apart, and only the second stops the action.
  bool gone = targeted && targetRef.expired();
  if (action && !gone) action(*this);
  // Reads well and current after the action: if the user picks red and the action sets blue, the
  // well gets blue.
  if (well) well->setColor(current);
}

void ColorPanel::peerClosed() {
  visible = false;
  if (well) well->deactivate();
}

void ColorPanel::setActiveWell(ColorWell *w) { well = w; }

void ColorPanel::reset() {
  backing = nullptr;
  current = Color::white();
  alphaShown = false;
  accessory.reset();
  clearTargetAndAction();
  visible = false;
  well = nullptr;
  centre.reset();
}

ColorWell::ColorWell(const Rect &frame) : Control(frame) { setDrawsContent(true); }

ColorWell::~ColorWell() {
  // Without this the panel would later call setColor or deactivate on a destroyed well.
  if (ColorPanel::shared().activeWell() == this) ColorPanel::shared().setActiveWell(nullptr);
}

void ColorWell::setColor(const Color &c) {
  PLAT_ASSERT_MAIN();
  if (c == shown) return;
  // Set before the hook runs, so the hook reads the new colour, and setting that same colour again
  // from inside it ends at the check above.
  shown = c;
  setNeedsDisplay();
  if (onChange) onChange(*this);
}

void ColorWell::activate(bool) {
  PLAT_ASSERT_MAIN();
  ColorPanel &panel = ColorPanel::shared();
  panel.setActiveWell(this);
  // Sends no action and does not write back to the well: while the panel hides alpha, a
  // half-transparent well keeps its alpha and the panel holds the opaque colour.
  panel.setColor(shown);
  panel.orderFront();
  setNeedsDisplay();
}

void ColorWell::deactivate() {
  if (ColorPanel::shared().activeWell() != this) return;
  ColorPanel::shared().setActiveWell(nullptr);
  setNeedsDisplay();
}

void ColorWell::mouseUp(const Event &event) {
  if (!isEnabled() || !bounds().contains(event.locationInView(this))) return;
  // A click on the active well lets it go but leaves the panel up.
  isActive() ? deactivate() : activate(true);
}

void ColorWell::drawRect(GraphicsContext &ctx, const Rect &) {
  Rect b = bounds();
  ctx.setFillColor(isActive() ? Color::gray(0.55) : Color::gray(0.78));
  ctx.fillRect(b);
  // Leaves a 4-point frame on each side: a 40 by 24 well has a 32 by 16 swatch, and one 8 wide
  // shows only the frame.
  Rect swatch{b.origin.x + 4, b.origin.y + 4, b.size.width - 8, b.size.height - 8};
  if (swatch.size.width <= 0 || swatch.size.height <= 0) return;
  ctx.setFillColor(shown);
  ctx.fillRect(swatch);
}

} // namespace plat
