// Union and intersection of the regions of two closed paths (even-odd
// nesting: a sub-path inside an odd number of its path's sub-paths is a
// hole), and the removal of self-crossings that the unions need first.
// The meeting points of both outlines become nodes of both paths and records
// in rings (see PathIntersectionPoints.h); every record is marked with which
// path runs inside the other after it, and the output is traced from record
// to record, changing paths at each. Both inputs are changed: their
// sub-paths are reordered and turned (outer outlines counter-clockwise,
// holes clockwise) and a selected node is inserted at every meeting point.
#pragma once

#include <memory>
#include <vector>

#include "Geometry/PathLib/PathIntersectionPoints.h"
#include "Geometry/PathLib/TList.h"

class CQuadrilateral;
class GList;
class TIntersectionPoint;
class TPath;
class TSubPath;

// Operations of GetPathWithOperation and TraverseIntersectionPointList.
constexpr int pathOpUnion = 1;
constexpr int pathOpIntersection = 2;
constexpr int pathOpSecondMinusFirst = 3;
constexpr int pathOpFirstMinusSecond = 4;

// Keys of sub-paths while the rings are marked.
constexpr int firstPathKey = 10000;
constexpr int secondPathKey = 20000;

// New paths, owned by the caller.
TPath *Path_Union(TPath *a, TPath *b);
TPath *Path_Intersection(TPath *a, TPath *b);
TPath *GetPathWithOperation(int op, TPath *a, TPath *b);
// Cuts self-crossing sub-paths into loops and combines crossing sub-paths so
// that no outline crosses another, keeping the even-odd region; returns path.
TPath *Path_RemoveIntersections(TPath *path);
// Replaces the path by outlines that cross nowhere and whose even-odd region
// is the path's nonzero region; false (the path then of no use) when its
// crossings do not link up or it has more than maxNonzeroSegments segments.
constexpr int maxNonzeroSegments = 10000;
bool Path_NonzeroOutline(TPath *path);
// part, freed of self-intersections, united into outline (taken when
// outline is still empty).
void UniteOutline(std::unique_ptr<TPath> &outline, std::unique_ptr<TPath> part);
// The union of the quadrilaterals, freed of self-crossings; null for none.
std::unique_ptr<TPath> QuadrilateralsOutline(const std::vector<CQuadrilateral> &quads);

// The steps.
void MarkIntersectionPointList(TPath *a, TPath *b, GList *relationsA, GList *relationsB, GList *records);
TPath *TraverseIntersectionPointList(TPath *a, TPath *b, GList *records, int op);
// Where the marking of a sub-path (named by its key) starts: the first record
// after its topmost node where its path enters the other; null when none.
TIntersectionPoint *GetFirstUnionOutputPoint(TPath *a, TPath *b, GList *records, int key);
// The first record after the sub-path's topmost node, or its placeholder.
TIntersectionPoint *GetFirstIntersectionPoint(TPath *a, TPath *b, GList *records, int key);
// side mod 2: 0 the first path's ring of p, 1 the second's.
void MarkUnionOnSubPath(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB);
void MarkUnionFrom(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB);
int CheckUnionWithDirection(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB);
// The two paths whose sub-paths the keys name.
struct TPathPair {
  TPath *first, *second;
};
// a and b point to keys; the context is a TPathPair. Highest box first, then
// the leftmost.
int compareSubPathBBox(void *a, void *b, void *pair);

// Shared with the self-intersection removal.
// Inputs smaller both ways are brought to this larger extent.
constexpr float pathWorkExtent = 720;
// No scale takes the larger extent beyond this.
constexpr double pathMaxWorkExtent = 720.0 * 64;
// Drops sub-paths that have coordinates no page could hold (not finite or
// beyond maxPathCoordinate): they describe no region.
constexpr double maxPathCoordinate = 1e7;
void DropUnusableSubPaths(TPath *path);
// The scale at which the fixed tolerances act: base, raised so that the
// thinnest sub-path (2 |area| / perimeter) of the paths measures at least 10
// units, as far as pathMaxWorkExtent allows.
double FitScale(double base, double largerExtent, const TPath *a, const TPath *b);
// Moves by -origin and scales by s; the inverse moves back.
void ScalePath(TPath *path, TFPoint origin, double s);
void UnscalePath(TPath *path, TFPoint origin, double s);
