#include "Porter/Shimkit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Performer.h"
#include "platform/base/Platform.h"
#include "platform/layer/AnimationContext.h"

const char *const UIScrollView::wheelEndSelector = "scrollWeelEnd";
const char *const UIScrollView::zoomEndSelector = "_zoomEnd";

namespace {

bool acceptableScale(double scale, const char *caller) {
  if (scale > 0 && std::isfinite(scale)) return true;
  plat::log::printf(plat::LogLevel::Warning, "%s: scale %g refused", caller, scale);
  return false;
}

bool acceptablePoint(plat::Point p, const char *caller) {
  if (p.isFinite()) return true;
  plat::log::printf(plat::LogLevel::Warning, "%s: the point (%g, %g) is not finite; refused", caller, p.x, p.y);
  return false;
}

} // namespace

UIScrollView::UIScrollView(const plat::Rect &frame) : UILayerGeometry<plat::ScrollView>(frame) {
  setAllowsMagnification(true);
  setHasVerticalScroller(true);
  setHasHorizontalScroller(true);
  setAutohidesScrollers(true);
  // The platform scrolls live always: nothing to turn on for dynamic scrolling.
  contentView()->setPostsBoundsChangedNotifications(true);
  // Any sender in a view tree but the document's own views: the player's
  // layout also follows views outside this scroll view.
  boundsChanges = plat::NotificationCenter::defaultCenter().addObserver(
      plat::View::boundsDidChangeNotification, nullptr, [this](const plat::Notification &n) { boundDidChange(n); });
}

UIScrollView::~UIScrollView() {
  boundsChanges.remove();
  // Requests hold the view weakly and would not run; dropping them keeps the queue short.
  if (plat::Platform::isInitialized()) plat::Performer::shared().cancelAll(static_cast<const plat::View *>(this));
}

void UIScrollView::boundDidChange(const plat::Notification &n) {
  // The platform posts a bounds change for every resize as well. What the
  // layout itself places and sizes (the document and the views inside it)
  // and views not yet in any tree (being made: a view in its constructor is
  // not shared yet and posts without itself) change nothing shown here;
  // laying out for them would re-enter the layout in the middle of its work.
  const auto *changed = static_cast<const plat::View *>(n.object.get());
  if (!changed || (!changed->superview() && !changed->window())) return;
  const plat::View *doc = documentView();
  if (doc && changed->isDescendantOf(*doc)) return; // the document included
  layoutSubviews();
}

void UIScrollView::layoutLater() {
  std::weak_ptr<plat::View> self = weak_from_this();
  plat::Dispatch::main()->asyncAfter(layoutDelay, [self] {
    if (auto view = self.lock()) static_cast<UIScrollView &>(*view).layoutSubviews();
  });
}

void UIScrollView::performAfter(const char *selector, double delay, void (UIScrollView::*action)()) {
  plat::Performer &performer = plat::Performer::shared();
  performer.cancel(static_cast<const plat::View *>(this), selector, {});
  std::shared_ptr<plat::View> self = weak_from_this().lock();
  if (!self) {
    plat::log::printf(plat::LogLevel::Warning, "%s: the scroll view is not shared; not scheduled", selector);
    return;
  }
  std::weak_ptr<plat::View> weak = self;
  performer.perform(self, selector, {}, delay, [weak, action] {
    if (auto view = weak.lock()) (static_cast<UIScrollView &>(*view).*action)();
  });
}

plat::View *UIScrollView::zoomContainer() const {
  plat::View *doc = documentView();
  return doc ? doc->superview() : nullptr;
}

plat::Size UIScrollView::contentSize() const {
  plat::View *doc = documentView();
  return doc ? doc->frame().size : plat::Size{};
}

void UIScrollView::setContentSize(plat::Size size) {
  if (plat::View *doc = documentView()) doc->setFrameSize(size);
}

void UIScrollView::setContentOffset(plat::Point offset) {
  if (!acceptablePoint(offset, "setContentOffset")) return;
  // std::round takes halves away from zero.
  if (plat::View *doc = documentView()) doc->scrollPoint({std::round(offset.x), std::round(offset.y)});
}

void UIScrollView::setContentOffset(plat::Point offset, bool animated) {
  if (!acceptablePoint(offset, "setContentOffset")) return;
  std::shared_ptr<plat::ClipView> clip = contentViewShared();
  if (!animated) {
    clip->setBoundsOrigin(offset);
    return;
  }
  setAnimating(true);
  std::weak_ptr<plat::View> self = weak_from_this();
  plat::AnimationContext::runGroup(
      animationDuration, [&] { clip->animator().setBoundsOrigin(offset); },
      [self](bool) {
        auto view = self.lock();
        if (!view) return;
        auto &scroll = static_cast<UIScrollView &>(*view);
        scroll.setAnimating(false);
        scroll.layoutLater();
      });
}

