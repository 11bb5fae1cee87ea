// Where two paths meet: every segment of the first intersected with every
// segment of the second, touches and overlaps filtered out, a node inserted
// into both paths at each meeting, and the records linked into one ring per
// sub-path and path (next 1 / previous 1 along the first path, next 2 /
// previous 2 along the second). A sub-path that meets nothing gets one
// placeholder record whose node on the other path is -1. Lists hold
// TIntersectionPoint records and are freed with DeleteIPArray.
#pragma once

#include <vector>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"

class GList;
class TIntersectionPoint;
class TPath;
class TSubPath;

// Comparison of two list items with a context: 1 when a sorts before b, -1
// after, 0 equal.
using TCompareProc = int (*)(void *a, void *b, void *context);

// A new list of the meetings, already filtered with option 1.
GList *GetIntersectionPoints(TPath *first, TPath *second);
// options bit 0: the rules for two closed outlines. Deletes the records it
// drops; returns how many are left.
int CheckRedundantIntersectionPoints(TPath *first, TPath *second, GList *records, unsigned options);
// Records whose node position on that path (which 0 first, 1 second) lies
// on that sub-path.
int CountIntersectionPointsOnSubpath(GList *records, int which, int subPath);
// Inserts and selects a node at every meeting on both paths, links the rings
// and appends the placeholders.
void MakeIntersectionPointList(TPath *first, TPath *second, GList *records);
// A stable sort: b is put before a when the comparison answers -1.
void SortPtrArray(GList *list, TCompareProc compare, void *context);
// context: an int mode, 1 position 1, 2 position 2, 3 node 1, 4 node 2
// (ascending); any other mode compares equal.
int compareIntersectionPoint(void *a, void *b, void *mode);
// Items and context are TRadian: the reference first, then by decreasing
// angle from it.
int compareAngle(void *a, void *b, void *reference);
// Deletes every record and the list.
void DeleteIPArray(GList *records);
// Parameter distance between two positions on one sub-path.
float GetPositionDist(TPath *path, TFPoint a, TFPoint b);
// 1 for a counter-clockwise turn a, b, c (y up), -1 clockwise, 0 straight.
int IsCW(TFPoint a, TFPoint b, TFPoint c);

// Shared with the self-intersection removal.
// The segment that ends at end node j; false for a node that ends none.
bool SegmentAtNode(const TSubPath *s, int j, TBezierCurve *c);
struct TNodeSegment {
  int node;
  TBezierCurve curve;
};
// Every segment of the sub-path with its end node, in node order.
std::vector<TNodeSegment> SegmentsOf(const TSubPath *s);
// Those whose control points' box meets the box (as the intersector's first
// test would); the others meet nothing inside it.
std::vector<TNodeSegment> SegmentsNear(const TSubPath *s, TFRect box);
// Box of all the segments' control points; false when there are none.
bool SegmentsBox(const std::vector<TNodeSegment> &segs, TFRect *box);
// Both segments run through the same four points (in either order) within 0.1.
bool SegmentsCoincide(const TBezierCurve &a, const TBezierCurve &b);
// Puts a fresh meeting of segment nodePos1 of first with segment nodePos2 of
// second at those positions (x: encoded end node) and gives it arms 20 long;
// a meeting at a segment's end looks one unit into the next segment.
void PlaceIntersectionPoint(TIntersectionPoint *p, TPath *first, TPath *second, int node1, int node2);
