#include "Geometry/PathLib/SubPathNesting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Geometry/PathLib/TIntersectionPoint.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"

namespace {

// Outlines are told apart to a hundredth of a unit, as the intersector tells
// vertices apart: boxes within this of containing each other are tried with
// test lines, and crossings of a test line this close are at the same place.
constexpr float kContainSlack = 0.01f;
constexpr double kSamePlace = 0.01;
// Test lines reach this far beyond both boxes.
constexpr double kLineOverhang = 100;
constexpr int kAttempts = 20;
// Further lines tried when those decide nothing.
constexpr size_t kExtraLines = 32;

// Holds a sub-path in a path of its own for the path-level searches and
// hands it back untouched.
class Wrapped {
public:
  explicit Wrapped(TSubPath *s) { path.InsertSubPath(s, 0); }
  ~Wrapped() { path.DetachSubPathAt(0); }
  TPath *get() { return &path; }

private:
  TPath path;
};

bool contains(TFRect outer, TFRect inner) {
  return inner.x1 + kContainSlack >= outer.x1 && outer.x2 >= inner.x2 - kContainSlack &&
         inner.y1 + kContainSlack >= outer.y1 && outer.y2 >= inner.y2 - kContainSlack;
}

float pos2(GList *l, int i) { return ((TIntersectionPoint *)l->get(i))->Position2(); }

// One test line: 2 or 3 when it shows containment, 0 when it shows the
// outlines apart, -1 when it decides nothing. Positions closer than eps are
// the same place: outlines that share an edge meet the line there up to
// rounding, and rounding must not decide which stretch holds the other.
int judgeLine(GList *l1, GList *l2, float eps) {
  auto ge = [eps](float x, float y) { return x >= y - eps; };
  auto gt = [eps](float x, float y) { return x > y + eps; };
  int n1 = l1->getLength(), n2 = l2->getLength();
  for (int i = 0; i + 1 < n1; i += 2) {
    float a1 = pos2(l1, i), a2 = pos2(l1, i + 1), e = -1;
    for (int k = 0; k + 1 < n2; k += 2) {
      float b1 = pos2(l2, k), b2 = pos2(l2, k + 1);
      if (ge(b1, a1) && ge(a2, b2) && (gt(b1, a1) || gt(a2, b2))) return overlapBInsideA;
      if (ge(a1, b1) && ge(b2, a2) && (gt(a1, b1) || gt(b2, a2))) return overlapAInsideB;
      // a's stretch lies in a gap between two of b's.
      if (e >= 0 && ge(a1, e) && ge(b1, a2) && (gt(b1, a2) || gt(a1, e))) return overlapNone;
      e = b2;
    }
    if (!(gt(pos2(l1, n1 - 1), pos2(l2, 0)) && gt(pos2(l2, n2 - 1), pos2(l1, 0)))) return overlapNone;
  }
  // The mirror of the gap rule: a stretch of b between two of a's.
  for (int k = 0; k + 1 < n2; k += 2) {
    float b1 = pos2(l2, k), b2 = pos2(l2, k + 1);
    for (int i = 2; i + 1 < n1; i += 2) {
      if (ge(b1, pos2(l1, i - 1)) && ge(pos2(l1, i), b2)) return overlapNone;
    }
  }
  return -1;
}

// Heights through the middle of the segments of the smaller outline, at most
// kExtraLines of them: lines there cross an edge that the two outlines do
// not share, if they have one.
std::vector<double> segmentHeights(TPath *p) {
  std::vector<double> ys;
  std::vector<TNodeSegment> segs = SegmentsOf(p->GetSubPathAt(0));
  size_t n = segs.size(), step = (n + kExtraLines - 1) / kExtraLines;
  for (size_t i = 0; step > 0 && i < n; i += step) ys.push_back(segs[i].curve.GetPointAtT(0.5).y);
  return ys;
}

int containment(TPath *pa, TPath *pb, TFRect ba, TFRect bb) {
  if (!contains(ba, bb) && !contains(bb, ba)) return overlapNone;
  double yLow = std::max(ba.y1, bb.y1), yHigh = std::min(ba.y2, bb.y2), h = yHigh - yLow;
  double yStart = (yLow + yHigh) / 2;
  TPath line;
  line.MoveTo({std::min(ba.x1, bb.x1) - kLineOverhang, yStart});
  line.LineTo({std::max(ba.x2, bb.x2) + kLineOverhang, yStart});
  line.UpdateBBox();
  double lineY = yStart;
  // kSamePlace along the line, or a few steps of the float positions,
  // whichever is more.
  double length = std::max(ba.x2, bb.x2) - std::min(ba.x1, bb.x1) + 2 * kLineOverhang;
  float eps = (float)std::max(kSamePlace / length, 1e-6);
  int mode = 2;
  auto attempt = [&](double y) {
    line.OffsetBy({0, y - lineY});
    lineY = y;
    GList *l1 = GetIntersectionPoints(pa, &line), *l2 = GetIntersectionPoints(pb, &line);
    int r = -1;
    // An odd count means a crossing went missing (an edge along the line, or
    // one that the whole-degree arm test took for one): its pairs would not
    // be the stretches inside.
    int n1 = l1->getLength(), n2 = l2->getLength();
    if (n1 >= 2 && n2 >= 2 && n1 % 2 == 0 && n2 % 2 == 0) {
      SortPtrArray(l1, compareIntersectionPoint, &mode);
      SortPtrArray(l2, compareIntersectionPoint, &mode);
      r = judgeLine(l1, l2, eps);
    }
    DeleteIPArray(l1);
    DeleteIPArray(l2);
    return r;
  };
  float yMid = (float)(yLow + yHigh) / 2;
  float step = ((float)(yHigh - h / 3) - (float)(yLow + h / 3)) / 10;
  for (int k = 0; k < kAttempts; ++k) {
    float f = k % 2 == 0 ? 0.5f : -0.5f;
    int r = attempt(yMid + (float)k * step * f);
    if (r >= 0) return r;
  }
  // Outlines that share much of their boundary may meet every line above
  // only where they share it.
  for (double y : segmentHeights(contains(ba, bb) ? pb : pa)) {
    int r = attempt(y);
    if (r >= 0) return r;
  }
  return overlapNone;
}

TList<unsigned int> *relationsOf(GList *relations, int i) {
  if (!relations || i < 0 || i >= relations->getLength()) return nullptr;
  return (TList<unsigned int> *)relations->get(i);
}

} // namespace

