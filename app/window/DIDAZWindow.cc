#include "app/window/DIDAZWindow.h"

#include "Lib/Model/Util/LMNotificationNames.h"
#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Event.h"
#include "platform/view/TextField.h"
#include "platform/view/TextView.h"
#include "platform/view/View.h"

void DIDAZWindow::awakeFromNib() {
  observing.clear();
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  std::weak_ptr<DIDAZWindow> weak = std::static_pointer_cast<DIDAZWindow>(shared_from_this());
  observing.push_back(centre.addObserver(lmnote::kMouseSetFocus, nullptr, [weak](const plat::Notification &n) {
    if (auto w = weak.lock()) w->mouseSetFocus(n);
  }));
  observing.push_back(centre.addObserver(lmnote::kMouseKillFocus, nullptr, [weak](const plat::Notification &n) {
    if (auto w = weak.lock()) w->mouseKillFocus(n);
  }));
}

void DIDAZWindow::mouseSetFocus(const plat::Notification &n) {
  std::shared_ptr<plat::View> view = n.objectAs<plat::View>();
  if (view && view->window() == this) mouseFocuedView = view;
}

void DIDAZWindow::mouseKillFocus(const plat::Notification &n) {
  std::shared_ptr<plat::View> view = n.objectAs<plat::View>();
  if (view && view->window() == this) mouseFocuedView.reset();
}

void DIDAZWindow::sendEvent(const plat::Event &event) {
  if (std::shared_ptr<plat::View> focus = mouseFocuedView.lock()) {
    switch (event.type()) {
    case plat::EventType::LeftMouseDown: return focus->mouseDown(event);
    case plat::EventType::LeftMouseUp: return focus->mouseUp(event);
    case plat::EventType::LeftMouseDragged: return focus->mouseDragged(event);
    default: break;
    }
  }
  if (disableScrollWheel && event.type() == plat::EventType::ScrollWheel) {
    plat::log::printf(plat::LogLevel::Info, "%s", "scroll wheel event dropped");
    return;
  }
  if (event.type() == plat::EventType::KeyDown) {
    const std::string &plain = event.charactersIgnoringModifiers();
    plat::Responder *first = firstResponder();
    const bool editing = dynamic_cast<plat::TextField *>(first) || dynamic_cast<plat::TextView *>(first);
    if (!isFullScreen() && !editing && (plain == "H" || plain == "h")) {
      toggleFullScreen();
      return;
    }
    std::string action = shortcutAction(plain, event.modifierFlags());
    if (action.empty() && !editing) action = presenterAction(plain, event.modifierFlags());
    if (action.empty() && (!editing || (event.modifierFlags() & plat::ControlKey)))
      action = viewKeyAction(plain, event.modifierFlags());
    if (!action.empty()) {
      // After the event: the action may close this window and its host.
      plat::MainLoop::main().post([action] { plat::Application::shared().sendAction(action); });
      return;
    }
  }
  plat::Window::sendEvent(event);
}

void DIDAZWindow::setRepresentedURL(const std::string &url) {
  icon = url.find(".pdf") != std::string::npos ? "zo_pdf_file" : "buildedAppIcon";
  // On the desktop: the theme's PDF document icon, else the application's.
  setIconName(icon == "zo_pdf_file" ? "application-pdf" : "org.zezevo.Zezevo");
}
