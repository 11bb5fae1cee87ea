// A four-cornered region (QuadPoints, redaction areas) with its bounding box.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

class CQuadrilateral {
public:
  TFPoint pts[4]; // in the caller's order; Normalize makes them counter-clockwise
  TFPoint bbMin, bbMax;

  CQuadrilateral() = default;
  // x0, y0, x1, y1, x2, y2, x3, y3; all zero for a null array.
  explicit CQuadrilateral(const double *coords);
  CQuadrilateral(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);

  // Call after changing corners directly.
  void CalcBBox();
  // Orders the corners counter-clockwise around their centre, the first
  // corner staying first.
  void Normalize();
  // Strictly inside every edge (counter-clockwise corners), or inside the box
  // of an axis-aligned rectangle.
  bool Contains(TFPoint p) const;
  bool Contains(const CPDFRect *r) const;
  // 1 when an edge of the quadrilateral crosses an edge of r.
  int IntersectLines(const CPDFRect *r) const;
  bool Intersect(const CPDFRect *r) const;
  // Every edge runs along an axis and every corner sits on a corner of the
  // box (to 0.001): the quadrilateral is its box.
  bool IsAxisAlignedRect() const;

private:
  bool insideEdges(TFPoint p) const;
};

// Sort comparator for Normalize's (angle, index) records.
int cmpAngleCCW(const void *a, const void *b);
