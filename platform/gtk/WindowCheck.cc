#include "platform/gtk/WindowCheck.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/GtkViewHost.h"

namespace plat::windowcheck {

namespace {

// Every turn of the loop returns within this, whatever else is pending.
constexpr unsigned wakeMillis = 10;

gboolean keepWaking(gpointer) { return G_SOURCE_CONTINUE; }

void afterPaint(GdkFrameClock *, gpointer painted) { *static_cast<bool *>(painted) = true; }

} // namespace

bool runUntil(const std::function<bool()> &done, long turns) {
  guint wake = g_timeout_add(wakeMillis, keepWaking, nullptr);
  bool held = false;
  for (long i = 0; i < turns; ++i) {
    if ((held = done())) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return held;
}

bool runUntilPainted(GtkViewHost &host, long turns) {
  GtkWidget *widget = host.widget();
  if (!gtk_widget_get_realized(widget)) {
    if (!runUntil([&] { return gtk_widget_get_realized(widget) != 0; }, turns)) return false;
  }
  GdkFrameClock *clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  bool painted = false;
  gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), &painted);
  std::uint64_t before = host.framesDrawn();
  gtk_widget_queue_draw(widget);
  // A paint that came after one of our frames: the frame is in the window.
  bool ok = runUntil(
      [&] {
        if (host.framesDrawn() == before) painted = false;
        return painted && gtk_widget_get_mapped(widget);
      },
      turns);
  g_signal_handler_disconnect(clock, handler);
  gdk_display_sync(gtk_widget_get_display(widget));
  return ok;
}

ImageRef readBack(GtkWidget *widget) {
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window) return nullptr;
  int scale = gtk_widget_get_scale_factor(widget);
  GdkPixbuf *pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gtk_widget_get_allocated_width(widget),
                                                 gtk_widget_get_allocated_height(widget));
  if (!pixbuf) return nullptr;
  ImageRef image;
  if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    image = Image::fromPixels(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                              alpha ? PixelLayout::Rgba : PixelLayout::Rgb, gdk_pixbuf_read_pixels(pixbuf),
                              std::size_t(gdk_pixbuf_get_rowstride(pixbuf)), scale);
  }
  g_object_unref(pixbuf);
  return image;
}

Difference compare(const Image &a, const Image &b) {
  Difference d;
  d.sameSize = a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight();
  if (!d.sameSize) return d;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      int worst = 0;
      for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
      if (worst) ++d.pixels;
      d.largest = std::max(d.largest, worst);
    }
  }
  return d;
}

} // namespace plat::windowcheck
