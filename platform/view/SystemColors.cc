#include "platform/view/SystemColors.h"

#include <optional>

namespace plat::systemcolors {

namespace {

// The default GTK theme's selection blue, #3584e4.
const Color defaultSelected = Color::rgb(0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0);
std::optional<Color> selected;

} // namespace

Color selectedControlColor() { return selected.value_or(defaultSelected); }
void setSelectedControlColor(const Color &color) { selected = color; }
void reset() { selected.reset(); }

} // namespace plat::systemcolors