void UIScrollView::scrollPointToCentre(plat::Point point) {
  if (!acceptablePoint(point, "scrollPointToCentre")) return;
  plat::View *doc = documentView();
  if (!doc) return;
  const plat::Size visible = documentVisibleRect().size;
  doc->scrollPoint({point.x - visible.width * 0.5, point.y - visible.height * 0.5});
}

void UIScrollView::scrollRectToVisible(const plat::Rect &rect, bool) {
  if (plat::View *doc = documentView()) doc->scrollRectToVisible(rect);
}

double UIScrollView::zoomScale() const {
  if (plat::MainLoop::main().isMainThread()) return magnification();
  return factor.load(std::memory_order_relaxed);
}

void UIScrollView::setZoomScale(double scale) {
  // Refused as the single-precision scale the zoom takes, before any message.
  if (!acceptableScale(static_cast<float>(scale), "setZoomScale")) return;
  zooming = true;
  std::shared_ptr<plat::View> zoomView = viewForZoomingInScrollView(this);
  scrollViewWillBeginZoomingWithView(this, zoomView.get());
  zoomToScale(static_cast<float>(scale));
  scrollViewDidEndZoomingWithViewAtScale(this, zoomView.get(), zoomScale());
  zooming = false;
}

void UIScrollView::setZoomScale(double scale, bool animated) {
  // Refused as the single-precision scale the zoom takes, before any message.
  if (!acceptableScale(static_cast<float>(scale), "setZoomScale")) return;
  zooming = true;
  std::shared_ptr<plat::View> zoomView = viewForZoomingInScrollView(this);
  scrollViewWillBeginZoomingWithView(this, zoomView.get());
  if (!animated) {
    zoomToScale(static_cast<float>(scale));
    _zoomEnd();
    return;
  }
  std::weak_ptr<plat::View> self = weak_from_this();
  plat::AnimationContext::runGroup(
      animationDuration,
      [&] {
        zoomToScale(static_cast<float>(scale));
        scrollViewDidZoom(this);
      },
      [self](bool) {
        if (auto view = self.lock()) static_cast<UIScrollView &>(*view)._zoomEnd();
      });
}

void UIScrollView::zoomToScale(float scale) {
  if (!acceptableScale(scale, "zoomToScale")) return;
  // The magnification keeps to its limits; the factor says what it became.
  const double target = std::clamp(double(scale), minMagnification(), maxMagnification());
  factor.store(target, std::memory_order_relaxed);
  setMagnification(target);
}

void UIScrollView::zoomWithFactor(float f) {
  if (!acceptableScale(f, "zoomWithFactor")) return;
  plat::View *container = zoomContainer();
  const plat::Size frame = container ? container->frame().size : plat::Size{};
  const plat::Size size{frame.width / f, frame.height / f};
  // A factor so small that the bounds overflow would leave the factor and the screen apart.
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
    plat::log::printf(plat::LogLevel::Warning, "zoomWithFactor: factor %g gives no bounds; refused", double(f));
    return;
  }
  factor.store(f, std::memory_order_relaxed);
  if (container) container->setBoundsSize(size);
}

void UIScrollView::_zoomEnd() {
  if (!zooming) return;
  zooming = false;
  std::shared_ptr<plat::View> zoomView = viewForZoomingInScrollView(this);
  scrollViewDidEndZoomingWithViewAtScale(this, zoomView.get(), zoomScale());
  layoutLater();
}

bool UIScrollView::acceptableRect(const plat::Rect &rect, const char *caller) const {
  if (!rect.origin.isFinite() || !(rect.size.width > 0) || !(rect.size.height > 0) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height)) {
    plat::log::printf(plat::LogLevel::Warning, "%s: the rectangle (%g, %g, %g, %g) is empty or not finite; ignored",
                      caller, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    return false;
  }
  if (!rectZoom(rect)) {
    plat::log::printf(plat::LogLevel::Warning, "%s: the content and the superview give no zoom factor; ignored",
                      caller);
    return false;
  }
  return true;
}

