// Selection, selected points, smooth and symmetric nodes, dragging, segment
// conversion and node deletion on a sub-path.
#include <cmath>
#include <cstring>
#include <vector>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"
#include "util/gmem.h"

namespace {

// Handles shorter than this (squared for SetSmooth) are left alone.
constexpr double kShortHandleSquared = 0.0001;
// SetSymetric compares plain lengths with this, a limit of 0.0001 units; SetSmooth's squared limit
// of the same value is a length of 0.01.
constexpr double kShortHandle = 0.0001;

TFPoint sub(TFPoint a, TFPoint b) { return {a.x - b.x, a.y - b.y}; }
TFPoint add(TFPoint a, TFPoint b) { return {a.x + b.x, a.y + b.y}; }
TFPoint scale(TFPoint a, double s) { return {a.x * s, a.y * s}; }
double squared(TFPoint a) { return a.x * a.x + a.y * a.y; }
double length(TFPoint a) { return std::sqrt(squared(a)); }
TFPoint polar(double len, double angle) { return {len * std::cos(angle), len * std::sin(angle)}; }
double angleOf(TFPoint v) {
  TRadian r;
  r.set(v.x, v.y);
  return r.angle;
}
// A zero vector has no direction and yields zero instead of a division by zero; a handle placed
// with it lands on its node.
TFPoint unit(TFPoint v) {
  double l = length(v);
  return l > 0 ? scale(v, 1 / l) : TFPoint();
}

// The lower edges belong to the rectangle and the upper ones do not, so a point on the border
// between two adjoining rectangles is in one of them.
bool inRect(const TFRect &r, TFPoint p) { return r.x1 <= p.x && p.x < r.x2 && r.y1 <= p.y && p.y < r.y2; }

TPathNode *newNodes(int n) {
  auto *p = (TPathNode *)gmallocn(n, sizeof(TPathNode));
  memset((void *)p, 0, (size_t)n * sizeof(TPathNode));
  return p;
}

} // namespace

// ---- selection ----

void TSubPath::SelectNode(int on, int index) {
  if (index < 0) return;
  // The closing node of a closed sub-path is turned into node 0, so the joint's selection is kept
  // in one place: with 5 nodes, index 20004 becomes 4 and then 0.
  int i = mapped(index % pathIndexBase);
  if (!valid(i)) return;
  if (on) {
    nodes[i].flags |= nodeSelected;
  } else {
    nodes[i].flags &= (unsigned short)~nodeSelected;
  }
}

// Adds to the selection without clearing it, and counts hits that were already selected. The early
// exit tests the cached bbox, so UpdateBBox must have run since the last edit.
int TSubPath::SelectNodesInRect(TFRect r, const TXFormMatrix *m) {
  if (!XFormedBBox(bbox, m).Intersect(r)) return 0;
  TXFormMatrix id;
  if (!m) m = &id;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (isEnd(i) && inRect(r, m->apply(pt(i)))) {
      nodes[i].flags |= nodeSelected;
      ++n;
    }
  }
  // Node 0 and the closing node share a point and are both hit, so the flag is kept on node 0 and
  // counted once: a closed square of 5 nodes wholly inside returns 4.
  if (closed && count > 1 && selected(count - 1)) {
    nodes[count - 1].flags &= (unsigned short)~nodeSelected;
    if (selected(0)) {
      --n;
    } else {
      nodes[0].flags |= nodeSelected;
    }
  }
  return n;
}

int TSubPath::ToggleNodeSelectionInRect(TFRect r, const TXFormMatrix *m) {
  if (!XFormedBBox(bbox, m).Intersect(r)) return 0;
  TXFormMatrix id;
  if (!m) m = &id;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (isEnd(i) && inRect(r, m->apply(pt(i)))) {
      nodes[i].flags ^= nodeSelected;
      // Nodes switched off are not counted: on an open sub-path, three hits of which one was
      // selected before give 2.
      if (selected(i)) ++n;
    }
  }
  if (closed && count > 1 && selected(count - 1)) {
    nodes[count - 1].flags &= (unsigned short)~nodeSelected;
    if (selected(0)) {
      --n;
    } else {
      nodes[0].flags |= nodeSelected;
    }
  }
  return n;
}

