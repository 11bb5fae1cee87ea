/*
 * Carries out script steps, given as a verb and the rest of its line, on the application's dialogs
 * and panels. The check steps find the view host inside a shown dialog and compare its pixels with
 * a snapshot of the same views. The dump steps print panel and button state to stdout, and the
 * sheet steps open the bookmark sheet and type into it through GDK. Nearly every step depends on
 * GTK having caught up, so conditions are waited for by turning the main loop within a budget. The
 * typing steps need a sheet that is already open, and give it the focus before any key is sent.
 */
#include "DialogSteps.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

#include "app/panels/DIDAZBookmarksAddItemBox.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOBookmarksView.h"
#include "app/panels/ZOTextSearchView.h"
#include "app/shell/AppSession.h"
#include "app/shell/WindowController.h"
#include "app/window/SideColumn.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gtk/GtkNativePeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Button.h"
#include "platform/view/Label.h"
#include "platform/view/NativeView.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace wc = plat::windowcheck;

std::vector<plat::Rect> nativeRects(const plat::View &view, int scale) {
  std::vector<plat::Rect> out;
  for (const std::shared_ptr<plat::View> &v : view.subviews()) {
    if (auto *n = dynamic_cast<const plat::NativeView *>(v.get()); n && n->isPlacedVisible()) {
      const plat::Rect r = n->placedRect();
      const double x0 = std::floor(r.origin.x * scale), y0 = std::floor(r.origin.y * scale);
      out.push_back({x0, y0, std::ceil((r.origin.x + r.size.width) * scale) - x0,
                     std::ceil((r.origin.y + r.size.height) * scale) - y0});
    }
    std::vector<plat::Rect> inner = nativeRects(*v, scale);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

// Paints the rects black on a copy and leaves the image alone. Masking both sides of a comparison
// with the same rects makes them equal there, so GTK's own drawing cannot count as a difference.
// Null when no bitmap can be made.
plat::ImageRef masked(const plat::Image &image, const std::vector<plat::Rect> &rects) {
  const double w = image.pixelWidth(), h = image.pixelHeight();
  std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create({w, h}, true, 1);
  if (!ctx) return nullptr;
  ctx->drawImage(image, {0, 0, w, h});
  ctx->setFillColor(plat::Color::black());
  for (const plat::Rect &r : rects) ctx->fillRect(r);
  return ctx->makeImage();
}

// The first document window whose count label has text; windows where it is still empty are passed
// over. Null when there is none, which callers must check.
std::shared_ptr<WindowController> openedWindow() {
  for (const auto &d : plat::DocumentController::shared().documents())
    for (const auto &c : d->windowControllers())
      if (auto w = std::dynamic_pointer_cast<WindowController>(c); w && !w->countLabel->text().empty()) return w;
  return nullptr;
}

namespace {

// Depth first, stopping at the first host found. The list of children is a copy that has to be
// freed, while the widgets in it stay the container's.
plat::GtkViewHost *hostBelow(GtkWidget *w) {
  if (plat::GtkViewHost *h = plat::GtkViewHost::ofWidget(w)) return h;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  plat::GtkViewHost *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = children; l && !found; l = l->next) found = hostBelow(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// The view host inside the shown dialog of that kind, once it is mapped (a
// work budget of turns).
plat::GtkViewHost *shownHost(bool colourPanel) {
  plat::GtkViewHost *host = nullptr;
  // A host once found is kept for the later turns, which then only wait for its widget to be
  // mapped.
  wc::runUntil([&] {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l && !host; l = l->next) {
      GtkWidget *top = GTK_WIDGET(l->data);
      const bool kind = colourPanel ? GTK_IS_COLOR_CHOOSER_DIALOG(top) : GTK_IS_MESSAGE_DIALOG(top);
      if (kind && gtk_widget_get_mapped(top)) host = hostBelow(top);
    }
    g_list_free(tops);
    return host && gtk_widget_get_mapped(host->widget());
  });
  return host;
}

// The hosted view as shown against its snapshot, natives masked; a few
// frames more while it still differs.
bool compareHosted(plat::GtkViewHost &host, const char *what) {
  const std::shared_ptr<plat::Window> &window = host.window();
  // The comma form used for failures here prints the message and then yields false, whatever
  // fprintf returned.
  if (!window || !window->contentView()) return std::fprintf(stderr, "zzapp: the %s hosts no views\n", what), false;
  plat::Layer &root = *window->contentView()->layer();
  const plat::Size size = window->contentSize();
  const int scale = host.scale();
  wc::Difference d;
  plat::ImageRef shown;
  for (int attempt = 0; attempt < 4; ++attempt) {
    plat::Compositor::snapshot(root, size, scale, true);
    // A paint or read back that fails uses up one of the four attempts.
    if (!wc::runUntilPainted(host) || !(shown = wc::readBack(host.widget()))) continue;
    // Taken after the read back, so that it shows the views as they stand after that paint. The
    // top byte of a pixel is its alpha, and one value below 0xff ends the check at once with no
    // further attempt. This comes before the masking, so a clear pixel under a native view counts
    // too.
    plat::ImageRef expected = plat::Compositor::snapshot(root, size, scale, true);
    // A pixel the views leave clear shows black in the dialog, whatever the
    // snapshot says.
    for (int y = 0; expected && y < expected->pixelHeight(); ++y)
      for (int x = 0; x < expected->pixelWidth(); ++x)
        if ((expected->pixel(x, y) >> 24) != 0xff)
          return std::fprintf(stderr,
                              "zzapp: the snapshot of the %s has a clear pixel at %d,%d (black in the dialog)\n", what,
                              x, y),
                 false;
    // Collected anew on each attempt, because native views can be placed or moved by the drawing
    // in between.
    const std::vector<plat::Rect> natives = nativeRects(*window->contentView(), scale);
    plat::ImageRef ours = expected ? masked(*expected, natives) : nullptr;
    plat::ImageRef theirs = masked(*shown, natives);
    d = ours && theirs ? wc::compare(*ours, *theirs) : wc::Difference{};
    if (d.sameSize && !d.pixels) {
      std::printf("%s and snapshot agree at scale %d (%d x %d pixels, %zu native views left to GTK)\n", what, scale,
                  shown->pixelWidth(), shown->pixelHeight(), natives.size());
      std::fflush(stdout);
      return true;
    }
  }
  if (!shown) return std::fprintf(stderr, "zzapp: the %s showed nothing to read back\n", what), false;
  // The figures come from the last attempt that got as far as comparing.
  std::fprintf(stderr, "zzapp: the %s differs from its snapshot (%s, %lld pixels, up to %d levels)\n", what,
               d.sameSize ? "same size" : "another size", static_cast<long long>(d.pixels), d.largest);
  return false;
}

// The dialog given the keyboard's focus, as a window manager gives it to a
// window that comes up or that a user clicks into (without one nobody does).
bool focusDialog(plat::GtkViewHost &host) {
  GtkWidget *top = gtk_widget_get_toplevel(host.widget());
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_window(top)) return false;
  // At the screen's corner, where a click's device position needs no
  // correction for the window's origin at any scale.
  gtk_window_move(GTK_WINDOW(top), 0, 0);
  // The move is only a request to the window system, so the origin is asked for until it has taken
  // effect.
  wc::runUntil([top] {
    int x = -1, y = -1;
    gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
    return x == 0 && y == 0;
  });
  gdk_window_focus(gtk_widget_get_window(top), GDK_CURRENT_TIME);
  if (!wc::runUntil([top] { return gtk_window_is_active(GTK_WINDOW(top)); }))
    return std::fprintf(stderr, "zzapp: the dialog did not get the focus\n"), false;
  return true;
}

// Sends one key per character, not per byte: "é" is two bytes in UTF-8 but one key. The text must
// be valid UTF-8. Stops at the first key that fails; an empty text succeeds without sending any.
bool typeKeys(plat::GtkViewHost &host, const std::string &text) {
  for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p))
    if (!wc::key(host.widget(), gdk_unicode_to_keyval(g_utf8_get_char(p)))) return false;
  return true;
}

