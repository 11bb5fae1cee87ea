/*
 * Ties one GTK widget to a rectangle that its caller dictates. The constructor takes a counted
 * reference and parks the widget in the host's fixed layer; place() then moves, sizes and shows or
 * hides it, and calls the subclass's restyle() on the first visible placement and after a scale
 * change. The destructor gives up focus, leaves the container and drops the references.
 */
#include "platform/gtk/GtkNativePeer.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

#include "platform/graphics/Color.h"
#include "platform/gtk/GtkViewHost.h"

namespace plat {

GtkNativePeer::GtkNativePeer(GtkViewHost &host, GtkWidget *widget)
    : host(host), w(widget), provider(gtk_css_provider_new()) {
  // Turns the floating reference into one this peer owns, so w stays valid after the container
  // lets go of it; the destructor's unref pairs with this.
  g_object_ref_sink(w);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Shown only once placed; gtk_widget_show_all of the window leaves it alone.
  gtk_widget_set_no_show_all(w, TRUE);
  gtk_fixed_put(GTK_FIXED(host.peerLayer()), w, 0, 0);
}

GtkNativePeer::~GtkNativePeer() {
  if (gtk_widget_has_focus(w)) gtk_widget_grab_focus(host.drawingArea());
  if (GtkWidget *parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
  g_object_unref(provider);
  g_object_unref(w);
}

void GtkNativePeer::place(const Rect &r, double scale, bool visible) {
  // Written as !(size > 0) so that a NaN size hides the widget too.
  if (!visible || !(r.size.width > 0) || !(r.size.height > 0) || !std::isfinite(r.origin.x) ||
      !std::isfinite(r.origin.y)) {
    gtk_widget_hide(w);
    return;
  }
  // Whole points: the edges round, so neighbours meet.
  int x0 = int(std::lround(r.minX())), y0 = int(std::lround(r.minY()));
  // Edges 10.4 and 20.6 give 10 and 21, so width 11; a neighbour starting at 20.6 also starts at
  // 21.
  int x1 = int(std::lround(r.maxX())), y1 = int(std::lround(r.maxY()));
  px = x0, py = y0, pw = std::max(1, x1 - x0), ph = std::max(1, y1 - y0);
  gtk_fixed_move(GTK_FIXED(host.peerLayer()), w, px, py);
  gtk_widget_set_size_request(w, pw, ph);
  if (!styled || scale != hint) {
    // A zero, negative or non-finite scale counts as 1.
    hint = scale > 0 && std::isfinite(scale) ? scale : 1;
    styled = true;
    restyle();
  }
  gtk_widget_show(w);
}

void GtkNativePeer::focusChanged(bool focused) {
  if (focused) {
    if (!gtk_widget_has_focus(w)) gtk_widget_grab_focus(w);
  } else if (gtk_widget_has_focus(w)) {
    gtk_widget_grab_focus(host.drawingArea());
  }
}

void GtkNativePeer::keyArrived(const Event &) { host.forwardKeyToPeer(); }

void GtkNativePeer::setStyle(const std::string &css) {
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

std::string cssColor(const Color &c) {
  double r, g, b, a;
  c.getRGBA(&r, &g, &b, &a);
  char text[80];
  std::snprintf(text, sizeof text, "rgba(%d, %d, %d, %.3f)", int(std::lround(r * 255)), int(std::lround(g * 255)),
                int(std::lround(b * 255)), a);
  return text;
}

} // namespace plat
