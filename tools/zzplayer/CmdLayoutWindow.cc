// The scroll view of zzplayer layout in a GTK window. Kept apart from the
// engine's headers, whose string and list names GLib's headers also take.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>

#include "Commands.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/Layer.h"
#include "platform/view/View.h"

namespace zzplayer {

int showLayoutInWindow(plat::View &host, plat::Size size) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplayer: cannot open the display\n");
    return 1;
  }
  std::shared_ptr<plat::Layer> root = host.layer();
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int status = 1;
  {
    plat::GtkViewHost gtkHost(root);
    gtk_widget_set_size_request(gtkHost.widget(), static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), gtkHost.widget());
    gtk_widget_show_all(window);
    const int scale = gtkHost.scale();
    plat::ImageRef shown;
    if (!plat::windowcheck::runUntilPainted(gtkHost) || !(shown = plat::windowcheck::readBack(gtkHost.widget()))) {
      std::fprintf(stderr, "zzplayer: the window showed nothing to read back\n");
    } else {
      plat::ImageRef expected = plat::Compositor::snapshot(*root, size, scale, true);
      plat::windowcheck::Difference d =
          expected ? plat::windowcheck::compare(*expected, *shown) : plat::windowcheck::Difference{};
      if (!d.sameSize) {
        std::fprintf(stderr, "zzplayer: the window is %d x %d pixels, the snapshot another size\n", shown->pixelWidth(),
                     shown->pixelHeight());
      } else if (d.pixels) {
        std::fprintf(stderr, "zzplayer: the window differs from the snapshot in %lld pixels, by up to %d levels\n",
                     static_cast<long long>(d.pixels), d.largest);
      } else {
        std::printf("window and snapshot agree at scale %d (%d x %d pixels)\n", scale, shown->pixelWidth(),
                    shown->pixelHeight());
        // Where the sheet lies on the middle row, as a person sees it: the
        // light pixels against the darker background.
        const int y = shown->pixelHeight() / 2;
        int left = -1, right = -1;
        for (int x = 0; x < shown->pixelWidth(); ++x) {
          const std::uint32_t p = shown->pixel(x, y);
          const int green = (p >> 8) & 0xff;
          if (green < 200) continue;
          if (left < 0) left = x;
          right = x;
        }
        if (left < 0) {
          std::fprintf(stderr, "zzplayer: no page shows in the window\n");
        } else {
          const int other = shown->pixelWidth() - 1 - right;
          std::printf("sheet from pixel %d to %d, margins %d and %d (%s)\n", left, right, left, other,
                      std::abs(left - other) <= scale ? "centred" : "off centre");
          status = 0;
        }
      }
    }
  }
  gtk_widget_destroy(window);
  return status;
}

} // namespace zzplayer
