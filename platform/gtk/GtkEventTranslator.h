// Turns GDK events of a host's drawing area (and of its toplevel, for keys)
// into platform Events in the area's points: button presses and releases
// (a second or third press within the desktop's double-click time and
// distance counts 2 or 3 clicks; GDK's own double-press events are left
// out), motion with a button held as drags, wheel steps as line deltas,
// smooth scrolling as precise deltas of lineScroll points per unit, touchpad
// pinches as the change of magnification since the last event, and keys
// with the characters the views expect (Return "\r", Backspace "\x7f", the
// arrows and the like as their function-key characters). Pointer events
// carry the kind of their source device (pen, eraser, touchscreen, else
// mouse). Timestamps are the platform clock's now. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/view/Event.h"

typedef union _GdkEvent GdkEvent;

namespace plat {

class GtkEventTranslator {
public:
  // Nothing for events the views take no interest in.
  std::optional<Event> translate(const GdkEvent *event);
  static PointerKind pointerKindOf(const GdkEvent *event);

private:
  int countClick(int button, double x, double y, std::uint32_t time);

  int lastButton = -1;
  double lastX = 0, lastY = 0;
  std::uint32_t lastTime = 0;
  int clicks = 0;
  double pinchScale = 1;
};

} // namespace plat
