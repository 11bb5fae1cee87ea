// zzapp's look at a page as the window shows it: an area of the page in a
// picture of the window (its read-back, or the headless snapshot) against
// the engine's own render of that page at the zoom the window shows it, with
// the annotations the screen shows. Compared in blocks of a few pixels by
// their means, so that smoothing and a part of a pixel of placement do not
// count; a missing widget frame, a button's face or a highlight's tint do.
#pragma once

#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class WindowController;

// "page N area: D of B blocks differ from the engine's page, whose
// annotations change A" (A: blocks of the area where the engine's page
// differs from the page drawn without annotations); area in points from the
// page's top left corner, picture at scale pixels a point. A line of its
// own when the page is not shown or cannot be drawn.
std::string pageCheck(WindowController &window, const plat::Image &picture, int scale, int page,
                      const plat::Rect &area);
