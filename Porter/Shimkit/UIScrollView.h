// The touch toolkit's scroll view on a platform scroll view. The content
// offset and size are the clip view's and the document view's; the zoom
// scale is the magnification, with a stored factor that other threads read;
// animated offsets and zooms run in animation groups of animationDuration;
// and the toolkit's gesture phases come from wheel, pinch and resize events,
// each gesture ending gestureQuietPeriod after its last event (delayed
// performs on the main loop, cancelled by each new event). Every layout
// that follows an animated change or a gesture's end runs layoutDelay later
// on the main queue. The scroll view lays itself out on every bounds change
// of any view that posts one, its own clip view's included.
//
// The gesture messages of UIScrollViewDelegate go to the scroll view itself
// (its subclass answers them); the delegate property is only stored. A plain
// scroll view answers them with the protocol's defaults: nothing, and no
// zoom view.
//
// The zoom factor follows every magnification change (programmatic zooms,
// pinches, resizes, control-wheel zooms), so tiles drawn off the main thread
// see the zoom the screen shows. Bad input (offsets, scales or rectangles
// that are not finite, zooms that give no factor) is refused with a log line
// and sends nothing. Main thread only, zoomScale excepted.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIGeometry.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "Porter/Shimkit/UIResponder.h"
#include "Porter/Shimkit/UIScrollViewDelegate.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/ScrollView.h"

class UIScrollView : public UILayerGeometry<plat::ScrollView>, public UIResponder, public UIScrollViewDelegate {
public:
  static constexpr double animationDuration = 0.3;
  static constexpr double gestureQuietPeriod = 0.3;
  static constexpr double layoutDelay = 0.01;
  // The delayed performs, by the selectors they stand for.
  static const char *const wheelEndSelector; // "scrollWeelEnd"
  static const char *const zoomEndSelector;  // "_zoomEnd"

  static std::shared_ptr<UIScrollView> create(const plat::Rect &frame = {}) {
    return std::make_shared<UIScrollView>(frame);
  }
  // Magnification allowed, both scrollers on and hidden when idle, and
  // subscribed to the bounds changes of every view.
  explicit UIScrollView(const plat::Rect &frame = {});
  // Unsubscribes and drops its pending gesture ends.
  ~UIScrollView() override;

  // Lays out; the bounds-changed notification of any view in a view tree
  // but the document and the views inside it lands here.
  virtual void boundDidChange(const plat::Notification &notification);
  // The subclass's layout hook; nothing here.
  virtual void layoutSubviews() {}
  virtual std::shared_ptr<plat::View> getCurrentPageGroupView() { return nullptr; }

  // The document view's frame size; (0, 0) without one.
  plat::Size contentSize() const;
  virtual void setContentSize(plat::Size size);
  // The origin of the visible part of the document.
  plat::Point contentOffset() const { return documentVisibleRect().origin; }
  // Scrolls the document view to the point rounded half away from zero.
  virtual void setContentOffset(plat::Point offset);
  // Not animated: the clip view's bounds origin becomes the point, unrounded.
  // Animated: the same over animationDuration with animating() set, then a layout.
  virtual void setContentOffset(plat::Point offset, bool animated);
  // Scrolls so that the point lies at the centre of the visible area.
  void scrollPointToCentre(plat::Point point);
  // The flag is not used: the scroll never animates.
  void scrollRectToVisible(const plat::Rect &rect, bool animated);

  // On the main thread the magnification, on any other thread the factor.
  virtual double zoomScale() const;
  double getZoomScale() const { return zoomScale(); }
  // Will-begin, the zoom and did-end at once, without a later layout.
  virtual void setZoomScale(double scale);
  // Will-begin, then the zoom: animated, did-zoom inside the group and the
  // zoom's end when the group is done; not animated, the end at once.
  virtual void setZoomScale(double scale, bool animated);
  double minimumZoomScale() const { return minMagnification(); }
  void setMinimumZoomScale(double scale) { setMinMagnification(scale); }
  double maximumZoomScale() const { return maxMagnification(); }
  void setMaximumZoomScale(double scale) { setMaxMagnification(scale); }
  // The factor and the magnification become the scale, within the limits.
  void zoomToScale(float scale);
  // The factor becomes the given one and the zoom container's bounds its
  // frame over it; the limits are not applied.
  void zoomWithFactor(float factor);
  // Zooms so that the rectangle of the content fills the view, centred on it.
  virtual void zoomToRect(const plat::Rect &rect, bool animated);
  // The geometry of that zoom, without the gesture messages.
  virtual void _zoomToRect(const plat::Rect &rect, bool animated);
  // Ends a running zoom: did-end with the current scale, then a layout.
  virtual void _zoomEnd();
  bool isZoomBouncing() const { return false; }
  void flashScrollIndicators() {}

