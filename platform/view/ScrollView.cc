/*
 * Turns wheel and pinch input into changes of the clip view's bounds: moving their origin scrolls,
 * resizing them magnifies. The magnification is not stored but read back from the clip view's
 * frame and bounds, so the two cannot disagree. User input and direct calls to magnify meet in the
 * two-argument setMagnification, which applies the limits and the clip view's constraint.
 */
#include "platform/view/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Log.h"
#include "platform/view/Event.h"

namespace plat {

ScrollView::ScrollView(const Rect &frame) : View(frame), clip(ClipView::create()) {
  View::addSubview(clip);
  tile();
}

void ScrollView::setContentView(std::shared_ptr<ClipView> view) {
  if (!view || view == clip) return;
  // Magnification, document and bounds are read while clip is still the old view. doc holds a
  // strong reference, so the document outlives the old clip view.
  double m = magnification();
  std::shared_ptr<View> doc;
  if (View *d = clip->documentView()) doc = d->shared_from_this();
  Rect shown = clip->bounds();
  clip->removeFromSuperview();
  clip = std::move(view);
  View::addSubview(clip);
  tile();
  Size size = clip->frame().size;
  clip->setBounds({shown.origin.x, shown.origin.y, size.width / m, size.height / m});
  clip->setDocumentView(std::move(doc));
}

void ScrollView::tile() {
  Rect b = bounds();
  clip->setFrame({b.origin.x, b.origin.y, b.size.width, b.size.height});
}

void ScrollView::resizeSubviewsWithOldSize(Size) { tile(); }

double ScrollView::magnification() const {
  double bw = clip->bounds().size.width, fw = clip->frame().size.width;
  // An empty clip view has no ratio to give, so it counts as unmagnified, which also keeps callers
  // from dividing by zero.
  return bw > 0 && fw > 0 ? fw / bw : 1;
}

bool ScrollView::acceptable(double m) const {
  if (m > 0 && std::isfinite(m)) return true;
  char text[96];
  std::snprintf(text, sizeof text, "scroll view: magnification %g refused", m);
  log::warning(text);
  return false;
}

void ScrollView::setMinMagnification(double m) {
  if (!acceptable(m)) return;
  minimum = m;
  // Moves the other limit along when they would cross, as std::clamp needs minimum <= maximum. The
  // current magnification is left alone until it is next set.
  maximum = std::max(maximum, m);
}

void ScrollView::setMaxMagnification(double m) {
  if (!acceptable(m)) return;
  maximum = m;
  minimum = std::min(minimum, m);
}

void ScrollView::setMagnification(double m) {
  Rect b = clip->bounds();
  setMagnification(m, {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}

void ScrollView::setMagnification(double m, Point p) {
  if (!acceptable(m) || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  m = std::clamp(m, minimum, maximum);
  double old = magnification();
  Rect b = clip->bounds();
  Size f = clip->frame().size;
  // p stays (p - origin) · m points from the clip view's corner.
  double keep = old / m;
  // Going from 1 to 2 at p.x = 100 with the origin at 0, keep is 0.5 and the new origin 50; (100 -
  // 50) · 2 is still 100 points from the corner.
  Rect r{p.x - (p.x - b.origin.x) * keep, p.y - (p.y - b.origin.y) * keep, f.width / m, f.height / m};
  clip->setBounds(clip->constrainBoundsRect(r));
}

void ScrollView::scrollWheel(const Event &event) {
  double dx = event.scrollingDeltaX(), dy = event.scrollingDeltaY();
  if (!event.hasPreciseScrollingDeltas()) dx *= lineScroll, dy *= lineScroll;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (event.modifierFlags() & ControlKey) {
    if (!magnifies || dy == 0) return;
    // Dividing by lineScroll turns points back into lines: 54 gives a factor of 1.1 and -54 its
    // inverse, so opposite notches cancel within the limits.
    setMagnification(magnification() * std::pow(ctrlWheelFactor, dy / lineScroll), event.locationInView(clip.get()));
    return;
  }
  if (dx == 0 && dy == 0) return;
  double m = magnification();
  Point o = clip->bounds().origin;
  // Deltas are screen points, so at magnification 2 a delta of 54 moves the origin by 27. A
  // positive delta lowers the origin.
  clip->scrollToPoint({o.x - dx / m, o.y - dy / m});
}

void ScrollView::magnify(const Event &event) {
  if (!magnifies) return View::magnify(event);
  if (event.magnification() == 0) return; // a gesture's start or end
  double factor = 1 + event.magnification();
  // A change of -1 or below would make the factor zero or negative; it is refused here, before it
  // reaches the multiplication.
  if (!acceptable(factor)) return;
  setMagnification(magnification() * factor, event.locationInView(clip.get()));
}

} // namespace plat
