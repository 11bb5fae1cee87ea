/*
 * Computes the union, intersection and differences of two paths taken as closed regions.
 * GetPathWithOperation scales both inputs to a working size, collects the records where their
 * outlines meet, and links these into one ring per sub-path. Marking then decides at each record
 * which path goes inside the other, and tracing walks from record to record, changing paths at
 * each one, to build the result. The steps share the records' flags and node numbers, so they have
 * to run in that order on unchanged paths. Sub-paths that meet nothing are carried by placeholder
 * records and copied whole when the operation keeps them.
 */
#include "Geometry/PathLib/PathBoolean.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/PathLib/OutlineBuilder.h"
#include "Geometry/PathLib/SubPathNesting.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"

namespace {

// Thin regions are scaled to at least this thickness, so that the cleanup
// below does not collapse them.
constexpr double kMinThickness = 10;
// Segments shorter than this, and outlines smaller both ways, are removed
// from results.
constexpr double kCleanup = 5.0;
// Marking stops after this many rounds even if some records are still undecided. Those carry no
// side flag, so candidate never picks them to start an outline.
constexpr int kMarkRounds = 10;
// From this round on, undecided records are probed farther along the paths.
constexpr int kProbeRound = 6;

// Where one path goes into the other, the other comes out of the first, so the side flags are set
// in these pairs.
constexpr unsigned kFirstEnters = ipFirstInside | ipSecondOutside;  // 9
constexpr unsigned kSecondEnters = ipSecondInside | ipFirstOutside; // 6

// A node number holds both the sub-path (number / pathIndexBase) and the node within it (number %
// pathIndexBase). A negative number means that the record has no node on that side.
int nodeOn(const TIntersectionPoint *p, int side) { return side == 0 ? p->INode1() : p->INode2(); }

TIntersectionPoint *nextOn(const TIntersectionPoint *p, int side) { return side == 0 ? p->Next1() : p->Next2(); }

TIntersectionPoint *prevOn(const TIntersectionPoint *p, int side) { return side == 0 ? p->Prev1() : p->Prev2(); }

TIntersectionPoint *at(GList *l, int i) { return (TIntersectionPoint *)l->get(i); }

bool isPlaceholder(const TIntersectionPoint *p) { return p->INode1() < 0 || p->INode2() < 0; }

double cross(TFPoint p, TFPoint q) { return p.x * q.y - p.y * q.x; }

TFPoint minus(TFPoint a, TFPoint b) { return {a.x - b.x, a.y - b.y}; }

// 1 where the first path enters the second (going from outside it to inside),
// 2 where the second enters the first, 0 when the arms show neither.
int entryOf(const TFPoint *e) {
  // The points are the back and forward arm of the first path, then those of the second. With a
  // running from (-1,0) to (1,0) and b from (0,1) down to (0,-1), c1 is 2 and c2 is -2, so the
  // answer is 1: a passes to the left of b, which is the inside of a counter-clockwise outline.
  double c1 = cross(minus(e[1], e[0]), minus(e[2], e[0])), c2 = cross(minus(e[3], e[2]), minus(e[0], e[2]));
  if (c1 > 0 && c2 <= 0) return 1;
  if (c1 <= 0 && c2 > 0) return 2;
  return 0;
}

int entryOf(const TIntersectionPoint *p) {
  // Meetings where the outlines share a stretch were judged when they were found.
  if (p->Flags() & ipTouchFirst) return 1;
  if (p->Flags() & ipTouchSecond) return 2;
  TFPoint e[4];
  for (int i = 0; i < 4; ++i) e[i] = p->VectorPointAtIndex(i);
  return entryOf(e);
}

// Finds the mark of the sub-path that p lies on. Bit 0 of a mark is the parity of the nesting
// depth, 1 for a hole; adding 2 records that the ring has been marked and keeps that parity, so 0
// becomes 2 and 1 becomes 3.
unsigned *markOf(const TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB) {
  int node = nodeOn(p, side);
  TList<unsigned int> *marks = side == 0 ? marksA : marksB;
  if (node < 0 || !marks) return nullptr;
  int i = node / pathIndexBase;
  return i < marks->getLength() ? &marks->values()[i] : nullptr;
}

TList<unsigned int> *initialMarks(TPath *path, GList *relations) {
  auto *marks = new TList<unsigned int>();
  for (int i = 0; i < path->GetNumSubPath(); ++i) marks->append((unsigned int)(ContainerCount(relations, i) % 2));
  return marks;
}

// The first record in list order on each sub-path of both paths.
struct FirstRecords {
  std::vector<TIntersectionPoint *> of[2];
  FirstRecords(TPath *a, TPath *b, GList *records) {
    of[0].resize((size_t)a->GetNumSubPath());
    of[1].resize((size_t)b->GetNumSubPath());
    // Runs backwards so that an earlier record overwrites a later one and the first in the list
    // remains.
    for (int i = records->getLength() - 1; i >= 0; --i) {
      for (int side = 0; side < 2; ++side) {
        int node = nodeOn(at(records, i), side);
        if (node >= 0 && node / pathIndexBase < (int)of[side].size())
          of[side][(size_t)(node / pathIndexBase)] = at(records, i);
      }
    }
  }
};

// The table and the scan give the same answer as long as the records have not changed since the
// table was built.
TIntersectionPoint *firstRecordOn(GList *records, int side, int s, const FirstRecords *table) {
  if (table) return s < (int)table->of[side].size() ? table->of[side][(size_t)s] : nullptr;
  for (int i = 0; i < records->getLength(); ++i) {
    int node = nodeOn(at(records, i), side);
    if (node >= 0 && node / pathIndexBase == s) return at(records, i);
  }
  return nullptr;
}

// The ring of the key's sub-path from its start (the record with the lowest
// node) to the first record after the topmost node; null when the sub-path
// has no real records. *placeholder receives a placeholder met first.
TIntersectionPoint *afterTopmost(TPath *a, TPath *b, GList *records, int key, TIntersectionPoint **placeholder,
                                 const FirstRecords *table = nullptr) {
  *placeholder = nullptr;
  // Keys are firstPathKey or secondPathKey plus the sub-path index, and the remainder gives that
  // index back.
  int side = key >= firstPathKey && key < secondPathKey ? 0 : 1, s = key % pathIndexBase;
  TSubPath *sub = (side == 0 ? a : b)->GetSubPathAt(s);
  if (!sub) return nullptr;
  TIntersectionPoint *first = firstRecordOn(records, side, s, table);
  if (!first) return nullptr;
  if (nodeOn(first, 1 - side) < 0) {
    *placeholder = first;
    return nullptr;
  }
  // Node numbers rise along a ring except at the one place where it wraps, and the record after
  // that drop is the lowest. For nodes 5, 9, 2, 4 the drop from 9 to 2 makes 2 the start; without
  // a drop the first record already is.
  TIntersectionPoint *start = first;
  for (TIntersectionPoint *cur = first;;) {
    TIntersectionPoint *nxt = nextOn(cur, side);
    if (!nxt || nxt == first) break;
    if (nodeOn(nxt, side) < nodeOn(cur, side)) {
      start = nxt;
      break;
    }
    cur = nxt;
  }
  int top = s * pathIndexBase + sub->TopmostNode();
  TIntersectionPoint *cur = start;
  do {
    if (nodeOn(cur, side) > top) return cur;
    cur = nextOn(cur, side);
  } while (cur && cur != start);
  // No record lies after the topmost node, so the search wraps round to the start.
  return start;
}

// Tells whether an outline may start at p, judged by where the paths run after it. A crossing has
// one inside and one outside flag, so it can serve both union and intersection. The differences
// start only where the path that trace leaves along goes inside the other; placeholders of the
// path that is kept also qualify when they lie outside.
bool candidate(const TIntersectionPoint *p, int op) {
  unsigned f = p->Flags();
  if (f & ipVisited) return false;
  switch (op) {
  case pathOpUnion: return f & (ipFirstOutside | ipSecondOutside);
  case pathOpIntersection: return f & (ipFirstInside | ipSecondInside);
  case pathOpSecondMinusFirst: return (f & ipFirstInside) || (p->INode1() < 0 && (f & ipSecondOutside));
  case pathOpFirstMinusSecond: return (f & ipSecondInside) || (p->INode2() < 0 && (f & ipFirstOutside));
  default: return false;
  }
}

// Traces one outline from the record m.
TSubPath *trace(TPath *a, TPath *b, TIntersectionPoint *m, int op, int maxSteps) {
  // The walk leaves m along the path whose next stretch belongs to the result: the one going
  // outside for a union, the one going inside for an intersection.
  int side;
  switch (op) {
  case pathOpUnion: side = m->Flags() & ipFirstOutside ? 0 : 1; break;
  case pathOpIntersection: side = m->Flags() & ipFirstInside ? 0 : 1; break;
  case pathOpSecondMinusFirst: side = 0; break;
  default: side = 1; break;
  }
  // In the differences the subtracted path is walked against its direction.
  int backSide = op == pathOpSecondMinusFirst ? 1 : op == pathOpFirstMinusSecond ? 0 : -1;
  // For pathOpSecondMinusFirst a is followed forward and b backward, for pathOpFirstMinusSecond
  // the other way round. Union and intersection have backSide -1 and go forward on both.
  auto step = [&](const TIntersectionPoint *p, int sd) { return sd == backSide ? prevOn(p, sd) : nextOn(p, sd); };
  OutlineBuilder out;
  TPath *path = side == 0 ? a : b;
  out.moveTo(path->PointAtIndex(nodeOn(m, side)));
  int last = nodeOn(m, side) % pathIndexBase;
  TIntersectionPoint *cur = m, *nxt = step(m, side);
  if (!nxt) m->SetFlags(m->Flags() | ipVisited);
  // The step limit ends a walk whose links never lead back to m; the outline is then closed with
  // what it has.
  for (int steps = 0; nxt && steps < maxSteps; ++steps) {
    unsigned bit = side == 0 ? ipVisitedFirst : ipVisitedSecond;
    cur->SetFlags(cur->Flags() | bit);
    // The coincident record is marked too, so that the same meeting does not start the outline a
    // second time.
    cur->Coincidence()->SetFlags(cur->Coincidence()->Flags() | bit);
    int bnFull = nodeOn(nxt, side);
    const TSubPath *sub = bnFull < 0 ? nullptr : (side == 0 ? a : b)->GetSubPathAt(bnFull / pathIndexBase);
    if (!sub) break;
    int bn = bnFull % pathIndexBase;
    if (side == backSide) {
      out.backward(sub, bn, last);
    } else {
      // From node 3 to node 7 this adds 4, 5, 6, 7. On a closed sub-path of 10 nodes, going from 7
      // to 2 adds 8, 9, 1, 2; node 0 is left out because it repeats node 9.
      out.forward(sub, last, bn);
    }
    out.corner();
    cur = nxt;
    if (cur == m || cur->Identifier() == m->Identifier()) break;
    // At each record the walk changes to the other path, so last has to be read again from that
    // path's node number.
    side = 1 - side;
    if (nodeOn(cur, side) < 0) break;
    last = nodeOn(cur, side) % pathIndexBase;
    nxt = step(cur, side);
  }
  return out.finishClosed();
}

bool finiteNodes(const TSubPath *s) {
  for (int i = 0; i < s->GetNumNodes(); ++i) {
    TFPoint p = s->GetPoint(i);
    // The negated test also catches NaN, which fails every comparison.
    if (!(std::fabs(p.x) <= maxPathCoordinate && std::fabs(p.y) <= maxPathCoordinate)) return false;
  }
  return true;
}

// 2 |area| / perimeter of the sub-path's node polygon (control points
// included); 0 when it encloses nothing.
double thickness(const TSubPath *s) {
  // For a long strip the value approaches its width: 100 by 10 gives 2 * 1000 / 220, about 9.1.
  // The repeated end node of a closed sub-path adds nothing to either sum.
  int n = s->GetNumNodes();
  double area = 0, perimeter = 0;
  for (int i = 0; i < n; ++i) {
    TFPoint p = s->GetPoint(i), q = s->GetPoint((i + 1) % n);
    area += p.x * q.y - q.x * p.y;
    perimeter += GetDist(p, q);
  }
  area = std::fabs(area) / 2;
  return perimeter > 0 ? 2 * area / perimeter : 0;
}

// Smallest thickness above floor, or 0 when the path is null or has no such sub-path.
double thinnest(const TPath *p, double floor) {
  double best = 0;
  for (int i = 0; p && i < p->GetNumSubPath(); ++i) {
    double t = thickness(p->GetSubPathAt(i));
    if (t > floor && (best == 0 || t < best)) best = t;
  }
  return best;
}

} // namespace

