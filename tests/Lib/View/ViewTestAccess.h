// What the page and scroll views count of their own work, which only tests
// read: each class names one access struct its friend, defined here, so its
// public face stays the player's.
#pragma once

#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"

struct LMPageViewTestAccess {
  static int opens(const LMPageView &v) { return v.opens; }
  static int closes(const LMPageView &v) { return v.closes; }
  static int backgroundRedraws(const LMPageView &v) { return v.backgroundRedraws; }
  // Whether the last visibility event found the view in the visible area.
  static bool visible(const LMPageView &v) { return v.visible; }
};

struct LMScrollViewTestAccess {
  // Runs of the deferred re-fit.
  static int layoutContentsFrameRuns(const LMScrollView &v) { return v.layoutContentsFrameRuns; }
};
