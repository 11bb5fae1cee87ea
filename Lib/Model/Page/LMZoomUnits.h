// The units a zoom comes in along the render path, and the one place that
// converts between them. Names carry the unit:
//   scale         a factor; 1 shows the page at its bounds size (views, layers);
//   zoomPercent   per cent; 100 is one point a pixel (page drawing, the
//                 engine's render calls);
//   milliPercent  thousandths of a per cent: what the engine's point
//                 conversions (DP2PG, PG2DP) take, their device points being
//                 thousandths too, so a fraction of a pixel survives the ints;
//   dpi           pixels per inch, 72 at 100 % (inside the engine only).
#pragma once

namespace lmzoom {

inline constexpr double kMilliPerPercent = 1000;

constexpr double zoomPercentOfScale(double scale) { return scale * 100; }
constexpr double milliPercentOf(double zoomPercent) { return zoomPercent * kMilliPerPercent; }
// The engine zoom at which one device unit is one unit of bounds space (a
// bounds unit is sourceZoom points).
constexpr double boundsMilliPercent(double sourceZoom) { return milliPercentOf(100 / sourceZoom); }

} // namespace lmzoom