int TSubPath::SelectAllNodes() {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (isEnd(i)) {
      nodes[i].flags |= nodeSelected;
      ++n;
    }
  }
  // Node 0 stands for the joint, so the closing node gives up its flag and its place in the count.
  if (closed && count > 1) {
    nodes[count - 1].flags &= (unsigned short)~nodeSelected;
    --n;
  }
  return n;
}

void TSubPath::ClearSelection() {
  for (int i = 0; i < count; ++i) nodes[i].flags &= (unsigned short)~nodeSelected;
}

// Selected control points count too; MoveSelectedNodesBy depends on this to recognise a single
// selected handle.
int TSubPath::CountSelectedNodes() const {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (!selected(i)) continue;
    if (closed && count > 1 && i == count - 1 && selected(0)) continue;
    ++n;
  }
  return n;
}

// A selected control point is reported as the end node it belongs to. For the last curve of a
// closed sub-path that is the closing node, which mapped turns into node 0.
int TSubPath::GetFirstSelectedNode() const {
  for (int i = 0; i < count; ++i) {
    if (!selected(i)) continue;
    if (type(i) == nodeControl1) return i - 1;
    if (type(i) == nodeControl2) return mapped(i + 1);
    return i;
  }
  return -1;
}

int TSubPath::SelectedControlPoint() const {
  for (int i = 0; i < count; ++i) {
    if (isControl(i) && selected(i)) return i;
  }
  return -1;
}

// ---- selected points ----

namespace {

// The end node a control point belongs to: its curve's start for a first
// control point, its curve's end for a second.
int handleOwner(int i, int type) { return type == nodeControl1 ? i - 1 : i + 1; }

} // namespace

// Lists points in array order under the same test as MoveSelectedPoints, so a caller can read
// them, change them and hand them back by position, provided the selection and withHandles stay
// the same. Counting goes on past room, so a call with a null array gives the size needed.
int TSubPath::GetSelectedPoints(TFPoint *out, int room, int withHandles) const {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    bool listed = selected(i) || (withHandles && isControl(i) && selected(mapped(handleOwner(i, type(i)))));
    if (!listed) continue;
    if (out && n < room) out[n] = pt(i);
    ++n;
  }
  return n;
}

// Moves an end node together with the handles next to it, which keeps their offsets from the node.
// For node 0 of a closed sub-path the closing node and its incoming handle move as well, since
// they belong to the same joint.
void TSubPath::moveEndWithHandles(int i, TFPoint d) {
  auto shift = [&](int j) {
    if (valid(j)) put(j, add(pt(j), d));
  };
  shift(i);
  int t = type(i);
  if (t == nodeCurve && type(i - 1) == nodeControl2) shift(i - 1);
  if (type(i + 1) == nodeControl1) shift(i + 1);
  if (t == nodeMove && closed && count > 1) {
    shift(count - 1);
    if (type(count - 1) == nodeCurve && type(count - 2) == nodeControl2) shift(count - 2);
  }
}

// The boxes are not refreshed here, so the caller has to call UpdateBBox afterwards.
int TSubPath::MoveSelectedPoints(const TFPoint *in, int n, int withHandles) {
  if (!in || n <= 0) return 0;
  int used = 0;
  for (int i = 0; i < count && used < n; ++i) {
    bool listed = selected(i) || (withHandles && isControl(i) && selected(mapped(handleOwner(i, type(i)))));
    if (!listed) continue;
    TFPoint p = in[used++];
    // With handles, the points are final positions and are stored as given. Without them, an end
    // node drags its handles along by the difference, and a selected control point uses up its
    // entry without moving, which keeps input and nodes in step.
    if (withHandles) {
      put(i, p);
    } else if (isEnd(i)) {
      moveEndWithHandles(i, sub(p, pt(i)));
    }
  }
  // The closing node may not have been listed, so it is set back onto node 0 before the smooth
  // nodes are lined up.
  if (closed && count > 1) put(count - 1, pt(0));
  CheckSmoothNodes();
  return used;
}

