// Windows and controllers as the touch toolkit reads them. Presenting and
// dismissing do nothing on the desktop and never call their completion (the
// player's full-screen video presentation stays inert); scroll-view insets are
// never adjusted.
#pragma once

#include <functional>
#include <memory>

#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace shimkit {

using PresentCompletion = std::function<void()>;

// The content view controller of the window's controller; null without one.
std::shared_ptr<plat::ViewController> rootViewController(const plat::Window &window);
// The controller of the key window; null without a key window or a controller.
std::shared_ptr<plat::WindowController> topMostController();

void presentViewController(plat::WindowController &presenter, std::shared_ptr<plat::ViewController> controller,
                           bool animated, PresentCompletion completion);
void dismissViewControllerAnimated(plat::WindowController &presenter, bool animated, PresentCompletion completion);
// Handed to topMostController's, so nothing is shown and nothing completes.
void presentViewController(plat::ViewController &presenter, std::shared_ptr<plat::ViewController> controller,
                           bool animated, PresentCompletion completion);
void dismissViewControllerAnimated(plat::ViewController &presenter, bool animated, PresentCompletion completion);

// False; setting it changes nothing.
bool automaticallyAdjustsScrollViewInsets(const plat::Responder &controller);
void setAutomaticallyAdjustsScrollViewInsets(plat::Responder &controller, bool adjusts);

} // namespace shimkit