// ---- scaling ----

void DropUnusableSubPaths(TPath *path) {
  // Goes from the end because detaching a sub-path shifts the indices of those after it.
  for (int i = path->GetNumSubPath() - 1; i >= 0; --i) {
    if (!finiteNodes(path->GetSubPathAt(i))) delete path->DetachSubPathAt(i);
  }
}

// Raises base when the thinnest region would otherwise come out below kMinThickness, but never so
// far that the larger extent passes pathMaxWorkExtent. With base 4 and thickness 0.5 the scaled
// region would be 2 thick, so the scale becomes 10 / 0.5 = 20 if the limit allows it.
double FitScale(double base, double largerExtent, const TPath *a, const TPath *b) {
  if (!(largerExtent > 0)) return base;
  double limit = pathMaxWorkExtent / largerExtent;
  if (base >= limit) return base;
  // Thicknesses this small against the extent are slivers, not regions.
  double floor = largerExtent * 1e-6;
  double ta = thinnest(a, floor), tb = thinnest(b, floor);
  double t = ta == 0 ? tb : tb == 0 ? ta : std::min(ta, tb);
  if (t == 0 || t * base >= kMinThickness) return base;
  return std::min(kMinThickness / t, limit);
}

// Shifts before scaling, and UnscalePath undoes the two in reverse order. With origin 10 and s =
// 5, a coordinate of 30 becomes 100, and 100 / 5 + 10 gives 30 again. Rounding can leave small
// differences in the inputs.
void ScalePath(TPath *path, TFPoint origin, double s) {
  path->OffsetBy({-origin.x, -origin.y});
  TXFormMatrix m{s, 0, 0, s};
  path->Transform(&m);
}

