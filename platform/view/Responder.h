// Something that takes events: a view, a window, a controller. Each event
// handler's default passes the event to the next responder (a view's
// superview, the content view's window), so an event climbs until a
// responder handles it; at the end of the chain it is dropped. First-responder
// status is asked for and given up through the window (Window::
// makeFirstResponder), which calls the two hooks below. Main thread only.
#pragma once

namespace plat {

class Event;

class Responder {
public:
  virtual ~Responder() = default;

  virtual Responder *nextResponder() const { return nullptr; }

  virtual void mouseDown(const Event &event);
  virtual void mouseDragged(const Event &event);
  virtual void mouseUp(const Event &event);
  virtual void rightMouseDown(const Event &event);
  virtual void rightMouseDragged(const Event &event);
  virtual void rightMouseUp(const Event &event);
  virtual void otherMouseDown(const Event &event);
  virtual void otherMouseDragged(const Event &event);
  virtual void otherMouseUp(const Event &event);
  virtual void scrollWheel(const Event &event);
  virtual void magnify(const Event &event);
  virtual void keyDown(const Event &event);
  virtual void keyUp(const Event &event);

  // Hands the event to the handler its type names.
  void dispatch(const Event &event);

  // Whether a click may make this the first responder; no by default.
  virtual bool acceptsFirstResponder() const { return false; }
  // Asked by the window before it changes the first responder; an answer of
  // false keeps things as they are.
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }
};

} // namespace plat
