/*
 * Records what a scroll view does, as text that a test can compare. The view overrides its own
 * callbacks, and each adds an entry stamped with the milliseconds since the last restart, while
 * separate lists keep the clock times of wheel, pinch, end and layout events. Times come from the
 * main loop's clock, so the loop has to exist before a view is made. The lists at the end hold
 * expected sequences without the stamps.
 */
#include "ScrollRecorder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/layer/AnimationContext.h"
#include "platform/view/ScrollView.h"

namespace shimkittest {

namespace {

// %g drops trailing zeros, so 1.5625 stays as it is and 3.0 becomes 3; expected texts have to be
// written the same way.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string pointText(plat::Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

double nowSeconds() { return plat::MainLoop::main().clock().now(); }

} // namespace

RecordingScrollView::RecordingScrollView(const plat::Rect &frame) : UIScrollView(frame) { restart(); }

// Clears the records and sets the zero point for later stamps. The zoom view and the replacement
// target are kept, so a test can set up once and record several gestures.
void RecordingScrollView::restart() {
  log.clear();
  wheelTimes.clear();
  pinchTimes.clear();
  endTimes.clear();
  layoutTimes.clear();
  boundsLayouts = 0;
  start = plat::MainLoop::main().clock().nowNanos();
}

void RecordingScrollView::note(const std::string &what) {
  // Integer division drops the fraction: 16.7 ms is noted as 16.
  const plat::Nanos ms = (plat::MainLoop::main().clock().nowNanos() - start) / 1000000;
  log.push_back(std::to_string(ms) + " " + what);
}

std::vector<std::string> RecordingScrollView::messages() const {
  std::vector<std::string> plain;
  // Cuts each entry after its first space, the one note() put behind the time, so "120 did-zoom in
  // group" becomes "did-zoom in group".
  for (const std::string &entry : log) plain.push_back(entry.substr(entry.find(' ') + 1));
  return plain;
}

// The whole message has to match, so "did-zoom" does not find "did-zoom in group".
bool RecordingScrollView::noted(const std::string &message) const {
  const std::vector<std::string> plain = messages();
  return std::find(plain.begin(), plain.end(), message) != plain.end();
}

std::string RecordingScrollView::viewName(const plat::View *view) const {
  if (!view) return "nil";
  return view == zoomView.get() ? "view" : "other";
}

std::shared_ptr<plat::View> RecordingScrollView::viewForZoomingInScrollView(plat::ScrollView *) {
  note("view-for-zooming");
  return zoomView;
}

void RecordingScrollView::scrollViewWillBeginZoomingWithView(plat::ScrollView *scrollView, plat::View *view) {
  note(std::string("will-begin-zooming ") + viewName(view) + (scrollView == this ? "" : " from another"));
}

void RecordingScrollView::scrollViewDidZoom(plat::ScrollView *scrollView) {
  // The suffix marks a zoom reported while an animation context is current.
  note(std::string("did-zoom") + (plat::AnimationContext::current() ? " in group" : "") +
       (scrollView == this ? "" : " from another"));
}

void RecordingScrollView::scrollViewDidEndZoomingWithViewAtScale(plat::ScrollView *scrollView, plat::View *view,
                                                                 double scale) {
  // Ends of zooming and of dragging share this list, in the order they happen.
  endTimes.push_back(nowSeconds());
  note("did-end-zooming " + number(scale) + " " + viewName(view) + (scrollView == this ? "" : " from another"));
}

void RecordingScrollView::scrollViewWillBeginDragging(plat::ScrollView *) { note("will-begin-dragging"); }

void RecordingScrollView::scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *,
                                                                                   plat::Point velocity,
                                                                                   plat::Point *target) {
  endTimes.push_back(nowSeconds());
  // The proposed target is noted before it can be replaced, so the log shows the scroll view's own
  // choice. The pointer must not be null.
  note("will-end-dragging " + pointText(velocity) + " " + pointText(*target) +
       (isDragging() && isDecelerating() ? " decelerating" : ""));
  // Writing through the pointer hands the replacement back to the caller.
  if (newTarget) *target = *newTarget;
}

void RecordingScrollView::scrollViewDidEndDraggingWillDecelerate(plat::ScrollView *, bool decelerate) {
  note(std::string("did-end-dragging ") + (decelerate ? "YES" : "NO"));
}

void RecordingScrollView::boundDidChange(const plat::Notification &notification) {
  // The flag is up only while the base class handles the change, so layoutSubviews() can tell a
  // layout made inside that call from any other.
  inBoundsChange = true;
  UIScrollView::boundDidChange(notification);
  inBoundsChange = false;
}

void RecordingScrollView::layoutSubviews() {
  // Layouts caused by a bounds change are just counted; logging them would mix them into the
  // message sequence.
  if (inBoundsChange) {
    ++boundsLayouts;
    return;
  }
  layoutTimes.push_back(nowSeconds());
  note("layout");
}

void RecordingScrollView::scrollWheel(const plat::Event &event) {
  // Taken before the base class runs, so the time comes no later than those of the callbacks it
  // triggers.
  wheelTimes.push_back(nowSeconds());
  UIScrollView::scrollWheel(event);
}

void RecordingScrollView::magnify(const plat::Event &event) {
  pinchTimes.push_back(nowSeconds());
  UIScrollView::magnify(event);
}

// Built on the first call and kept, so the returned reference stays valid. The distance is turned
// into an int because to_string on a double would add six decimals, which number() does not write.
const std::vector<std::string> &wheelBurstMessages() {
  static const std::vector<std::string> messages{
      "will-begin-dragging",
      // Three notches down.
      "will-end-dragging (0, 0) (0, " + std::to_string(int(3 * plat::ScrollView::lineScroll)) + ") decelerating",
      "did-end-dragging NO",
  };
  return messages;
}

// The view is asked for before every begin and once more before the end, so each lookup is an
// entry of its own, and the single layout comes last.
const std::vector<std::string> &pinchMessages() {
  static const std::vector<std::string> messages{
      "did-zoom",
      "view-for-zooming",
      "will-begin-zooming view",
      "view-for-zooming",
      "will-begin-zooming view",
      "view-for-zooming",
      "will-begin-zooming view",
      "view-for-zooming",
      "did-end-zooming 1.5625 view",
      "layout",
  };
  return messages;
}

} // namespace shimkittest