void UnscalePath(TPath *path, TFPoint origin, double s) {
  TXFormMatrix m{1 / s, 0, 0, 1 / s};
  path->Transform(&m);
  path->OffsetBy(origin);
}

// ---- operations ----

TPath *Path_Union(TPath *a, TPath *b) { return GetPathWithOperation(pathOpUnion, a, b); }

TPath *Path_Intersection(TPath *a, TPath *b) { return GetPathWithOperation(pathOpIntersection, a, b); }

// Unites the quadrilaterals one after another; an empty list gives a null pointer.
std::unique_ptr<TPath> QuadrilateralsOutline(const std::vector<CQuadrilateral> &quads) {
  std::unique_ptr<TPath> outline;
  for (const CQuadrilateral &q : quads) {
    auto part = std::make_unique<TPath>();
    part->MoveTo(q.pts[0]);
    for (int i = 1; i < 4; ++i) part->LineTo(q.pts[i]);
    part->ClosePath();
    UniteOutline(outline, std::move(part));
  }
  return outline;
}

void UniteOutline(std::unique_ptr<TPath> &outline, std::unique_ptr<TPath> part) {
  part->UpdateBBox();
  Path_RemoveIntersections(part.get());
  if (!outline) {
    outline = std::move(part);
  } else {
    // The union is computed before reset frees the old outline, which is one of its inputs.
    outline.reset(Path_Union(outline.get(), part.get()));
  }
}

