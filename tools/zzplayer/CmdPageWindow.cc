// A scene in a GTK window, read back and compared with the headless
// snapshot, and zzplayer page's tile mosaic there. Kept apart from the
// engine's headers, whose string and list names GLib's headers also take.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "Commands.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/Layer.h"

namespace zzplayer {

namespace {

// Shows a layer tree in a window and checks what was painted against a snapshot of the same tree.
// For a page, showMosaicInWindow builds a single layer whose delegate draws through drawMosaic,
// and then passes it to showSceneInWindow. The delegate serves the snapshots as well as the
// window, so the comparison tests the window's path and not the page's content. A snapshot is
// taken once the window's scale is known, and another after painting, as the expected picture.
class MosaicLayerDelegate : public plat::LayerDelegate {
public:
  MosaicLayerDelegate(LMPage &p, double z, double s, int t) : page(p), zoom(z), scale(s), tile(t) {}
  void drawLayer(plat::Layer &, plat::GraphicsContext &ctx) override { drawMosaic(ctx, page, zoom, scale, tile); }

private:
  // Held by reference and not owned, so the page must outlive each drawing of the layer.
  LMPage &page;
  double zoom, scale;
  int tile;
};

} // namespace

// Returns 0 only if the window and the snapshot agree and checkShown, if there is one, also
// returns 0. An askedScale of 0 accepts whatever scale the window has.
int showSceneInWindow(const std::shared_ptr<plat::Layer> &root, plat::Size size, int askedScale,
                      const std::function<int(const plat::Image &shown, int scale)> &checkShown, bool live) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplayer: cannot open the display\n");
    return 1;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Failure is the starting point; only the branch where the pictures agree can change it.
  int status = 1;
  {
    // The inner block ends the host's life before the window is destroyed below.
    plat::GtkViewHost host(root);
    gtk_widget_set_size_request(host.widget(), static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), host.widget());
    gtk_widget_show_all(window);
    const int scale = host.scale();
    // The tiles at the window's scale, so that the window shows them at once.
    plat::Compositor::snapshot(*root, size, scale, true);
    plat::ImageRef shown;
    if (askedScale && scale != askedScale) {
      std::fprintf(stderr, "zzplayer: --scale %d, but the window's scale is %d\n", askedScale, scale);
    } else if (!plat::windowcheck::runUntilPainted(host) || !(shown = plat::windowcheck::readBack(host.widget()))) {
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
        status = checkShown ? checkShown(*shown, scale) : 0;
      }
    }
    // The window stays open even after a failed comparison, and the user's closing it does not
    // change the status.
    if (live) {
      g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer) -> gboolean {
                         gtk_main_quit();
                         // TRUE stops GTK from destroying the window on close, so it lasts until
                         // gtk_widget_destroy, after the host is gone.
                         return TRUE;
                       }),
                       nullptr);
      gtk_main();
    }
  }
  gtk_widget_destroy(window);
  return status;
}

int showMosaicInWindow(LMPage &page, double zoomScale, int askedScale, int tileSize) {
  const plat::Rect b = page.getBounds();
  // Rounded down to whole units, since the widget's size request is in integers: a width of 595.3
  // at zoom 1 gives 595.
  const plat::Size size{std::floor(b.size.width * zoomScale), std::floor(b.size.height * zoomScale)};
  auto root = plat::Layer::create();
  // The tiles are laid out for askedScale, which showSceneInWindow then requires of the window. It
  // must not be 0 here, as drawMosaic divides by it; cmdPage passes 1 or 2.
  auto delegate = std::make_shared<MosaicLayerDelegate>(page, zoomScale, askedScale, tileSize);
  root->setBounds({0, 0, size.width, size.height});
  root->setDelegate(delegate);
  root->setDrawsContent(true);
  root->setNeedsDisplay();
  return showSceneInWindow(root, size, askedScale, nullptr);
}

} // namespace zzplayer
