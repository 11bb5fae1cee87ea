// Reversing, joining, cutting out, breaking, connecting, inserting nodes,
// splitting, cutting by a line and removing short segments.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Geometry/PathLib/TBezierCurve.h"
#include "Geometry/PathLib/TSubPath.h"
#include "util/GList.h"
#include "util/gmem.h"

namespace {

// Joints that bend by at most this many degrees become smooth.
constexpr double kSmoothJointDegrees = 3;
// Crossings this close to a segment's ends land on the end node.
constexpr double kEndT = 0.01;

// The array is zeroed and passes to the sub-path through SetNodes or replaceNodes; the functions
// here do not free it.
TPathNode *newNodes(int n) {
  auto *p = (TPathNode *)gmallocn(n, sizeof(TPathNode));
  memset((void *)p, 0, (size_t)n * sizeof(TPathNode));
  return p;
}

double angleOf(TFPoint a, TFPoint b) { return GetTangent(a, b).angle; }

// Ends s with piece (whose first point is s's last) and frees the piece.
void join(TSubPath *s, TSubPath *piece) {
  // The arguments 1 and 0 attach the start of piece to the end of s without reversing either. The
  // shared point is stored once.
  if (piece) s->Merge(piece, 1, 0);
  delete piece;
}

} // namespace

// Swaps the node order, then rewrites the type in the low three flag bits, since each segment now
// runs the other way. The two control types trade places and the other flag bits stay with their
// node.
void TSubPath::Reverse() {
  for (int i = 0; i < count / 2; ++i) std::swap(nodes[i], nodes[count - 1 - i]);
  for (int i = 0; i < count; ++i) {
    int t = type(i), nt;
    if (i == 0) {
      nt = nodeMove;
    } else if (t == nodeControl2) {
      nt = nodeControl1;
    } else if (t == nodeControl1) {
      nt = nodeControl2;
    } else {
      // The previous node already has its new type, as the loop runs upward. A node after a second
      // control point therefore ends a curve, and any other ends a line.
      nt = type(i - 1) == nodeControl2 ? nodeCurve : nodeLine;
    }
    nodes[i].flags = (unsigned short)((nodes[i].flags & 0xF8) | nt);
  }
  if (closed) Close(1);
}

// a and b pick the ends that meet: above 0 is the last node, 0 the first. other may be reversed in
// the process, but it stays the caller's to delete. Passing the sub-path itself closes it.
TFRect TSubPath::Merge(TSubPath *other, int a, int b) {
  if (!other || a < 0 || b < 0) return bbox;
  int j;
  if (other == this) {
    if (count == 0) return UpdateBBox();
    put(count - 1, pt(0));
    Close(1);
    j = 0;
  } else {
    if (count == 0 || other->count == 0) return UpdateBBox();
    // The meeting point is counted once: 4 nodes and 3 nodes make 6, with the joint at index 3.
    int n = count + other->count - 1;
    if (n > maxSubPathNodes) {
      reportOverflow();
      return bbox;
    }
    // Two ends or two starts can only be chained after one side is turned round.
    if ((a > 0) == (b > 0)) other->Reverse();
    TPathNode *out = newNodes(n);
    const TSubPath *head = a > 0 ? this : other, *tail = a > 0 ? other : this;
    memcpy((void *)out, head->nodes, (size_t)head->count * sizeof(TPathNode));
    memcpy((void *)(out + head->count), tail->nodes + 1, (size_t)(tail->count - 1) * sizeof(TPathNode));
    j = head->count - 1;
    replaceNodes(out, n, n);
  }
  // In a closed outline the last node lies on node 0, so the neighbour before the joint is count -
  // 2.
  int prev = j == 0 && closed ? count - 2 : j - 1, next = j + 1;
  if (valid(prev) && valid(next) && (type(prev) == nodeControl2 || type(next) == nodeControl1)) {
    TRadian in{angleOf(pt(prev), pt(j))}, out{angleOf(pt(j), pt(next))};
    // Compares the directions into and out of the joint: 10 and 12 degrees differ by 2 and become
    // smooth, 10 and 20 become a corner. Joints with no control point beside them keep their
    // flags.
    double turn = std::fabs((in - out).angle) * 180 / kPi;
    SetSmooth(turn <= kSmoothJointDegrees ? 1 : 0, j);
  }
  return UpdateBBox();
}

