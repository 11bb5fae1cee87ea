// Self-intersection removal: self-crossing sub-paths are cut into loops, then
// crossing sub-paths are combined one by one by symmetric difference, which
// keeps the even-odd region.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Geometry/PathLib/OutlineBuilder.h"
#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/SubPathNesting.h"
#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TBezierIntersector.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"

namespace {

constexpr double kCleanup = 5.0;
constexpr unsigned kLoopStart = ipFirstInside | ipSecondInside;
// Loops thinner than this (2 |area| / length) enclose next to nothing.
constexpr double kSliver = 1.0;
// Corners whose sides run back closer than this are cut away.
constexpr double kSpike = 0.1;
// Curves are measured by this many chords.
constexpr int kChordsPerCurve = 16;
// How far (working units) beside a loop's side its winding numbers are read.
constexpr double kSideStep = 0.05;
// Sides read on a loop, and where along them: away from the middle, where
// outlines of round sizes meet.
constexpr size_t kSidesRead = 8;
constexpr double kSideAt = 0.4142;

TIntersectionPoint *at(GList *l, int i) { return (TIntersectionPoint *)l->get(i); }

// Both passages of every crossing of a's sub-paths with themselves and with
// each other (b holds a copy): each crossing twice, as seen from either
// passage, the two records next to each other. A crossing is judged once,
// from its first passage, and kept or dropped with both records: judged
// apart, the passages may disagree and leave a record whose twin is gone.
GList *selfMeetings(TPath *a, TPath *b) {
  GList firsts;
  std::vector<TNodeSegment> segs;
  for (int k = 0; k < a->GetNumSubPath(); ++k) {
    for (TNodeSegment g : SegmentsOf(a->GetSubPathAt(k))) {
      g.node += k * pathIndexBase;
      segs.push_back(g);
    }
  }
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      const TNodeSegment &s1 = segs[i], &s2 = segs[j];
      if (!TBezierIntersector::BoxesMeet(&s1.curve, &s2.curve) || SegmentsCoincide(s1.curve, s2.curve)) continue;
      TBezierIntersector meet;
      meet.Intersect(&s1.curve, &s2.curve, 0, 1, 0, 1, 1);
      for (int r = 0; r < meet.NumberOfIntersectionPoints(); ++r) {
        TIntersectionPoint *g = meet.GetIntersectionPoint(r);
        PlaceIntersectionPoint(g, a, b, s1.node, s2.node);
        firsts.append(g);
      }
    }
  }
  CheckRedundantIntersectionPoints(a, b, &firsts, 0);
  auto *records = new GList();
  for (int i = 0; i < firsts.getLength(); ++i) {
    TIntersectionPoint *g = at(&firsts, i);
    records->append(g);
    auto *h = new TIntersectionPoint(g->NodePosition2(), g->NodePosition1());
    h->SetPoint(g->Point());
    for (int k = 0; k < 4; ++k) h->SetVectorPoint(g->VectorPointAtIndex((k + 2) % 4), k);
    h->SetIdentifier(g->Identifier());
    h->SetCoincidence(g);
    g->SetCoincidence(h);
    records->append(h);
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

// The outline of every sub-path split at every crossing, each crossing
// smoothed the way both passages run: loops that keep the direction of the
// outline they come from, meet one another only at crossing points and
// cross nowhere; the winding number at any point is the sum of theirs.
// Sub-paths without crossings come as they are. False when the crossings
// do not link up.
bool windingLoops(TPath *path, std::vector<TSubPath *> *loops) {
  TPath a, b;
  a.Copy(path);
  b.Copy(path);
  GList *records = selfMeetings(&a, &b);
  bool ok = true;
  std::vector<bool> crossed((size_t)a.GetNumSubPath(), false);
  if (records->getLength() > 0) {
    MakeIntersectionPointList(&a, &b, records);
    const int n = records->getLength();
    auto live = [](const TIntersectionPoint *r) {
      return r->INode1() >= 0 && r->INode2() >= 0 && r->Coincidence() && r->Coincidence() != r;
    };
    for (int i = 0; i < n; ++i) {
      TIntersectionPoint *r = at(records, i);
      if (live(r)) crossed[(size_t)(r->INode1() / pathIndexBase)] = true;
    }
    for (int i = 0; i < n && ok; ++i) {
      TIntersectionPoint *r = at(records, i);
      if (!live(r) || (r->Flags() & ipVisited)) continue;
      OutlineBuilder out;
      out.moveTo(a.PointAtIndex(r->INode1()));
      TIntersectionPoint *cur = r;
      for (int steps = 0;; ++steps) {
        TIntersectionPoint *nxt = cur->Next1();
        if (steps > n || !nxt || !live(nxt) || (cur->Flags() & ipVisited) ||
            nxt->INode1() / pathIndexBase != cur->INode1() / pathIndexBase) {
          ok = false;
          break;
        }
        cur->SetFlags(cur->Flags() | ipVisited);
        out.forward(a.GetSubPathAt(cur->INode1() / pathIndexBase), cur->INode1() % pathIndexBase,
                    nxt->INode1() % pathIndexBase);
        out.corner();
        cur = nxt->Coincidence();
        if (cur == r) break;
      }
      TSubPath *loop = out.finishClosed();
      if (ok) {
        loop->UpdateBBox();
        loops->push_back(loop);
      } else {
        delete loop;
      }
    }
  }
  DeleteIPArray(records);
  for (int k = 0; ok && k < path->GetNumSubPath(); ++k) {
    if (!crossed[(size_t)k]) loops->push_back(path->GetSubPathAt(k)->Dup());
  }
  if (!ok) {
    for (TSubPath *l : *loops) delete l;
    loops->clear();
  }
  return ok;
}

// The sub-path as a closed polygon, curves taken by chords.
std::vector<TFPoint> polygonOf(const TSubPath *s) {
  std::vector<TFPoint> poly;
  std::vector<TNodeSegment> segs = SegmentsOf(s);
  for (const TNodeSegment &g : segs) {
    if (poly.empty()) poly.push_back(g.curve.p0);
    if (!g.curve.IsLine()) {
      for (int k = 1; k < kChordsPerCurve; ++k) poly.push_back(g.curve.GetPointAtT((double)k / kChordsPerCurve));
    }
    poly.push_back(g.curve.p3);
  }
  return poly;
}

// How often the polygons wind round p, counter-clockwise counting up.
int windingAt(const std::vector<std::vector<TFPoint>> &polys, TFPoint p) {
  int w = 0;
  for (const std::vector<TFPoint> &poly : polys) {
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
      const TFPoint &a = poly[i], &b = poly[(i + 1) % n];
      const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      if (a.y <= p.y) {
        if (b.y > p.y && side > 0) ++w;
      } else if (b.y <= p.y && side < 0) {
        --w;
      }
    }
  }
  return w;
}

