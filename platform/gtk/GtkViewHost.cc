/*
 * Shows a layer tree, bare or belonging to a window, in a stack of GTK widgets, and feeds GTK's
 * events to that window. A tick callback on the drawing area advances the shared AnimationClock,
 * displays the layers, places native widgets and queues redraws; the draw handlers then composite
 * the tree into pixel buffers and blit them. The callback removes itself when no animation or
 * frame request is left, and the clock's frame listener starts it again. Pointer events arrive
 * through the two drawing areas, keys through the toplevel, which is watched anew whenever the
 * widget hierarchy changes. A bare layer tree gets the drawing half only.
 */
#include "platform/gtk/GtkViewHost.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/gtk/GtkDropSupport.h"
#include "platform/gtk/GtkEditorPeer.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkTablePeer.h"
#include "platform/gtk/GtkToolbarPeer.h"
#include "platform/gtk/GtkTreePeer.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/Editor.h"
#include "platform/view/OutlineView.h"
#include "platform/view/TableView.h"
#include "platform/view/Toolbar.h"
#include "platform/view/View.h"

namespace plat {

GtkViewHost::GtkViewHost(std::shared_ptr<Layer> root) : fixedRoot(std::move(root)) { build(); }

GtkViewHost::GtkViewHost(std::shared_ptr<Window> window) : hosted(std::move(window)) {
  build();
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCHPAD_GESTURE_MASK |
                                  GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  // A drawing area takes no keyboard focus by default; focusForResponder() needs it to when no
  // native widget is first responder.
  gtk_widget_set_can_focus(area, TRUE);
  g_signal_connect(area, "event", G_CALLBACK(onInput), this);
  gtk_widget_set_has_tooltip(area, TRUE);
  g_signal_connect(area, "query-tooltip", G_CALLBACK(onQueryTooltip), this);
  gtk_widget_add_events(topArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCHPAD_GESTURE_MASK);
  g_signal_connect(topArea, "event", G_CALLBACK(onInput), this);
  g_signal_connect(overlay, "hierarchy-changed", G_CALLBACK(onHierarchyChanged), this);
  Size size = hosted->contentSize();
  gtk_widget_set_size_request(overlay, int(size.width), int(size.height));
  // Attached only after build(), so the widgets exist by the time the window can call its peer.
  hosted->attachPeer(this);
  drops = std::make_unique<GtkDropSupport>(overlay, *hosted);
}

// Relies on the pointer build() stores on the overlay. The destructor clears it, so an overlay
// that outlives its host gives null.
GtkViewHost *GtkViewHost::ofWidget(GtkWidget *widget) {
  return widget ? static_cast<GtkViewHost *>(g_object_get_data(G_OBJECT(widget), "plat-view-host")) : nullptr;
}

void GtkViewHost::build() {
  PLAT_ASSERT_MAIN();
  // Web views in GTK windows show WebKit pages unless a test chose an engine.
  if (!WebEngine::current()) GtkWebEngine::install();
  overlay = gtk_overlay_new();
  // Takes over the floating reference, so the host owns the overlay whether or not a container
  // holds it. The destructor gives this reference back.
  g_object_ref_sink(overlay);
  g_object_set_data(G_OBJECT(overlay), "plat-view-host", this);
  area = gtk_drawing_area_new();
  fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(overlay), area);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), fixed);
  // Clicks where no widget is reach the area below.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), fixed, TRUE);
  topArea = gtk_drawing_area_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), topArea);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), topArea, TRUE);
  gtk_widget_show(area);
  gtk_widget_show(fixed);
  gtk_widget_show(topArea);
  g_signal_connect(topArea, "draw", G_CALLBACK(onDrawTop), this);
  g_signal_connect(topArea, "realize", G_CALLBACK(onTopRealize), this);
  g_signal_connect(area, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area, "realize", G_CALLBACK(onRealize), this);
  g_signal_connect(area, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(onSizeAllocate), this);
  g_signal_connect(area, "unmap", G_CALLBACK(onUnmap), this);
  // Requests made before this host existed are not counted as new; its first redraw comes from
  // redrawWhole, which starts out true.
  wholeSeen = AnimationClock::shared().wholeRequests();
  // Wakes a host whose tick callback has ended. The destructor must remove it, since it captures
  // this.
  listener = AnimationClock::shared().addFrameListener([this] { startTicking(); });
  startTicking();
}

