// The touch toolkit's button on the platform's drawn button. The normal
// title is the platform title; the selected title (state 4) is the platform's
// alternate title, shown by swapping it in as the title when the button is
// selected. A title colour colours the title shown now, whatever the state;
// any later title is plain again. Target and action come from the control
// category (UIControl.h). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "platform/view/Button.h"

class UIButton : public UILayerGeometry<plat::Button> {
public:
  static constexpr unsigned long stateNormal = 0;
  static constexpr unsigned long stateSelected = 4;

  static std::shared_ptr<UIButton> create(const plat::Rect &frame = {}) { return std::make_shared<UIButton>(frame); }
  // A new button of the class asked for, of the platform button type given.
  template <class T = UIButton> static std::shared_ptr<T> buttonWithType(long type) {
    static_assert(std::is_base_of_v<UIButton, T>, "buttons only");
    auto button = std::make_shared<T>();
    button->setButtonType(int(type));
    return button;
  }
  explicit UIButton(const plat::Rect &frame = {}) : UILayerGeometry<plat::Button>(frame) {}

  // Nothing (nil) is an empty title.
  void setTitleForState(std::optional<std::string> title, unsigned long state);
  // Nothing (nil): the default colour.
  void setTitleColorForState(std::optional<UIColor> color, unsigned long state);

  bool isSelected() const { return selected; }
  void setSelected(bool selected);
  bool isExclusiveTouch() const { return exclusive; }
  void setExclusiveTouch(bool e) { exclusive = e; }
  const std::string &normalTitle() const { return normal; }
  void setNormalTitle(std::string title) { normal = std::move(title); }

private:
  // A new title replaces the coloured one.
  void showTitle(std::string title);

  bool selected = false;
  bool exclusive = false;
  std::string normal;
};
