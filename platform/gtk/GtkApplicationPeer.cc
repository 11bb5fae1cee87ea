/*
 * Runs the application on GTK: GApplication's signals are passed to the shared Application, and
 * the GTK services are plugged into the platform classes that use them. Control enters at run; the
 * start-up signal installs the services first and then finishes launching, so launch code can
 * already use them. Document windows are owned in one list and found by the address of their
 * Window, which is how alerts and menus reach the GTK window they belong to. Alerts share one
 * dialog builder, whether they block or answer through a callback.
 */
#include "platform/gtk/GtkApplicationPeer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/app/Alert.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/FilePanel.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/PrintSession.h"
#include "platform/app/RecentDocuments.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkColorPanelPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkFilePanelPeer.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkMenus.h"
#include "platform/gtk/GtkPasteboardPeer.h"
#include "platform/gtk/GtkPrintPeer.h"
#include "platform/gtk/GtkRecentDocumentsPeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/view/Editor.h"
#include "platform/view/SystemColors.h"
#include "platform/view/ThemeIcons.h"
#include "platform/view/Window.h"

namespace plat {

GtkApplicationPeer::GtkApplicationPeer(const std::string &applicationId) {
  // Everything is drawn through Cairo image surfaces: without this GDK probes
  // GL when it opens the display, loading the GL stack (a second of the
  // launch and tens of MB) for nothing. A GDK_GL the user set is kept.
  g_setenv("GDK_GL", "disable", FALSE);
  // With HANDLES_OPEN, files on the command line arrive through "open" instead of being refused.
  gapp = gtk_application_new(applicationId.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(gapp, "startup", G_CALLBACK(onStartup), this);
  g_signal_connect(gapp, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(gapp, "open", G_CALLBACK(onOpen), this);
  Application::shared().setPeer(this);
}

void GtkApplicationPeer::installServices() {
  // The pasteboard peer doubles as the mark that the services are in place: a second call does
  // nothing, and the destructor tests the same pointer.
  if (pasteboard) return;
  pasteboard = std::make_unique<GtkPasteboardPeer>();
  recent = std::make_unique<GtkRecentDocumentsPeer>();
  colorPanel = std::make_unique<GtkColorPanelPeer>();
  printing = std::make_unique<GtkPrintPeer>(this);
  panels = std::make_unique<GtkFilePanelPeer>(this);
  // The classes get plain pointers while this object keeps ownership, so the destructor has to
  // take them back.
  Pasteboard::general().setPeer(pasteboard.get());
  SavePanel::setPeer(panels.get());
  RecentDocuments::shared().setPeer(recent.get());
  ColorPanel::shared().setPeer(colorPanel.get());
  PrintSession::setPeer(printing.get());
  readThemeColors();
}

namespace {

// The theme's icon of that name at the size and scale, symbolic ones in the
// text's dark grey; null when the theme has none.
ImageRef themeIcon(const std::string &name, double points, int scale) {
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  if (!theme || !gtk_icon_theme_has_icon(theme, name.c_str())) return nullptr;
  // FORCE_SIZE scales the icon to exactly points × scale: 16 points at scale 2 gives 32 pixels a
  // side.
  GtkIconInfo *info = gtk_icon_theme_lookup_icon_for_scale(theme, name.c_str(), int(std::lround(points)), scale,
                                                           GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) return nullptr;
  const GdkRGBA ink{0.2, 0.2, 0.2, 1};
  GdkPixbuf *pixbuf = gtk_icon_info_load_symbolic(info, &ink, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_object_unref(info);
  if (!pixbuf) return nullptr;
  ImageRef image;
  // Other pixel formats leave image null, which callers see as an icon the theme does not have.
  if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8)
    image = Image::fromPixels(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                              gdk_pixbuf_get_has_alpha(pixbuf) ? PixelLayout::Rgba : PixelLayout::Rgb,
                              gdk_pixbuf_read_pixels(pixbuf), std::size_t(gdk_pixbuf_get_rowstride(pixbuf)), scale);
  g_object_unref(pixbuf);
  return image;
}

} // namespace

void GtkApplicationPeer::readThemeColors() {
  themeicons::setLookup(themeIcon);
  // A throw-away widget's style context holds the theme's named colours.
  GtkWidget *probe = gtk_label_new(nullptr);
  // A new widget has a floating reference; sinking it makes it ours, so the unref at the end frees
  // the label.
  g_object_ref_sink(probe);
  GdkRGBA c{};
  // A theme without the named colour leaves the system colour as it was.
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(probe), "theme_selected_bg_color", &c))
    systemcolors::setSelectedControlColor(Color::rgb(c.red, c.green, c.blue, c.alpha));
  // Opaque: a view painted with it stands for a window's own background.
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(probe), "theme_bg_color", &c))
    systemcolors::setWindowBackgroundColor(Color::rgb(c.red, c.green, c.blue, 1));
  g_object_unref(probe);
}