GtkViewHost::~GtkViewHost() {
  g_object_set_data(G_OBJECT(overlay), "plat-view-host", nullptr);
  drops.reset();
  AnimationClock::shared().removeFrameListener(listener);
  // The native peers' widgets go before the container they sit in.
  if (hosted) hosted->detachPeer(this);
  // Undoes the mark queueChanges() sets, as the layer tree may live on without this host.
  if (std::shared_ptr<Layer> root = rootLayer()) root->setHostedRoot(false);
  if (tickId) gtk_widget_remove_tick_callback(area, tickId);
  if (frameCheckId) g_source_remove(frameCheckId);
  // GTK would otherwise write null through the weak pointer into a freed host when the toplevel is
  // destroyed.
  if (toplevel) {
    g_signal_handlers_disconnect_by_data(toplevel, this);
    g_object_remove_weak_pointer(G_OBJECT(toplevel), reinterpret_cast<gpointer *>(&toplevel));
  }
  // Someone else may still hold a reference to these widgets, so no handler may keep pointing at
  // the host.
  g_signal_handlers_disconnect_by_data(area, this);
  g_signal_handlers_disconnect_by_data(topArea, this);
  g_signal_handlers_disconnect_by_data(overlay, this);
  if (GtkWidget *parent = gtk_widget_get_parent(overlay)) gtk_container_remove(GTK_CONTAINER(parent), overlay);
  g_object_unref(overlay);
}

// The window's root is looked up on each call and not stored, so a changed content view is
// followed without further notice.
std::shared_ptr<Layer> GtkViewHost::rootLayer() const { return hosted ? hosted->contentView()->layer() : fixedRoot; }

int GtkViewHost::scale() const { return gtk_widget_get_scale_factor(area); }

void GtkViewHost::startTicking() {
  // The tick asks for the redraw, of only what changed.
  if (!tickId) tickId = gtk_widget_add_tick_callback(area, (GtkTickCallback)onTick, this, nullptr);
}

// Converts GDK's microseconds to nanoseconds: 16,667 becomes 16,667,000.
Nanos GtkViewHost::frameTime(GdkFrameClock *clock) const {
  // The virtual clock stands where the test put it; GDK's frame times are
  // the steady clock's, in microseconds.
  if (Platform::isHeadless() || !clock) return Clock::current().nowNanos();
  return Nanos(gdk_frame_clock_get_frame_time(clock)) * 1000;
}

