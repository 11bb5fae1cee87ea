// The page view's touch-gesture state: where the touch began and last was,
// whether it has gone beyond the slop, and the long-touch and double-tap
// recognition. Plain state on the main clock's times, no timers: the page
// view schedules the long-touch end and the double-tap window's close and
// tells this record what happened, so the recognition can be checked alone.
#pragma once

#include <optional>

#include "platform/graphics/Geometry.h"

class LMPageTouchGestures {
public:
  // A move beyond it cancels the long touch and the double-tap window.
  static constexpr float touchSlop = 1.0f;

  // Distance as the gestures measure it (in float, as the tap limit is).
  static float distance(plat::Point a, plat::Point b);

  //----- the touch's points
  void begin(plat::Point p) { start_ = last_ = p; }
  void move(plat::Point p) { last_ = p; }
  // A gesture started from another point (a long touch or double tap begun
  // directly at p).
  void setStart(plat::Point p) { start_ = p; }
  plat::Point start() const { return start_; }
  float movedSinceStart() const { return distance(start_, last_); }
  bool beyondSlop(plat::Point p) const { return distance(start_, p) > touchSlop; }

  //----- long touch
  bool longTouchEnded() const { return longTouchEnded_; }
  void setLongTouchEnded(bool v) { longTouchEnded_ = v; }
  // Whether a long touch ended, clearing it: the touch's end then reports
  // nothing more.
  bool takeLongTouchEnded();

  //----- double tap
  enum class DoubleTap {
    Opened,     // the first tap: the window opens at now
    Recognised, // a second tap inside the open window
  };
  DoubleTap doubleTapBegan(double now);
  // The window closed (or was cancelled): no tap is pending.
  void closeDoubleTap();
  bool doubleTapDetecting() const { return detecting_; }
  bool doubleTouchEnded() const { return doubleTouchEnded_; }
  // The main clock's time of the tap that opened the window; none once a
  // double tap was recognised.
  std::optional<double> lastTouchBeginTime() const { return lastBegin_; }
  // How long a single tap's report waits at now so that it cannot be the
  // first half of a double tap: the rest of the window since the last began
  // touch, or the whole window when none opened it (0 or less: report now).
  double singleTapWait(double window, double now) const;

private:
  plat::Point start_, last_;
  bool detecting_ = false;
  bool longTouchEnded_ = false;
  bool doubleTouchEnded_ = false;
  std::optional<double> lastBegin_;
};
