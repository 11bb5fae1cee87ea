/*
 * Shows the shared colour panel's state in a GTK dialog and reports the user's picks back. Showing
 * the panel builds the dialog if needed and then copies the model in, while later model changes
 * are copied only once the dialog exists. The copying flag separates the two directions, since GTK
 * announces a colour set by code just as it does one set by the user.
 */
#include "platform/gtk/GtkColorPanelPeer.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/view/Window.h"

namespace plat {

GtkColorPanelPeer::GtkColorPanelPeer() = default;

GtkColorPanelPeer::~GtkColorPanelPeer() {
  // The accessory's host widget sits inside the dialog, so it goes before the dialog is destroyed.
  host.reset();
  if (chooser) {
    g_signal_handlers_disconnect_by_data(chooser, this);
    gtk_widget_destroy(chooser);
  }
}

void GtkColorPanelPeer::build() {
  if (chooser) return;
  chooser = gtk_color_chooser_dialog_new("Colors", nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), FALSE);
  // The handler hides the dialog and returns TRUE, which stops GTK from destroying it, so chooser
  // stays valid for the next orderFront.
  g_signal_connect(chooser, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  g_signal_connect(chooser, "notify::rgba", G_CALLBACK(+[](GObject *o, GParamSpec *, gpointer self) {
                     gtkguard::run("colour panel", [&] {
                       // copyIn's own gtk_color_chooser_set_rgba lands here before it returns;
                       // passing it on would send the model its own colour as a user's choice.
                       if (static_cast<GtkColorPanelPeer *>(self)->copying) return;
                       GdkRGBA c;
                       gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(o), &c);
                       ColorPanel::shared().peerColorChanged(Color::rgb(c.red, c.green, c.blue, c.alpha));
                     });
                   }),
                   this);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog *d, int response, gpointer) {
                     gtkguard::run("colour panel", [&] {
                       // Only OK reports a colour here, but each response hides the dialog and
                       // tells the panel it closed.
                       if (response == GTK_RESPONSE_OK) {
                         GdkRGBA c;
                         gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &c);
                         ColorPanel::shared().peerColorChanged(Color::rgb(c.red, c.green, c.blue, c.alpha));
                       }
                       gtk_widget_hide(GTK_WIDGET(d));
                       ColorPanel::shared().peerClosed();
                     });
                   }),
                   this);
}

void GtkColorPanelPeer::copyIn(ColorPanel &panel) {
  copying = true;
  double r, g, b, a;
  panel.color().getRGBA(&r, &g, &b, &a);
  GdkRGBA c{r, g, b, a};
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser), panel.showsAlpha());
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &c);
  copying = false;
  // The same view keeps its host, so a plain colour change does not rebuild the accessory.
  if (panel.accessoryView() == shownAccessory) return;
  // The accessory in a host of its own, under the chooser.
  host.reset();
  accessoryWindow.reset();
  shownAccessory = panel.accessoryView();
  if (!shownAccessory) return;
  Size size = shownAccessory->frame().size;
  accessoryWindow = Window::create(size);
  accessoryWindow->setContentView(shownAccessory);
  host = std::make_unique<GtkViewHost>(accessoryWindow);
  gtk_widget_set_size_request(host->widget(), int(size.width), int(size.height));
  gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(chooser))), host->widget(), FALSE, FALSE, 0);
  gtk_widget_show_all(host->widget());
}

void GtkColorPanelPeer::orderFront(ColorPanel &panel) {
  build();
  copyIn(panel);
  gtk_window_present(GTK_WINDOW(chooser));
}

void GtkColorPanelPeer::orderOut(ColorPanel &) {
  if (chooser) gtk_widget_hide(chooser);
}

void GtkColorPanelPeer::moveCenter(ColorPanel &, Window &window, Point center) {
  auto *windowHost = dynamic_cast<GtkViewHost *>(window.peer());
  if (!chooser || !windowHost) return;
  GtkWidget *content = windowHost->widget();
  GtkWidget *top = gtk_widget_get_toplevel(content);
  GdkWindow *gdk = gtk_widget_is_toplevel(top) ? gtk_widget_get_window(top) : nullptr;
  int dx = 0, dy = 0;
  // There is no GDK window until the toplevel is realized, and without one there is no screen
  // origin to measure from.
  if (!gdk || !gtk_widget_translate_coordinates(content, top, 0, 0, &dx, &dy)) return;
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_origin(gdk, &x, &y);
  gtk_window_get_size(GTK_WINDOW(chooser), &width, &height);
  // Far-off points are clamped before the int conversion.
  auto place = [](int origin, double at, int size) { return origin + int(std::clamp(at, -1e6, 1e6)) - size / 2; };
  // Screen position is the window's origin, plus the host's offset in it, plus the centre, less
  // half the dialog. With origin 100, offset 10, centre 300 and a dialog 400 wide, x is 100 + 10 +
  // 300 - 200 = 210.
  gtk_window_move(GTK_WINDOW(chooser), place(x + dx, center.x, width), place(y + dy, center.y, height));
}

void GtkColorPanelPeer::modelChanged(ColorPanel &panel) {
  // Changes made before the dialog exists need no record, because orderFront copies the current
  // state in.
  if (chooser) copyIn(panel);
}

} // namespace plat