// Answers of boundsNonzero.
constexpr int notBounding = 0, bounding = 1, crossed = -1;

// Whether poly bounds the nonzero region of polys: the winding numbers
// just left and just right of its sides differ in being 0. Read on its
// longest sides, away from their ends, close to them; sides that disagree
// show outlines running across or along it after all (crossed).
int boundsNonzero(const std::vector<std::vector<TFPoint>> &polys, const std::vector<TFPoint> &poly) {
  const size_t n = poly.size();
  std::vector<std::pair<double, size_t>> sides;
  for (size_t k = 0; k < n; ++k) sides.emplace_back(GetDist(poly[k], poly[(k + 1) % n]), k);
  const size_t read = std::min(sides.size(), kSidesRead);
  std::partial_sort(sides.begin(), sides.begin() + (long)read, sides.end(), std::greater<>());
  int answer = notBounding;
  for (size_t i = 0; i < read; ++i) {
    const auto [len, k] = sides[i];
    if (!(len > 0)) break;
    const TFPoint a = poly[k], b = poly[(k + 1) % n];
    const double e = std::min(kSideStep, len / 20) / len;
    const TFPoint at{a.x + (b.x - a.x) * kSideAt, a.y + (b.y - a.y) * kSideAt}, d{-(b.y - a.y) * e, (b.x - a.x) * e};
    const bool left = windingAt(polys, {at.x + d.x, at.y + d.y}) != 0;
    const bool right = windingAt(polys, {at.x - d.x, at.y - d.y}) != 0;
    const int here = left != right ? bounding : notBounding;
    if (i > 0 && here != answer) return crossed;
    answer = here;
  }
  return answer;
}

// The loops that bound the nonzero region; being loops that cross nowhere,
// by even-odd nesting. Takes the loops over; null when some do cross.
std::unique_ptr<TPath> boundingLoops(const std::vector<TSubPath *> &loops) {
  std::vector<std::vector<TFPoint>> polys;
  for (const TSubPath *l : loops) polys.push_back(polygonOf(l));
  auto out = std::make_unique<TPath>();
  bool ok = true;
  for (size_t i = 0; i < loops.size(); ++i) {
    const int b = ok ? boundsNonzero(polys, polys[i]) : notBounding;
    ok = ok && b != crossed;
    if (b == bounding) {
      out->InsertSubPath(loops[i], out->GetNumSubPath());
    } else {
      delete loops[i];
    }
  }
  return ok ? std::move(out) : nullptr;
}