GtkApplicationPeer::~GtkApplicationPeer() {
  // Windows go first, while the services and the GtkApplication they were made with still exist.
  windows.clear();
  themeicons::setLookup(nullptr);
  if (pasteboard) {
    Pasteboard::general().setPeer(nullptr);
    RecentDocuments::shared().setPeer(nullptr);
    ColorPanel::shared().setPeer(nullptr);
    PrintSession::setPeer(nullptr);
    SavePanel::setPeer(nullptr);
  }
  // Another peer may have been set since; that one is left in place.
  if (Application::shared().peer() == this) Application::shared().setPeer(nullptr);
  // Someone else may hold a reference to gapp, and its handlers carry this as a plain pointer, so
  // they go before the unref.
  g_signal_handlers_disconnect_by_data(gapp, this);
  g_object_unref(gapp);
}

int GtkApplicationPeer::run(int argc, char **argv) {
  // Blocks until the application ends. If another instance is already running under this id, the
  // files go there, and onStartup, which sets started, does not run here.
  int status = g_application_run(G_APPLICATION(gapp), argc, argv);
  // Done without a start-up of its own: another instance took the URLs.
  remote = !started && status == 0;
  return status;
}

void GtkApplicationPeer::onStartup(GtkApplication *app, void *self) {
  gtkguard::run("application start-up", [&] {
    auto *peer = static_cast<GtkApplicationPeer *>(self);
    // Up with no window open, until terminated.
    g_application_hold(G_APPLICATION(app));
    // Remembers the hold so that quit releases it exactly once.
    peer->held = true;
    peer->started = true;
    // Before finishLaunching, which may run code that needs the pasteboard, panels or theme
    // colours.
    peer->installServices();
    Application::shared().finishLaunching();
    if (peer->launched) peer->launched();
  });
}

// Connected although empty: GApplication warns when it is activated with no handler.
void GtkApplicationPeer::onActivate(GtkApplication *, void *) {}

// The files are handed on as one batch, in the order given.
void GtkApplicationPeer::onOpen(GtkApplication *, void *files, int count, const char *, void *) {
  gtkguard::run("application open", [&] {
    std::vector<std::string> urls;
    auto **list = static_cast<GFile **>(files);
    for (int i = 0; i < count; ++i) {
      // The returned string is ours: it is copied into urls and then freed.
      gchar *uri = g_file_get_uri(list[i]);
      if (uri) urls.emplace_back(uri);
      g_free(uri);
    }
    Application::shared().openURLs(urls);
  });
}

bool GtkApplicationPeer::runNested(const std::function<bool()> &done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
  return true;
}

void GtkApplicationPeer::showDocumentWindow(const std::shared_ptr<Window> &window, const std::string &url) {
  // A window already shown is left alone, so a Window has at most one GTK window here.
  if (!window || documentWindowOf(*window)) return;
  windows.push_back(std::make_unique<GtkDocumentWindow>(window, url, Application::shared().mainMenu()));
  // Ties the GTK window to the application, which GTK needs for application-wide actions and its
  // window list.
  gtk_application_add_window(gapp, GTK_WINDOW(windows.back()->widget()));
  windows.back()->show();
}

void GtkApplicationPeer::dropWindow(const Window &window) {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto &w) { return w->window().get() == &window; });
  if (it == windows.end()) return;
  // Not inside the GTK signal that may have led here.
  std::shared_ptr<GtkDocumentWindow> gone(std::move(*it));
  // The move left a null slot, and the searches in this class dereference each slot, so it must go
  // before anything else can run.
  windows.erase(it);
  // The task is empty: its capture keeps the window alive until the main loop has run and dropped
  // it. A shared_ptr is used because a lambda holding a unique_ptr could not be copied.
  MainLoop::main().post([gone] {});
}

// Null for a window not shown through showDocumentWindow. The list keeps ownership, so the pointer
// is good only until dropWindow.
GtkDocumentWindow *GtkApplicationPeer::documentWindowOf(const Window &window) const {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto &w) { return w->window().get() == &window; });
  return it == windows.end() ? nullptr : it->get();
}

