// An input event as the views see it: mouse buttons and drags, wheel steps,
// pinches and keys, in the coordinates of its window (points, origin top
// left, y down) at a media time. Hosts build them (the GTK host from GDK
// events, HeadlessWindowPeer from a script) and hand them to
// Window::sendEvent. A plain value; the window is held weakly.
//
// Wheel deltas are positive when the content should move right or down (the
// wheel turned towards the user moves it up: negative y). Precise deltas are
// points; line deltas count lines (a ScrollView moves lineScroll points per
// line). A pinch carries the change of magnification since the last event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"

namespace plat {

class View;
class Window;

enum class EventType {
  LeftMouseDown,
  LeftMouseUp,
  LeftMouseDragged,
  RightMouseDown,
  RightMouseUp,
  RightMouseDragged,
  OtherMouseDown,
  OtherMouseUp,
  OtherMouseDragged,
  ScrollWheel,
  Magnify,
  KeyDown,
  KeyUp,
};

// Bit flags.
enum Modifier : unsigned {
  ShiftKey = 1u << 0,
  ControlKey = 1u << 1,
  AlternateKey = 1u << 2,
  CommandKey = 1u << 3,
};

// What made a pointer event: a mouse (or touchpad), a pen's tip or its
// eraser end, or a finger on a touchscreen.
enum class PointerKind { Mouse, Pen, Eraser, Touchscreen };

// Where a precise wheel or pinch gesture stands; None for a plain wheel step.
enum class EventPhase { None, Began, Changed, Ended, Cancelled };

// Characters of keys that have none of their own (private-use code points).
inline constexpr char32_t upArrowKey = 0xF700;
inline constexpr char32_t downArrowKey = 0xF701;
inline constexpr char32_t leftArrowKey = 0xF702;
inline constexpr char32_t rightArrowKey = 0xF703;
inline constexpr char32_t deleteForwardKey = 0xF728;
inline constexpr char32_t homeKey = 0xF729;
inline constexpr char32_t endKey = 0xF72B;
inline constexpr char32_t pageUpKey = 0xF72C;
inline constexpr char32_t pageDownKey = 0xF72D;
inline constexpr char32_t f9Key = 0xF70C;
inline constexpr char32_t f11Key = 0xF70E;
// Return, Tab, Escape and Backspace are "\r", "\t", "\x1b" and "\x7f".

class Event {
public:
  Event() = default;
  Event(EventType type, Point locationInWindow, double timestamp)
      : kind(type), where(locationInWindow), time(timestamp) {}

  EventType type() const { return kind; }
  void setType(EventType t) { kind = t; }
  bool isMouseDown() const;
  bool isMouseUp() const;
  bool isMouseDragged() const;
  bool isKey() const { return kind == EventType::KeyDown || kind == EventType::KeyUp; }

  Point locationInWindow() const { return where; }
  // The location converted from the window into the view's bounds; the
  // window location when the view is null.
  Point locationInView(const View *view) const;
  // Seconds of media time.
  double timestamp() const { return time; }
  void setTimestamp(double t) { time = t; }
  std::shared_ptr<Window> window() const { return owner.lock(); }
  void setWindow(std::weak_ptr<Window> w) { owner = std::move(w); }

  unsigned modifierFlags() const { return modifiers; }
  void setModifierFlags(unsigned m) { modifiers = m; }
  // 0 left, 1 right, 2 middle, then further buttons.
  void setButtonNumber(int b) { button = b; }
  int clickCount() const { return clicks; }
  void setClickCount(int n) { clicks = n; }
  PointerKind pointerKind() const { return pointer; }
  void setPointerKind(PointerKind k) { pointer = k; }

  double scrollingDeltaX() const { return deltaX; }
  double scrollingDeltaY() const { return deltaY; }
  void setScrollingDeltas(double dx, double dy) { deltaX = dx, deltaY = dy; }
  bool hasPreciseScrollingDeltas() const { return precise; }
  void setHasPreciseScrollingDeltas(bool p) { precise = p; }
  EventPhase phase() const { return gesturePhase; }
  void setPhase(EventPhase p) { gesturePhase = p; }
  double magnification() const { return magnify; }
  void setMagnification(double m) { magnify = m; }

  // UTF-8.
  const std::string &characters() const { return chars; }
  void setCharacters(std::string c) { chars = std::move(c); }
  const std::string &charactersIgnoringModifiers() const { return plainChars; }
  void setCharactersIgnoringModifiers(std::string c) { plainChars = std::move(c); }
  std::uint16_t keyCode() const { return code; }
  void setKeyCode(std::uint16_t c) { code = c; }
  bool isARepeat() const { return repeat; }
  void setARepeat(bool r) { repeat = r; }

private:
  EventType kind = EventType::LeftMouseDown;
  Point where;
  double time = 0;
  std::weak_ptr<Window> owner;
  unsigned modifiers = 0;
  int button = 0;
  int clicks = 0;
  PointerKind pointer = PointerKind::Mouse;
  double deltaX = 0, deltaY = 0;
  bool precise = false;
  EventPhase gesturePhase = EventPhase::None;
  double magnify = 0;
  std::string chars, plainChars;
  std::uint16_t code = 0;
  bool repeat = false;
};

// The UTF-8 text of one code point (for building key events).
std::string utf8Of(char32_t c);

} // namespace plat
