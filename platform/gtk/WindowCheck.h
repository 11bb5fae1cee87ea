// What the checks under Xvfb do with a real window: run GTK's loop until
// something holds or a host has put a new frame on screen, read a widget back
// through GDK, and compare it with an image. Turns of the loop are a work
// budget (a hang guard), never a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkViewHost;
class Window;

namespace windowcheck {

// A window's view host in a toplevel GTK window of the content size, not
// resizable, shown, the window made key; the toplevel goes with it.
class ShownWindow {
public:
  explicit ShownWindow(std::shared_ptr<Window> window);
  ~ShownWindow();
  ShownWindow(const ShownWindow &) = delete;
  ShownWindow &operator=(const ShownWindow &) = delete;
  GtkViewHost &host() const { return *viewHost; }
  GtkWidget *toplevel() const { return top; }

private:
  std::unique_ptr<GtkViewHost> viewHost;
  GtkWidget *top;
};

// GTK has handled what the X server has sent so far (a bounded number of
// events).
void settle();
// Turns the default main context until done() holds; false when the turns run out.
bool runUntil(const std::function<bool()> &done, long turns = 200000);
// Until the host has painted a frame after this call and that paint has
// reached the X server.
bool runUntilPainted(GtkViewHost &host, long turns = 200000);
// The widget's pixels as the server holds them, in device pixels (opaque RGB);
// null when its window cannot be read.
ImageRef readBack(GtkWidget *widget);

struct Difference {
  bool sameSize = false;
  std::int64_t pixels = 0; // pixels whose red, green or blue differ
  int largest = 0;         // the largest difference of a channel, in levels
};
// Compares red, green and blue of two images, alpha left out (a window has none).
Difference compare(const Image &a, const Image &b);
// The same, leaving out a rectangle of device pixels.
Difference compare(const Image &a, const Image &b, int skipX, int skipY, int skipWidth, int skipHeight);

// Input to a widget that has a window of its own (a host's drawing area), at
// points of that window. Through GDK's test functions, which under Xvfb
// reach GTK only with GDK_CORE_DEVICE_EVENTS=1 and take device pixels:
// buttons 1 to 3, wheel steps (buttons 4 to 7) and keys (a key the keymap
// lacks, as an emoji, is built in the process instead), with GDK modifier
// bits held. False when the widget has no window.
bool press(GtkWidget *widget, Point at, unsigned button = 1, bool down = true, unsigned modifiers = 0);
bool wheelStep(GtkWidget *widget, Point at, bool up, unsigned modifiers = 0);
bool key(GtkWidget *widget, unsigned keyval, unsigned modifiers = 0);
// Built in the process and handed to GTK, for what the test functions
// cannot make: motion with a button held (GDK state bits), smooth
// scrolling (with GDK state bits, as Control for a zoom), and touchpad
// pinches (GdkTouchpadGesturePhase, the scale since the gesture began).
bool motion(GtkWidget *widget, Point at, unsigned state);
bool smoothScroll(GtkWidget *widget, Point at, double dx, double dy, unsigned state = 0);
bool pinch(GtkWidget *widget, Point at, int phase, double scale);

} // namespace windowcheck

} // namespace plat
