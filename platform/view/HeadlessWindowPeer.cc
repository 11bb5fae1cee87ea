/*
 * Turns scripted input into events and hands them to the attached window within the same call. The
 * mouse buttons and drags meet in button, which also records the pointer's place and asks the
 * window for the cursor there; wheel, pinch and key leave both alone. A request for a new content
 * size or full screen is granted at once by reporting it back to the window.
 */
#include "platform/view/HeadlessWindowPeer.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/layer/Compositor.h"
#include "platform/view/View.h"

namespace plat {

namespace {

EventType downType(int button) {
  return button == 0 ? EventType::LeftMouseDown : button == 1 ? EventType::RightMouseDown : EventType::OtherMouseDown;
}
EventType upType(int button) {
  return button == 0 ? EventType::LeftMouseUp : button == 1 ? EventType::RightMouseUp : EventType::OtherMouseUp;
}
EventType dragType(int button) {
  return button == 0   ? EventType::LeftMouseDragged
         : button == 1 ? EventType::RightMouseDragged
                       : EventType::OtherMouseDragged;
}

} // namespace

// The window must not be null. Only a scale of exactly 2 is kept; 1.5, for example, becomes 1. The
// body uses shown because window has been moved from.
HeadlessWindowPeer::HeadlessWindowPeer(std::shared_ptr<Window> window, Size contentSize, double backingScale)
    : shown(std::move(window)), scale(backingScale == 2 ? 2 : 1) {
  shown->attachPeer(this);
  shown->peerResized(contentSize);
}

HeadlessWindowPeer::~HeadlessWindowPeer() { shown->detachPeer(this); }

void HeadlessWindowPeer::requestContentSize(Size size) { shown->peerResized(size); }

std::unique_ptr<NativePeer> HeadlessWindowPeer::makeNativePeer(NativeView &view) {
  return std::make_unique<HeadlessNativePeer>(view);
}

void HeadlessWindowPeer::setFullScreen(bool full) { shown->peerFullScreenChanged(full); }

Event HeadlessWindowPeer::make(EventType type, Point at) const {
  Event e(type, at, Clock::current().now());
  e.setWindow(shown);
  return e;
}

// The window and time already in the event are replaced; its other fields go out as they are, and
// the cursor is not updated.
void HeadlessWindowPeer::send(Event event) {
  event.setWindow(shown);
  event.setTimestamp(Clock::current().now());
  shown->sendEvent(event);
}

void HeadlessWindowPeer::button(EventType type, Point at, int button, int clicks, unsigned modifiers) {
  Event e = make(type, at);
  e.setButtonNumber(button);
  e.setClickCount(clicks);
  e.setModifierFlags(modifiers);
  e.setPointerKind(pointer);
  // Recorded before sending, so that a cursorRectsInvalidated call made during handling looks at
  // the new place. The cursor is asked for again afterwards, as handlers may have changed the
  // views.
  pointerAt = at;
  shown->sendEvent(e);
  shownCursor = shown->cursorAt(at);
}

void HeadlessWindowPeer::mouseMoved(Point at) {
  pointerAt = at;
  shownCursor = shown->cursorAt(at);
}

void HeadlessWindowPeer::cursorRectsInvalidated() {
  // The place starts at (-1, -1), so no cursor is looked up until the pointer has been somewhere.
  if (pointerAt.x >= 0) shownCursor = shown->cursorAt(pointerAt);
}

void HeadlessWindowPeer::mouseDown(Point at, int b, int clicks, unsigned modifiers) {
  button(downType(b), at, b, clicks, modifiers);
}

void HeadlessWindowPeer::mouseDragged(Point at, int b, unsigned modifiers) { button(dragType(b), at, b, 0, modifiers); }

void HeadlessWindowPeer::mouseUp(Point at, int b, int clicks, unsigned modifiers) {
  button(upType(b), at, b, clicks, modifiers);
}

void HeadlessWindowPeer::click(Point at, int button, int clicks, unsigned modifiers) {
  mouseDown(at, button, clicks, modifiers);
  mouseUp(at, button, clicks, modifiers);
}

void HeadlessWindowPeer::drag(Point from, Point to, int steps, int button, unsigned modifiers) {
  mouseDown(from, button, 1, modifiers);
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i) {
    // Four steps from (0, 0) to (100, 40) drag to (25, 10), (50, 20), (75, 30) and (100, 40). The
    // cast avoids an integer division.
    double t = double(i) / steps;
    mouseDragged({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, button, modifiers);
  }
  mouseUp(to, button, 1, modifiers);
}

void HeadlessWindowPeer::wheel(Point at, double dx, double dy, bool precise, EventPhase phase, unsigned modifiers) {
  Event e = make(EventType::ScrollWheel, at);
  e.setScrollingDeltas(dx, dy);
  e.setHasPreciseScrollingDeltas(precise);
  e.setPhase(phase);
  e.setModifierFlags(modifiers);
  shown->sendEvent(e);
}

void HeadlessWindowPeer::pinch(Point at, double m, EventPhase phase) {
  Event e = make(EventType::Magnify, at);
  e.setMagnification(m);
  e.setPhase(phase);
  shown->sendEvent(e);
}

void HeadlessWindowPeer::key(const std::string &characters, unsigned modifiers, std::uint16_t keyCode,
                             const std::string &plainCharacters) {
  for (EventType type : {EventType::KeyDown, EventType::KeyUp}) {
    Event e = make(type, {});
    e.setCharacters(characters);
    e.setCharactersIgnoringModifiers(plainCharacters.empty() ? characters : plainCharacters);
    e.setModifierFlags(modifiers);
    e.setKeyCode(keyCode);
    shown->sendEvent(e);
  }
}

void HeadlessWindowPeer::type(const std::string &text) {
  // One UTF-8 sequence at a time.
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence: 0xC3 starts two bytes, 0xE2 three. substr
    // stops at the end of the text, so a cut-off last sequence is sent short.
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    key(text.substr(i, n));
    i += n;
  }
}

ImageRef HeadlessWindowPeer::snapshot(bool drainTiles) {
  const std::shared_ptr<View> &content = shown->contentView();
  // The display pass comes first so that the composite below works from current layer contents.
  Compositor::display(*content->layer(), scale);
  shown->placeNativeViews();
  return Compositor::snapshot(*content->layer(), shown->contentSize(), scale, drainTiles);
}

HeadlessNativePeer *HeadlessWindowPeer::peerOf(const NativeView &view) const {
  // A null peer, or one of another type, gives null.
  return dynamic_cast<HeadlessNativePeer *>(view.peer());
}

} // namespace plat