int CheckOverlap(TSubPath *a, TSubPath *b, unsigned mode) {
  if (!a || !b) return overlapNone;
  TFRect ba = a->GetBBox(), bb = b->GetBBox();
  if (std::max(ba.x1, bb.x1) >= std::min(ba.x2, bb.x2) || std::max(ba.y1, bb.y1) >= std::min(ba.y2, bb.y2)) {
    return overlapNone;
  }
  Wrapped wa(a), wb(b);
  if (mode & overlapCrossing) {
    GList *l = GetIntersectionPoints(wa.get(), wb.get());
    int n = l->getLength();
    DeleteIPArray(l);
    if (n > 1) return overlapCross;
  }
  if (!(mode & overlapContainment)) return overlapNone;
  return containment(wa.get(), wb.get(), ba, bb);
}

int ContainerCount(GList *relations, int i) {
  TList<unsigned int> *l = relationsOf(relations, i);
  return l ? l->getLength() : 0;
}

int compareContainers(void *a, void *b, void *relations) {
  int ca = ContainerCount((GList *)relations, (int)*(unsigned int *)a);
  int cb = ContainerCount((GList *)relations, (int)*(unsigned int *)b);
  return ca > cb ? 1 : ca < cb ? -1 : 0;
}

void SortUIntArray(TList<unsigned int> *list, TCompareProc compare, void *context) {
  if (!list || list->getLength() < 2) return;
  unsigned int *v = list->values();
  std::stable_sort(v, v + list->getLength(),
                   [&](unsigned int a, unsigned int b) { return compare(&a, &b, context) == 1; });
}

