// Text whose runs carry their own attributes: a font, a foreground colour and
// a paragraph style, each optional (a run without one takes the layout's or
// the view's). Ranges count UTF-16 units, as the player's do. The runs cover
// the text without gaps; neighbours with equal attributes are one run. A
// plain value; TextLayout measures and draws it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/TextRange.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace plat {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// How the lines of a paragraph are laid: a line's height is its font's,
// raised to minimumLineHeight and cut to maximumLineHeight (0: no bound),
// the text sitting on the line's bottom; paragraphSpacing follows each
// paragraph but the last. Lengths in points; negative ones count as 0.
struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Left;
  double paragraphSpacing = 0;
  double minimumLineHeight = 0;
  double maximumLineHeight = 0;

  // Nothing to do beyond the font's own lines.
  bool hasLineRules() const { return paragraphSpacing > 0 || minimumLineHeight > 0 || maximumLineHeight > 0; }
  bool operator==(const ParagraphStyle &) const = default;
};

struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<ParagraphStyle> paragraphStyle;

  // The attributes of other that are set, over these.
  TextAttributes merged(const TextAttributes &other) const;
  bool operator==(const TextAttributes &) const = default;
};

class AttributedString {
public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run &) const = default;
  };

  AttributedString() = default;
  // Text that is not UTF-8 is refused with a log line (the string stays empty).
  explicit AttributedString(std::string text, TextAttributes attributes = {});

  const std::string &string() const { return text; }
  // In UTF-16 units.
  std::size_t length() const { return units; }
  bool empty() const { return text.empty(); }
  const std::vector<Run> &runs() const { return list; }
  // The attributes at a position; none past the end.
  TextAttributes attributesAt(std::size_t index) const;

  void append(const AttributedString &other);
  void append(std::string text, TextAttributes attributes = {}) {
    append(AttributedString(std::move(text), attributes));
  }
  // Over the range (cut to the text; a bound inside a character pair moves
  // before it): setAttributes replaces, addAttributes sets those given.
  void setAttributes(TextRange range, const TextAttributes &attributes);
  void addAttributes(TextRange range, const TextAttributes &attributes);

  bool operator==(const AttributedString &) const = default;

private:
  template <class F> void change(TextRange range, F &&apply);
  void normalize();

  std::string text;
  std::size_t units = 0;
  std::vector<Run> list;
};

} // namespace plat
