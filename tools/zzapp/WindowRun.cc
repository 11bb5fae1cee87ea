#include "WindowRun.h"

#include "DesktopClient.h"
#include "DialogSteps.h"
#include "FilesCommands.h"
#include "PageCheck.h"
#include "PrintCheck.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIImageView.h"
#include "app/files/ZOFilesWindowController.h"
#include "app/panels/ZOOutlinesView.h"
#include "app/panels/ZOTextSearchView.h"
#include "app/shell/AppSession.h"
#include "app/shell/DIDAZApplication.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentBrowser.h"
#include "app/shell/RWDocumentManagerReset.h"
#include "app/shell/WindowController.h"
#include "app/window/WindowPrinting.h"
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"
#include "platform/app/Application.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/PrintSession.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/Text.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkNativePeer.h"
#include "platform/gtk/GtkTablePeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"
#include "platform/view/NativeView.h"
#include "platform/view/Slider.h"
#include "platform/view/TextField.h"

namespace {

namespace wc = plat::windowcheck;

// Comparisons a "check" step makes before it gives up on a window that
// keeps changing.
constexpr int checkAttempts = 4;
// The settle steps' work budget: polls of the view's state, one per interval.
constexpr int settlePolls = 3000;
constexpr double settlePoll = 0.02;

// The document area of the window against the snapshot of its views.
int compareWindow(plat::GtkApplicationPeer &peer, int askedScale, const std::string &out) {
  std::shared_ptr<WindowController> c = openedWindow();
  plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
  if (!gw) {
    std::fprintf(stderr, "zzapp: no document opened in a window\n");
    return 1;
  }
  plat::GtkViewHost &host = gw->host();
  const int scale = host.scale();
  if (askedScale && scale != askedScale) {
    std::fprintf(stderr, "zzapp: --scale %d, but the window's scale is %d\n", askedScale, scale);
    return 1;
  }
  plat::Layer &root = *c->window()->contentView()->layer();
  const plat::Size size = c->window()->contentSize();
  // The tiles at the window's scale first, so that the window shows them.
  plat::Compositor::snapshot(root, size, scale, true);
  plat::ImageRef shown;
  if (!wc::runUntilPainted(host) || !(shown = wc::readBack(host.widget()))) {
    std::fprintf(stderr, "zzapp: the window showed nothing to read back\n");
    return 1;
  }
  plat::ImageRef expected = plat::Compositor::snapshot(root, size, scale, true);
  // The bar's entries and the native views are GTK's own widgets; the rest is ours.
  const int bar = static_cast<int>(WindowController::barHeight * scale);
  const std::vector<plat::Rect> natives = nativeRects(*c->window()->contentView(), scale);
  plat::ImageRef ours = expected && !natives.empty() ? masked(*expected, natives) : expected;
  plat::ImageRef theirs = !natives.empty() ? masked(*shown, natives) : shown;
  wc::Difference d = ours && theirs ? wc::compare(*ours, *theirs, 0, 0, shown->pixelWidth(), bar) : wc::Difference{};
  if (!out.empty()) {
    std::optional<std::string> png = shown->pngData();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
  }
  if (!d.sameSize) {
    std::fprintf(stderr, "zzapp: the window is %d x %d pixels, the snapshot another size\n", shown->pixelWidth(),
                 shown->pixelHeight());
    return 1;
  }
  if (d.pixels) {
    if (!out.empty() && expected) {
      std::optional<std::string> png = expected->pngData();
      std::ofstream file(out + ".snapshot.png", std::ios::binary | std::ios::trunc);
      if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
    }
    std::fprintf(stderr, "zzapp: the window differs from the snapshot in %lld pixels, by up to %d levels\n",
                 static_cast<long long>(d.pixels), d.largest);
    return 1;
  }
  std::printf("window and snapshot agree at scale %d (%d x %d pixels)", scale, shown->pixelWidth(),
              shown->pixelHeight());
  if (!natives.empty()) std::printf(", %zu native views left to GTK", natives.size());
  std::printf("\n");
  // Out before the process's exit reports (the leak checker's) reach stderr.
  std::fflush(stdout);
  return 0;
}

// A key as "ctrl+s", "shift+ctrl+o" or "a", sent to the window as the host
// would send it.
void sendKey(plat::Window &w, const std::string &spec) {
  unsigned modifiers = 0;
  std::string rest = spec;
  for (;;) {
    std::size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    const std::string m = rest.substr(0, plus);
    if (m == "ctrl") modifiers |= plat::ControlKey;
    else if (m == "shift") modifiers |= plat::ShiftKey;
    else if (m == "alt") modifiers |= plat::AlternateKey;
    else break;
    rest = rest.substr(plus + 1);
  }
  for (plat::EventType type : {plat::EventType::KeyDown, plat::EventType::KeyUp}) {
    plat::Event e(type, {}, plat::Clock::current().now());
    e.setWindow(w.shared_from_this());
    e.setCharacters(rest);
    e.setCharactersIgnoringModifiers(rest);
    e.setModifierFlags(modifiers);
    w.sendEvent(e);
  }
}

// A press, drags through the points and a release.
void sendStroke(plat::Window &w, const std::vector<plat::Point> &points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    plat::EventType type = i == 0 ? plat::EventType::LeftMouseDown : plat::EventType::LeftMouseDragged;
    plat::Event e(type, points[i], plat::Clock::current().now());
    e.setWindow(w.shared_from_this());
    e.setClickCount(1);
    w.sendEvent(e);
  }
  plat::Event up(plat::EventType::LeftMouseUp, points.back(), plat::Clock::current().now());
  up.setWindow(w.shared_from_this());
  up.setClickCount(1);
  w.sendEvent(up);
}

std::vector<plat::Point> pointsOf(const std::string &text) {
  std::vector<plat::Point> points;
  std::istringstream in(text);
  for (std::string xy; in >> xy;) {
    double x = 0, y = 0;
    char comma = 0;
    std::istringstream p(xy);
    if (p >> x >> comma >> y && comma == ',') points.push_back({x, y});
  }
  return points;
}

