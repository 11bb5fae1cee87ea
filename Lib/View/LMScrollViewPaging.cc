// Paging and scroll tracking of the scroll view: the wheel's drag phases,
// the paging rule that picks where a drag comes to rest, the end of a move
// with the host callbacks, and the guarded offset and size setters.
#include <climits>
#include <cmath>
#include <exception>
#include <memory>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// Turns wheel events, pointer drags and Ctrl+wheel zooms into movement and decides where a drag
// comes to rest. scrollWheel notes where the view stood, the begin callback takes that as the
// drag's start, and the will-end callback rewrites the resting offset by the paging or the
// non-paging rule. The end callback then applies a reserved zoom or re-centres the chosen spread.
// startCurrentPagesView_, startContentsOffset_ and reserveZoomForCurrentPageView_ carry the
// decision from phase to phase, so the phases depend on that order.
constexpr double offsetAnimationSeconds = 0.3;
// The retry of bringing the current group into view: a later turn, not
// this one, so that a loop that runs what falls due never spins on it.
constexpr double stillRetrySeconds = 0.01;

} // namespace

//----- the wheel and pinches

void LMScrollView::scrollWheel(const plat::Event &event) {
  if (!plat::mainThreadCall() || !isUserInteractionEnabled()) return;
  if (event.modifierFlags() & plat::ControlKey) {
    // Most mice have no pinch: Ctrl+wheel zooms as one, with its phases.
    double dy = event.scrollingDeltaY();
    if (!event.hasPreciseScrollingDeltas()) dy *= plat::ScrollView::lineScroll;
    if (!std::isfinite(dy) || dy == 0) return;
    plat::Event pinch = event;
    pinch.setType(plat::EventType::Magnify);
    // The power makes equal turns cancel out. One line up gives factor - 1 and one line down gives
    // 1/factor - 1; with 1 added back, the two multiply to 1.
    pinch.setMagnification(std::pow(plat::ScrollView::ctrlWheelFactor, dy / plat::ScrollView::lineScroll) - 1);
    magnify(pinch);
    return;
  }
  // Tested after the Ctrl branch, so switching scrolling off does not by itself stop the wheel
  // zoom.
  if (!isScrollEnabled()) return;
  // The drag begins after the first event has moved the view: where it
  // stood before is where the drag began.
  if (!isDragging()) {
    wheelStartOffset_ = contentOffset();
    std::shared_ptr<LMPageGroupView> g = currentPage();
    wheelStartGroup_ = g ? g : lastCurrentPageViw_;
  }
  UIScrollView::scrollWheel(paging() && scrollStyle() == 0 && !pointerDrag_ ? sidewaysPastPageEnd(event) : event);
  // The noted start holds for this one event. Left in place, it would give a later drag that did
  // not come from the wheel a stale starting point.
  wheelStartOffset_.reset();
  wheelStartGroup_ = nullptr;
}

plat::Event LMScrollView::sidewaysPastPageEnd(const plat::Event &event) const {
  double dy = event.scrollingDeltaY();
  if (!event.hasPreciseScrollingDeltas()) dy *= plat::ScrollView::lineScroll;
  plat::ClipView *clip = contentView();
  const double m = magnification();
  // Only a purely vertical, finite turn is a candidate for turning sideways; other events go back
  // unchanged.
  if (!clip || event.scrollingDeltaX() != 0 || dy == 0 || !std::isfinite(dy) || !(m > 0)) return event;
  // Still room on the page that way: the wheel scrolls the page.
  const plat::Rect b = clip->bounds();
  // The clip bounds are in content units, hence the division by the magnification: a delta of -40
  // at magnification 2 asks for 20 units down. If the constraint leaves less than half a unit of
  // that, the page has no room left.
  const plat::Rect moved = clip->constrainBoundsRect({b.origin.x, b.origin.y - dy / m, b.size.width, b.size.height});
  if (std::fabs(moved.origin.y - b.origin.y) >= 0.5) return event;
  // Past the page's end (or start) the wheel moves along the pages, forward
  // in reading order when turned down.
  plat::Event sideways = event;
  // Takes the raw delta rather than the scaled dy, because the copy keeps the event's own precise
  // flag. With a negative read direction a delta of -3 becomes 3 sideways.
  sideways.setScrollingDeltas(event.scrollingDeltaY() * (getReadDirectionValue() < 0 ? -1 : 1), 0);
  return sideways;
}

