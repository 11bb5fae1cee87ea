// A vector outline: an ordered list of sub-paths, owned by the path. Node
// indices and positions are encoded as sub-path x 10000 + node. The boxes and
// the closed flag are caches refreshed by UpdateBBox and RecalcBBox.
#pragma once

#include <memory>
#include <vector>

#include "Geometry/PathLib/TSubPath.h"
#include "Geometry/TFPoint.h"
#include "Geometry/TFRect.h"
#include "Geometry/TXFormMatrix.h"

class GList;

// A path holds at most this many sub-paths, so every encoded index fits an int.
constexpr int maxSubPaths = 2147483647 / pathIndexBase;

class TPath {
public:
  TPath();
  ~TPath();
  TPath(const TPath &) = delete;
  TPath &operator=(const TPath &) = delete;

  // ---- model ----
  int Copy(const TPath *src);
  TPath *Dup() const;
  int GetNumSubPath() const { return (int)subPaths.size(); }
  // Null for an index outside the list.
  TSubPath *GetSubPathAt(int index) const;
  int IsClosed() const { return closed; }
  TFRect GetBBox() const { return bbox; }
  TFRect ExtendedBBox() const { return extBBox; }
  int IsEmpty() const;
  // Takes s over (at 0 for a negative index, at the end past it).
  void InsertSubPath(TSubPath *s, int index);
  // Hands the sub-path to the caller; null for an index outside the list.
  TSubPath *DetachSubPathAt(int index);
  void Close(int unused);
  TFRect UpdateBBox();
  TFRect RecalcBBox();
  TFRect XformedBBox(const TXFormMatrix *m) const;
  void OffsetBy(TFPoint d);
  void Transform(const TXFormMatrix *m);
  void AppendPath(const TPath *src);
  void AppendSubPath(const TSubPath *s);
  void MoveTo(TFPoint p);
  void LineTo(TFPoint p);
  void CurveTo(TFPoint c1, TFPoint c2, TFPoint e);
  void ClosePath();
  int NodeTypeAtIndex(int index) const;
  TFPoint PointAtIndex(int index) const;
  int CountSegments() const;
  int GetNextNode(int index) const;
  int GetPrevNode(int index) const;
  void AddRectangle(TFRect r);
  void AddEllipse(TFRect r);

  // ---- measuring and hit testing ----
  double GetLength() const;
  // (-1, 0) for a path without sub-paths.
  TFPoint GetPositionAtLength(double length) const;
  double GetLengthBetweenPositions(TFPoint from, TFPoint to) const;
  TFPoint PointAtPosition(TFPoint pos, double distance) const;
  double TangentAtPosition(TFPoint pos, double distance) const;
  TFPoint GetPositionByPoint(TFPoint p, const TXFormMatrix *m, double tol, TFPoint from) const;
  // The sub-path's answer as it is (0 or its last node), not encoded.
  int HitEndNodeByPoint(TFPoint p, const TXFormMatrix *m, double tol) const;
  int HitNodeByPoint(TFPoint p, const TXFormMatrix *m, unsigned mask, double tol) const;

  // ---- node editing ----
  void SelectNode(int on, int index);
  int SelectedAtIndex(int index) const;
  int SelectNodesInRect(TFRect r, const TXFormMatrix *m);
  int ToggleNodeSelectionInRect(TFRect r, const TXFormMatrix *m);
  int SelectAllNodes();
  void ClearSelection();
  int CountSelectedNodes() const;
  int GetFirstSelectedNode() const;
  // Writes at most room points; returns how many points are selected.
  int GetSelectedPoints(TFPoint *out, int room, int withHandles) const;
  int MoveSelectedPoints(const TFPoint *in, int n, int withHandles);
  TPath *GetPathWithSelectedNodes() const;
  void MoveControlPoint(int index, TFPoint delta);
  void MoveSelectedNodesBy(TFPoint delta);
  void MakeSelectedNodesSmooth(int on);
  void MakeSelectedNodesSymetric(int on);
  void ConvertSelectedNodesToCurve();
  void ConvertSelectedNodesToLine();
  void ChangeSelectedNodeHandles(int incoming, int outgoing);
  void DeleteSelectedNodes();

  // ---- restructuring ----
  void AutoConnect(TSubPath *s, int end, double tol);
  void MergeSubPath(const TSubPath *s, double tol);
  TFRect MergePath(const TPath *other, double tol);
  void ConnectSelectedNodes();
  void JoinSelectedNodes();
  void BreakAtSelectedNodes();
  int AddNodeAtPosition(TFPoint pos);
  TPath *SplitAtPosition(TFPoint pos) const;
  int CutByLine(TFPoint a, TFPoint b, const TXFormMatrix *m);
  void RemoveOverlappedNodes(double length);

private:
  // Takes s over; false (s freed, reported once) past maxSubPaths.
  bool insertAt(TSubPath *s, int index);
  void removeAt(int index);
  void replaceWith(int index, GList *pieces);
  TSubPath *last() const { return subPaths.empty() ? nullptr : subPaths.back().get(); }
  // The sub-path and node of an encoded index; null when it names no sub-path.
  TSubPath *decode(int index, int *node) const;

  std::vector<std::unique_ptr<TSubPath>> subPaths;
  int closed;
  TFRect bbox;
  TFRect extBBox;
  bool overflowReported = false;
};