// The field clicked into where it lies over the host's area and its text
// taken whole (End, Shift+Home), all through GDK.
bool clickIntoField(plat::GtkViewHost &host, plat::TextField &field) {
  auto *entry = dynamic_cast<plat::GtkNativePeer *>(field.peer());
  // The host places its widgets as it draws.
  if (!entry || !wc::runUntil([entry] { return gtk_widget_get_mapped(entry->widget()); })) return false;
  GtkWidget *area = host.drawingArea();
  // The click goes to the middle of the entry, translated into the drawing area's coordinates
  // because the area is the widget that gets it.
  GtkAllocation a;
  gtk_widget_get_allocation(entry->widget(), &a);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(entry->widget(), area, a.width / 2, a.height / 2, &x, &y)) return false;
  // With the whole text selected, the first key typed afterwards replaces what the field held. The
  // chain stops at the first event that fails.
  return wc::press(area, {double(x), double(y)}) && wc::press(area, {double(x), double(y)}, 1, false) &&
         wc::key(host.widget(), GDK_KEY_End) && wc::key(host.widget(), GDK_KEY_Home, GDK_SHIFT_MASK);
}

// The text of the tool tip GTK shows, if one shows.
std::string shownToolTip() {
  // A std::function, since a lambda held by auto could not call itself. Labels that are hidden or
  // empty are passed over and the search goes on.
  std::function<std::string(GtkWidget *)> labelBelow = [&](GtkWidget *w) -> std::string {
    if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (!GTK_IS_CONTAINER(w)) return {};
    std::string found;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l && found.empty(); l = l->next) found = labelBelow(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
  };
  std::string text;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l && text.empty(); l = l->next) {
    GtkWidget *top = GTK_WIDGET(l->data);
    // GTK shows a tool tip in a popup window of its own, so ordinary toplevels are skipped. Any
    // other mapped popup with a label would match as well.
    if (gtk_window_get_window_type(GTK_WINDOW(top)) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(top))
      text = labelBelow(top);
  }
  g_list_free(tops);
  return text;
}

