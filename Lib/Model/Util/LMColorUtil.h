// Colour helpers of the player on the platform's colours.
#pragma once

#include "Porter/Shimkit/UIColor.h"

namespace lm {

// Equal after both are normalised: a grey colour counts as the RGB colour
// with its level in red, green and blue and the same alpha, so 50 % grey
// equals RGB (0.5, 0.5, 0.5).
bool equals(const UIColor &a, const UIColor &b);

// One component as RGB reads it (a grey colour answers its level).
double redComponent(const UIColor &color);
double greenComponent(const UIColor &color);
double blueComponent(const UIColor &color);
double alphaComponent(const UIColor &color);

} // namespace lm
