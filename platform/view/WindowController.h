// Runs one window: holds it (and is its controller, weakly held back), shows
// it, and hands the window its content view controller. Main thread only.
#pragma once

#include <memory>

#include "platform/view/Responder.h"

namespace plat {

class ViewController;
class Window;

class WindowController : public Responder, public std::enable_shared_from_this<WindowController> {
public:
  WindowController();
  ~WindowController() override;

  const std::shared_ptr<Window> &window() const { return owned; }
  // Call after the controller is held by a shared pointer: the window keeps a weak one back.
  void setWindow(std::shared_ptr<Window> window);
  // The window's.
  std::shared_ptr<ViewController> contentViewController() const;
  void setContentViewController(std::shared_ptr<ViewController> controller);
  // Makes the window key and brings it to the front.
  void showWindow();
  void close();

private:
  std::shared_ptr<Window> owned;
};

} // namespace plat