// The buttons' dump, then the tool tip GTK shows with the pointer (warped
// through the server, as a mouse moves it) resting on each button.
bool dumpButtons(WindowController &c, plat::GtkViewHost &host) {
  std::fputs(AppSession::dumpButtons(c).c_str(), stdout);
  GtkWidget *area = host.drawingArea();
  GdkDisplay *display = gtk_widget_get_display(area);
  GdkSeat *seat = gdk_display_get_default_seat(display);
  GdkDevice *pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer || !gtk_widget_get_window(area)) return std::fprintf(stderr, "zzapp: no pointer to rest\n"), false;
  // A copy, so that adding the black button and the side column's tabs leaves the window's own
  // list as it was.
  std::vector<std::shared_ptr<plat::Button>> all = c.buttons;
  all.push_back(c.blackButton);
  for (int t = 0; t < SideColumn::tabCount; ++t) all.push_back(c.sideColumn()->button(SideColumn::Tab(t)));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  std::string last;
  for (const std::shared_ptr<plat::Button> &b : all) {
    const plat::Rect r = b->bounds();
    const plat::Point at = b->convertPointToView({r.minX() + r.width() / 2, r.minY() + r.height() / 2}, nullptr);
    // The warp needs a point on the screen, so the area's origin is added to the button's centre:
    // origin 100,50 and centre 30.5,12 give 130,62.
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), ox + int(at.x), oy + int(at.y));
    std::string text;
    // The tip of the button before may still be up when the pointer has moved on, so a text equal
    // to the last one does not end the wait. Two neighbours with the same tip therefore use up the
    // whole budget, and the text seen last is printed all the same.
    wc::runUntil([&] { return !(text = shownToolTip()).empty() && text != last; }, 20000);
    std::printf("  tool tip shown at \"%s\": \"%s\"\n", b->title().c_str(), text.c_str());
    last = text;
  }
  std::fflush(stdout);
  return true;
}

} // namespace

