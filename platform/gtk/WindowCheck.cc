#include "platform/gtk/WindowCheck.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gtk/GtkViewHost.h"

namespace plat::windowcheck {

namespace {

// Every turn of the loop returns within this, whatever else is pending.
constexpr unsigned wakeMillis = 10;

gboolean keepWaking(gpointer) { return G_SOURCE_CONTINUE; }

void afterPaint(GdkFrameClock *, gpointer painted) { *static_cast<bool *>(painted) = true; }

} // namespace

ShownWindow::ShownWindow(std::shared_ptr<Window> window)
    : viewHost(std::make_unique<GtkViewHost>(window)), top(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
  gtk_container_add(GTK_CONTAINER(top), viewHost->widget());
  gtk_widget_show_all(top);
  window->makeKeyAndOrderFront();
}

ShownWindow::~ShownWindow() {
  viewHost.reset();
  gtk_widget_destroy(top);
}

void settle() {
  gdk_display_sync(gdk_display_get_default());
  for (int i = 0; i < 10000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

bool runUntil(const std::function<bool()> &done, long turns) {
  guint wake = g_timeout_add(wakeMillis, keepWaking, nullptr);
  bool held = false;
  for (long i = 0; i < turns; ++i) {
    if ((held = done())) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return held;
}

bool runUntilPainted(GtkViewHost &host, long turns) {
  GtkWidget *widget = host.widget();
  if (!gtk_widget_get_realized(widget)) {
    if (!runUntil([&] { return gtk_widget_get_realized(widget) != 0; }, turns)) return false;
  }
  GdkFrameClock *clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  bool painted = false;
  gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), &painted);
  std::uint64_t before = host.framesDrawn();
  gtk_widget_queue_draw(widget);
  // A paint that came after one of our frames: the frame is in the window.
  bool ok = runUntil(
      [&] {
        if (host.framesDrawn() == before) painted = false;
        return painted && gtk_widget_get_mapped(widget);
      },
      turns);
  g_signal_handler_disconnect(clock, handler);
  gdk_display_sync(gtk_widget_get_display(widget));
  return ok;
}

ImageRef readBack(GtkWidget *widget) {
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window) return nullptr;
  int scale = gtk_widget_get_scale_factor(widget);
  // A widget without a window of its own lies at its allocation in its parent's.
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = gtk_widget_get_has_window(widget) ? 0 : a.x, y = gtk_widget_get_has_window(widget) ? 0 : a.y;
  GdkPixbuf *pixbuf = gdk_pixbuf_get_from_window(window, x, y, a.width, a.height);
  if (!pixbuf) return nullptr;
  ImageRef image;
  if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    image = Image::fromPixels(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                              alpha ? PixelLayout::Rgba : PixelLayout::Rgb, gdk_pixbuf_read_pixels(pixbuf),
                              std::size_t(gdk_pixbuf_get_rowstride(pixbuf)), scale);
  }
  g_object_unref(pixbuf);
  return image;
}

Difference compare(const Image &a, const Image &b) { return compare(a, b, 0, 0, 0, 0); }

Difference compare(const Image &a, const Image &b, int skipX, int skipY, int skipWidth, int skipHeight) {
  Difference d;
  d.sameSize = a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight();
  if (!d.sameSize) return d;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      if (x >= skipX && x < skipX + skipWidth && y >= skipY && y < skipY + skipHeight) continue;
      std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      int worst = 0;
      for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
      if (worst) ++d.pixels;
      d.largest = std::max(d.largest, worst);
    }
  }
  return d;
}

namespace {

// Button, wheel and key events GTK has been handed from the server so far.
long serverInput = 0;

void countInput(GdkEvent *event, gpointer) {
  switch (event->type) {
  case GDK_BUTTON_PRESS:
  case GDK_BUTTON_RELEASE:
  case GDK_SCROLL:
  case GDK_KEY_PRESS:
  case GDK_KEY_RELEASE: ++serverInput; break;
  default: break;
  }
  gtk_main_do_event(event);
}

// Counts from the first injected event on.
void countServerInput() {
  static bool counting = false;
  if (!counting) gdk_event_handler_set(countInput, nullptr, nullptr);
  counting = true;
}

// GDK's test functions send the event and sync, but GDK holds events read
// while a frame is being drawn until the frame ends, so an event can reach
// GTK turns later: a press sent next, input built in the process meanwhile,
// or a read-back would overtake it. Turns until GTK has handled them: a
// generous budget, as a loaded server and client can take hundreds.
constexpr long inputTurns = 20000;

bool awaitServerInput(long before, long events) {
  return runUntil([&] { return serverInput >= before + events; }, inputTurns);
}

// Device pixels of a point of the widget's window.
int device(GtkWidget *widget, double v) { return int(std::lround(v * gtk_widget_get_scale_factor(widget))); }

// An event for the widget's window from its pointer device, handed to GTK
// as the main loop would.
bool deliver(GtkWidget *widget, GdkEvent *event) {
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window) {
    gdk_event_free(event);
    return false;
  }
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  if (seat) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
  return true;
}

} // namespace

