/*
 * Switches on the GDK event type and builds one platform Event for a type it takes, or returns
 * nothing. Small helpers map modifier bits, button numbers and key values, and translate puts
 * their results together. Two pieces of state reach from one event to the next: the last press
 * with its click count, and the scale of the last pinch event. So one translator has to see a
 * host's events in the order they arrive, a press before its release and a pinch from its
 * beginning.
 */
#include "platform/gtk/GtkEventTranslator.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/view/ScrollView.h"

namespace plat {

namespace {

// Alt is GDK's MOD1, and Super and Meta both become CommandKey. Other bits of the state, such as
// Caps Lock and held buttons, are dropped.
unsigned modifiersOf(guint state) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= ShiftKey;
  if (state & GDK_CONTROL_MASK) m |= ControlKey;
  if (state & GDK_MOD1_MASK) m |= AlternateKey;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) m |= CommandKey;
  return m;
}

// GDK numbers buttons from 1: left 1, middle 2, right 3, then 8, 9 ...
int buttonNumberOf(guint button) { return button == 1 ? 0 : button == 3 ? 1 : button == 2 ? 2 : int(button) - 1; }

EventType pressType(int number, bool down) {
  if (number == 0) return down ? EventType::LeftMouseDown : EventType::LeftMouseUp;
  if (number == 1) return down ? EventType::RightMouseDown : EventType::RightMouseUp;
  return down ? EventType::OtherMouseDown : EventType::OtherMouseUp;
}

// The characters of keys that have no printable one.
char32_t functionCharacter(guint keyval) {
  // With Num Lock on, the keypad sends digit key values such as KP_7 instead of KP_Home, which
  // fall to the default and get their character from GDK.
  switch (keyval) {
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
  case GDK_KEY_ISO_Enter: return '\r';
  case GDK_KEY_BackSpace: return 0x7f;
  case GDK_KEY_Tab:
  case GDK_KEY_ISO_Left_Tab: return '\t';
  case GDK_KEY_Escape: return 0x1b;
  case GDK_KEY_Delete:
  case GDK_KEY_KP_Delete: return deleteForwardKey;
  case GDK_KEY_Left:
  case GDK_KEY_KP_Left: return leftArrowKey;
  case GDK_KEY_Right:
  case GDK_KEY_KP_Right: return rightArrowKey;
  case GDK_KEY_Up:
  case GDK_KEY_KP_Up: return upArrowKey;
  case GDK_KEY_Down:
  case GDK_KEY_KP_Down: return downArrowKey;
  case GDK_KEY_Home:
  case GDK_KEY_KP_Home: return homeKey;
  case GDK_KEY_End:
  case GDK_KEY_KP_End: return endKey;
  case GDK_KEY_Page_Up:
  case GDK_KEY_KP_Page_Up: return pageUpKey;
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Page_Down: return pageDownKey;
  case GDK_KEY_F9: return f9Key;
  case GDK_KEY_F11: return f11Key;
  default: return 0;
  }
}

std::string charactersOf(guint keyval) {
  // The table goes first so that its characters win over GDK's own mapping. A key with neither,
  // such as Shift alone, gives an empty string.
  if (char32_t f = functionCharacter(keyval)) return utf8Of(f);
  gunichar c = gdk_keyval_to_unicode(keyval);
  return c ? utf8Of(c) : std::string();
}

} // namespace

int GtkEventTranslator::countClick(int button, double x, double y, std::uint32_t time) {
  GtkSettings *settings = gtk_settings_get_default();
  int interval = 400, distance = 5;
  if (settings)
    g_object_get(settings, "gtk-double-click-time", &interval, "gtk-double-click-distance", &distance, nullptr);
  // A press is measured against the one before it, not the first of the series. The unsigned
  // subtraction stays right when the 32-bit millisecond time wraps. With 400 ms and a distance of
  // 5, presses at 1000, 1300 and 1600 on one spot count 1, 2, 3; one at 2100 starts again at 1.
  bool again = button == lastButton && time - lastTime <= std::uint32_t(interval) && std::fabs(x - lastX) <= distance &&
               std::fabs(y - lastY) <= distance;
  clicks = again ? clicks + 1 : 1;
  lastButton = button, lastX = x, lastY = y, lastTime = time;
  return clicks;
}

PointerKind GtkEventTranslator::pointerKindOf(const GdkEvent *event) {
  GdkDevice *device = gdk_event_get_source_device(event);
  switch (device ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE) {
  case GDK_SOURCE_PEN: return PointerKind::Pen;
  case GDK_SOURCE_ERASER: return PointerKind::Eraser;
  case GDK_SOURCE_TOUCHSCREEN: return PointerKind::Touchscreen;
  default: return PointerKind::Mouse;
  }
}

