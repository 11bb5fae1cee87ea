// The application run headless, for the driver zzapp, the fuzz target and
// the tests: a HeadlessApplicationPeer (scripted alerts, recorded windows),
// the application installed and launched, time turned on the virtual
// clock, and input (keys, clicks, menu items, URLs) sent as a user would.
// The platform must be initialised headless, with its folders (HOME,
// caches, Documents) under a temporary root. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/graphics/Image.h"

class DIDAZApplicationDelegate;
class WindowController;

class AppSession {
public:
  explicit AppSession(plat::Size windowSize = {900, 700}, double scale = 1);
  ~AppSession();
  AppSession(const AppSession &) = delete;
  AppSession &operator=(const AppSession &) = delete;

  plat::HeadlessApplicationPeer &peer() { return appPeer; }
  // As given on the command line: paths (made absolute) and URLs.
  void open(const std::vector<std::string> &args);
  // As the desktop's URL event.
  void url(const std::string &url);
  // Turns the virtual clock in 10 ms steps, the background steps and the
  // layout of the document views between them.
  void wait(double seconds);
  // "ctrl+o", "shift+ctrl+s", "a": to the key window. False without one.
  bool key(const std::string &spec);
  bool click(double x, double y);
  // The first visible, enabled item of that title, after its menu updated.
  bool menu(const std::string &title);
  // The answer to the next alert: the button of that title, after typing
  // text into its accessory field.
  void answer(const std::string &button, std::optional<std::string> text = std::nullopt);

  // The document windows shown and not closed, oldest first.
  std::vector<std::shared_ptr<WindowController>> windows() const;
  std::shared_ptr<WindowController> keyController() const;
  // Windows, alerts shown since the last dump, and the registry.
  std::string dump();
  // The key window's content composited.
  plat::ImageRef snapshot();

private:
  plat::HeadlessApplicationPeer appPeer;
  std::shared_ptr<DIDAZApplicationDelegate> delegate;
  std::size_t alertsDumped = 0;
};
