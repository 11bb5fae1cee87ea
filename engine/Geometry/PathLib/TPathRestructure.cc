// Restructuring of a whole path: joining sub-paths by proximity, connecting,
// joining and breaking at selected nodes, inserting nodes, splitting, cutting
// and removing short segments.
#include <vector>

#include "Geometry/PathLib/TPath.h"
#include "util/GList.h"

namespace {

TFPoint midpoint(TFPoint a, TFPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Moves node i, and the closing node with node 0 of a closed sub-path.
void placeNode(TSubPath *s, int i, TFPoint p) {
  s->SetPoint(p, i);
  // Both nodes mark the same spot, so moving only node 0 would open a gap in the outline.
  if (i == 0 && s->IsClosed()) s->SetPoint(p, s->GetNumNodes() - 1);
}

// The selected end nodes of a sub-path, the closing node left out.
std::vector<int> selectedEnds(const TSubPath *s) {
  std::vector<int> v;
  // The closing node lies on node 0, and listing both would count one spot twice.
  int n = s->IsClosed() ? s->GetNumNodes() - 1 : s->GetNumNodes();
  for (int i = 0; i < n; ++i) {
    int t = s->GetNodeType(i);
    if (t != nodeControl1 && t != nodeControl2 && s->IsSelected(i)) v.push_back(i);
  }
  return v;
}

} // namespace

// Frees the old sub-path first, so the pieces must be separate objects. They take its place in
// order: three pieces for index 2 land at 2, 3 and 4, and what followed moves up by two. The list
// is used up here.
void TPath::replaceWith(int index, GList *pieces) {
  removeAt(index);
  for (int i = 0; i < pieces->getLength(); ++i) insertAt((TSubPath *)pieces->get(i), index + i);
  delete pieces;
}

void TPath::AutoConnect(TSubPath *s, int end, double tol) {
  if (!s || s->GetNumNodes() == 0) return;
  int n = s->GetNumNodes();
  TFPoint first = s->GetPoint(0);
  // Its own ends are compared first: if they lie within tol, the last node is put exactly on the
  // first and the sub-path is closed, without looking for a neighbour.
  if (GetDist(first, s->GetPoint(n - 1)) < tol) {
    s->SetPoint(first, n - 1);
    s->Close(1);
    return;
  }
  // Only the node part of end is used to find the point, so an encoded index works as well as a
  // plain one.
  TFPoint e = end >= 0 ? s->GetPoint(end % pathIndexBase) : TFPoint();
  for (int i = 0; i < GetNumSubPath(); ++i) {
    TSubPath *q = subPaths[i].get();
    // s is usually in this list too and must not be merged with itself.
    if (q == s) continue;
    int r = q->HitEndNodeByPoint(e, tol);
    if (r < 0) continue;
    // The detached sub-path is merged into s and then freed here.
    TSubPath *taken = DetachSubPathAt(i);
    s->Merge(taken, end, r);
    delete taken;
    return;
  }
}

void TPath::MergeSubPath(const TSubPath *s, double tol) {
  if (!s) return;
  int n = s->GetNumNodes();
  for (int i = 0; n > 0 && i < GetNumSubPath(); ++i) {
    TSubPath *q = subPaths[i].get();
    int r = q->HitEndNodeByPoint(s->GetPoint(0), tol);
    if (r >= 0) {
      // Merge works on a copy because s is const and stays with the caller.
      TSubPath *copy = s->Dup();
      q->Merge(copy, r, 0);
      delete copy;
      // The longer q may now meet its own other end or a third sub-path, so it is tried again. q
      // stays valid when AutoConnect takes another sub-path out, since the list moves only the
      // pointers.
      AutoConnect(q, 0, tol);
      return;
    }
    r = q->HitEndNodeByPoint(s->GetPoint(n - 1), tol);
    if (r >= 0) {
      TSubPath *copy = s->Dup();
      q->Merge(copy, r, n - 1);
      delete copy;
      AutoConnect(q, q->GetNumNodes() - 1, tol);
      return;
    }
  }
  AppendSubPath(s);
}

TFRect TPath::MergePath(const TPath *other, double tol) {
  if (other) {
    // Merging a path into itself would change the list while it is being walked, so a copy is read
    // instead.
    TPath *copy = other == this ? other->Dup() : nullptr;
    const TPath *src = copy ? copy : other;
    for (const auto &s : src->subPaths) MergeSubPath(s.get(), tol);
    delete copy;
  }
  return RecalcBBox();
}

void TPath::ConnectSelectedNodes() {
  int a = -1, b = -1;
  for (int i = 0; i < GetNumSubPath() && b < 0; ++i) {
    if (subPaths[i]->CountSelectedNodes() == 0) continue;
    if (a < 0) {
      a = i;
    } else {
      b = i;
    }
  }
  if (a < 0) return;
  TSubPath *first = subPaths[a].get();
  // With the selection in a single sub-path, that one is passed as its own partner. A null or
  // empty answer leaves the path as it was.
  GList *pieces = first->ConnectSelectedNodes(b < 0 ? first : subPaths[b].get());
  if (!pieces) return;
  if (pieces->getLength() == 0) {
    delete pieces;
    return;
  }
  // b always lies behind a, so removing it first keeps a valid: with 1 and 3, slot 3 goes and slot
  // 1 is then replaced.
  if (b >= 0) removeAt(b);
  replaceWith(a, pieces);
}

void TPath::JoinSelectedNodes() {
  int ia = -1, ib = -1;
  for (int i = 0; i < GetNumSubPath() && ib < 0; ++i) {
    if (subPaths[i]->CountSelectedNodes() == 0) continue;
    if (ia < 0) {
      ia = i;
    } else {
      ib = i;
    }
  }
  if (ia < 0) return;
  TSubPath *a = subPaths[ia].get();
  if (ib >= 0) {
    TSubPath *b = subPaths[ib].get();
    int la = a->GetNumNodes() - 1, lb = b->GetNumNodes() - 1;
    bool aEnd = a->IsSelected(0) || a->IsSelected(la), bEnd = b->IsSelected(0) || b->IsSelected(lb);
    if (!a->IsClosed() && !b->IsClosed() && aEnd && bEnd) {
      // The joined sub-path would have la + 1 and lb + 1 nodes less the shared one. This is
      // checked before anything is reversed or moved, so a refusal changes nothing.
      if (la + lb + 1 > maxSubPathNodes) return;
      // Turned so that the selected end of a comes last and that of b first, which lets b simply
      // be appended.
      if (a->IsSelected(0)) a->Reverse();
      if (b->IsSelected(lb)) b->Reverse();
      TFPoint mid = midpoint(a->GetPoint(la), b->GetPoint(0));
      a->SetPoint(mid, la);
      b->SetPoint(mid, 0);
      // Starts at node 1 because node 0 of b now equals the last node of a. With 4 and 3 nodes, la
      // is 3, lb is 2 and the result has 6.
      a->Append(b, 1, lb);
      a->CheckSmoothNodes();
      removeAt(ib);
      return;
    }
    // When the two cannot be chained end to end, the first selected node of each is moved to the
    // midpoint, and both sub-paths remain separate.
    int i = a->GetFirstSelectedNode(), j = b->GetFirstSelectedNode();
    TFPoint mid = midpoint(a->GetPoint(i), b->GetPoint(j));
    placeNode(a, i, mid);
    placeNode(b, j, mid);
    a->CheckSmoothNodes();
    b->CheckSmoothNodes();
    return;
  }
  int last = a->GetNumNodes() - 1;
  // Both ends of one open sub-path are selected: they meet halfway and the sub-path is closed.
  if (!a->IsClosed() && last > 0 && a->IsSelected(0) && a->IsSelected(last)) {
    TFPoint mid = midpoint(a->GetPoint(0), a->GetPoint(last));
    a->SetPoint(mid, 0);
    a->SetPoint(mid, last);
    a->Close(1);
  } else {
    std::vector<int> sel = selectedEnds(a);
    if (sel.size() >= 2 && sel[0] != 0) {
      TFPoint mid = midpoint(a->GetPoint(sel[0]), a->GetPoint(sel[1]));
      a->SetPoint(mid, sel[0]);
      a->SetPoint(mid, sel[1]);
      // Both nodes now share the midpoint, so the stretch after the first is cut out; for selected
      // nodes 3 and 9 the call gets 4 and 9.
      a->DeleteFromIndex(sel[0] + 1, sel[1]);
    }
  }
  a->CheckSmoothNodes();
}

void TPath::BreakAtSelectedNodes() {
  // Backwards, because the pieces land at i and above and so are not visited and broken again.
  for (int i = GetNumSubPath() - 1; i >= 0; --i) {
    if (GList *pieces = subPaths[i]->BreakAtSelectedNodes()) replaceWith(i, pieces);
  }
}

int TPath::AddNodeAtPosition(TFPoint pos) {
  int i = PositionIndex(pos.x);
  TSubPath *s = i < 0 ? nullptr : GetSubPathAt(i / pathIndexBase);
  if (!s) return -1;
  int r = s->AddNodeAtPosition(pos);
  return r < 0 ? -1 : i / pathIndexBase * pathIndexBase + r;
}

// Returns a new path owned by the caller: copies of the sub-paths before the one hit, then the
// piece split from that one. Null when the position names no sub-path.
TPath *TPath::SplitAtPosition(TFPoint pos) const {
  int i = PositionIndex(pos.x);
  TSubPath *s = i < 0 ? nullptr : GetSubPathAt(i / pathIndexBase);
  if (!s) return nullptr;
  auto *p = new TPath;
  for (int k = 0; k < i / pathIndexBase; ++k) p->AppendSubPath(subPaths[k].get());
  if (TSubPath *piece = s->SplitAtPosition(pos)) p->insertAt(piece, p->GetNumSubPath());
  p->RecalcBBox();
  return p;
}

int TPath::CutByLine(TFPoint a, TFPoint b, const TXFormMatrix *m) {
  int n = 0;
  for (int i = GetNumSubPath() - 1; i >= 0; --i) n += subPaths[i]->CutByLine(a, b, m);
  return n;
}

void TPath::RemoveOverlappedNodes(double length) {
  bbox = extBBox = TFRect();
  closed = 1;
  bool first = true;
  for (int i = GetNumSubPath() - 1; i >= 0; --i) {
    TSubPath *s = subPaths[i].get();
    s->RemoveOverlappedNodes(length);
    // Judged on a fresh box: a stale one would drop a sub-path that nothing shortened.
    TFRect b = s->UpdateBBox();
    // Here both sides must be strictly below length: with length 1, a 0.5 by 3 sub-path stays and
    // a 0.5 by 0.5 one is dropped, as is one with fewer than two nodes.
    if (s->GetNumNodes() < 2 || (b.Width() < length && b.Height() < length)) {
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
}
