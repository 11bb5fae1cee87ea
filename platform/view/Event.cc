/*
 * Sorts mouse events into presses, releases and drags whatever the button, converts an event's
 * place into a view's coordinates, and encodes single code points as UTF-8 for key events.
 */
#include "platform/view/Event.h"

#include "platform/view/View.h"

namespace plat {

bool Event::isMouseDown() const {
  return kind == EventType::LeftMouseDown || kind == EventType::RightMouseDown || kind == EventType::OtherMouseDown;
}

bool Event::isMouseUp() const {
  return kind == EventType::LeftMouseUp || kind == EventType::RightMouseUp || kind == EventType::OtherMouseUp;
}

bool Event::isMouseDragged() const {
  return kind == EventType::LeftMouseDragged || kind == EventType::RightMouseDragged ||
         kind == EventType::OtherMouseDragged;
}

Point Event::locationInView(const View *view) const {
  return view ? view->convertPointFromView(where, nullptr) : where;
}

// The code point's size picks one to four bytes: U+20AC takes three, E2 82 AC. A surrogate, or a
// value from 0x110000 up, gives an empty string.
std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c < 0xE000) return {}; // a lone surrogate is no character
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

} // namespace plat
