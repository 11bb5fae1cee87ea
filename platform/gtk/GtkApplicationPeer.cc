#include "platform/gtk/GtkApplicationPeer.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/app/Alert.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/PrintSession.h"
#include "platform/app/RecentDocuments.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkColorPanelPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkMenus.h"
#include "platform/gtk/GtkPasteboardPeer.h"
#include "platform/gtk/GtkPrintPeer.h"
#include "platform/gtk/GtkRecentDocumentsPeer.h"

namespace plat {

GtkApplicationPeer::GtkApplicationPeer(const std::string &applicationId) {
  gapp = gtk_application_new(applicationId.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(gapp, "startup", G_CALLBACK(onStartup), this);
  g_signal_connect(gapp, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(gapp, "open", G_CALLBACK(onOpen), this);
  Application::shared().setPeer(this);
}

void GtkApplicationPeer::installServices() {
  if (pasteboard) return;
  pasteboard = std::make_unique<GtkPasteboardPeer>();
  recent = std::make_unique<GtkRecentDocumentsPeer>();
  colorPanel = std::make_unique<GtkColorPanelPeer>();
  printing = std::make_unique<GtkPrintPeer>(this);
  Pasteboard::general().setPeer(pasteboard.get());
  RecentDocuments::shared().setPeer(recent.get());
  ColorPanel::shared().setPeer(colorPanel.get());
  PrintSession::setPeer(printing.get());
}

GtkApplicationPeer::~GtkApplicationPeer() {
  windows.clear();
  if (pasteboard) {
    Pasteboard::general().setPeer(nullptr);
    RecentDocuments::shared().setPeer(nullptr);
    ColorPanel::shared().setPeer(nullptr);
    PrintSession::setPeer(nullptr);
  }
  if (Application::shared().peer() == this) Application::shared().setPeer(nullptr);
  g_signal_handlers_disconnect_by_data(gapp, this);
  g_object_unref(gapp);
}

int GtkApplicationPeer::run(int argc, char **argv) {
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
    peer->held = true;
    peer->started = true;
    peer->installServices();
    Application::shared().finishLaunching();
    if (peer->launched) peer->launched();
  });
}

void GtkApplicationPeer::onActivate(GtkApplication *, void *) {}

void GtkApplicationPeer::onOpen(GtkApplication *, void *files, int count, const char *, void *) {
  gtkguard::run("application open", [&] {
    std::vector<std::string> urls;
    auto **list = static_cast<GFile **>(files);
    for (int i = 0; i < count; ++i) {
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
  if (!window || documentWindowOf(*window)) return;
  windows.push_back(std::make_unique<GtkDocumentWindow>(window, url, Application::shared().mainMenu()));
  gtk_application_add_window(gapp, GTK_WINDOW(windows.back()->widget()));
  windows.back()->show();
}

void GtkApplicationPeer::dropWindow(const Window &window) {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto &w) { return w->window().get() == &window; });
  if (it == windows.end()) return;
  // Not inside the GTK signal that may have led here.
  std::shared_ptr<GtkDocumentWindow> gone(std::move(*it));
  windows.erase(it);
  MainLoop::main().post([gone] {});
}

GtkDocumentWindow *GtkApplicationPeer::documentWindowOf(const Window &window) const {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto &w) { return w->window().get() == &window; });
  return it == windows.end() ? nullptr : it->get();
}

namespace {

GtkWidget *makeDialog(const Alert &alert, GtkWindow *parent) {
  GtkMessageType type = alert.alertStyle() == AlertStyle::Critical        ? GTK_MESSAGE_ERROR
                        : alert.alertStyle() == AlertStyle::Informational ? GTK_MESSAGE_INFO
                                                                          : GTK_MESSAGE_WARNING;
  GtkWidget *dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                             GTK_BUTTONS_NONE, "%s", alert.messageText().c_str());
  if (!alert.informativeText().empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText().c_str());
  std::vector<std::string> titles = alert.buttonTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(dialog), titles[i].c_str(), int(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  return dialog;
}

// Buttons answer by index; a dialog closed another way answers abort.
int answerOf(int response) {
  return response >= 0 ? Alert::AlertFirstButtonReturn + response : Application::ModalResponseAbort;
}

GtkWindow *toplevelOf(GtkApplicationPeer &peer, Window *window) {
  GtkDocumentWindow *w = window ? peer.documentWindowOf(*window) : nullptr;
  return w ? GTK_WINDOW(w->widget()) : nullptr;
}

} // namespace

int GtkApplicationPeer::runAlert(const Alert &alert, Window *parent) {
  GtkWidget *dialog = makeDialog(alert, toplevelOf(*this, parent));
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answerOf(response);
}

void GtkApplicationPeer::beginAlertSheet(const Alert &alert, Window &parent, std::function<void(int)> completion) {
  GtkWidget *dialog = makeDialog(alert, toplevelOf(*this, &parent));
  auto *held = new std::function<void(int)>(std::move(completion));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog *d, int response, gpointer data) {
        gtkguard::run("alert sheet", [&] {
          auto *f = static_cast<std::function<void(int)> *>(data);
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
  for (const auto &w : windows) w->setMainMenu(Application::shared().mainMenu());
}

void GtkApplicationPeer::quit() {
  if (held) g_application_release(G_APPLICATION(gapp));
  held = false;
  g_application_quit(G_APPLICATION(gapp));
}

} // namespace plat