void LMScrollView::scrollByDrag(plat::Point delta) {
  if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || (delta.x == 0 && delta.y == 0)) return;
  plat::Event drag(plat::EventType::ScrollWheel, {}, plat::MainLoop::main().clock().now());
  drag.setScrollingDeltas(delta.x, delta.y);
  // Marked precise so that the pointer's distance is not multiplied by the line height.
  drag.setHasPreciseScrollingDeltas(true);
  // A pointer drag moves the content as the pointer goes, nothing more.
  pointerDrag_ = true;
  scrollWheel(drag);
  pointerDrag_ = false;
}

void LMScrollView::magnify(const plat::Event &event) {
  if (!plat::mainThreadCall() || !isUserInteractionEnabled() || !viewForZoomingInScrollView(this)) return;
  if (!std::isfinite(event.magnification()) || event.magnification() == 0) return;
  // The begin notice goes out only on the first step of a pinch, before any magnification is
  // applied.
  if (!isZooming()) scrollViewWillBeginZoomingWithView(this, zoomView().get());
  // One did-zoom a step, once the step's magnification is applied.
  magnifying_ = true;
  UIScrollView::magnify(event);
  magnifying_ = false;
  scrollViewDidZoom(this);
}

//----- drag phases

void LMScrollView::scrollViewWillBeginDragging(plat::ScrollView *) {
  if (!plat::mainThreadCall()) return;
  // The spread noted by the wheel comes first, because the event has already moved the view and
  // currentPage() may name another one by now.
  std::shared_ptr<LMPageGroupView> g = wheelStartGroup_ ? wheelStartGroup_ : currentPage();
  startCurrentPagesView_ = g ? g : lastCurrentPageViw_;
  startContentsOffset_ = wheelStartOffset_.value_or(contentOffset());
  if (std::shared_ptr<PageBlock> b = startScroll_.lock()) {
    // The host is told of a new drag only, not of one that catches the view while it is still
    // decelerating.
    if (*b && !isDecelerating()) (*b)(currentPageNo());
  }
}

void LMScrollView::scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *, plat::Point,
                                                                            plat::Point *target) {
  if (!plat::mainThreadCall() || !target) return;
  if (isZooming() || !startCurrentPagesView_ || isZoomBouncing()) {
    if (isZoomBouncing() && LMScrollZoomState::notZoomedIn(zoomScale(), minimumZoomScale())) {
      std::weak_ptr<LMScrollView> weak = self();
      // After a bounce at the minimum zoom the spread is brought back into view, but in a later
      // turn, as the bounce is still running here.
      plat::MainLoop::main().post([weak] {
        if (auto s = weak.lock()) s->setContentOffsetCurrentPageGroupViewNoIng();
      });
    }
    return;
  }
  if (zoomingDelay_) return;
  if (!paging()) return pagingOffRule(target);
  pagingRule(target);
}

