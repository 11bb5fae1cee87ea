#include "Geometry/PathLib/PathIntersectionPoints.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TBezierIntersector.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "Geometry/TRadian.h"
#include "util/GList.h"

namespace {

// Segments whose points all lie this close to each other's are the same.
constexpr float kCoincide = 0.1f;
// Arms of a meeting point are made this long for the angle tests.
constexpr float kArmLength = 20;
// A meeting at a segment's end looks this far into the next segment.
constexpr double kLookAhead = 1.0;
// Half a degree.
constexpr double kSameDirection = kPi / 360;
// Arms shorter than this show no direction.
constexpr double kNoArm = 1e-9;
// Inserted nodes keep this far from the ends of what is left of a segment.
constexpr float kMinT = 0.0001f;
constexpr float kMaxT = 0.9999f;
constexpr float k2PiF = 6.2831855f;

TIntersectionPoint *at(GList *l, int i) { return (TIntersectionPoint *)l->get(i); }

void removeAt(GList *l, int i) { delete (TIntersectionPoint *)l->del(i); }

int subOf(int node) { return node / pathIndexBase; }

// Arms whose directions differ by less than this (in either sense, across
// the turn at +-180 degrees) run along each other.
bool sameDirection(const TRadian &a, const TRadian &b) { return std::fabs((a - b).angle) < kSameDirection; }

// An arm of the second path among the four sorted ones.
bool secondArm(void *item, TRadian *arms) { return item == &arms[2] || item == &arms[3]; }

// True when the arms of the two paths alternate around the point: sorted
// from arm 0 by decreasing angle (as SortPtrArray with compareAngle would),
// the second and the fourth are arms of the second path.
bool alternates(TRadian *arms) {
  void *order[4] = {&arms[0], &arms[1], &arms[2], &arms[3]};
  for (int i = 1; i < 4; ++i) {
    for (int j = i; j > 0 && compareAngle(order[j - 1], order[j], &arms[0]) == -1; --j)
      std::swap(order[j - 1], order[j]);
  }
  return secondArm(order[1], arms) && secondArm(order[3], arms);
}

// Whether the direction d lies strictly inside the second path's region at
// the meeting: the turn from its forward arm counter-clockwise to its back
// arm (the region lies left of a normalised outline).
bool insideSecond(const TRadian &d, const TRadian *arms) {
  double sweep = (arms[2] - arms[3]).angle, r = (d - arms[3]).angle;
  if (sweep < 0) sweep += k2Pi;
  if (r < 0) r += k2Pi;
  return r > kSameDirection && r < sweep - kSameDirection;
}

// ipTouchFirst where the first path enters the second, ipTouchSecond where
// it leaves it (the second enters the first), 0 for a touch.
unsigned sharedStretchCrossing(const TRadian *arms) {
  bool before = insideSecond(arms[0], arms), after = insideSecond(arms[1], arms);
  if (before == after) return 0;
  return after ? ipTouchFirst : ipTouchSecond;
}

// The intersector gives a meeting at a segment's end the parameter 1 (a start
// is met as the end of the segment before).
bool atSegmentEnd(double t) { return t >= 1 || !(t > 0); }

bool isTouch(const TIntersectionPoint *p) { return p->Flags() & (ipTouchFirst | ipTouchSecond); }

// Drops one of the touches so that the count becomes even: one that leaves
// both its sub-paths with an even count if there is one.
void dropTouch(GList *records) {
  int first = -1;
  for (int i = 0; i < records->getLength(); ++i) {
    TIntersectionPoint *p = at(records, i);
    if (!isTouch(p)) continue;
    if (first < 0) first = i;
    if (CountIntersectionPointsOnSubpath(records, 0, subOf(p->INode1())) % 2 == 1 &&
        CountIntersectionPointsOnSubpath(records, 1, subOf(p->INode2())) % 2 == 1) {
      removeAt(records, i);
      return;
    }
  }
  if (first >= 0) removeAt(records, first);
}

// Drops the record nearest to its neighbour (in position 2 order) on the same
// pair of sub-paths, else the first one.
void dropNearest(GList *records) {
  int mode = 2;
  SortPtrArray(records, compareIntersectionPoint, &mode);
  int n = records->getLength(), best = -1;
  float bestD = 0;
  TIntersectionPoint *prev = at(records, n - 1);
  for (int i = 0; i < n; ++i) {
    TIntersectionPoint *cur = at(records, i);
    if (subOf(cur->INode1()) == subOf(prev->INode1()) && subOf(cur->INode2()) == subOf(prev->INode2())) {
      float d = (float)GetDist(cur->Point(), prev->Point());
      if (best < 0 || d < bestD) {
        best = i;
        bestD = d;
      }
    }
    prev = cur;
  }
  removeAt(records, best < 0 ? 0 : best);
}

// Inserts a node at node position `which` of every record into path, walking
// the records in that order so that each segment is split from its start.
void insertNodes(TPath *path, GList *records, int which) {
  int mode = which == 1 ? 1 : 2;
  SortPtrArray(records, compareIntersectionPoint, &mode);
  int s = -1, prevSub = -1, prevNode = -1, shift = 0;
  float lt = 0;
  for (int i = 0; i < records->getLength(); ++i) {
    TIntersectionPoint *p = at(records, i);
    TFPoint pos = which == 1 ? p->NodePosition1() : p->NodePosition2();
    int x = PositionIndex(pos.x);
    if (x < 0) continue;
    int si = x / pathIndexBase, n = x % pathIndexBase;
    float base = 0;
    if (si == prevSub && n == prevNode) {
      base = lt;
    } else if (si != s) {
      shift = 0;
      s = si;
    }
    float tf = (float)pos.y;
    float t = (tf - base) / (1 - base);
    // A second meeting at the very end of a segment divides 0 by 0.
    if (!(t > kMinT)) t = kMinT;
    if (t >= kMaxT) t = kMaxT;
    lt = tf;
    prevSub = si;
    prevNode = n;
    int np = n + shift;
    TSubPath *sub = path->GetSubPathAt(si);
    if (sub && sub->AddNodeAtPosition({(double)np, t}) >= 0) {
      shift += sub->GetNodeType(np) == nodeLine ? 1 : 3;
      sub->SelectNode(1, np);
    }
    if (which == 1) {
      p->SetINode1(si * pathIndexBase + np);
    } else {
      p->SetINode2(si * pathIndexBase + np);
    }
  }
}

// Links each run of records on one sub-path into a ring, in list order.
void linkRings(GList *records, int which) {
  int mode = which == 1 ? 3 : 4;
  SortPtrArray(records, compareIntersectionPoint, &mode);
  int n = records->getLength();
  auto subAt = [&](int i) { return subOf(which == 1 ? at(records, i)->INode1() : at(records, i)->INode2()); };
  for (int start = 0; start < n;) {
    int end = start;
    while (end + 1 < n && subAt(end + 1) == subAt(start)) ++end;
    for (int i = start; i <= end; ++i) {
      TIntersectionPoint *p = at(records, i), *q = at(records, i == end ? start : i + 1);
      if (which == 1) {
        p->SetNext1(q);
        q->SetPrev1(p);
      } else {
        p->SetNext2(q);
        q->SetPrev2(p);
      }
    }
    start = end + 1;
  }
}

// Which of the path's n sub-paths hold a record on that path.
std::vector<bool> subPathsWithRecords(GList *records, int which, int n) {
  std::vector<bool> has((size_t)n);
  for (int i = 0; i < records->getLength(); ++i) {
    int node = which == 1 ? at(records, i)->INode1() : at(records, i)->INode2();
    if (node >= 0 && subOf(node) < n) has[(size_t)subOf(node)] = true;
  }
  return has;
}

} // namespace

