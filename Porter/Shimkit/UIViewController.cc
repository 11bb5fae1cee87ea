/*
 * Finds controllers by way of their windows and gives the presenting calls a form without effect.
 * The overloads that take a view controller hand the request to the key window's controller, where
 * the window controller overloads drop it. Completions are discarded uncalled on either path.
 */
#include "Porter/Shimkit/UIViewController.h"

namespace shimkit {

std::shared_ptr<plat::ViewController> rootViewController(const plat::Window &window) {
  std::shared_ptr<plat::WindowController> controller = window.windowController();
  return controller ? controller->contentViewController() : nullptr;
}

std::shared_ptr<plat::WindowController> topMostController() {
  std::shared_ptr<plat::Window> key = plat::Window::keyWindow();
  return key ? key->windowController() : nullptr;
}

void presentViewController(plat::WindowController &, std::shared_ptr<plat::ViewController>, bool, PresentCompletion) {}

void dismissViewControllerAnimated(plat::WindowController &, bool, PresentCompletion) {}

void presentViewController(plat::ViewController &, std::shared_ptr<plat::ViewController> controller, bool animated,
                           PresentCompletion completion) {
  // The presenter itself is not consulted. *top is a window controller, so the call picks the
  // empty overload above and does not recurse; without a key window the request ends here.
  if (std::shared_ptr<plat::WindowController> top = topMostController())
    presentViewController(*top, std::move(controller), animated, std::move(completion));
}

void dismissViewControllerAnimated(plat::ViewController &, bool animated, PresentCompletion completion) {
  if (std::shared_ptr<plat::WindowController> top = topMostController())
    dismissViewControllerAnimated(*top, animated, std::move(completion));
}

bool automaticallyAdjustsScrollViewInsets(const plat::Responder &) { return false; }

void setAutomaticallyAdjustsScrollViewInsets(plat::Responder &, bool) {}

} // namespace shimkit