GList *MakeInclusionRelations(TPath *path) {
  auto *relations = new GList();
  int n = path ? path->GetNumSubPath() : 0;
  for (int i = 0; i < n; ++i) relations->append(new TList<unsigned int>());
  // Only pairs whose boxes overlap can nest (CheckOverlap's own first test):
  // found by a sweep along x, then taken in the order i < j of the loops
  // over all pairs.
  std::vector<TFRect> boxes((size_t)n);
  std::vector<int> byX;
  for (int i = 0; i < n; ++i) {
    TFRect b = boxes[(size_t)i] = path->GetSubPathAt(i)->GetBBox();
    // A box that is not finite holds no region to nest.
    if (std::isfinite(b.x1) && std::isfinite(b.x2) && std::isfinite(b.y1) && std::isfinite(b.y2)) byX.push_back(i);
  }
  std::sort(byX.begin(), byX.end(), [&](int a, int b) { return boxes[(size_t)a].x1 < boxes[(size_t)b].x1; });
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k < byX.size(); ++k) {
    const TFRect &bk = boxes[(size_t)byX[k]];
    for (size_t m = k + 1; m < byX.size() && boxes[(size_t)byX[m]].x1 < bk.x2; ++m) {
      const TFRect &bm = boxes[(size_t)byX[m]];
      if (std::max(bk.x1, bm.x1) >= std::min(bk.x2, bm.x2) || std::max(bk.y1, bm.y1) >= std::min(bk.y2, bm.y2)) {
        continue;
      }
      pairs.push_back(std::minmax(byX[k], byX[m]));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  for (auto [i, j] : pairs) {
    int r = CheckOverlap(path->GetSubPathAt(i), path->GetSubPathAt(j), overlapContainment);
    if (r == overlapAInsideB) relationsOf(relations, i)->append((unsigned int)j);
    if (r == overlapBInsideA) relationsOf(relations, j)->append((unsigned int)i);
  }
  for (int i = 0; i < n; ++i) SortUIntArray(relationsOf(relations, i), compareContainers, relations);
  return relations;
}

int compareTopmost(void *a, void *b, void *) {
  auto *sa = (TSubPath *)a, *sb = (TSubPath *)b;
  float ya = (float)sa->GetPoint(sa->TopmostNode()).y, yb = (float)sb->GetPoint(sb->TopmostNode()).y;
  return ya > yb ? 1 : ya < yb ? -1 : 0;
}

void SortSubPaths(TPath *path) {
  if (!path) return;
  int n = path->GetNumSubPath();
  // The order compareTopmost gives, each topmost node found once.
  std::vector<std::pair<float, TSubPath *>> subs((size_t)n);
  for (int i = n - 1; i >= 0; --i) {
    TSubPath *s = path->DetachSubPathAt(i);
    subs[(size_t)i] = {(float)s->GetPoint(s->TopmostNode()).y, s};
  }
  std::stable_sort(subs.begin(), subs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (const auto &s : subs) path->InsertSubPath(s.second, path->GetNumSubPath());
}

void CorrectDirection(TPath *path, GList *relations) {
  if (!path) return;
  for (int i = 0; i < path->GetNumSubPath(); ++i) {
    TSubPath *s = path->GetSubPathAt(i);
    if (ContainerCount(relations, i) % 2 != s->Direction()) s->Reverse();
  }
}

int GetFirstContainer(TSubPath *s, TPath *other, GList *relations) {
  if (!s || !other) return -1;
  TList<unsigned int> order;
  for (int i = 0; i < other->GetNumSubPath(); ++i) order.append((unsigned int)i);
  SortUIntArray(&order, compareContainers, relations);
  for (int i = 0; i < order.getLength(); ++i) {
    int k = (int)order.get(i);
    if (CheckOverlap(s, other->GetSubPathAt(k), overlapContainment) == overlapAInsideB) return k;
  }
  return -1;
}

GList *NormalizeSubPaths(TPath *path) {
  SortSubPaths(path);
  GList *relations = MakeInclusionRelations(path);
  CorrectDirection(path, relations);
  return relations;
}

void DeleteIRArray(GList *relations) {
  if (!relations) return;
  for (int i = 0; i < relations->getLength(); ++i) delete (TList<unsigned int> *)relations->get(i);
  delete relations;
}
