/*
 * Routes events through the responder chain. dispatch picks a handler by the event's type, and a
 * handler that is not overridden calls the same handler on the next responder. An override that
 * wants the event to climb further calls the base class's handler.
 */
#include "platform/view/Responder.h"

#include "platform/view/Event.h"

namespace plat {

// Calls the next responder's handler directly, so its override runs without another look at the
// type. The walk ends where nextResponder() is null; a chain that loops back on itself would
// recurse without end.
#define PASS_ON(handler)                                                                                               \
  void Responder::handler(const Event &event) {                                                                        \
    if (Responder *next = nextResponder()) next->handler(event);                                                       \
  }

PASS_ON(mouseDown)
PASS_ON(mouseDragged)
PASS_ON(mouseUp)
PASS_ON(rightMouseDown)
PASS_ON(rightMouseDragged)
PASS_ON(rightMouseUp)
PASS_ON(otherMouseDown)
PASS_ON(otherMouseDragged)
PASS_ON(otherMouseUp)
PASS_ON(scrollWheel)
PASS_ON(magnify)
PASS_ON(keyDown)
PASS_ON(keyUp)

#undef PASS_ON

void Responder::dispatch(const Event &event) {
  // A type without a case here reaches no handler, so a new one needs a case as well as a handler.
  switch (event.type()) {
  case EventType::LeftMouseDown: return mouseDown(event);
  case EventType::LeftMouseUp: return mouseUp(event);
  case EventType::LeftMouseDragged: return mouseDragged(event);
  case EventType::RightMouseDown: return rightMouseDown(event);
  case EventType::RightMouseUp: return rightMouseUp(event);
  case EventType::RightMouseDragged: return rightMouseDragged(event);
  case EventType::OtherMouseDown: return otherMouseDown(event);
  case EventType::OtherMouseUp: return otherMouseUp(event);
  case EventType::OtherMouseDragged: return otherMouseDragged(event);
  case EventType::ScrollWheel: return scrollWheel(event);
  case EventType::Magnify: return magnify(event);
  case EventType::KeyDown: return keyDown(event);
  case EventType::KeyUp: return keyUp(event);
  }
}

} // namespace plat