std::optional<Event> GtkEventTranslator::translate(const GdkEvent *event) {
  double now = Clock::current().now();
  switch (event->type) {
  case GDK_BUTTON_PRESS:
  case GDK_BUTTON_RELEASE: {
    const GdkEventButton &b = event->button;
    bool down = event->type == GDK_BUTTON_PRESS;
    int number = buttonNumberOf(b.button);
    Event e(pressType(number, down), {b.x, b.y}, now);
    e.setButtonNumber(number);
    // A release does not count; it repeats the count of the latest press, so both halves of a
    // double click carry 2.
    e.setClickCount(down ? countClick(number, b.x, b.y, b.time) : clicks);
    e.setModifierFlags(modifiersOf(b.state));
    e.setPointerKind(pointerKindOf(event));
    return e;
  }
  case GDK_MOTION_NOTIFY: {
    const GdkEventMotion &m = event->motion;
    EventType type;
    int number;
    // With several buttons held the left wins, then the right, and the drag carries that one
    // number.
    if (m.state & GDK_BUTTON1_MASK) type = EventType::LeftMouseDragged, number = 0;
    else if (m.state & GDK_BUTTON3_MASK) type = EventType::RightMouseDragged, number = 1;
    else if (m.state & GDK_BUTTON2_MASK) type = EventType::OtherMouseDragged, number = 2;
    else return std::nullopt; // moves without a button: no view asks for them
    Event e(type, {m.x, m.y}, now);
    e.setButtonNumber(number);
    e.setModifierFlags(modifiersOf(m.state));
    e.setPointerKind(pointerKindOf(event));
    return e;
  }
  case GDK_SCROLL: {
    const GdkEventScroll &s = event->scroll;
    Event e(EventType::ScrollWheel, {s.x, s.y}, now);
    e.setModifierFlags(modifiersOf(s.state));
    switch (s.direction) {
    case GDK_SCROLL_UP: e.setScrollingDeltas(0, 1); break;
    case GDK_SCROLL_DOWN: e.setScrollingDeltas(0, -1); break;
    case GDK_SCROLL_LEFT: e.setScrollingDeltas(1, 0); break;
    case GDK_SCROLL_RIGHT: e.setScrollingDeltas(-1, 0); break;
    case GDK_SCROLL_SMOOTH:
      // GDK counts a wheel step as 1; the content follows the fingers.
      e.setScrollingDeltas(-s.delta_x * ScrollView::lineScroll, -s.delta_y * ScrollView::lineScroll);
      e.setHasPreciseScrollingDeltas(true);
      e.setPhase(s.is_stop ? EventPhase::Ended : EventPhase::Changed);
      break;
    }
    return e;
  }
  case GDK_TOUCHPAD_PINCH: {
    const GdkEventTouchpadPinch &p = event->touchpad_pinch;
    Event e(EventType::Magnify, {p.x, p.y}, now);
    e.setModifierFlags(modifiersOf(p.state));
    switch (p.phase) {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
      pinchScale = 1;
      e.setPhase(EventPhase::Began);
      break;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE: e.setPhase(EventPhase::Changed); break;
    case GDK_TOUCHPAD_GESTURE_PHASE_END: e.setPhase(EventPhase::Ended); break;
    case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL: e.setPhase(EventPhase::Cancelled); break;
    }
    // GDK's scale is relative to the start of the pinch, so the change is the quotient of two
    // neighbours: 1.2 and then 1.5 gives 1.5 / 1.2 - 1 = 0.25. A scale that is zero, negative or
    // not finite is replaced by the last one, which yields 0 and keeps pinchScale fit to divide
    // by.
    double scale = p.scale > 0 && std::isfinite(p.scale) ? p.scale : pinchScale;
    e.setMagnification(pinchScale > 0 ? scale / pinchScale - 1 : 0);
    pinchScale = scale;
    return e;
  }
  case GDK_KEY_PRESS:
  case GDK_KEY_RELEASE: {
    const GdkEventKey &k = event->key;
    Event e(event->type == GDK_KEY_PRESS ? EventType::KeyDown : EventType::KeyUp, {}, now);
    e.setModifierFlags(modifiersOf(k.state));
    e.setKeyCode(k.hardware_keycode);
    e.setCharacters(charactersOf(k.keyval));
    // The key without modifiers: its first level in the same group.
    guint plain = k.keyval;
    // Shift and A give "A" as characters and "a" here; the group is kept so that the layout in use
    // still decides. Without a keymap, plain stays the key value of the event.
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (keymap)
      gdk_keymap_translate_keyboard_state(keymap, k.hardware_keycode, GdkModifierType(0), k.group, &plain, nullptr,
                                          nullptr, nullptr);
    e.setCharactersIgnoringModifiers(charactersOf(plain));
    return e;
  }
  default: return std::nullopt;
  }
}

} // namespace plat
