/*
 * Draws text stamps and watermarks into a graphics context: a single placed text, an upright grid,
 * or a slanted grid. Both drawText forms only translate their arguments into a Placement, and
 * drawPlaced does the measuring, placing and turning. Every drawing call checks its input before
 * touching the context and answers false when it refuses. The cell limit is tested on doubles,
 * before the counts are cast to long for the loops.
 */
#include "app/files/FilesStamp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Screen.h"
#include "platform/graphics/TextLayout.h"

namespace stamp {

namespace {

// The text to draw, or nothing (with a message) when it cannot be.
std::optional<std::string> usableText(const std::string &text) {
  // The limit applies to the raw text, so zero bytes count towards it although they are dropped
  // below.
  if (text.size() > maxTextBytes) {
    plat::log::warning("stamp: a text of " + std::to_string(text.size()) + " bytes is longer than a stamp can be");
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\0') out += c;
  if (!plat::text::isValidUtf8(out)) {
    plat::log::warning("stamp: the text is not UTF-8");
    return std::nullopt;
  }
  return out;
}

bool usableSize(double size) {
  // isfinite comes first so that NaN and infinity are refused along with zero, negative and
  // oversized values.
  if (std::isfinite(size) && size > 0 && size <= maxFontSize) return true;
  plat::log::warning("stamp: font size " + std::to_string(size) + " is not between 0 and " +
                     std::to_string(maxFontSize));
  return false;
}

plat::Font fontNamed(const std::string &name, double size) {
  return name.empty() ? plat::Font::systemFont(size) : plat::Font::named(name, size);
}

plat::TextLayout::Alignment alignmentOf(int align) {
  switch (align) {
  case alignCentre: return plat::TextLayout::Alignment::Center;
  case alignRight: return plat::TextLayout::Alignment::Right;
  default: return plat::TextLayout::Alignment::Left;
  }
}

} // namespace

// Reads hex digits after an optional # or 0x and stops at the first other character, so an empty
// string gives black. "#FF8000" becomes red 255, green 128, blue 0. Short forms are not widened:
// "#F00" is the number 0xF00, which is green 15.
plat::Color colorFromHex(const std::string &hex, double alpha) {
  std::string_view s = hex;
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  unsigned long v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    // The mask keeps the last eight digits of a longer string. Of those, the top two are never
    // read: the opacity comes from alpha alone.
    v = ((v << 4) | unsigned(d)) & 0xFFFFFFFFul;
  }
  const double a = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  return plat::Color::rgb(double((v >> 16) & 0xFF) / 255, double((v >> 8) & 0xFF) / 255, double(v & 0xFF) / 255, a);
}

bool drawPlaced(const std::string &rawText, int textAlign, const plat::Rect &frame, const std::string &font,
                const plat::Color &color, double fontSize, plat::GraphicsContext &ctx, const Placement &p,
                plat::Rect *boxOut) {
  std::optional<std::string> text = usableText(rawText);
  if (!text || !usableSize(fontSize)) return false;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.degrees) || !std::isfinite(frame.origin.x) ||
      !std::isfinite(frame.origin.y) || !std::isfinite(frame.size.width) || !std::isfinite(frame.size.height)) {
    plat::log::warning("stamp: a position, offset or turn that is not a number; nothing drawn");
    return false;
  }
  plat::TextLayout layout(*text, fontNamed(font, fontSize), color);
  layout.setAlignment(alignmentOf(textAlign));
  const plat::Size measured = layout.size();
  const double w = measured.width, h = measured.height * p.heightFactor;
  const double pad = fontSize / 10;
  // Starts centred on the frame, with a margin of a tenth of the font size. Text of 80 x 20 at
  // size 10 in a 200 x 100 frame at the origin gives a box at (59, 39) of 82 x 22.
  plat::Rect box{frame.origin.x + (frame.size.width - w) / 2 - pad, frame.origin.y + (frame.size.height - h) / 2 - pad,
                 w + 2 * pad, h + 2 * pad};
  // Read before the turn below, so the edges are those of the clip in the caller's coordinates.
  const plat::Rect ref = ctx.clipBoundingBox();
  const bool hKnown = p.horizontal >= 0 && p.horizontal <= 2;
  // Vertical 1 counts only together with a known horizontal value; otherwise the box stays centred
  // on the frame in that direction. Values outside 0 to 2 leave their direction alone.
  const bool vKnown = p.vertical >= 0 && p.vertical <= 2 && (p.vertical != 1 || hKnown);
  if (hKnown) {
    if (p.horizontal == 0) box.origin.x = ref.origin.x + p.sideMargin;
    else if (p.horizontal == 1) box.origin.x = ref.origin.x + (ref.size.width - box.size.width) / 2;
    else box.origin.x = ref.maxX() - p.sideMargin - box.size.width;
  }
  if (vKnown) {
    // y grows downwards, so 2 is the top edge and 0 the bottom.
    if (p.vertical == 2) box.origin.y = ref.origin.y + edgeMargin;
    else if (p.vertical == 1) box.origin.y = ref.origin.y + (ref.size.height - box.size.height) / 2;
    else box.origin.y = ref.maxY() - edgeMargin - box.size.height;
  }
  box.origin.x += p.x;
  // Subtracted, so a positive offset moves the stamp up.
  box.origin.y -= p.y;
  layout.setWidth(box.size.width);
  ctx.saveGState();
  // Moving the origin to the box's centre, turning and moving back makes the stamp turn about its
  // own middle. The three steps must keep this order.
  const double cx = box.origin.x + box.size.width / 2, cy = box.origin.y + box.size.height / 2;
  ctx.translate(cx, cy);
  // Anticlockwise as seen is a negative angle in y-down space.
  ctx.rotate(-p.degrees * std::numbers::pi / 180);
  ctx.translate(-cx, -cy);
  ctx.drawText(layout, box.origin);
  ctx.restoreGState();
  // This is the box before the turn, and it is written only on success.
  if (boxOut) *boxOut = box;
  return true;
}