// A key as "ctrl+plus", "pagedown" or "v" through GDK's test functions, as
// the server would send it to the window's drawing area.
bool pressKey(plat::GtkApplicationPeer &peer, WindowController &c, const std::string &spec) {
  plat::GtkDocumentWindow *gw = peer.documentWindowOf(*c.window());
  if (!gw) return false;
  unsigned modifiers = 0;
  std::string rest = spec;
  for (;;) {
    std::size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    const std::string m = rest.substr(0, plus);
    if (m == "ctrl") modifiers |= GDK_CONTROL_MASK;
    else if (m == "shift") modifiers |= GDK_SHIFT_MASK;
    else break;
    rest = rest.substr(plus + 1);
  }
  static const std::pair<const char *, unsigned> named[] = {{"pagedown", GDK_KEY_Page_Down},
                                                            {"pageup", GDK_KEY_Page_Up},
                                                            {"home", GDK_KEY_Home},
                                                            {"end", GDK_KEY_End},
                                                            {"left", GDK_KEY_Left},
                                                            {"right", GDK_KEY_Right},
                                                            {"up", GDK_KEY_Up},
                                                            {"down", GDK_KEY_Down},
                                                            {"+", GDK_KEY_plus},
                                                            {"-", GDK_KEY_minus}};
  unsigned keyval = 0;
  for (const auto &[name, value] : named)
    if (rest == name) keyval = value;
  if (!keyval && rest.size() == 1) keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(rest[0]));
  if (!keyval) return false;
  return wc::key(gw->host().widget(), keyval, modifiers);
}

// The menu GTK shows over the area, as the headless dump lists a context
// menu: " "Title" [Sub (disabled), …] | "Title"".
std::string menuWidgetText(GtkWidget *menu) {
  auto shownItems = [](GtkWidget *shell) {
    std::vector<GtkWidget *> items;
    GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList *l = children; l; l = l->next)
      if (GTK_IS_MENU_ITEM(l->data) && !GTK_IS_SEPARATOR_MENU_ITEM(l->data) &&
          gtk_widget_get_visible(GTK_WIDGET(l->data)))
        items.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return items;
  };
  // Top-level titles are quoted, a submenu's are not.
  auto title = [](GtkWidget *item, const char *quote) {
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return quote + std::string(label ? label : "") + quote + (gtk_widget_get_sensitive(item) ? "" : " (disabled)");
  };
  std::string out;
  bool first = true;
  for (GtkWidget *item : shownItems(menu)) {
    out += (first ? " " : " | ") + title(item, "\"");
    first = false;
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (!sub) continue;
    out += " [";
    bool firstSub = true;
    for (GtkWidget *s : shownItems(sub)) {
      out += (firstSub ? "" : ", ") + title(s, "");
      firstSub = false;
    }
    out += "]";
  }
  return out;
}

// The context menu up over the widget it was popped over; null when none is.
GtkWidget *shownMenu(GtkWidget *over) {
  GtkWidget *found = nullptr;
  for (GList *l = gtk_menu_get_for_attach_widget(over); l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  return found;
}

// The enabled, shown item of that title without a submenu, in the menu or
// its submenus; null when there is none.
GtkWidget *menuItemTitled(GtkWidget *menu, const std::string &title) {
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = children; l && !found; l = l->next) {
    if (!GTK_IS_MENU_ITEM(l->data) || GTK_IS_SEPARATOR_MENU_ITEM(l->data)) continue;
    GtkWidget *item = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(item) || !gtk_widget_is_sensitive(item)) continue;
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (sub) found = menuItemTitled(sub, title);
    else if (label && title == label) found = item;
  }
  g_list_free(children);
  return found;
}

// The page or zoom field as a user fills it: a click into its entry, End
// and Shift+Home to take all its text, the text typed key by key, Return;
// all through GDK's test functions.
bool typeIntoField(plat::GtkApplicationPeer &peer, WindowController &c, const std::string &field,
                   const std::string &text) {
  plat::GtkDocumentWindow *gw = peer.documentWindowOf(*c.window());
  std::shared_ptr<plat::TextField> f = field == "page" ? c.pageField : field == "zoom" ? c.zoomField : nullptr;
  auto *entry = f ? dynamic_cast<plat::GtkNativePeer *>(f->peer()) : nullptr;
  if (!gw || !entry) return false;
  GtkWidget *area = gw->host().drawingArea(), *keys = gw->host().widget();
  GtkAllocation a;
  gtk_widget_get_allocation(entry->widget(), &a);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(entry->widget(), area, a.width / 2, a.height / 2, &x, &y)) return false;
  // The server sends the click to the entry lying over the area there.
  if (!wc::press(area, {double(x), double(y)}) || !wc::press(area, {double(x), double(y)}, 1, false)) return false;
  if (!wc::key(keys, GDK_KEY_End) || !wc::key(keys, GDK_KEY_Home, GDK_SHIFT_MASK)) return false;
  for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p))
    if (!wc::key(keys, gdk_unicode_to_keyval(g_utf8_get_char(p)))) return false;
  return wc::key(keys, GDK_KEY_Return);
}

// A press, motion with the button held through the points, a release: the
// press and release through GDK's test functions, the motion built here.
bool pressAndDrag(GtkWidget *area, const std::vector<plat::Point> &points) {
  if (points.size() < 2 || !wc::press(area, points.front())) return false;
  for (std::size_t i = 1; i < points.size(); ++i)
    if (!wc::motion(area, points[i], GDK_BUTTON1_MASK)) return false;
  return wc::press(area, points.back(), 1, false);
}