// ---- pieces around selected runs ----

namespace {

// A sub-path seen as a sequence of nodes: open as it is, closed from a chosen
// node once round (the closing node standing for node 0).
struct NodeSeq {
  const TPathNode *nodes;
  int count;   // real nodes
  bool cyclic; // closed: indices wrap modulo n
  int n;       // distinct nodes of a closed sub-path (count - 1)
  int origin;  // real index of sequence index 0

  // The remainder of a negative number is negative in C++, so it is lifted by n: with n 4 and
  // origin 1, index -3 gives -2 and then real node 2.
  int real(int v) const {
    if (!cyclic) return v;
    int r = (origin + v) % n;
    return r < 0 ? r + n : r;
  }
  bool has(int v) const { return cyclic || (v >= 0 && v < count); }
  // A piece may run through node 0, where its move type would cut the outline. Node 0 with flags
  // 0x49 and a closing node with 0x42 read as 0x4A: node 0's state with the closing segment's
  // type.
  unsigned short flags(int v) const {
    int r = real(v);
    if (!cyclic || r != 0) return nodes[r].flags;
    // Node 0 as the end of the closing segment has the closing node's type.
    return (unsigned short)((nodes[0].flags & 0xF8) | (nodes[count - 1].flags & nodeTypeMask));
  }
  int type(int v) const { return has(v) ? flags(v) & nodeTypeMask : -1; }
  bool sel(int v) const { return has(v) && (flags(v) & nodeSelected); }
  bool isControl(int v) const { return type(v) == nodeControl1 || type(v) == nodeControl2; }
  // An unselected end node at which a piece may end.
  bool canEnd(int v) const {
    if (!has(v) || isControl(v) || sel(v)) return false;
    int t = type(v);
    if (t == nodeCurve) return true;
    if (t != nodeLine) return false;
    // At a smooth node between a line and a curve the curve's handle follows the line, so a piece
    // may not end there and lose that curve.
    return (flags(v) & nodeCorner) || type(v + 1) != nodeControl1;
  }
  // Where the piece of a run starting at the selected node v begins.
  int pieceStart(int v) const {
    // Goes back to the start of the segment that holds v, so the piece begins at an end node.
    // Before a line it also takes in a preceding curve that joins smoothly, because its handle
    // follows the line: a line end at 7 after a smooth curve end at 6 starts the piece at 3.
    switch (type(v)) {
    case nodeLine: {
      int p = v - 1;
      if (type(p) == nodeCurve && !(flags(p) & nodeCorner)) return p - 3;
      return p;
    }
    case nodeCurve: return v - 3;
    case nodeControl1: return v - 1;
    case nodeControl2: return v - 2;
    default: return v;
    }
  }
};

// Both ends are sequence indices and belong to the piece. On a closed sub-path start can be
// negative and end can pass n; real wraps them.
struct Piece {
  int start, end;
};

// Flags come through the sequence, so node 0 inside a piece keeps a line or curve type; the
// piece's first node is then made its move node. The new sub-path is open, owns the array and
// still has default boxes.
TSubPath *copyPiece(const NodeSeq &seq, Piece p) {
  int n = p.end - p.start + 1;
  TPathNode *nodes = newNodes(n);
  for (int v = p.start; v <= p.end; ++v) {
    int r = seq.real(v);
    TPathNode node = seq.nodes[r];
    node.flags = seq.flags(v);
    nodes[v - p.start] = node;
  }
  nodes[0].flags = (unsigned short)((nodes[0].flags & 0xF8) | nodeMove);
  auto *s = new TSubPath;
  s->SetNodes(nodes, n);
  return s;
}

} // namespace

