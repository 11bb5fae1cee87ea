// A document's window in GTK: a GtkWindow holding, top to bottom, a
// GtkMenuBar built from the application's main menu, a slot for a toolbar
// and one GtkViewHost showing the Window. The title follows the Window, the
// window icon the Window's own, else the represented URL's (the icon of its
// file's content type),
// and full screen goes through the host. Closing from the desktop asks the
// Window's delegate; once closed, the document controller hears of it.
// Main thread only; GTK must be initialized.
#pragma once

#include <memory>
#include <string>

#include "platform/gtk/GtkViewHost.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace plat {

class Menu;

class GtkDocumentWindow {
public:
  GtkDocumentWindow(std::shared_ptr<Window> window, const std::string &url, const std::shared_ptr<Menu> &mainMenu);
  ~GtkDocumentWindow();
  GtkDocumentWindow(const GtkDocumentWindow &) = delete;
  GtkDocumentWindow &operator=(const GtkDocumentWindow &) = delete;

  GtkWidget *widget() const { return top; }
  GtkWidget *menuBar() const { return bar; }
  GtkViewHost &host() { return *viewHost; }
  const std::shared_ptr<Window> &window() const { return viewHost->window(); }
  // The icon name the represented URL gave; empty when none.
  const std::string &iconName() const { return icon; }
  void setMainMenu(const std::shared_ptr<Menu> &menu);
  void show();

private:
  static int onDelete(GtkWidget *widget, GdkEvent *event, void *self);

  GtkWidget *top = nullptr;
  GtkWidget *box = nullptr;
  GtkWidget *bar = nullptr;
  GtkWidget *slot = nullptr;
  std::unique_ptr<GtkViewHost> viewHost;
  std::string icon;
};

} // namespace plat
