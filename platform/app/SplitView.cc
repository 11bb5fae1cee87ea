/*
 * Places the shown panes side by side and keeps a coloured layer in each gap. Width changes come
 * in through resizeSubviewsWithOldSize or setPosition, which set pane frames and then let the
 * delegate react; a drag is a series of setPosition calls. Divider rectangles are worked out from
 * the pane frames each time, so placeDividers has to run again after the frames or the set of
 * shown panes change.
 */
#include "platform/app/SplitView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainLoop.h"
#include "platform/layer/Layer.h"
#include "platform/view/Event.h"

namespace plat {

SplitView::SplitView(const Rect &frame) : View(frame) {}

void SplitView::setDividerThickness(double t) {
  if (!std::isfinite(t) || t < 0) return;
  thickness = t;
  adjustSubviews();
}

void SplitView::setDividerColor(const Color &c) {
  lineColor = c;
  placeDividers();
}

std::vector<View *> SplitView::shownPanes() const {
  std::vector<View *> panes;
  for (const auto &v : subviews())
    if (!v->isHidden()) panes.push_back(v.get());
  return panes;
}

void SplitView::adjustSubviews() {
  PLAT_ASSERT_MAIN();
  Rect b = bounds();
  double x = b.origin.x;
  for (View *pane : shownPanes()) {
    double w = std::max(0.0, pane->frame().size.width);
    pane->setFrame({x, b.origin.y, w, b.size.height});
    // Panes 100 and 200 wide with a thickness of 1 start at 0 and 101, with the divider at 100.
    x += w + thickness;
  }
  placeDividers();
}

void SplitView::resizeSubviewsWithOldSize(Size oldSize) {
  std::vector<View *> panes = shownPanes();
  auto d = weakDelegate.lock();
  std::vector<View *> adjustable;
  for (View *pane : panes)
    if (!d || d->splitViewShouldAdjustSizeOfSubview(*this, *pane)) adjustable.push_back(pane);
  if (!adjustable.empty()) {
    // Rounding down keeps the shares whole: a change of 10 over three panes gives 3, 3 and 4, and
    // one of -10 gives -4, -4 and -2.
    double change = bounds().size.width - oldSize.width, share = std::floor(change / double(adjustable.size()));
    for (std::size_t i = 0; i < adjustable.size(); ++i) {
      View *pane = adjustable[i];
      double delta = i + 1 == adjustable.size() ? change - share * double(adjustable.size() - 1) : share;
      pane->setFrameSize({std::max(0.0, pane->frame().size.width + delta), pane->frame().size.height});
    }
    adjustSubviews();
  }
  didResize();
}

void SplitView::setPosition(double x, int dividerIndex) {
  PLAT_ASSERT_MAIN();
  std::vector<View *> panes = shownPanes();
  if (dividerIndex < 0 || std::size_t(dividerIndex) + 1 >= panes.size() || !std::isfinite(x)) return;
  View *left = panes[std::size_t(dividerIndex)], *right = panes[std::size_t(dividerIndex) + 1];
  // The two outer edges of the pair stay fixed, so the panes beyond them do not move.
  double lo = left->frame().minX(), hi = right->frame().maxX() - thickness;
  // When the pair is narrower than the divider, hi lies below lo, and std::clamp requires ordered
  // bounds.
  x = std::clamp(x, lo, std::max(lo, hi));
  left->setFrameSize({x - lo, left->frame().size.height});
  // With panes at 0 to 100 and 101 to 301, moving the divider to 150 leaves the right pane at 151,
  // 150 wide.
  right->setFrame(
      {x + thickness, right->frame().origin.y, right->frame().maxX() - x - thickness, right->frame().size.height});
  placeDividers();
  didResize();
}

std::vector<Rect> SplitView::dividerRects() const {
  std::vector<Rect> rects;
  std::vector<View *> panes = shownPanes();
  for (std::size_t i = 0; i + 1 < panes.size(); ++i)
    rects.push_back({panes[i]->frame().maxX(), bounds().origin.y, thickness, bounds().size.height});
  return rects;
}

void SplitView::didResize() {
  if (auto d = weakDelegate.lock()) d->splitViewDidResizeSubviews(*this);
  // Runs after the delegate, which may have changed the frames again.
  placeDividers();
}

void SplitView::subviewFrameDidChange(View &) { placeDividers(); }

void SplitView::didAddSubview(View &) { placeDividers(); }

void SplitView::placeDividers() {
  const std::vector<Rect> rects = dividerRects();
  // Existing layers are reused; only the difference in number is removed or created.
  while (dividers.size() > rects.size()) {
    dividers.back()->removeFromSuperlayer();
    dividers.pop_back();
  }
  while (dividers.size() < rects.size()) {
    auto line = Layer::create();
    line->setAnchorPoint({0, 0});
    line->setName("divider");
    // Beneath the panes, where the view's own drawing was.
    layer()->insertSublayer(line, 0);
    dividers.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < rects.size(); ++i) {
    dividers[i]->setFrame(rects[i]);
    dividers[i]->setBackgroundColor(lineColor);
  }
}

void SplitView::mouseDown(const Event &event) {
  Point p = event.locationInView(this);
  std::vector<Rect> rects = dividerRects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // A thin divider is still easy to grab: 2 points either side count.
    Rect r = rects[i];
    if (p.x >= r.minX() - 2 && p.x < r.maxX() + 2) {
      dragging = int(i);
      // Keeps the divider from jumping to the pointer when the drag begins; it is negative for a
      // press just left of the divider.
      grab = p.x - r.minX();
      return;
    }
  }
}

void SplitView::mouseDragged(const Event &event) {
  if (dragging >= 0) setPosition(event.locationInView(this).x - grab, dragging);
}

void SplitView::mouseUp(const Event &event) {
  // Applies the release point before the drag is forgotten.
  mouseDragged(event);
  dragging = -1;
}

} // namespace plat
