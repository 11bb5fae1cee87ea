// zzplayer script's input through GDK into a GTK window of the script's
// window: whole wheel lines up or down and clicks through the X server (as
// a mouse sends them), other wheel deltas, drags and pinches built in the
// process. Kept apart from the engine's headers, whose names GLib's also
// take.
#include <cmath>
#include <cstdio>
#include <memory>

#include <gtk/gtk.h>

#include "ScriptInput.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Event.h"
#include "platform/view/ScrollView.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace zzplayer {

namespace {

namespace wc = plat::windowcheck;

class GdkScriptInput : public ScriptInput {
public:
  explicit GdkScriptInput(const std::shared_ptr<plat::Window> &w) : window(w), shownWindow(w) {}

  bool wheel(plat::Point at, double dx, double dy, bool control) override {
    const unsigned state = control ? GDK_CONTROL_MASK : 0;
    bool ok;
    if (dx == 0 && std::fabs(dy) == plat::ScrollView::lineScroll) {
      // One line of a mouse wheel, as the server sends it.
      ok = wc::wheelStep(area(), at, dy > 0, state);
    } else {
      // GDK counts a line as 1, with the content following the fingers.
      ok = wc::smoothScroll(area(), at, -dx / plat::ScrollView::lineScroll, -dy / plat::ScrollView::lineScroll, state);
    }
    wc::settle();
    return ok;
  }

  bool pinch(plat::Point at, double m) override {
    // A touchpad gesture: its scale since it began.
    const bool ok = wc::pinch(area(), at, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1) &&
                    wc::pinch(area(), at, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1 + m) &&
                    wc::pinch(area(), at, GDK_TOUCHPAD_GESTURE_PHASE_END, 1 + m);
    wc::settle();
    return ok;
  }

  bool click(plat::Point at, int gdkButton, int clicks) override {
    bool ok = gdkButton >= 1 && gdkButton <= 3;
    for (int i = 0; ok && i < clicks; ++i)
      ok = wc::press(area(), at, gdkButton) && wc::press(area(), at, gdkButton, false);
    wc::settle();
    return ok;
  }

  bool mouseDown(plat::Point at) override {
    const bool ok = pen ? penEvent(GDK_BUTTON_PRESS, at) : wc::press(area(), at, 1);
    wc::settle();
    return ok;
  }

  bool mouseDragged(plat::Point at) override {
    return pen ? penEvent(GDK_MOTION_NOTIFY, at) : wc::motion(area(), at, GDK_BUTTON1_MASK);
  }

  bool mouseUp(plat::Point at) override {
    const bool ok = pen ? penEvent(GDK_BUTTON_RELEASE, at) : wc::press(area(), at, 1, false);
    wc::settle();
    return ok;
  }

  bool setPen(bool on) override {
    if (on && !penDevice) {
      // Xvfb has no tablet: a pen of the backend's own kind of device (the
      // pointer's), as a tablet's driver would add it.
      GdkDisplay *display = gtk_widget_get_display(area());
      GType kind = G_OBJECT_TYPE(gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
      penDevice =
          GDK_DEVICE(g_object_new(kind, "name", "Stylus", "type", GDK_DEVICE_TYPE_SLAVE, "input-source", GDK_SOURCE_PEN,
                                  "input-mode", GDK_MODE_SCREEN, "has-cursor", FALSE, "display", display, nullptr));
    }
    pen = on && penDevice;
    return pen == on;
  }

  ~GdkScriptInput() override {
    if (penDevice) g_object_unref(penDevice);
  }

  bool typeText(const std::string &text) override {
    bool ok = true;
    for (const char *p = text.c_str(); ok && *p; p = g_utf8_next_char(p))
      ok = wc::key(area(), gdk_unicode_to_keyval(g_utf8_get_char(p)));
    wc::settle();
    return ok;
  }

  bool key(const std::string &characters, unsigned modifiers) override {
    unsigned keyval = 0;
    if (characters == "\r") keyval = GDK_KEY_Return;
    else if (characters == "\t") keyval = (modifiers & plat::ShiftKey) ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    else if (characters == "\x1b") keyval = GDK_KEY_Escape;
    else return false;
    const bool ok = wc::key(area(), keyval, (modifiers & plat::ShiftKey) ? GDK_SHIFT_MASK : 0);
    wc::settle();
    return ok;
  }

  plat::ImageRef shown() override {
    // The tiles at the window's scale, so that the window shows them at once.
    const plat::Size size = window->contentView()->bounds().size;
    plat::Compositor::snapshot(*window->contentView()->layer(), size, shownWindow.host().scale(), true);
    if (!wc::runUntilPainted(shownWindow.host())) return nullptr;
    return wc::readBack(shownWindow.host().widget());
  }

  bool painted() { return wc::runUntilPainted(shownWindow.host()); }

private:
  GtkWidget *area() const { return shownWindow.host().drawingArea(); }

  // A press, a move with the tip down, or a release of the pen, handed to
  // GTK as its loop would hand an event of the tablet.
  bool penEvent(GdkEventType type, plat::Point at) {
    GdkWindow *w = gtk_widget_get_window(area());
    if (!w) return false;
    GdkEvent *e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.x = at.x, e->motion.y = at.y;
      e->motion.state = GDK_BUTTON1_MASK;
      e->motion.time = GDK_CURRENT_TIME;
    } else {
      e->button.x = at.x, e->button.y = at.y;
      e->button.button = 1;
      e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      e->button.time = GDK_CURRENT_TIME;
    }
    e->any.window = GDK_WINDOW(g_object_ref(w));
    e->any.send_event = TRUE;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(area()))));
    gdk_event_set_source_device(e, penDevice);
    gtk_main_do_event(e);
    gdk_event_free(e);
    return true;
  }

  GdkDevice *penDevice = nullptr;
  bool pen = false;

  std::shared_ptr<plat::Window> window;
  wc::ShownWindow shownWindow;
};

} // namespace

std::unique_ptr<ScriptInput> openScriptWindow(const std::shared_ptr<plat::Window> &window) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplayer: cannot open the display\n");
    return nullptr;
  }
  auto input = std::make_unique<GdkScriptInput>(window);
  if (!input->painted()) {
    std::fprintf(stderr, "zzplayer: the window showed nothing\n");
    return nullptr;
  }
  return input;
}

} // namespace zzplayer
