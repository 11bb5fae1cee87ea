/*
 * Shows a Toolbar model as a row of GTK text buttons. modelChanged() discards all buttons and
 * builds one per item, so no state is carried over between calls. A click travels from GTK's
 * signal through a posted main loop call to the model's peerClicked(), with the item's index as it
 * was when the button was built.
 */
#include "platform/gtk/GtkToolbarPeer.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/view/Toolbar.h"

namespace plat {

namespace {

// Each button's signal connection owns one of these and deletes it when the button is destroyed.
struct Click {
  Toolbar *model;
  std::size_t index;
  std::weak_ptr<bool> alive;
};

} // namespace

GtkToolbarPeer::GtkToolbarPeer(GtkViewHost &host, Toolbar &t) : GtkNativePeer(host, gtk_toolbar_new()), model(t) {
  gtk_toolbar_set_style(toolbar(), GTK_TOOLBAR_TEXT);
  gtk_toolbar_set_show_arrow(toolbar(), FALSE);
  modelChanged();
}

GtkToolbarPeer::~GtkToolbarPeer() { *alive = false; }

GtkToolbar *GtkToolbarPeer::toolbar() const { return GTK_TOOLBAR(widget()); }

void GtkToolbarPeer::modelChanged() {
  GList *old = gtk_container_get_children(GTK_CONTAINER(widget()));
  // Removing a button drops the container's reference, and its Click goes with it.
  for (GList *l = old; l; l = l->next) gtk_container_remove(GTK_CONTAINER(widget()), GTK_WIDGET(l->data));
  g_list_free(old);
  const auto &items = model.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    GtkToolItem *button = gtk_tool_button_new(nullptr, items[i].label.c_str());
    gtk_widget_set_sensitive(GTK_WIDGET(button), items[i].enabled);
    if (!items[i].toolTip.empty()) gtk_widget_set_tooltip_text(GTK_WIDGET(button), items[i].toolTip.c_str());
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkToolButton *, gpointer data) {
          gtkguard::run("toolbar click", [&] {
            // Copied, since modelChanged() may remove the button, and free its record, before the
            // posted call runs.
            Click c = *static_cast<Click *>(data);
            MainLoop::main().post([c] {
              if (auto a = c.alive.lock(); a && *a) c.model->peerClicked(c.index);
            });
          });
        }),
        new Click{&model, i, alive}, [](gpointer data, GClosure *) { delete static_cast<Click *>(data); },
        GConnectFlags(0));
    gtk_toolbar_insert(toolbar(), button, -1);
    gtk_widget_show(GTK_WIDGET(button));
  }
}

void GtkToolbarPeer::restyle() {
  char size[32];
  // At scale 1.5 this gives "18.000px".
  std::snprintf(size, sizeof size, "%.3fpx", 12 * scale());
  setStyle(std::string("toolbar, toolbar button { font-size: ") + size + "; }");
}

} // namespace plat