// Picks the spread to rest on and writes only the paging axis of the target. With no page change
// the start spread stays the reference, so a short drag springs back to it.
void LMScrollView::pagingRule(plat::Point *t) {
  std::shared_ptr<LMPageGroupView> start = startCurrentPagesView_;
  if (isContainBoundsInPage(start)) return; // inside a zoomed page nothing pages
  const bool vert = vertical();
  const plat::Rect v = contentsBounds();
  auto length = [vert](const plat::Rect &r) { return vert ? r.size.height : r.size.width; };
  // The reference moved so that it ends where the rectangle ends, V long.
  auto toEnd = [&](plat::Rect &r) {
    if (vert) {
      r.origin.y = r.maxY() - v.size.height;
    } else {
      r.origin.x = r.maxX() - v.size.width;
    }
  };
  const plat::Point o = contentOffset();
  // Forward means a growing offset, not the reading order; dir brings the reading order in further
  // down. An unchanged offset counts as backward.
  const bool forward = (vert ? o.y - startContentsOffset_.y : o.x - startContentsOffset_.x) > 0;
  plat::Rect r = getFrameApplyScale(start->frame());
  if (forward && length(r) > length(v)) toEnd(r);

  const double dir = getReadDirectionValue();
  const int count = pageCount();
  long long target = 0;
  std::shared_ptr<LMPageGroupView> centre = currentPage();
  // Once another spread holds the centre it wins, however short the drag was.
  if (centre && centre->minPageNo() != start->minPageNo()) {
    target = dir > 0 ? centre->minPageNo() : centre->maxPageNo();
  } else {
    // The offsets as the superview measures them.
    auto measured = [&](plat::Point p) {
      // The offset is converted as a length starting at 0, so the superview's scale affects the
      // result but the view's position does not.
      const double along = vert ? p.y : p.x;
      const plat::Rect in = vert ? plat::Rect{0, 0, 0, along} : plat::Rect{0, 0, along, 0};
      const plat::Rect out = superview() ? convertRectToView(in, superview()) : in;
      return vert ? out.size.height : out.size.width;
    };
    const double a = measured(o), b = measured(startContentsOffset_);
    std::shared_ptr<LMPageConfig> c = pageConfig();
    const double dist = c ? c->changePageDistance() : 15.0;
    const long long next = static_cast<long long>(start->nextPageNo()), prev = start->prevPageNo();
    const long long nextOk = next <= count ? next : 0, prevOk = prev > 0 ? prev : 0;
    // With a distance of 15, a drag from 100 to 120 measures 20 and turns the page, while one to
    // 110 measures 10 and leaves the target at 0. A neighbour outside the document is also 0.
    if (a - b > dist) {
      target = dir > 0 ? nextOk : prevOk;
    } else if (b - a > dist) {
      target = dir > 0 ? prevOk : nextOk;
    }
  }
  std::shared_ptr<LMPageGroupView> g;
  // The upper bound is checked before narrowing to int, so an oversized page number cannot wrap
  // round to a valid one.
  if (target > 0 && target < INT_MAX) g = getPageGroupView(static_cast<int>(target));
  if (g) {
    const double mn = minimumZoomScale();
    if (LMScrollZoomState::notZoomedIn(zoomScale(), mn)) {
      std::optional<double> f = getScaleThatFits(g->bounds());
      // Only reserved here; scrollViewDidEndDecelerating applies it after the movement has ended.
      if (f && LMScrollZoomState::fitMoved(*f, mn)) reserveZoomForCurrentPageView_ = g;
    }
    r = getFrameApplyScale(g->frame());
    // The end callback centres on this field, so it must name the new spread or the view would be
    // taken back to the old one.
    startCurrentPagesView_ = g;
    if (!forward && length(r) > length(v)) toEnd(r); // going back to a long page lands on its end
  }
  // Centres a spread smaller than the view: 400 high at y 1000 in a view of 600 rests at 900.
  if (v.size.height > r.size.height) r.origin.y -= (v.size.height - r.size.height) * 0.5;
  if (v.size.width > r.size.width) r.origin.x -= (v.size.width - r.size.width) * 0.5;
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y)) return;
  if (vert) {
    t->y = r.origin.y;
  } else {
    t->x = r.origin.x;
  }
}

// Without paging the drag rests freely along the scroll direction. A new centre spread becomes
// current; on the same spread only the cross axis is held within its edges.
void LMScrollView::pagingOffRule(plat::Point *t) {
  if (!LMScrollZoomState::notZoomedIn(zoomScale(), minimumZoomScale())) return;
  std::shared_ptr<LMPageGroupView> start = startCurrentPagesView_;
  std::shared_ptr<LMPageGroupView> centre = currentPage();
  if (centre != start) {
    if (centre) {
      std::optional<double> f = getScaleThatFits(centre->bounds());
      if (f && minimumZoomScale() > *f) setMinimumZoomScale(*f);
      setCurrentPageGroupView(centre);
    }
    return;
  }
  const plat::Rect g = getFrameApplyScale(start->frame());
  const plat::Rect v = contentsBounds();
  const plat::Point o = contentOffset();
  if (vertical()) {
    if (g.size.width < v.size.width) return;
    if (g.minX() > o.x) {
      t->x = g.minX();
    } else if (o.x + v.size.width > g.maxX()) {
      // For a spread from x 0 to 1000 and a view 600 wide, an offset of 500 would show up to 1100,
      // so the target becomes 400.
      t->x = g.maxX() - v.size.width;
    }
  } else {
    if (g.size.height < v.size.height) return;
    if (g.minY() > o.y) {
      t->y = g.minY();
    } else if (o.y + v.size.height > g.maxY()) {
      t->y = g.maxY() - v.size.height;
    }
  }
}

