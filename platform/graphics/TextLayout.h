// A laid-out piece of text, in one font and colour or in the runs of an
// AttributedString (each run's font and colour over the layout's): lines
// broken at newlines and, with a width, at word boundaries; aligned; with
// extra spacing between lines. A paragraph style (the layout's, or that of
// the attributed text's first character) may bound the height of each line
// and space the paragraphs; then the lines are placed here, one by one,
// rather than by Pango. With truncatesTail each paragraph is one line, cut
// with an ellipsis at the width. Measured and drawn through Pango at 72
// points per inch with metric hinting off, so sizes do not change with the
// device scale. A TextLayout is a value; every Pango call, from any thread,
// runs under one process-wide lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace plat {

class TextLayout {
public:
  using Alignment = TextAlignment;

  TextLayout(std::string text, Font font, plat::Color color = plat::Color::black());
  // Runs without a font or colour take these.
  explicit TextLayout(AttributedString text, Font font = Font::systemFont(12),
                      plat::Color color = plat::Color::black());

  const std::string &text() const { return content.string(); }
  const AttributedString &attributedText() const { return content; }
  const Font &font() const { return layoutFont; }
  const plat::Color &color() const { return textColor; }
  void setColor(const plat::Color &c) { textColor = c; }
  // No width: lines break only at newlines.
  void setWidth(std::optional<double> width);
  void setAlignment(Alignment a);
  Alignment alignment() const { return paragraph.alignment; }
  void setLineSpacing(double extra);
  const ParagraphStyle &paragraphStyle() const { return paragraph; }
  void setParagraphStyle(const ParagraphStyle &style);
  bool truncatesTail() const { return truncating; }
  void setTruncatesTail(bool truncates);

  // The logical size of all lines, spacing included.
  Size size() const;
  int lineCount() const;
  // Distance from the top to the first line's baseline.
  double baseline() const;
  // Distance from the top to the bottom of line n (from 1); the whole
  // height for n past the last line, 0 for n below 1.
  double heightOfLines(int n) const;
  // Whether some paragraph was cut with an ellipsis.
  bool isTruncated() const;

  // Draws with the top left at the point in cr's user space; for contexts.
  void drawInto(cairo_t *cr, Point topLeft) const;

private:
  struct Laid;
  const Laid &laid() const;
  AttributedString content;
  Font layoutFont;
  plat::Color textColor;
  std::optional<double> width;
  ParagraphStyle paragraph;
  double spacing = 0;
  bool truncating = false;
  mutable std::shared_ptr<Laid> cache;
};

} // namespace plat
