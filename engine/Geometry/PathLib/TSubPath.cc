/*
 * Keeps a sub-path as one growable node array and builds, closes, walks, transforms and bounds it.
 * Drawing calls first ask reserve for room and then write through addNode; a curve takes three
 * consecutive slots, control 1, control 2 and end, and the index steps of 1, 2 and 3 depend on
 * that layout. A closed sub-path ends in a node that repeats node 0, which the walking and
 * bounding code treats as the same point. Drawing, the setters and Append leave the cached boxes
 * as they were, so UpdateBBox has to run before the boxes are read again.
 */
#include "Geometry/PathLib/TSubPath.h"

#include <cmath>
#include <cstring>

#include "Geometry/PathLib/TBezierCurve.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

constexpr int kInitialSlots = 32;
constexpr int kGrowSlots = 32;
// A closing gap up to this is closed by snapping rather than by a line.
constexpr double kCloseSnap = 0.01;
// Boxes thinner than this get this much margin on each side, in single
// precision like the rest of the box arithmetic.
constexpr double kThinBox = 0.01;
constexpr float kThinMargin = 0.005f;

// gmallocn runs no constructors, so the memory is cleared here; free slots then read as type 0.
// The array must be released with gfree.
TPathNode *newNodes(int n) {
  auto *p = (TPathNode *)gmallocn(n, sizeof(TPathNode));
  memset((void *)p, 0, (size_t)n * sizeof(TPathNode));
  return p;
}

} // namespace

TSubPath::TSubPath() : capacity(kInitialSlots), count(0), nodes(newNodes(kInitialSlots)), closed(0) {}

TSubPath::~TSubPath() { gfree(nodes); }

int TSubPath::Copy(const TSubPath *src) {
  if (!src || src == this) return 1;
  // Spare room in the source is not carried over: 100 nodes in 128 slots give a copy with 100
  // slots, while 5 nodes still get 32.
  int slots = src->count > kInitialSlots ? src->count : kInitialSlots;
  TPathNode *copy = newNodes(slots);
  if (src->count > 0) memcpy((void *)copy, src->nodes, (size_t)src->count * sizeof(TPathNode));
  gfree(nodes);
  nodes = copy;
  capacity = slots;
  count = src->count;
  closed = src->closed;
  bbox = src->bbox;
  extBBox = src->extBBox;
  return 1;
}

TSubPath *TSubPath::Dup() const {
  auto *s = new TSubPath;
  s->Copy(this);
  return s;
}

void TSubPath::SetNodes(TPathNode *newArray, int n) {
  if (!newArray || n < 0) n = 0;
  if (n > maxSubPathNodes) reportOverflow();
  // Too long an array keeps its real size as capacity: 10050 nodes give count 10000 and capacity
  // 10050.
  replaceNodes(newArray, n < maxSubPathNodes ? n : maxSubPathNodes, n);
}

// Frees the old array at once, so callers must have finished reading it, and leaves closed and the
// boxes untouched. A null array is replaced by an empty one, so nodes is not null afterwards.
void TSubPath::replaceNodes(TPathNode *newArray, int n, int slots) {
  gfree(nodes);
  if (!newArray) {
    slots = kInitialSlots;
    newArray = newNodes(slots);
    n = 0;
  }
  nodes = newArray;
  count = n;
  capacity = slots;
}

int TSubPath::CountSegments() const {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    int t = type(i);
    if (t == nodeLine || t == nodeCurve) ++n;
  }
  return n;
}

TPathNode TSubPath::GetNode(int index) const {
  if (valid(index)) return nodes[index];
  return count > 0 ? nodes[0] : TPathNode();
}

void TSubPath::SetNode(TPathNode node, int index) {
  if (valid(index)) nodes[index] = node;
}

TFPoint TSubPath::GetPoint(int index) const { return valid(index) ? pt(index) : TFPoint(); }

void TSubPath::SetPoint(TFPoint p, int index) {
  if (valid(index)) put(index, p);
}

int TSubPath::GetNodeType(int index) const { return type(index); }

void TSubPath::SetNodeType(int t, int index) {
  // 0xF8 keeps the state bits above the three type bits: flags 0x43, a curve end at a corner, set
  // to nodeLine become 0x42.
  if (valid(index)) nodes[index].flags = (unsigned short)((t & nodeTypeMask) | (nodes[index].flags & 0xF8));
}

int TSubPath::IsSymetric(int index) const { return valid(index) ? nodes[index].flags & nodeSymmetric : 0; }

int TSubPath::IsSelected(int index) const { return valid(index) ? nodes[index].flags & nodeSelected : 0; }

int TSubPath::IsSmooth(int index) const { return valid(index) && !(nodes[index].flags & nodeCorner) ? 1 : 0; }

void TSubPath::reportOverflow() {
  if (overflowReported) return;
  error(errUnimplemented, -1, "Sub-path has more than {0:d} nodes; the rest is dropped", maxSubPathNodes);
  overflowReported = true;
}

