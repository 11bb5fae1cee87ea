// A row of labelled items, each with a target and an action like a control's
// (the target held weakly; an item whose target is gone sends nothing). A
// disabled item sends nothing; the validator, when set, decides each item's
// enabled state at validateItems. Items are laid out left to right, each
// itemWidth points wide. Drawn headless; the platform's widget (a tool bar)
// shows it where there is one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/view/NativeView.h"

namespace plat {

struct ToolbarItem {
  std::string identifier;
  std::string label;
  bool enabled = true;
  std::weak_ptr<void> target;
  bool targeted = false;
  std::string actionName;
  std::function<void(const ToolbarItem &)> action;
  std::string toolTip;
};

class Toolbar : public NativeView {
public:
  static constexpr double itemWidth = 80;

  static std::shared_ptr<Toolbar> create(const Rect &frame = {}) { return std::make_shared<Toolbar>(frame); }
  explicit Toolbar(const Rect &frame = {});

  const std::vector<ToolbarItem> &items() const { return entries; }
  // An index past the end appends.
  void insertItem(ToolbarItem item, std::size_t index);
  void removeItemAtIndex(std::size_t index);
  // -1 when none has the identifier.
  int indexOfItem(const std::string &identifier) const;
  void setItemEnabled(std::size_t index, bool enabled);
  void setItemLabel(std::size_t index, std::string label);
  void setItemToolTip(std::size_t index, std::string toolTip);
  void setValidator(std::function<bool(const ToolbarItem &)> validator) { validate = std::move(validator); }
  void validateItems();

  // False when the item is disabled, has no action or its target is gone.
  bool sendItemAction(std::size_t index);
  int itemAt(Point p) const;
  // For the widget: the user clicked an item.
  bool peerClicked(std::size_t index) { return sendItemAction(index); }

  void mouseUp(const Event &event) override;
  void mouseDown(const Event &) override {}
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  std::vector<ToolbarItem> entries;
  std::function<bool(const ToolbarItem &)> validate;
  Font labelFont = Font::systemFont(12);
};

} // namespace plat
