/*
 * Keeps UTF-8 text beside a list of attribute runs counted in UTF-16 units. Range edits go through
 * change, which rebuilds the list with cuts at the range's bounds; append moves the added runs
 * behind the present ones. Both end in normalize, so equal neighbours merge and two strings with
 * the same text and look compare equal however they were built.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace plat {

TextAttributes TextAttributes::merged(const TextAttributes &other) const {
  TextAttributes out = *this;
  if (other.font) out.font = other.font;
  if (other.foregroundColor) out.foregroundColor = other.foregroundColor;
  if (other.paragraphStyle) out.paragraphStyle = other.paragraphStyle;
  return out;
}

AttributedString::AttributedString(std::string t, TextAttributes attributes) {
  if (!text::isValidUtf8(t)) {
    log::warning("attributed string: the text is not UTF-8; refused");
    return;
  }
  text = std::move(t);
  units = text::utf16Length(text);
  // Empty text gets no run, so its attributes are dropped.
  if (units) list.push_back({{0, units}, std::move(attributes)});
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
  for (const Run &r : list)
    if (index >= r.range.location && index < r.range.end()) return r.attributes;
  return {};
}

void AttributedString::append(const AttributedString &other) {
  std::size_t base = units;
  text += other.text;
  units += other.units;
  for (Run r : other.list) {
    r.range.location += base;
    list.push_back(std::move(r));
  }
  normalize();
}

// Splits the runs at the range's bounds and applies f to those inside.
template <class F> void AttributedString::change(TextRange range, F &&apply) {
  std::size_t a = std::min(range.location, units);
  // Comparing with the units left avoids a sum that could wrap: with 10 units and a = 4, a length
  // of 7 or of the largest size_t both end at 10.
  std::size_t b = range.length > units - a ? units : a + range.length;
  // A bound inside a surrogate pair moves before it.
  while (a > 0 && text::utf8Offset(text, a) == text::notFound) --a;
  while (b > a && text::utf8Offset(text, b) == text::notFound) --b;
  if (a >= b) return;
  std::vector<Run> out;
  for (const Run &r : list) {
    std::size_t s = r.range.location, e = r.range.end();
    if (e <= a || s >= b) {
      out.push_back(r);
      continue;
    }
    // A run over 0 to 10 changed over 3 to 5 becomes 0-3, 3-5 and 5-10, with only the middle piece
    // given to apply.
    if (s < a) out.push_back({{s, a - s}, r.attributes});
    Run inside{{std::max(s, a), std::min(e, b) - std::max(s, a)}, r.attributes};
    apply(inside.attributes);
    out.push_back(std::move(inside));
    if (e > b) out.push_back({{b, e - b}, r.attributes});
  }
  list = std::move(out);
  normalize();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes &attributes) {
  change(range, [&](TextAttributes &a) { a = attributes; });
}

void AttributedString::addAttributes(TextRange range, const TextAttributes &attributes) {
  change(range, [&](TextAttributes &a) { a = a.merged(attributes); });
}

void AttributedString::normalize() {
  std::vector<Run> out;
  for (Run &r : list) {
    if (r.range.length == 0) continue;
    // Adding lengths is enough because the runs are in order and without gaps.
    if (!out.empty() && out.back().attributes == r.attributes) out.back().range.length += r.range.length;
    else out.push_back(std::move(r));
  }
  list = std::move(out);
}

} // namespace plat
