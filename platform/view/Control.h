// A view that sends an action to a target when the user works it (buttons,
// sliders, fields). One target and one action at a time: setting either
// replaces the one before. The target is held weakly and a control whose
// target is gone sends nothing; without a target the action is sent as it
// is. A disabled control takes no mouse. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/View.h"

namespace plat {

class Control : public View {
public:
  using Action = std::function<void(Control &sender)>;

  explicit Control(const Rect &frame = {});

  std::shared_ptr<void> target() const { return targetRef.lock(); }
  template <class T> void setTarget(const std::shared_ptr<T> &target) {
    targetRef = std::shared_ptr<void>(target);
    targeted = target != nullptr;
  }
  // The action's name (for callers that list actions) and what it does.
  const std::string &actionName() const { return name; }
  void setAction(std::string actionName, Action action);
  void clearTargetAndAction();
  // False when there is no action or its target is gone.
  bool sendAction();

  bool isEnabled() const { return enabled; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted; }
  const Font &font() const { return controlFont; }
  void setFont(const Font &f);
  TextLayout::Alignment alignment() const { return align; }
  void setAlignment(TextLayout::Alignment a);

protected:
  void setHighlighted(bool h);

private:
  std::weak_ptr<void> targetRef;
  bool targeted = false;
  std::string name;
  Action act;
  bool enabled = true;
  bool highlighted = false;
  Font controlFont = Font::systemFont(13);
  TextLayout::Alignment align = TextLayout::Alignment::Left;
};

} // namespace plat
