// Axis-aligned rectangles in page space and the free functions on boxes.
#pragma once

#include "Geometry/TFPoint.h"

// Normalised when x1 <= x2 and y1 <= y2. For &= and |= the all-zero
// rectangle stands for the empty one.
struct TFRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  void Normalize();
  void Offset(double dx, double dy);
  void Inflate(double dx, double dy);
  TFRect &operator&=(const TFRect &r); // intersection
  TFRect &operator|=(const TFRect &r); // union
  TFRect &operator+=(const TFRect &r); // extend; a point-sized left side takes r
  // The closed rectangles overlap (touching counts).
  bool Intersect(TFRect r) const;
  bool Inner(const TFPoint &p) const;
  // Sector of p: 0 below, 1 below right, 2 right, 3 above right, 4 above,
  // 5 above left, 6 left, 7 below left, 8 inside.
  int Direction(const TFPoint &p) const;
  double Distance(const TFPoint &p) const;
  void GetBoundBox(const TFPoint *pts, int n);

  bool IsZero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
  double Width() const { return x2 - x1; }
  double Height() const { return y2 - y1; }
  bool operator==(const TFRect &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

// The engine's plain rectangle record, passed by pointer; users keep it
// normalised.
struct CPDFRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Box of n points (zero box for none).
TFRect GetBoundingBox(const TFPoint *pts, int n);
// Corners (x1, y1), (x2, y1), (x2, y2), (x1, y2).
void RectToPolygon(TFRect r, TFPoint *out);
// Normalised rectangle of two corners, computed in single precision.
TFRect RectFromBBox(float x1, float y1, float x2, float y2);
// Widens the box to hold (x, y); the point passes through single precision.
void CheckBound(TFRect *r, float x, float y);
// Grows a side shorter than its minimum by the minimum (half on each end);
// true when either side grew.
bool CheckMinimumSize(TFRect *r, float minWidth, float minHeight);
