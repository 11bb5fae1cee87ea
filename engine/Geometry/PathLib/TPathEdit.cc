// Node editing of a whole path: the sub-path operations with encoded indices.
#include "Geometry/PathLib/TPath.h"
#include "util/GList.h"

void TPath::SelectNode(int on, int index) {
  int node;
  TSubPath *s = decode(index, &node);
  // decode vouches only for the sub-path, so the node is checked against its length here.
  if (s && node < s->GetNumNodes()) s->SelectNode(on, node);
}

int TPath::SelectedAtIndex(int index) const {
  int node;
  TSubPath *s = decode(index, &node);
  return s ? s->IsSelected(node) : 0;
}

int TPath::SelectNodesInRect(TFRect r, const TXFormMatrix *m) {
  TFRect b = XFormedBBox(bbox, m);
  // The comparisons are strict: a rectangle that only touches the box selects nothing and returns
  // 0 without asking any sub-path. A flat box still works, as a vertical line at x 5 lies within 0
  // to 10. The test relies on the cached box being fresh.
  if (!(r.x1 < b.x2 && r.x2 > b.x1 && r.y1 < b.y2 && r.y2 > b.y1)) return 0;
  int n = 0;
  for (const auto &s : subPaths) n += s->SelectNodesInRect(r, m);
  return n;
}

int TPath::ToggleNodeSelectionInRect(TFRect r, const TXFormMatrix *m) {
  TFRect b = XFormedBBox(bbox, m);
  if (!(r.x1 < b.x2 && r.x2 > b.x1 && r.y1 < b.y2 && r.y2 > b.y1)) return 0;
  int n = 0;
  for (const auto &s : subPaths) n += s->ToggleNodeSelectionInRect(r, m);
  return n;
}

int TPath::SelectAllNodes() {
  for (const auto &s : subPaths) s->SelectAllNodes();
  return CountSelectedNodes();
}

void TPath::ClearSelection() {
  for (const auto &s : subPaths) s->ClearSelection();
}

int TPath::CountSelectedNodes() const {
  int n = 0;
  for (const auto &s : subPaths) n += s->CountSelectedNodes();
  return n;
}

int TPath::GetFirstSelectedNode() const {
  for (int i = 0; i < GetNumSubPath(); ++i) {
    int r = subPaths[i]->GetFirstSelectedNode();
    if (r >= 0) return i * pathIndexBase + r;
  }
  return -1;
}

int TPath::GetSelectedPoints(TFPoint *out, int room, int withHandles) const {
  int total = 0;
  for (const auto &s : subPaths) {
    // Once the room is used up, sub-paths get a null buffer and only count. With room 5 and
    // sub-paths holding 3 and 4 points, the second is given out + 3 and room 2, and the total is
    // still 7, so a caller can tell that its buffer was too short.
    bool write = out && room - total > 0;
    total += s->GetSelectedPoints(write ? out + total : nullptr, write ? room - total : 0, withHandles);
  }
  return total;
}

int TPath::MoveSelectedPoints(const TFPoint *in, int n, int withHandles) {
  int used = 0;
  for (const auto &s : subPaths) {
    if (!in || n - used <= 0) break;
    // Each sub-path takes its points from where the previous one stopped, in the same sub-path
    // order as GetSelectedPoints, so the array should come from a call with the same withHandles
    // and an unchanged selection.
    used += s->MoveSelectedPoints(in + used, n - used, withHandles);
  }
  RecalcBBox();
  return used;
}

TPath *TPath::GetPathWithSelectedNodes() const {
  auto *p = new TPath;
  for (const auto &s : subPaths) {
    GList *pieces = s->GetSubpathsWithSelectedNodes();
    // The new path takes over the pieces, so only the list itself is deleted afterwards.
    for (int i = 0; i < pieces->getLength(); ++i) p->InsertSubPath((TSubPath *)pieces->get(i), p->GetNumSubPath());
    delete pieces;
  }
  // Also sets the closed flag, which inserting into a new path leaves at 0, and drops pieces too
  // small to keep.
  p->UpdateBBox();
  return p;
}

void TPath::MoveControlPoint(int index, TFPoint delta) {
  int node;
  if (TSubPath *s = decode(index, &node)) s->MoveControlPoint(node, delta);
}

void TPath::MoveSelectedNodesBy(TFPoint delta) {
  // A selected control point takes precedence: the first sub-path that has one moves it alone, and
  // the selected nodes stay where they are.
  TSubPath *withControl = nullptr;
  for (const auto &s : subPaths) {
    if (s->SelectedControlPoint() >= 0) {
      withControl = s.get();
      break;
    }
  }
  if (withControl) {
    withControl->MoveControlPoint(withControl->SelectedControlPoint(), delta);
  } else {
    for (const auto &s : subPaths) s->MoveSelectedNodesBy(delta);
  }
  RecalcBBox();
}

void TPath::MakeSelectedNodesSmooth(int on) {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) subPaths[i]->MakeSelectedNodesSmooth(on);
  RecalcBBox();
}

void TPath::MakeSelectedNodesSymetric(int on) {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) subPaths[i]->MakeSelectedNodesSymetric(on);
  RecalcBBox();
}

void TPath::ConvertSelectedNodesToCurve() {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) subPaths[i]->ConvertSelectedNodesToCurve();
  RecalcBBox();
}

void TPath::ConvertSelectedNodesToLine() {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) subPaths[i]->ConvertSelectedNodesToLine();
  RecalcBBox();
}

void TPath::ChangeSelectedNodeHandles(int incoming, int outgoing) {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) subPaths[i]->ChangeSelectedNodeHandles(incoming, outgoing);
  RecalcBBox();
}

void TPath::DeleteSelectedNodes() {
  for (int i = GetNumSubPath() - 1; i >= 0; --i) {
    TSubPath *s = subPaths[i].get();
    s->DeleteSelectedNodes();
    // The closing node of a closed sub-path repeats node 0, so its limit is one higher: it goes at
    // 2 nodes or fewer, an open one at 1 or fewer. Going backwards keeps the remaining indices
    // valid.
    if (s->GetNumNodes() <= (s->IsClosed() ? 2 : 1)) removeAt(i);
  }
  RecalcBBox();
}