GList *TSubPath::GetSubpathsWithSelectedNodes() const {
  auto *list = new GList();
  // With fewer than two nodes the number of distinct nodes would be 0 or less, and wrapping
  // divides by it.
  if (closed && count < 2) {
    list->append(Dup());
    return list;
  }
  NodeSeq seq{nodes, count, closed != 0, count - 1, 0};
  int last = count - 1;
  if (closed) {
    // Go once round from a node at which a piece can end.
    int z = 0;
    while (z < seq.n && !seq.canEnd(z)) ++z;
    // No node can end a piece, so the whole sub-path is the one piece.
    if (z == seq.n) {
      list->append(Dup());
      return list;
    }
    // Starting at a possible end keeps a run from being split at node 0. Index n is the starting
    // node again, so the last segment of the round is included.
    seq.origin = z;
    last = seq.n;
  }
  std::vector<Piece> pieces;
  for (int v = 0; v <= last;) {
    if (!seq.sel(v)) {
      ++v;
      continue;
    }
    int start = seq.pieceStart(v);
    if (!closed && start < 0) start = 0;
    // A piece runs to the first node that can end it, or to the end of the sequence; the search
    // then resumes behind it, so further selected nodes within the piece start no second one.
    int end = last;
    for (int w = v + 1; w <= last; ++w) {
      if (seq.canEnd(w)) {
        end = w;
        break;
      }
    }
    pieces.push_back({start, end});
    v = end + 1;
  }
  // The first piece can reach back before the origin and overlap the last. With n 8, pieces -3..2
  // and 4..7 overlap because 7 is greater than -3 + 8 = 5, and become 4..10. Pieces that merely
  // share an end node stay apart.
  if (closed && pieces.size() >= 2 && pieces.front().start < 0 && pieces.back().end > pieces.front().start + seq.n) {
    // The last run reaches round into the first piece: one piece of both.
    pieces.back().end = pieces.front().end + seq.n;
    pieces.erase(pieces.begin());
  }
  for (const Piece &p : pieces) {
    // A piece that goes the full way round would meet itself, so a copy of the closed sub-path is
    // returned in its place.
    if (closed && p.end - p.start >= seq.n) {
      list->append(Dup());
      return list;
    }
  }
  for (const Piece &p : pieces) list->append(copyPiece(seq, p));
  return list;
}

// ---- smooth and symmetric nodes ----

void TSubPath::SetSmooth(int on, int index) {
  if (index < 0) return;
  int i = index % pathIndexBase;
  if (!valid(i)) return;
  if (!on) {
    nodes[i].flags |= nodeCorner;
    return;
  }
  // The flag changes before the geometry is looked at, so a node without usable handles is still
  // marked smooth and is lined up by a later CheckSmoothNodes.
  nodes[i].flags &= (unsigned short)~nodeCorner;
  int p = i - 1, n = i + 1;
  // The node before node 0 is count - 2, because count - 1 repeats node 0. The closing node itself
  // leaves at the next test; its handles are handled through node 0.
  if (i == 0) {
    if (!closed || count < 2) return;
    p = count - 2;
  }
  if (n >= count) return;
  bool pc = type(p) == nodeControl2, nc = type(n) == nodeControl1;
  if (!pc && !nc) return;
  TFPoint pi = pt(i), pp = pt(p), pn = pt(n);
  // Very short distances give no dependable direction, so the handles stay where they are.
  if (squared(sub(pi, pp)) <= kShortHandleSquared || squared(sub(pn, pi)) <= kShortHandleSquared) return;
  double dIn = length(sub(pi, pp)), dOut = length(sub(pn, pi));
  if (pc && nc) {
    // Both handles turn parallel to the chord between them and keep their lengths. For a node at
    // (0, 0) with handles (-3, 0) and (0, 4) the chord is (3, 4), so they move to (-1.8, -2.4) and
    // (2.4, 3.2).
    double a = angleOf(sub(pn, pp));
    put(p, sub(pi, polar(dIn, a)));
    put(n, add(pi, polar(dOut, a)));
  } else if (pc) {
    // The other side is a straight segment whose far point is a node, so the handle alone is
    // turned into the line's direction.
    put(p, sub(pi, scale(unit(sub(pn, pi)), dIn)));
  } else {
    put(n, add(pi, scale(unit(sub(pi, pp)), dOut)));
  }
}

