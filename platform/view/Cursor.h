// The pointer's look over a part of a window: the shapes views ask for in
// their cursor rectangles. Hosts show them (GTK by the desktop's cursor
// names); headless they are only recorded.
#pragma once

namespace plat {

enum class Cursor {
  Arrow,
  IBeam,
  PointingHand,
  Crosshair,
  OpenHand,
  ClosedHand,
  ResizeLeftRight,
  ResizeUpDown,
  Hidden,
};

} // namespace plat