// Removes an inclusive range after clamping it: with 6 nodes, deleting 2..3 moves nodes 4 and 5
// down and clears the two freed slots. Neither the box nor the neighbouring node types are
// updated, so callers must leave whole segments and refresh the box.
void TSubPath::DeleteFromIndex(int first, int last) {
  if (first < 0) first = 0;
  if (last > count - 1) last = count - 1;
  if (first > last) return;
  int n = last - first + 1;
  memmove((void *)(nodes + first), nodes + last + 1, (size_t)(count - last - 1) * sizeof(TPathNode));
  count -= n;
  memset((void *)(nodes + count), 0, (size_t)n * sizeof(TPathNode));
}

// Copies the nodes first..last into a new sub-path that the caller owns. A closed outline may run
// past its start, and first equal to last gives the entire outline opened at that node.
TSubPath *TSubPath::BreakFromIndex(int first, int last) const {
  if (first < 0 || last < 0 || count == 0) return nullptr;
  first %= pathIndexBase;
  last %= pathIndexBase;
  if (first >= count) return nullptr;
  if (last >= count) last = count - 1;
  std::vector<int> src;
  if (!closed || count < 2) {
    for (int k = first; k <= last; ++k) src.push_back(k);
  } else {
    int n = count - 1;
    if (first >= last) last += n;
    // With 5 nodes, n is 4 and the range 3..1 becomes 3, 4, 5, which picks nodes 3, 4 and 1. The
    // closing node is taken instead of node 0 because it carries the type of the segment ending
    // there, while node 0 is only a move.
    for (int k = first; k <= last; ++k) src.push_back(k % n == 0 ? count - 1 : k % n);
  }
  if (src.empty()) return nullptr;
  int n = (int)src.size();
  TPathNode *out = newNodes(n);
  for (int k = 0; k < n; ++k) out[k] = nodes[src[k]];
  out[0].flags = (unsigned short)((out[0].flags & 0x98) | nodeCorner | nodeMove);
  out[n - 1].flags = (unsigned short)((out[n - 1].flags & ~nodeSymmetric) | nodeCorner);
  auto *s = new TSubPath;
  s->SetNodes(out, n);
  return s;
}

// Splits along a straight line between nodes a and b and returns two new sub-paths. Joining the
// two ends of an open path closes this one in place and returns null, so null does not always mean
// that nothing happened.
GList *TSubPath::DivideFromIndex(int a, int b) {
  if (a < 0 || b < 0) return nullptr;
  a %= pathIndexBase;
  b %= pathIndexBase;
  if (!(a < b && b < count)) return nullptr;
  if (!closed && a == 0 && b == count - 1) {
    ClosePath();
    return nullptr;
  }
  TSubPath *first = BreakFromIndex(a, b);
  first->ClosePath();
  TSubPath *second;
  if (closed) {
    // The second piece runs from b through the start of the outline and on to a.
    second = BreakFromIndex(b, a);
    second->ClosePath();
  } else {
    // The rest: up to a, straight across to b, then on from b.
    int n = (a + 1) + 1 + (count - 1 - b);
    TPathNode *out = newNodes(n);
    memcpy((void *)out, nodes, (size_t)(a + 1) * sizeof(TPathNode));
    // Node b is now reached straight from a, so it becomes a line node. With 6 nodes, a = 1 and b
    // = 3, the rest holds nodes 0, 1, 3, 4 and 5.
    out[a + 1] = {nodes[b].x, nodes[b].y, nodeCorner | nodeLine};
    if (b < count - 1) memcpy((void *)(out + a + 2), nodes + b + 1, (size_t)(count - 1 - b) * sizeof(TPathNode));
    second = new TSubPath;
    second->SetNodes(out, n);
  }
  auto *list = new GList();
  list->append(first);
  list->append(second);
  return list;
}

