#include "Geometry/PathLib/TBezierIntersector.h"

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TIntersectionPoint.h"
#include "util/GList.h"

namespace {

// Boxes are grown by this much before they are compared.
constexpr float kBoxMargin = 0.1f;
// A curve is flat enough to be taken as its chord below these.
constexpr int kFlatHeight = 10;
constexpr double kFlatChord = 50;
// Vertices closer than this are one: meetings at start points (and a start
// on the other's end) are not reported, the neighbouring segments' ends
// report them.
constexpr double kSameVertex = 0.01;
// A point this close to a piece lies on it.
constexpr double kOnPiece = 0.01;
// Halving stops here even when the pieces are not flat yet: finite
// page-sized curves are flat long before, huge or broken coordinates
// never would be.
constexpr int kMaxDepth = 48;
// Two cubic segments that are not one curve meet at most nine times.
constexpr int kMaxMeetings = 9;
// Pairs of pieces one search looks at. Crossing segments need a few hundred
// at most; only segments running along each other for thousands of flat
// pieces' lengths need more, and their meetings are cut to the stretch's
// ends anyway.
constexpr int kMaxPiecePairs = 1 << 16;

bool flat(const TBezierCurve *c) {
  return c->IsLine() || (c->Height() < kFlatHeight && GetDist(c->p0, c->p3) < kFlatChord);
}

// 0 when not above 0, 1 from 1 on.
float clamp01(float s) { return !(s > 0) ? 0 : s >= 1 ? 1 : s; }

} // namespace

TBezierIntersector::TBezierIntersector() { Init(); }

TBezierIntersector::~TBezierIntersector() { Clear(); }

int TBezierIntersector::Init() {
  delete list;
  list = new GList();
  return 1;
}

int TBezierIntersector::Clear() {
  delete list;
  list = nullptr;
  return 1;
}

int TBezierIntersector::NumberOfIntersectionPoints() const { return list ? list->getLength() : 0; }

TIntersectionPoint *TBezierIntersector::GetIntersectionPoint(int i) const {
  if (i < 0 || i >= NumberOfIntersectionPoints()) return nullptr;
  return (TIntersectionPoint *)list->get(i);
}

bool TBezierIntersector::BoxesMeet(TFRect a, TFRect b) {
  a.Inflate(kBoxMargin, kBoxMargin);
  b.Inflate(kBoxMargin, kBoxMargin);
  return b.x2 > a.x1 && a.x2 > b.x1 && b.y2 > a.y1 && a.y2 > b.y1;
}

bool TBezierIntersector::BoxesMeet(const TBezierCurve *c1, const TBezierCurve *c2) {
  return BoxesMeet(c1->GetBBox(), c2->GetBBox());
}

int TBezierIntersector::Intersect(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0,
                                  float u1, int depth) {
  if (depth > 1) return intersectPieces(c1, c2, t0, t1, u0, u1, depth);
  int before = NumberOfIntersectionPoints();
  budget = kMaxPiecePairs;
  int n = intersectPieces(c1, c2, t0, t1, u0, u1, depth);
  return n > kMaxMeetings || budget <= 0 ? keepStretchEnds(before) : n;
}

int TBezierIntersector::keepStretchEnds(int from) {
  if (!list) return 0;
  int first = from, last = from;
  for (int i = from; i < list->getLength(); ++i) {
    float t = (float)GetIntersectionPoint(i)->NodePosition1().y;
    if (t < (float)GetIntersectionPoint(first)->NodePosition1().y) first = i;
    if (t > (float)GetIntersectionPoint(last)->NodePosition1().y) last = i;
  }
  for (int i = list->getLength() - 1; i >= from; --i) {
    if (i != first && i != last) delete (TIntersectionPoint *)list->del(i);
  }
  return list->getLength() - from;
}

