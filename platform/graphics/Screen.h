// The main screen: its frame in points and its backing scale (1 or 2). Until
// a host (the GTK host) or a test sets it, it is 1280 × 800 at scale 1. Read
// from any thread.
#pragma once

#include "platform/graphics/Geometry.h"

namespace plat {

class Screen {
public:
  Rect frame() const { return screenFrame; }
  double backingScale() const { return scale; }

  static Screen main();
  // A scale other than 2 counts as 1.
  static void setMain(const Rect &frame, double backingScale);

private:
  Rect screenFrame{0, 0, 1280, 800};
  double scale = 1;
};

} // namespace plat
