// The screen as the touch toolkit reads it.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Screen.h"

using UIScreen = plat::Screen;

namespace shimkit {

// The screen's frame moved to the origin.
plat::Rect bounds(const plat::Screen &screen);
// Device pixels per point: 1 or 2.
double scale(const plat::Screen &screen);

} // namespace shimkit
