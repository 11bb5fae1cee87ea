// The window of every document window. While an annotation view of the
// player holds the mouse (from its "MouseSetFocus" to its
// "MouseKillFocus"), the left-button events go straight to it, so a drag
// that leaves the view still reaches it. It can drop wheel events, turns H
// into full screen, shows a document icon after the represented URL and
// turns the reader's shortcuts into the application's actions. Main thread
// only.
//
// The class is written in two part files; each section below names the one
// that holds its members.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/view/Window.h"

namespace plat {
class ProgressIndicator;
class View;
class ViewController;
} // namespace plat

class DIDAZWindow : public plat::Window {
public:
  explicit DIDAZWindow(plat::Size size) : plat::Window(size) {}

  //----- the annotation view holding the mouse (DIDAZWindow.cc)
  // Starts observing the focus notifications of the player's annotation views.
  void awakeFromNib();
  // Stops all observing (the controller's teardown calls it before closing).
  void stopObserving() { observing.clear(); }
  void mouseSetFocus(const plat::Notification &n);
  void mouseKillFocus(const plat::Notification &n);

  //----- events (DIDAZWindow.cc)
  void sendEvent(const plat::Event &event) override;

  //----- keys: the application's shortcuts, the document view's and the
  // presenter's keys (DIDAZWindowKeys.cc)
  // The action of a key; empty when it is none of ours.
  static std::string shortcutAction(const std::string &characters, unsigned modifiers);
  // The document view's action of a key (pages, zoom, page field, display
  // mode); empty when it is none. Keys without Control count only outside editors.
  static std::string viewKeyAction(const std::string &characters, unsigned modifiers);
  // The presenter's action of a plain key (M, Escape, K, T, P, A); empty
  // when it is none of them.
  static std::string presenterAction(const std::string &characters, unsigned modifiers);

  //----- the represented URL and its icon (DIDAZWindow.cc)
  // The base behaviour, then the document icon: "zo_pdf_file" when the URL
  // contains ".pdf" (a case-sensitive test), otherwise "buildedAppIcon".
  void setRepresentedURL(const std::string &url);
  const std::string &documentIconName() const { return icon; }

  //----- state (in this header)
  bool disableScrollWheel = false;
  // Touch input: the presenter's touch and pen modes turn it on.
  bool acceptsMouseMovedEvents = false;
  std::weak_ptr<plat::ProgressIndicator> progressBar;
  std::weak_ptr<plat::ViewController> presentedViewController;
  std::weak_ptr<plat::View> mouseFocuedView;

private:
  std::vector<plat::Observation> observing;
  std::string icon;
};
