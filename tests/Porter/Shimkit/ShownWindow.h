// A window's views in a GTK toplevel through the GTK host, for the tests
// under Xvfb: not resizable, shown, made key and painted once before the
// test goes on. The host goes before the toplevel.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/view/Window.h"

namespace shimkittest {

class ShownWindow {
public:
  explicit ShownWindow(const std::shared_ptr<plat::Window> &window)
      : host(std::make_unique<plat::GtkViewHost>(window)), top(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
    gtk_container_add(GTK_CONTAINER(top), host->widget());
    gtk_widget_show_all(top);
    window->makeKeyAndOrderFront();
    painted = plat::windowcheck::runUntilPainted(*host);
  }
  ~ShownWindow() {
    host.reset();
    gtk_widget_destroy(top);
  }
  ShownWindow(const ShownWindow &) = delete;
  ShownWindow &operator=(const ShownWindow &) = delete;

  std::unique_ptr<plat::GtkViewHost> host;
  GtkWidget *top;
  // Whether the first frame reached the server.
  bool painted = false;
};

} // namespace shimkittest
