// A scroll view subclass that answers the gesture messages it sends itself
// as the player's page scroll view does, and notes each one with the main
// loop clock's time in milliseconds since it was made ("300 did-end-zooming 2
// view"). Layouts that a bounds change caused are counted, not noted; a
// layout from anywhere else is noted as "layout". Wheel and pinch events are
// timed apart, for runs on the real clock. Also the message lists that a
// scripted wheel burst and pinch give, headless and in a real window alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/Clock.h"

namespace shimkittest {

class RecordingScrollView : public UIScrollView {
public:
  explicit RecordingScrollView(const plat::Rect &frame);

  // The entries with their times dropped.
  std::vector<std::string> messages() const;
  // Starts the times and the notes afresh.
  void restart();
  bool noted(const std::string &message) const;

  std::shared_ptr<plat::View> viewForZoomingInScrollView(plat::ScrollView *scrollView) override;
  void scrollViewWillBeginZoomingWithView(plat::ScrollView *scrollView, plat::View *view) override;
  void scrollViewDidZoom(plat::ScrollView *scrollView) override;
  void scrollViewDidEndZoomingWithViewAtScale(plat::ScrollView *scrollView, plat::View *view, double scale) override;
  void scrollViewWillBeginDragging(plat::ScrollView *scrollView) override;
  void scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *scrollView, plat::Point velocity,
                                                                plat::Point *target) override;
  void scrollViewDidEndDraggingWillDecelerate(plat::ScrollView *scrollView, bool decelerate) override;
  void boundDidChange(const plat::Notification &notification) override;
  void layoutSubviews() override;
  void scrollWheel(const plat::Event &event) override;
  void magnify(const plat::Event &event) override;

  std::vector<std::string> log;
  // What viewForZoomingInScrollView answers.
  std::shared_ptr<plat::View> zoomView = plat::View::create();
  // Where a drag's end sends the scroll instead of the proposed target.
  std::optional<plat::Point> newTarget;
  int boundsLayouts = 0;
  // Seconds on the main loop's clock: events, gesture ends (will-end-dragging,
  // did-end-zooming) and noted layouts.
  std::vector<double> wheelTimes, pinchTimes, endTimes, layoutTimes;

private:
  void note(const std::string &what);
  std::string viewName(const plat::View *view) const;
  plat::Nanos start = 0;
  bool inBoundsChange = false;
};

// Three line steps down ((0, −1) each, 10 points) at the top of a tall document.
const std::vector<std::string> &wheelBurstMessages();
// A pinch: begin, two changes of 1.25 each, end.
const std::vector<std::string> &pinchMessages();

} // namespace shimkittest