void TSubPath::SetSymetric(int on, int index) {
  if (index < 0) return;
  int i = index % pathIndexBase;
  if (!valid(i)) return;
  if (!on) {
    nodes[i].flags &= (unsigned short)~nodeSymmetric;
    return;
  }
  nodes[i].flags |= nodeSymmetric;
  int p = i - 1, n = i + 1;
  if (i == 0) p = closed && count >= 2 ? count - 2 : -1;
  if (type(p) != nodeControl2 || type(n) != nodeControl1) return;
  TFPoint pi = pt(i), pp = pt(p), pn = pt(n);
  double dIn = length(sub(pi, pp)), dOut = length(sub(pn, pi));
  // Written as a negated test so that lengths that are not numbers are turned away too; it also
  // guards the divisions below.
  if (!(dIn > kShortHandle && dOut > kShortHandle)) return;
  // Directions stay and both lengths become the mean: handles of 2 and 6 units both end up 4 long.
  double avg = (dIn + dOut) / 2;
  put(p, sub(pi, scale(sub(pi, pp), avg / dIn)));
  put(n, add(pi, scale(sub(pn, pi), avg / dOut)));
}

void TSubPath::CheckSmoothNodes() {
  for (int i = 0; i < count; ++i) {
    if (isEnd(i) && !(nodes[i].flags & nodeCorner)) SetSmooth(1, i);
  }
}

// Meant to run after CheckSmoothNodes: that pass turns handles and keeps their lengths, this one
// changes lengths and keeps directions, so neither undoes the other. Node 0 is a move node, so its
// incoming curve is found through the closing node.
void TSubPath::CheckSymetricNodes() {
  for (int i = 0; i < count - 1; ++i) {
    if (!(nodes[i].flags & nodeSymmetric)) continue;
    bool curveIn = type(i) == nodeCurve || (i == 0 && closed && type(count - 1) == nodeCurve);
    if (curveIn && type(i + 1) == nodeControl1) SetSymetric(1, i);
  }
}

TFRect TSubPath::MakeSelectedNodesSmooth(int on) {
  for (int i = 0; i < count - 1; ++i) {
    if (!selected(i)) continue;
    int t = type(i);
    // A selected handle stands for its end node, and mapped takes the closing node to node 0,
    // where both handles of the joint can be reached.
    SetSmooth(on, t == nodeControl1 ? i - 1 : t == nodeControl2 ? mapped(i + 1) : i);
  }
  return UpdateBBox();
}

TFRect TSubPath::MakeSelectedNodesSymetric(int on) {
  for (int i = 0; i < count - 1; ++i) {
    if (!selected(i)) continue;
    int t = type(i);
    SetSymetric(on, t == nodeControl1 ? i - 1 : t == nodeControl2 ? mapped(i + 1) : i);
  }
  return UpdateBBox();
}

// ---- dragging ----

TFRect TSubPath::MoveControlPoint(int index, TFPoint delta) {
  if (index < 0) return bbox;
  int i = index % pathIndexBase;
  if (!isControl(i)) return bbox;
  // e is the end node that owns the dragged handle; f and n are its array neighbours, and for node
  // 0 of a closed sub-path f lies before the closing node.
  int e = mapped(type(i) == nodeControl1 ? i - 1 : i + 1);
  if (!valid(e)) return bbox;
  int f = e - 1, n = e + 1;
  if (e == 0) f = closed && count >= 2 ? count - 2 : -1;
  if (n >= count) n = -1;
  // At a free end of an open sub-path there is no opposite side to adjust, so the handle simply
  // moves.
  if (f < 0 || n < 0) {
    put(i, add(pt(i), delta));
  } else {
    TFPoint pe = pt(e);
    // The drag is applied to the neighbour that is being moved, so the vectors below already
    // describe the new position.
    TFPoint pf = f == i ? add(pt(f), delta) : pt(f);
    TFPoint pn = n == i ? add(pt(n), delta) : pt(n);
    TFPoint vIn = sub(pe, pf), vOut = sub(pn, pe);
    double lIn = length(vIn), lOut = length(vOut), aIn = angleOf(vIn), aOut = angleOf(vOut);
    bool fc = type(f) == nodeControl2, nc = type(n) == nodeControl1;
    bool smooth = !(nodes[e].flags & nodeCorner);
    TFPoint newF = pf, newN = pn;
    if (fc && nc) {
      bool movedIn = f == i;
      // The dragged handle leads: a symmetric node passes its length to the other handle, a smooth
      // one its direction. With both set and the node at (0, 0), dragging the incoming handle to
      // (-2, 0) puts the outgoing one at (2, 0).
      if (nodes[e].flags & nodeSymmetric) {
        if (movedIn) {
          lOut = lIn;
        } else {
          lIn = lOut;
        }
      }
      if (smooth) {
        if (movedIn) {
          aOut = aIn;
        } else {
          aIn = aOut;
        }
      }
      newF = sub(pe, polar(lIn, aIn));
      newN = add(pe, polar(lOut, aOut));
    } else if (fc) {
      // Opposite a straight segment a smooth handle stays on that segment's extension, so the drag
      // changes its length but not its direction.
      newF = smooth ? sub(pe, scale(unit(sub(pt(n), pe)), lIn)) : sub(pe, vIn);
    } else if (nc) {
      newN = smooth ? add(pe, scale(unit(sub(pe, pt(f))), lOut)) : add(pe, vOut);
    }
    if (fc) put(f, newF);
    if (nc) put(n, newN);
  }
  CheckSmoothNodes();
  CheckSymetricNodes();
  return UpdateBBox();
}

