/*
 * Measures text as a borderless, wrapping editor lays it out.
 */
#include "platform/view/TextView.h"

#include <algorithm>

namespace plat {

TextView::TextView(const Rect &frame) : Editor(frame) { setBordered(false); }

Size TextView::usedSize(double width) const {
  Size in = inset();
  TextLayout t(text(), font());
  ParagraphStyle style = paragraphStyle();
  style.alignment = alignment();
  t.setParagraphStyle(style);
  // A width of 200 with an inset of 5 wraps at 190; the inset is added back below.
  t.setWidth(std::max(0.0, width - 2 * in.width));
  Size s = t.size();
  return {s.width + 2 * in.width, s.height + 2 * in.height};
}

} // namespace plat
