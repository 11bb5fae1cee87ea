// Self-intersection removal: self-crossing sub-paths are cut into loops, then
// crossing sub-paths are combined one by one by symmetric difference, which
// keeps the even-odd region.
#include <algorithm>
#include <vector>

#include "Geometry/PathLib/OutlineBuilder.h"
#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/SubPathNesting.h"
#include "Geometry/PathLib/TBezierIntersector.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"

namespace {

constexpr double kCleanup = 5.0;
constexpr unsigned kLoopStart = ipFirstInside | ipSecondInside;

TIntersectionPoint *at(GList *l, int i) { return (TIntersectionPoint *)l->get(i); }

// Both passages of every self-crossing of the one sub-path of a (b holds a
// copy): each crossing twice, as seen from either passage.
GList *selfMeetings(TPath *a, TPath *b) {
  auto *records = new GList();
  std::vector<TNodeSegment> segs = SegmentsOf(a->GetSubPathAt(0));
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      const TNodeSegment &s1 = segs[i], &s2 = segs[j];
      if (!TBezierIntersector::BoxesMeet(&s1.curve, &s2.curve) || SegmentsCoincide(s1.curve, s2.curve)) continue;
      TBezierIntersector meet;
      meet.Intersect(&s1.curve, &s2.curve, 0, 1, 0, 1, 1);
      for (int r = 0; r < meet.NumberOfIntersectionPoints(); ++r) {
        TIntersectionPoint *g = meet.GetIntersectionPoint(r);
        PlaceIntersectionPoint(g, a, b, s1.node, s2.node);
        records->append(g);
        auto *h = new TIntersectionPoint(g->NodePosition2(), g->NodePosition1());
        h->SetPoint(g->Point());
        for (int k = 0; k < 4; ++k) h->SetVectorPoint(g->VectorPointAtIndex((k + 2) % 4), k);
        h->SetIdentifier(g->Identifier());
        h->SetCoincidence(g);
        g->SetCoincidence(h);
        records->append(h);
      }
    }
  }
  return records;
}

bool startsLoop(const TIntersectionPoint *p) { return p->Flags() & kLoopStart; }

// Marks the records where a loop starts: those whose twin comes next along
// the outline before any crossing already marked.
void markLoopStarts(GList *records) {
  int n = records->getLength();
  for (int i = 0; i < n; ++i) {
    TIntersectionPoint *r = at(records, i);
    if (startsLoop(r)) continue;
    TIntersectionPoint *x = r->Next1();
    for (int steps = 0; x && steps <= n; ++steps, x = x->Next1()) {
      if (x->Identifier() == r->Identifier()) {
        r->SetFlags(r->Flags() | ipFirstInside);
        break;
      }
      if (startsLoop(x) || startsLoop(x->Coincidence())) break;
    }
  }
}

// The loop from r along the outline back to r's crossing, skipping the loops
// that start on the way.
TSubPath *traceLoop(TPath *a, TIntersectionPoint *r, int maxSteps) {
  const TSubPath *sub = a->GetSubPathAt(0);
  OutlineBuilder out;
  out.moveTo(a->PointAtIndex(r->INode1()));
  int last = r->INode1() % pathIndexBase;
  TIntersectionPoint *cur = r, *nxt = r->Next1();
  for (int steps = 0; nxt && steps < maxSteps; ++steps) {
    cur->SetFlags(cur->Flags() | ipVisited);
    out.forward(sub, last, nxt->INode1() % pathIndexBase);
    out.corner();
    if (nxt == r || nxt->Identifier() == r->Identifier()) break;
    if (startsLoop(nxt)) nxt = nxt->Coincidence();
    cur = nxt;
    last = nxt->INode1() % pathIndexBase;
    nxt = nxt->Next1();
  }
  return out.finishClosed();
}

