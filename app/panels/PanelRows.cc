#include "app/panels/PanelRows.h"

#include <cmath>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/TableView.h"

namespace panels {

double measuredTextWidth(const std::string &text) {
  if (text.empty()) return 0;
  return plat::TextLayout(text, plat::Font::systemFont(rowFontSize), plat::Color::black()).size().width;
}

double wrappedRowHeight(double textWidth, double headerWidth, double headerHeight) {
  const float width = float(headerWidth - 2);
  // Single precision, as the lines are counted in the table's own unit.
  const float lines = std::ceil(float(textWidth) / width);
  const double height = double(lines) * rowLineHeight;
  // No header (or one narrower than the margin) leaves no width to wrap
  // into: the text keeps one line rather than an endless row.
  if (!std::isfinite(height) || height < headerHeight || height <= 0) return rowLineHeight;
  return height;
}

double wrappedRowHeight(const plat::TableView &table, double textWidth) {
  const plat::Rect header = table.headerRectOfColumn(1);
  return wrappedRowHeight(textWidth, header.size.width, header.size.height);
}

} // namespace panels
