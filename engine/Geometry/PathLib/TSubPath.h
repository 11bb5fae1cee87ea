// One sub-path of a vector outline: a move node followed by line and cubic
// curve segments. Node indices may be given in the path-level form
// sub-path x 10000 + node; they are reduced modulo 10000 here. A position is
// a TFPoint whose x is a segment's end node index and whose y the parameter
// t on that segment. Boxes are caches refreshed by UpdateBBox.
#pragma once

#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "Geometry/TXFormMatrix.h"

class GList;

struct TPathNode {
  double x = 0, y = 0;
  unsigned short flags = 0;
};

// Node types (flags & nodeTypeMask); 0 only in free slots.
constexpr unsigned short nodeTypeMask = 0x07;
constexpr int nodeMove = 1;     // first node of a sub-path
constexpr int nodeLine = 2;     // end of a straight segment
constexpr int nodeCurve = 3;    // end of a cubic curve segment
constexpr int nodeControl1 = 4; // first control point of a curve
constexpr int nodeControl2 = 5; // second control point of a curve
// Node state bits.
constexpr unsigned short nodeSelected = 0x08;
constexpr unsigned short nodeSymmetric = 0x20; // handles kept at equal length
constexpr unsigned short nodeCorner = 0x40;    // clear: a smooth node, handles kept in line

// Path-level node index = sub-path x pathIndexBase + node; a sub-path never
// grows past pathIndexBase nodes, so no node is mistaken for one of the next
// sub-path.
constexpr int pathIndexBase = 10000;
constexpr int maxSubPathNodes = pathIndexBase;

// The node index held in a position's or index's double (truncated), or -1
// when it is negative, too large or not a number.
inline int PositionIndex(double x) { return x >= 0 && x < 2147483647.0 ? (int)x : -1; }

class TSubPath {
public:
  TSubPath();
  ~TSubPath();
  TSubPath(const TSubPath &) = delete;
  TSubPath &operator=(const TSubPath &) = delete;

  // ---- model ----
  int Copy(const TSubPath *src);
  TSubPath *Dup() const;
  int GetNumNodes() const { return count; }
  int GetCapacity() const { return capacity; }
  int IsClosed() const { return closed; }
  TFRect GetBBox() const { return bbox; }
  TFRect ExtendedBBox() const { return extBBox; }
  TPathNode *GetNodes() { return nodes; }
  // Takes over an array made with gmallocn; count = capacity = n (at most
  // maxSubPathNodes of them are used).
  void SetNodes(TPathNode *newNodes, int n);
  int CountSegments() const;
  TPathNode GetNode(int index) const;
  void SetNode(TPathNode node, int index);
  TFPoint GetPoint(int index) const;
  void SetPoint(TFPoint p, int index);
  int GetNodeType(int index) const;
  void SetNodeType(int type, int index);
  int IsSymetric(int index) const;
  int IsSelected(int index) const;
  int IsSmooth(int index) const;
  void MoveTo(TFPoint p);
  void LineTo(TFPoint p);
  void CurveTo(TFPoint c1, TFPoint c2, TFPoint e);
  void ClosePath();
  void Close(int flag);
  void GrowPath();
  int GetNextNode(int index) const;
  int GetPrevNode(int index) const;
  void OffsetBy(TFPoint d);
  void Transform(const TXFormMatrix *m);
  TFRect UpdateBBox();
  TFRect XformedBBox(const TXFormMatrix *m) const;
  // Appends src's nodes first..last (clipped to src's nodes).
  void Append(const TSubPath *src, int first, int last);

  // ---- measuring and hit testing ----
  double GetLength() const;
  TFPoint GetPositionAtLength(double length) const;
  double GetLengthBetweenPositions(TFPoint from, TFPoint to) const;
  // The point reached by travelling distance (backwards when negative).
  TFPoint PointAtPosition(TFPoint pos, double distance) const;
  double TangentAtPosition(TFPoint pos, double distance) const;
  TFPoint GetPositionByPoint(TFPoint p, const TXFormMatrix *m, double tol, TFPoint from) const;
  int HitEndNodeByPoint(TFPoint p, double tol) const;
  int HitEndNodeByPoint(TFPoint p, const TXFormMatrix *m, double tol) const;
  // mask 0x08: control points before end nodes; 0x04: no control points.
  int HitNodeByPoint(TFPoint p, const TXFormMatrix *m, unsigned mask, double tol) const;
  int TopmostNode() const;
  // top, left, bottom, right; entries not found are left alone.
  void GetBoundingPositions(TFPoint *out) const;
  // lowest, highest crossing of the vertical line at x.
  void GetIntersectionPositionsWithX(TFPoint *out, double x) const;
  // leftmost, rightmost crossing of the horizontal line at y.
  void GetIntersectionPositionsWithY(TFPoint *out, double y) const;
  // 1 clockwise, 0 counter-clockwise (y up).
  int Direction() const;

