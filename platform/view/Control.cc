/*
 * Keeps a control's action, state and look, asks for a redraw when the look changes, and runs the
 * action on request.
 */
#include "platform/view/Control.h"

namespace plat {

Control::Control(const Rect &frame) : View(frame) { setDrawsContent(true); }

void Control::setAction(std::string actionName, Action action) {
  name = std::move(actionName);
  act = std::move(action);
}

void Control::clearTargetAndAction() {
  targetRef.reset();
  targeted = false;
  name.clear();
  act = nullptr;
}

bool Control::sendAction() {
  // The flag tells a target that died from one never set: the weak reference reads as expired in
  // both cases, but only the first stops the action.
  if (!act || (targeted && targetRef.expired())) return false;
  // A copy: the action may replace itself.
  Action a = act;
  a(*this);
  return true;
}

void Control::setEnabled(bool e) {
  if (enabled == e) return;
  enabled = e;
  if (!e) highlighted = false;
  setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
  if (highlighted == h) return;
  highlighted = h;
  setNeedsDisplay();
}

void Control::setFont(const Font &f) {
  controlFont = f;
  setNeedsDisplay();
}

void Control::setAlignment(TextLayout::Alignment a) {
  align = a;
  setNeedsDisplay();
}

} // namespace plat
