// Colours are the platform's: the touch toolkit's component reading (a grey
// colour answers its level as red, green and blue) is plat::Color::getRGBA.
#pragma once

#include "platform/graphics/Color.h"

using UIColor = plat::Color;