int GtkViewHost::onTick(GtkWidget *, GdkFrameClock *clock, void *self) {
  auto *host = static_cast<GtkViewHost *>(self);
  bool more = false;
  gtkguard::run("GtkViewHost tick", [&] {
    host->tick(clock);
    // Asked after the tick, so a frame requested during it keeps the callback running. While
    // something animates, the request is not even taken and waits for a later tick.
    more = AnimationClock::shared().isAnimating() || AnimationClock::shared().takeFrameRequest();
  });
  // GTK drops the callback on G_SOURCE_REMOVE; with a stale id here, startTicking() would never
  // add another.
  if (!more) host->tickId = 0;
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// The order matters: the clock moves first so that the display pass and the placing of widgets see
// this frame's state, and queueChanges() comes last to collect the damage they leave.
void GtkViewHost::tick(GdkFrameClock *clock) {
  AnimationClock::shared().advanceTo(frameTime(clock));
  Compositor::display(*rootLayer(), scale());
  if (hosted) hosted->placeNativeViews();
  shapeTopInput();
  queueChanges();
}

void GtkViewHost::queueChanges() {
  AnimationClock &clock = AnimationClock::shared();
  std::shared_ptr<Layer> root = rootLayer();
  // Set on each tick, because the root can be a different layer from the last one.
  root->setHostedRoot(true);
  // Taken before the test for a whole redraw, so damage that such a redraw covers is not left to
  // cause another one at the next tick.
  std::optional<Rect> damage = root->takeDamage();
  std::uint64_t whole = clock.wholeRequests();
  if (redrawWhole || whole != wholeSeen || clock.isAnimating()) {
    redrawWhole = false;
    wholeSeen = whole;
    gtk_widget_queue_draw(area);
    gtk_widget_queue_draw(topArea);
    return;
  }
  // Content that shows nowhere changed nothing to redraw. Shown content
  // redraws the whole area all the same: a blit of a part makes cairo keep a
  // second shared-memory image of about the window's size with the X server.
  if (!damage || !damage->isFinite() || damage->isEmpty()) return;
  gtk_widget_queue_draw(area);
  gtk_widget_queue_draw(topArea);
}

int GtkViewHost::onDraw(GtkWidget *, cairo_t *cr, void *self) {
  gtkguard::run("GtkViewHost draw", [&] { static_cast<GtkViewHost *>(self)->draw(cr); });
  return TRUE;
}

void GtkViewHost::draw(cairo_t *cr) {
  // Only this pass counts as a frame; the top pass does not, and neither does a draw that
  // composite() gave up.
  if (composite(cr, Compositor::Pass::BelowTop, pixels)) ++frames;
  // Frames come in runs (an animation, a page turn and its tiles, keys held
  // down): a fresh buffer per frame costs more in mapping and zero pages than
  // the compositing itself, so the buffer stays until the window has drawn
  // nothing for frameKeepMillis; a window at rest keeps no copy of its frame.
  keepFramesWhileDrawing();
}

// Swapping with an empty vector frees the memory; clear() would keep the capacity.
void GtkViewHost::releaseFrames() {
  std::vector<std::uint32_t>().swap(pixels);
  std::vector<std::uint32_t>().swap(topPixels);
}

// One timer serves a whole run of frames. Say frames come at 0 and 500 ms: the check at 2000 ms
// sees a new count and goes on, the one at 4000 ms sees none and frees the buffers. So a buffer
// outlives its last frame by between one and two periods.
void GtkViewHost::keepFramesWhileDrawing() {
  if (frameCheckId) return;
  framesAtCheck = frames;
  frameCheckId = g_timeout_add(frameKeepMillis, onFrameCheck, this);
}

int GtkViewHost::onFrameCheck(void *self) {
  auto *host = static_cast<GtkViewHost *>(self);
  if (host->frames != host->framesAtCheck) {
    host->framesAtCheck = host->frames;
    return G_SOURCE_CONTINUE;
  }
  host->releaseFrames();
  // Lets the next draw start a new timer.
  host->frameCheckId = 0;
  return G_SOURCE_REMOVE;
}

int GtkViewHost::onDrawTop(GtkWidget *, cairo_t *cr, void *self) {
  gtkguard::run("GtkViewHost top draw", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    // Without top layers nothing is painted and the buffer goes at once, without waiting for the
    // timer.
    if (Compositor::hasTopPass(*host->rootLayer())) host->composite(cr, Compositor::Pass::Top, host->topPixels);
    else std::vector<std::uint32_t>().swap(host->topPixels);
  });
  return TRUE;
}

// Shared by both draw handlers, each with its own buffer. All the early returns come before
// anything is painted on cr.
bool GtkViewHost::composite(cairo_t *cr, Compositor::Pass pass, std::vector<std::uint32_t> &into) {
  int s = scale();
  // Only the part GTK redraws: what changed, or all of it.
  GdkRectangle part{0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
  GdkRectangle clip;
  // Narrows part to the clip in place; a clip that misses the area leaves nothing to paint.
  if (gdk_cairo_get_clip_rectangle(cr, &clip) && !gdk_rectangle_intersect(&part, &clip, &part)) return false;
  // part is in points, the buffer in device pixels. At scale 2, a part of 50 by 200 points gives
  // 100 by 400 pixels: 40,000 values with a stride of 400 bytes.
  int width = part.width * s, height = part.height * s;
  if (width <= 0 || height <= 0) return false;
  std::shared_ptr<Layer> root = rootLayer();
  Nanos now = frameTime(gtk_widget_get_frame_clock(area));
  // GTK may ask for a draw without a tick before it, for example when the window is exposed, so
  // the clock and the layers are brought up to date here too.
  AnimationClock::shared().advanceTo(now);
  Compositor::display(*root, s);
  // Composite into our own pixels at the device size … (a buffer kept from a
  // frame of another size is given back rather than left oversized)
  const std::size_t count = std::size_t(width) * std::size_t(height);
  if (into.capacity() != count) {
    std::vector<std::uint32_t>().swap(into);
    ++buffersMade;
  }
  // Also wipes what a reused buffer holds from the last frame. The top pass depends on it: pixels
  // it leaves at zero are transparent and let the area below show.
  into.assign(count, 0);
  std::size_t stride = std::size_t(width) * 4;
  auto ctx = BitmapContext::wrap(into.data(), width, height, stride, false, s);
  if (!ctx) return false;
  // Moves the part's corner to the buffer's first pixel, since the tree draws in the area's
  // coordinates.
  ctx->translate(-part.x, -part.y);
  Compositor::render(*root, *ctx, toSeconds(now), pass);
  // Ends our drawing into the buffer before cairo reads the same memory.
  ctx.reset();
  // … then one blit, pixel for pixel; the top pass over what lies below.
  cairo_surface_t *frame = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(into.data()),
                                                               CAIRO_FORMAT_ARGB32, width, height, int(stride));
  // Makes the image measure points again: at scale 2, 100 pixels cover 50 points, so the paint
  // neither stretches nor smooths.
  cairo_surface_set_device_scale(frame, s, s);
  cairo_save(cr);
  // The lower pass replaces what is there, including its alpha; the top pass blends over it.
  cairo_set_operator(cr, pass == Compositor::Pass::Top ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame, part.x, part.y);
  cairo_paint(cr);
  cairo_restore(cr);
  // Frees the surface only; the pixels belong to the buffer passed in and stay for the next frame.
  cairo_surface_destroy(frame);
  return true;
}

