// The application: its delegate's launch and termination hooks, the URLs the
// desktop or a later launch hands over, the key window, actions chosen in
// menus, and modal runs. What is shown goes through an ApplicationPeer: the
// GTK one (platform/gtk) or HeadlessApplicationPeer, whose dialogs answer
// from a script. Main thread only.
//
// openURLs checks each URL (checkOpenURL) and hands the good ones to the
// handler one per turn of the main loop, in order, so a long list never
// holds the loop; a bad one is logged and handed to the refused handler.
//
// runModal(window) turns the loop until stopModal gives its code; runs nest,
// and stopModal ends the innermost, so nested runs unwind in order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace plat {

class Alert;
class Menu;
class Window;
class WindowController;

class ApplicationDelegate {
public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  // False keeps the application running.
  virtual bool applicationShouldTerminate() { return true; }
  virtual void applicationWillTerminate() {}
};

// What a backing does for the application.
class ApplicationPeer {
public:
  virtual ~ApplicationPeer() = default;
  // Turns the main loop until done() holds; false when nothing is left that
  // could make it hold.
  virtual bool runNested(const std::function<bool()> &done) = 0;
  // Gives a document's window a host (menu bar, toolbar slot, view host) and shows it.
  virtual void showDocumentWindow(const std::shared_ptr<Window> &window, const std::string &url) = 0;
  // The window is gone: its host goes too.
  virtual void dropWindow(const Window &window) = 0;
  virtual int runAlert(const Alert &alert, Window *parent) = 0;
  virtual void beginAlertSheet(const Alert &alert, Window &parent, std::function<void(int)> completion) = 0;
  virtual void popUpMenu(const std::shared_ptr<Menu> &menu, Window &window, Point at) = 0;
  // The main menu changed.
  virtual void mainMenuChanged() {}
  // Ends the application's run.
  virtual void quit() {}
};

class Application {
public:
  static constexpr int ModalResponseStop = -1000;
  static constexpr int ModalResponseAbort = -1001;
  static constexpr int ModalResponseContinue = -1002;
  // URLs longer than this are refused: no scheme or path of ours comes near it.
  static constexpr std::size_t maxURLBytes = 32 * 1024;

  static Application &shared();

  ApplicationPeer *peer() const { return backing; }
  // The backing; null drops it. Not owned.
  void setPeer(ApplicationPeer *peer) { backing = peer; }

  std::shared_ptr<ApplicationDelegate> delegate() const { return appDelegate.lock(); }
  void setDelegate(std::weak_ptr<ApplicationDelegate> d) { appDelegate = std::move(d); }
  // The delegate's will- and did-finish hooks, in that order, once.
  void finishLaunching();
  // Asks the delegate; then its will-terminate hook and the peer's quit. False when refused.
  bool terminate();

  // Where accepted URLs go.
  void setOpenURLsHandler(std::function<void(const std::string &url)> handler) { urlHandler = std::move(handler); }
  // Told of each URL that openURLs refuses, with the reason.
  void setOpenURLRefusedHandler(std::function<void(const std::string &url, const std::string &why)> handler) {
    refusedHandler = std::move(handler);
  }
  void openURLs(const std::vector<std::string> &urls);

  std::shared_ptr<Window> keyWindow() const;
  // The key window's controller; null without a key window or controller.
  std::shared_ptr<WindowController> topMostController() const;

  const std::shared_ptr<Menu> &mainMenu() const { return menu; }
  void setMainMenu(std::shared_ptr<Menu> m);
  // Where chosen menu items' actions go; false from it means not handled.
  void setActionHandler(std::function<bool(const std::string &action)> handler) { actions = std::move(handler); }
  bool sendAction(const std::string &action);

  int runModal(const std::shared_ptr<Window> &window);
  void stopModal(int code = ModalResponseStop);
  // The window of the innermost modal run; null outside one.
  std::shared_ptr<Window> modalWindow() const;

  // Back to the state at start (tests).
  void reset();

private:
  struct ModalRun {
    std::shared_ptr<Window> window;
    std::optional<int> code;
  };
  ApplicationPeer *backing = nullptr;
  std::weak_ptr<ApplicationDelegate> appDelegate;
  bool launched = false;
  std::function<void(const std::string &)> urlHandler;
  std::function<void(const std::string &, const std::string &)> refusedHandler;
  std::function<bool(const std::string &)> actions;
  std::shared_ptr<Menu> menu;
  std::vector<ModalRun *> modalRuns;
};

// Why a URL handed to the application cannot be opened; nullopt when it can.
// Accepted: "didaz" and "zopdfs" URLs with a host, "zezevo" and "file" URLs
// naming an existing regular file, and absolute paths of one (made into file
// URLs by normalizeOpenURL).
std::optional<std::string> checkOpenURL(const std::string &url);
// An absolute path becomes a file URL; anything else is returned as it is.
std::string normalizeOpenURL(const std::string &url);

} // namespace plat
