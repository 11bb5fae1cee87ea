/*
 * Reads a screen's size and scale; a frame at (1440, 0) sized 1920 by 1080 gives bounds (0, 0,
 * 1920, 1080).
 */
#include "Porter/Shimkit/UIScreen.h"

namespace shimkit {

plat::Rect bounds(const plat::Screen &screen) {
  const plat::Rect frame = screen.frame();
  return {0, 0, frame.size.width, frame.size.height};
}

double scale(const plat::Screen &screen) { return screen.backingScale(); }

} // namespace shimkit