bool SegmentAtNode(const TSubPath *s, int j, TBezierCurve *c) {
  int t = s->GetNodeType(j);
  if (t == nodeLine && j >= 1) {
    c->LineWith(s->GetPoint(j - 1), s->GetPoint(j));
    return true;
  }
  if (t == nodeCurve && j >= 3) {
    c->SetPts(s->GetPoint(j - 3), s->GetPoint(j - 2), s->GetPoint(j - 1), s->GetPoint(j));
    return true;
  }
  return false;
}

std::vector<TNodeSegment> SegmentsOf(const TSubPath *s) {
  std::vector<TNodeSegment> v;
  TBezierCurve c;
  for (int j = 1; s && j < s->GetNumNodes(); ++j) {
    if (SegmentAtNode(s, j, &c)) v.push_back({j, c});
  }
  return v;
}

std::vector<TNodeSegment> SegmentsNear(const TSubPath *s, TFRect box) {
  std::vector<TNodeSegment> v;
  int n = s ? s->GetNumNodes() : 0;
  const TPathNode *nodes = n > 0 ? const_cast<TSubPath *>(s)->GetNodes() : nullptr;
  // A looser margin than the intersector's: the raw test only has to keep
  // every segment that its box test would keep.
  const double m = 0.25;
  double x1 = box.x1 - m, y1 = box.y1 - m, x2 = box.x2 + m, y2 = box.y2 + m;
  TBezierCurve c;
  for (int j = 1; j < n; ++j) {
    int type = nodes[j].flags & nodeTypeMask, first = type == nodeLine ? j - 1 : type == nodeCurve ? j - 3 : -1;
    if (first < 0) continue;
    double lo = nodes[j].y, hi = lo;
    for (int k = first; k < j; ++k) lo = std::min(lo, nodes[k].y), hi = std::max(hi, nodes[k].y);
    if (!(hi > y1 && lo < y2)) continue;
    lo = hi = nodes[j].x;
    for (int k = first; k < j; ++k) lo = std::min(lo, nodes[k].x), hi = std::max(hi, nodes[k].x);
    if (!(hi > x1 && lo < x2)) continue;
    if (SegmentAtNode(s, j, &c) && TBezierIntersector::BoxesMeet(c.GetBBox(), box)) v.push_back({j, c});
  }
  return v;
}

