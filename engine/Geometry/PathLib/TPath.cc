/*
 * Holds an outline as an ordered list of owned sub-paths and passes building, measuring and hit
 * testing on to them. Callers name nodes by encoded numbers: decode splits an index into sub-path
 * and node, and answers are encoded again on the way out. New sub-paths go through insertAt, which
 * enforces the limit and takes ownership. The drawing calls work on the last sub-path and leave
 * the cached boxes alone, so UpdateBBox or RecalcBBox must run before the boxes are relied on.
 */
#include "Geometry/PathLib/TPath.h"

#include <algorithm>

#include "util/Error.h"

namespace {

// Ellipse control points lie this fraction of the half axes out.
constexpr double kEllipseKappa = 0.55228475;
// UpdateBBox drops sub-paths whose box is no larger than this both ways.
constexpr double kTinySubPath = 0.02;

// Turns a sub-path's own position into a path position: node 3 at t 0.25 in sub-path 2 becomes
// (20003, 0.25).
TFPoint encode(int sub, TFPoint pos) { return {(double)sub * pathIndexBase + pos.x, pos.y}; }

} // namespace

TPath::TPath() : closed(0) {}

TPath::~TPath() = default;

int TPath::Copy(const TPath *src) {
  // Copying onto itself must stop here, because the clear below would destroy the source.
  if (!src || src == this) return 1;
  subPaths.clear();
  for (const auto &s : src->subPaths) subPaths.emplace_back(s->Dup());
  closed = src->closed;
  bbox = src->bbox;
  extBBox = src->extBBox;
  return 1;
}

TPath *TPath::Dup() const {
  auto *p = new TPath;
  p->Copy(this);
  return p;
}

TSubPath *TPath::GetSubPathAt(int index) const {
  if (index < 0 || index >= GetNumSubPath()) return nullptr;
  return subPaths[index].get();
}

int TPath::IsEmpty() const {
  for (const auto &s : subPaths) {
    if (s->GetNumNodes() > 0) return 0;
  }
  return 1;
}

// On false s is already freed, so a caller must not touch it again. The index is clamped, so a
// negative one inserts at the front.
bool TPath::insertAt(TSubPath *s, int index) {
  if (GetNumSubPath() >= maxSubPaths) {
    if (!overflowReported) {
      error(errUnimplemented, -1, "Path has more than {0:d} sub-paths; the rest is dropped", maxSubPaths);
      overflowReported = true;
    }
    delete s;
    return false;
  }
  index = std::clamp(index, 0, GetNumSubPath());
  subPaths.emplace(subPaths.begin() + index, s);
  return true;
}

void TPath::removeAt(int index) { subPaths.erase(subPaths.begin() + index); }

// 20003 gives sub-path 2 and node 3. A negative index returns before node is written, so callers
// must test the result first. Only the sub-path is checked here, not whether it has that node.
TSubPath *TPath::decode(int index, int *node) const {
  if (index < 0) return nullptr;
  TSubPath *s = GetSubPathAt(index / pathIndexBase);
  *node = index % pathIndexBase;
  return s;
}

void TPath::InsertSubPath(TSubPath *s, int index) {
  if (!s) return;
  if (!insertAt(s, index)) return;
  closed = closed && s->IsClosed();
  if (GetNumSubPath() == 1) {
    bbox = s->GetBBox();
    extBBox = s->ExtendedBBox();
  } else {
    bbox += s->GetBBox();
    extBBox += s->ExtendedBBox();
  }
}

TSubPath *TPath::DetachSubPathAt(int index) {
  if (index < 0 || index >= GetNumSubPath()) return nullptr;
  // Releasing first leaves an empty slot, so the erase in removeAt does not destroy the sub-path
  // being handed out. The cached boxes still include it until they are recalculated.
  TSubPath *s = subPaths[index].release();
  removeAt(index);
  Close(0);
  return s;
}

// Closes nothing; it only recounts the flag, which is 1 when no sub-path is open and so also for
// an empty path.
void TPath::Close(int) {
  closed = 1;
  for (const auto &s : subPaths) closed = closed && s->IsClosed();
}

// Has every sub-path measure itself again, unlike RecalcBBox, which joins the boxes they already
// hold. It can also remove sub-paths, which shifts the encoded indices of those behind them.
TFRect TPath::UpdateBBox() {
  bbox = extBBox = TFRect();
  closed = 1;
  bool first = true;
  // Runs backwards so that an erase does not move sub-paths still to be visited.
  for (int i = GetNumSubPath() - 1; i >= 0; --i) {
    TSubPath *s = subPaths[i].get();
    TFRect b = s->UpdateBBox();
    // Both sides must be tiny: a 0.01 by 5 sliver stays, a 0.01 by 0.02 speck goes.
    if (b.Width() <= kTinySubPath && b.Height() <= kTinySubPath) {
      removeAt(i);
      continue;
    }
    if (first) {
      bbox = b;
      extBBox = s->ExtendedBBox();
      first = false;
    } else {
      bbox += b;
      extBBox += s->ExtendedBBox();
    }
    closed = closed && s->IsClosed();
  }
  return bbox;
}

