/*
 * Splits the drawing in two: drawRect paints a bar's track and fill, while the wheel and the
 * sweeping band share one sublayer, moving, whose shape, colours and visibility rebuild() derives
 * from the style, the flags and the bounds. Changes of style, mode or frame go through
 * stopAnimation, rebuild and startAnimation, because the layer animation was made for the old
 * state. A value animation is independent of that: its timer asks for redraws, and shownValue()
 * works out the fill from the clock, so late or dropped ticks do not slow it.
 */
#include "platform/view/ProgressIndicator.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/graphics/Path.h"
#include "platform/layer/Animation.h"

namespace plat {

namespace {

// One key serves both motions, so stopAnimation can remove whichever of them startAnimation added.
const char *const motionKey = "progress";
constexpr int spokes = 8;
// The band of an indeterminate bar, as a share of its width.
constexpr double bandShare = 0.3;

} // namespace

ProgressIndicator::ProgressIndicator(const Rect &frame) : View(frame), moving(ShapeLayer::create()) {
  setDrawsContent(true);
  // The band rests, starts and ends outside the bounds; without the mask it would show beyond the
  // bar's ends.
  layer()->setMasksToBounds(true);
  layer()->addSublayer(moving);
  rebuild();
}

ProgressIndicator::~ProgressIndicator() {
  if (valueTimer) valueTimer->invalidate();
}

void ProgressIndicator::setStyle(Style s) {
  if (s == kind) return;
  // Read before stopAnimation clears it. The restart below then picks the motion for the new
  // style.
  bool was = animating;
  stopAnimation();
  kind = s;
  rebuild();
  if (was) startAnimation();
}

void ProgressIndicator::setIndeterminate(bool i) {
  if (i == indeterminate) return;
  bool was = animating;
  stopAnimation();
  indeterminate = i;
  rebuild();
  if (was) startAnimation();
}

void ProgressIndicator::setRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    log::warning("progress indicator: the range is not finite; refused");
    return;
  }
  if (lo > hi) std::swap(lo, hi);
  minimum = lo, maximum = hi;
  value = std::clamp(value, minimum, maximum);
  // The start of a running value animation is clamped as well as its end, so the fill stays inside
  // the new range on its way.
  valueFrom = std::clamp(valueFrom, minimum, maximum);
  setNeedsDisplay();
}

void ProgressIndicator::setDoubleValue(double v) {
  if (!std::isfinite(v)) {
    log::warning("progress indicator: the value is not finite; refused");
    return;
  }
  // The timer has to go, not just the value change: while it exists, shownValue() still
  // interpolates from valueFrom.
  if (valueTimer) {
    valueTimer->invalidate();
    valueTimer.reset();
  }
  value = std::clamp(v, minimum, maximum);
  setNeedsDisplay();
}

void ProgressIndicator::animateToDoubleValue(double v) {
  if (!std::isfinite(v)) {
    log::warning("progress indicator: the value is not finite; refused");
    return;
  }
  // Taken before the value, start time and timer change, since shownValue() reads all three. A
  // call halfway from 0 to 100 thus starts the new movement at 50, without a jump.
  valueFrom = shownValue();
  value = std::clamp(v, minimum, maximum);
  valueStart = Clock::current().now();
  if (valueTimer) valueTimer->invalidate();
  // The view owns the timer, so a strong reference in the timer's callback would keep both alive.
  std::weak_ptr<View> self = weak_from_this();
  valueTimer = Timer::scheduled(1.0 / 60, true, [self](Timer &t) {
    auto view = std::static_pointer_cast<ProgressIndicator>(self.lock());
    if (!view) return t.invalidate();
    view->setNeedsDisplay();
    // Dropping the timer ends the animated state: isAnimatingValue() turns false and shownValue()
    // returns the target itself.
    if (Clock::current().now() - view->valueStart >= valueAnimationDuration) {
      t.invalidate();
      view->valueTimer.reset();
    }
  });
  setNeedsDisplay();
}

// Linear in time: from 20 to 60, 0.1 s after the start, p is 0.4 and the result 36. A clock
// reading before the start counts as p = 0.
double ProgressIndicator::shownValue() const {
  if (!valueTimer) return value;
  double p = (Clock::current().now() - valueStart) / valueAnimationDuration;
  if (p >= 1) return value;
  return std::clamp(valueFrom + (value - valueFrom) * std::max(0.0, p), minimum, maximum);
}