bool SegmentsBox(const std::vector<TNodeSegment> &segs, TFRect *box) {
  if (segs.empty()) return false;
  *box = segs[0].curve.GetBBox();
  for (const TNodeSegment &s : segs) {
    TFRect b = s.curve.GetBBox();
    box->x1 = std::min(box->x1, b.x1), box->y1 = std::min(box->y1, b.y1);
    box->x2 = std::max(box->x2, b.x2), box->y2 = std::max(box->y2, b.y2);
  }
  return true;
}

bool SegmentsCoincide(const TBezierCurve &a, const TBezierCurve &b) {
  // Stubs shorter than the tolerance (left at a corner where an earlier
  // operation inserted a node at 0.9999) would all coincide with each other
  // and hide the crossing at the corner.
  if (GetDist(a.p0, a.p3) < 2 * kCoincide && GetDist(b.p0, b.p3) < 2 * kCoincide &&
      GetDist(a.p0, b.p0) >= kCoincide / 100 && GetDist(a.p0, b.p3) >= kCoincide / 100) {
    return false;
  }
  const TFPoint pa[4] = {a.p0, a.p1, a.p2, a.p3}, pb[4] = {b.p0, b.p1, b.p2, b.p3};
  bool same = true, reverse = true;
  for (int i = 0; i < 4; ++i) {
    same = same && GetDist(pa[i], pb[i]) < kCoincide;
    reverse = reverse && GetDist(pa[i], pb[3 - i]) < kCoincide;
  }
  return same || reverse;
}

void PlaceIntersectionPoint(TIntersectionPoint *p, TPath *first, TPath *second, int node1, int node2) {
  // The intersector's node positions hold the parameters on the two segments.
  double t = p->NodePosition1().y, u = p->NodePosition2().y;
  p->SetNodePosition1({(double)node1, t});
  p->SetNodePosition2({(double)node2, u});
  // A meeting at a segment's end looks one unit into the next segment, and an
  // arm left on the meeting point one unit along its path either way; both
  // as the path runs there, moved to the meeting point.
  for (int k = 0; k < 4; ++k) {
    bool forward = k % 2 == 1;
    double param = k < 2 ? t : u;
    if (!(forward && param >= 1) && GetDist(p->VectorPointAtIndex(k), p->Point()) > kNoArm) continue;
    TPath *path = k < 2 ? first : second;
    TFPoint pos = k < 2 ? p->NodePosition1() : p->NodePosition2();
    TFPoint here = path->PointAtPosition(pos, 0),
            there = path->PointAtPosition(pos, forward ? kLookAhead : -kLookAhead);
    p->SetVectorPoint({p->Point().x + there.x - here.x, p->Point().y + there.y - here.y}, k);
  }
  p->CalcVectorPointWithDist(kArmLength, first, second);
}