GList *TSubPath::BreakAtSelectedNodes() {
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || selected(i);
  if (!any) return nullptr;
  std::vector<int> cuts;
  if (!closed) {
    // The ends of an open path are cuts in any case, so their selection is cleared, in this
    // sub-path as well.
    nodes[0].flags &= (unsigned short)~nodeSelected;
    nodes[count - 1].flags &= (unsigned short)~nodeSelected;
    cuts.push_back(0);
    for (int i = 1; i < count - 1; ++i) {
      if (isEnd(i) && selected(i)) cuts.push_back(i);
    }
    cuts.push_back(count - 1);
  } else {
    for (int i = 0; i < count - 1; ++i) {
      // Node 0 and the closing node are one point, so selecting either cuts there.
      if (isEnd(i) && (selected(i) || (i == 0 && selected(count - 1)))) cuts.push_back(i);
    }
    if (cuts.empty()) return nullptr;
    // With a single selected node this makes the pair (i, i), for which BreakFromIndex returns the
    // whole outline opened at i.
    cuts.push_back(cuts.front()); // round to the first again
  }
  auto *list = new GList();
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    TSubPath *piece = BreakFromIndex(cuts[i], cuts[i + 1]);
    if (!piece) continue;
    // A cut node is the end of one piece and the start of the next; only the start stays selected.
    piece->nodes[piece->count - 1].flags &= (unsigned short)~nodeSelected;
    if (!closed && i == 0) piece->nodes[0].flags &= (unsigned short)~nodeSelected;
    list->append(piece);
  }
  return list;
}

// Needs exactly one selected end node on each sub-path, or two on this one when other is null or
// the same. With two sub-paths the result is built from copies and the caller owns the returned
// list.
GList *TSubPath::ConnectSelectedNodes(TSubPath *other) {
  auto selectedEnds = [](const TSubPath *s) {
    std::vector<int> v;
    int last = s->closed ? s->count - 1 : s->count;
    for (int i = 0; i < last; ++i) {
      if (s->isEnd(i) && s->selected(i)) v.push_back(i);
    }
    return v;
  };
  std::vector<int> mine = selectedEnds(this);
  if (!other || other == this) {
    if (mine.size() != 2) return nullptr;
    return DivideFromIndex(mine[0], mine[1]);
  }
  std::vector<int> theirs = selectedEnds(other);
  if (mine.size() != 1 || theirs.size() != 1) return nullptr;
  int c = mine[0], e = theirs[0], last = count - 1, oLast = other->count - 1;
  TFPoint pc = pt(c), pe = other->pt(e);
  // A closed outline opened at a node, from that node round to it again.
  auto around = [](const TSubPath *s, int i) { return s->BreakFromIndex(i, i); };
  auto *list = new GList();
  TSubPath *s;
  if (closed && other->closed) {
    s = around(this, c);
    // The line ends on the point where the next piece begins, which join requires.
    s->LineTo(pe);
    join(s, around(other, e));
    s->ClosePath();
  } else if (closed) {
    if (e == 0) {
      s = around(this, c);
      s->LineTo(pe);
      join(s, other->Dup());
    } else if (e == oLast) {
      s = other->Dup();
      s->LineTo(pc);
      join(s, around(this, c));
    } else {
      // A closed outline meets an inner node of an open path: go up to the node, across, round the
      // outline, back across and on along the rest.
      s = other->BreakFromIndex(0, e);
      s->LineTo(pc);
      join(s, around(this, c));
      s->LineTo(pe);
      join(s, other->BreakFromIndex(e, oLast));
    }
  } else if (other->closed) {
    if (c == 0) {
      s = around(other, e);
      s->LineTo(pc);
      join(s, Dup());
    } else if (c == last) {
      s = Dup();
      s->LineTo(pe);
      join(s, around(other, e));
    } else {
      s = BreakFromIndex(0, c);
      s->LineTo(pe);
      join(s, around(other, e));
      s->LineTo(pc);
      join(s, BreakFromIndex(c, last));
    }
  } else if ((c == 0 || c == last) && (e == 0 || e == oLast)) {
    s = Dup();
    // The new line must leave from the end of s and arrive at the start of o, so each side is
    // reversed when its selected node is at the wrong end.
    if (c == 0 && last > 0) s->Reverse();
    s->LineTo(pe);
    TSubPath *o = other->Dup();
    if (e == oLast && oLast > 0) o->Reverse();
    join(s, o);
  } else {
    // Where an inner node is involved, two paths come out. With nodes 0..4 joined at 2 to nodes
    // 0..3 at 1, they run 0, 1, 2, 1, 0 and 4, 3, 2, 1, 2, 3.
    s = BreakFromIndex(0, c);
    s->LineTo(pe);
    TSubPath *o = other->BreakFromIndex(0, e);
    o->Reverse();
    join(s, o);
    list->append(s);
    s = BreakFromIndex(c, last);
    s->Reverse();
    s->LineTo(pe);
    join(s, other->BreakFromIndex(e, oLast));
  }
  list->append(s);
  return list;
}

