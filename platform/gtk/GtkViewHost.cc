#include "platform/gtk/GtkViewHost.h"

#include <gtk/gtk.h>

#include <exception>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"

namespace plat {

namespace {

// GTK calls us from C: nothing may escape.
template <class F> void guarded(const char *where, F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    log::error(std::string(where) + ": " + e.what());
  } catch (...) {
    log::error(std::string(where) + ": unknown exception");
  }
}

} // namespace

GtkViewHost::GtkViewHost(std::shared_ptr<Layer> rootLayer) : root(std::move(rootLayer)), area(gtk_drawing_area_new()) {
  PLAT_ASSERT_MAIN();
  g_object_ref_sink(area);
  g_signal_connect(area, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area, "realize", G_CALLBACK(onRealize), this);
  g_signal_connect(area, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(onSizeAllocate), this);
  listener = AnimationClock::shared().addFrameListener([this] { startTicking(); });
  startTicking();
}

GtkViewHost::~GtkViewHost() {
  AnimationClock::shared().removeFrameListener(listener);
  if (tickId) gtk_widget_remove_tick_callback(area, tickId);
  g_signal_handlers_disconnect_by_data(area, this);
  g_object_unref(area);
}

int GtkViewHost::scale() const { return gtk_widget_get_scale_factor(area); }

void GtkViewHost::startTicking() {
  if (!tickId) tickId = gtk_widget_add_tick_callback(area, (GtkTickCallback)onTick, this, nullptr);
  gtk_widget_queue_draw(area);
}

Nanos GtkViewHost::frameTime(GdkFrameClock *clock) const {
  // The virtual clock stands where the test put it; GDK's frame times are
  // the steady clock's, in microseconds.
  if (Platform::isHeadless() || !clock) return Clock::current().nowNanos();
  return Nanos(gdk_frame_clock_get_frame_time(clock)) * 1000;
}

int GtkViewHost::onTick(GtkWidget *, GdkFrameClock *clock, void *self) {
  auto *host = static_cast<GtkViewHost *>(self);
  bool more = false;
  guarded("GtkViewHost tick", [&] {
    host->tick(clock);
    more = AnimationClock::shared().isAnimating() || AnimationClock::shared().takeFrameRequest();
  });
  if (!more) host->tickId = 0;
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GtkViewHost::tick(GdkFrameClock *clock) {
  AnimationClock::shared().advanceTo(frameTime(clock));
  Compositor::display(*root, scale());
  gtk_widget_queue_draw(area);
}

int GtkViewHost::onDraw(GtkWidget *, cairo_t *cr, void *self) {
  guarded("GtkViewHost draw", [&] { static_cast<GtkViewHost *>(self)->draw(cr); });
  return TRUE;
}

void GtkViewHost::draw(cairo_t *cr) {
  int s = scale();
  int width = gtk_widget_get_allocated_width(area) * s, height = gtk_widget_get_allocated_height(area) * s;
  if (width <= 0 || height <= 0) return;
  Nanos now = frameTime(gtk_widget_get_frame_clock(area));
  AnimationClock::shared().advanceTo(now);
  Compositor::display(*root, s);
  // Composite into our own pixels at the device size …
  pixels.assign(std::size_t(width) * std::size_t(height), 0);
  std::size_t stride = std::size_t(width) * 4;
  auto ctx = BitmapContext::wrap(pixels.data(), width, height, stride, false, s);
  if (!ctx) return;
  Compositor::render(*root, *ctx, toSeconds(now));
  ctx.reset();
  // … then one blit, pixel for pixel.
  cairo_surface_t *frame = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels.data()),
                                                               CAIRO_FORMAT_ARGB32, width, height, int(stride));
  cairo_surface_set_device_scale(frame, s, s);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(frame);
  ++frames;
}

void GtkViewHost::onRealize(GtkWidget *, void *self) {
  guarded("GtkViewHost realize", [&] { static_cast<GtkViewHost *>(self)->fillScreen(); });
}

void GtkViewHost::onScaleChanged(GtkWidget *, void *, void *self) {
  guarded("GtkViewHost scale", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    host->fillScreen();
    host->redisplayAll();
    host->startTicking();
  });
}

void GtkViewHost::onSizeAllocate(GtkWidget *, void *allocation, void *self) {
  guarded("GtkViewHost allocate", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    auto *a = static_cast<GtkAllocation *>(allocation);
    Rect frame{0, 0, double(a->width), double(a->height)};
    if (host->root->frame() != frame) host->root->setFrame(frame);
  });
}

void GtkViewHost::fillScreen() {
  GdkWindow *window = gtk_widget_get_window(area);
  if (!window) return;
  GdkMonitor *monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
  if (!monitor) return;
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  Screen::setMain({double(g.x), double(g.y), double(g.width), double(g.height)}, gdk_monitor_get_scale_factor(monitor));
}

void GtkViewHost::redisplayAll() {
  // Backing images were drawn for the old scale.
  std::vector<Layer *> stack{root.get()};
  while (!stack.empty()) {
    Layer *layer = stack.back();
    stack.pop_back();
    if (layer->drawsContent()) layer->setNeedsDisplay();
    if (layer->mask()) stack.push_back(layer->mask().get());
    for (const auto &child : layer->sublayers()) stack.push_back(child.get());
  }
}

} // namespace plat