namespace {

// The accessory's host, kept with the dialog: the view goes back to its
// owner, out of this window, when the dialog goes.
struct AccessoryHost {
  std::shared_ptr<Window> window;
  std::unique_ptr<GtkViewHost> host;
  ~AccessoryHost() {
    // The host goes first, so it does not see the content view being swapped under it.
    host.reset();
    if (window) window->setContentView(View::create());
  }
};

constexpr double maxIconPoints = 64;

// The icon at the widget's scale, no larger than maxIconPoints a side.
cairo_surface_t *iconSurface(const Image &icon, int scale) {
  double side = std::max(icon.size().width, icon.size().height);
  // Shrinks only. A 128 × 64 point icon gets fit 0.5, so 64 × 32 points, or 128 × 64 pixels at
  // scale 2.
  double fit = side > maxIconPoints ? maxIconPoints / side : 1;
  // At least one pixel a side: a 1000 × 1 icon would otherwise round to height 0.
  int w = std::max(1, int(std::lround(icon.size().width * fit * scale)));
  int h = std::max(1, int(std::lround(icon.size().height * fit * scale)));
  cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(out);
  // Each axis has its own factor, since w and h were rounded separately and the image must still
  // fill the surface.
  cairo_scale(cr, double(w) / icon.pixelWidth(), double(h) / icon.pixelHeight());
  cairo_set_source_surface(cr, icon.cairoSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Set after painting, which worked in plain pixels; set earlier, cairo would have applied the
  // scale to the drawing too.
  cairo_surface_set_device_scale(out, scale, scale);
  return out;
}

// Returns the dialog not yet shown. The caller must show it and destroy it, which also frees the
// accessory's host.
GtkWidget *makeDialog(const Alert &alert, GtkWindow *parent, GtkApplicationPeer &peer) {
  GtkMessageType type = alert.alertStyle() == AlertStyle::Critical        ? GTK_MESSAGE_ERROR
                        : alert.alertStyle() == AlertStyle::Informational ? GTK_MESSAGE_INFO
                                                                          : GTK_MESSAGE_WARNING;
  // Modal only with a parent to block. The "%s" keeps a percent sign in the message from being
  // read as a format.
  GtkWidget *dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                             GTK_BUTTONS_NONE, "%s", alert.messageText().c_str());
  if (!alert.informativeText().empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText().c_str());
  std::vector<std::string> titles = alert.buttonTitles();
  // The response id is the button's index, 0 or more, while GTK's own responses are negative;
  // answerOf relies on that split.
  for (std::size_t i = 0; i < titles.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(dialog), titles[i].c_str(), int(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  GtkWidget *messages = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  if (alert.icon()) {
    // Beside the text, where the dialog's own image would go.
    cairo_surface_t *surface = iconSurface(*alert.icon(), gtk_widget_get_scale_factor(dialog));
    GtkWidget *image = gtk_image_new_from_surface(surface);
    // The image widget holds its own reference to the surface.
    cairo_surface_destroy(surface);
    gtk_widget_set_name(image, "alert-icon");
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    // The message area's parent is the box that lays out image and text side by side; position 0
    // puts the icon before the text.
    GtkWidget *row = gtk_widget_get_parent(messages);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), image, 0);
    gtk_widget_show(image);
  }
  if (const std::shared_ptr<View> &view = alert.accessoryView()) {
    // Not owned by this function: the "destroy" handler below deletes it.
    auto *extra = new AccessoryHost;
    Size size = view->frame().size;
    extra->window = Window::create(size);
    extra->window->setContentView(view);
    extra->host = std::make_unique<GtkViewHost>(extra->window);
    GtkWidget *w = extra->host->widget();
    gtk_widget_set_name(w, "alert-accessory");
    // The view's frame fixes the size, with fractions of a point cut off: 99.5 asks for 99.
    gtk_widget_set_size_request(w, int(size.width), int(size.height));
    gtk_widget_set_halign(w, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(messages), w, FALSE, FALSE, 0);
    gtk_widget_show_all(w);
    // Gone as the dialog begins to go, while the host's widgets still live.
    // (Alerts always end destroyed, so it always goes.)
    g_signal_connect(dialog, "destroy",
                     G_CALLBACK(+[](GtkWidget *, gpointer data) { delete static_cast<AccessoryHost *>(data); }), extra);
    // A field under the text takes the keys at once.
    auto *initial = dynamic_cast<Editor *>(alert.initialFirstResponder().get());
    // The alert's chosen first responder wins if it is an Editor, then the accessory view itself
    // if it is one; otherwise focus is left alone.
    if (auto *editor = initial ? initial : dynamic_cast<Editor *>(view.get()))
      extra->window->makeFirstResponder(editor);
  }
  if (peer.onAlertShown) {
    // After the map, on a turn of its own: a modal run connects its answer
    // only once the dialog shows, and a hook may answer at once.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget *d, gpointer self) {
                       struct Shown {
                         GtkWidget *dialog;
                         GtkApplicationPeer *peer;
                       };
                       g_idle_add_full(
                           G_PRIORITY_DEFAULT_IDLE,
                           +[](gpointer data) -> gboolean {
                             auto *s = static_cast<Shown *>(data);
                             gtkguard::run("alert shown", [&] {
                               // Asked again because the dialog may have been closed, or the hook
                               // cleared, before the idle turn came.
                               if (gtk_widget_get_mapped(s->dialog) && s->peer->onAlertShown)
                                 s->peer->onAlertShown(s->dialog);
                             });
                             // One call per mapping.
                             return G_SOURCE_REMOVE;
                           },
                           new Shown{GTK_WIDGET(g_object_ref(d)), static_cast<GtkApplicationPeer *>(self)},
                           +[](gpointer data) {
                             // GLib calls this when the source goes, whether or not it has run.
                             // The reference taken with Shown keeps the dialog's memory valid
                             // until then, even if it was destroyed meanwhile.
                             auto *s = static_cast<Shown *>(data);
                             g_object_unref(s->dialog);
                             delete s;
                           });
                     }),
                     &peer);
  }
  return dialog;
}