void TSubPath::MoveSelectedNodesBy(TFPoint delta) {
  int n = CountSelectedNodes();
  if (n == 0) return;
  // A single selected handle is dragged by itself. In the general case below control points are
  // skipped, since they travel with their end nodes and would otherwise move twice.
  if (n == 1) {
    int c = SelectedControlPoint();
    if (c >= 0) {
      MoveControlPoint(c, delta);
      return;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (selected(i) && isEnd(i)) moveEndWithHandles(i, delta);
  }
  CheckSmoothNodes();
  CheckSymetricNodes();
  UpdateBBox();
}

// ---- converting segments ----

void TSubPath::ConvertSelectedNodesToLine() {
  if (count < 2) return;
  // A segment is judged by its end node; mapped makes the closing segment follow the selection of
  // node 0.
  auto converted = [this](int k) { return k >= 3 && type(k) == nodeCurve && selected(mapped(k)); };
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || converted(i);
  if (!any) return;
  TPathNode *out = newNodes(count);
  int w = 0;
  for (int i = 0; i < count; ++i) {
    // The two control points are dropped by looking ahead to their curve's end, so move, control
    // 1, control 2, curve becomes move, line. The output cannot outgrow count slots.
    if (type(i) == nodeControl1 && converted(i + 2)) continue;
    if (type(i) == nodeControl2 && converted(i + 1)) continue;
    out[w] = nodes[i];
    if (converted(i)) out[w].flags = (unsigned short)((out[w].flags & 0xF8) | nodeLine);
    ++w;
  }
  replaceNodes(out, w, w);
  CheckSmoothNodes();
  CheckSymetricNodes();
  UpdateBBox();
}

void TSubPath::ConvertSelectedNodesToCurve() {
  if (count < 2) return;
  auto converted = [this](int k) { return k >= 1 && type(k) == nodeLine && selected(mapped(k)); };
  int extra = 0;
  for (int i = 0; i < count; ++i) extra += converted(i) ? 2 : 0;
  if (extra == 0) return;
  if (count + extra > maxSubPathNodes) {
    reportOverflow();
    return;
  }
  int n = count + extra;
  TPathNode *out = newNodes(n);
  int w = 0;
  for (int i = 0; i < count; ++i) {
    if (converted(i)) {
      // Control points at one and two thirds leave the shape as it was: a line from (0, 0) to (9,
      // 3) gets (3, 1) and (6, 2).
      TFPoint s = pt(i - 1), e = pt(i), third = scale(sub(e, s), 1.0 / 3);
      TFPoint c1 = add(s, third), c2 = sub(e, third);
      out[w++] = {c1.x, c1.y, nodeControl1};
      out[w++] = {c2.x, c2.y, nodeControl2};
      out[w] = nodes[i];
      // The closing node can receive the selection bit here on behalf of node 0; UpdateBBox below
      // moves it back there.
      out[w++].flags = (unsigned short)((nodes[i].flags & 0xF0) | nodeSelected | nodeCurve);
    } else {
      out[w++] = nodes[i];
    }
  }
  replaceNodes(out, w, n);
  CheckSmoothNodes();
  CheckSymetricNodes();
  UpdateBBox();
}

// For either side 0 pulls the handles in, 1 adds missing ones and a negative value leaves them
// alone. The segments are planned first and written afterwards, so an overflow is found before the
// node array is touched.
TFRect TSubPath::ChangeSelectedNodeHandles(int incoming, int outgoing) {
  if (count < 2) return UpdateBBox();
  struct Seg {
    int end;
    bool curve;
    TFPoint c1, c2;
  };
  std::vector<Seg> segs;
  int total = 1;
  TBezierCurve c;
  for (int k = 1; k < count; ++k) {
    if (!segment(k, &c)) continue;
    int s = type(k) == nodeCurve ? k - 3 : k - 1;
    TFPoint S = pt(s), E = pt(k), third = scale(sub(E, S), 1.0 / 3);
    bool startSel = selected(s), endSel = selected(mapped(k));
    // The plan starts as a straight segment and becomes a curve below if a handle remains.
    Seg g{k, false, S, E};
    if (c.IsLine()) {
      bool out = outgoing > 0 && startSel, in = incoming > 0 && endSel;
      // A side without a handle gets its control point on its own end node: from (0, 0) to (9, 0),
      // with just an outgoing handle asked for, the control points are (3, 0) and (9, 0).
      if (out || in) g = {k, true, out ? add(S, third) : S, in ? sub(E, third) : E};
    } else if (!(incoming == 0 && outgoing == 0 && endSel)) {
      TFPoint c1 = pt(k - 2), c2 = pt(k - 1);
      if (outgoing == 0 && startSel) c1 = S;
      if (incoming == 0 && endSel) c2 = E;
      // A handle less than one unit from its node counts as missing and is moved out by a third of
      // the segment.
      if (outgoing == 1 && startSel && GetDist(c1, S) < 1) c1 = add(c1, third);
      if (incoming == 1 && endSel && GetDist(c2, E) < 1) c2 = sub(c2, third);
      // With both control points within one unit of their ends the segment turns back into a line,
      // provided one of its end nodes is selected.
      bool flat = (startSel || endSel) && GetDist(c1, S) < 1 && GetDist(c2, E) < 1;
      if (!flat) g = {k, true, c1, c2};
    }
    segs.push_back(g);
    total += g.curve ? 3 : 1;
  }
  if (total > maxSubPathNodes) {
    reportOverflow();
    return bbox;
  }
  TPathNode *out = newNodes(total);
  int w = 0;
  out[w++] = {nodes[0].x, nodes[0].y, (unsigned short)((nodes[0].flags & 0xF8) | nodeMove)};
  for (const Seg &g : segs) {
    unsigned short keep = nodes[g.end].flags & 0xF8;
    if (g.curve) {
      out[w++] = {g.c1.x, g.c1.y, nodeCorner | nodeControl1};
      out[w++] = {g.c2.x, g.c2.y, nodeCorner | nodeControl2};
      out[w++] = {nodes[g.end].x, nodes[g.end].y, (unsigned short)(keep | nodeCurve)};
    } else {
      out[w++] = {nodes[g.end].x, nodes[g.end].y, (unsigned short)(keep | nodeLine)};
    }
  }
  replaceNodes(out, w, w);
  CheckSmoothNodes();
  CheckSymetricNodes();
  return UpdateBBox();
}

// ---- deleting ----

void TSubPath::DeleteSelectedNodes() {
  if (count == 0) return;
  // The marks are kept apart from the node flags, so the closing node can be marked for deletion
  // along with node 0.
  std::vector<char> sel(count);
  for (int i = 0; i < count; ++i) sel[i] = selected(i) ? 1 : 0;
  // A selected node 0 of a closed sub-path takes the closing node along.
  bool wrap = closed && count > 1 && sel[0];
  if (wrap) sel[count - 1] = 1;
  int slots = count;
  TPathNode *out = newNodes(slots);
  int w = 0;
  // Replacing a run can add control points where there was a line, so writing is held to the size
  // of the array.
  auto emit = [&](TPathNode node) {
    if (w < slots) out[w++] = node;
  };
  int lastKept = -1, firstKept = -1;
  int i = 0;
  while (i < count) {
    // Control points are written before it is known whether their curve's end node survives; a run
    // starting at a curve end takes them back below.
    if (isControl(i) || !sel[i]) {
      emit(nodes[i]);
      if (isEnd(i)) {
        lastKept = i;
        if (firstKept < 0) firstKept = i;
      }
      ++i;
      continue;
    }
    // A deleted run from the selected end node d to the next kept end node k.
    int d = i;
    // Holds when the run starts at a curve whose start node was kept, so that the last two written
    // nodes are that curve's control points.
    bool curveRun = type(d) == nodeCurve && d >= 3 && w >= 2 && type(d - 2) == nodeControl1 &&
                    type(d - 1) == nodeControl2 && lastKept == d - 3;
    TPathNode c1Slot{}, c2Slot{};
    if (curveRun) {
      c1Slot = out[w - 2];
      c2Slot = out[w - 1];
      w -= 2;
    }
    int k = d + 1;
    while (k < count && (isControl(k) || sel[k])) ++k;
    // Nothing is kept behind this run, so the tail just falls away.
    if (k >= count) break;
    // The run began at the start, so k becomes the first node; it is given the move type after the
    // loop.
    if (lastKept < 0) {
      emit(nodes[k]);
      firstKept = k;
    } else {
      bool curveIn = type(k - 1) == nodeControl2;
      if (curveRun || curveIn) {
        // One curve replaces the run, with the first handle of the first deleted curve and the
        // second handle of the curve into k, so both kept ends keep their directions. With a curve
        // end at 3 deleted between 0 and 6, nodes 0, 1, 5 and 6 remain. A side that was straight
        // gets its control point on the kept node.
        TFPoint a = curveRun ? TFPoint{c1Slot.x, c1Slot.y} : pt(lastKept);
        TFPoint b = curveIn ? pt(k - 1) : pt(k);
        emit({a.x, a.y, (unsigned short)(curveRun ? (c1Slot.flags & 0xF8) | nodeControl1 : nodeControl1)});
        emit({b.x, b.y, (unsigned short)(curveRun ? (c2Slot.flags & 0xF8) | nodeControl2 : nodeControl2)});
        emit({nodes[k].x, nodes[k].y, nodeCurve});
      } else {
        emit({nodes[k].x, nodes[k].y, (unsigned short)((nodes[k].flags & 0xF8) | nodeLine)});
      }
    }
    lastKept = k;
    i = k + 1;
  }
  // The closing node went with node 0, so a new one is needed: a closed square of nodes 0 to 4
  // without node 0 becomes 1, 2, 3, 1.
  if (wrap && firstKept >= 0 && lastKept >= 0 && w > 0) {
    // The closing segment from the last kept end node back to the first.
    bool curveOut = type(lastKept + 1) == nodeControl1, curveIn = type(firstKept - 1) == nodeControl2;
    if (curveOut || curveIn) {
      TFPoint a = curveOut ? pt(lastKept + 1) : pt(lastKept);
      TFPoint b = curveIn ? pt(firstKept - 1) : pt(firstKept);
      emit({a.x, a.y, nodeControl1});
      emit({b.x, b.y, nodeControl2});
      emit({nodes[firstKept].x, nodes[firstKept].y, nodeCurve});
    } else {
      emit({nodes[firstKept].x, nodes[firstKept].y, (unsigned short)((nodes[firstKept].flags & 0xF8) | nodeLine)});
    }
  }
  // The code above reads old nodes by their old indices, so the array is exchanged after the last
  // of those reads.
  replaceNodes(out, w, slots);
  if (count > 0) nodes[0].flags = (unsigned short)((nodes[0].flags & 0xF8) | nodeMove);
  if (closed) Close(1);
  UpdateBBox();
  ClearSelection();
}
