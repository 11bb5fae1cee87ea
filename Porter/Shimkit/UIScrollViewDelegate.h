// The touch toolkit's scroll and zoom messages. Every one is optional: the
// defaults do nothing, answer no zoom view and do not let a tap on the
// status bar scroll to the top. UIScrollView sends the gesture messages to
// itself, so a subclass that wants them overrides them; the scroll view
// argument is that scroll view.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

namespace plat {
class ScrollView;
class View;
} // namespace plat

class UIScrollViewDelegate {
public:
  virtual ~UIScrollViewDelegate() = default;

  virtual void scrollViewDidScroll(plat::ScrollView *) {}
  virtual void scrollViewDidZoom(plat::ScrollView *) {}
  virtual void scrollViewWillBeginDragging(plat::ScrollView *) {}
  // The receiver may move the target the scroll comes to rest at.
  virtual void scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *, plat::Point /*velocity*/,
                                                                        plat::Point * /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDraggingWillDecelerate(plat::ScrollView *, bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(plat::ScrollView *) {}
  virtual void scrollViewDidEndDecelerating(plat::ScrollView *) {}
  virtual void scrollViewDidEndScrollingAnimation(plat::ScrollView *) {}
  virtual std::shared_ptr<plat::View> viewForZoomingInScrollView(plat::ScrollView *) { return nullptr; }
  virtual void scrollViewWillBeginZoomingWithView(plat::ScrollView *, plat::View * /*view*/) {}
  virtual void scrollViewDidEndZoomingWithViewAtScale(plat::ScrollView *, plat::View * /*view*/, double /*scale*/) {}
  virtual bool scrollViewShouldScrollToTop(plat::ScrollView *) { return false; }
  virtual void scrollViewDidScrollToTop(plat::ScrollView *) {}
};
