/*
 * Builds tool bar items by filling the platform item that each one wraps. Both factories set the
 * label first, then share one step that stores target and action. The two kinds of item therefore
 * differ only in where the label comes from.
 */
#include "Porter/Shimkit/UIToolbar.h"

#include <array>

#include "platform/base/Bundle.h"

UIToolbar::UIToolbar(const plat::Rect &) : UILayerGeometry<plat::Toolbar>() {}

void UIBarButtonItem::setTargetAndAction(std::shared_ptr<void> target, std::string actionName, Action action) {
  // Stays true after a weakly held target has gone, so an item that lost its target can be told
  // from one made without any.
  entry.targeted = target != nullptr;
  entry.target = target;
  entry.actionName = std::move(actionName);
  entry.action = std::move(action);
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitleStyleTargetAction(std::optional<std::string> title, long,
                                                                                 std::shared_ptr<void> target,
                                                                                 std::string actionName,
                                                                                 Action action) {
  auto item = std::make_shared<UIBarButtonItem>();
  item->entry.label = title ? std::move(*title) : std::string();
  item->setTargetAndAction(std::move(target), std::move(actionName), std::move(action));
  return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItemTargetAction(long systemItem,
                                                                                          std::shared_ptr<void> target,
                                                                                          std::string actionName,
                                                                                          Action action) {
  static const std::array<const char *, 5> keys = {"Done", "Cancel", "Edit", "Save", "Add"};
  auto item = std::make_shared<UIBarButtonItem>();
  // The range is checked on the signed value, since -1 cast to size_t would be a huge index. 3
  // gives "Save"; 5 leaves the label unset, yet the item still gets its target and action.
  if (systemItem >= 0 && systemItem < long(keys.size()))
    item->entry.label = plat::Bundle::main().localizedString(keys[std::size_t(systemItem)]);
  item->setTargetAndAction(std::move(target), std::move(actionName), std::move(action));
  return item;
}