bool drawText(const std::string &text, int textAlign, const plat::Rect &frame, const std::string &font,
              const std::string &hexColor, double alpha, double fontSize, plat::GraphicsContext &ctx, int verticalPos,
              int horizontalPos, double x, double y, double degrees, int viewType) {
  if (viewType == viewTypeNone) return false;
  Placement p;
  p.vertical = verticalPos;
  p.horizontal = horizontalPos;
  p.x = x;
  p.y = y;
  p.degrees = degrees;
  return drawPlaced(text, textAlign, frame, font, colorFromHex(hexColor, alpha), fontSize, ctx, p);
}

bool drawText(const std::string &text, const plat::Rect &frame, const std::string &font, const plat::Color &color,
              double fontSize, plat::GraphicsContext &ctx, int contentMode, double degrees) {
  // Content mode to (vertical, horizontal); -1 leaves that direction centred on the frame.
  static const int modes[9][2] = {{1, 1}, {2, 1}, {0, 1}, {1, 0}, {1, 2}, {2, 0}, {2, 2}, {0, 0}, {0, 2}};
  Placement p;
  p.vertical = p.horizontal = -1;
  // Modes 4 to 12 index the table from 0: mode 9 reads row 5, {2, 0}, the top left. Any other mode
  // keeps both directions at -1.
  if (contentMode >= 4 && contentMode <= 12) {
    p.vertical = modes[contentMode - 4][0];
    p.horizontal = modes[contentMode - 4][1];
  }
  p.degrees = degrees;
  return drawPlaced(text, alignLeft, frame, font, color, fontSize, ctx, p);
}

