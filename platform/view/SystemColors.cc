#include "platform/view/SystemColors.h"

#include <optional>

namespace plat::systemcolors {

namespace {

// The default GTK theme's selection blue, #3584e4.
const Color defaultSelected = Color::rgb(0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0);
// The default GTK theme's window background, #f6f5f4.
const Color defaultBackground = Color::rgb(0xf6 / 255.0, 0xf5 / 255.0, 0xf4 / 255.0);
std::optional<Color> selected;
std::optional<Color> background;

} // namespace

Color selectedControlColor() { return selected.value_or(defaultSelected); }
void setSelectedControlColor(const Color &color) { selected = color; }
Color windowBackgroundColor() { return background.value_or(defaultBackground); }
void setWindowBackgroundColor(const Color &color) { background = color; }
void reset() {
  selected.reset();
  background.reset();
}

} // namespace plat::systemcolors
