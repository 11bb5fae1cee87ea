// Geometry as text and in boxed values.
//
// Texts: "{x, y}", "{width, height}" and "{{x, y}, {width, height}}", each
// number the shortest text that reads back to the same double. Reading takes
// that form with any spaces between the parts; anything else (other text,
// numbers that are not finite, texts over maxGeometryTextLength) reads as
// zeros.
//
// Boxes: points, sizes and rectangles in the platform's own boxes; an affine
// transform boxed as "{CGAffineTransform=dddddd}" (a, b, c, d, tx, ty) and
// edge insets as "{NSEdgeInsets=dddd}" (top, left, bottom, right). Reading a
// box of another encoding answers zero (the identity for a transform).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Value.h"
#include "platform/graphics/Geometry.h"

struct UIEdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const UIEdgeInsets &o) const = default;
};

extern const UIEdgeInsets NSEdgeInsetsZero;

// Longer texts are no geometry: a rectangle of four long numbers stays far below.
inline constexpr std::size_t maxGeometryTextLength = 1024;

std::string NSStringFromCGPoint(plat::Point point);
std::string NSStringFromCGSize(plat::Size size);
std::string NSStringFromCGRect(const plat::Rect &rect);
plat::Point CGPointFromString(std::string_view text);
plat::Size CGSizeFromString(std::string_view text);
plat::Rect CGRectFromString(std::string_view text);

namespace shimkit {

plat::Value valueWithCGPoint(plat::Point point);
plat::Point CGPointValue(const plat::Value &value);
plat::Value valueWithCGSize(plat::Size size);
plat::Size CGSizeValue(const plat::Value &value);
plat::Value valueWithCGRect(const plat::Rect &rect);
plat::Rect CGRectValue(const plat::Value &value);
plat::Value valueWithCGAffineTransform(const plat::AffineTransform &transform);
plat::AffineTransform CGAffineTransformValue(const plat::Value &value);
plat::Value valueWithXUIEdgeInsets(const UIEdgeInsets &insets);
UIEdgeInsets UIEdgeInsetsValue(const plat::Value &value);

} // namespace shimkit