GList *GetIntersectionPoints(TPath *first, TPath *second) {
  auto *records = new GList();
  if (!first || !second) return records;
  int nk = second->GetNumSubPath();
  std::vector<std::vector<TNodeSegment>> segs2(nk);
  std::vector<TFRect> boxes2(nk);
  std::vector<bool> has2(nk);
  TFRect all;
  bool any = false;
  for (int k = 0; k < nk; ++k) {
    segs2[k] = SegmentsOf(second->GetSubPathAt(k));
    has2[k] = SegmentsBox(segs2[k], &boxes2[k]);
    if (!has2[k]) continue;
    if (!any) all = boxes2[k];
    all.x1 = std::min(all.x1, boxes2[k].x1), all.y1 = std::min(all.y1, boxes2[k].y1);
    all.x2 = std::max(all.x2, boxes2[k].x2), all.y2 = std::max(all.y2, boxes2[k].y2);
    any = true;
  }
  for (int i = 0; any && i < first->GetNumSubPath(); ++i) {
    std::vector<TNodeSegment> segs1 = SegmentsNear(first->GetSubPathAt(i), all);
    for (int k = 0; k < nk; ++k) {
      if (!has2[k]) continue;
      for (const TNodeSegment &a : segs1) {
        if (!TBezierIntersector::BoxesMeet(a.curve.GetBBox(), boxes2[k])) continue;
        for (const TNodeSegment &b : segs2[k]) {
          if (!TBezierIntersector::BoxesMeet(&a.curve, &b.curve) || SegmentsCoincide(a.curve, b.curve)) continue;
          TBezierIntersector meet;
          meet.Intersect(&a.curve, &b.curve, 0, 1, 0, 1, 1);
          for (int r = 0; r < meet.NumberOfIntersectionPoints(); ++r) {
            TIntersectionPoint *p = meet.GetIntersectionPoint(r);
            PlaceIntersectionPoint(p, first, second, i * pathIndexBase + a.node, k * pathIndexBase + b.node);
            records->append(p);
          }
        }
      }
    }
  }
  CheckRedundantIntersectionPoints(first, second, records, 1);
  return records;
}

int CheckRedundantIntersectionPoints(TPath *first, TPath *second, GList *records, unsigned options) {
  if (!records || records->getLength() == 0) return 0;
  bool closedBoth = (options & 1) && first && second && first->IsClosed() && second->IsClosed();
  int touches = 0;
  for (int i = 0; i < records->getLength();) {
    TIntersectionPoint *p = at(records, i);
    if (p->Flags() & ipFirstInside) {
      p->SetFlags(0);
      ++i;
      continue;
    }
    TFPoint c = p->Point(), e[4];
    TRadian arms[4];
    for (int k = 0; k < 4; ++k) {
      e[k] = p->VectorPointAtIndex(k);
      arms[k].set(e[k].x - c.x, e[k].y - c.y);
    }
    // Outlines that share a stretch meet at a vertex of one of them; where
    // both pass through, however small the angle, they cross.
    bool atVertex = atSegmentEnd(p->NodePosition1().y) || atSegmentEnd(p->NodePosition2().y);
    bool x = atVertex && (sameDirection(arms[0], arms[3]) || sameDirection(arms[2], arms[0]));
    bool y = atVertex && (sameDirection(arms[1], arms[2]) || sameDirection(arms[3], arms[1]));
    bool keep;
    if (!x && !y) {
      keep = alternates(arms);
    } else if (!closedBoth) {
      keep = false;
    } else {
      // Arms that run along each other: a crossing when the first path's
      // arms lie on different sides of the second, the second's boundary
      // counting as outside it (as if it were shrunk a little), so that a
      // stretch the outlines share is left on one side.
      unsigned kind = sharedStretchCrossing(arms);
      p->SetFlags(p->Flags() | kind);
      keep = kind != 0;
      if (keep) ++touches;
    }
    if (keep) {
      ++i;
    } else {
      removeAt(records, i);
    }
  }
  if (touches > 0 && closedBoth && records->getLength() % 2 == 1) dropTouch(records);
  if (closedBoth && records->getLength() % 2 == 1) dropNearest(records);
  return records->getLength();
}

int CountIntersectionPointsOnSubpath(GList *records, int which, int subPath) {
  int n = 0;
  for (int i = 0; records && i < records->getLength(); ++i) {
    TFPoint pos = which == 0 ? at(records, i)->NodePosition1() : at(records, i)->NodePosition2();
    int x = PositionIndex(pos.x);
    if (x >= 0 && x / pathIndexBase == subPath) ++n;
  }
  return n;
}

