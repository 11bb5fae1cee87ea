// One segment of a path: a cubic Bezier curve or a straight line, with
// evaluation, splitting, length, parameter searches, tangents and extreme
// points. Most searches halve the curve at t = 0.5 until a fixed tolerance
// is met; a parameter found on a half is returned as one of the whole curve.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "Geometry/TRadian.h"

class GList;

class TBezierCurve {
public:
  TFPoint p0, p1, p2, p3;
  TFRect bbox; // box of the four points (the control polygon's box)
  int lineFlag = 0;

  TBezierCurve() = default;
  TBezierCurve(TFPoint q0, TFPoint q1, TFPoint q2, TFPoint q3) { SetPts(q0, q1, q2, q3); }
  // A straight segment, stored as q0, q0, q3, q3.
  TBezierCurve(TFPoint q0, TFPoint q3) { LineWith(q0, q3); }

  void SetPts(TFPoint q0, TFPoint q1, TFPoint q2, TFPoint q3);
  void LineWith(TFPoint q0, TFPoint q3);
  int Copy(const TBezierCurve *src);
  // Point i (0..3); (0, 0) for any other index.
  TFPoint GetPointAtIndex(int i) const;
  TFRect GetBBox() const { return bbox; }
  int IsLine() const { return lineFlag; }

  // De Casteljau's point; t is not clamped.
  TFPoint GetPointAtT(double t) const;
  // A new list of two new curves (first part, second part); the caller
  // deletes the curves and the list.
  GList *GetSplitedBezierAtT(double t) const;
  // The same split into records of the caller's.
  void SplitAtT(double t, TBezierCurve *first, TBezierCurve *second) const;
  double GetLength() const;
  // t at the length from p0, or -1 when the length is not above 0 or beyond the end.
  double GetTAtLength(double len) const;
  // t of the curve point nearest to pt within tol, or -1.
  double GetTAtPoint(TFPoint pt, double tol) const;
  // Direction of travel at t.
  TRadian GetTangentAtT(double t) const;
  // Thickness of the control polygon across its chord, truncated.
  int Height() const;
  // 1 when pt lies in the box grown by tol (upper bounds open).
  int Contains(TFPoint pt, double tol) const;
  // Writes the control polygon's hull (room for 4); its size: 0, 3 or 4.
  int GetConvexHull(TFPoint *out) const;
  // Grows a box that holds p0 and p3 until it holds the curve.
  void CheckBounds(TFRect *box) const;
  // Moves the curve to run from (0, 0) to (1, 0).
  void Normalize();

  // Extreme points: *best is the value to beat, updated when beaten; the
  // result is the t of the new extreme, or -1.
  double GetTAtTopmost(double *best, double tol) const;
  double GetTAtBottommost(double *best, double tol) const;
  double GetTAtRightmost(double *best, double tol) const;
  double GetTAtLeftmost(double *best, double tol) const;
  // The same among the pieces whose boxes span y (x).
  double GetTAtRightmostWithY(double *best, double y, double tol) const;
  double GetTAtLeftmostWithY(double *best, double y, double tol) const;
  double GetTAtTopmostWithX(double *best, double x, double tol) const;
  double GetTAtBottommostWithX(double *best, double x, double tol) const;

  // (t on this curve, u on the other) of a meeting away from excl, or (-1, -1).
  TFPoint IntersectionPointWithBezier(const TBezierCurve *other, TFPoint excl) const;
  // t where the curve crosses the x axis between 0 and xmax, away from excl; or -1.
  double GetTOnXAxis(double xmax, TFPoint excl) const;
  // t where the curve meets the segment a-b, ignoring meetings near c except
  // at the ends; or -1. Leaves the curve in the segment's frame.
  double GetTIntersectedWithLine(TFPoint a, TFPoint b, TFPoint c);

private:
  struct Extreme;
  double searchExtreme(double *best, const Extreme &e, int depth) const;
  // The searches' two passes: the extreme value of the pieces' middles,
  // where it beats *best; then the first piece along the curve with it.
  void extremeValue(double *best, const Extreme &e, int depth) const;
  double firstPieceWith(double value, const Extreme &e, int depth) const;
  // The piece is halved further (else its middle stands for it).
  bool searchHalves(const Extreme &e, int depth) const;
  // The piece's box lies along the constrained line (always true unconstrained).
  bool spansLine(const Extreme &e) const;
  double tAtPoint(TFPoint pt, double tol, int depth) const;
  void checkBounds(TFRect *box, int depth) const;
  TFPoint intersectionWith(const TBezierCurve &other, TFPoint excl, int depth) const;
  double tOnXAxis(double xmax, TFPoint excl, int depth) const;
};

// a + t (b - a).
TFPoint GetPtAt(double t, TFPoint a, TFPoint b);
// The angle of b - a.
TRadian GetTangent(TFPoint a, TFPoint b);
// Length by halving until flat (inner points within 2 of the midpoint) or
// depth 11.
double GetCurveLength(TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, int depth);
// t at len along the curve, with acc the length of what lies before it; or -1.
double GetTAtCurveLength(double len, double &acc, TFPoint p0, TFPoint p1, TFPoint p2, TFPoint p3, int depth);
