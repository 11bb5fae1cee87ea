// A view that shows part of a larger document view through a replaceable
// ClipView that fills it, scrolled by the wheel and magnified by pinches or
// Ctrl+wheel. Magnification is the clip view's frame size over its bounds
// size; it stays within the minimum and maximum, and magnifying at a point
// keeps the document point under it where the clip view's constraint allows.
//
// Wheel events: precise deltas count as given, in points of the screen, line
// deltas as lineScroll points each; the clip view moves by them over the
// magnification, through its constrainBoundsRect (one bounds change, one
// notification per event). With Control held the wheel magnifies instead, by
// ctrlWheelFactor per line. Pinches scale the magnification by (1 + m) at
// the pointer.
//
// Scrollers are overlays of the platform and take no room here: the clip
// view always fills the scroll view; the flags only record what callers
// asked for. Bad input: a magnification of 0, below or not finite is refused
// with a log line. Main thread only (the clip view's magnificationAnyThread
// excepted).
#pragma once

#include <memory>

#include "platform/view/ClipView.h"

namespace plat {

class ScrollView : public View {
public:
  // A wheel notch: about three lines, the distance a GTK view scrolls for one.
  static constexpr double lineScroll = 54;
  static constexpr double ctrlWheelFactor = 1.1;

  static std::shared_ptr<ScrollView> create(const Rect &frame = {}) { return std::make_shared<ScrollView>(frame); }
  explicit ScrollView(const Rect &frame = {});

  ClipView *contentView() const { return clip.get(); }
  const std::shared_ptr<ClipView> &contentViewShared() const { return clip; }
  // Takes the document view and the magnification over to the new clip view.
  void setContentView(std::shared_ptr<ClipView> view);
  View *documentView() const { return clip->documentView(); }
  void setDocumentView(std::shared_ptr<View> view) { clip->setDocumentView(std::move(view)); }
  Rect documentVisibleRect() const { return clip->documentVisibleRect(); }
  // The size of the visible area in points of the screen.
  Size contentSize() const { return clip->frame().size; }

  bool allowsMagnification() const { return magnifies; }
  void setAllowsMagnification(bool allows) { magnifies = allows; }
  double magnification() const;
  // Centred on the middle of the visible area.
  void setMagnification(double m);
  // Keeps the point (in the clip view's bounds) where it is on screen.
  void setMagnification(double m, Point centeredAt);
  double minMagnification() const { return minimum; }
  void setMinMagnification(double m);
  double maxMagnification() const { return maximum; }
  void setMaxMagnification(double m);

  bool hasHorizontalScroller() const { return horizontalScroller; }
  void setHasHorizontalScroller(bool has) { horizontalScroller = has; }
  bool hasVerticalScroller() const { return verticalScroller; }
  void setHasVerticalScroller(bool has) { verticalScroller = has; }
  bool autohidesScrollers() const { return autohides; }
  void setAutohidesScrollers(bool hides) { autohides = hides; }

  void scrollWheel(const Event &event) override;
  void magnify(const Event &event) override;
  // Fits the clip view to the bounds.
  void tile();
  void resizeSubviewsWithOldSize(Size oldSize) override;

private:
  bool acceptable(double m) const;
  std::shared_ptr<ClipView> clip;
  bool magnifies = false;
  double minimum = 0.25, maximum = 4;
  bool horizontalScroller = false, verticalScroller = false, autohides = false;
};

} // namespace plat