void MakeIntersectionPointList(TPath *first, TPath *second, GList *records) {
  if (!first || !second || !records) return;
  insertNodes(first, records, 1);
  insertNodes(second, records, 2);
  if (records->getLength() > 0) {
    linkRings(records, 2);
    linkRings(records, 1);
  }
  std::vector<bool> has1 = subPathsWithRecords(records, 1, first->GetNumSubPath());
  std::vector<bool> has2 = subPathsWithRecords(records, 2, second->GetNumSubPath());
  for (int i = 0; i < first->GetNumSubPath(); ++i) {
    if (has1[(size_t)i]) continue;
    auto *p = new TIntersectionPoint({0, 0}, {-1, 0});
    p->SetINode1(i * pathIndexBase);
    p->SetNext1(p);
    p->SetPrev1(p);
    records->append(p);
  }
  for (int k = 0; k < second->GetNumSubPath(); ++k) {
    if (has2[(size_t)k]) continue;
    auto *p = new TIntersectionPoint({-1, 0}, {0, 0});
    p->SetINode2(k * pathIndexBase);
    p->SetNext2(p);
    p->SetPrev2(p);
    records->append(p);
  }
}

void SortPtrArray(GList *list, TCompareProc compare, void *context) {
  if (!list || list->getLength() < 2) return;
  std::vector<void *> items;
  items.reserve(list->getLength());
  for (int i = 0; i < list->getLength(); ++i) items.push_back(list->get(i));
  // The same order as swapping neighbours while one answers -1, in n log n.
  std::stable_sort(items.begin(), items.end(), [&](void *a, void *b) { return compare(a, b, context) == 1; });
  while (list->getLength() > 0) list->del(list->getLength() - 1);
  for (void *p : items) list->append(p);
}

int compareIntersectionPoint(void *a, void *b, void *mode) {
  auto *p = (TIntersectionPoint *)a, *q = (TIntersectionPoint *)b;
  int m = mode ? *(int *)mode : 0;
  auto order = [](auto x, auto y) { return x < y ? 1 : x > y ? -1 : 0; };
  // Positions are compared in full: the float ones lose the parameter once
  // the encoded node index is large.
  auto byPosition = [&](TFPoint x, TFPoint y) {
    int r = order(PositionIndex(x.x), PositionIndex(y.x));
    return r != 0 ? r : order(x.y, y.y);
  };
  switch (m) {
  case 1: return byPosition(p->NodePosition1(), q->NodePosition1());
  case 2: return byPosition(p->NodePosition2(), q->NodePosition2());
  case 3: return order(p->INode1(), q->INode1());
  case 4: return order(p->INode2(), q->INode2());
  default: return 0;
  }
}

int compareAngle(void *a, void *b, void *reference) {
  if (a == reference) return 1;
  if (b == reference) return -1;
  auto *ra = (TRadian *)a, *rb = (TRadian *)b, *ref = (TRadian *)reference;
  float da = (float)(*ra - *ref).angle, db = (float)(*rb - *ref).angle;
  if (da < 0) da += k2PiF;
  if (db < 0) db += k2PiF;
  return da > db ? 1 : da < db ? -1 : 0;
}

void DeleteIPArray(GList *records) {
  if (!records) return;
  for (int i = 0; i < records->getLength(); ++i) delete at(records, i);
  delete records;
}

float GetPositionDist(TPath *path, TFPoint a, TFPoint b) {
  int xa = PositionIndex(a.x), xb = PositionIndex(b.x);
  if (!path || xa < 0 || xb < 0) return 1;
  int na = xa % pathIndexBase, nb = xb % pathIndexBase;
  float va = (float)(na + a.y), vb = (float)(nb + b.y);
  bool aFirst = va <= vb;
  int e = aFirst ? na : nb, l = aFirst ? nb : na;
  float te = (float)(aFirst ? a.y : b.y), tl = (float)(aFirst ? b.y : a.y);
  int ex = aFirst ? xa : xb;
  if (e == l) return std::fabs(tl - te);
  const TSubPath *s = path->GetSubPathAt(ex / pathIndexBase);
  if (s && s->IsClosed()) {
    int firstEnd = s->GetNodeType(1) == nodeLine ? 1 : 3;
    if (e == firstEnd && l == s->GetNumNodes() - 1) return std::fabs(te + 1 - tl);
  }
  if (s && l == e + (s->GetNodeType(l) == nodeLine ? 1 : 3)) return std::fabs(tl + 1 - te);
  return 1;
}

int IsCW(TFPoint a, TFPoint b, TFPoint c) {
  double l = (b.x - a.x) * (c.y - a.y), r = (c.x - a.x) * (b.y - a.y);
  return l > r ? 1 : l < r ? -1 : 0;
}
