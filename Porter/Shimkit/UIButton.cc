/*
 * Switches one drawn title between the normal text kept here and the alternate text kept by the
 * platform button. Both setTitleForState and setSelected go through showTitle, but a title for the
 * selected state is only stored until setSelected shows it.
 */
#include "Porter/Shimkit/UIButton.h"

void UIButton::showTitle(std::string title) {
  setTitle(title);
  if (plat::Button::title() == title) setTitleColor(std::nullopt); // unless refused
}

void UIButton::setTitleForState(std::optional<std::string> title, unsigned long state) {
  std::string t = title ? std::move(*title) : std::string();
  // Any state other than 4 is treated as normal.
  if (state == stateSelected) return setAlternateTitle(std::move(t));
  showTitle(t);
  // Only a title the button took is its normal one.
  if (plat::Button::title() == t) normal = std::move(t);
}

void UIButton::setTitleColorForState(std::optional<UIColor> color, unsigned long) { setTitleColor(std::move(color)); }

void UIButton::setSelected(bool s) {
  selected = s;
  showTitle(selected ? alternateTitle() : normal);
}
