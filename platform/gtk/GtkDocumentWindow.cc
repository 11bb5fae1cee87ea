/*
 * Builds the GTK window around a document's Window and turns a close request from the desktop into
 * a question to that Window. The parts are stacked in one vertical box, whose order setMainMenu
 * must restore whenever it replaces the menu bar. A close request never destroys the GTK window
 * directly; that happens in the destructor.
 */
#include "platform/gtk/GtkDocumentWindow.h"

#include <gtk/gtk.h>

#include "platform/app/DocumentController.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkMenus.h"

namespace plat {

namespace {

// The first themed icon name of the content type the URL's file name suggests.
std::string iconForURL(const std::string &url) {
  std::string name = url.substr(0, url.find_first_of("?#"));
  name = name.substr(name.rfind('/') + 1);
  if (name.empty()) return {};
  gchar *type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  std::string found;
  if (GIcon *gicon = type ? g_content_type_get_icon(type) : nullptr) {
    if (G_IS_THEMED_ICON(gicon)) {
      const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(gicon));
      // The names belong to the icon, so the first is copied before the icon is released.
      if (names && names[0]) found = names[0];
    }
    g_object_unref(gicon);
  }
  g_free(type);
  return found;
}

} // namespace

GtkDocumentWindow::GtkDocumentWindow(std::shared_ptr<Window> window, const std::string &url,
                                     const std::shared_ptr<Menu> &mainMenu) {
  top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A reference of our own keeps the pointer valid until the destructor, even after
  // gtk_widget_destroy.
  g_object_ref_sink(top);
  box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(top), box);
  setMainMenu(mainMenu);
  gtk_box_pack_start(GTK_BOX(box), slot, FALSE, FALSE, 0);
  viewHost = std::make_unique<GtkViewHost>(window);
  // Only the view host expands; the menu bar and slot keep their natural height.
  gtk_box_pack_start(GTK_BOX(box), viewHost->widget(), TRUE, TRUE, 0);
  gtk_widget_show(box);
  gtk_widget_show(slot);
  gtk_widget_show(viewHost->widget());
  gtk_window_set_title(GTK_WINDOW(top), window->title().c_str());
  // The window's own icon, else the one of the URL's content type.
  icon = window->iconName().empty() ? iconForURL(url) : window->iconName();
  if (!icon.empty()) gtk_window_set_icon_name(GTK_WINDOW(top), icon.c_str());
  g_signal_connect(top, "delete-event", G_CALLBACK(onDelete), this);
}

GtkDocumentWindow::~GtkDocumentWindow() {
  g_signal_handlers_disconnect_by_data(top, this);
  // The host goes while its parent widgets still exist.
  viewHost.reset();
  gtk_widget_destroy(top);
  g_object_unref(top);
}

void GtkDocumentWindow::setMainMenu(const std::shared_ptr<Menu> &menu) {
  if (bar) gtk_widget_destroy(bar);
  bar = gtkmenus::buildMenuBar(menu);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  // On a replacement the slot and host are already packed, so the new bar lands last and must be
  // moved to the top.
  gtk_box_reorder_child(GTK_BOX(box), bar, 0);
  gtk_widget_show(bar);
}

void GtkDocumentWindow::show() { gtk_widget_show(top); }

int GtkDocumentWindow::onDelete(GtkWidget *, GdkEvent *, void *self) {
  gtkguard::run("document window close", [&] {
    // A copy of the shared pointer keeps the Window alive through windowClosed, even if this
    // object goes meanwhile.
    std::shared_ptr<Window> window = static_cast<GtkDocumentWindow *>(self)->window();
    // The controller may drop this object: nothing of it is used after.
    if (window->performClose()) DocumentController::shared().windowClosed(*window);
  });
  return TRUE; // the window goes with its document, not here
}

} // namespace plat
