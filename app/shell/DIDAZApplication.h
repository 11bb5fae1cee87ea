// The application's entry objects: the delegate makes the shared document
// controller and takes the URLs the desktop hands over; the application
// builds the main menu in code, removes "Duplicate", hides the items the
// current document's permissions forbid, and runs the menu actions
// (open, save, save as, close, quit, help, about). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/app/Application.h"

namespace plat {
class Menu;
} // namespace plat

class DIDAZApplicationDelegate : public plat::ApplicationDelegate {
public:
  // Makes the shared document controller.
  DIDAZApplicationDelegate();
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  // A window whose last save failed holds changes the file lacks: each such
  // window asks to save, discard or cancel first; a cancel (or a save that
  // fails again) keeps the application running.
  bool applicationShouldTerminate() override;

  // Standard error (where the log goes) appended to "console.log" in the
  // Documents folder from now on; false, and standard error as it was,
  // when that file cannot be had or is anything but a regular file of this
  // user's own (never followed through a link). Nothing calls it.
  static constexpr const char *consoleLogName = "console.log";
  static bool redirectConsoleLogToDocumentFolder();

  // One URL: "didaz" and "zopdfs" open (or, with close=true, close their
  // window), "zezevo" moves a local document into Documents and opens it,
  // anything else makes an untitled document.
  static void handleURLEvent(const std::string &url);
};

class DIDAZApplication {
public:
  // Delegate, menus and actions of the shared application.
  static void install(const std::shared_ptr<DIDAZApplicationDelegate> &delegate);
  static std::shared_ptr<plat::Menu> makeMainMenu();
  // Removes the "Duplicate" items of the top-level submenus and makes the
  // application update every submenu before it shows.
  static void finishLaunching(plat::Menu &mainMenu);
  static void menuNeedsUpdate(plat::Menu &menu);
  static bool performAction(const std::string &action);
  // The manual ("diDAZ Zezevo Manual.pdf" among the resources, else the
  // one set with setManualPath) in the desktop's viewer; an alert says so
  // when there is none.
  static void showHelp();
  // Where the manual is when it is not among the resources (the build tree's).
  static void setManualPath(std::string path);
  static const char *const manualMissingText;
  static void orderFrontStandardAboutPanel();
  // Opens the chosen files, each in a new window.
  static void openDocument();
};

// A "zezevo" URL's document moved into the Documents folder: the path to
// open, or nothing (with a log line) when the URL names no acceptable file.
std::optional<std::string> moveIntoDocuments(const std::string &url);
