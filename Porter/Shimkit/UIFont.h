// Fonts are the platform's; the touch toolkit adds the italic system font.
#pragma once

#include "platform/graphics/Font.h"

using UIFont = plat::Font;

namespace shimkit {

// The system font of the size with the italic trait added.
plat::Font italicSystemFontOfSize(double size);

} // namespace shimkit
