// The selection frame around the markup annotation edited in place: a
// stroked rectangle half a margin unit outside the annotation's view, eight
// round resize handles on its corners and edge midpoints, and, for an
// annotation that can be rotated, a round rotation handle on the centroid
// of its shape. One tracker serves the whole process; the markup decorator
// attaches it (select), asks which handle a point hits, lets it choose the
// gesture's mode and has it redraw while the gesture runs. Touches on the
// tracker go to the annotation's view. Line width and margin keep their
// size on screen at every zoom.
//
// Handle codes (touchPoint), as on a telephone keypad over the view's
// bounds: 1 2 3 along the top, 4 and 6 at the side midpoints, 7 8 9 along
// the bottom, 5 the rotation handle, 0 no handle or the centre.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Porter/Shimkit/UIBezierPath.h"
#include "Porter/Shimkit/UIView.h"

class LMAnnotation;
class LMAnnotationView;
namespace plat {
class ShapeLayer;
}

class TrackerView : public UIView {
public:
  // Every element's end point in order, each curve preceded by curveSamples
  // - 1 points inside it.
  static std::vector<plat::Point> sampledPoints(const UIBezierPath &path, int curveSamples);

  static constexpr unsigned long touchPointNone = 0;
  static constexpr unsigned long touchPointTopLeft = 1;
  static constexpr unsigned long touchPointTop = 2;
  static constexpr unsigned long touchPointTopRight = 3;
  static constexpr unsigned long touchPointLeft = 4;
  static constexpr unsigned long touchPointRotate = 5;
  static constexpr unsigned long touchPointRight = 6;
  static constexpr unsigned long touchPointBottomLeft = 7;
  static constexpr unsigned long touchPointBottom = 8;
  static constexpr unsigned long touchPointBottomRight = 9;
  // The frame's margin unit before the zoom: toScrollPos(frameMargin).
  static constexpr double frameMargin = 15.0;

  static double lineWidth() { return 4.5; }
  // Attaches the shared tracker to the annotation, deselecting the view of
  // another (by nm) it framed; shows it.
  static std::shared_ptr<TrackerView> select(const std::shared_ptr<LMAnnotation> &annotation);
  // The shared tracker, null before the first select.
  static std::shared_ptr<TrackerView> shared();

  TrackerView();

  void initColor();
  void initTouch();
  void updateLineWidth();
  // x on screen at the minimum zoom, whatever the zoom.
  double toScrollPos(double x) const;
  void deslect();
  bool isSelected(const std::shared_ptr<LMAnnotation> &annotation) const;
  bool isAble() const { return isMoveAble_ || isResizeAble_ || isRotateAble_; }
  void resetAble();
  static plat::Point getCentroid(const std::vector<plat::Point> &points);
  bool isIgnoreType() const;
  // The decorator's display path and start point, page-view coordinates.
  void drawPath(const UIBezierPath &displayPath, plat::Point startPt);
  int isInPoint(plat::Point p) const;
  // Page-view point: NO unless the annotation is the framed one and the
  // point lies on a handle (the code stays stored).
  bool isInPointHitSizeAnnot(plat::Point p, double hitSize, const std::shared_ptr<LMAnnotation> &annotation);
  // Annotation-view point.
  void touchPointHitSize(plat::Point p, double hitSize);

  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;

  std::shared_ptr<plat::ShapeLayer> trackerLayer() const { return trackerLayer_.lock(); }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }
  void setAnnotation(const std::shared_ptr<LMAnnotation> &a) { annotation_ = a; }
  std::shared_ptr<LMAnnotationView> view() const { return view_.lock(); }
  void setView(const std::shared_ptr<LMAnnotationView> &v) { view_ = v; }
  const UIBezierPath &path() const { return path_; }
  void setPath(UIBezierPath p) { path_ = std::move(p); }
  bool isResizeAble() const { return isResizeAble_; }
  void setIsResizeAble(bool v) { isResizeAble_ = v; }
  bool isMoveAble() const { return isMoveAble_; }
  void setIsMoveAble(bool v) { isMoveAble_ = v; }
  bool isRotateAble() const { return isRotateAble_; }
  void setIsRotateAble(bool v) { isRotateAble_ = v; }
  unsigned long touchPoint() const { return touchPoint_; }
  void setTouchPoint(unsigned long v) { touchPoint_ = v; }
  bool doFirstDirection() const { return doFirstDirection_; }
  void setDoFirstDirection(bool v) { doFirstDirection_ = v; }

private:
  std::weak_ptr<plat::ShapeLayer> trackerLayer_;
  std::weak_ptr<LMAnnotation> annotation_;
  std::weak_ptr<LMAnnotationView> view_;
  UIBezierPath path_;
  bool isResizeAble_ = false;
  bool isMoveAble_ = false;
  bool isRotateAble_ = false;
  unsigned long touchPoint_ = touchPointNone;
  bool doFirstDirection_ = false;
};