struct Runner {
  plat::GtkApplicationPeer &peer;
  std::vector<std::string> steps;
  std::size_t next = 0;
  int scale = 0;
  std::string out;
  int status = 0;
  int polls = 0;
  // The answers of the alerts to come, in order.
  std::deque<std::function<void(GtkWidget *)>> answers{};
  // Another program on the display: drags files in, reads the clipboard.
  std::unique_ptr<DesktopClient> desktop{};
  // The context menus shown, as the dump lists them, and how many it has listed.
  std::vector<std::string> menusShown{};
  std::size_t menusDumped = 0;
  // Files were given to open at launch.
  bool documentsGiven = false;
  // Alerts GTK has shown so far: inputs that only raise alerts open no
  // document window, and the run goes on with the alerts instead.
  int alertsShown = 0;

  // Each alert counted once, whoever sees it first: the peer's report comes
  // on an idle turn, maybe after a step has answered it.
  void seen(GtkWidget *dialog) {
    if (g_object_get_data(G_OBJECT(dialog), "zzapp-seen")) return;
    g_object_set_data(G_OBJECT(dialog), "zzapp-seen", dialog);
    ++alertsShown;
  }

  // The next answer given to the alert, once: called by the peer when an
  // alert shows and by the answer step for one already up, which may come
  // first.
  void answer(GtkWidget *dialog) {
    seen(dialog);
    if (answers.empty() || g_object_get_data(G_OBJECT(dialog), "zzapp-answered")) return;
    g_object_set_data(G_OBJECT(dialog), "zzapp-answered", dialog);
    std::function<void(GtkWidget *)> next = std::move(answers.front());
    answers.pop_front();
    next(dialog);
  }