// Buttons answer by index; a dialog closed another way answers abort.
int answerOf(int response) {
  // Button 1 gives AlertFirstButtonReturn + 1; closing the window gives GTK's -4, hence abort.
  return response >= 0 ? Alert::AlertFirstButtonReturn + response : Application::ModalResponseAbort;
}

// Null without a window or when it has no GTK window here; makeDialog then builds a dialog with no
// parent.
GtkWindow *toplevelOf(GtkApplicationPeer &peer, Window *window) {
  GtkDocumentWindow *w = window ? peer.documentWindowOf(*window) : nullptr;
  return w ? GTK_WINDOW(w->widget()) : nullptr;
}

} // namespace

int GtkApplicationPeer::runAlert(const Alert &alert, Window *parent) {
  GtkWidget *dialog = makeDialog(alert, toplevelOf(*this, parent), *this);
  // Runs a nested main loop until a response comes, so timers and other events are still handled
  // during the call.
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog standing, so it is destroyed here.
  gtk_widget_destroy(dialog);
  return answerOf(response);
}

void GtkApplicationPeer::beginAlertSheet(const Alert &alert, Window &parent, std::function<void(int)> completion) {
  GtkWidget *dialog = makeDialog(alert, toplevelOf(*this, &parent), *this);
  // On the heap because the answer comes after this method has returned. The closure's notify at
  // the end of the connect call deletes it when the handler goes with the dialog.
  auto *held = new std::function<void(int)>(std::move(completion));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog *d, int response, gpointer data) {
        gtkguard::run("alert sheet", [&] {
          auto *f = static_cast<std::function<void(int)> *>(data);
          // Called while the dialog still exists; it is destroyed just after. An empty completion
          // is allowed.
          if (*f) (*f)(answerOf(response));
        });
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, [](gpointer data, GClosure *) { delete static_cast<std::function<void(int)> *>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void GtkApplicationPeer::popUpMenu(const std::shared_ptr<Menu> &menu, Window &window, Point at) {
  if (GtkDocumentWindow *w = documentWindowOf(window)) gtkmenus::popUp(menu, w->host().drawingArea(), at);
  else log::warning("menu: the window has no GTK host to pop a menu up over");
}

void GtkApplicationPeer::mainMenuChanged() {
  // Windows shown later take the menu when they are built, so only the open ones need telling.
  for (const auto &w : windows) w->setMainMenu(Application::shared().mainMenu());
}

void GtkApplicationPeer::quit() {
  // A release without a matching hold is an error in GApplication, so a quit before start-up, or a
  // second one, skips it.
  if (held) g_application_release(G_APPLICATION(gapp));
  held = false;
  // Makes g_application_run return even with windows still open.
  g_application_quit(G_APPLICATION(gapp));
}

} // namespace plat
