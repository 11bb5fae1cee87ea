/*
 * Measures finger travel in float and keeps the one-shot state of a touch; times come from the
 * caller, who also closes the double-tap window.
 */
#include "Lib/View/LMPageTouchGestures.h"

#include <cmath>

float LMPageTouchGestures::distance(plat::Point a, plat::Point b) {
  const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
  const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
  return std::sqrt(dx * dx + dy * dy);
}

bool LMPageTouchGestures::takeLongTouchEnded() {
  const bool was = longTouchEnded_;
  longTouchEnded_ = false;
  return was;
}

LMPageTouchGestures::DoubleTap LMPageTouchGestures::doubleTapBegan(double now) {
  if (detecting_) {
    doubleTouchEnded_ = true;
    lastBegin_.reset();
    return DoubleTap::Recognised;
  }
  detecting_ = true;
  lastBegin_ = now;
  return DoubleTap::Opened;
}

void LMPageTouchGestures::closeDoubleTap() {
  detecting_ = false;
  doubleTouchEnded_ = false;
}

// A tap at 10.0 with a window of 0.3, asked at 10.1, waits 0.2 more.
double LMPageTouchGestures::singleTapWait(double window, double now) const {
  return window + (lastBegin_ ? *lastBegin_ - now : 0);
}
