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
  // Points as (x, y) pairs: each midpoint is one add and one multiply for
  // both coordinates, with the very values of the scalar steps.
  using Point = double __attribute__((vector_size(16)));
  struct Piece {
    Point p0, p1, p2, p3;
    int depth;
  };
  Piece waiting[rasterMaxCurveDepth];
  int top = 0;
  Point p0 = {x0, y0}, p1 = {x1, y1}, p2 = {x2, y2}, p3 = {x3, y3};
  int depth = 0;
  const Point half = {0.5, 0.5};
  for (;;) {
    const Point m = (p0 + p3) * half;
    if (depth == rasterMaxCurveDepth || isFlat(p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1], m[0], m[1])) {
      emit(p0[0], p0[1], p3[0], p3[1], top == 0);
      if (top == 0) return;
      const Piece &w = waiting[--top];
      p0 = w.p0;
      p1 = w.p1;
      p2 = w.p2;
      p3 = w.p3;
      depth = w.depth;
      continue;
    }
    const Point l1 = (p0 + p1) * half;
    const Point h = (p1 + p2) * half;
    const Point l2 = (l1 + h) * half;
    const Point r2 = (p2 + p3) * half;
    const Point r1 = (h + r2) * half;
    const Point r0 = (l2 + r1) * half;
    ++depth;
    waiting[top++] = {r0, r1, r2, p3, depth};
    p1 = l1;
    p2 = l2;
    p3 = r0;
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