// The loops of one sub-path, or an empty list when it does not cross itself.
std::vector<TSubPath *> splitIntoLoops(const TSubPath *sp) {
  std::vector<TSubPath *> loops;
  TPath a, b;
  a.InsertSubPath(sp->Dup(), 0);
  b.InsertSubPath(sp->Dup(), 0);
  GList *records = selfMeetings(&a, &b);
  CheckRedundantIntersectionPoints(&a, &b, records, 0);
  if (records->getLength() > 0) {
    MakeIntersectionPointList(&a, &b, records);
    int mode = 1;
    SortPtrArray(records, compareIntersectionPoint, &mode);
    markLoopStarts(records);
    int n = records->getLength();
    for (int i = 0; i < n; ++i) {
      TIntersectionPoint *r = at(records, i);
      if (r->INode1() < 0 || !startsLoop(r) || (r->Flags() & ipVisited)) continue;
      loops.push_back(traceLoop(&a, r, 2 * n + 2));
    }
  }
  DeleteIPArray(records);
  return loops;
}

// Replaces R's outlines by the symmetric difference of R and s.
void combine(TPath *r, const TSubPath *s) {
  TPath t;
  t.InsertSubPath(s->Dup(), 0);
  SortSubPaths(r);
  GList *relR = MakeInclusionRelations(r);
  CorrectDirection(r, relR);
  GList *relT = MakeInclusionRelations(&t);
  CorrectDirection(&t, relT);
  GList *records = GetIntersectionPoints(r, &t);
  MakeIntersectionPointList(r, &t, records);
  MarkIntersectionPointList(r, &t, relR, relT, records);
  TPath *d3 = TraverseIntersectionPointList(r, &t, records, pathOpSecondMinusFirst);
  TPath *d4 = TraverseIntersectionPointList(r, &t, records, pathOpFirstMinusSecond);
  r->Copy(d3);
  r->AppendPath(d4);
  r->RemoveOverlappedNodes(kCleanup);
  DeleteIPArray(records);
  DeleteIRArray(relR);
  DeleteIRArray(relT);
  delete d3;
  delete d4;
}

bool crossesAny(TPath *r, TSubPath *s) {
  for (int j = 0; j < r->GetNumSubPath(); ++j) {
    if (CheckOverlap(r->GetSubPathAt(j), s, overlapCrossing) == overlapCross) return true;
  }
  return false;
}

} // namespace

TPath *Path_RemoveIntersections(TPath *path) {
  if (!path) return path;
  DropUnusableSubPaths(path);
  path->UpdateBBox();
  // Scaled by the smaller extent; a path of no width or height by the other,
  // one of no extent at all not at all. Self-crossings are searched at this
  // scale too: at page scale the intersector's fixed distances would pass
  // over the crossings of small outlines.
  TFRect box = path->GetBBox();
  double w = box.Width(), h = box.Height(), larger = std::max(w, h), smaller = std::min(w, h);
  if (!(smaller > 0)) smaller = larger;
  double s = 1;
  if (w < pathWorkExtent && h < pathWorkExtent && smaller > 0) {
    s = std::min((double)(pathWorkExtent / (float)smaller), pathMaxWorkExtent / larger);
  }
  s = FitScale(s, larger, path, nullptr);
  TFPoint origin{box.x1, box.y1};
  bool scaled = s != 1;
  if (scaled) ScalePath(path, origin, s);

  TPath out;
  while (path->GetNumSubPath() > 0) {
    TSubPath *sp = path->DetachSubPathAt(0);
    std::vector<TSubPath *> loops = splitIntoLoops(sp);
    if (loops.empty()) {
      out.InsertSubPath(sp, out.GetNumSubPath());
      continue;
    }
    for (TSubPath *l : loops) out.InsertSubPath(l, out.GetNumSubPath());
    delete sp;
  }
  path->Copy(&out);
  path->UpdateBBox();

  if (path->GetNumSubPath() >= 2) {
    path->RemoveOverlappedNodes(kCleanup);
    TPath r;
    for (int i = 0; i < path->GetNumSubPath(); ++i) {
      TSubPath *sub = path->GetSubPathAt(i);
      if (crossesAny(&r, sub)) {
        combine(&r, sub);
      } else {
        r.InsertSubPath(sub->Dup(), r.GetNumSubPath());
      }
    }
    path->Copy(&r);
    path->RemoveOverlappedNodes(kCleanup);
  }
  if (scaled) UnscalePath(path, origin, s);
  return path;
}
