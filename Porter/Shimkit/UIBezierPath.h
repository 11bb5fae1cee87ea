// Paths are the platform's; the touch toolkit's path operations on them.
//
// A toolkit path element ("CGPath" element) may be a quadratic curve, which a
// platform path keeps as the cubic with its control points two thirds of the
// way from each end toward the quadratic control point. Arcs take radians;
// "clockwise" is the platform path's (the angle decreases).
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

using UIBezierPath = plat::Path;

// Corners of a rounded rectangle; top is the side of the smaller y.
enum UIRectCorner : unsigned {
  UIRectCornerTopLeft = 1,
  UIRectCornerTopRight = 2,
  UIRectCornerBottomLeft = 4,
  UIRectCornerBottomRight = 8,
  UIRectCornerAllCorners = 15,
};

namespace shimkit {

struct PathElement {
  // The element types, as numbered by the toolkit.
  static constexpr int moveToPoint = 0;
  static constexpr int addLineToPoint = 1;
  static constexpr int addQuadCurveToPoint = 2; // control, end
  static constexpr int addCurveToPoint = 3;     // control 1, control 2, end
  static constexpr int closeSubpath = 4;
  int type = moveToPoint;
  plat::Point points[3];
};

} // namespace shimkit

// Appends the element to the path; an unknown type is ignored.
void NSBezierApplierFunction(plat::Path *info, const shimkit::PathElement *element);

namespace shimkit {

// Corners as quarter ellipses of the radius, limited to half the sides.
plat::Path bezierPathWithRoundedRect(const plat::Rect &rect, double cornerRadius);
// From the rectangle's origin clockwise on screen, the chosen corners each a
// cubic curve whose second control point is its end point: bent toward the
// corner, not a circular quarter. Corners 0 give the plain rectangle.
plat::Path bezierPathWithRoundedRect(const plat::Rect &rect, unsigned corners, plat::Size cornerRadii);
// Element by element through NSBezierApplierFunction; an empty path for null.
plat::Path bezierPathWithCGPath(const plat::Path *cgPath);
// The same elements, shared and never changed; null for a path without elements.
std::shared_ptr<const plat::Path> CGPath(const plat::Path &path);

void setUsesEvenOddFillRule(plat::Path &path, bool evenOdd);
bool usesEvenOddFillRule(const plat::Path &path);
void applyTransform(plat::Path &path, const plat::AffineTransform &transform);
void appendPath(plat::Path &path, const plat::Path &other);
void addLineToPoint(plat::Path &path, plat::Point point);
void addCurveToPoint(plat::Path &path, plat::Point end, plat::Point control1, plat::Point control2);
void addQuadCurveToPoint(plat::Path &path, plat::Point end, plat::Point control);
void addArcWithCenter(plat::Path &path, plat::Point center, double radius, double startAngle, double endAngle,
                      bool clockwise);

} // namespace shimkit
