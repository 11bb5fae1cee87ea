// The GTK host of a layer tree or of a window: a GtkOverlay holding a
// GtkDrawingArea whose root layer fills it and, above it, a GtkFixed with the
// widgets of the window's native views, and above those a transparent area
// for the top pass: the layers drawn there (views that stay above native
// views), which take the input that falls on them.
//
// Drawing: each frame composites the tree into an image surface of the
// area's size in device pixels and paints that with one blit (drawing the
// tree straight onto the window's context gave other pixels than the
// headless snapshot; the blit gives the same). While animations run or the
// tree changes, a tick callback brings the AnimationClock to the frame's time
// (the virtual clock's now on the headless backing), runs the display pass,
// places the native views' widgets and asks for a redraw; it stops when
// nothing moves. Once realized it fills Screen from its monitor.
//
// Hosting a window, it is the window's WindowPeer: the content view's layer
// is the root, the area's size is the content size, GDK button, motion,
// scroll, pinch and key events (keys from the toplevel, so the window sees
// every key first) go to Window::sendEvent, the pointer takes the cursor the
// views' cursor rectangles ask for, and editors get a GtkEntry or
// GtkTextView, outline and table views a GtkTreeView, toolbars a
// GtkToolbar; files dragged from the desktop
// reach the window's drag destinations. A key the first responder's widget takes itself is passed on
// to that widget; every other key stops here. Main thread only; GTK must be
// initialized.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/gtk/GtkEventTranslator.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/Layer.h"
#include "platform/view/Window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _cairo cairo_t;
typedef union _GdkEvent GdkEvent;
typedef struct _GtkTooltip GtkTooltip;

namespace plat {

class GtkDropSupport;
class GtkNativePeer;

class GtkViewHost : public WindowPeer {
public:
  explicit GtkViewHost(std::shared_ptr<Layer> root);
  explicit GtkViewHost(std::shared_ptr<Window> window);
  ~GtkViewHost() override;
  GtkViewHost(const GtkViewHost &) = delete;
  GtkViewHost &operator=(const GtkViewHost &) = delete;

  // The widget to put in a window.
  GtkWidget *widget() const { return overlay; }
  // The host whose widget that is; null for any other widget.
  static GtkViewHost *ofWidget(GtkWidget *widget);
  GtkWidget *drawingArea() const { return area; }
  GtkWidget *peerLayer() const { return fixed; }
  std::shared_ptr<Layer> rootLayer() const;
  const std::shared_ptr<Window> &window() const { return hosted; }
  // Device pixels per point: the widget's scale factor.
  int scale() const;
  // Frames painted so far.
  std::uint64_t framesDrawn() const { return frames; }
  // The bytes of the composited frames held for the next draw: from a frame
  // until no frame came for frameKeepMillis, the window hid or changed size.
  std::size_t frameBytesHeld() const { return (pixels.capacity() + topPixels.capacity()) * sizeof(std::uint32_t); }
  static constexpr unsigned frameKeepMillis = 2000;
  // Frame buffers allocated so far (a frame that reuses the kept one adds none).
  std::uint64_t frameBuffersMade() const { return buffersMade; }
  // Whether the tick callback runs.
  bool isTicking() const { return tickId != 0; }

  // WindowPeer.
  double backingScale() const override { return scale(); }
  void requestContentSize(Size size) override;
  std::unique_ptr<NativePeer> makeNativePeer(NativeView &view) override;
  void orderFront() override;
  void setFullScreen(bool full) override;
  void setTitle(const std::string &title) override;
  void setIconName(const std::string &name) override;
  void close() override;
  void cursorRectsInvalidated() override;
  // The cursor last set on the area (the views' cursor under the pointer).
  Cursor shownCursor() const { return cursorShown; }

  // A native peer got the key being delivered: GTK hands the event on to it.
  void forwardKeyToPeer() { keyForPeer = true; }

private:
  void build();
  static int onDraw(GtkWidget *widget, cairo_t *cr, void *self);
  static int onDrawTop(GtkWidget *widget, cairo_t *cr, void *self);
  static void onTopRealize(GtkWidget *widget, void *self);
  static int onTick(GtkWidget *widget, GdkFrameClock *clock, void *self);
  static void onRealize(GtkWidget *widget, void *self);
  static void onScaleChanged(GtkWidget *widget, void *spec, void *self);
  static void onSizeAllocate(GtkWidget *widget, void *allocation, void *self);
  static void onUnmap(GtkWidget *widget, void *self);
  static int onInput(GtkWidget *widget, GdkEvent *event, void *self);
  static int onQueryTooltip(GtkWidget *widget, int x, int y, int keyboard, GtkTooltip *tooltip, void *self);
  static int onKey(GtkWidget *widget, GdkEvent *event, void *self);
  static int onWindowState(GtkWidget *widget, GdkEvent *event, void *self);
  static void onHierarchyChanged(GtkWidget *widget, GtkWidget *previous, void *self);

  void draw(cairo_t *cr);
  // Frees the frame buffers once a check finds no frame drawn since the
  // previous one; a draw (re)starts the checks.
  void keepFramesWhileDrawing();
  void releaseFrames();
  static int onFrameCheck(void *self);
  // Composites a pass into the pixels and paints them on cr; false when the
  // area has no size.
  bool composite(cairo_t *cr, Compositor::Pass pass, std::vector<std::uint32_t> &into);
  // Input falls on the top area only where a view that stays above is shown.
  void shapeTopInput();
  void tick(GdkFrameClock *clock);
  // Asks GTK to redraw what changed since the last tick.
  void queueChanges();
  void startTicking();
  // The media time of this frame: the frame clock's on the real backing.
  Nanos frameTime(GdkFrameClock *clock) const;
  void fillScreen();
  void redisplayAll();
  bool input(const GdkEvent *event);
  void showCursorAt(Point p);
  bool key(const GdkEvent *event);
  void watchToplevel();
  // Keyboard focus goes to the first responder's widget, or to the area.
  void focusForResponder();

  std::shared_ptr<Layer> fixedRoot; // a bare layer tree
  std::shared_ptr<Window> hosted;   // or a window
  GtkWidget *overlay = nullptr;
  GtkWidget *area = nullptr;
  GtkWidget *fixed = nullptr;
  GtkWidget *topArea = nullptr;
  GtkWidget *toplevel = nullptr;
  unsigned tickId = 0;
  std::uint64_t listener = 0;
  std::uint64_t frames = 0;
  bool redrawWhole = true;
  std::uint64_t wholeSeen = 0;
  std::vector<std::uint32_t> pixels; // the composited frame, kept between frames
  std::vector<std::uint32_t> topPixels;
  unsigned frameCheckId = 0;
  std::uint64_t framesAtCheck = 0;
  std::uint64_t buffersMade = 0;
  GtkEventTranslator translator;
  std::unique_ptr<GtkDropSupport> drops;
  bool keyForPeer = false;
  Point pointer{-1, -1};
  Cursor cursorShown = Cursor::Arrow;
};

} // namespace plat