// True or false tells how the step went; nothing means that the verb, or the panel named after
// dump-panel, is not handled here.
std::optional<bool> dialogStep(const std::string &verb, const std::string &rest) {
  if (verb == "check-accessory" || verb == "check-sheet") {
    const bool accessory = verb == "check-accessory";
    const char *what = accessory ? "colour panel's accessory" : "sheet's fields";
    plat::GtkViewHost *host = shownHost(accessory);
    if (!host) return std::fprintf(stderr, "zzapp: no %s shown\n", what), false;
    return compareHosted(*host, what);
  }
  if (verb == "dump-buttons") {
    std::shared_ptr<WindowController> c = openedWindow();
    auto *host = c ? dynamic_cast<plat::GtkViewHost *>(c->window()->peer()) : nullptr;
    if (!host) return std::fprintf(stderr, "zzapp: no document window for dump-buttons\n"), false;
    return dumpButtons(*c, *host);
  }
  if (verb == "dump-panel" && (rest == "search" || rest == "thumbnails")) {
    // The panels' models, as the GTK table and the drawn grid show them.
    std::shared_ptr<WindowController> c = openedWindow();
    ZOTextSearchView *search = c ? c->searchPanel() : nullptr;
    auto thumbnails =
        c ? std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView())
          : nullptr;
    // Only the panel asked for has to exist, and the code below dereferences only that one.
    if (rest == "search" ? !search : !thumbnails)
      return std::fprintf(stderr, "zzapp: no %s panel to dump\n", rest.c_str()), false;
    std::string out = rest == "search" ? AppSession::dumpSearchPanel(*search) : "thumbnails:\n";
    if (rest == "thumbnails")
      for (const std::string &row : thumbnails->dumpRows()) out += "  " + row + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  const bool dumpRows = verb == "dump-panel" && rest == "bookmarks";
  // Other verbs are turned away before a window is looked for, so they print no message.
  if (verb != "bookmark-sheet" && verb != "sheet-type" && verb != "sheet-keys" && !dumpRows) return std::nullopt;
  std::shared_ptr<WindowController> c = openedWindow();
  ZOBookmarksView *panel = c ? c->bookmarksPanel() : nullptr;
  if (!panel) return std::fprintf(stderr, "zzapp: no bookmarks panel for \"%s\"\n", verb.c_str()), false;
  if (dumpRows) {
    std::fputs(panel->dump().c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (verb == "bookmark-sheet") {
    panel->addItem();
    // Tells only that the sheet exists. Its dialog may not be mapped yet, which the typing steps
    // wait for themselves.
    return panel->bookmarksAddBox() != nullptr;
  }
  if (verb == "sheet-keys") {
    // Once the sheet shows its fields, as a user sees them before typing.
    const std::shared_ptr<DIDAZBookmarksAddItemBox> &sheet = panel->bookmarksAddBox();
    // The memo's native peer serves only to tell when the fields are up. No field is clicked, so
    // the keys go wherever the sheet has put the focus.
    auto *memo = sheet ? dynamic_cast<plat::GtkNativePeer *>(sheet->memo()->peer()) : nullptr;
    plat::GtkViewHost *host = memo ? shownHost(false) : nullptr;
    if (host) wc::runUntil([memo] { return gtk_widget_get_mapped(memo->widget()); });
    if (!host || !focusDialog(*host) || !typeKeys(*host, rest))
      return std::fprintf(stderr, "zzapp: sheet-keys TEXT could not be typed\n"), false;
    return true;
  }
  std::istringstream in(rest);
  std::string field, text;
  in >> field;
  // The first word names the field and the rest is the text, inner blanks kept: "memo two words"
  // types "two words" into the memo. With no text the field is still clicked and selected, but
  // nothing is typed.
  std::getline(in >> std::ws, text);
  const std::shared_ptr<DIDAZBookmarksAddItemBox> &sheet = panel->bookmarksAddBox();
  std::shared_ptr<plat::TextField> f = !sheet            ? nullptr
                                       : field == "page" ? sheet->pageNo()
                                       : field == "memo" ? sheet->memo()
                                                         : nullptr;
  // An unknown field name leaves `f` null and ends the step in the same way as a missing sheet.
  plat::GtkViewHost *host = f ? shownHost(false) : nullptr;
  if (!host || !focusDialog(*host)) return std::fprintf(stderr, "zzapp: sheet-type: no sheet shown\n"), false;
  if (!clickIntoField(*host, *f)) return std::fprintf(stderr, "zzapp: sheet-type: the field was not clicked\n"), false;
  if (!typeKeys(*host, text)) return std::fprintf(stderr, "zzapp: sheet-type: TEXT could not be typed\n"), false;
  return true;
}