std::optional<UIScrollView::RectZoom> UIScrollView::rectZoom(const plat::Rect &rect) const {
  const plat::Size content = contentSize();
  const plat::Size shown = superview() ? superview()->bounds().size : plat::Size{};
  // The content's fit in the superview, then the rectangle's at that fit.
  const double fit = std::min(content.width / shown.width, content.height / shown.height);
  const double scale = std::min(fit * shown.width / rect.size.width, fit * shown.height / rect.size.height);
  const double f = minMagnification() * scale;
  if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
  plat::View *container = zoomContainer();
  const plat::Size frame = container ? container->frame().size : plat::Size{};
  const plat::Size size{frame.width / f, frame.height / f};
  const plat::Rect bounds{rect.origin.x + (rect.size.width - size.width) * 0.5,
                          rect.origin.y + (rect.size.height - size.height) * 0.5, size.width, size.height};
  // Overflow at the far ends of the number range: no bounds to give.
  if (!bounds.origin.isFinite() || !std::isfinite(size.width) || !std::isfinite(size.height)) return std::nullopt;
  return RectZoom{bounds, f};
}

void UIScrollView::_zoomToRect(const plat::Rect &rect, bool animated) {
  if (!acceptableRect(rect, "_zoomToRect")) return;
  const RectZoom zoom = *rectZoom(rect);
  factor.store(zoom.factor, std::memory_order_relaxed);
  plat::View *container = zoomContainer();
  if (!container) return;
  if (animated) container->animator().setBounds(zoom.bounds);
  else container->setBounds(zoom.bounds);
}

void UIScrollView::zoomToRect(const plat::Rect &rect, bool animated) {
  if (!acceptableRect(rect, "zoomToRect")) return;
  zooming = true;
  std::shared_ptr<plat::View> zoomView = viewForZoomingInScrollView(this);
  scrollViewWillBeginZoomingWithView(this, zoomView.get());
  if (!animated) {
    _zoomToRect(rect, false);
    scrollViewDidEndZoomingWithViewAtScale(this, zoomView.get(), zoomScale());
    zooming = false;
    return;
  }
  std::weak_ptr<plat::View> self = weak_from_this();
  plat::AnimationContext::runGroup(
      animationDuration, [&] { _zoomToRect(rect, true); },
      [self, zoomView](bool) {
        auto view = self.lock();
        if (!view) return;
        auto &scroll = static_cast<UIScrollView &>(*view);
        scroll.scrollViewDidZoom(&scroll);
        scroll.scrollViewDidEndZoomingWithViewAtScale(&scroll, zoomView.get(), scroll.zoomScale());
        scroll.zooming = false;
      });
}

void UIScrollView::scrollWheel(const plat::Event &event) {
  const double before = magnification();
  plat::ScrollView::scrollWheel(event);
  // A control-wheel zoom is a magnification change like a pinch.
  if (magnification() != before) noteMagnification();
  if (!dragging) {
    dragging = true;
    scrollViewWillBeginDragging(this);
  }
  performAfter(wheelEndSelector, gestureQuietPeriod, &UIScrollView::scrollWeelEnd);
}

void UIScrollView::scrollWeelEnd() {
  // While a zoom runs the drag stays marked, so the next burst begins no new one.
  if (!dragging || isZooming() || isDecelerating()) return;
  decelerating = true;
  std::shared_ptr<plat::ClipView> clip = contentViewShared();
  plat::Point target = clip->bounds().origin;
  scrollViewWillEndDraggingWithVelocityTargetContentOffset(this, {0, 0}, &target);
  if (acceptablePoint(target, "scrollWeelEnd"))
    plat::AnimationContext::runGroup(animationDuration, [&] { clip->animator().setBoundsOrigin(target); });
  scrollViewDidEndDraggingWillDecelerate(this, false);
  dragging = false;
  decelerating = false;
}

template <class Handle> void UIScrollView::zoomGesture(Handle &&handle) {
  // The first event of a gesture reports a zoom, every later one a beginning.
  if (zooming) {
    std::shared_ptr<plat::View> zoomView = viewForZoomingInScrollView(this);
    scrollViewWillBeginZoomingWithView(this, zoomView.get());
  } else {
    scrollViewDidZoom(this);
  }
  zooming = true;
  handle();
  noteMagnification();
  performAfter(zoomEndSelector, gestureQuietPeriod, &UIScrollView::_zoomEnd);
}

void UIScrollView::magnify(const plat::Event &event) {
  zoomGesture([&] { plat::ScrollView::magnify(event); });
}

void UIScrollView::resizeSubviewsWithOldSize(plat::Size oldSize) {
  zoomGesture([&] { plat::ScrollView::resizeSubviewsWithOldSize(oldSize); });
}