// The input shape belongs to the GdkWindow, which does not exist before realize.
void GtkViewHost::onTopRealize(GtkWidget *, void *self) {
  gtkguard::run("GtkViewHost top realize", [&] { static_cast<GtkViewHost *>(self)->shapeTopInput(); });
}

// Walks the view tree and unites the rectangles of the shown views that stay above. The region
// replaces the previous one on each tick, and an empty one lets all input through to what lies
// below.
void GtkViewHost::shapeTopInput() {
  GdkWindow *window = topArea ? gtk_widget_get_window(topArea) : nullptr;
  if (!window) return;
  cairo_region_t *region = cairo_region_create();
  std::vector<const View *> stack;
  if (hosted) stack.push_back(hosted->contentView().get());
  while (!stack.empty()) {
    const View *v = stack.back();
    stack.pop_back();
    // Skips the whole subtree, so a view under a hidden parent takes no input.
    if (v->isHidden()) continue;
    if (v->staysAboveNativeViews()) {
      Rect r = v->convertRectToView(v->bounds(), nullptr);
      // One infinite or NaN edge makes the sum non-finite, so a single test covers all four before
      // the casts to int.
      if (!std::isfinite(r.minX() + r.minY() + r.maxX() + r.maxY())) continue;
      // Rounds outwards so that partly covered points count: edges at 10.2 and 20.5 give x 10 and
      // width 21 - 10 = 11.
      int x = int(std::floor(r.minX())), y = int(std::floor(r.minY()));
      cairo_rectangle_int_t cell{x, y, int(std::ceil(r.maxX())) - x, int(std::ceil(r.maxY())) - y};
      cairo_region_union_rectangle(region, &cell);
      continue;
    }
    for (const auto &child : v->subviews()) stack.push_back(child.get());
  }
  gdk_window_input_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

void GtkViewHost::onRealize(GtkWidget *, void *self) {
  gtkguard::run("GtkViewHost realize", [&] { static_cast<GtkViewHost *>(self)->fillScreen(); });
}

// Every layer is marked for drawing anew, and redrawWhole makes the next tick queue both areas
// whatever the damage says.
void GtkViewHost::onScaleChanged(GtkWidget *, void *, void *self) {
  gtkguard::run("GtkViewHost scale", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    host->fillScreen();
    host->redisplayAll();
    host->redrawWhole = true;
    host->startTicking();
  });
}

void GtkViewHost::onUnmap(GtkWidget *, void *self) {
  // A hidden window draws nothing for a while.
  gtkguard::run("GtkViewHost unmap", [&] { static_cast<GtkViewHost *>(self)->releaseFrames(); });
}

void GtkViewHost::onSizeAllocate(GtkWidget *, void *allocation, void *self) {
  gtkguard::run("GtkViewHost allocate", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    auto *a = static_cast<GtkAllocation *>(allocation);
    if (host->hosted) {
      Size size{double(a->width), double(a->height)};
      // Only a real change is reported, so an allocation that follows from the window's own size
      // request does not come back to it as a resize.
      if (host->hosted->contentSize() != size) host->hosted->peerResized(size);
      return;
    }
    Rect frame{0, 0, double(a->width), double(a->height)};
    if (host->fixedRoot->frame() != frame) host->fixedRoot->setFrame(frame);
  });
}

// Does nothing until the area is realized, as the monitor is found through its GdkWindow. It runs
// again on a scale change.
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
  std::vector<Layer *> stack{rootLayer().get()};
  while (!stack.empty()) {
    Layer *layer = stack.back();
    stack.pop_back();
    if (layer->drawsContent()) layer->setNeedsDisplay();
    // A mask is not among the sublayers, so it has to be visited on its own.
    if (layer->mask()) stack.push_back(layer->mask().get());
    for (const auto &child : layer->sublayers()) stack.push_back(child.get());
  }
}