// The caller owns the result, which is an empty path when an input is null or both are the same
// object. The inputs are altered: their selection is cleared, unusable sub-paths are dropped, the
// rest are closed and normalized, and scaling is undone only to within rounding.
TPath *GetPathWithOperation(int op, TPath *a, TPath *b) {
  if (!a || !b || a == b) return new TPath;
  a->ClearSelection();
  b->ClearSelection();
  for (TPath *p : {a, b}) {
    DropUnusableSubPaths(p);
    // Regions are closed outlines; boxes are refreshed for the nesting tests.
    for (int i = 0; i < p->GetNumSubPath(); ++i) p->GetSubPathAt(i)->Close(1);
    p->UpdateBBox();
  }
  TFRect ba = a->GetBBox(), bb = b->GetBBox();
  double w = std::max(ba.Width(), bb.Width()), h = std::max(ba.Height(), bb.Height()), extent = std::max(w, h);
  // Only inputs smaller than pathWorkExtent both ways are enlarged, so that the larger extent
  // reaches it.
  double s = 1;
  // Inputs of no extent are taken as they are.
  if (w < pathWorkExtent && h < pathWorkExtent && extent > 0) s = (double)(pathWorkExtent / (float)extent);
  s = FitScale(s, extent, a, b);
  // Both paths need the same origin and scale, or they would move against each other.
  TFPoint origin{std::min(ba.x1, bb.x1), std::min(ba.y1, bb.y1)};
  bool scaled = s != 1;
  if (scaled) {
    ScalePath(a, origin, s);
    ScalePath(b, origin, s);
  }
  GList *relA = NormalizeSubPaths(a), *relB = NormalizeSubPaths(b);
  // The records refer to nodes by number, so from here until the traversal ends nothing else may
  // add, remove or reorder nodes in a or b.
  GList *records = GetIntersectionPoints(a, b);
  MakeIntersectionPointList(a, b, records);
  MarkIntersectionPointList(a, b, relA, relB, records);
  TPath *result = TraverseIntersectionPointList(a, b, records, op);
  // Runs before the scale is undone, so kCleanup is measured at working size: with s = 10 it
  // removes segments shorter than 0.5 in the caller's units.
  result->RemoveOverlappedNodes(kCleanup);
  if (scaled) {
    UnscalePath(a, origin, s);
    UnscalePath(b, origin, s);
    UnscalePath(result, origin, s);
  } else {
    result->UpdateBBox();
  }
  DeleteIPArray(records);
  DeleteIRArray(relA);
  DeleteIRArray(relB);
  return result;
}

