/*
 * Builds menus as lists of shared items and hands a menu to the application's peer to be shown.
 * Lookups go through a menu's own items in order and do not enter submenus. A context menu is
 * updated through its hook first, so the peer receives it with its items already set for the
 * moment.
 */
#include "platform/app/Menu.h"

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Event.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace plat {

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = create({});
  item->separatorItem = true;
  return item;
}

MenuItem::MenuItem(std::string title, std::string action) : name(std::move(title)), actionName(std::move(action)) {}

std::shared_ptr<MenuItem> Menu::addItem(std::shared_ptr<MenuItem> item) {
  if (item) list.push_back(item);
  return item;
}

std::shared_ptr<MenuItem> Menu::addItem(std::string title, std::string action) {
  return addItem(MenuItem::create(std::move(title), std::move(action)));
}

std::shared_ptr<MenuItem> Menu::addSubmenu(std::shared_ptr<Menu> menu) {
  // The title is copied before the next line moves the menu into the item. A null menu gives an
  // untitled item without a submenu.
  auto item = MenuItem::create(menu ? menu->title() : std::string());
  item->setSubmenu(std::move(menu));
  return addItem(item);
}

void Menu::removeItem(const MenuItem &item) {
  // Matched by address, not by title. The list may hold the last reference, in which case the item
  // is destroyed here and the caller's reference to it ends.
  std::erase_if(list, [&](const auto &i) { return i.get() == &item; });
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string &title) const {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto &i) { return i->title() == title; });
  return it == list.end() ? nullptr : *it;
}

std::shared_ptr<MenuItem> Menu::itemWithAction(const std::string &action) const {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto &i) { return i->action() == action; });
  return it == list.end() ? nullptr : *it;
}

void Menu::update() {
  PLAT_ASSERT_MAIN();
  if (needsUpdate) needsUpdate(*this);
}

void Menu::popUpContextMenu(const std::shared_ptr<Menu> &menu, const Event &event, View &view) {
  PLAT_ASSERT_MAIN();
  Window *window = view.window();
  if (!menu || !window) {
    log::warning("menu: a context menu needs a menu and a view in a window");
    return;
  }
  menu->update();
  if (ApplicationPeer *peer = Application::shared().peer()) peer->popUpMenu(menu, *window, event.locationInWindow());
}

} // namespace plat