// Inserts a node at parameter t of the segment ending at k and returns its index, which is k
// again, while the old end node moves up. It returns -1 and changes nothing if k ends no segment
// or the node limit would be passed.
int TSubPath::AddNodeAtPosition(TFPoint pos) {
  int k = PositionIndex(pos.x);
  if (k < 0) return -1;
  k %= pathIndexBase;
  double t = pos.y;
  int tk = type(k);
  if (tk == nodeLine && k >= 1) {
    if (count + 1 > maxSubPathNodes) {
      reportOverflow();
      return -1;
    }
    TFPoint p = GetPtAt(t, pt(k - 1), pt(k));
    TPathNode *out = newNodes(count + 1);
    memcpy((void *)out, nodes, (size_t)k * sizeof(TPathNode));
    out[k] = {p.x, p.y, (unsigned short)((nodes[k].flags & 0xF8) | nodeLine)};
    memcpy((void *)(out + k + 1), nodes + k, (size_t)(count - k) * sizeof(TPathNode));
    replaceNodes(out, count + 1, count + 1);
    UpdateBBox();
    SelectNode(1, k);
    return k;
  }
  if (tk == nodeCurve && k >= 3) {
    if (count + 3 > maxSubPathNodes) {
      reportOverflow();
      return -1;
    }
    TBezierCurve a, b;
    TBezierCurve(pt(k - 3), pt(k - 2), pt(k - 1), pt(k)).SplitAtT(t, &a, &b);
    unsigned short f = nodes[k].flags;
    TPathNode *out = newNodes(count + 3);
    // The two old control points are dropped and five nodes written in their place: both handles
    // of the first half, the new node and both handles of the second. For k = 3 the old end moves
    // to 6.
    memcpy((void *)out, nodes, (size_t)(k - 2) * sizeof(TPathNode));
    out[k - 2] = {a.p1.x, a.p1.y, (unsigned short)((f & 0xF0) | nodeSelected | nodeControl1)};
    out[k - 1] = {a.p2.x, a.p2.y, (unsigned short)((f & 0xF0) | nodeControl2)};
    out[k] = {a.p3.x, a.p3.y, (unsigned short)((f & 0x98) | nodeCurve)};
    out[k + 1] = {b.p1.x, b.p1.y, (unsigned short)((f & 0xF0) | nodeControl1)};
    out[k + 2] = {b.p2.x, b.p2.y, (unsigned short)((f & 0xF0) | nodeControl2)};
    memcpy((void *)(out + k + 3), nodes + k, (size_t)(count - k) * sizeof(TPathNode));
    replaceNodes(out, count + 3, count + 3);
    UpdateBBox();
    return k;
  }
  return -1;
}

