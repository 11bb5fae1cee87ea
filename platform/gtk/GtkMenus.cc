/*
 * Mirrors a Menu as GTK widgets that keep shared pointers to the model in their object data, where
 * the signal handlers find it again. buildMenu, fill and buildItem call each other to build nested
 * submenus. After that the widgets stay, and syncItem copies the state of the items into them each
 * time a menu shows.
 */
#include "platform/gtk/GtkMenus.h"

#include <gtk/gtk.h>

#include "platform/app/Application.h"
#include "platform/app/Menu.h"
#include "platform/gtk/GtkGuardInternal.h"

namespace plat::gtkmenus {

namespace {

const char *const itemKey = "zz-menu-item";
const char *const menuKey = "zz-menu";

// The widget gets a shared_ptr of its own on the heap, deleted when the widget is finalized or the
// key is set again, so the model lives at least as long as that.
template <class T> void holdOn(GtkWidget *widget, const char *key, const std::shared_ptr<T> &value) {
  g_object_set_data_full(G_OBJECT(widget), key, new std::shared_ptr<T>(value),
                         [](gpointer p) { delete static_cast<std::shared_ptr<T> *>(p); });
}

// The cast is unchecked: T must be the type holdOn stored under this key. A widget without the key
// gives null.
template <class T> std::shared_ptr<T> heldBy(GtkWidget *widget, const char *key) {
  auto *p = static_cast<std::shared_ptr<T> *>(g_object_get_data(G_OBJECT(widget), key));
  return p ? *p : nullptr;
}

void syncItem(GtkWidget *widget, const MenuItem &item) {
  if (!GTK_IS_SEPARATOR_MENU_ITEM(widget)) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.title().c_str());
  gtk_widget_set_visible(widget, !item.isHidden());
  gtk_widget_set_sensitive(widget, item.isEnabled());
}

void onActivate(GtkWidget *widget, gpointer) {
  gtkguard::run("menu item", [&] {
    // This copy keeps the item alive while its action runs, even if the action takes the menu
    // down.
    std::shared_ptr<MenuItem> item = heldBy<MenuItem>(widget, itemKey);
    if (item && !item->submenu() && !item->action().empty()) Application::shared().sendAction(item->action());
  });
}

void onShow(GtkWidget *gtkMenu, gpointer) {
  gtkguard::run("menu update", [&] {
    std::shared_ptr<Menu> menu = heldBy<Menu>(gtkMenu, menuKey);
    if (!menu) return;
    // Goes first, since it may change the items that are copied into the widgets below.
    menu->update();
    GList *children = gtk_container_get_children(GTK_CONTAINER(gtkMenu));
    for (GList *l = children; l; l = l->next) {
      GtkWidget *w = GTK_WIDGET(l->data);
      if (std::shared_ptr<MenuItem> item = heldBy<MenuItem>(w, itemKey)) syncItem(w, *item);
      // The update may have set the items of a submenu too: they show so
      // before it opens.
      GtkWidget *sub = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr;
      if (!sub) continue;
      GList *inner = gtk_container_get_children(GTK_CONTAINER(sub));
      for (GList *i = inner; i; i = i->next)
        if (std::shared_ptr<MenuItem> item = heldBy<MenuItem>(GTK_WIDGET(i->data), itemKey))
          syncItem(GTK_WIDGET(i->data), *item);
      g_list_free(inner);
    }
    g_list_free(children);
  });
}

GtkWidget *buildItem(const std::shared_ptr<MenuItem> &item) {
  GtkWidget *w = item->isSeparator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("");
  holdOn(w, itemKey, item);
  syncItem(w, *item);
  if (item->submenu()) gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), buildMenu(item->submenu()));
  else g_signal_connect(w, "activate", G_CALLBACK(onActivate), nullptr);
  return w;
}

void fill(GtkWidget *shell, const Menu &menu) {
  for (const auto &item : menu.items()) gtk_menu_shell_append(GTK_MENU_SHELL(shell), buildItem(item));
}

} // namespace

GtkWidget *buildMenuBar(const std::shared_ptr<Menu> &menu) {
  GtkWidget *bar = gtk_menu_bar_new();
  if (menu) fill(bar, *menu);
  return bar;
}

GtkWidget *buildMenu(const std::shared_ptr<Menu> &menu) {
  GtkWidget *gtkMenu = gtk_menu_new();
  if (!menu) return gtkMenu;
  holdOn(gtkMenu, menuKey, menu);
  fill(gtkMenu, *menu);
  g_signal_connect(gtkMenu, "show", G_CALLBACK(onShow), nullptr);
  return gtkMenu;
}

void popUp(const std::shared_ptr<Menu> &menu, GtkWidget *widget, Point at) {
  GtkWidget *gtkMenu = buildMenu(menu);
  // Gone once it closes.
  g_signal_connect(gtkMenu, "deactivate", G_CALLBACK(+[](GtkWidget *m, gpointer) {
                     // GTK deactivates the menu before it activates the chosen item, so destroying
                     // it right here would lose the action; the idle call waits until the click is
                     // dealt with.
                     g_idle_add(
                         [](gpointer p) {
                           gtk_widget_destroy(GTK_WIDGET(p));
                           return G_SOURCE_REMOVE;
                         },
                         m);
                   }),
                   nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(gtkMenu), widget, nullptr);
  // The rectangle is relative to the widget's GdkWindow, so the widget must be realized; fractions
  // are cut off, 10.7 becoming 10.
  GdkRectangle rect{int(at.x), int(at.y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(gtkMenu), gtk_widget_get_window(widget), &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

} // namespace plat::gtkmenus
