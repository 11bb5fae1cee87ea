// A drawn horizontal slider: a track and a knob for a value between the
// minimum and maximum. Pressing or dragging puts the knob's centre under the
// pointer (within the track); a continuous slider sends its action at each
// change, any other on release. Values outside the range are clamped; a
// value that is not finite is refused. Main thread only.
#pragma once

#include "platform/view/Control.h"

namespace plat {

class Slider : public Control {
public:
  static constexpr double knobRadius = 8;

  static std::shared_ptr<Slider> create(const Rect &frame = {}) { return std::make_shared<Slider>(frame); }
  explicit Slider(const Rect &frame = {});

  double minValue() const { return minimum; }
  double maxValue() const { return maximum; }
  // A minimum above the maximum swaps them.
  void setRange(double minValue, double maxValue);
  double doubleValue() const { return value; }
  void setDoubleValue(double v);
  void setContinuous(bool c) { continuous = c; }

  // The value at a point of the bounds, and the knob's centre for a value.
  double valueAt(Point p) const;
  Point knobCenter() const;

  void mouseDown(const Event &event) override;
  void mouseDragged(const Event &event) override;
  void mouseUp(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  void track(const Event &event);
  double minimum = 0, maximum = 1, value = 0;
  bool continuous = true;
  bool changedInDrag = false;
};

} // namespace plat
