// How the closed sub-paths of a path nest: whether two of them cross or one
// contains the other (decided with horizontal test lines), each sub-path's
// containers (an odd number makes it a hole), a top-down order, and
// directions that make outer outlines counter-clockwise and holes clockwise.
// Inclusion relations are a GList with one TList<unsigned int>* per
// sub-path, holding the indices of its containers, innermost first; they are
// freed with DeleteIRArray.
#pragma once

#include "Geometry/PathLib/PathIntersectionPoints.h"
#include "Geometry/PathLib/TList.h"

class GList;
class TPath;
class TSubPath;

// Modes of CheckOverlap.
constexpr unsigned overlapCrossing = 1;
constexpr unsigned overlapContainment = 6;
// Answers of CheckOverlap.
constexpr int overlapNone = 0;
constexpr int overlapCross = 1;
constexpr int overlapBInsideA = 2;
constexpr int overlapAInsideB = 3;

// mode bit 0 tests crossing, bits 1-2 containment; a and b are left as they
// are. 0 also when the test lines cannot decide.
int CheckOverlap(TSubPath *a, TSubPath *b, unsigned mode);
GList *MakeInclusionRelations(TPath *path);
// Highest topmost node first; ties keep their order.
void SortSubPaths(TPath *path);
// a and b are sub-paths; the context is not used.
int compareTopmost(void *a, void *b, void *unused);
void CorrectDirection(TPath *path, GList *relations);
// The innermost sub-path of other that contains s, or -1.
int GetFirstContainer(TSubPath *s, TPath *other, GList *relations);
// a and b point to sub-path indices; 1 when a has more containers.
int compareContainers(void *a, void *b, void *relations);
// Stable; b is put before a when the comparison answers -1.
void SortUIntArray(TList<unsigned int> *list, TCompareProc compare, void *context);
// SortSubPaths, MakeInclusionRelations, CorrectDirection; returns the relations.
GList *NormalizeSubPaths(TPath *path);
void DeleteIRArray(GList *relations);
// Number of containers of sub-path i (0 without relations).
int ContainerCount(GList *relations, int i);
