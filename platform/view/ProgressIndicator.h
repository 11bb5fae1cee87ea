// A drawn progress indicator: a bar filled to its value between the minimum
// and maximum, or (indeterminate) with a band that sweeps along it while it
// animates; or a spinning wheel that turns while it animates. The spinning
// style is hidden while stopped unless it is displayed when stopped.
// Animation runs on layer animations (so on the animation clock). A bar can
// also animate to a new value: the value is the new one at once, the fill
// moves there linearly over valueAnimationDuration (drawn at 60 steps a
// second on the main loop). Values outside the range are clamped; a value
// that is not finite is refused. Main thread only.
#pragma once

#include <memory>

#include "platform/base/Timer.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/View.h"

namespace plat {

class ProgressIndicator : public View {
public:
  enum class Style { Bar = 0, Spinning = 1 };
  // One turn of the wheel, or one sweep of the band.
  static constexpr double period = 1;

  static std::shared_ptr<ProgressIndicator> create(const Rect &frame = {}) {
    return std::make_shared<ProgressIndicator>(frame);
  }
  explicit ProgressIndicator(const Rect &frame = {});
  ~ProgressIndicator() override;

  Style style() const { return kind; }
  void setStyle(Style s);
  void setIndeterminate(bool i);
  double minValue() const { return minimum; }
  double maxValue() const { return maximum; }
  void setRange(double minValue, double maxValue);
  double doubleValue() const { return value; }
  // Stops a value animation.
  void setDoubleValue(double v);
  static constexpr double valueAnimationDuration = 0.25;
  // From the value drawn now to v.
  void animateToDoubleValue(double v);
  // The value the fill shows now.
  double shownValue() const;
  bool isAnimatingValue() const { return valueTimer != nullptr; }
  void setDisplayedWhenStopped(bool d);

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return animating; }

  void setFrame(const Rect &frame) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  void rebuild();
  Style kind = Style::Bar;
  bool indeterminate = false;
  double minimum = 0, maximum = 100, value = 0;
  bool displayedWhenStopped = true;
  bool animating = false;
  std::shared_ptr<ShapeLayer> moving; // the wheel or the band
  double valueFrom = 0;
  double valueStart = 0; // clock seconds
  std::shared_ptr<Timer> valueTimer;
};

} // namespace plat