// Window peer.

void GtkViewHost::requestContentSize(Size size) {
  // The size request is only a minimum, so the toplevel is resized as well, which lets it shrink.
  // Fractions are cut off: 300.7 asks for 300.
  gtk_widget_set_size_request(overlay, int(size.width), int(size.height));
  if (toplevel && GTK_IS_WINDOW(toplevel)) gtk_window_resize(GTK_WINDOW(toplevel), int(size.width), int(size.height));
}

// The first matching type wins, so a view that is of two of these types gets the peer tested
// earlier.
std::unique_ptr<NativePeer> GtkViewHost::makeNativePeer(NativeView &view) {
  if (auto *editor = dynamic_cast<Editor *>(&view)) return std::make_unique<GtkEditorPeer>(*this, *editor);
  if (auto *outline = dynamic_cast<OutlineView *>(&view)) return std::make_unique<GtkTreePeer>(*this, *outline);
  if (auto *table = dynamic_cast<TableView *>(&view)) return std::make_unique<GtkTablePeer>(*this, *table);
  if (auto *bar = dynamic_cast<Toolbar *>(&view)) return std::make_unique<GtkToolbarPeer>(*this, *bar);
  if (auto *web = dynamic_cast<WebView *>(&view)) return makeWebPeer(*this, *web);
  return nullptr; // drawn like any view
}

