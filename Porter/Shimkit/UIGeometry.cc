/*
 * Turns points, sizes and rectangles into text and back, and these plus transforms and insets into
 * boxed values and back. Text is written through numberText and pairText and read by
 * GeometryReader, a cursor that advances as each part matches. A box is a type encoding with raw
 * doubles, written by box and checked by unbox. Readers answer either the whole value or the
 * fallback, never a half-read one.
 */
#include "Porter/Shimkit/UIGeometry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

const UIEdgeInsets NSEdgeInsetsZero{};

namespace {

// Type encodings of the boxes: doubles in native byte order, one after the other.
constexpr const char *pointEncoding = "{CGPoint=dd}";
constexpr const char *sizeEncoding = "{CGSize=dd}";
// The encoding nests two structs, yet the bytes are simply four doubles in a row: x, y, width,
// height.
constexpr const char *rectEncoding = "{CGRect={CGPoint=dd}{CGSize=dd}}";
constexpr const char *transformEncoding = "{CGAffineTransform=dddddd}";
constexpr const char *insetsEncoding = "{NSEdgeInsets=dddd}";

std::string numberText(double v) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer cannot run out and the error code is not tested.
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, v);
  // to_chars writes no terminator, so the length has to come from result.ptr.
  return std::string(text, result.ptr);
}

// For 1.5 and -2 this gives "{1.5, -2}".
std::string pairText(double a, double b) { return "{" + numberText(a) + ", " + numberText(b) + "}"; }

// Reads the text forms; every step fails on anything unexpected.
class GeometryReader {
public:
  // Only a view is held, so the text must outlive the reader.
  explicit GeometryReader(std::string_view text) : s(text) {}

  // Stops at the first mismatch. The first number may already be stored when the second fails, so
  // callers must discard both on false.
  bool pair(double *a, double *b) { return expect('{') && number(a) && expect(',') && number(b) && expect('}'); }
  bool expect(char c) {
    skipSpaces();
    if (at >= s.size() || s[at] != c) return false;
    ++at;
    return true;
  }
  bool atEnd() {
    skipSpaces();
    return at == s.size();
  }

private:
  void skipSpaces() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  bool number(double *v) {
    skipSpaces();
    auto result = std::from_chars(s.data() + at, s.data() + s.size(), *v, std::chars_format::general);
    // from_chars accepts "inf" and "nan", which the isfinite test turns away; a number out of
    // range, such as 1e999, comes back as an error.
    if (result.ec != std::errc() || !std::isfinite(*v)) return false;
    // The cursor moves only after a number has been accepted.
    at = result.ptr - s.data();
    return true;
  }
  std::string_view s;
  std::size_t at = 0;
};

// "{a, b}" and nothing else.
bool readPairText(std::string_view text, double *a, double *b) {
  // Tested before any parsing, so an overlong text costs nothing to refuse.
  if (text.size() > maxGeometryTextLength) return false;
  GeometryReader r(text);
  return r.pair(a, b) && r.atEnd();
}

template <std::size_t N> plat::Value box(const char *encoding, const std::array<double, N> &numbers) {
  // Sized in bytes, not in numbers: a rectangle's four doubles make 32.
  plat::Value::Bytes bytes(sizeof numbers);
  std::memcpy(bytes.data(), numbers.data(), sizeof numbers);
  return plat::Value::boxed(encoding, std::move(bytes));
}

// The numbers when the value is a box of exactly that encoding and size.
template <std::size_t N> bool unbox(const plat::Value &value, const char *encoding, std::array<double, N> *numbers) {
  const plat::Value::Boxed *b = value.asBoxed();
  // The size is tested as well as the encoding because the copy below reads exactly that many
  // bytes from the box.
  if (!b || b->encoding != encoding || b->bytes.size() != sizeof *numbers) return false;
  std::memcpy(numbers->data(), b->bytes.data(), sizeof *numbers);
  return true;
}

} // namespace

std::string NSStringFromCGPoint(plat::Point point) { return pairText(point.x, point.y); }

std::string NSStringFromCGSize(plat::Size size) { return pairText(size.width, size.height); }

std::string NSStringFromCGRect(const plat::Rect &rect) {
  return "{" + NSStringFromCGPoint(rect.origin) + ", " + NSStringFromCGSize(rect.size) + "}";
}

plat::Point CGPointFromString(std::string_view text) {
  plat::Point p;
  // On failure p may be half filled: "{3, x}" leaves 3 in p.x. A fresh point is returned instead,
  // so the answer is (0, 0).
  return readPairText(text, &p.x, &p.y) ? p : plat::Point();
}

plat::Size CGSizeFromString(std::string_view text) {
  plat::Size s;
  return readPairText(text, &s.width, &s.height) ? s : plat::Size();
}

plat::Rect CGRectFromString(std::string_view text) {
  if (text.size() > maxGeometryTextLength) return {};
  GeometryReader r(text);
  plat::Rect rect;
  // The outer braces and the comma between the pairs are read here, the inner ones by pair, as in
  // "{{0, 0}, {100, 50}}". Text left over after the last brace fails too.
  if (!r.expect('{') || !r.pair(&rect.origin.x, &rect.origin.y) || !r.expect(',') ||
      !r.pair(&rect.size.width, &rect.size.height) || !r.expect('}') || !r.atEnd()) {
    return {};
  }
  return rect;
}

namespace shimkit {

plat::Value valueWithCGPoint(plat::Point point) { return box<2>(pointEncoding, {point.x, point.y}); }

plat::Point CGPointValue(const plat::Value &value) {
  std::array<double, 2> n{};
  return unbox(value, pointEncoding, &n) ? plat::Point{n[0], n[1]} : plat::Point{};
}

plat::Value valueWithCGSize(plat::Size size) { return box<2>(sizeEncoding, {size.width, size.height}); }

plat::Size CGSizeValue(const plat::Value &value) {
  std::array<double, 2> n{};
  return unbox(value, sizeEncoding, &n) ? plat::Size{n[0], n[1]} : plat::Size{};
}

plat::Value valueWithCGRect(const plat::Rect &rect) {
  return box<4>(rectEncoding, {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

plat::Rect CGRectValue(const plat::Value &value) {
  std::array<double, 4> n{};
  return unbox(value, rectEncoding, &n) ? plat::Rect{n[0], n[1], n[2], n[3]} : plat::Rect{};
}

plat::Value valueWithCGAffineTransform(const plat::AffineTransform &t) {
  return box<6>(transformEncoding, {t.a, t.b, t.c, t.d, t.tx, t.ty});
}

plat::AffineTransform CGAffineTransformValue(const plat::Value &value) {
  std::array<double, 6> n{};
  // Identity rather than zeros, since an all-zero transform would collapse everything to one
  // point.
  if (!unbox(value, transformEncoding, &n)) return plat::AffineTransform::identity();
  return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

plat::Value valueWithXUIEdgeInsets(const UIEdgeInsets &insets) {
  // The order must match the one UIEdgeInsetsValue reads back: top, left, bottom, right.
  return box<4>(insetsEncoding, {insets.top, insets.left, insets.bottom, insets.right});
}

UIEdgeInsets UIEdgeInsetsValue(const plat::Value &value) {
  std::array<double, 4> n{};
  if (!unbox(value, insetsEncoding, &n)) return NSEdgeInsetsZero;
  return {n[0], n[1], n[2], n[3]};
}

} // namespace shimkit