  // An alert not yet answered is up on the screen now.
  bool alertUp() {
    bool up = false;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
          !g_object_get_data(G_OBJECT(l->data), "zzapp-answered")) {
        seen(GTK_WIDGET(l->data));
        up = true;
      }
    g_list_free(tops);
    return up;
  }

  DesktopClient *desktopClient() {
    if (!desktop) desktop = DesktopClient::open([] { g_main_context_iteration(nullptr, FALSE); });
    if (!desktop) std::fprintf(stderr, "zzapp: the display cannot be opened a second time\n");
    return desktop.get();
  }

  // drag PATH|URL…, drop PATH|URL…, drag-exit: the files as file URLs
  // dragged from another program over the middle of the document view
  // through XDND; a drop the window refuses is left instead, as a desktop
  // does.
  bool dragStep(const std::string &verb, const std::string &rest) {
    std::shared_ptr<WindowController> c = openedWindow();
    plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
    DesktopClient *d = desktopClient();
    if (!gw || !d) return std::fprintf(stderr, "zzapp: no document window for \"%s\"\n", verb.c_str()), false;
    if (verb == "drag-exit") return d->leave(), true;
    std::vector<std::string> uris;
    std::istringstream in(rest);
    for (std::string item; in >> item;) {
      if (item.find("://") != std::string::npos) {
        uris.push_back(item);
        continue;
      }
      std::error_code ec;
      char *uri = g_filename_to_uri(std::filesystem::absolute(item, ec).c_str(), nullptr, nullptr);
      if (uri) uris.emplace_back(uri);
      g_free(uri);
    }
    const plat::Rect b = c->getPDFView()->bounds();
    const plat::Point middle =
        c->getPDFView()->convertPointToView({(b.minX() + b.maxX()) / 2, (b.minY() + b.maxY()) / 2}, nullptr);
    GtkWidget *area = gw->host().drawingArea();
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
    const int scale = gtk_widget_get_scale_factor(area);
    std::optional<bool> accepted =
        d->drag(gtk_widget_get_window(gw->widget()), int(std::lround((ox + middle.x) * scale)),
                int(std::lround((oy + middle.y) * scale)), uris);
    if (!accepted) return std::fprintf(stderr, "zzapp: %s: %s\n", verb.c_str(), d->error().c_str()), false;
    if (verb == "drag") return true;
    if (!*accepted) return d->leave(), true;
    if (!d->drop()) return std::fprintf(stderr, "zzapp: drop: %s\n", d->error().c_str()), false;
    return true;
  }

  // wheel, smooth-wheel, dump-scroll, check-black: the wheel through GDK
  // to whatever lies at the point (the document, a panel, GTK's search
  // list), where things are scrolled, and the black screen as the server
  // shows it.
  bool scrollStep(const std::string &verb, const std::string &rest) {
    std::shared_ptr<WindowController> c = openedWindow();
    plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
    if (!gw) return std::fprintf(stderr, "zzapp: no document window for \"%s\"\n", verb.c_str()), false;
    GtkWidget *area = gw->host().drawingArea();
    std::istringstream in(rest);
    if (verb == "wheel" || verb == "smooth-wheel") {
      double x = 0, y = 0, amount = 0;
      if (!(in >> x >> y >> amount) || !std::isfinite(amount))
        return std::fprintf(stderr, "zzapp: %s X Y AMOUNT\n", verb.c_str()), false;
      if (verb == "smooth-wheel") return wc::smoothScroll(area, {x, y}, 0, amount);
      for (int i = 0; i < std::abs(int(amount)); ++i)
        if (!wc::wheelStep(area, {x, y}, amount < 0)) return false;
      return true;
    }
    if (verb == "dump-scroll") {
      std::string line = AppSession::scrollDump(*c);
      line.pop_back();
      std::printf("%s", line.c_str());
      ZOTextSearchView *search = c->searchPanel();
      auto *table = search ? dynamic_cast<plat::GtkTablePeer *>(search->peer()) : nullptr;
      if (table && gtk_widget_get_visible(table->widget())) {
        GtkTreeView *tree = table->treeView();
        GtkAdjustment *v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
        GtkTreePath *start = nullptr, *end = nullptr;
        int first = -1, last = -1;
        if (gtk_tree_view_get_visible_range(tree, &start, &end)) {
          first = gtk_tree_path_get_indices(start)[0];
          last = gtk_tree_path_get_indices(end)[0];
          gtk_tree_path_free(start);
          gtk_tree_path_free(end);
        }
        // Where the rows begin below the header, and where the selected
        // row's top is, both in the list's own coordinates.
        int headerBottom = 0, rowTop = -1, x = 0;
        gtk_tree_view_convert_bin_window_to_widget_coords(tree, 0, 0, &x, &headerBottom);
        if (search->selectedRow() >= 0) {
          GdkRectangle cell;
          GtkTreePath *path = gtk_tree_path_new_from_indices(search->selectedRow(), -1);
          gtk_tree_view_get_background_area(tree, path, nullptr, &cell);
          gtk_tree_path_free(path);
          gtk_tree_view_convert_bin_window_to_widget_coords(tree, 0, cell.y, &x, &rowTop);
        }
        const int selected = search->selectedRow();
        std::printf(" search %.0f rows %d-%d of %d selected %d", v ? gtk_adjustment_get_value(v) : 0.0, first, last,
                    search->numberOfRows(), selected);
        if (selected >= 0) {
          std::printf(selected >= first && selected <= last ? " shown" : " not shown");
          std::printf(rowTop >= headerBottom ? " below the header" : " under the header");
        }
      }
      std::printf("\n");
      std::fflush(stdout);
      return true;
    }
    // check-black: the whole window as the server shows it.
    plat::GtkViewHost &host = gw->host();
    plat::ImageRef shown;
    if (!wc::runUntilPainted(host) || !(shown = wc::readBack(host.widget()))) {
      std::fprintf(stderr, "zzapp: the window showed nothing to read back\n");
      return false;
    }
    long long lit = 0;
    for (int y = 0; y < shown->pixelHeight(); ++y)
      for (int x = 0; x < shown->pixelWidth(); ++x) lit += (shown->pixel(x, y) & 0xFFFFFF) != 0;
    std::printf("window black: %lld of %d x %d pixels lit\n", lit, shown->pixelWidth(), shown->pixelHeight());
    std::fflush(stdout);
    return true;
  }

  // type, right-click, menu-item, press-drag: input to the key window
  // through GDK as a user gives it.
  bool inputStep(const std::string &verb, const std::string &rest) {
    std::shared_ptr<WindowController> c = openedWindow();
    plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
    if (!gw) return std::fprintf(stderr, "zzapp: no document window for \"%s\"\n", verb.c_str()), false;
    GtkWidget *area = gw->host().drawingArea();
    std::istringstream in(rest);
    if (verb == "type") {
      std::string field, text;
      in >> field;
      std::getline(in >> std::ws, text);
      if (!typeIntoField(peer, *c, field, text))
        return std::fprintf(stderr, "zzapp: type page|zoom TEXT could not be typed\n"), false;
      return true;
    }
    if (verb == "right-click") {
      double x = 0, y = 0;
      if (!(in >> x >> y) || !wc::press(area, {x, y}, 3) || !wc::press(area, {x, y}, 3, false))
        return std::fprintf(stderr, "zzapp: right-click X Y could not be clicked\n"), false;
      // The menu pops up as GTK hands over the release.
      if (GtkWidget *menu = shownMenu(area)) menusShown.push_back(menuWidgetText(menu));
      return true;
    }
    if (verb == "menu-item") {
      GtkWidget *menu = shownMenu(area);
      if (!menu) return std::fprintf(stderr, "zzapp: menu-item %s: no menu is shown\n", rest.c_str()), false;
      GtkWidget *item = menuItemTitled(menu, rest);
      if (!item) return std::fprintf(stderr, "zzapp: no enabled item \"%s\" in the menu shown\n", rest.c_str()), false;
      gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(item)), item, TRUE);
      return true;
    }
    if (!pressAndDrag(area, pointsOf(rest)))
      return std::fprintf(stderr, "zzapp: press-drag X,Y X,Y... could not be dragged\n"), false;
    return true;
  }

  void finish(int code) {
    status = code;
    // An alert still up runs its own modal loop, which would keep the
    // application from ending: each is closed as a window manager would.
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free(tops);
    plat::Application::shared().terminate();
  }

  // print FIRST LAST [landscape] -o OUT: the print dialog shown as the
  // window's sheet, starting from these settings, and answered OK once GTK
  // has selected its "Print to File" printer; the next step runs when the
  // job has ended.
  void print(const std::string &args) {
    std::shared_ptr<WindowController> c = openedWindow();
    std::istringstream in(args);
    plat::PrintInfo &info = WindowPrinting::sharedPrintInfo();
    int first = 0, last = 0;
    if (!c || !(in >> first >> last)) {
      std::fprintf(stderr, "zzapp: print FIRST LAST [landscape] -o OUT.pdf, with a document open\n");
      return finish(1);
    }
    info.orientation = plat::PrintOrientation::Portrait;
    for (std::string w; in >> w;) {
      if (w == "landscape") info.orientation = plat::PrintOrientation::Landscape;
      else if (w == "-o") in >> info.outputPath;
    }
    info.ranges = {{first, last}};
    info.printerName = "Print to File";
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    c->printing()->onJobEnd = [this, first, last](bool ok) {
      std::printf("print %d %d: %s\n", first, last, ok ? "done" : "failed");
      std::fflush(stdout);
      plat::MainLoop::main().post([this] { step(); });
    };
    c->printDocument();
    answerPrintDialog(0);
  }

  // OK, once the dialog is there with a printer (a work budget of polls).
  void answerPrintDialog(int polls) {
    GtkPrintUnixDialog *dialog = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        dialog = GTK_PRINT_UNIX_DIALOG(l->data);
    g_list_free(tops);
    if (dialog && gtk_print_unix_dialog_get_selected_printer(dialog)) {
      // The orientation as the user would choose it in the dialog (the
      // printer's selection set the page up anew).
      GtkPageSetup *setup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(dialog));
      gtk_page_setup_set_orientation(setup,
                                     WindowPrinting::sharedPrintInfo().orientation == plat::PrintOrientation::Landscape
                                         ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                         : GTK_PAGE_ORIENTATION_PORTRAIT);
      gtk_print_unix_dialog_set_page_setup(dialog, setup);
      g_object_unref(setup);
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      return;
    }
    if (polls > 400) {
      std::fprintf(stderr, "zzapp: no print dialog with a printer to answer\n");
      return finish(1);
    }
    plat::MainLoop::main().postAfter(0.05, [this, polls] { answerPrintDialog(polls + 1); });
  }

  // answer BUTTON [TEXT]: the next alert is answered as a user would, the
  // text typed into its field first, then the button clicked; one already
  // up (a document opened before this step) is answered at once.
  void answerAlerts(const std::string &args) {
    std::istringstream in(args);
    std::string button, text;
    in >> button;
    const bool typed = bool(std::getline(in >> std::ws, text));
    answers.push_back([button, text, typed](GtkWidget *dialog) {
      // What the user reads before answering.
      gchar *message = nullptr, *secondary = nullptr;
      g_object_get(dialog, "text", &message, "secondary-text", &secondary, nullptr);
      std::printf("alert shown: \"%s\" \"%s\"\n", message ? message : "", secondary ? secondary : "");
      std::fflush(stdout);
      g_free(message);
      g_free(secondary);
      if (GtkWidget *entry = typed ? entryBelow(dialog) : nullptr) {
        int at = 0;
        gtk_editable_insert_text(GTK_EDITABLE(entry), text.c_str(), int(text.size()), &at);
      }
      for (int response = 0;; ++response) {
        GtkWidget *b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        if (!b) break;
        const char *label = gtk_button_get_label(GTK_BUTTON(b));
        if (label && button == label) return gtk_button_clicked(GTK_BUTTON(b));
      }
      std::fprintf(stderr, "zzapp: the alert has no button \"%s\"\n", button.c_str());
      gtk_dialog_response(GTK_DIALOG(dialog), 0);
    });
    // One already up was counted when it showed.
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l && !answers.empty(); l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) answer(GTK_WIDGET(l->data));
    g_list_free(tops);
  }

  static GtkWidget *entryBelow(GtkWidget *w) {
    if (GTK_IS_ENTRY(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next) found = entryBelow(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
  }

  // modal-key K: a key to the modal window running; compare-modal: that
  // window against the snapshot of its views (with -o OUT also written to
  // OUT.modal.png); state-image NAME: the state
  // image shown and held half-way through its fade, so that the window and
  // the snapshot show the same frame.
  bool presenterStep(const std::string &verb, const std::string &rest) {
    if (verb == "state-image") {
      std::shared_ptr<WindowController> c = openedWindow();
      if (!c) return std::fprintf(stderr, "zzapp: no document window for state-image\n"), false;
      DIDAZView &v = *c->getPDFView();
      v.displayState(rest);
      std::shared_ptr<plat::View> shown = v.subviews().empty() ? nullptr : v.subviews().back();
      if (!std::dynamic_pointer_cast<UIImageView>(shown))
        return std::fprintf(stderr, "zzapp: no state image \"%s\"\n", rest.c_str()), false;
      plat::Layer &layer = *shown->layer();
      const double start = layer.localTime(plat::Clock::current().now());
      layer.setSpeed(0);
      layer.setTimeOffset(start + DIDAZView::stateImageFade / 2);
      return true;
    }
    std::shared_ptr<plat::Window> modal = plat::Application::shared().modalWindow();
    plat::GtkDocumentWindow *gw = modal ? peer.documentWindowOf(*modal) : nullptr;
    if (!gw) return std::fprintf(stderr, "zzapp: no modal window for %s\n", verb.c_str()), false;
    if (verb == "modal-key") {
      // Through GDK's test functions, as a keyboard would.
      const std::string n = plat::text::toLower(rest);
      guint keyval = n == "right"    ? GDK_KEY_Right
                     : n == "left"   ? GDK_KEY_Left
                     : n == "up"     ? GDK_KEY_Up
                     : n == "down"   ? GDK_KEY_Down
                     : n == "return" ? GDK_KEY_Return
                     : n == "escape" ? GDK_KEY_Escape
                                     : 0;
      if (!keyval && g_utf8_validate(rest.c_str(), -1, nullptr) && g_utf8_strlen(rest.c_str(), -1) == 1)
        keyval = gdk_unicode_to_keyval(g_utf8_get_char(rest.c_str()));
      if (!keyval || !wc::key(gw->host().drawingArea(), keyval))
        return std::fprintf(stderr, "zzapp: modal-key %s could not be sent\n", rest.c_str()), false;
      return true;
    }
    plat::GtkViewHost &host = gw->host();
    plat::Layer &root = *modal->contentView()->layer();
    plat::ImageRef shown;
    if (!wc::runUntilPainted(host) || !(shown = wc::readBack(host.widget())))
      return std::fprintf(stderr, "zzapp: the modal window showed nothing to read back\n"), false;
    plat::ImageRef expected = plat::Compositor::snapshot(root, modal->contentSize(), host.scale(), true);
    wc::Difference d = expected ? wc::compare(*expected, *shown) : wc::Difference{};
    if (!out.empty()) {
      std::optional<std::string> png = shown->pngData();
      std::ofstream file(out + ".modal.png", std::ios::binary | std::ios::trunc);
      if (png) file.write(png->data(), static_cast<std::streamsize>(png->size()));
    }
    if (!d.sameSize || d.pixels) {
      std::fprintf(stderr, "zzapp: the modal window differs from its snapshot (%s, %lld pixels, up to %d levels)\n",
                   d.sameSize ? "same size" : "another size", static_cast<long long>(d.pixels), d.largest);
      return false;
    }
    std::printf("modal window and snapshot agree at scale %d (%d x %d pixels)\n", host.scale(), shown->pixelWidth(),
                shown->pixelHeight());
    std::fflush(stdout);
    return true;
  }

  // The document browser, run modally from the document window: the steps
  // after "files" run inside its run (each posted), its keys through GDK,
  // and dump-browser also compares the browser's window with its snapshot.
  void browserStep(const std::string &verb, const std::string &rest) {
    if (verb == "files") {
      std::shared_ptr<WindowController> c = openedWindow();
      if (!c) {
        std::fprintf(stderr, "zzapp: files: no document window\n");
        return finish(1);
      }
      plat::MainLoop::main().post([this] { step(); });
      const int code = runDocumentBrowser(c);
      std::printf("browser: closed with %d\n", code);
      std::fflush(stdout);
      return;
    }
    std::shared_ptr<plat::Window> w = plat::Application::shared().modalWindow();
    auto browser = w ? std::dynamic_pointer_cast<ZOFilesWindowController>(w->windowController()) : nullptr;
    plat::GtkDocumentWindow *gw = browser ? peer.documentWindowOf(*w) : nullptr;
    if (!gw) {
      std::fprintf(stderr, "zzapp: the document browser is not shown\n");
      return finish(1);
    }
    if (verb == "browser-key") {
      static const struct {
        const char *name;
        unsigned keyval;
      } keys[] = {{"up", GDK_KEY_Up},       {"down", GDK_KEY_Down},     {"left", GDK_KEY_Left},
                  {"right", GDK_KEY_Right}, {"return", GDK_KEY_Return}, {"escape", GDK_KEY_Escape}};
      unsigned keyval = rest.size() == 1 ? gdk_unicode_to_keyval(static_cast<unsigned char>(rest[0])) : 0;
      for (const auto &k : keys)
        if (rest == k.name) keyval = k.keyval;
      if (!keyval || !wc::key(gw->host().widget(), keyval)) {
        std::fprintf(stderr, "zzapp: browser-key %s cannot be sent\n", rest.c_str());
        return finish(1);
      }
      // GTK has handed the key to the browser's window, which handled it there.
      plat::MainLoop::main().post([this] { step(); });
      return;
    }
    std::fputs(browser->dump().c_str(), stdout);
    plat::GtkViewHost &host = gw->host();
    plat::Layer &root = *w->contentView()->layer();
    const plat::Size size = w->contentSize();
    plat::ImageRef shown;
    if (!wc::runUntilPainted(host) || !(shown = wc::readBack(host.widget()))) {
      std::fprintf(stderr, "zzapp: the browser showed nothing to read back\n");
      return finish(1);
    }
    plat::ImageRef expected = plat::Compositor::snapshot(root, size, host.scale(), true);
    // The window's content fills the screen and the menu bar above it pushes
    // its last rows off the screen, where the server keeps no pixels.
    int x = 0, y = 0, hx = 0, hy = 0;
    GtkWidget *top = gtk_widget_get_toplevel(host.widget());
    gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
    gtk_widget_translate_coordinates(host.widget(), top, 0, 0, &hx, &hy);
    y += hy;
    const int below =
        std::max(0, static_cast<int>((y + size.height - plat::Screen::main().frame().maxY()) * host.scale()));
    wc::Difference d = expected
                           ? wc::compare(*expected, *shown, 0, shown->pixelHeight() - below, shown->pixelWidth(), below)
                           : wc::Difference{};
    if (!d.sameSize || d.pixels)
      std::printf("browser window differs from its snapshot (%d x %d pixels, %lld differ by up to %d)\n",
                  shown->pixelWidth(), shown->pixelHeight(), static_cast<long long>(d.pixels), d.largest);
    else
      std::printf("browser window and snapshot agree at scale %d (%d x %d pixels, %d rows below the screen)\n",
                  host.scale(), shown->pixelWidth(), shown->pixelHeight(), below);
    std::fflush(stdout);
    plat::MainLoop::main().post([this] { step(); });
  }

  // The next step once the view is at rest: the documents given opened and
  // the key one loaded, nothing in its view moving, loading or deferred
  // (AppSession::unsettled). Input sent before then could be refused as
  // busy, and a dump would read a state on its way. Polled with a work
  // budget; the run fails naming what did not settle.
  void settleThenStep(int polls) {
    // An input the reader refuses opens no window but raises an alert: the
    // steps go on to it.
    std::string why = documentsGiven && !openedWindow() && !alertUp() ? "no document window opened" : "";
    for (const auto &d : plat::DocumentController::shared().documents())
      for (const auto &controller : d->windowControllers())
        if (auto w = std::dynamic_pointer_cast<WindowController>(controller); w && why.empty())
          why = AppSession::unsettled(*w);
    if (why.empty()) return step();
    if (polls >= settlePolls) {
      std::fprintf(stderr, "zzapp: before step %zu: the view did not come to rest: %s\n", next + 1, why.c_str());
      return finish(1);
    }
    plat::MainLoop::main().postAfter(settlePoll, [this, polls] { settleThenStep(polls + 1); });
  }

  void step() {
    if (next == steps.size()) {
      // Until a document has opened (a work budget of polls), unless the
      // inputs raised alerts instead.
      if (!openedWindow() && (!alertsShown || !answers.empty()) && ++polls < 400) {
        plat::MainLoop::main().postAfter(0.05, [this] { step(); });
        return;
      }
      if (!openedWindow() && alertsShown) {
        std::printf("no document window, alerts shown: %d\n", alertsShown);
        std::fflush(stdout);
        return finish(0);
      }
      return finish(compareWindow(peer, scale, out));
    }
    std::istringstream in(steps[next++]);
    std::string verb, rest;
    in >> verb;
    std::getline(in >> std::ws, rest);
    // wait S: after S seconds, by when every step the application deferred
    // by up to S has run (the loop runs tasks in the order they fall due),
    // then until the view is at rest; settle: at rest after what the steps
    // before posted.
    if (verb == "wait") {
      plat::MainLoop::main().postAfter(std::atof(rest.c_str()), [this] { settleThenStep(0); });
      return;
    }
    if (verb == "settle") {
      plat::MainLoop::main().post([this] { settleThenStep(0); });
      return;
    }
    if (verb == "print") return print(rest);
    if (verb == "check-print") {
      std::istringstream args(rest);
      std::string file;
      int first = 0;
      std::shared_ptr<WindowController> c = openedWindow();
      if (!(args >> file >> first) || !c) {
        std::fprintf(stderr, "zzapp: check-print OUT.pdf FIRST, with a document open\n");
        return finish(1);
      }
      std::fputs(printCheck(*c, file, first).c_str(), stdout);
      std::fflush(stdout);
      return step();
    }
    if (verb == "check-page") {
      std::istringstream args(rest);
      int page = 0;
      plat::Rect area;
      std::shared_ptr<WindowController> c = openedWindow();
      plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
      if (!(args >> page >> area.origin.x >> area.origin.y >> area.size.width >> area.size.height) || !gw) {
        std::fprintf(stderr, "zzapp: check-page PAGE X Y W H, with a document open\n");
        return finish(1);
      }
      // What the window shows, tiles drawn at its scale first.
      plat::Compositor::snapshot(*c->window()->contentView()->layer(), c->window()->contentSize(), gw->host().scale(),
                                 true);
      plat::ImageRef shown;
      if (!wc::runUntilPainted(gw->host()) || !(shown = wc::readBack(gw->host().widget()))) {
        std::fprintf(stderr, "zzapp: the window showed nothing to read back\n");
        return finish(1);
      }
      std::fputs(pageCheck(*c, *shown, gw->host().scale(), page, area).c_str(), stdout);
      std::fflush(stdout);
      return step();
    }
    if (verb == "dump-editor") {
      // Where GTK shows the focused editor against the field it edits.
      std::shared_ptr<WindowController> c = openedWindow();
      plat::GtkDocumentWindow *gw = c ? peer.documentWindowOf(*c->window()) : nullptr;
      auto *editor = c ? dynamic_cast<plat::NativeView *>(c->window()->firstResponder()) : nullptr;
      auto *shown = editor ? dynamic_cast<plat::GtkNativePeer *>(editor->peer()) : nullptr;
      plat::View *field = editor ? editor->superview() : nullptr;
      if (!gw || !shown || !field || !wc::runUntilPainted(gw->host())) {
        std::fprintf(stderr, "zzapp: no editor shown for \"dump-editor\"\n");
        return finish(1);
      }
      const plat::Rect box = field->convertRectToView(field->bounds(), c->window()->contentView().get());
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(shown->widget(), gw->host().drawingArea(), 0, 0, &x, &y);
      GtkAllocation a;
      gtk_widget_get_allocation(shown->widget(), &a);
      const double off = std::max({std::fabs(x - box.origin.x), std::fabs(y - box.origin.y),
                                   std::fabs(x + a.width - box.maxX()), std::fabs(y + a.height - box.maxY())});
      std::printf("editor: at %d %d size %d %d; field: at %.1f %.1f size %.1f %.1f; %s\n", x, y, a.width, a.height,
                  box.origin.x, box.origin.y, box.size.width, box.size.height,
                  off <= 1 ? "the editor covers the field" : "the editor is off the field");
      std::fflush(stdout);
      return step();
    }
    if (verb == "files" || verb == "browser-key" || verb == "dump-browser") return browserStep(verb, rest);
    if (verb == "url") {
      DIDAZApplicationDelegate::handleURLEvent(rest);
    } else if (verb == "menu") {
      if (!DIDAZApplication::performAction(rest))
        std::fprintf(stderr, "zzapp: the action %s did nothing\n", rest.c_str());
    } else if (verb == "key" || verb == "click" || verb == "stroke") {
      std::shared_ptr<WindowController> c = openedWindow();
      if (!c) {
        std::fprintf(stderr, "zzapp: no document window for \"%s\"\n", verb.c_str());
        return finish(1);
      }
      if (verb == "key") sendKey(*c->window(), rest);
      else if (verb == "click") {
        double x = 0, y = 0;
        std::istringstream in(rest);
        in >> x >> y;
        sendStroke(*c->window(), {{x, y}});
      } else {
        sendStroke(*c->window(), pointsOf(rest));
      }
    } else if (verb == "press" || verb == "dump-display") {
      std::shared_ptr<WindowController> c = openedWindow();
      if (!c) {
        std::fprintf(stderr, "zzapp: no document window for \"%s\"\n", verb.c_str());
        return finish(1);
      }
      if (verb == "dump-display") {
        std::fputs(AppSession::displayDump(*c).c_str(), stdout);
        std::fflush(stdout);
      } else if (!pressKey(peer, *c, rest)) {
        std::fprintf(stderr, "zzapp: the key \"%s\" could not be pressed\n", rest.c_str());
        return finish(1);
      }
    } else if (verb == "color") {
      double r = 0, g = 0, b = 0, a = 1;
      char comma = 0;
      std::istringstream in(rest);
      in >> r >> comma >> g >> comma >> b >> comma >> a;
      plat::ColorPanel::shared().peerColorChanged(plat::Color::rgb(r, g, b, a));
    } else if (verb == "width" || verb == "eraser") {
      std::shared_ptr<WindowController> c = openedWindow();
      auto accessory = c ? c->commands()->accessory() : nullptr;
      if (!accessory) {
        std::fprintf(stderr, "zzapp: no ink accessory for \"%s\"\n", verb.c_str());
        return finish(1);
      }
      if (verb == "width") {
        accessory->boardWidthSlider()->setDoubleValue(std::atof(rest.c_str()));
        accessory->boardWidthSlider()->sendAction();
      } else {
        accessory->eraserAnnotationButton()->setState(rest == "on" ? 1 : 0);
        accessory->eraserAnnotationButton()->sendAction();
      }
    } else if (verb == "tab" || verb == "find") {
      std::shared_ptr<WindowController> c = openedWindow();
      ZOTextSearchView *search = c ? c->searchPanel() : nullptr;
      int tab = 0;
      while (tab < SideColumn::tabCount && rest != SideColumn::tabNames[tab]) ++tab;
      if (!c || (verb == "find" && !search) || (verb == "tab" && tab == SideColumn::tabCount)) {
        std::fprintf(stderr, "zzapp: no document window or panel for \"%s %s\"\n", verb.c_str(), rest.c_str());
        return finish(1);
      }
      if (verb == "find") {
        search->findWords(rest);
      } else {
        plat::Button &b = *c->sideColumn()->button(static_cast<SideColumn::Tab>(tab));
        b.setState(b.state() ? 0 : 1);
        b.sendAction();
      }
    } else if (verb == "drag" || verb == "drop" || verb == "drag-exit") {
      if (!dragStep(verb, rest)) return finish(1);
    } else if (verb == "type" || verb == "right-click" || verb == "menu-item" || verb == "press-drag") {
      if (!inputStep(verb, rest)) return finish(1);
    } else if (verb == "answer") {
      answerAlerts(rest);
    } else if (verb == "modal-key" || verb == "compare-modal" || verb == "state-image") {
      if (!presenterStep(verb, rest)) return finish(1);
    } else if (std::optional<bool> done = dialogStep(verb, rest)) {
      if (!*done) return finish(1);
    } else if (verb == "wheel" || verb == "smooth-wheel" || verb == "dump-scroll" || verb == "check-black") {
      if (!scrollStep(verb, rest)) return finish(1);
    } else if (verb == "check") {
      // The window as it is now against its snapshot; the run goes on when they
      // agree. A window still taking in what arrived (a thumbnail, a search's
      // page) gets a few more frames.
      int code = 1;
      for (int attempt = 0; attempt < checkAttempts && code; ++attempt) code = compareWindow(peer, scale, out);
      if (code) return finish(code);
      std::fflush(stdout);
    } else if (verb == "expand") {
      std::shared_ptr<WindowController> c = openedWindow();
      auto *outline = c ? dynamic_cast<ZOOutlinesView *>(&c->sideColumn()->panel(SideColumn::outline)) : nullptr;
      const int row = std::atoi(rest.c_str());
      if (!outline || row < 0 || row >= outline->numberOfRows()) {
        std::fprintf(stderr, "zzapp: no outline row for \"expand %s\"\n", rest.c_str());
        return finish(1);
      }
      outline->expandRow(row);
    } else if (verb == "dump") {
      // Once a document has opened or an alert said why none did (the same
      // work budget as at the end).
      if (!openedWindow() && (!alertsShown || !answers.empty()) && !alertUp() && ++polls < 400) {
        --next;
        plat::MainLoop::main().postAfter(0.05, [this] { step(); });
        return;
      }
      for (const auto &d : plat::DocumentController::shared().documents())
        for (const auto &c : d->windowControllers())
          if (auto w = std::dynamic_pointer_cast<WindowController>(c))
            if (plat::GtkDocumentWindow *gw = peer.documentWindowOf(*w->window())) {
              const char *icon = gtk_window_get_icon_name(GTK_WINDOW(gw->widget()));
              std::printf("window: title \"%s\" count \"%s\" icon \"%s\"", w->window()->title().c_str(),
                          w->countLabel->text().c_str(), icon ? icon : "");
              // The zoom field as GTK's entry shows it, against the view's zoom.
              std::shared_ptr<DIDAZDocument> d = w->pdfDoc();
              std::shared_ptr<LMScrollView> scroll = d && d->player() ? d->player()->scrollView() : nullptr;
              const std::string field = w->zoomField->text();
              if (scroll && !field.empty()) {
                const std::string view = std::to_string(static_cast<int>(scroll->zoomScale() * 100)) + "%";
                if (field == view) std::printf(" zoom field \"%s\" shows the view's zoom", field.c_str());
                else std::printf(" zoom field \"%s\" but the view is at %s", field.c_str(), view.c_str());
              }
              std::printf("\n");
              std::fputs(AppSession::dumpPresenter(*w).c_str(), stdout);
              std::fputs(AppSession::displayDump(*w).c_str(), stdout);
            }
      for (; menusDumped < menusShown.size(); ++menusDumped) std::printf("menu:%s\n", menusShown[menusDumped].c_str());
      // The clipboard as another program reads it through the server.
      if (DesktopClient *d = desktopClient())
        if (std::optional<std::string> text = d->clipboardText())
          std::printf("pasteboard \"%s\"\n", AppSession::printable(*text).c_str());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "zzapp: \"%s\" runs headless only\n", verb.c_str());
      return finish(1);
    }
    plat::MainLoop::main().post([this] { step(); });
  }
};

} // namespace

