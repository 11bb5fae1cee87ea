// zzplayer media --window: the display opened before the run (so the real
// web engine loads pages), and the frozen scene compared in a GTK window.
// Kept apart from the engine's headers, whose names GLib's headers take.
#include <gtk/gtk.h>

#include "Commands.h"
#include "MediaVisual.h"
#include "platform/gtk/GtkWebEngine.h"

namespace zzplayer {

bool openDisplayForMedia() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  if (!plat::WebEngine::current()) plat::GtkWebEngine::install();
  return true;
}

int compareMediaInWindow(const std::shared_ptr<plat::Layer> &root, plat::Size size) {
  return showSceneInWindow(root, size, 0, nullptr);
}

} // namespace zzplayer
