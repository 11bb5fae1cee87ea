// Menus built in code: items with a title, an action name, hidden and
// enabled flags and an optional submenu. Before a menu is shown its
// onNeedsUpdate hook runs, so items follow state (permissions) at that
// moment; choosing an item hands its action name to the application.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Event;
class Menu;
class View;

class MenuItem {
public:
  static std::shared_ptr<MenuItem> create(std::string title, std::string action = {}) {
    return std::make_shared<MenuItem>(std::move(title), std::move(action));
  }
  // A separator line.
  static std::shared_ptr<MenuItem> separator();
  MenuItem(std::string title, std::string action);

  const std::string &title() const { return name; }
  void setTitle(std::string t) { name = std::move(t); }
  const std::string &action() const { return actionName; }
  void setAction(std::string a) { actionName = std::move(a); }
  bool isHidden() const { return hidden; }
  void setHidden(bool h) { hidden = h; }
  bool isEnabled() const { return enabled; }
  void setEnabled(bool e) { enabled = e; }
  bool isSeparator() const { return separatorItem; }
  long tag() const { return itemTag; }
  void setTag(long t) { itemTag = t; }
  const std::shared_ptr<Menu> &submenu() const { return sub; }
  void setSubmenu(std::shared_ptr<Menu> menu) { sub = std::move(menu); }

private:
  std::string name;
  std::string actionName;
  bool hidden = false;
  bool enabled = true;
  bool separatorItem = false;
  long itemTag = 0;
  std::shared_ptr<Menu> sub;
};

class Menu {
public:
  static std::shared_ptr<Menu> create(std::string title = {}) { return std::make_shared<Menu>(std::move(title)); }
  explicit Menu(std::string title) : name(std::move(title)) {}

  const std::string &title() const { return name; }
  const std::vector<std::shared_ptr<MenuItem>> &items() const { return list; }
  // Returns the item.
  std::shared_ptr<MenuItem> addItem(std::shared_ptr<MenuItem> item);
  std::shared_ptr<MenuItem> addItem(std::string title, std::string action = {});
  // A submenu under an item of its title.
  std::shared_ptr<MenuItem> addSubmenu(std::shared_ptr<Menu> menu);
  void removeItem(const MenuItem &item);
  // The first item with this title or action; null when none.
  std::shared_ptr<MenuItem> itemWithTitle(const std::string &title) const;
  std::shared_ptr<MenuItem> itemWithAction(const std::string &action) const;

  // Runs before the menu is shown.
  void setOnNeedsUpdate(std::function<void(Menu &)> hook) { needsUpdate = std::move(hook); }
  // What a host calls as the menu opens.
  void update();

  // Shows the menu at the event's point in the view's window.
  static void popUpContextMenu(const std::shared_ptr<Menu> &menu, const Event &event, View &view);

private:
  std::string name;
  std::vector<std::shared_ptr<MenuItem>> list;
  std::function<void(Menu &)> needsUpdate;
};

} // namespace plat
