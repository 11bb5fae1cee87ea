// The application on GTK: a GtkApplication (a GApplication with
// HANDLES_OPEN) that is unique per session bus, so a later launch hands its
// URLs to the running instance and exits; without a session bus every launch
// runs on its own. URLs from the command line or the desktop go to
// Application::openURLs. The application is held while it runs, so it stays
// up with no window open, until Application::terminate.
//
// Document windows are GtkDocumentWindows with the main menu; modal runs
// turn the default main context; alerts are GtkMessageDialogs, run in their
// own loop or attached to the parent window as a sheet, with the alert's
// icon beside the text (at most 64 points a side) and its accessory view in
// a view host under it; context menus pop up at the event's point over the
// window's view host. While it exists, the pasteboard, recent documents,
// the colour panel, the open and save panels and printing use their GTK
// peers. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Application.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkColorPanelPeer;
class GtkDocumentWindow;
class GtkFilePanelPeer;
class GtkPasteboardPeer;
class GtkPrintPeer;
class GtkRecentDocumentsPeer;

class GtkApplicationPeer : public ApplicationPeer {
public:
  // Becomes the application's peer.
  explicit GtkApplicationPeer(const std::string &applicationId);
  ~GtkApplicationPeer() override;
  GtkApplicationPeer(const GtkApplicationPeer &) = delete;
  GtkApplicationPeer &operator=(const GtkApplicationPeer &) = delete;

  // Runs until terminated: g_application_run's answer. The first instance
  // calls Application::finishLaunching at start-up and then the launched
  // hook; a later launch's URLs go to the first, and this call returns 0.
  int run(int argc, char **argv);
  // After start-up, in the first instance only.
  void setOnLaunched(std::function<void()> hook) { launched = std::move(hook); }
  // After run: true in a launch that handed its URLs to another instance.
  bool isRemote() const { return remote; }

  bool runNested(const std::function<bool()> &done) override;
  void showDocumentWindow(const std::shared_ptr<Window> &window, const std::string &url) override;
  void dropWindow(const Window &window) override;
  int runAlert(const Alert &alert, Window *parent) override;
  void beginAlertSheet(const Alert &alert, Window &parent, std::function<void(int)> completion) override;
  void popUpMenu(const std::shared_ptr<Menu> &menu, Window &window, Point at) override;
  void mainMenuChanged() override;
  void quit() override;

  // The GTK peers of the services, once GTK runs (done at start-up).
  void installServices();
  // The theme's colours for the views that follow it (the selection colour).
  static void readThemeColors();

  GtkDocumentWindow *documentWindowOf(const Window &window) const;
  GtkFilePanelPeer *filePanels() const { return panels.get(); }
  // Each alert dialog on the turn after it is mapped (tests and demos answer
  // it from here).
  std::function<void(GtkWidget *dialog)> onAlertShown;

private:
  static void onStartup(GtkApplication *app, void *self);
  static void onActivate(GtkApplication *app, void *self);
  static void onOpen(GtkApplication *app, void *files, int count, const char *hint, void *self);

  GtkApplication *gapp = nullptr;
  bool held = false;
  bool started = false;
  bool remote = false;
  std::function<void()> launched;
  std::vector<std::unique_ptr<GtkDocumentWindow>> windows;
  std::unique_ptr<GtkPasteboardPeer> pasteboard;
  std::unique_ptr<GtkRecentDocumentsPeer> recent;
  std::unique_ptr<GtkColorPanelPeer> colorPanel;
  std::unique_ptr<GtkPrintPeer> printing;
  std::unique_ptr<GtkFilePanelPeer> panels;
};

} // namespace plat
