/*
 * Routes a window's events ahead of the platform's own handling. Notifications from views set or
 * clear a weak hold on one view, and sendEvent() gives that view the left-button events first.
 * Wheel events may then be dropped, and key presses are looked up as application, presenter and
 * document view keys in that order. A key that matches becomes an action name posted to the main
 * loop; whatever is left goes to the base window.
 */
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
  // Clearing first keeps a second call from registering the handlers twice.
  observing.clear();
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  // The window must already be owned by a shared_ptr here. The handlers hold it weakly, so an
  // observation never keeps the window alive.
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
  // The observers name no sender, so views of other windows arrive here too and are told apart by
  // their window.
  if (view && view->window() == this) mouseFocuedView = view;
}

void DIDAZWindow::mouseKillFocus(const plat::Notification &n) {
  std::shared_ptr<plat::View> view = n.objectAs<plat::View>();
  if (view && view->window() == this) mouseFocuedView.reset();
}

std::string DIDAZWindow::shortcutAction(const std::string &characters, unsigned modifiers) {
  // Function keys arrive as several UTF-8 bytes, so they are compared before the one-byte test
  // below, which would turn them away.
  if (characters == plat::utf8Of(plat::f11Key) && !(modifiers & plat::ControlKey)) return "toggleFullScreen";
  if (characters == plat::utf8Of(plat::f9Key) && !(modifiers & plat::ControlKey)) return "toggleLeftView";
  if (!(modifiers & plat::ControlKey) || characters.size() != 1) return {};
  const bool shift = modifiers & plat::ShiftKey;
  switch (characters[0]) {
  case 'o':
  // A capital counts as shifted even without the Shift flag, so Control with "O" gives
  // "replaceOpen". For W, Q, P, B, F and D only the flag matters, and Shift leaves them without an
  // action.
  case 'O': return shift || characters[0] == 'O' ? "replaceOpen" : "openDocument";
  case 's':
  case 'S': return shift || characters[0] == 'S' ? "saveDocumentAs" : "saveDocument";
  case 'w':
  case 'W': return shift ? std::string() : "performClose";
  case 'q':
  case 'Q': return shift ? std::string() : "terminate";
  case 'p':
  case 'P': return shift ? std::string() : "printDocument";
  case 'b':
  case 'B': return shift ? std::string() : "blackScreen";
  case 'f':
  case 'F': return shift ? std::string() : "find";
  case 'g':
  case 'G': return shift || characters[0] == 'G' ? "findPrev" : "findNext";
  case 'd':
  case 'D': return shift ? std::string() : "addBookmark";
  case '1': return "onePage";
  case '2': return "contiuousOnePage";
  case '3': return "twoPage";
  case '4': return "contiuousTwoPage";
  default: return {};
  }
}

std::string DIDAZWindow::presenterAction(const std::string &characters, unsigned modifiers) {
  // Shift is not among the modifiers refused, so "M" and "m" both open the presenter's menu.
  if ((modifiers & (plat::ControlKey | plat::AlternateKey | plat::CommandKey)) || characters.size() != 1) return {};
  switch (characters[0]) {
  case 'm':
  case 'M': return "presenterMenu";
  case '\x1b': return "presenterEscape";
  case 'k':
  case 'K': return "selectKeyboardMode";
  case 't':
  case 'T': return "selectTouchMode";
  case 'p':
  case 'P': return "selectAnnotationMode";
  case 'a':
  case 'A': return "autoPlay";
  default: return {};
  }
}

void DIDAZWindow::sendEvent(const plat::Event &event) {
  // The local shared pointer keeps the view alive through its own handler. Once the view is gone
  // the lock fails and events take the usual way.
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
    // With no first responder both casts give null, which counts as not editing.
    const bool editing = dynamic_cast<plat::TextField *>(first) || dynamic_cast<plat::TextView *>(first);
    // H only enters full screen; once there it falls through to the lookups below.
    if (!isFullScreen() && !editing && (plain == "H" || plain == "h")) {
      toggleFullScreen();
      return;
    }
    // Application shortcuts work inside editors as well, so Control+O opens a document while text
    // is typed. The presenter's plain keys are skipped there, otherwise typing "m" would open its
    // menu.
    std::string action = shortcutAction(plain, event.modifierFlags());
    if (action.empty() && !editing) action = presenterAction(plain, event.modifierFlags());
    // In an editor only Control keys reach the document view: Control+L still goes to the page
    // field, while "v" stays text.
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
  // The test finds ".pdf" anywhere, so "report.pdf.bak" gets the document icon too, while
  // "Report.PDF" does not.
  icon = url.find(".pdf") != std::string::npos ? "zo_pdf_file" : "buildedAppIcon";
  // On the desktop: the theme's PDF document icon, else the application's.
  setIconName(icon == "zo_pdf_file" ? "application-pdf" : "org.zezevo.Zezevo");
}
