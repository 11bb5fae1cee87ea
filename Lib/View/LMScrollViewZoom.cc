// Zoom and fitting of the scroll view: the minimum that follows the fit of
// the current group, programmatic zooms past the locks, the zoom's phases
// with the host callbacks, the re-fit after a zoom, the deferred fit zoom,
// the object zoom and the navigation onto a touched object.
#include <cmath>
#include <memory>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

constexpr double layoutContentsFrameDelay = 0.1;
constexpr double reserveZoomDelay = 0.3;
constexpr double zoomingDelaySeconds = 0.3;

// Every page view of the groups in the zoom container.
template <class F> void zoomEachPageView(const std::shared_ptr<LMContainView> &zoom, F &&f) {
  if (!zoom) return;
  const std::vector<std::shared_ptr<plat::View>> copy = zoom->subviews();
  for (const auto &v : copy) {
    if (auto g = std::dynamic_pointer_cast<LMPageGroupView>(v)) {
      for (const auto &sub : g->pageSubviews()) {
        if (auto pv = std::dynamic_pointer_cast<LMPageView>(sub)) f(*pv);
      }
    }
  }
}

// The rectangle to zoom to for a group shown whole at the fit zoom just
// made the minimum. The rectangle zoom measures a rectangle against the
// content's fit in the view, which the strip gives only while every page
// has the group's size: a small page after a huge plan came up many times
// its fit. The view's own size at the content's fit, centred on the group,
// zooms to the minimum exactly and centres the group the same way.
plat::Rect fitZoomRect(LMScrollView &s, const plat::Rect &group) {
  const plat::Size z = s.contentSize();
  const plat::Size v = s.superview() ? s.superview()->bounds().size : plat::Size{};
  const double m = std::fmin(z.width / v.width, z.height / v.height);
  if (!std::isfinite(m) || !(m > 0)) return group;
  const plat::Size shown{m * v.width, m * v.height};
  return {group.origin.x + (group.size.width - shown.width) * 0.5,
          group.origin.y + (group.size.height - shown.height) * 0.5, shown.width, shown.height};
}

} // namespace

void LMScrollView::debounce(std::uint64_t LMScrollView::*slot, double delay, void (LMScrollView::*action)()) {
  plat::MainLoop &loop = plat::MainLoop::main();
  if (this->*slot) loop.cancel(this->*slot);
  std::weak_ptr<LMScrollView> weak = self();
  this->*slot = loop.postAfter(delay, [weak, slot, action] {
    std::shared_ptr<LMScrollView> s = weak.lock();
    if (!s) return;
    s.get()->*slot = 0;
    (s.get()->*action)();
  });
}

//----- the locks

void LMScrollView::setDisableZoom(bool v) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (!v && c && c->zoomDisable()) return;
  disableZoom_ = v;
}

void LMScrollView::setScrollEnabled(bool enabled) {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (enabled && c && c->scrollDisable()) return;
  UIScrollView::setScrollEnabled(enabled);
}

void LMScrollView::zoomPastLocks(bool animated, const std::function<void()> &zoom) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  zoomState_.saveLocks({c && c->zoomDisable(), disableZoom_});
  if (c) c->setZoomDisable(false);
  setDisableZoom(false);
  zoom();
  if (!animated) restoreZoomLocks();
}

void LMScrollView::restoreZoomLocks() {
  // Both saved flags go back after every programmatic zoom, not only when
  // the host's lock was on: a lock set by an object zoom, a selection or
  // the keyboard must not be lifted for good.
  std::optional<LMScrollZoomState::Locks> saved = zoomState_.takeSavedLocks();
  if (!saved) return;
  if (std::shared_ptr<LMPageConfig> c = pageConfig()) c->setZoomDisable(saved->hostZoomDisable);
  setDisableZoom(saved->disableZoom);
}

void LMScrollView::setZoomScale(double scale) { setZoomScale(scale, false); }

void LMScrollView::setZoomScale(double scale, bool animated) {
  zoomPastLocks(animated, [&] { UIScrollView::setZoomScale(scale, animated); });
}

void LMScrollView::zoomToRect(const plat::Rect &rect, bool animated) {
  if (!plat::mainThreadCall()) return;
  if (!animated) offsetAnimatingDisable = true;
  zoomPastLocks(animated, [&] { UIScrollView::zoomToRect(rect, animated); });
  layoutContentsFrameBeforeCancel();
}

//----- the zoom's phases

std::shared_ptr<plat::View> LMScrollView::viewForZoomingInScrollView(plat::ScrollView *) {
  if (disableZoom_) return nullptr;
  return zoomView();
}

