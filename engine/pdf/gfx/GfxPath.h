#pragma once

#include "util/RefCount.h"

// Flags of a path point.
#define gfxPathFirst 0x01
#define gfxPathLast 0x02
#define gfxPathClosed 0x04
#define gfxPathCurve 0x08

// The path under construction: user-space points with a flag byte each, a
// running bounding box and a reference count, so that recorded display-list
// operations can keep a path alive after the state moved on.
class GfxPath {
public:
  GfxPath();
  explicit GfxPath(GfxPath *path);
  ~GfxPath();
  GfxPath(const GfxPath &) = delete;
  GfxPath &operator=(const GfxPath &) = delete;

  GfxPath *copy() { return new GfxPath(this); }

  void incRefCnt() { refCnt.inc(); }
  // Drops one reference and deletes the path at zero.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void close(int unused = 0);
  void compact();

  int getLength() const { return length; }
  int getCapacity() const { return capacity; }
  int getSubpathStart() const { return subpathStart; }
  double getX(int i) const { return points[2 * i]; }
  double getY(int i) const { return points[2 * i + 1]; }
  unsigned char getFlag(int i) const { return flags[i]; }
  int isCurPt() const { return length > 0; }
  void getBBox(double *xMin, double *yMin, double *xMax, double *yMax) const {
    *xMin = bbox[0];
    *yMin = bbox[1];
    *xMax = bbox[2];
    *yMax = bbox[3];
  }

private:
  void grow(int n);
  void updateBBox(double x, double y);
  void append(double x, double y, unsigned char flag);

  RefCount refCnt;
  double *points;
  unsigned char *flags;
  int length;
  int capacity;
  int subpathStart;
  double bbox[4];
};