// The union of the loops of every sub-path on its own; null when they do
// not all turn the same way (or a sub-path's crossings do not link up).
std::unique_ptr<TPath> unionTurningOneWay(const TPath *path) {
  std::unique_ptr<TPath> out;
  int turn = 0;
  for (int k = 0; k < path->GetNumSubPath(); ++k) {
    TPath one;
    one.InsertSubPath(path->GetSubPathAt(k)->Dup(), 0);
    std::vector<TSubPath *> loops;
    if (!windingLoops(&one, &loops)) return nullptr;
    bool mixed = false;
    for (TSubPath *l : loops) {
      const std::vector<TFPoint> poly = polygonOf(l);
      double area = 0;
      for (size_t i = 0; i < poly.size(); ++i) {
        const TFPoint &p = poly[i], &q = poly[(i + 1) % poly.size()];
        area += p.x * q.y - q.x * p.y;
      }
      const int t = area > 0 ? 1 : area < 0 ? -1 : 0;
      mixed = mixed || (t != 0 && turn != 0 && t != turn);
      if (turn == 0) turn = t;
      auto part = std::make_unique<TPath>();
      part->InsertSubPath(l, 0);
      if (!mixed && t != 0) UniteOutline(out, std::move(part));
    }
    if (mixed) return nullptr;
  }
  return out ? std::move(out) : std::make_unique<TPath>();
}

// 2 |area| / length of the sub-path's outline, curves taken by chords.
double outlineThickness(const TSubPath *s) {
  double area = 0, length = 0;
  auto add = [&](TFPoint p, TFPoint q) {
    area += p.x * q.y - q.x * p.y;
    length += GetDist(p, q);
  };
  std::vector<TNodeSegment> segs = SegmentsOf(s);
  for (const TNodeSegment &g : segs) {
    if (g.curve.IsLine()) {
      add(g.curve.p0, g.curve.p3);
      continue;
    }
    TFPoint prev = g.curve.p0;
    for (int k = 1; k < kChordsPerCurve; ++k) {
      TFPoint q = g.curve.GetPointAtT((double)k / kChordsPerCurve);
      add(prev, q);
      prev = q;
    }
    add(prev, g.curve.p3);
  }
  if (!segs.empty()) add(segs.back().curve.p3, segs.front().curve.p0);
  return length > 0 ? std::fabs(area) / length : 0;
}

// Outlines that enclose next to nothing (a sharp corner's tip cut off at a
// crossing, folded flat by the cleanup) add nothing to the region, but their
// sides run along each other and meet every crossing outline twice at nearly
// the same place, in an order that rounding decides.
void dropSlivers(TPath *path) {
  for (int i = path->GetNumSubPath() - 1; i >= 0; --i) {
    if (outlineThickness(path->GetSubPathAt(i)) < kSliver) delete path->DetachSubPathAt(i);
  }
  path->UpdateBBox();
}

// The outline without the corners of a straight-sided outline where it turns
// back along itself, its sides closer than kSpike all along: such a tip adds
// no region, and its sides would meet a crossing outline at nearly the same
// place. Null when nothing is left.
TSubPath *withoutSpikes(const TSubPath *s) {
  std::vector<TFPoint> pts;
  for (int i = 0; i < s->GetNumNodes(); ++i) {
    int type = s->GetNodeType(i);
    if (type != nodeMove && type != nodeLine) return s->Dup();
    pts.push_back(s->GetPoint(i));
  }
  if (pts.size() > 1 && GetDist(pts.front(), pts.back()) == 0) pts.pop_back();
  bool cut = false;
  for (bool again = true; again && pts.size() >= 3;) {
    again = false;
    for (size_t i = 0; i < pts.size() && pts.size() >= 3;) {
      size_t n = pts.size();
      TFPoint a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
      double la = GetDist(a, b), lc = GetDist(c, b);
      TFPoint far = la >= lc ? a : c, near = la >= lc ? c : a;
      bool back = (a.x - b.x) * (c.x - b.x) + (a.y - b.y) * (c.y - b.y) >= 0;
      if (std::min(la, lc) > 0 && !(back && near.DistantFromLine(b, far) < kSpike)) {
        ++i;
        continue;
      }
      pts.erase(pts.begin() + (long)i);
      again = cut = true;
    }
  }
  if (!cut) return s->Dup();
  if (pts.size() < 3) return nullptr;
  auto *out = new TSubPath;
  out->MoveTo(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) out->LineTo(pts[i]);
  out->ClosePath();
  out->UpdateBBox();
  return out;
}

void cutSpikes(TPath *path) {
  for (int i = path->GetNumSubPath() - 1; i >= 0; --i) {
    if (!path->GetSubPathAt(i)->IsClosed()) continue;
    TSubPath *cut = withoutSpikes(path->GetSubPathAt(i));
    delete path->DetachSubPathAt(i);
    if (cut) path->InsertSubPath(cut, i);
  }
  path->UpdateBBox();
}