void LMScrollView::scrollViewWillBeginZoomingWithView(plat::ScrollView *, plat::View *) {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMPageGroupView> g = currentPage();
  startCurrentPagesView_ = g ? g : lastCurrentPageViw_;
}

void LMScrollView::scrollViewDidZoom(plat::ScrollView *scroll) {
  if (!plat::mainThreadCall() || magnifying_ || !lastCurrentPageViw_) return;
  const double mn = minimumZoomScale();
  if (std::optional<double> f = getScaleThatFits(lastCurrentPageViw_->bounds())) {
    if (std::optional<double> m = LMScrollZoomState::minimumAfterZoom(paging(), mn, *f)) setMinimumZoomScale(*m);
  }
  centerScrollViewContent();
  zoomEachPageView(zoomView(), [this](LMPageView &pv) { pv.scrollViewDidZoom(this); });
  (void)scroll;
  if (std::shared_ptr<ZoomingBlock> b = changingZoom_.lock()) {
    if (*b) (*b)(currentPageNo(), zoomScale());
  }
}

void LMScrollView::zoomingDelayFor(double seconds) {
  // A newer zoom's end replaces the pending one, whose counter hold goes.
  if (zoomingDelayTask_ && plat::MainLoop::main().cancel(zoomingDelayTask_) && doc_) doc_->endLoading();
  zoomingDelay_ = true;
  std::shared_ptr<LMDocument> d = doc_;
  if (d) d->startLoading();
  std::weak_ptr<LMScrollView> weak = self();
  zoomingDelayTask_ = plat::MainLoop::main().postAfter(seconds, [weak, d] {
    if (std::shared_ptr<LMScrollView> s = weak.lock()) {
      s->zoomingDelay_ = false;
      s->zoomingDelayTask_ = 0;
    }
    if (d) d->endLoading();
  });
}

void LMScrollView::scrollViewDidEndZoomingWithViewAtScale(plat::ScrollView *, plat::View *, double) {
  if (!plat::mainThreadCall()) return;
  restoreZoomLocks();
  // A running scroll lock keeps interaction off until it ends.
  if (!isUserInteractionEnabled() && scrollLocks() == 0) setUserInteractionEnabled(true);
  // Tiles drawn while the zoom moved (or before it, within one level of
  // detail) are drawn again at the zoom it settled at.
  zoomEachPageView(zoomView(), [](LMPageView &pv) { pv.scrollViewDidEndZooming(); });
  std::shared_ptr<LMPageGroupView> start = startCurrentPagesView_;
  if (!start || start->frame() == plat::Rect{}) return;
  if (paging()) {
    zoomingDelayFor(zoomingDelaySeconds);
    const double mn = minimumZoomScale(), z = zoomScale();
    if (LMScrollZoomState::notZoomedIn(z, mn) && !precenterZooming_ && lastCurrentPageViw_) {
      setContentOffsetPageGroupView(lastCurrentPageViw_);
    }
    centerScrollViewContent();
  }
  // Raised around the settling only: an object zoom's state outlives it.
  const bool was = precenterZooming_;
  if (was) zoomState_.setObjectZoomScale(zoomScale());
  precenterZooming_ = true;
  layoutComplate();
  precenterZooming_ = was;
  if (reserveZoomViewFrame) {
    reserveZoomViewFrame = false;
    changedContentsSize = true;
    layoutContentsFrameBeforeCancel();
  }
  redrawOnlyNeedObject();
  if (std::shared_ptr<TouchBlock> b = changedZoom_.lock()) {
    if (*b) (*b)(touchCoordination(currentPageNo()));
  }
  if (plat::ClipView *clip = contentView()) clip->setNeedsDisplay();
}

//----- re-fits

void LMScrollView::layoutContentsFrameBeforeCancel() {
  debounce(&LMScrollView::layoutContentsFrameTask_, layoutContentsFrameDelay, &LMScrollView::layoutContentsFrame);
}

void LMScrollView::layoutContentsFrame() {
  ++layoutContentsFrameRuns;
  if (!plat::mainThreadCall() || isZooming()) return;
  std::shared_ptr<LMPageGroupView> g = lastCurrentPageViw_;
  if (!g) return;
  setContentFrameWithPageGroupView(g);
  if (!changedContentsSize) {
    if (paging()) setContentOffsetPageGroupView(g);
    return;
  }
  if (!paging()) return;
  const plat::Rect before = getFrameApplyScale(g->frame());
  const plat::Point o = contentOffset();
  layoutContentSize();
  const plat::Rect after = getFrameApplyScale(g->frame());
  if (before == plat::Rect{} || after == before) return;
  keepSpreadInPlace(g, before, after, o);
}

