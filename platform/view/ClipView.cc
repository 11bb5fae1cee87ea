/*
 * Moves and resizes the visible part of a document, at once or in timed steps. setBounds decides
 * which: inside an animating group it fills a Steps object, and scheduleStep and step then take
 * turns on the main loop until the end is reached. The steps themselves set the bounds through
 * View::setBounds, since the override would stop them. Each path that changes the bounds or the
 * frame also refreshes the magnification copy that other threads read.
 */
#include "platform/view/ClipView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/layer/AnimationContext.h"

namespace plat {

// One running change of the bounds. It exists only while the steps run, so a null pointer means
// the view is at rest.
struct ClipView::Steps {
  Rect from, to;
  Nanos start = 0, end = 0;
  TimingFunction timing;
  int done = 0; // steps taken
  // Tells step() whether these are still the steps it began with after observers have run.
  std::uint64_t generation = 0;
  MainLoop::TaskId pending = 0;
  AnimationContext::Completion stop;
};

ClipView::ClipView(const Rect &frame) : View(frame) {
  layer()->setMasksToBounds(true);
  showBackground();
}

ClipView::~ClipView() {
  if (!steps) return;
  MainLoop::main().cancel(steps->pending);
  // The group hears of it on a later turn, not from inside a destructor.
  if (steps->stop) MainLoop::main().post([stop = std::move(steps->stop)] { stop(false); });
}

void ClipView::setDocumentView(std::shared_ptr<View> view) {
  if (view && view.get() == documentView()) return;
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  if (view) addSubview(std::move(view));
  reconstrain();
}

Rect ClipView::documentRect() const {
  View *doc = documentView();
  return doc ? doc->frame() : Rect{};
}

Rect ClipView::documentVisibleRect() const {
  View *doc = documentView();
  if (!doc) return {};
  return convertRectToView(bounds(), doc).intersection(doc->bounds());
}

// With a document from 0 to 1000 and a length of 300, an origin of 850 becomes 700 and -20 becomes
// 0; a length of 1200 gives 0. The early return also keeps clamp's lower limit below its upper
// one.
Rect ClipView::constrainBoundsRect(const Rect &proposed) const {
  if (!documentView()) return proposed;
  Rect doc = documentRect(), r = proposed;
  auto axis = [](double origin, double length, double docLo, double docLength) {
    if (length >= docLength) return docLo;
    return std::clamp(origin, docLo, docLo + docLength - length);
  };
  r.origin.x = axis(r.origin.x, r.size.width, doc.minX(), doc.width());
  r.origin.y = axis(r.origin.y, r.size.height, doc.minY(), doc.height());
  return r;
}

void ClipView::scrollToPoint(Point origin) {
  Rect b = bounds();
  setBounds(constrainBoundsRect({origin.x, origin.y, b.size.width, b.size.height}));
}

void ClipView::reconstrain() {
  if (steps) return; // the steps decide where the bounds go
  Rect c = constrainBoundsRect(bounds());
  // Goes to the base class so that the correction lands at once, even inside an animation group.
  if (c != bounds()) View::setBounds(c);
  noteMagnification();
}

void ClipView::setFrame(const Rect &frame) {
  View::setFrame(frame);
  reconstrain();
}

void ClipView::subviewFrameDidChange(View &view) {
  if (&view == documentView()) reconstrain();
}

void ClipView::noteMagnification() {
  double bw = bounds().size.width, fw = frame().size.width;
  // A frame 800 wide over bounds 400 wide gives 2. With a zero width the last value stays, which
  // avoids a division by zero.
  if (bw > 0 && fw > 0) magnificationCopy.store(fw / bw, std::memory_order_relaxed);
}

void ClipView::setBounds(const Rect &target) {
  // Tested before stopSteps, so a refused call leaves a running animation alone.
  if (!std::isfinite(target.origin.x) || !std::isfinite(target.origin.y) || !std::isfinite(target.size.width) ||
      !std::isfinite(target.size.height)) {
    log::warning("clip view: the bounds are not finite; refused");
    return;
  }
  // Stopped before bounds() is read below, so a new animation starts from where the old one had
  // got to.
  stopSteps(false);
  AnimationContext *group = AnimationContext::current();
  if (!group || !group->animates() || target == bounds()) {
    View::setBounds(target);
    noteMagnification();
    return;
  }
  auto s = std::make_unique<Steps>();
  s->from = bounds();
  s->to = target;
  s->start = MainLoop::main().clock().nowNanos();
  s->end = s->start + toNanos(group->duration());
  s->timing = group->timingFunction();
  // The group's completion waits until this is called, so each way of ending the steps has to call
  // it: step(), stopSteps() and the destructor.
  s->stop = group->join();
  s->generation = ++stepsGeneration;
  steps = std::move(s);
  scheduleStep();
}

void ClipView::scheduleStep() {
  Steps &s = *steps;
  // Counted from the start, not from the step before, so delays don't add up. In a group of 0.04 s
  // the steps fall due at about 16.7 and 33.3 ms, and the third, due at 50, is brought forward to
  // 40.
  Nanos due = s.start + toNanos((s.done + 1) / stepsPerSecond);
  if (due > s.end) due = s.end;
  // The waiting task must not keep the view alive.
  std::weak_ptr<View> self = weak_from_this();
  s.pending = MainLoop::main().postAtNanos(due, [self] {
    if (auto view = self.lock()) static_cast<ClipView &>(*view).step();
  });
}

void ClipView::step() {
  if (!steps) return;
  Steps &s = *steps;
  s.pending = 0;
  ++s.done;
  // The step's planned time, not the clock's: progress depends on the number of steps alone, even
  // when the main loop runs late.
  Nanos now = s.start + toNanos(s.done / stepsPerSecond);
  bool last = now >= s.end;
  Rect r = s.to;
  if (!last) {
    double p = s.timing.apply(double(now - s.start) / double(s.end - s.start));
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    r = {mix(s.from.origin.x, s.to.origin.x), mix(s.from.origin.y, s.to.origin.y),
         mix(s.from.size.width, s.to.size.width), mix(s.from.size.height, s.to.size.height)};
  }
  if (last) {
    // Done before the bounds land, so observers see a clip view at rest.
    AnimationContext::Completion stop = std::move(s.stop);
    // Ends the life of s; r and stop were taken out of it beforehand.
    steps.reset();
    View::setBounds(r);
    noteMagnification();
    if (stop) stop(true);
    return;
  }
  // Copied first, because an observer of the new bounds may destroy the object s refers to.
  std::uint64_t generation = s.generation;
  View::setBounds(r);
  noteMagnification();
  // An observer may have stopped or restarted the steps.
  if (steps && steps->generation == generation) scheduleStep();
}

void ClipView::stopSteps(bool finished) {
  if (!steps) return;
  // Taken out of the member before the callback runs, so code called from it finds no steps in
  // progress.
  std::unique_ptr<Steps> s = std::move(steps);
  MainLoop::main().cancel(s->pending);
  if (s->stop) s->stop(finished);
}

void ClipView::setDrawsBackground(bool draws) {
  paintsBackground = draws;
  showBackground();
}

void ClipView::setBackgroundColor(const Color &color) {
  background = color;
  showBackground();
}

void ClipView::showBackground() {
  layer()->setBackgroundColor(paintsBackground ? std::optional<Color>(background) : std::nullopt);
}

} // namespace plat