// Growing on equality leaves at least one zeroed slot behind the added nodes: with 31 nodes in 32
// slots, one more node first grows the array to 64.
bool TSubPath::reserve(int extra) {
  if (count + extra > maxSubPathNodes) {
    reportOverflow();
    return false;
  }
  while (count + extra >= capacity) GrowPath();
  return true;
}

// Writes without a bounds check, so a successful reserve must come first.
void TSubPath::addNode(TFPoint p, unsigned short flags) {
  nodes[count].x = p.x;
  nodes[count].y = p.y;
  nodes[count].flags = flags;
  ++count;
}

void TSubPath::GrowPath() {
  TPathNode *grown = newNodes(capacity + kGrowSlots);
  if (count > 0) memcpy((void *)grown, nodes, (size_t)count * sizeof(TPathNode));
  gfree(nodes);
  nodes = grown;
  capacity += kGrowSlots;
}

// A sub-path has one move node, so moving on a non-empty one draws a line instead. LineTo sends
// the empty case back here; the opposite tests on count keep the two from calling each other
// endlessly.
void TSubPath::MoveTo(TFPoint p) {
  if (count > 0) {
    LineTo(p);
    return;
  }
  if (reserve(1)) addNode(p, nodeCorner | nodeMove);
}

void TSubPath::LineTo(TFPoint p) {
  if (count == 0) {
    MoveTo(p);
    return;
  }
  if (reserve(1)) addNode(p, nodeCorner | nodeLine);
}

void TSubPath::CurveTo(TFPoint c1, TFPoint c2, TFPoint e) {
  // A curve on an empty sub-path starts at its own first control point.
  if (count == 0) MoveTo(c1);
  // Room for the three nodes is asked for together, so a curve is stored whole or not at all.
  if (!reserve(3)) return;
  addNode(c1, nodeCorner | nodeControl1);
  addNode(c2, nodeCorner | nodeControl2);
  addNode(e, nodeCorner | nodeCurve);
}

// Closing leaves the last node exactly on node 0. A wider gap gets a line back to the start; a
// small one is closed by moving the last node, which adds none.
void TSubPath::ClosePath() {
  if (count == 0) return;
  if (GetDist(pt(count - 1), pt(0)) > kCloseSnap) {
    // A sub-path that cannot take the closing line stays open.
    if (!reserve(1)) return;
    addNode(pt(0), nodeCorner | nodeLine);
  } else {
    put(count - 1, pt(0));
  }
  closed = 1;
}

void TSubPath::Close(int flag) {
  if (flag) {
    // A gap under one unit is left for UpdateBBox to snap.
    if (count > 0 && std::trunc(GetDist(pt(0), pt(count - 1))) > 0) {
      ClosePath();
      if (!closed) return;
    }
    closed = 1;
    return;
  }
  // Reopening takes away the whole last segment, one node for a line and three for a curve: move,
  // line, line, line becomes move, line, line. The freed slots are cleared so that they read as
  // type 0 again.
  if (count > 0 && closed) {
    int t = type(count - 1);
    if (t == nodeLine) {
      count -= 1;
    } else if (t == nodeCurve && count >= 4) {
      count -= 3;
    }
    memset((void *)(nodes + count), 0, (size_t)(capacity - count) * sizeof(TPathNode));
  }
  closed = 0;
}

// Steps to the next end node, passing over control points: in move, control 1, control 2, curve,
// the indices 0, 1 and 2 lead to 3. The result has lost the sub-path part of a path-level index.
int TSubPath::GetNextNode(int index) const {
  if (index < 0) return -1;
  int i = index % pathIndexBase;
  if (i >= count - 1) return -1;
  int r;
  switch (type(i)) {
  case nodeControl2: r = i + 1; break;
  case nodeControl1: r = i + 2; break;
  default: r = type(i + 1) == nodeControl1 ? i + 3 : i + 1; break;
  }
  if (r >= count) return -1;
  // The closing node is reported as node 0, so a walk round a closed sub-path comes back to its
  // starting index.
  if (closed && r == count - 1) return 0;
  return r;
}

int TSubPath::GetPrevNode(int index) const {
  if (index < 0) return -1;
  int i = index % pathIndexBase;
  if (i >= count) return -1;
  int r;
  switch (type(i)) {
  case nodeControl2: r = i - 2; break;
  case nodeControl1: r = i - 1; break;
  default:
    // Node 0 of a closed sub-path has no array predecessor; the search goes on from the closing
    // node, which holds the type of the last segment.
    if (i == 0) {
      if (!closed) return -1;
      i = count - 1;
    }
    r = type(i - 1) == nodeControl2 ? i - 3 : i - 1;
    break;
  }
  return r >= 0 ? r : -1;
}