  // Each pair drives its axis's scroller; every getter reads it back.
  void setShowsHorizontalScrollIndicator(bool shows) { setHasHorizontalScroller(shows); }
  bool getShowsHorizontalScrollIndicator() const { return hasHorizontalScroller(); }
  bool showsHorizontalScrollIndicator() const { return hasHorizontalScroller(); }
  void setShowsVerticalScrollIndicator(bool shows) { setHasVerticalScroller(shows); }
  bool getShowsVerticalScrollIndicator() const { return hasVerticalScroller(); }
  bool showsVerticalScrollIndicator() const { return hasVerticalScroller(); }
  // Accepted and ignored: the getters answer NO.
  void setScrollsToTop(bool) {}
  bool scrollsToTop() const { return false; }
  void setDelaysContentTouches(bool) {}
  bool delaysContentTouches() const { return false; }
  void setDirectionalLockEnabled(bool) {}
  bool isDirectionalLockEnabled() const { return false; }
  void setBounces(bool) {}
  bool bounces() const { return false; }

  // Gestures: the platform's handling, wrapped in the toolkit's phases.
  void scrollWheel(const plat::Event &event) override;
  // The end of a wheel gesture (the selector is spelled so).
  virtual void scrollWeelEnd();
  // magnifyWithEvent:
  void magnify(const plat::Event &event) override;
  void resizeSubviewsWithOldSize(plat::Size oldSize) override;

  // Motion marks.
  virtual bool isDecelerating() const { return decelerating; }
  virtual bool isDragging() const { return dragging; }
  virtual bool isZooming() const { return zooming; }
  void setZooming(bool z) { zooming = z; }
  bool animating() const { return offsetAnimating; }
  void setAnimating(bool a) { offsetAnimating = a; }

  // The colour goes to the layer only; backgroundColor is the clip view's.
  void setBackgroundColor(std::optional<UIColor> color) { layer()->setBackgroundColor(color); }
  const UIColor &backgroundColor() const { return contentView()->backgroundColor(); }

  // Stored only.
  bool isUserInteractionEnabled() const { return userInteraction; }
  void setUserInteractionEnabled(bool enabled) { userInteraction = enabled; }
  bool isScrollEnabled() const { return scrollable; }
  void setScrollEnabled(bool enabled) { scrollable = enabled; }
  long contentMode() const { return mode; }
  void setContentMode(long m) { mode = m; }
  double decelerationRate() const { return deceleration; }
  void setDecelerationRate(double rate) { deceleration = rate; }
  const UIEdgeInsets &contentInset() const { return insets; }
  void setContentInset(const UIEdgeInsets &inset) { insets = inset; }
  std::shared_ptr<UIScrollViewDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(const std::shared_ptr<UIScrollViewDelegate> &d) { weakDelegate = d; }

private:
  // The bounds the zoom onto the rectangle gives the zoom container, with
  // the factor it takes; nothing when the geometry gives no finite factor.
  struct RectZoom {
    plat::Rect bounds;
    double factor;
  };
  std::optional<RectZoom> rectZoom(const plat::Rect &rect) const;
  bool acceptableRect(const plat::Rect &rect, const char *caller) const;
  // The zoom container: the document view's superview.
  plat::View *zoomContainer() const;
  void noteMagnification() { factor.store(magnification(), std::memory_order_relaxed); }
  // The pattern around a pinch or a resize, the platform's handling in between.
  template <class Handle> void zoomGesture(Handle &&handle);
  // A perform on the main loop after delay seconds, replacing the pending one of the selector.
  void performAfter(const char *selector, double delay, void (UIScrollView::*action)());
  void layoutLater();

  bool decelerating = false;
  bool dragging = false;
  bool zooming = false;
  bool offsetAnimating = false;
  bool userInteraction = false;
  bool scrollable = false;
  long mode = 0;
  double deceleration = 0;
  UIEdgeInsets insets;
  std::weak_ptr<UIScrollViewDelegate> weakDelegate;
  // Written on the main thread, read by tile workers. Relaxed: readers take
  // the number alone, nothing else is published with it.
  std::atomic<double> factor{1};
  plat::Observation boundsChanges;
};