// Returns only the part from the start up to pos, rebuilt by drawing calls, so node flags such as
// selection are not copied over.
TSubPath *TSubPath::SplitAtPosition(TFPoint pos) const {
  int k = PositionIndex(pos.x);
  if (k < 0 || count == 0) return nullptr;
  k %= pathIndexBase;
  if (k >= count) return nullptr;
  double t = pos.y;
  auto *s = new TSubPath;
  s->MoveTo(pt(0));
  for (int j = 1; j < k; ++j) {
    if (type(j) == nodeLine) {
      s->LineTo(pt(j));
    } else if (type(j) == nodeCurve && j >= 3) {
      s->CurveTo(pt(j - 2), pt(j - 1), pt(j));
    }
  }
  if (type(k) == nodeLine && k >= 1) {
    s->LineTo(GetPtAt(t, pt(k - 1), pt(k)));
  } else if (type(k) == nodeCurve && k >= 3) {
    TBezierCurve first, second;
    TBezierCurve(pt(k - 3), pt(k - 2), pt(k - 1), pt(k)).SplitAtT(t, &first, &second);
    s->CurveTo(first.p1, first.p2, first.p3);
  }
  return s;
}

// Inserts and selects nodes where the line crosses the sub-path. The line and the segments are
// both mapped by m for the test. The return value counts inserted nodes only, not existing ones
// that were merely selected.
int TSubPath::CutByLine(TFPoint a, TFPoint b, const TXFormMatrix *m) {
  TXFormMatrix id;
  if (!m) m = &id;
  TFPoint la = m->apply(a), lb = m->apply(b);
  // The previous crossing, in the same (mapped) space as the line.
  TFPoint prev{-1, -1};
  int inserted = 0;
  // Every step selects a node, inserts one (bounded by the node limit) or
  // moves on; the bound only guards against malformed node arrays.
  long steps = 0, maxSteps = 8L * maxSubPathNodes;
  for (int k = 1; k < count && steps < maxSteps; ++steps) {
    TBezierCurve c;
    if (!segment(k, &c, m)) {
      ++k;
      continue;
    }
    double t = c.GetTIntersectedWithLine(la, lb, prev);
    if (!(t >= 0)) {
      ++k;
      continue;
    }
    int s = type(k) == nodeCurve ? k - 3 : k - 1;
    if (t < kEndT) {
      // The first time, the start node is selected and the segment searched again with prev at
      // that node, since it may cross the line further on. Once the node is selected, a repeated
      // hit there moves on instead of looping.
      if (!selected(mapped(s))) {
        SelectNode(1, s);
        prev = m->apply(pt(s));
        continue; // the same segment once more, from its start
      }
      ++k;
      continue;
    }
    if (t > 1 - kEndT) {
      SelectNode(1, k);
      prev = m->apply(pt(k));
      ++k;
      continue;
    }
    int r = AddNodeAtPosition({(double)k, t});
    if (r < 0) {
      ++k;
      continue;
    }
    ++inserted;
    prev = m->apply(pt(r));
    // The search goes on in the second half of the split segment, as a curve can cross the line
    // more than once.
    k = r + 1;
  }
  return inserted;
}

// Merges the ends of each segment shorter than length into their midpoint. With points at 0, 1 and
// 10 and a limit of 2, the first two become 0.5 and the remaining 9.5 is kept.
void TSubPath::RemoveOverlappedNodes(double length) {
  if (count < 2) return;
  bool removed = false;
  for (int i = 1; i < count;) {
    int s;
    double len;
    if (type(i) == nodeCurve && i >= 3) {
      s = i - 3;
      len = GetCurveLength(pt(i - 3), pt(i - 2), pt(i - 1), pt(i), 0);
    } else if (type(i) == nodeLine) {
      s = i - 1;
      len = GetDist(pt(s), pt(i));
    } else {
      ++i;
      continue;
    }
    if (!(len < length)) {
      ++i;
      continue;
    }
    TFPoint mid{(nodes[s].x + nodes[i].x) / 2, (nodes[s].y + nodes[i].y) / 2};
    // Must be read before the deletion, which changes count.
    bool wasClosing = closed && i == count - 1;
    put(s, mid);
    nodes[s].flags = (unsigned short)((nodes[s].flags | nodeCorner) & ~nodeSymmetric);
    DeleteFromIndex(s + 1, i);
    if (closed) {
      // Node 0 and the closing node stay on one point.
      if (wasClosing) put(0, mid);
      if (s == 0) put(count - 1, mid);
    }
    removed = true;
    // Looks next at the segment leaving the merged node, whose length has just changed, so a run
    // of short segments collapses step by step.
    i = s + 1;
  }
  if (removed) UpdateBBox();
}
