/*
 * Checks the helpers for paths, boxed geometry values, colours, fonts and geometry strings. Paths
 * are mostly compared as text, by writing out their elements, and with a tolerance where thirds or
 * trigonometry round. Values and strings are sent through a conversion and back and must return
 * equal, while wrong or malformed input must read as zeros, or as the identity for a transform.
 * The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "Porter/Shimkit/UIBezierPath.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIFont.h"
#include "Porter/Shimkit/UIGeometry.h"

namespace {

// "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z", joined by spaces.
std::string elementsText(const plat::Path &path) {
  std::string out;
  // The longest element is a curve. %g writes at most 13 characters, as in -1.23457e-308, so six
  // numbers with their spaces and the letter take 85, which fits.
  char s[128];
  for (const plat::PathElement &e : path.elements()) {
    // A move or a line uses one point; a curve uses three, two controls and then the end point.
    const plat::Point *p = e.points;
    switch (e.type) {
    case plat::PathElement::Type::MoveTo: std::snprintf(s, sizeof s, "M %g %g", p[0].x, p[0].y); break;
    case plat::PathElement::Type::LineTo: std::snprintf(s, sizeof s, "L %g %g", p[0].x, p[0].y); break;
    case plat::PathElement::Type::CurveTo:
      std::snprintf(s, sizeof s, "C %g %g %g %g %g %g", p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
      break;
    case plat::PathElement::Type::Close: std::snprintf(s, sizeof s, "Z"); break;
    }
    out += (out.empty() ? "" : " ") + std::string(s);
  }
  return out;
}

TEST(PathCategory, CGPathOfAnEmptyPathIsNullAndOfATriangleTheSameElements) {
  // An empty path gives a null pointer, not a pointer to an empty path, so callers have to check
  // before using it.
  EXPECT_EQ(shimkit::CGPath(plat::Path()), nullptr);
  plat::Path triangle;
  triangle.moveTo({0, 0});
  shimkit::addLineToPoint(triangle, {10, 0});
  shimkit::addLineToPoint(triangle, {5, 8});
  triangle.close();
  std::shared_ptr<const plat::Path> cg = shimkit::CGPath(triangle);
  ASSERT_TRUE(cg);
  EXPECT_EQ(elementsText(*cg), "M 0 0 L 10 0 L 5 8 Z");
  // And back, element by element.
  EXPECT_EQ(elementsText(shimkit::bezierPathWithCGPath(cg.get())), "M 0 0 L 10 0 L 5 8 Z");
  // In the other direction, null and a path without elements both give an empty path.
  EXPECT_TRUE(shimkit::bezierPathWithCGPath(nullptr).isEmpty());
  plat::Path empty;
  EXPECT_TRUE(shimkit::bezierPathWithCGPath(&empty).isEmpty());
}

TEST(PathCategory, ElementsOfEveryTypeAppendAndQuadraticsBecomeCubics) {
  using E = shimkit::PathElement;
  // From (0, 0), the quadratic through control (30, 60) to (90, 0) has cubic
  // controls 2/3 of the way to (30, 60): (20, 40) from the start and
  // (90 − 40, 40) = (50, 40) from the end.
  const E elements[] = {
      {E::moveToPoint, {{0, 0}}},
      {E::addQuadCurveToPoint, {{30, 60}, {90, 0}}},
      {E::addCurveToPoint, {{100, 10}, {110, 20}, {120, 30}}},
      {E::addLineToPoint, {{0, 30}}},
      {7, {{1000, 1000}}}, // no such type: ignored
      {E::closeSubpath, {}},
  };
  plat::Path path;
  // The path travels as the first argument and each call appends at most one element to it, so the
  // order of the calls is the order of the path.
  for (const E &e : elements) NSBezierApplierFunction(&path, &e);
  // Six elements went in and five came out, because the one of type 7 added nothing.
  ASSERT_EQ(path.elements().size(), 5u);
  const plat::PathElement &quad = path.elements()[1];
  ASSERT_EQ(quad.type, plat::PathElement::Type::CurveTo);
  // The controls involve thirds, which doubles cannot hold exactly, hence the tolerance. The end
  // point is copied and compared exactly.
  EXPECT_NEAR(quad.points[0].x, 20, 1e-12);
  EXPECT_NEAR(quad.points[0].y, 40, 1e-12);
  EXPECT_NEAR(quad.points[1].x, 50, 1e-12);
  EXPECT_NEAR(quad.points[1].y, 40, 1e-12);
  EXPECT_EQ(quad.points[2], (plat::Point{90, 0}));
  // The text is compared from the second curve on, leaving out the quadratic, whose rounded
  // controls were checked above.
  EXPECT_EQ(elementsText(path).substr(elementsText(path).find(" C 100")), " C 100 10 110 20 120 30 L 0 30 Z");
  // A null path or a null element must be tolerated; there is nothing to compare, only that the
  // calls return.
  NSBezierApplierFunction(nullptr, &elements[0]);
  NSBezierApplierFunction(&path, nullptr);

  // The category's own quadratic gives the same curve.
  plat::Path direct;
  direct.moveTo({0, 0});
  // These helpers take the end point first and the controls after it, while an element lists its
  // end point last. Swapping them would still compile.
  shimkit::addQuadCurveToPoint(direct, {90, 0}, {30, 60});
  EXPECT_EQ(direct.elements()[1], quad);
  shimkit::addCurveToPoint(direct, {120, 30}, {100, 10}, {110, 20});
  EXPECT_EQ(direct.elements()[2], path.elements()[2]);
}

TEST(PathCategory, AnArcFromZeroToTwoPiIsAFullCircle) {
  plat::Path path;
  shimkit::addArcWithCenter(path, {50, 40}, 10, 0, 2 * std::numbers::pi, false);
  ASSERT_FALSE(path.isEmpty());
  const auto &e = path.elements();
  // Angle 0 lies to the right of the centre: 50 + 10 = 60. The last curve has to come back to this
  // same point.
  EXPECT_EQ(e.front().points[0], (plat::Point{60, 40}));
  EXPECT_NEAR(e.back().points[2].x, 60, 1e-9);
  EXPECT_NEAR(e.back().points[2].y, 40, 1e-9);
  // Centre (50, 40) and radius 10 give 40 to 60 across and 30 to 50 down, so the sweep covers the
  // whole circle and does not collapse to nothing.
  plat::Rect box = path.bounds();
  EXPECT_NEAR(box.minX(), 40, 1e-9);
  EXPECT_NEAR(box.minY(), 30, 1e-9);
  EXPECT_NEAR(box.maxX(), 60, 1e-9);
  EXPECT_NEAR(box.maxY(), 50, 1e-9);
  // A quarter the other way ends at the top (y down): 0 down to −π/2.
  plat::Path quarter;
  // The last argument selects the direction in which the angle decreases. The end is 10 ×
  // sin(−π/2) = −10, above the centre when y points down.
  shimkit::addArcWithCenter(quarter, {0, 0}, 10, 0, -std::numbers::pi / 2, true);
  EXPECT_NEAR(quarter.elements().back().points[2].x, 0, 1e-9);
  EXPECT_NEAR(quarter.elements().back().points[2].y, -10, 1e-9);
}

TEST(PathCategory, RoundedCornersEndTheirCurvesOnTheirSecondControlPoint) {
  // Rectangle (10, 20, 100, 50), radii (15, 10).
  const struct {
    // A set corner is cut by 15 along x and 10 along y. For the top left corner (10, 20) the path
    // starts at 10 + 15 = 25 and the left edge stops at 20 + 10 = 30. The curve's first control is
    // the corner itself and its second equals its end. An unset corner is a plain line to the
    // corner point.
    unsigned corners;
    const char *elements;
  } cases[] = {
      {0, "M 10 20 L 110 20 L 110 70 L 10 70 L 10 20 Z"},
      {UIRectCornerTopLeft, "M 25 20 L 110 20 L 110 70 L 10 70 L 10 30 C 10 20 25 20 25 20 Z"},
      {UIRectCornerTopRight, "M 10 20 L 95 20 C 110 20 110 30 110 30 L 110 70 L 10 70 L 10 20 Z"},
      {UIRectCornerBottomLeft, "M 10 20 L 110 20 L 110 70 L 25 70 C 10 70 10 60 10 60 L 10 20 Z"},
      {UIRectCornerBottomRight, "M 10 20 L 110 20 L 110 60 C 110 70 95 70 95 70 L 10 70 L 10 20 Z"},
      {UIRectCornerAllCorners, "M 25 20 L 95 20 C 110 20 110 30 110 30 L 110 60 C 110 70 95 70 95 70 "
                               "L 25 70 C 10 70 10 60 10 60 L 10 30 C 10 20 25 20 25 20 Z"},
  };
  for (const auto &c : cases) {
    plat::Path path = shimkit::bezierPathWithRoundedRect({10, 20, 100, 50}, c.corners, {15, 10});
    EXPECT_EQ(elementsText(path), c.elements) << c.corners;
  }
  // One radius for all: quarter ellipses within the rectangle.
  plat::Path round = shimkit::bezierPathWithRoundedRect({0, 0, 40, 20}, 5);
  EXPECT_EQ(round.elements().front().points[0], (plat::Point{5, 0}));
  EXPECT_EQ(round.bounds(), (plat::Rect{0, 0, 40, 20}));
  // The corner's centre is (5, 5), and (0.5, 0.5) is about 6.4 away from it, more than the radius
  // of 5, so the point falls outside.
  EXPECT_FALSE(round.contains({0.5, 0.5}, plat::FillRule::NonZero));
}

TEST(PathCategory, FillRuleTransformAndAppend) {
  plat::Path path;
  EXPECT_FALSE(shimkit::usesEvenOddFillRule(path));
  shimkit::setUsesEvenOddFillRule(path, true);
  EXPECT_TRUE(shimkit::usesEvenOddFillRule(path));
  shimkit::setUsesEvenOddFillRule(path, false);
  EXPECT_FALSE(shimkit::usesEvenOddFillRule(path));

  path.moveTo({1, 2});
  plat::Path other;
  other.moveTo({3, 4});
  other.lineTo({5, 6});
  // The appended path keeps its own move, so the result has two subpaths and no line joining them.
  shimkit::appendPath(path, other);
  // x becomes 2x + 10 and y becomes 3y + 20, so (1, 2) turns into (12, 26). The appended points
  // are transformed as well.
  shimkit::applyTransform(path, {2, 0, 0, 3, 10, 20});
  EXPECT_EQ(elementsText(path), "M 12 26 M 16 32 L 20 38");
}

TEST(ValueCategory, BoxedGeometryReadsBackAndOtherBoxesReadAsZero) {
  const plat::AffineTransform t{1, 2, 3, 4, 5, 6};
  const UIEdgeInsets insets{1.5, 2.5, 3.5, 4.5};
  EXPECT_EQ(shimkit::CGPointValue(shimkit::valueWithCGPoint({1.25, -2})), (plat::Point{1.25, -2}));
  EXPECT_EQ(shimkit::CGSizeValue(shimkit::valueWithCGSize({3, 4})), (plat::Size{3, 4}));
  EXPECT_EQ(shimkit::CGRectValue(shimkit::valueWithCGRect({1, 2, 3, 4})), (plat::Rect{1, 2, 3, 4}));
  EXPECT_EQ(shimkit::CGAffineTransformValue(shimkit::valueWithCGAffineTransform(t)), t);
  EXPECT_EQ(shimkit::UIEdgeInsetsValue(shimkit::valueWithXUIEdgeInsets(insets)), insets);
  // The encoding names the type in the box. Readers depend on it to tell one kind of geometry from
  // another, so it has to stay exactly this text.
  EXPECT_EQ(shimkit::valueWithCGAffineTransform(t).asBoxed()->encoding, "{CGAffineTransform=dddddd}");
  EXPECT_EQ(shimkit::valueWithXUIEdgeInsets(insets).asBoxed()->encoding, "{NSEdgeInsets=dddd}");

  const plat::Value point = shimkit::valueWithCGPoint({7, 8});
  // A box of another type, no value at all, a plain number, and a box with the right encoding but
  // only three entries, too few for six doubles.
  const plat::Value notBoxes[] = {point, plat::Value(), plat::Value::float64(1),
                                  plat::Value::boxed("{CGAffineTransform=dddddd}", {1, 2, 3})};
  for (const plat::Value &v : notBoxes) {
    // A transform falls back to the identity, not to zeros, which would squash everything to a
    // point.
    EXPECT_EQ(shimkit::CGAffineTransformValue(v), plat::AffineTransform::identity()) << v.description();
    EXPECT_EQ(shimkit::UIEdgeInsetsValue(v), NSEdgeInsetsZero) << v.description();
    EXPECT_EQ(shimkit::CGRectValue(v), plat::Rect()) << v.description();
  }
  EXPECT_EQ(shimkit::CGSizeValue(point), plat::Size());
  EXPECT_EQ(NSEdgeInsetsZero, (UIEdgeInsets{0, 0, 0, 0}));
}

TEST(ColorAndFont, GreyReadsAsRgbAndTheItalicSystemFontIsItalic) {
  const double unset = -1;
  // No component is negative, so an output left unwritten would show up as −1.
  double r = unset, g = unset, b = unset, a = unset;
  UIColor::gray(0.25, 0.5).getRGBA(&r, &g, &b, &a);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(b, 0.25);
  EXPECT_EQ(a, 0.5);
  // Reset before the second call: its alpha is 0.5 again, and a leftover value would pass
  // unnoticed.
  g = b = a = unset;
  // A null pointer means that the component is not wanted; the others are still filled in.
  UIColor::gray(0.75, 0.5).getRGBA(nullptr, &g, &b, &a);
  EXPECT_EQ(g, 0.75);
  EXPECT_EQ(b, 0.75);
  EXPECT_EQ(a, 0.5);

  UIFont italic = shimkit::italicSystemFontOfSize(13);
  EXPECT_TRUE(italic.isItalic());
  EXPECT_FALSE(italic.isBold());
  EXPECT_EQ(italic.size(), 13);
  EXPECT_EQ(italic.family(), UIFont::systemFont(13).family());
  // The face that was actually found must be italic too, not just the flag on the font.
  EXPECT_TRUE(italic.face().italic) << italic.face().family << " " << italic.face().style;
}

TEST(GeometryStrings, WrittenAsTheDesktopWritesThemAndReadBackExactly) {
  EXPECT_EQ(NSStringFromCGRect({1, 2, 3, 4}), "{{1, 2}, {3, 4}}");
  EXPECT_EQ(NSStringFromCGPoint({-0.5, 100}), "{-0.5, 100}");
  EXPECT_EQ(NSStringFromCGSize({0.1, 2.5e-7}), "{0.1, 2.5e-07}");
  // 0.1 and 1/3 have no exact binary form, so their text needs enough digits to give back the same
  // double. Tripling 1e300 still stays within the range of a double.
  const double awkward[] = {0.1, 2.5e-7, 1.0 / 3, -123456.789, 1e300, 0};
  for (double v : awkward) {
    plat::Rect r{v, -v, v * 3, v / 7};
    EXPECT_EQ(CGRectFromString(NSStringFromCGRect(r)), r) << NSStringFromCGRect(r);
    EXPECT_EQ(CGPointFromString(NSStringFromCGPoint(r.origin)), r.origin);
    EXPECT_EQ(CGSizeFromString(NSStringFromCGSize(r.size)), r.size);
  }
  // Blanks around braces, numbers and the comma are accepted, and so is text with none.
  EXPECT_EQ(CGPointFromString(" { 1 ,2 } "), (plat::Point{1, 2}));
  EXPECT_EQ(CGRectFromString("{{1,2},{3,4}}"), (plat::Rect{1, 2, 3, 4}));
}

TEST(GeometryStrings, MalformedTextsReadAsZeros) {
  // Blanks are allowed, so apart from its length this text is well formed; the length alone makes
  // it read as zeros.
  const std::string longText = "{1," + std::string(10 * 1024, ' ') + "2}";
  const std::string longRect = "{{1, 2}, {3, " + std::string(10 * 1024, '4') + "}}";
  // Reading is strict: the braces must match, nothing may follow them, and signs with a plus,
  // hexadecimal, infinities, not-a-number and values too large for a double are refused. One bad
  // component zeroes the whole result, so {1, inf} does not read as x = 1.
  const char *const points[] = {"",         "garbage",    "{1, 2",   "1, 2}",     "{1 2}",    "{1, 2}x",  "{nan, 2}",
                                "{1, inf}", "{1e999, 1}", "{+1, 2}", "{1, 2, 3}", "{{1, 2}}", "{0x10, 1}"};
  for (const char *text : points) {
    EXPECT_EQ(CGPointFromString(text), plat::Point()) << text;
    EXPECT_EQ(CGSizeFromString(text), plat::Size()) << text;
  }
  EXPECT_EQ(CGPointFromString(longText), plat::Point());
  // A rectangle needs its nested pairs and the comma between them; four numbers in a single pair
  // of braces do not count.
  const char *const rects[] = {"{1, 2, 3, 4}", "{{1, 2}, {3, 4}", "{{1, 2} {3, 4}}", "{{1, 2}, {3, NaN}}", "{1, 2}"};
  for (const char *text : rects) EXPECT_EQ(CGRectFromString(text), plat::Rect()) << text;
  EXPECT_EQ(CGRectFromString(longRect), plat::Rect());
}

} // namespace