TFRect TPath::RecalcBBox() {
  bbox = extBBox = TFRect();
  closed = 1;
  bool first = true;
  for (const auto &s : subPaths) {
    // The first box is assigned rather than joined, so the default rectangle does not count in the
    // union.
    if (first) {
      bbox = s->GetBBox();
      extBBox = s->ExtendedBBox();
      first = false;
    } else {
      bbox += s->GetBBox();
      extBBox += s->ExtendedBBox();
    }
    closed = closed && s->IsClosed();
  }
  return bbox;
}

TFRect TPath::XformedBBox(const TXFormMatrix *m) const {
  TFRect box;
  bool first = true;
  for (const auto &s : subPaths) {
    TFRect b = s->XformedBBox(m);
    if (first) {
      box = b;
      first = false;
    } else {
      box += b;
    }
  }
  return box;
}

void TPath::OffsetBy(TFPoint d) {
  for (const auto &s : subPaths) s->OffsetBy(d);
  // A shift leaves the size of the boxes unchanged, so they are moved along instead of being
  // collected again.
  bbox.Offset(d.x, d.y);
  extBBox.Offset(d.x, d.y);
}

void TPath::Transform(const TXFormMatrix *m) {
  for (const auto &s : subPaths) s->Transform(m);
  RecalcBBox();
}

void TPath::AppendPath(const TPath *src) {
  if (src) {
    int n = src->GetNumSubPath(); // src may be this path
    // Indexed up to a count taken beforehand: when src is this path, the inserts lengthen the list
    // and may invalidate its iterators.
    for (int i = 0; i < n; ++i) insertAt(src->subPaths[i]->Dup(), GetNumSubPath());
  }
  RecalcBBox();
}

void TPath::AppendSubPath(const TSubPath *s) {
  if (s) insertAt(s->Dup(), GetNumSubPath());
}

void TPath::MoveTo(TFPoint p) {
  auto *s = new TSubPath;
  if (insertAt(s, GetNumSubPath())) s->MoveTo(p);
}

void TPath::LineTo(TFPoint p) {
  if (TSubPath *s = last()) {
    s->LineTo(p);
  } else {
    // Without a sub-path the point only starts one, so no segment is drawn. CurveTo likewise
    // starts at its first control point.
    MoveTo(p);
  }
}

void TPath::CurveTo(TFPoint c1, TFPoint c2, TFPoint e) {
  if (!last()) MoveTo(c1);
  if (TSubPath *s = last()) s->CurveTo(c1, c2, e);
}

void TPath::ClosePath() {
  TSubPath *s = last();
  if (!s) return;
  s->ClosePath();
  // This can only lower the flag; a path whose flag is 0 keeps it until Close, UpdateBBox or
  // RecalcBBox counts again.
  closed = closed && s->IsClosed();
}

int TPath::NodeTypeAtIndex(int index) const {
  int node;
  TSubPath *s = decode(index, &node);
  return s ? s->GetNodeType(node) : -1;
}

TFPoint TPath::PointAtIndex(int index) const {
  int node;
  TSubPath *s = decode(index, &node);
  return s ? s->GetPoint(node) : TFPoint();
}

int TPath::CountSegments() const {
  int n = 0;
  for (const auto &s : subPaths) n += s->CountSegments();
  return n;
}

int TPath::GetNextNode(int index) const {
  int node;
  TSubPath *s = decode(index, &node);
  if (!s) return -1;
  int r = s->GetNextNode(node);
  // The division and multiplication strip the node part: for index 20005 and answer 6 the result
  // is 20000 + 6.
  return r < 0 ? -1 : index / pathIndexBase * pathIndexBase + r;
}

int TPath::GetPrevNode(int index) const {
  int node;
  TSubPath *s = decode(index, &node);
  if (!s) return -1;
  int r = s->GetPrevNode(node);
  return r < 0 ? -1 : index / pathIndexBase * pathIndexBase + r;
}

void TPath::AddRectangle(TFRect r) {
  r.Normalize();
  MoveTo({r.x1, r.y1});
  LineTo({r.x2, r.y1});
  LineTo({r.x2, r.y2});
  LineTo({r.x1, r.y2});
  ClosePath();
}

// Four curves run from the rightmost point back to it. For the box (0, 0)-(200, 100) the centre is
// (100, 50), kx is about 55.23 and ky about 27.61, so the first curve leaves (200, 50) with
// control points (200, 77.61) and (155.23, 100) and ends at (100, 100).
void TPath::AddEllipse(TFRect r) {
  r.Normalize();
  double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2, rx = (r.x2 - r.x1) / 2, ry = (r.y2 - r.y1) / 2;
  double kx = kEllipseKappa * rx, ky = kEllipseKappa * ry;
  MoveTo({cx + rx, cy});
  CurveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CurveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CurveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  CurveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  ClosePath();
}

