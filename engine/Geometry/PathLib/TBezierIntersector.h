// Meeting points of two segments (straight or cubic) by halving the curves
// until both pieces are flat enough to be taken as their chords. The result
// list does not own its records: the caller takes them.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

class GList;
class TBezierCurve;
class TIntersectionPoint;

class TBezierIntersector {
public:
  TBezierIntersector();
  ~TBezierIntersector();
  TBezierIntersector(const TBezierIntersector &) = delete;
  TBezierIntersector &operator=(const TBezierIntersector &) = delete;

  // A new empty list (the records of the old one are not freed).
  int Init();
  // Frees the list, not its records; no list afterwards.
  int Clear();
  int NumberOfIntersectionPoints() const;
  // Null outside 0..count-1.
  TIntersectionPoint *GetIntersectionPoint(int i) const;
  // Appends the meetings of c1 and c2, whose pieces cover t0..t1 and u0..u1
  // of the segments the caller started with; returns how many it added.
  // Called with depth 1 (or less), more meetings than two cubics can have
  // mean the segments run along each other: only the first and the last
  // along c1 are kept, where the shared stretch starts and ends. So it is
  // too when the pairs of pieces to look at run out, which happens only
  // where segments run along each other for a long way.
  int Intersect(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0, float u1, int depth);
  // The boxes test Intersect starts with: pairs that fail it meet nowhere.
  static bool BoxesMeet(const TBezierCurve *c1, const TBezierCurve *c2);
  // The same on two boxes; true for boxes holding the pieces' boxes whenever
  // it is true for the pieces.
  static bool BoxesMeet(TFRect b1, TFRect b2);

private:
  int intersectPieces(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0, float u1,
                      int depth);
  // Keeps the first and the last (along the first segment) of the records
  // from index from on; returns how many are left from there.
  int keepStretchEnds(int from);
  int segmentTest(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0, float u1);
  // Appends a record at p, at s1 along the first piece and s2 along the
  // second; aEnd, bEnd: the meeting is that piece's end.
  int add(TFPoint p, float t0, float t1, float u0, float u1, float s1, float s2, bool aEnd, bool bEnd,
          const TBezierCurve *c1, const TBezierCurve *c2);

  GList *list = nullptr;
  int budget = 0; // pairs of pieces the current search may still look at
};
