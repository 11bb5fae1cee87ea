// zzapp run --window: the steps on views the reader hosts in GTK dialogs
// (the ink colour panel's accessory, the bookmark sheet's fields) and on the
// window's buttons' tool tips, and the
// comparison of hosted views with their snapshots that the window checks
// share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {
class GtkViewHost;
class View;
} // namespace plat
class WindowController;

// The key window: the first window with a document whose page count shows;
// null while none does.
std::shared_ptr<WindowController> openedWindow();

// The device rectangles of the native views shown (GTK's own widgets: tables,
// trees, fields), which the snapshot leaves to the widgets.
std::vector<plat::Rect> nativeRects(const plat::View &view, int scale);

// The image with those rectangles painted black.
plat::ImageRef masked(const plat::Image &image, const std::vector<plat::Rect> &rects);

// check-accessory: the colour panel's accessory as shown against the
// snapshot of its views; check-sheet: the same for the fields of the alert
// shown (the bookmark sheet); bookmark-sheet: the bookmarks panel's sheet
// opened; sheet-type page|memo TEXT: the sheet's field clicked into and TEXT
// typed key by key through GDK, as a user does; dump-panel bookmarks: the
// panel's rows; dump-buttons: the buttons' dump and the tool tip GTK shows
// with the pointer resting on each. Nothing when the verb is none of these, else whether the
// step could be done (a message says why not).
std::optional<bool> dialogStep(const std::string &verb, const std::string &rest);
