/*
 * Builds platform paths from rectangles and from toolkit path elements, and offers the platform's
 * path operations under the toolkit's names. A path is rebuilt element by element:
 * bezierPathWithCGPath translates each platform element into a PathElement, and
 * NSBezierApplierFunction appends that to the result. The two must agree on the order of points
 * within an element. No state is kept between calls.
 */
#include "Porter/Shimkit/UIBezierPath.h"

void NSBezierApplierFunction(plat::Path *path, const shimkit::PathElement *element) {
  if (!path || !element) return;
  // Points arrive control points first and end point last, while the platform's calls take the end
  // first. Hence the swapped indices: a quadratic's end is p[1], a cubic's is p[2].
  const plat::Point *p = element->points;
  switch (element->type) {
  case shimkit::PathElement::moveToPoint: path->moveTo(p[0]); break;
  case shimkit::PathElement::addLineToPoint: path->lineTo(p[0]); break;
  case shimkit::PathElement::addQuadCurveToPoint: path->quadTo(p[1], p[0]); break;
  case shimkit::PathElement::addCurveToPoint: path->curveTo(p[2], p[0], p[1]); break;
  case shimkit::PathElement::closeSubpath: path->close(); break;
  default: break;
  }
}

namespace shimkit {

plat::Path bezierPathWithRoundedRect(const plat::Rect &rect, double cornerRadius) {
  plat::Path path;
  path.addRoundedRect(rect, cornerRadius, cornerRadius);
  return path;
}

// Walks top right, bottom right, bottom left, top left. With a 100 by 50 rectangle at the origin,
// radii of 10 and all corners, it starts at (10, 0), runs to (90, 0), then curves to (100, 10)
// with control points (100, 0) and (100, 10). The radii are used as given, with no limit to half
// the sides.
plat::Path bezierPathWithRoundedRect(const plat::Rect &rect, unsigned corners, plat::Size radii) {
  const double rx = radii.width, ry = radii.height;
  const double minX = rect.origin.x, minY = rect.origin.y;
  const double maxX = minX + rect.size.width, maxY = minY + rect.size.height;
  plat::Path path;
  // A rounded top left corner is drawn last and ends at minX + rx, so the path has to start there
  // too; a square one starts at the corner itself.
  path.moveTo(corners & UIRectCornerTopLeft ? plat::Point{minX + rx, minY} : plat::Point{minX, minY});
  if (corners & UIRectCornerTopRight) {
    path.lineTo({maxX - rx, minY});
    path.curveTo({maxX, minY + ry}, {maxX, minY}, {maxX, minY + ry});
  } else {
    path.lineTo({maxX, minY});
  }
  if (corners & UIRectCornerBottomRight) {
    path.lineTo({maxX, maxY - ry});
    path.curveTo({maxX - rx, maxY}, {maxX, maxY}, {maxX - rx, maxY});
  } else {
    path.lineTo({maxX, maxY});
  }
  if (corners & UIRectCornerBottomLeft) {
    path.lineTo({minX + rx, maxY});
    path.curveTo({minX, maxY - ry}, {minX, maxY}, {minX, maxY - ry});
  } else {
    path.lineTo({minX, maxY});
  }
  if (corners & UIRectCornerTopLeft) {
    path.lineTo({minX, minY + ry});
    path.curveTo({minX + rx, minY}, {minX, minY}, {minX + rx, minY});
  } else {
    path.lineTo({minX, minY});
  }
  // Both top left branches have already returned to the starting point, so closing adds no length;
  // it joins the ends, which a stroke would otherwise cap.
  path.close();
  return path;
}

plat::Path bezierPathWithCGPath(const plat::Path *cgPath) {
  plat::Path path;
  if (!cgPath) return path;
  for (const plat::PathElement &e : cgPath->elements()) {
    PathElement element;
    // There is no quadratic case: a platform path already holds such a curve as a cubic.
    switch (e.type) {
    case plat::PathElement::Type::MoveTo: element.type = PathElement::moveToPoint; break;
    case plat::PathElement::Type::LineTo: element.type = PathElement::addLineToPoint; break;
    case plat::PathElement::Type::CurveTo: element.type = PathElement::addCurveToPoint; break;
    case plat::PathElement::Type::Close: element.type = PathElement::closeSubpath; break;
    }
    // Copied index for index, whatever the type, so this relies on the platform keeping a curve as
    // control 1, control 2, end. The applier reads just the points its type uses.
    for (int i = 0; i < 3; ++i) element.points[i] = e.points[i];
    NSBezierApplierFunction(&path, &element);
  }
  return path;
}

std::shared_ptr<const plat::Path> CGPath(const plat::Path &path) {
  if (path.isEmpty()) return nullptr;
  // A separate path, so later changes to the caller's path do not show in the shared one.
  auto copy = std::make_shared<plat::Path>();
  copy->append(path);
  return copy;
}

void setUsesEvenOddFillRule(plat::Path &path, bool evenOdd) {
  path.setFillRule(evenOdd ? plat::FillRule::EvenOdd : plat::FillRule::NonZero);
}

bool usesEvenOddFillRule(const plat::Path &path) { return path.fillRule() == plat::FillRule::EvenOdd; }

void applyTransform(plat::Path &path, const plat::AffineTransform &transform) { path.transform(transform); }

void appendPath(plat::Path &path, const plat::Path &other) { path.append(other); }

void addLineToPoint(plat::Path &path, plat::Point point) { path.lineTo(point); }

void addCurveToPoint(plat::Path &path, plat::Point end, plat::Point control1, plat::Point control2) {
  path.curveTo(end, control1, control2);
}

void addQuadCurveToPoint(plat::Path &path, plat::Point end, plat::Point control) { path.quadTo(end, control); }

void addArcWithCenter(plat::Path &path, plat::Point center, double radius, double startAngle, double endAngle,
                      bool clockwise) {
  path.addArc(center, radius, startAngle, endAngle, clockwise);
}

} // namespace shimkit
