// A laid-out piece of text in one font and colour: lines broken at newlines
// and, with a width, at word boundaries; aligned; with extra spacing between
// lines. Measured and drawn through Pango at 72 points per inch with metric
// hinting off, so sizes do not change with the device scale. A TextLayout is
// a value; every Pango call, from any thread, runs under one process-wide lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace plat {

class TextLayout {
public:
  enum class Alignment { Left = 0, Center = 1, Right = 2 };

  TextLayout(std::string text, Font font, plat::Color color = plat::Color::black());

  const std::string &text() const { return content; }
  const Font &font() const { return layoutFont; }
  const plat::Color &color() const { return textColor; }
  void setColor(const plat::Color &c) { textColor = c; }
  // No width: lines break only at newlines.
  void setWidth(std::optional<double> width);
  void setAlignment(Alignment a);
  void setLineSpacing(double extra);

  // The logical size of all lines, spacing included.
  Size size() const;
  int lineCount() const;
  // Distance from the top to the first line's baseline.
  double baseline() const;

  // Draws with the top left at the point in cr's user space; for contexts.
  void drawInto(cairo_t *cr, Point topLeft) const;

private:
  struct Laid;
  const Laid &laid() const;
  std::string content;
  Font layoutFont;
  plat::Color textColor;
  std::optional<double> width;
  Alignment alignment = Alignment::Left;
  double spacing = 0;
  mutable std::shared_ptr<Laid> cache;
};

} // namespace plat
