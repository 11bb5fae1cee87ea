/*
 * Maps between pointer positions and values, and draws the result. valueAt() and knobCenter() are
 * inverses over the same stretch, inset by knobRadius at both ends, so the knob lands where the
 * pointer is. The three mouse handlers go through track(), which sets the value and notes whether
 * it changed. Setting the value or range from code sends no action.
 */
#include "platform/view/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/graphics/Path.h"
#include "platform/view/Event.h"

namespace plat {

Slider::Slider(const Rect &frame) : Control(frame) {}

void Slider::setRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    log::warning("slider: the range is not finite; refused");
    return;
  }
  if (lo > hi) std::swap(lo, hi);
  minimum = lo, maximum = hi;
  value = std::clamp(value, minimum, maximum);
  setNeedsDisplay();
}

void Slider::setDoubleValue(double v) {
  if (!std::isfinite(v)) {
    log::warning("slider: the value is not finite; refused");
    return;
  }
  v = std::clamp(v, minimum, maximum);
  if (v == value) return;
  value = v;
  setNeedsDisplay();
}

double Slider::valueAt(Point p) const {
  Rect b = bounds();
  double lo = b.origin.x + knobRadius, length = b.size.width - 2 * knobRadius;
  // A slider no wider than its knob has no length to divide by.
  if (!(length > 0)) return minimum;
  // At a width of 116 the length is 100; with the origin at 0, x = 33 gives t = 0.25. Positions
  // past either end count as that end.
  double t = std::clamp((p.x - lo) / length, 0.0, 1.0);
  return minimum + t * (maximum - minimum);
}

Point Slider::knobCenter() const {
  Rect b = bounds();
  // With equal limits the knob rests at the left end instead of dividing by zero.
  double t = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0;
  return {b.origin.x + knobRadius + t * std::max(0.0, b.size.width - 2 * knobRadius), b.origin.y + b.size.height / 2};
}

void Slider::track(const Event &event) {
  double before = value;
  setDoubleValue(valueAt(event.locationInView(this)));
  // Compared after setDoubleValue has clamped, so dragging on past an end sends no repeated
  // actions.
  if (value == before) return;
  changedInDrag = true;
  if (continuous) sendAction();
}

void Slider::mouseDown(const Event &event) {
  if (!isEnabled()) return;
  // Cleared at the press, so that mouseUp judges this drag alone.
  changedInDrag = false;
  setHighlighted(true);
  track(event);
}

void Slider::mouseDragged(const Event &event) {
  if (isEnabled()) track(event);
}

void Slider::mouseUp(const Event &event) {
  if (!isEnabled()) return;
  // Tracks the release point before the flag is tested, so a last movement still counts for a
  // slider that is not continuous.
  track(event);
  setHighlighted(false);
  if (!continuous && changedInDrag) sendAction();
}

void Slider::drawRect(GraphicsContext &ctx, const Rect &) {
  Rect b = bounds();
  Point k = knobCenter();
  Path trackPath;
  // The track spans the knob centre's travel, not the full width, so the fill's end meets the
  // knob's centre.
  trackPath.addRoundedRect({b.origin.x + knobRadius, k.y - 2, std::max(0.0, b.size.width - 2 * knobRadius), 4}, 2, 2);
  ctx.setFillColor(Color::gray(0.75));
  ctx.fillPath(trackPath);
  Path filled;
  filled.addRoundedRect({b.origin.x + knobRadius, k.y - 2, std::max(0.0, k.x - b.origin.x - knobRadius), 4}, 2, 2);
  ctx.setFillColor(isEnabled() ? Color::rgb(0.2, 0.45, 0.85) : Color::gray(0.6));
  ctx.fillPath(filled);
  Path knob;
  // Inset by half the line width: a radius of 7.5 plus half of the 1-point stroke makes exactly
  // knobRadius, 8.
  knob.addEllipse({k.x - knobRadius + 0.5, k.y - knobRadius + 0.5, 2 * knobRadius - 1, 2 * knobRadius - 1});
  ctx.setFillColor(isHighlighted() ? Color::gray(0.85) : Color::white());
  ctx.fillPath(knob);
  ctx.setStrokeColor(Color::gray(0.55));
  ctx.setLineWidth(1);
  ctx.strokePath(knob);
}

} // namespace plat
