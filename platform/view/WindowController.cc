/*
 * Forwards its calls to the one window it owns, and does nothing, or returns null, while it has
 * none.
 */
#include "platform/view/WindowController.h"

#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace plat {

WindowController::WindowController() = default;

WindowController::~WindowController() = default;

void WindowController::setWindow(std::shared_ptr<Window> window) {
  // The old window drops its link back first, since another owner may keep that window alive after
  // this controller lets it go.
  if (owned) owned->setWindowController({});
  owned = std::move(window);
  if (owned) owned->setWindowController(weak_from_this());
}

std::shared_ptr<ViewController> WindowController::contentViewController() const {
  return owned ? owned->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller) {
  if (owned) owned->setContentViewController(std::move(controller));
}

void WindowController::showWindow() {
  if (owned) owned->makeKeyAndOrderFront();
}

void WindowController::close() {
  if (owned) owned->close();
}

} // namespace plat