// ---- measuring and hit testing ----

double TPath::GetLength() const {
  double len = 0;
  for (const auto &s : subPaths) len += s->GetLength();
  return len;
}

// Walks the sub-paths, taking off the length already passed. With lengths 100 and 50, a length of
// 120 asks sub-path 1 for 20, while exactly 100 still ends on sub-path 0. Sub-paths without length
// are skipped, and a length past the end gives the last node of the last sub-path at t 1.
TFPoint TPath::GetPositionAtLength(double length) const {
  int n = GetNumSubPath();
  if (n == 0) return {-1, 0};
  double before = 0;
  for (int i = 0; i < n; ++i) {
    double len = subPaths[i]->GetLength();
    if (!(len > 0)) continue;
    if (before + len >= length) return encode(i, subPaths[i]->GetPositionAtLength(length - before));
    before += len;
  }
  int lastNode = std::max(subPaths[n - 1]->GetNumNodes() - 1, 0);
  return {(double)(n - 1) * pathIndexBase + lastNode, 1};
}

double TPath::GetLengthBetweenPositions(TFPoint from, TFPoint to) const {
  int a = PositionIndex(from.x), b = PositionIndex(to.x);
  if (a < 0 || b < 0) return 0;
  TSubPath *sa = GetSubPathAt(a / pathIndexBase), *sb = GetSubPathAt(b / pathIndexBase);
  if (!sa || !sb) return 0;
  if (sa == sb) return sa->GetLengthBetweenPositions(from, to);
  // Positions are taken in path order, so a start in a later sub-path than the end measures 0.
  if (a / pathIndexBase > b / pathIndexBase) return 0;
  return sa->GetLengthBetweenPositions(from, {(double)sa->GetNumNodes() - 1, 1}) +
         sb->GetLengthBetweenPositions({0, 0}, to);
}

TFPoint TPath::PointAtPosition(TFPoint pos, double distance) const {
  int i = PositionIndex(pos.x);
  TSubPath *s = i < 0 ? nullptr : GetSubPathAt(i / pathIndexBase);
  return s ? s->PointAtPosition(pos, distance) : TFPoint();
}

double TPath::TangentAtPosition(TFPoint pos, double distance) const {
  int i = PositionIndex(pos.x);
  TSubPath *s = i < 0 ? nullptr : GetSubPathAt(i / pathIndexBase);
  return s ? s->TangentAtPosition(pos, distance) : 0;
}

TFPoint TPath::GetPositionByPoint(TFPoint p, const TXFormMatrix *m, double tol, TFPoint from) const {
  const TFPoint none{-1, 0};
  TFRect b = XFormedBBox(bbox, m);
  // Cheap rejection against the cached box widened by tol on each side; a stale box can therefore
  // hide a hit.
  if (!(p.x + tol > b.x1 && b.x2 > p.x - tol && p.y + tol > b.y1 && b.y2 > p.y - tol)) return none;
  int f = PositionIndex(from.x);
  if (f < 0 || f / pathIndexBase >= GetNumSubPath()) return none;
  TXFormMatrix id;
  // The distance ranking below calls apply on m, so a null matrix is replaced by a default one.
  if (!m) m = &id;
  TFPoint best = none;
  double bestD = 0;
  for (int i = f / pathIndexBase; i < GetNumSubPath(); ++i) {
    const TSubPath *s = subPaths[i].get();
    // The starting position counts only in its own sub-path; later ones are searched from their
    // beginning.
    TFPoint r = s->GetPositionByPoint(p, m, tol, i == f / pathIndexBase ? from : TFPoint());
    if (r.x < 0) continue;
    // Ranked where each sub-path measured: in the mapped space.
    double d = GetDist(p, m->apply(s->PointAtPosition(r, 0)));
    // Strictly nearer wins, so on a tie the earlier sub-path is kept.
    if (best.x < 0 || d < bestD) {
      best = encode(i, r);
      bestD = d;
    }
  }
  return best;
}

int TPath::HitEndNodeByPoint(TFPoint p, const TXFormMatrix *m, double tol) const {
  for (const auto &s : subPaths) {
    int r = s->HitEndNodeByPoint(p, m, tol);
    if (r >= 0) return r;
  }
  return -1;
}

int TPath::HitNodeByPoint(TFPoint p, const TXFormMatrix *m, unsigned mask, double tol) const {
  // Tests the extended box, not the plain one used by GetPositionByPoint. After that the first
  // sub-path reporting a hit wins, even if a later one has a nearer node.
  TFRect b = XFormedBBox(extBBox, m);
  if (!(p.x - tol < b.x2 && b.x1 < p.x + tol && b.y2 > p.y - tol && b.y1 < p.y + tol)) return -1;
  for (int i = 0; i < GetNumSubPath(); ++i) {
    int r = subPaths[i]->HitNodeByPoint(p, m, mask, tol);
    if (r >= 0) return i * pathIndexBase + r;
  }
  return -1;
}