int TBezierIntersector::intersectPieces(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0,
                                        float u1, int depth) {
  if (--budget < 0 || !c1 || !c2 || !BoxesMeet(c1, c2)) return 0;
  if (!list) Init();
  bool flat1 = flat(c1), flat2 = flat(c2);
  if ((flat1 && flat2) || depth >= kMaxDepth) return segmentTest(c1, c2, t0, t1, u0, u1);
  TBezierCurve a, b;
  if (!flat2) {
    // The second curve is halved first.
    c2->SplitAtT(0.5, &a, &b);
    float um = (u0 + u1) * 0.5f;
    return intersectPieces(c1, &a, t0, t1, u0, um, depth + 1) + intersectPieces(c1, &b, t0, t1, um, u1, depth + 1);
  }
  c1->SplitAtT(0.5, &a, &b);
  float tm = (t0 + t1) * 0.5f;
  return intersectPieces(&a, c2, t0, tm, u0, u1, depth + 1) + intersectPieces(&b, c2, tm, t1, u0, u1, depth + 1);
}

int TBezierIntersector::segmentTest(const TBezierCurve *c1, const TBezierCurve *c2, float t0, float t1, float u0,
                                    float u1) {
  TFPoint a0 = c1->p0, a3 = c1->p3, b0 = c2->p0, b3 = c2->p3;
  float len1 = (float)GetDist(a0, a3), len2 = (float)GetDist(b0, b3);
  if (!(len1 > 0) || !(len2 > 0)) return 0;
  auto s1 = [&](TFPoint p) { return clamp01((float)(GetDist(a0, p) / len1)); };
  auto s2 = [&](TFPoint p) { return clamp01((float)(GetDist(b0, p) / len2)); };
  // Vertices closer than kSameVertex are one vertex, met once: where the
  // segments that end there meet (at the first one's end). A vertex on the
  // other piece (within rounding) is met there, and only by the piece that
  // ends there. Starts are never met here: the pieces ending there meet them.
  bool startStart = GetDist(a0, b0) < kSameVertex, aStartEnd = GetDist(a0, b3) < kSameVertex;
  bool bStartEnd = GetDist(b0, a3) < kSameVertex, endEnd = GetDist(a3, b3) < kSameVertex;
  bool aEndOn = a3.DistantFromLine(b0, b3) <= kOnPiece, bEndOn = b3.DistantFromLine(a0, a3) <= kOnPiece;
  bool aStartOn = a0.DistantFromLine(b0, b3) <= kOnPiece, bStartOn = b0.DistantFromLine(a0, a3) <= kOnPiece;
  if (endEnd) return bStartEnd || aStartEnd ? 0 : add(a3, t0, t1, u0, u1, 1, 1, true, true, c1, c2);
  if (startStart || aStartEnd || bStartEnd || aEndOn || bEndOn || aStartOn || bStartOn) {
    int n = 0;
    if (aEndOn && !bStartEnd) n += add(a3, t0, t1, u0, u1, 1, s2(a3), true, false, c1, c2);
    if (bEndOn && !aStartEnd) n += add(b3, t0, t1, u0, u1, s1(b3), 1, false, true, c1, c2);
    return n;
  }
  // Ends near each other but apart are judged by the lines alone.
  TFPoint out;
  if (segments_intersect(&out, a0, a3, b0, b3) != 1) return 0;
  return add(out, t0, t1, u0, u1, s1(out), s2(out), false, false, c1, c2);
}

int TBezierIntersector::add(TFPoint p, float t0, float t1, float u0, float u1, float s1, float s2, bool aEnd, bool bEnd,
                            const TBezierCurve *c1, const TBezierCurve *c2) {
  float t = t0 + (t1 - t0) * s1, u = u0 + (u1 - u0) * s2;
  auto *rec = new TIntersectionPoint(TFPoint{0, t}, TFPoint{0, u});
  rec->SetPoint(p);
  // Arms show how each piece runs through the meeting. At a piece's end the
  // piece is looked at from its own end, and the arm forward is left on the
  // point for the caller to find along the path.
  auto from = [&](TFPoint q, TFPoint origin) { return TFPoint{p.x + q.x - origin.x, p.y + q.y - origin.y}; };
  rec->SetVectorPoint(aEnd ? from(c1->p0, c1->p3) : c1->p0, 0);
  rec->SetVectorPoint(aEnd ? p : c1->p3, 1);
  rec->SetVectorPoint(bEnd ? from(c2->p0, c2->p3) : c2->p0, 2);
  rec->SetVectorPoint(bEnd ? p : c2->p3, 3);
  list->append(rec);
  return 1;
}
