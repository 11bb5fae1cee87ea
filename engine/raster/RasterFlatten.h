#pragma once

// Curve flattening by midpoint subdivision, at most rasterMaxCurveDepth
// halvings deep, shared by the flattened path, the scanner, the stroke
// builder and the rasteriser.
constexpr int rasterMaxCurveDepth = 10;

// Flattens the cubic (x0,y0)..(x3,y3). isFlat(p0..p3 as 8 doubles, chord
// midpoint mx,my) says whether a piece needs no further split; emit(x0, y0,
// x1, y1, isLast) receives each chord in order. Depth first, left half
// first: the right halves wait on a stack no deeper than the depth limit, so
// a curve needs no memory beyond this frame.
template <class Flat, class Emit>
void rasterFlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                        Flat isFlat, Emit emit) {
  struct Piece {
    double x0, y0, x1, y1, x2, y2, x3, y3;
    int depth;
  };
  Piece waiting[rasterMaxCurveDepth];
  int top = 0;
  Piece p{x0, y0, x1, y1, x2, y2, x3, y3, 0};
  for (;;) {
    const double mx = (p.x0 + p.x3) * 0.5, my = (p.y0 + p.y3) * 0.5;
    if (p.depth == rasterMaxCurveDepth || isFlat(p.x0, p.y0, p.x1, p.y1, p.x2, p.y2, p.x3, p.y3, mx, my)) {
      emit(p.x0, p.y0, p.x3, p.y3, top == 0);
      if (top == 0) return;
      p = waiting[--top];
      continue;
    }
    const double xl1 = (p.x0 + p.x1) * 0.5, yl1 = (p.y0 + p.y1) * 0.5;
    const double xh = (p.x1 + p.x2) * 0.5, yh = (p.y1 + p.y2) * 0.5;
    const double xl2 = (xl1 + xh) * 0.5, yl2 = (yl1 + yh) * 0.5;
    const double xr2 = (p.x2 + p.x3) * 0.5, yr2 = (p.y2 + p.y3) * 0.5;
    const double xr1 = (xh + xr2) * 0.5, yr1 = (yh + yr2) * 0.5;
    const double xr0 = (xl2 + xr1) * 0.5, yr0 = (yl2 + yr1) * 0.5;
    const int depth = p.depth + 1;
    waiting[top++] = {xr0, yr0, xr1, yr1, xr2, yr2, p.x3, p.y3, depth};
    p = {p.x0, p.y0, xl1, yl1, xl2, yl2, xr0, yr0, depth};
  }
}

// Flat test in the curve's own space: both control points within the
// tolerance of the chord's midpoint.
inline bool rasterCurvePieceFlat(double x1, double y1, double x2, double y2, double mx, double my, double flatness2) {
  double dx = x1 - mx, dy = y1 - my;
  if (dx * dx + dy * dy > flatness2) return false;
  dx = x2 - mx;
  dy = y2 - my;
  return dx * dx + dy * dy <= flatness2;
}