bool drawTiled(const std::string &rawText, plat::Size frame, plat::GraphicsContext &ctx) {
  std::optional<std::string> text = usableText(rawText);
  if (!text) return false;
  // Written as !(x > 0) so that NaN fails too.
  if (!(frame.width > 0) || !(frame.height > 0) || !std::isfinite(frame.width) || !std::isfinite(frame.height))
    return false;
  plat::TextLayout layout(*text, plat::Font::systemFont(14),
                          plat::Color::rgb(152.0 / 255, 152.0 / 255, 152.0 / 255, 0.15));
  const plat::Size t = layout.size();
  // The grid covers a square as wide as the frame's diagonal and centred on the frame. For 300 x
  // 400 the side is 500 and the grid starts at (-100, -50); text of 70 x 20 makes cells of 100 x
  // 70, hence 6 columns and 8 rows.
  const double d = std::sqrt(frame.width * frame.width + frame.height * frame.height);
  const double cellW = t.width + 30, cellH = t.height + 50;
  const double cols = std::floor(d / cellW + 1), rows = std::floor(d / cellH + 1);
  if (cols * rows > double(maxCells)) {
    plat::log::warning("stamp: the tiled watermark would draw too many cells; nothing drawn");
    return false;
  }
  const double x0 = (frame.width - d) / 2, y0 = (frame.height - d) / 2;
  for (long r = 0; r < long(rows); ++r)
    for (long c = 0; c < long(cols); ++c) ctx.drawText(layout, {x0 + double(c) * cellW, y0 + double(r) * cellH});
  return true;
}

bool drawMaskWithString(const std::string &rawText, plat::GraphicsContext &ctx, double radius, double angle,
                        const plat::Color &color, const std::string &font, double fontSize, double slantAngle,
                        plat::Size size) {
  std::optional<std::string> text = usableText(rawText);
  if (!text || !usableSize(fontSize)) return false;
  if (!std::isfinite(radius) || !std::isfinite(angle) || !std::isfinite(slantAngle) || !std::isfinite(size.width) ||
      !std::isfinite(size.height)) {
    plat::log::warning("stamp: a radius, angle or size that is not a number; nothing drawn");
    return false;
  }
  plat::TextLayout layout(*text, fontNamed(font, fontSize), color);
  const plat::Size t = layout.size();
  // The slant is in radians. A cell is as wide and as high as the slanted line of text reaches,
  // plus 100: a width of 120 at slant 0 gives 220 x 100.
  const double cellW = std::ceil(std::cos(slantAngle) * t.width) + 100;
  const double cellH = std::ceil(std::sin(slantAngle) * t.width) + 100;
  // A slant past a quarter turn makes the cosine negative and can use up the 100, and the
  // divisions below need positive cells.
  if (!(cellW > 0) || !(cellH > 0)) {
    plat::log::warning("stamp: the slant leaves the cells no room; nothing drawn");
    return false;
  }
  const long cols = size.width / cellW > 6 ? 1 : 6;
  const double rowsAcross = std::floor(size.height / cellH);
  // A negative height is refused here. A height below one cell gives no rows, and the call still
  // answers true.
  if (!(rowsAcross >= 0) || rowsAcross * double(cols) > double(maxCells)) {
    plat::log::warning("stamp: the slanted watermark would draw too many cells; nothing drawn");
    return false;
  }
  const plat::Rect screen = plat::Screen::main().frame();
  ctx.saveGState();
  // The drawing's own flip makes it y-down, which this context already is.
  ctx.translate(radius * std::cos(angle), -radius * std::sin(angle));
  // Turning after the first translation keeps the radius offset along the unturned axes; the
  // half-text shift that follows lies along the turned ones.
  ctx.rotate(-slantAngle);
  ctx.translate(-t.width / 2, -t.height / 2);
  for (long r = 0; r < long(rowsAcross); ++r)
    for (long c = 0; c < cols; ++c) {
      // Columns start one screen width to the left of the origin. Each cell is drawn twice, the
      // second time a further screen width left and one screen height down, so the number of draws
      // is double the cell count checked above.
      const double px = double(c) * cellW - screen.size.width, py = double(r) * cellH;
      ctx.drawText(layout, {px, py});
      ctx.drawText(layout, {px - screen.size.width, py + screen.size.height});
    }
  ctx.restoreGState();
  return true;
}

} // namespace stamp
