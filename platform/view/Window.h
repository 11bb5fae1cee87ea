// A window: a content view filling its content area, a first responder, key
// and full-screen status, and a WindowPeer (the GTK host, or
// HeadlessWindowPeer in tests) that shows it and feeds it events.
//
// Events (sendEvent, which a subclass may override to see every event
// first): a mouse-down goes to the view hit at its location, which keeps the
// mouse until the matching mouse-up, drags included, wherever they go (a left
// press first makes the view the first responder when it accepts to be one);
// if that view leaves the window meanwhile, the rest of the press is dropped
// with a log line. Wheel and pinch events go to the view hit at their
// location; keys to the first responder (the window when there is none).
// Each climbs the responder chain from there.
//
// makeFirstResponder asks the old responder to resign and the new one to
// become; a refusal of either keeps or clears it (false). A view leaving the
// window stops being its first responder without being asked. Main thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/view/Cursor.h"
#include "platform/view/Dragging.h"
#include "platform/view/Responder.h"

namespace plat {

class Event;
class NativePeer;
class NativeView;
class View;
class ViewController;
class Window;
class WindowController;

// What a host does for its window.
class WindowPeer {
public:
  virtual ~WindowPeer() = default;
  // Device pixels per point.
  virtual double backingScale() const = 0;
  // The window asks for another content size; the peer answers with Window::peerResized.
  virtual void requestContentSize(Size size) = 0;
  // A native view entered the window: the widget that shows it.
  virtual std::unique_ptr<NativePeer> makeNativePeer(NativeView &view) = 0;
  virtual void orderFront() {}
  // Cursor rectangles changed: the cursor under the pointer may be another.
  virtual void cursorRectsInvalidated() {}
  virtual void setFullScreen(bool) {}
  virtual void setTitle(const std::string &) {}
  // A themed icon name for the window.
  virtual void setIconName(const std::string &) {}
  virtual void close() {}
};

// What a window asks and tells its owner (the document window controller).
class WindowDelegate {
public:
  virtual ~WindowDelegate() = default;
  // A refusal keeps the window open.
  virtual bool windowShouldClose(Window &) { return true; }
  virtual void windowWillClose(Window &) {}
  virtual void windowDidBecomeKey(Window &) {}
  virtual void windowDidEnterFullScreen(Window &) {}
  virtual void windowDidExitFullScreen(Window &) {}
};

class Window : public Responder, public std::enable_shared_from_this<Window> {
public:
  static std::shared_ptr<Window> create(Size contentSize) { return std::make_shared<Window>(contentSize); }
  explicit Window(Size contentSize);
  ~Window() override;
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  const std::shared_ptr<View> &contentView() const { return content; }
  // Fills the content area; the view before leaves the window.
  void setContentView(std::shared_ptr<View> view);
  Size contentSize() const { return size; }
  // Asks the peer (at once without one).
  void setContentSize(Size size);
  const std::string &title() const { return windowTitle; }
  void setTitle(std::string title);
  // The window's icon, a themed icon name; empty: the host's choice.
  const std::string &iconName() const { return windowIcon; }
  void setIconName(std::string name);
  double backingScale() const;

  // The host.
  WindowPeer *peer() const { return host; }
  // A peer attaches itself (making the native peers) and detaches when it goes.
  void attachPeer(WindowPeer *peer);
  void detachPeer(WindowPeer *peer);
  // The peer's content area has this size now.
  void peerResized(Size size);

  // Events.
  virtual void sendEvent(const Event &event);
  // The view holding the mouse between a press and its release.
  View *mouseView() const;

  // The cursor the views ask for at a point of the window (see
  // View::resetCursorRects); the arrow where none does.
  Cursor cursorAt(Point p);
  // The view lists its rectangles again when next asked.
  void invalidateCursorRectsForView(View &view);

  Responder *firstResponder() const { return first; }
  bool makeFirstResponder(Responder *responder);

  // Key status: at most one window is the key window.
  static std::shared_ptr<Window> keyWindow();
  bool isKeyWindow() const;
  void makeKeyWindow();
  void makeKeyAndOrderFront();
  bool isVisible() const { return visible; }
  // Closes without asking.
  void close();
  // Closes unless the delegate refuses (false then).
  bool performClose();
  bool isFullScreen() const { return fullScreen; }
  void toggleFullScreen();
  // The peer reports the state it reached; a change reaches the delegate once.
  void peerFullScreenChanged(bool full);

  std::shared_ptr<WindowDelegate> delegate() const { return windowDelegate.lock(); }
  void setDelegate(std::weak_ptr<WindowDelegate> d) { windowDelegate = std::move(d); }

  // Controllers.
  std::shared_ptr<WindowController> windowController() const { return controller.lock(); }
  void setWindowController(std::weak_ptr<WindowController> c) { controller = std::move(c); }
  const std::shared_ptr<ViewController> &contentViewController() const { return contentController; }
  // Its view becomes the content view.
  void setContentViewController(std::shared_ptr<ViewController> controller);

  // Places every native view's peer (see NativeView); hosts call it after
  // each layout or animation frame.
  void placeNativeViews();

  // A drag over the window (the host calls these): the deepest view under
  // the pointer that registered the URL type is the destination; moving
  // onto another one tells the old one it was left and asks the new one.
  // dragDropped asks the destination to prepare and then to perform; the
  // drag ends either way.
  DragOperation dragMoved(const DraggingInfo &info);
  void dragExited(const DraggingInfo &info);
  bool dragDropped(const DraggingInfo &info);
  View *dragDestination() const;

private:
  friend class View;
  friend class NativeView;
  void viewLeaving(View &view);
  void addNativeView(NativeView &view);
  void detachNativePeers();

  std::shared_ptr<View> content;
  Size size;
  std::string windowTitle;
  std::string windowIcon;
  WindowPeer *host = nullptr;
  Responder *first = nullptr;
  std::weak_ptr<View> pressed;
  bool pressing = false;
  bool pressDropped = false;
  bool visible = false;
  bool fullScreen = false;
  std::weak_ptr<WindowController> controller;
  std::weak_ptr<WindowDelegate> windowDelegate;
  std::shared_ptr<ViewController> contentController;
  std::vector<NativeView *> natives;
  std::weak_ptr<View> dragView;
  DragOperation dragAnswer = DragOperation::None;
};

} // namespace plat