void GtkViewHost::orderFront() {
  if (toplevel && GTK_IS_WINDOW(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
}

void GtkViewHost::setFullScreen(bool full) {
  // With no GTK window to change, no window-state event will come, so the window is told at once.
  // Otherwise onWindowState() reports the change when it has happened.
  if (!toplevel || !GTK_IS_WINDOW(toplevel)) return hosted->peerFullScreenChanged(full);
  full ? gtk_window_fullscreen(GTK_WINDOW(toplevel)) : gtk_window_unfullscreen(GTK_WINDOW(toplevel));
}

void GtkViewHost::setTitle(const std::string &title) {
  if (toplevel && GTK_IS_WINDOW(toplevel)) gtk_window_set_title(GTK_WINDOW(toplevel), title.c_str());
}

void GtkViewHost::setIconName(const std::string &name) {
  if (toplevel && GTK_IS_WINDOW(toplevel) && !name.empty())
    gtk_window_set_icon_name(GTK_WINDOW(toplevel), name.c_str());
}

void GtkViewHost::close() {
  // Hidden and not destroyed, so the widgets survive and orderFront() can show the window again.
  if (toplevel) gtk_widget_hide(toplevel);
}

// Events.

void GtkViewHost::onHierarchyChanged(GtkWidget *, GtkWidget *, void *self) {
  gtkguard::run("GtkViewHost hierarchy", [&] { static_cast<GtkViewHost *>(self)->watchToplevel(); });
}

// Follows the overlay into, out of and between windows, and keeps handlers on at most one
// toplevel.
void GtkViewHost::watchToplevel() {
  GtkWidget *top = gtk_widget_get_toplevel(overlay);
  // For a widget outside any window, GTK returns its topmost ancestor, which is not a toplevel and
  // gets no key events.
  if (!gtk_widget_is_toplevel(top)) top = nullptr;
  if (top == toplevel) return;
  if (toplevel) {
    g_signal_handlers_disconnect_by_data(toplevel, this);
    g_object_remove_weak_pointer(G_OBJECT(toplevel), reinterpret_cast<gpointer *>(&toplevel));
  }
  toplevel = top;
  if (!toplevel) return;
  // Sets toplevel to null when GTK destroys the window first, which the other methods test for.
  g_object_add_weak_pointer(G_OBJECT(toplevel), reinterpret_cast<gpointer *>(&toplevel));
  // Before GTK hands keys to the focused widget, so the window sees every key.
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(toplevel, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(onWindowState), this);
}

int GtkViewHost::onInput(GtkWidget *, GdkEvent *event, void *self) {
  bool handled = false;
  gtkguard::run("GtkViewHost input", [&] { handled = static_cast<GtkViewHost *>(self)->input(event); });
  return handled;
}

int GtkViewHost::onQueryTooltip(GtkWidget *, int x, int y, int, GtkTooltip *tooltip, void *self) {
  bool shown = false;
  gtkguard::run("GtkViewHost tool tip", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    const std::shared_ptr<View> &content = host->hosted ? host->hosted->contentView() : nullptr;
    const std::string text = content ? content->toolTipAt({double(x), double(y)}) : std::string();
    if (text.empty()) return;
    gtk_tooltip_set_text(tooltip, text.c_str());
    shown = true;
  });
  return shown;
}

bool GtkViewHost::input(const GdkEvent *event) {
  if (!hosted) return false;
  std::optional<Event> e = translator.translate(event);
  // Only motion on the area's own GdkWindow is recorded, because the coordinates are relative to
  // the window that got the event.
  if (event->type == GDK_MOTION_NOTIFY && event->motion.window == gtk_widget_get_window(area))
    pointer = {event->motion.x, event->motion.y};
  // Keys are left to key(), which gets them from the toplevel; handling them here too would send
  // them twice. Motion that translates to no event still updates the cursor.
  if (!e || e->isKey()) {
    if (event->type == GDK_MOTION_NOTIFY) showCursorAt(pointer);
    return false;
  }
  e->setWindow(hosted);
  hosted->sendEvent(*e);
  // Runs after sendEvent(), since the press itself may have changed the first responder.
  if (event->type == GDK_BUTTON_PRESS) focusForResponder();
  // What lies under the pointer may have moved (a scroll, a press).
  if (pointer.x >= 0) showCursorAt(pointer);
  return true;
}

void GtkViewHost::showCursorAt(Point p) {
  if (!hosted || p.x < 0) return;
  Cursor c = hosted->cursorAt(p);
  GdkWindow *w = gtk_widget_get_window(area);
  // The same cursor is not set again, unless the GdkWindow has none, as after it was created anew.
  if (!w || (c == cursorShown && gdk_window_get_cursor(w))) return;
  // Indexed by the value of Cursor, so the names must stay in the order of that enum and cover
  // each value.
  static const char *const names[] = {"default",  "text",      "pointer",   "crosshair", "grab",
                                      "grabbing", "ew-resize", "ns-resize", "none"};
  GdkCursor *cursor = gdk_cursor_new_from_name(gdk_window_get_display(w), names[int(c)]);
  // A cursor theme may lack a name; if the default is missing as well, null makes the window use
  // its parent's cursor.
  if (!cursor) cursor = gdk_cursor_new_from_name(gdk_window_get_display(w), "default");
  gdk_window_set_cursor(w, cursor);
  // The GdkWindow keeps its own reference.
  if (cursor) g_object_unref(cursor);
  cursorShown = c;
}

void GtkViewHost::cursorRectsInvalidated() { showCursorAt(pointer); }

int GtkViewHost::onKey(GtkWidget *, GdkEvent *event, void *self) {
  bool stop = false;
  gtkguard::run("GtkViewHost key", [&] { stop = static_cast<GtkViewHost *>(self)->key(event); });
  return stop;
}

// sendEvent() runs the window's handling at once, and a native peer that gets the key calls
// forwardKeyToPeer() during it. The flag is therefore cleared before, so an earlier call cannot
// count, and read right after.
bool GtkViewHost::key(const GdkEvent *event) {
  std::optional<Event> e = translator.translate(event);
  if (!e) return false;
  e->setWindow(hosted);
  keyForPeer = false;
  hosted->sendEvent(*e);
  // Releases go on to GTK in any case. A press that no peer claimed gives true, which ends GTK's
  // handling of it.
  bool forward = keyForPeer || event->type == GDK_KEY_RELEASE;
  keyForPeer = false;
  return !forward;
}

int GtkViewHost::onWindowState(GtkWidget *, GdkEvent *event, void *self) {
  gtkguard::run("GtkViewHost window state", [&] {
    auto *host = static_cast<GtkViewHost *>(self);
    // The event also reports other states, such as maximized or focused; only a change of the
    // full-screen bit is passed on.
    if (event->window_state.changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
      host->hosted->peerFullScreenChanged(event->window_state.new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
  });
  return FALSE;
}

// A first responder that is missing, not native or without a GTK peer ends as a null peer through
// the casts, and the area gets the focus. A widget that already has it is left alone.
void GtkViewHost::focusForResponder() {
  auto *native = dynamic_cast<NativeView *>(hosted->firstResponder());
  auto *peer = native ? dynamic_cast<GtkNativePeer *>(native->peer()) : nullptr;
  GtkWidget *target = peer ? peer->widget() : area;
  if (!gtk_widget_has_focus(target)) gtk_widget_grab_focus(target);
}

} // namespace plat
