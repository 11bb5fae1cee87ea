// Colours the desktop's theme decides. Headless, and until a host reads its
// theme, they are the default theme's. Main thread only.
#pragma once

#include "platform/graphics/Color.h"

namespace plat::systemcolors {

// What marks a selected control or item (and a drop destination).
Color selectedControlColor();
// The host's theme, once it is known.
void setSelectedControlColor(const Color &color);
// What a window's own area shows behind its controls (a panel's, a dialog's).
Color windowBackgroundColor();
void setWindowBackgroundColor(const Color &color);
// Back to the default theme's (tests).
void reset();

} // namespace plat::systemcolors