  // ---- node editing ----
  void SelectNode(int on, int index);
  int SelectNodesInRect(TFRect r, const TXFormMatrix *m);
  int ToggleNodeSelectionInRect(TFRect r, const TXFormMatrix *m);
  int SelectAllNodes();
  void ClearSelection();
  int CountSelectedNodes() const;
  int GetFirstSelectedNode() const;
  int SelectedControlPoint() const;
  // Writes at most room points (none without an array); returns how many
  // points are selected.
  int GetSelectedPoints(TFPoint *out, int room, int withHandles) const;
  // Consumes at most n points; returns how many it consumed.
  int MoveSelectedPoints(const TFPoint *in, int n, int withHandles);
  GList *GetSubpathsWithSelectedNodes() const;
  void SetSmooth(int on, int index);
  void SetSymetric(int on, int index);
  void CheckSmoothNodes();
  void CheckSymetricNodes();
  TFRect MakeSelectedNodesSmooth(int on);
  TFRect MakeSelectedNodesSymetric(int on);
  TFRect MoveControlPoint(int index, TFPoint delta);
  void MoveSelectedNodesBy(TFPoint delta);
  void ConvertSelectedNodesToLine();
  void ConvertSelectedNodesToCurve();
  TFRect ChangeSelectedNodeHandles(int incoming, int outgoing);
  void DeleteSelectedNodes();

  // ---- restructuring ----
  void Reverse();
  // Joins other at an end (0 start, positive its end) to this one's end.
  TFRect Merge(TSubPath *other, int a, int b);
  void DeleteFromIndex(int first, int last);
  TSubPath *BreakFromIndex(int first, int last) const;
  GList *DivideFromIndex(int a, int b);
  GList *BreakAtSelectedNodes();
  GList *ConnectSelectedNodes(TSubPath *other);
  int AddNodeAtPosition(TFPoint pos);
  TSubPath *SplitAtPosition(TFPoint pos) const;
  int CutByLine(TFPoint a, TFPoint b, const TXFormMatrix *m);
  void RemoveOverlappedNodes(double length);

private:
  bool valid(int i) const { return i >= 0 && i < count; }
  int type(int i) const { return valid(i) ? nodes[i].flags & nodeTypeMask : -1; }
  bool isEnd(int i) const { return valid(i) && type(i) != nodeControl1 && type(i) != nodeControl2; }
  bool isControl(int i) const { return type(i) == nodeControl1 || type(i) == nodeControl2; }
  bool selected(int i) const { return valid(i) && (nodes[i].flags & nodeSelected); }
  TFPoint pt(int i) const { return {nodes[i].x, nodes[i].y}; }
  void put(int i, TFPoint p) {
    nodes[i].x = p.x;
    nodes[i].y = p.y;
  }
  // The closing node stands for node 0 on a closed sub-path.
  int mapped(int i) const { return closed && count > 1 && i == count - 1 ? 0 : i; }
  // Room for extra more nodes; false (reported once) past maxSubPathNodes.
  bool reserve(int extra);
  void reportOverflow();
  void addNode(TFPoint p, unsigned short flags);
  // Replaces the node array (made with gmallocn); capacity = slots.
  void replaceNodes(TPathNode *newNodes, int n, int slots);
  // The segment ending at end node k as a curve record (mapped by m when
  // given); false for a node that ends none.
  bool segment(int k, class TBezierCurve *c, const TXFormMatrix *m = nullptr) const;
  double segmentLength(int k) const;
  void travel(TFPoint pos, double distance, TFPoint *point, double *angle) const;
  void evalAt(int k, double t, TFPoint *point, double *angle) const;
  int nextEnd(int k) const;
  void moveEndWithHandles(int i, TFPoint d);

  int capacity;
  int count;
  TPathNode *nodes;
  int closed;
  TFRect bbox;
  TFRect extBBox;
  bool overflowReported = false;
};