int runWindow(const std::vector<std::string> &steps, const std::vector<std::string> &files, int scale,
              const std::string &out, const std::string &documents) {
  // Home, caches, configuration and Documents of this run only.
  char dir[] = "/tmp/zzapp-window-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  for (const char *name : {"cache", "config", "data", "Documents"})
    std::filesystem::create_directories(root + "/" + name);
  setenv("HOME", dir, 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << root << "/Documents\"\n";
  if (!copyDocuments(documents, root + "/Documents")) return 1;

  plat::Platform::initialize({});
  int status = 1;
  {
    plat::GtkApplicationPeer peer("org.zezevo.zzapp");
    auto delegate = std::make_shared<DIDAZApplicationDelegate>();
    DIDAZApplication::install(delegate);
    Runner runner{peer, steps, 0, scale, out};
    runner.documentsGiven = !files.empty();
    peer.onAlertShown = [&runner](GtkWidget *dialog) { runner.answer(dialog); };
    peer.setOnLaunched([&runner] { plat::MainLoop::main().post([&runner] { runner.step(); }); });
    std::vector<std::string> args = {"zzapp"};
    for (const std::string &f : files) args.push_back(f);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    int ran = peer.run(static_cast<int>(argv.size()), argv.data());
    status = ran ? ran : runner.status;
    resetApplicationState();
  }
  plat::Platform::shutdown();
  std::filesystem::remove_all(root);
  return status;
}