// ---- marking ----

int compareSubPathBBox(void *ka, void *kb, void *pair) {
  auto *pp = (TPathPair *)pair;
  auto box = [&](unsigned int key) {
    TPath *p = key >= (unsigned)firstPathKey && key < (unsigned)secondPathKey ? pp->first : pp->second;
    TSubPath *s = p->GetSubPathAt((int)(key % pathIndexBase));
    return s ? s->GetBBox() : TFRect();
  };
  TFRect a = box(*(unsigned int *)ka), b = box(*(unsigned int *)kb);
  // Compared as float so that tiny differences count as a tie: 100.0000001 and 100 both become
  // 100, and then the box with the smaller x1 compares as greater.
  float ay = (float)a.y2, by = (float)b.y2;
  if (ay > by) return 1;
  if (ay < by) return -1;
  return a.x1 < b.x1 ? 1 : a.x1 > b.x1 ? -1 : 0;
}

// Flags the records along the ring of p's sub-path, taking p as a place where this side's path
// enters the other, and carries on into the rings it meets. A ring of four on side 0 gets first,
// second, first, second enters. The sub-path's mark is raised before any recursion, so each ring
// is handled once and the recursion ends. Callers may pass 2 for side 0.
void MarkUnionOnSubPath(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB) {
  if (!p) return;
  side %= 2;
  unsigned *m = markOf(p, side, marksA, marksB);
  if (!m || *m >= 2) return;
  *m += 2;
  TIntersectionPoint *q = nextOn(p, side);
  if (!q) return;
  TIntersectionPoint *cur = p;
  for (int k = 0;; ++k) {
    // Entries of this side's path alternate with its exits along the ring.
    if (side == k % 2) {
      cur->SetFlags(cur->Flags() | kFirstEnters);
      MarkUnionOnSubPath(cur, 0, marksA, marksB);
    } else {
      cur->SetFlags(cur->Flags() | kSecondEnters);
      // The call for this ring's own side returns at once because its mark is already raised; only
      // the records in between, where the other path enters, lead to new rings.
      MarkUnionOnSubPath(cur, 1, marksA, marksB);
    }
    cur = q;
    if (cur == p) break;
    q = nextOn(cur, side);
    if (!q) break;
  }
}

void MarkUnionFrom(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB) {
  if (!p) return;
  MarkUnionOnSubPath(p, side, marksA, marksB);
  // At p the other path comes out, so the next record along it is where it enters again, which is
  // the kind of start MarkUnionOnSubPath needs.
  MarkUnionOnSubPath(side % 2 == 1 ? p->Next1() : p->Next2(), side + 1, marksA, marksB);
}