bool press(GtkWidget *widget, Point at, unsigned button, bool down, unsigned modifiers) {
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window) return false;
  countServerInput();
  long before = serverInput;
  // GDK adds the window's origin in points to the device pixels given: above
  // scale 1 a window away from the screen's corner (below a menu bar) is
  // missed by the origin times (scale - 1) unless that is added here.
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  const int extra = gtk_widget_get_scale_factor(widget) - 1;
  return gdk_test_simulate_button(window, device(widget, at.x) + ox * extra, device(widget, at.y) + oy * extra, button,
                                  GdkModifierType(modifiers), down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE) &&
         // GDK makes wheel presses scroll events and drops their releases.
         awaitServerInput(before, button >= 4 && button <= 7 && !down ? 0 : 1);
}

bool wheelStep(GtkWidget *widget, Point at, bool up, unsigned modifiers) {
  return press(widget, at, up ? 4 : 5, true, modifiers) && press(widget, at, up ? 4 : 5, false, modifiers);
}

// A key the keymap lacks, handed to the widget's toplevel as GTK's loop would.
bool keyInProcess(GtkWidget *widget, unsigned keyval, unsigned modifiers) {
  GdkWindow *window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (!window) return false;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent *e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = modifiers;
    e->key.keyval = keyval;
    char text[8] = {};
    g_unichar_to_utf8(gdk_keyval_to_unicode(keyval), text);
    e->key.string = g_strdup(text);
    e->key.length = gint(std::strlen(text));
    GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (seat) gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  return true;
}

bool key(GtkWidget *widget, unsigned keyval, unsigned modifiers) {
  GdkWindow *window = gtk_widget_get_window(widget);
  GdkKeymapKey *entries = nullptr;
  gint count = 0;
  GdkKeymap *keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  bool mapped = gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &count) && count > 0;
  g_free(entries);
  if (!mapped) return keyInProcess(widget, keyval, modifiers);
  if (!window) return false;
  countServerInput();
  long before = serverInput;
  // The pointer goes into the window first: without a window manager the
  // server gives keys to the window under it.
  return gdk_test_simulate_key(window, 1, 1, keyval, GdkModifierType(modifiers), GDK_KEY_PRESS) &&
         gdk_test_simulate_key(window, 1, 1, keyval, GdkModifierType(modifiers), GDK_KEY_RELEASE) &&
         awaitServerInput(before, 2);
}

bool motion(GtkWidget *widget, Point at, unsigned state) {
  GdkEvent *e = gdk_event_new(GDK_MOTION_NOTIFY);
  e->motion.x = at.x;
  e->motion.y = at.y;
  e->motion.state = state;
  e->motion.time = GDK_CURRENT_TIME;
  return deliver(widget, e);
}

bool smoothScroll(GtkWidget *widget, Point at, double dx, double dy, unsigned state) {
  GdkEvent *e = gdk_event_new(GDK_SCROLL);
  e->scroll.state = state;
  e->scroll.x = at.x;
  e->scroll.y = at.y;
  e->scroll.direction = GDK_SCROLL_SMOOTH;
  e->scroll.delta_x = dx;
  e->scroll.delta_y = dy;
  e->scroll.time = GDK_CURRENT_TIME;
  return deliver(widget, e);
}

bool pinch(GtkWidget *widget, Point at, int phase, double scale) {
  GdkEvent *e = gdk_event_new(GDK_TOUCHPAD_PINCH);
  e->touchpad_pinch.x = at.x;
  e->touchpad_pinch.y = at.y;
  e->touchpad_pinch.phase = gint8(phase);
  e->touchpad_pinch.n_fingers = 2;
  e->touchpad_pinch.scale = scale;
  e->touchpad_pinch.time = GDK_CURRENT_TIME;
  return deliver(widget, e);
}

} // namespace plat::windowcheck