// The parameters s < t in 0..1 where the cubic c passes through the same
// point twice, if it does. With c(x) = a x^3 + b x^2 + d x + p0, c(s) = c(t)
// for s != t gives a ((s + t)^2 - s t) + b (s + t) + d = 0.
bool selfCrossing(const TBezierCurve &c, double *s, double *t) {
  TFPoint a{c.p3.x - 3 * c.p2.x + 3 * c.p1.x - c.p0.x, c.p3.y - 3 * c.p2.y + 3 * c.p1.y - c.p0.y};
  TFPoint b{3 * (c.p2.x - 2 * c.p1.x + c.p0.x), 3 * (c.p2.y - 2 * c.p1.y + c.p0.y)};
  TFPoint d{3 * (c.p1.x - c.p0.x), 3 * (c.p1.y - c.p0.y)};
  double ab = a.x * b.y - a.y * b.x, ad = a.x * d.y - a.y * d.x;
  if (ab == 0) return false;
  double sum = -ad / ab;
  double product =
      std::fabs(a.x) >= std::fabs(a.y) ? sum * sum + (b.x * sum + d.x) / a.x : sum * sum + (b.y * sum + d.y) / a.y;
  double disc = sum * sum - 4 * product;
  if (!(disc > 0)) return false;
  *s = (sum - std::sqrt(disc)) / 2;
  *t = (sum + std::sqrt(disc)) / 2;
  return *s > 0 && *t < 1;
}

// Splits every curve that loops across itself between its two passages, so
// that the loop becomes a crossing of two segments, which the search for
// self-crossings finds (it never meets a segment with itself).
void splitSelfLoops(TPath *path) {
  for (int i = 0; i < path->GetNumSubPath(); ++i) {
    TSubPath *sub = path->GetSubPathAt(i);
    TBezierCurve c;
    double s, t;
    for (int k = sub->GetNumNodes() - 1; k >= 3; --k) {
      if (sub->GetNodeType(k) != nodeCurve || !SegmentAtNode(sub, k, &c) || !selfCrossing(c, &s, &t)) continue;
      int node = sub->AddNodeAtPosition({(double)k, (s + t) / 2});
      if (node >= 0) sub->SelectNode(0, node);
    }
  }
  path->UpdateBBox();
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
  cutSpikes(r);
  dropSlivers(r);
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

// Drops unusable sub-paths and brings the path to the working scale: by the
// smaller extent; a path of no width or height by the other, one of no
// extent at all not at all. Self-crossings are searched at this scale too:
// at page scale the intersector's fixed distances would pass over the
// crossings of small outlines. The scale for UnscalePath.
double toWorkScale(TPath *path, TFPoint *origin) {
  DropUnusableSubPaths(path);
  path->UpdateBBox();
  TFRect box = path->GetBBox();
  double w = box.Width(), h = box.Height(), larger = std::max(w, h), smaller = std::min(w, h);
  if (!(smaller > 0)) smaller = larger;
  double s = 1;
  if (w < pathWorkExtent && h < pathWorkExtent && smaller > 0) {
    s = std::min((double)(pathWorkExtent / (float)smaller), pathMaxWorkExtent / larger);
  }
  s = FitScale(s, larger, path, nullptr);
  *origin = TFPoint{box.x1, box.y1};
  if (s != 1) ScalePath(path, *origin, s);
  return s;
}

} // namespace

TPath *Path_RemoveIntersections(TPath *path) {
  if (!path) return path;
  TFPoint origin;
  const double s = toWorkScale(path, &origin);
  const bool scaled = s != 1;
  cutSpikes(path);
  splitSelfLoops(path);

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
    dropSlivers(path);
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

bool Path_NonzeroOutline(TPath *path) {
  if (!path) return false;
  long segments = 0;
  for (int i = 0; i < path->GetNumSubPath(); ++i) segments += path->GetSubPathAt(i)->CountSegments();
  if (segments > maxNonzeroSegments) return false;
  for (int i = 0; i < path->GetNumSubPath(); ++i) path->GetSubPathAt(i)->Close(1);
  TFPoint origin;
  const double s = toWorkScale(path, &origin);
  cutSpikes(path);
  splitSelfLoops(path);
  std::unique_ptr<TPath> out;
  std::vector<TSubPath *> loops;
  if (windingLoops(path, &loops)) out = boundingLoops(loops);
  // Outlines that meet at corners or run along one another (adjacent boxes)
  // leave crossings unfound or unlinked; where every sub-path's loops turn
  // one way, the region is their union, which the booleans make of such.
  if (!out) out = unionTurningOneWay(path);
  if (out) path->Copy(out.get());
  path->UpdateBBox();
  if (s != 1) UnscalePath(path, origin, s);
  if (!out) return false;
  Path_RemoveIntersections(path);
  return true;
}