// A shift keeps the shape, so the boxes are moved along instead of being computed again; boxes out
// of date before stay so.
void TSubPath::OffsetBy(TFPoint d) {
  for (int i = 0; i < count; ++i) {
    nodes[i].x += d.x;
    nodes[i].y += d.y;
  }
  bbox.Offset(d.x, d.y);
  extBBox.Offset(d.x, d.y);
}

void TSubPath::Transform(const TXFormMatrix *m) {
  if (m) {
    for (int i = 0; i < count; ++i) put(i, m->apply(pt(i)));
  }
  UpdateBBox();
}

TFRect TSubPath::UpdateBBox() {
  if (count == 0) {
    bbox = TFRect();
    return bbox;
  }
  // Edits may have moved node 0 alone, so the closing node is put back on it here. Its selection
  // bit goes over to node 0, which keeps the joint from being selected twice.
  if (closed) {
    put(count - 1, pt(0));
    if (nodes[count - 1].flags & nodeSelected) {
      nodes[0].flags |= nodeSelected;
      nodes[count - 1].flags &= (unsigned short)~nodeSelected;
    }
  }
  // End nodes and the curves' own extents make up bbox; control points, which may lie far outside
  // the curve, widen extBBox alone.
  TFRect box{nodes[0].x, nodes[0].y, nodes[0].x, nodes[0].y};
  for (int i = 1; i < count; ++i) {
    if (isEnd(i)) CheckBound(&box, nodes[i].x, nodes[i].y);
  }
  for (int i = 3; i < count; ++i) {
    if (type(i) == nodeCurve) TBezierCurve(pt(i - 3), pt(i - 2), pt(i - 1), pt(i)).CheckBounds(&box);
  }
  // A horizontal line of height 0 gets 0.005 above and below; a shape thin both ways, such as a
  // single point, gets a default rectangle.
  bool thinX = box.Width() < kThinBox, thinY = box.Height() < kThinBox;
  if (thinX && thinY) {
    box = TFRect();
  } else if (thinX) {
    box.Inflate(kThinMargin, 0);
  } else if (thinY) {
    box.Inflate(0, kThinMargin);
  }
  bbox = box;
  extBBox = box;
  for (int i = 0; i < count; ++i) {
    if (isControl(i)) CheckBound(&extBBox, nodes[i].x, nodes[i].y);
  }
  return bbox;
}

TFRect TSubPath::XformedBBox(const TXFormMatrix *m) const {
  if (count == 0) return TFRect();
  TXFormMatrix id;
  if (!m) m = &id;
  // The nodes are mapped before measuring, because a box drawn round the rotated bbox could be
  // larger than the rotated shape. The cached boxes are neither read nor changed.
  TFPoint p0 = m->apply(pt(0));
  TFRect box{p0.x, p0.y, p0.x, p0.y};
  for (int i = 1; i < count; ++i) {
    if (!isEnd(i)) continue;
    TFPoint p = m->apply(pt(i));
    CheckBound(&box, p.x, p.y);
  }
  for (int i = 3; i < count; ++i) {
    if (type(i) != nodeCurve) continue;
    TBezierCurve(m->apply(pt(i - 3)), m->apply(pt(i - 2)), m->apply(pt(i - 1)), m->apply(pt(i))).CheckBounds(&box);
  }
  CheckMinimumSize(&box, 1, 1);
  return box;
}

void TSubPath::Append(const TSubPath *src, int first, int last) {
  // The joint becomes a corner, so later smoothing does not line up the handles of two pieces that
  // were drawn separately.
  if (count > 0) nodes[count - 1].flags |= nodeCorner;
  if (src) {
    if (first < 0) first = 0;
    if (last > src->count - 1) last = src->count - 1;
  }
  if (src && last >= first) {
    int n = last - first + 1;
    if (count + n > maxSubPathNodes) {
      reportOverflow();
      return;
    }
    // Both parts are copied before replaceNodes frees the old array, so src may be this same
    // sub-path.
    TPathNode *joined = newNodes(count + n);
    if (count > 0) memcpy((void *)joined, nodes, (size_t)count * sizeof(TPathNode));
    memcpy((void *)(joined + count), src->nodes + first, (size_t)n * sizeof(TPathNode));
    replaceNodes(joined, count + n, count + n);
  }
  if (count > 0) nodes[count - 1].flags |= nodeCorner;
}

bool TSubPath::segment(int k, TBezierCurve *c, const TXFormMatrix *m) const {
  TXFormMatrix id;
  if (!m) m = &id;
  int t = type(k);
  if (t == nodeLine && k >= 1) {
    c->LineWith(m->apply(pt(k - 1)), m->apply(pt(k)));
    return true;
  }
  if (t == nodeCurve && k >= 3) {
    c->SetPts(m->apply(pt(k - 3)), m->apply(pt(k - 2)), m->apply(pt(k - 1)), m->apply(pt(k)));
    return true;
  }
  return false;
}
