// A meeting point of two paths (or of one path with itself): where it lies,
// the positions on both paths, four arm points that show how the outlines run
// through it, the links of the rings it belongs to on both paths, and the
// state bits the boolean operations set on it. Records do not own the
// records they link to.
#pragma once

#include "Geometry/TFPoint.h"

class TPath;

// Flag bits. Leaving the record, the first path runs inside (0x01) or outside
// (0x04) the second's region, the second inside (0x02) or outside (0x08) the
// first's; on a placeholder they tell where the whole sub-path lies.
constexpr unsigned ipFirstInside = 0x01;
constexpr unsigned ipSecondInside = 0x02;
constexpr unsigned ipFirstOutside = 0x04;
constexpr unsigned ipSecondOutside = 0x08;
constexpr unsigned ipSideMask = 0x0F;
constexpr unsigned ipVisitedFirst = 0x10; // used by a walk along the first path
constexpr unsigned ipVisitedSecond = 0x20;
constexpr unsigned ipVisited = 0x30;
// Touches where arms of both closed paths overlap, kept for the marking.
constexpr unsigned ipTouchFirst = 0x40;
constexpr unsigned ipTouchSecond = 0x80;

class TIntersectionPoint {
public:
  // Every field cleared; live records are made with node positions.
  TIntersectionPoint();
  // Node positions on both paths (x: encoded end node, y: t); takes a new
  // identifier and is its own coincident twin.
  TIntersectionPoint(TFPoint nodePos1, TFPoint nodePos2);
  ~TIntersectionPoint() = default;

  int Identifier() const { return identifier; }
  void SetIdentifier(int id) { identifier = id; }
  TIntersectionPoint *Coincidence() const { return coincidence; }
  void SetCoincidence(TIntersectionPoint *p) { coincidence = p; }
  TFPoint Point() const { return point; }
  void SetPoint(TFPoint p) { point = p; }
  float Position1() const { return position1; }
  float Position2() const { return position2; }
  void SetPosition1(float p) { position1 = p; }
  void SetPosition2(float p) { position2 = p; }
  TFPoint NodePosition1() const { return nodePosition1; }
  TFPoint NodePosition2() const { return nodePosition2; }
  // Also sets the node and the float position from it.
  void SetNodePosition1(TFPoint p);
  void SetNodePosition2(TFPoint p);
  int INode1() const { return iNode1; }
  int INode2() const { return iNode2; }
  void SetINode1(int n) { iNode1 = n; }
  void SetINode2(int n) { iNode2 = n; }
  TIntersectionPoint *Next1() const { return next1; }
  TIntersectionPoint *Next2() const { return next2; }
  TIntersectionPoint *Prev1() const { return prev1; }
  TIntersectionPoint *Prev2() const { return prev2; }
  void SetNext1(TIntersectionPoint *p) { next1 = p; }
  void SetNext2(TIntersectionPoint *p) { next2 = p; }
  void SetPrev1(TIntersectionPoint *p) { prev1 = p; }
  void SetPrev2(TIntersectionPoint *p) { prev2 = p; }
  unsigned Flags() const { return flags; }
  void SetFlags(unsigned f) { flags = f; }

  // Arm point i (0 back and 1 forward on the first path, 2 and 3 on the
  // second); the meeting point itself for any other index.
  TFPoint VectorPointAtIndex(int i) const;
  void SetVectorPoint(TFPoint p, int i);
  // Moves every arm point along its ray to distance d from the meeting point.
  void CalcVectorPointWithDist(float d, TPath *unused1, TPath *unused2);

private:
  int identifier = 0;
  TIntersectionPoint *coincidence = nullptr;
  TFPoint point;
  TFPoint arms[4];
  float position1 = 0, position2 = 0;
  int iNode1 = 0, iNode2 = 0;
  TFPoint nodePosition1, nodePosition2;
  TIntersectionPoint *prev1 = nullptr, *prev2 = nullptr, *next1 = nullptr, *next2 = nullptr;
  unsigned flags = 0;
};

// Meeting of the segments p1-p2 and p3-p4 in single precision, end points
// included: 0 none, 1 a meeting (written to out), 2 collinear.
int lines_intersect(TFPoint *out, TFPoint p1, TFPoint p2, TFPoint p3, TFPoint p4);
// The same without taking ends within 0.5 of each other for a meeting.
int segments_intersect(TFPoint *out, TFPoint p1, TFPoint p2, TFPoint p3, TFPoint p4);