void LMScrollView::reserveZoomToBeforeCancel() {
  if (!plat::mainThreadCall()) return;
  debounce(&LMScrollView::reserveZoomToTask_, reserveZoomDelay, &LMScrollView::reserveZoomTo);
}

void LMScrollView::reserveZoomTo() {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMPageGroupView> g = reserveZoomForCurrentPageView_;
  reserveZoomForCurrentPageView_ = nullptr;
  if (lastCurrentPageViw_) g = lastCurrentPageViw_;
  if (!g) return;
  std::optional<double> f = getScaleThatFits(g->bounds());
  if (!f) return;
  setMinimumZoomScale(*f);
  zoomToRect(fitZoomRect(*this, g->frame()), false);
}

//----- fitting and the object zoom

bool LMScrollView::zoomToFit(bool animated) {
  if (!plat::mainThreadCall()) return false;
  std::shared_ptr<LMPageGroupView> g = lastCurrentPageViw_;
  std::optional<double> f = getScaleThatFits(g ? g->bounds() : plat::Rect{});
  if (animated && precenterZooming_ && f && minimumZoomScale() == *f) return false;
  if (f) setMinimumZoomScale(*f);
  setPrecenterZooming(false);
  zoomState_.clearObject();
  if (g) zoomToRect(fitZoomRect(*this, g->frame()), animated);
  return true;
}

bool LMScrollView::zoomToFit(bool animated, const std::shared_ptr<plat::View> &v) {
  if (!plat::mainThreadCall()) return false;
  std::shared_ptr<LMContainView> z = zoomView();
  const plat::Rect r = v && z ? z->convertRectFromView(v->bounds(), v.get()) : plat::Rect{};
  if (animated && precenterZooming_) {
    const plat::Size shown = contentView() ? contentView()->frame().size : plat::Size{};
    if (zoomState_.alreadyOnObject(zoomScale(), shown, r, v)) return false;
  }
  setPrecenterZooming(true);
  zoomState_.focus(v);
  zoomToRect(r, animated);
  if (layoutContentsFrameTask_) {
    plat::MainLoop::main().cancel(layoutContentsFrameTask_);
    layoutContentsFrameTask_ = 0;
  }
  return true;
}

void LMScrollView::setPrecenterZooming(bool p) {
  if (!plat::mainThreadCall()) return;
  precenterZooming_ = p;
  setDisableZoom(p);
  setScrollEnabled(!p);
}

void LMScrollView::centerPage() {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMContainView> z = zoomView();
  if (!z) return;
  const plat::Rect v = contentsBounds();
  const plat::Point o = contentOffset();
  if (vertical()) {
    const double w = z->frame().size.width;
    if (v.size.width <= w) return;
    const double x = (w - v.size.width) * 0.5;
    if (std::fabs(o.x - x) >= 1.0) setContentOffset({x, o.y}, false);
  } else {
    const double h = z->frame().size.height;
    if (v.size.height <= h) return;
    const double y = (h - v.size.height) * 0.5;
    if (std::fabs(o.y - y) >= 1.0) setContentOffset({o.x, y}, false);
  }
}

void LMScrollView::zoomToRect(const std::shared_ptr<LMTouchCoordination> &t) {
  if (!plat::mainThreadCall() || !t) return;
  std::shared_ptr<LMContainView> z = zoomView();
  std::shared_ptr<plat::View> pv = t->pageView();
  const plat::Rect r = z ? z->convertRectFromView(t->frameInnerView(), pv.get()) : plat::Rect{};
  zoomToRect(r, true);
}

void LMScrollView::scrollToRect(const std::shared_ptr<LMTouchCoordination> &t) {
  if (!plat::mainThreadCall() || !t) return;
  std::shared_ptr<LMContainView> z = zoomView();
  std::shared_ptr<plat::View> pv = t->pageView();
  const plat::Rect r = z ? z->convertRectFromView(t->frameInnerView(), pv.get()) : plat::Rect{};
  scrollRectToVisible(r, true);
}

void LMScrollView::redraw() {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!z) return;
  const std::vector<std::shared_ptr<plat::View>> copy = z->subviews();
  for (const auto &v : copy) {
    if (auto g = std::dynamic_pointer_cast<LMPageGroupView>(v)) g->redraw();
  }
}

void LMScrollView::redrawOnlyNeedObject() {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!z) return;
  const std::vector<std::shared_ptr<plat::View>> copy = z->subviews();
  for (const auto &v : copy) {
    if (auto g = std::dynamic_pointer_cast<LMPageGroupView>(v)) g->redrawOnlyNeedObject();
  }
}