void LMScrollView::scrollViewDidEndDraggingWillDecelerate(plat::ScrollView *, bool) {
  // Runs on release whether or not deceleration follows, so the end handler has to bear being
  // called again when the view stops.
  scrollViewDidEndDecelerating(this);
}

void LMScrollView::scrollViewDidEndDecelerating(plat::ScrollView *) {
  if (!plat::mainThreadCall() || isClosing()) return;
  if (paging()) {
    // A reserved zoom takes precedence over plain re-centring.
    if (reserveZoomForCurrentPageView_) {
      reserveZoomToBeforeCancel();
    } else if (startCurrentPagesView_) {
      setContentOffsetPageGroupView(startCurrentPagesView_);
    }
  } else {
    std::shared_ptr<LMPageGroupView> g = currentPage();
    if (!g) g = lastCurrentPageViw_;
    if (g) {
      std::optional<double> f = getScaleThatFits(g->bounds());
      if (f && minimumZoomScale() > *f) setMinimumZoomScale(*f);
    }
    if (reserveZoomForCurrentPageView_) {
      reserveZoomToBeforeCancel();
      // Leaves before the layout and the host callback below.
      return;
    }
  }
  layoutSubviews();
  if (std::shared_ptr<TouchBlock> b = changedScroll_.lock()) {
    if (*b) (*b)(touchCoordination(currentPageNo()));
  }
}

// Tries again every 0.01 s until nothing moves and a last spread is known. Closing or the end of
// the view stops the chain.
void LMScrollView::setContentOffsetCurrentPageGroupViewNoIng() {
  if (!plat::mainThreadCall() || isClosing()) return;
  if (!ing() && lastCurrentPageViw_) {
    setContentOffsetPageGroupView(lastCurrentPageViw_);
    return;
  }
  std::weak_ptr<LMScrollView> weak = self();
  plat::MainLoop::main().postAfter(stillRetrySeconds, [weak] {
    if (auto s = weak.lock()) s->setContentOffsetCurrentPageGroupViewNoIng();
  });
}

//----- offsets and size

void LMScrollView::setContentOffset(plat::Point p, bool animated) {
  if (!plat::mainThreadCall() || offsetAnimating_) return;
  if (animated) {
    // A one-time switch: it skips the loading mark and the timer for this call and resets itself.
    if (offsetAnimatingDisable) {
      offsetAnimatingDisable = false;
    } else {
      offsetAnimating_ = true;
      std::shared_ptr<LMDocument> d = doc_;
      if (d) d->startLoading();
      std::weak_ptr<LMScrollView> weak = self();
      // The document is captured strongly, so endLoading balances startLoading even if the view is
      // gone when the timer fires.
      plat::MainLoop::main().postAfter(offsetAnimationSeconds, [weak, d] {
        if (std::shared_ptr<LMScrollView> s = weak.lock()) {
          s->offsetAnimating_ = false;
          s->layoutSubviews();
        }
        if (d) d->endLoading();
      });
    }
  }
  if (offsetChangeDisable) return;
  // Marked for the change only; a rotation under way keeps its mark.
  const bool rotation = rotating_;
  rotating_ = true;
  UIScrollView::setContentOffset(p, animated);
  rotating_ = rotation;
  layoutSubviews();
}

void LMScrollView::setContentOffset(plat::Point p) {
  if (!plat::mainThreadCall() || offsetChangeDisable) return;
  const plat::Point o = contentOffset();
  // Shifts below one unit on both axes are ignored, which saves a layout: from x 10, 10.4 is
  // dropped and 11 is applied.
  if (std::fabs(p.x - o.x) < 1.0 && std::fabs(p.y - o.y) < 1.0) return;
  try {
    const bool rotation = rotating_;
    rotating_ = true;
    UIScrollView::setContentOffset(p, false);
    rotating_ = rotation;
    layoutSubviews();
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "setContentOffset = %s", e.what());
  }
}

void LMScrollView::setContentSize(plat::Size size) {
  if (!plat::mainThreadCall()) return;
  UIScrollView::setContentSize(size);
}
