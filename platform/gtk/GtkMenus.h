// Menus in GTK: a GtkMenuBar or a GtkMenu built from a Menu. Each GtkMenu's
// "show" signal runs the menu's onNeedsUpdate and then brings every item's
// label, visibility and sensitivity up to date, so items follow state at
// the moment the menu opens; activating an item hands its action name to the
// application. The widgets hold the Menu and its items. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class Menu;

namespace gtkmenus {

// A new GtkMenuBar (floating) with one item per item of the menu.
GtkWidget *buildMenuBar(const std::shared_ptr<Menu> &menu);
// A new GtkMenu (floating).
GtkWidget *buildMenu(const std::shared_ptr<Menu> &menu);
// Pops a context menu up at a point of the widget's window.
void popUp(const std::shared_ptr<Menu> &menu, GtkWidget *widget, Point at);

} // namespace gtkmenus

} // namespace plat
