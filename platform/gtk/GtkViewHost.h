// The GTK host of a layer tree, its drawing part: a GtkDrawingArea whose root
// layer fills it. Each frame composites the tree into an image surface of the
// area's size in device pixels and paints that with one blit (drawing the
// tree straight onto the window's context gave other pixels than the
// headless snapshot; the blit gives the same). While animations run or the
// tree changes, a tick callback brings the AnimationClock to the frame's time
// (the virtual clock's now on the headless backing), runs the display pass
// and asks for a redraw; it stops when nothing moves. Once realized it fills
// Screen from its monitor. Main thread only; GTK must be initialized.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/layer/Layer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _cairo cairo_t;

namespace plat {

class GtkViewHost {
public:
  explicit GtkViewHost(std::shared_ptr<Layer> root);
  ~GtkViewHost();
  GtkViewHost(const GtkViewHost &) = delete;
  GtkViewHost &operator=(const GtkViewHost &) = delete;

  // The widget to put in a window.
  GtkWidget *widget() const { return area; }
  const std::shared_ptr<Layer> &rootLayer() const { return root; }
  // Device pixels per point: the widget's scale factor.
  int scale() const;
  // Frames painted so far.
  std::uint64_t framesDrawn() const { return frames; }
  // Whether the tick callback runs.
  bool isTicking() const { return tickId != 0; }

private:
  static int onDraw(GtkWidget *widget, cairo_t *cr, void *self);
  static int onTick(GtkWidget *widget, GdkFrameClock *clock, void *self);
  static void onRealize(GtkWidget *widget, void *self);
  static void onScaleChanged(GtkWidget *widget, void *spec, void *self);
  static void onSizeAllocate(GtkWidget *widget, void *allocation, void *self);

  void draw(cairo_t *cr);
  void tick(GdkFrameClock *clock);
  void startTicking();
  // The media time of this frame: the frame clock's on the real backing.
  Nanos frameTime(GdkFrameClock *clock) const;
  void fillScreen();
  void redisplayAll();

  std::shared_ptr<Layer> root;
  GtkWidget *area;
  unsigned tickId = 0;
  std::uint64_t listener = 0;
  std::uint64_t frames = 0;
  std::vector<std::uint32_t> pixels; // the composited frame, kept between frames
};

} // namespace plat
