// The touch toolkit's tool bar on the platform's toolbar, and its items. The
// bar's colours and style are stored only; the frame it is made with is not
// used. An item made from a title or from a system item (0 to 4: "Done",
// "Cancel", "Edit", "Save", "Add", translated by the main bundle; any other
// has no label) sends its action to its target, held weakly, as a toolbar
// item does. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "platform/view/Toolbar.h"

class UIToolbar : public UILayerGeometry<plat::Toolbar> {
public:
  static std::shared_ptr<UIToolbar> create(const plat::Rect &frame = {}) { return std::make_shared<UIToolbar>(frame); }
  explicit UIToolbar(const plat::Rect &frame = {});

  const std::optional<UIColor> &tintColor() const { return tint; }
  void setTintColor(std::optional<UIColor> c) { tint = std::move(c); }
  const std::optional<UIColor> &barTintColor() const { return barTint; }
  void setBarTintColor(std::optional<UIColor> c) { barTint = std::move(c); }
  long barStyle() const { return style; }
  void setBarStyle(long s) { style = s; }

private:
  std::optional<UIColor> tint, barTint;
  long style = 0;
};

class UIBarButtonItem {
public:
  using Action = std::function<void(const plat::ToolbarItem &)>;

  // The style is not used.
  static std::shared_ptr<UIBarButtonItem> initWithTitleStyleTargetAction(std::optional<std::string> title, long style,
                                                                         std::shared_ptr<void> target,
                                                                         std::string actionName, Action action);
  static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItemTargetAction(long systemItem,
                                                                                  std::shared_ptr<void> target,
                                                                                  std::string actionName,
                                                                                  Action action);

  const std::string &label() const { return entry.label; }
  // What a toolbar is given to show the item.
  const plat::ToolbarItem &toolbarItem() const { return entry; }

private:
  void setTargetAndAction(std::shared_ptr<void> target, std::string actionName, Action action);
  plat::ToolbarItem entry;
};