// Returns 0 when the ring already marked shows that this side's path comes out at p, otherwise 1.
// It counts the steps from p to the nearest record flagged as an entry: two steps away means that
// p is an entry as well, one step away means an exit. An unmarked ring or one without an entry
// flag also gives 1, so 1 alone proves nothing.
int CheckUnionWithDirection(TIntersectionPoint *p, int side, TList<unsigned int> *marksA, TList<unsigned int> *marksB) {
  side %= 2;
  unsigned *m = markOf(p, side, marksA, marksB);
  if (!m || *m < 2) return 1;
  unsigned entry = side == 0 ? ipFirstInside : ipSecondInside;
  int k = 0;
  for (TIntersectionPoint *cur = p; cur; ++k) {
    if (cur->Flags() & entry) return k % 2 == 0 ? 1 : 0;
    cur = nextOn(cur, side);
    if (cur == p) break;
  }
  return 1;
}

namespace {

// Goes round the ring from the record after the topmost node and returns the first one where the
// key's own path enters the other. Null when the sub-path has only a placeholder or no record
// shows such an entry.
TIntersectionPoint *firstUnionOutputPoint(TPath *a, TPath *b, GList *records, int key, const FirstRecords *table) {
  TIntersectionPoint *placeholder;
  TIntersectionPoint *from = afterTopmost(a, b, records, key, &placeholder, table);
  if (!from) return nullptr;
  int side = key >= firstPathKey && key < secondPathKey ? 0 : 1;
  TIntersectionPoint *cur = from;
  do {
    if (entryOf(cur) == side + 1) return cur;
    cur = nextOn(cur, side);
  } while (cur && cur != from);
  return nullptr;
}

} // namespace

TIntersectionPoint *GetFirstUnionOutputPoint(TPath *a, TPath *b, GList *records, int key) {
  return firstUnionOutputPoint(a, b, records, key, nullptr);
}

TIntersectionPoint *GetFirstIntersectionPoint(TPath *a, TPath *b, GList *records, int key) {
  TIntersectionPoint *placeholder;
  TIntersectionPoint *from = afterTopmost(a, b, records, key, &placeholder);
  return from ? from : placeholder;
}

