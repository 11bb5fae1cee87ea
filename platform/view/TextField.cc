/*
 * Handles masking and Return for a one-line field.
 */
#include "platform/view/TextField.h"

#include "platform/view/Window.h"

namespace plat {

void TextField::setSecure(bool s) {
  secure = s;
  modelChanged();
  setNeedsDisplay();
}

void TextField::returnKey() {
  if (!isEditing()) return;
  if (auto d = delegate(); d && !d->editorShouldReturn(*this)) return;
  Window *w = window();
  // Checked again because the delegate may have ended editing or moved the first responder.
  if (isEditing() && w && w->firstResponder() == this) w->makeFirstResponder(nullptr);
}

} // namespace plat