void ProgressIndicator::setDisplayedWhenStopped(bool d) {
  displayedWhenStopped = d;
  rebuild();
}

void ProgressIndicator::setFrame(const Rect &frame) {
  View::setFrame(frame);
  // The sweep's end points are computed from the bounds, so a running animation is made anew for
  // the new size.
  bool was = animating;
  stopAnimation();
  rebuild();
  if (was) startAnimation();
}

void ProgressIndicator::rebuild() {
  Rect b = bounds();
  Path p;
  if (kind == Style::Spinning) {
    double side = std::min(b.size.width, b.size.height), r = side / 2;
    // The largest centred square: bounds of 40 by 20 give a side of 20 at x = 10.
    moving->setFrame({b.origin.x + (b.size.width - side) / 2, b.origin.y + (b.size.height - side) / 2, side, side});
    for (int i = 0; i < spokes; ++i) {
      double a = 2 * M_PI * i / spokes, c = std::cos(a), s = std::sin(a);
      p.moveTo({r + c * r * 0.45, r + s * r * 0.45});
      // Stopping at 0.9 of the radius leaves room for the round caps. With a side of 24, r is 12,
      // the spoke ends at 10.8, and half the line width of 2 takes it to 11.8.
      p.lineTo({r + c * r * 0.9, r + s * r * 0.9});
    }
    moving->setPath(p);
    moving->setFillColor(std::nullopt);
    moving->setStrokeColor(Color::gray(0.45));
    moving->setLineWidth(std::max(1.0, side / 12));
    moving->setLineCap(LineCap::Round);
    moving->setHidden(!animating && !displayedWhenStopped);
  } else {
    double band = b.size.width * bandShare;
    // Parked just left of the bar: at a width of 100 the band is 30 wide and spans -30 to 0.
    moving->setFrame({b.origin.x - band, b.origin.y, band, b.size.height});
    p.addRoundedRect({0, 0, band, b.size.height}, b.size.height / 2, b.size.height / 2);
    moving->setPath(p);
    moving->setFillColor(Color::rgb(0.2, 0.45, 0.85));
    moving->setStrokeColor(std::nullopt);
    moving->setHidden(!indeterminate || !animating);
  }
  setNeedsDisplay();
}

void ProgressIndicator::startAnimation() {
  if (animating) return;
  // Set before rebuild(), which reads it to decide whether the layer is hidden. A determinate bar
  // sets the flag too but gets no layer animation; setIndeterminate later uses the flag to start
  // the sweep.
  animating = true;
  rebuild();
  if (kind == Style::Spinning) {
    BasicAnimation spin("transform.rotation.z");
    spin.setFromValue(0.0);
    spin.setToValue(2 * M_PI);
    spin.setDuration(period);
    spin.setRepeatCount(Animation::repeatForever);
    moving->addAnimation(spin, motionKey);
  } else if (indeterminate) {
    Rect b = bounds();
    double band = b.size.width * bandShare;
    BasicAnimation sweep("position");
    // The points are for the band's centre. At a width of 100 it runs from -15 to 115, so the band
    // enters and leaves completely and the repeat does not show as a jump.
    sweep.setFromValue(Point{b.origin.x - band / 2, b.origin.y + b.size.height / 2});
    sweep.setToValue(Point{b.origin.x + b.size.width + band / 2, b.origin.y + b.size.height / 2});
    sweep.setDuration(period);
    sweep.setRepeatCount(Animation::repeatForever);
    moving->addAnimation(sweep, motionKey);
  }
}

void ProgressIndicator::stopAnimation() {
  if (!animating) return;
  animating = false;
  moving->removeAnimation(motionKey);
  rebuild();
}

void ProgressIndicator::drawRect(GraphicsContext &ctx, const Rect &) {
  if (kind == Style::Spinning) return;
  Rect b = bounds();
  double r = b.size.height / 2;
  Path trackPath;
  trackPath.addRoundedRect(b, r, r);
  ctx.setFillColor(Color::gray(0.85));
  ctx.fillPath(trackPath);
  // An empty range would divide by zero below; it shows the bare track.
  if (indeterminate || !(maximum > minimum)) return;
  double share = (shownValue() - minimum) / (maximum - minimum);
  Path fill;
  fill.addRoundedRect({b.origin.x, b.origin.y, b.size.width * share, b.size.height}, r, r);
  ctx.setFillColor(Color::rgb(0.2, 0.45, 0.85));
  ctx.fillPath(fill);
}

} // namespace plat