void MarkIntersectionPointList(TPath *a, TPath *b, GList *relationsA, GList *relationsB, GList *records) {
  if (!a || !b || !records) return;
  TList<unsigned int> *marksA = initialMarks(a, relationsA), *marksB = initialMarks(b, relationsB);
  TList<unsigned int> keys;
  for (int i = 0; i < a->GetNumSubPath(); ++i) keys.append((unsigned int)(firstPathKey + i));
  for (int k = 0; k < b->GetNumSubPath(); ++k) keys.append((unsigned int)(secondPathKey + k));
  TPathPair pair{a, b};
  SortUIntArray(&keys, compareSubPathBBox, &pair);
  int n = records->getLength(), maxSteps = 2 * n + 2;
  // Built once so that the search for each key does not scan the whole record list.
  const FirstRecords table(a, b, records);

  // Outer outlines, top down: each starts at a record where it enters the
  // other path, and the parity spreads through every ring reached.
  for (int i = 0; i < keys.getLength(); ++i) {
    int key = (int)keys.get(i), side = key < secondPathKey ? 0 : 1, s = key % pathIndexBase;
    // Skips holes, whose mark is 1, and sub-paths already reached from another outline, whose mark
    // is 2 or more.
    if ((side == 0 ? marksA : marksB)->get(s) != 0) continue;
    TIntersectionPoint *op = firstUnionOutputPoint(a, b, records, key, &table);
    if (!op) continue;
    MarkUnionOnSubPath(op, side, marksA, marksB);
    if (side == 0) {
      MarkUnionOnSubPath(op->Next2(), 1, marksA, marksB);
    } else {
      MarkUnionOnSubPath(op->Next1(), 2, marksA, marksB);
    }
    TIntersectionPoint *q = op;
    // Follows the outline of the overlap: q is where path u % 2 enters the other, and the next
    // record along that path is its exit, hence an entry of the other path. The step limit covers
    // links that do not lead back to op.
    for (int u = side, steps = 0; q && steps < maxSteps; ++u, ++steps) {
      MarkUnionOnSubPath(q, u % 2, marksA, marksB);
      q = u % 2 == 1 ? q->Next2() : q->Next1();
      if (q == op) break;
    }
  }

  // What is left: placeholders by containment, records by the rings already
  // marked or by their arms, farther probes in the later rounds.
  for (int r = 0; r < kMarkRounds; ++r) {
    // Used only from kProbeRound on, where it takes the values 55, 65, 75 and 85.
    float d = (float)(r * 10 - 5);
    for (int i = 0; i < n; ++i) {
      TIntersectionPoint *p = at(records, i);
      if (p->Flags() & ipSideMask) continue;
      if (p->INode2() < 0) {
        int k = GetFirstContainer(a->GetSubPathAt(p->INode1() / pathIndexBase), b, relationsB);
        // An odd mark means that the nearest container is a hole, so the sub-path lies outside the
        // region even though an outline surrounds it.
        bool outside = k < 0 || marksB->get(k) % 2 == 1;
        p->SetFlags(p->Flags() | (outside ? ipFirstOutside : ipFirstInside));
        continue;
      }
      if (p->INode1() < 0) {
        int k = GetFirstContainer(b->GetSubPathAt(p->INode2() / pathIndexBase), a, relationsA);
        bool outside = k < 0 || marksA->get(k) % 2 == 1;
        p->SetFlags(p->Flags() | (outside ? ipSecondOutside : ipSecondInside));
        continue;
      }
      // Answers of 1 and 0 settle which path enters. Two answers of 1 leave the choice to the arms
      // at the record. A ring marked here can settle other records later in this round or in the
      // next.
      int w0 = CheckUnionWithDirection(p, 0, marksA, marksB), w1 = CheckUnionWithDirection(p, 1, marksA, marksB);
      if (w0 == 1 && w1 == 0) {
        MarkUnionFrom(p, 0, marksA, marksB);
      } else if (w0 == 0 && w1 == 1) {
        MarkUnionFrom(p, 1, marksA, marksB);
      } else if (w0 == 1 && w1 == 1) {
        int e = entryOf(p);
        if (e == 0 && r >= kProbeRound) {
          TFPoint probes[4] = {
              a->PointAtPosition({(double)p->INode1(), 0}, -d), a->PointAtPosition({(double)p->INode1(), 0}, d),
              b->PointAtPosition({(double)p->INode2(), 0}, -d), b->PointAtPosition({(double)p->INode2(), 0}, d)};
          e = entryOf(probes);
        }
        if (e == 1) MarkUnionFrom(p, 0, marksA, marksB);
        if (e == 2) MarkUnionFrom(p, 1, marksA, marksB);
      }
    }
    bool done = true;
    for (int i = 0; i < n && done; ++i) done = (at(records, i)->Flags() & ipSideMask) != 0;
    if (done) break;
  }
  delete marksA;
  delete marksB;
}

// ---- tracing ----

TPath *TraverseIntersectionPointList(TPath *a, TPath *b, GList *records, int op) {
  auto *result = new TPath;
  if (!a || !b || !records) return result;
  int n = records->getLength();
  // Clears the marks of an earlier traversal, so the same marked records can be traced again for
  // another operation.
  for (int i = 0; i < n; ++i) at(records, i)->SetFlags(at(records, i)->Flags() & ~ipVisited);
  // A record that is no candidate never becomes one (walks only add the
  // visited bits), so the search goes on from where the last one stopped.
  for (int from = 0;;) {
    TIntersectionPoint *m = nullptr;
    // The increment also runs after a hit, so each record starts at most one outline and the outer
    // loop ends.
    for (; from < n && !m; ++from) {
      if (candidate(at(records, from), op)) m = at(records, from);
    }
    if (!m) break;
    TSubPath *outline = nullptr;
    if (isPlaceholder(m)) {
      m->SetFlags(m->Flags() | ipVisited);
      TSubPath *s = m->INode1() >= 0 ? a->GetSubPathAt(m->INode1() / pathIndexBase)
                                     : b->GetSubPathAt(m->INode2() / pathIndexBase);
      // A sub-path that meets nothing is kept whole, as a copy, so the result owns its nodes and
      // the input stays intact.
      if (s) outline = s->Dup();
    } else {
      outline = trace(a, b, m, op, 2 * n + 2);
    }
    // Outlines come out in the reverse order of tracing.
    if (outline) result->InsertSubPath(outline, 0);
  }
  result->UpdateBBox();
  return result;
}
