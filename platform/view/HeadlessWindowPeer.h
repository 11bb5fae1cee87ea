// The headless host of a window, for tests and tools: a content size and
// backing scale set by the caller, input built from a script (clicks, drags,
// wheel steps, pinches, keys) and handed to Window::sendEvent exactly as a
// real host does, each at the clock's now, and snapshots composited at the
// clock's now. Native views get a peer that records what a widget would be
// given. Nothing runs by itself: the caller turns the (virtual) main loop.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/view/Event.h"
#include "platform/view/NativeView.h"
#include "platform/view/Window.h"

namespace plat {

// What a widget would have been given.
class HeadlessNativePeer : public NativePeer {
public:
  explicit HeadlessNativePeer(NativeView &view) : view(view) {}
  void place(const Rect &rect, double s, bool v) override { windowRect = rect, scale = s, visible = v; }
  void modelChanged() override { ++changes; }
  void focusChanged(bool f) override { focused = f; }
  // The text the widget shows now.
  std::string shownText() const { return view.shownText(); }

  Rect windowRect;
  double scale = 1;
  bool visible = false;
  bool focused = false;
  int changes = 0;

private:
  NativeView &view;
};

class HeadlessWindowPeer : public WindowPeer {
public:
  // Attaches itself to the window, whose content size becomes the given one.
  HeadlessWindowPeer(std::shared_ptr<Window> window, Size contentSize, double backingScale = 1);
  ~HeadlessWindowPeer() override;
  HeadlessWindowPeer(const HeadlessWindowPeer &) = delete;
  HeadlessWindowPeer &operator=(const HeadlessWindowPeer &) = delete;

  const std::shared_ptr<Window> &window() const { return shown; }
  double backingScale() const override { return scale; }
  void requestContentSize(Size size) override;
  std::unique_ptr<NativePeer> makeNativePeer(NativeView &view) override;
  void orderFront() override { ordered = true; }
  void setFullScreen(bool full) override;
  void setTitle(const std::string &title) override { shownTitle = title; }
  void close() override { ordered = false; }

  // The pointer kind of the mouse events that follow.
  void setPointerKind(PointerKind kind) { pointer = kind; }
  // The pointer moves with no button held: no event, the cursor follows.
  void mouseMoved(Point at);
  // The cursor shown at the pointer's last place.
  Cursor cursor() const { return shownCursor; }
  void cursorRectsInvalidated() override;

  // Input, in window points.
  void mouseDown(Point at, int button = 0, int clicks = 1, unsigned modifiers = 0);
  void mouseDragged(Point at, int button = 0, unsigned modifiers = 0);
  void mouseUp(Point at, int button = 0, int clicks = 1, unsigned modifiers = 0);
  // Down and up; clicks is the click count both carry.
  void click(Point at, int button = 0, int clicks = 1, unsigned modifiers = 0);
  // Down at from, steps drags on the straight line (the last at to), up at to.
  void drag(Point from, Point to, int steps = 4, int button = 0, unsigned modifiers = 0);
  // One wheel event: line or precise deltas (Event's signs), with a gesture phase.
  void wheel(Point at, double dx, double dy, bool precise = false, EventPhase phase = EventPhase::None,
             unsigned modifiers = 0);
  // One pinch event: the magnification changes by (1 + m).
  void pinch(Point at, double m, EventPhase phase = EventPhase::Changed);
  // Key down and up; plainCharacters empty means the same as characters.
  void key(const std::string &characters, unsigned modifiers = 0, std::uint16_t keyCode = 0,
           const std::string &plainCharacters = {});
  // One key per character.
  void type(const std::string &text);
  // Sends the event as built (its window and time are set here).
  void send(Event event);

  // A display pass, the native views placed, and the content composited at
  // the clock's now in a new transparent bitmap of the content size at the
  // backing scale; with drainTiles tile requests are waited for.
  ImageRef snapshot(bool drainTiles = false);
  // The recorded peer of a native view; null when it has none.
  HeadlessNativePeer *peerOf(const NativeView &view) const;

  bool isOrderedFront() const { return ordered; }
  const std::string &title() const { return shownTitle; }

private:
  Event make(EventType type, Point at) const;
  void button(EventType type, Point at, int button, int clicks, unsigned modifiers);

  std::shared_ptr<Window> shown;
  double scale;
  bool ordered = false;
  std::string shownTitle;
  PointerKind pointer = PointerKind::Mouse;
  Point pointerAt{-1, -1};
  Cursor shownCursor = Cursor::Arrow;
};

} // namespace plat
