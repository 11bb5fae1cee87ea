// Text stamped over a page or a view: positioned at an edge or centred and
// turned about its own centre, or tiled at a slant. Contexts are y-down;
// positions and turns are as seen: vertical 0 is the bottom edge and 2 the
// top, a positive y offset moves up and positive degrees turn
// anticlockwise. Texts that are not UTF-8 or longer than maxTextBytes, font
// sizes outside (0, maxFontSize], and offsets, degrees or alpha that are not
// numbers draw nothing, with a message; NULs are dropped. Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

namespace stamp {

inline constexpr std::size_t maxTextBytes = 64 * 1024;
inline constexpr double maxFontSize = 2000;
// Gap between a stamp and the edge it is placed at.
inline constexpr double edgeMargin = 20;
// The watermark view keeps its text further from the sides.
inline constexpr double watermarkSideMargin = 80;
// Tiled drawings draw at most this many cells.
inline constexpr long maxCells = 100000;

// Text alignment numbers.
inline constexpr int alignLeft = 0;
inline constexpr int alignCentre = 1;
inline constexpr int alignRight = 2;
// The view type that draws nothing.
inline constexpr int viewTypeNone = 1;

// Where a stamp goes, and how its box is made.
struct Placement {
  int vertical = 1;   // 0 bottom, 1 middle, 2 top; others: centred on the frame
  int horizontal = 1; // 0 left, 1 centre, 2 right; others: centred on the frame
  double x = 0, y = 0;
  double degrees = 0;
  double sideMargin = edgeMargin;
  double heightFactor = 1; // the box is the text's height times this
};

// The positioned stamp: the text's box centred on the frame, grown by a
// tenth of the font size on every side, moved to an edge of the context's
// clip box. Nothing when viewType is viewTypeNone. The ink lies in
// lastBox() when it answers true.
bool drawText(const std::string &text, int textAlign, const plat::Rect &frame, const std::string &font,
              const std::string &hexColor, double alpha, double fontSize, plat::GraphicsContext &ctx, int verticalPos,
              int horizontalPos, double x, double y, double degrees, int viewType);
// The same with a colour, no alignment and no offsets, placed by a
// content-mode number (4 centre, 5 top, 6 bottom, 7 left, 8 right, 9 top
// left, 10 top right, 11 bottom left, 12 bottom right; others: centred on
// the frame).
bool drawText(const std::string &text, const plat::Rect &frame, const std::string &font, const plat::Color &color,
              double fontSize, plat::GraphicsContext &ctx, int contentMode, double degrees);
// The core both use (and the watermark view): false when nothing was drawn.
bool drawPlaced(const std::string &text, int textAlign, const plat::Rect &frame, const std::string &font,
                const plat::Color &color, double fontSize, plat::GraphicsContext &ctx, const Placement &placement,
                plat::Rect *box = nullptr);
// Slanted tiling over size: six columns (one when more than six cells fit
// across), as many rows as fit, each cell drawn twice a screen away.
bool drawMaskWithString(const std::string &text, plat::GraphicsContext &ctx, double radius, double angle,
                        const plat::Color &color, const std::string &font, double fontSize, double slantAngle,
                        plat::Size size);
// The text tiled over a square on the frame's diagonal, centred on it.
bool drawTiled(const std::string &text, plat::Size frame, plat::GraphicsContext &ctx);

// Six hexadecimal digits ("#" or "0x" before them allowed): bits 16 to 23
// red, 8 to 15 green, 0 to 7 blue; text that is no number reads as 0.
plat::Color colorFromHex(const std::string &hex, double alpha);

} // namespace stamp
