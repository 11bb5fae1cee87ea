#pragma once

// Curve flattening by midpoint subdivision over 1024 slots, shared by the
// flattened path, the scanner, the stroke builder and the rasteriser.
constexpr int rasterMaxCurveSplits = 1024;

// Scratch arrays: for each slot the piece's start and its two control
// points (3 doubles for x and 3 for y) and the link to the next slot.
struct RasterCurveScratch {
  double *curveX = nullptr;
  double *curveY = nullptr;
  int *curveNext = nullptr;
  void alloc();
  void release();
};

// Flattens the cubic (x0,y0)..(x3,y3). isFlat(p0..p3 as 8 doubles, chord
// midpoint mx,my) says whether a piece needs no further split; emit(x0, y0,
// x1, y1, isLast) receives each chord in order.
template <class Flat, class Emit>
void rasterFlattenCurve(RasterCurveScratch &s, double x0, double y0, double x1, double y1, double x2, double y2,
                        double x3, double y3, Flat isFlat, Emit emit) {
  if (!s.curveX) s.alloc();
  double *cx = s.curveX, *cy = s.curveY;
  int *cNext = s.curveNext;
  int p1 = 0, p2 = rasterMaxCurveSplits;
  cx[p1 * 3 + 0] = x0;
  cx[p1 * 3 + 1] = x1;
  cx[p1 * 3 + 2] = x2;
  cy[p1 * 3 + 0] = y0;
  cy[p1 * 3 + 1] = y1;
  cy[p1 * 3 + 2] = y2;
  cx[p2 * 3 + 0] = x3;
  cy[p2 * 3 + 0] = y3;
  cNext[p1] = p2;
  while (p1 < rasterMaxCurveSplits) {
    double xl0 = cx[p1 * 3], xx1 = cx[p1 * 3 + 1], xx2 = cx[p1 * 3 + 2];
    double yl0 = cy[p1 * 3], yy1 = cy[p1 * 3 + 1], yy2 = cy[p1 * 3 + 2];
    p2 = cNext[p1];
    double xr3 = cx[p2 * 3], yr3 = cy[p2 * 3];
    double mx = (xl0 + xr3) * 0.5, my = (yl0 + yr3) * 0.5;
    if (p2 - p1 == 1 || isFlat(xl0, yl0, xx1, yy1, xx2, yy2, xr3, yr3, mx, my)) {
      emit(xl0, yl0, xr3, yr3, p2 == rasterMaxCurveSplits);
      p1 = p2;
      continue;
    }
    double xl1 = (xl0 + xx1) * 0.5, yl1 = (yl0 + yy1) * 0.5;
    double xh = (xx1 + xx2) * 0.5, yh = (yy1 + yy2) * 0.5;
    double xl2 = (xl1 + xh) * 0.5, yl2 = (yl1 + yh) * 0.5;
    double xr2 = (xx2 + xr3) * 0.5, yr2 = (yy2 + yr3) * 0.5;
    double xr1 = (xh + xr2) * 0.5, yr1 = (yh + yr2) * 0.5;
    double xr0 = (xl2 + xr1) * 0.5, yr0 = (yl2 + yr1) * 0.5;
    int p3 = (p1 + p2) / 2;
    cx[p1 * 3 + 1] = xl1;
    cx[p1 * 3 + 2] = xl2;
    cy[p1 * 3 + 1] = yl1;
    cy[p1 * 3 + 2] = yl2;
    cx[p3 * 3] = xr0;
    cx[p3 * 3 + 1] = xr1;
    cx[p3 * 3 + 2] = xr2;
    cy[p3 * 3] = yr0;
    cy[p3 * 3 + 1] = yr1;
    cy[p3 * 3 + 2] = yr2;
    cNext[p1] = p3;
    cNext[p3] = p2;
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
