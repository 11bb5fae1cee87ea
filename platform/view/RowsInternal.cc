/*
 * Paints a list row in order: background first, then the text placed by its measured size and
 * clipped to the row.
 */
#include "platform/view/RowsInternal.h"

#include "platform/graphics/Color.h"

namespace plat::rows {

void drawRow(GraphicsContext &ctx, const Rect &rect, int row, bool selected, const std::string &text, const Font &font,
             TextLayout::Alignment alignment, double indent) {
  drawRow(ctx, rect, row, selected, AttributedString(text), font, alignment, indent);
}

void drawRow(GraphicsContext &ctx, const Rect &rect, int row, bool selected, const AttributedString &text,
             const Font &font, TextLayout::Alignment alignment, double indent) {
  // Unselected even rows paint no background, so whatever lies beneath them stays visible.
  if (selected || row % 2) {
    ctx.setFillColor(selected ? Color::rgb(0.2, 0.45, 0.85) : Color::gray(0.95));
    ctx.fillRect(rect);
  }
  if (text.empty()) return;
  TextLayout t(text, font, selected ? Color::white() : Color::black());
  t.setAlignment(alignment);
  Size s = t.size();
  // room is the width left over. In a row 100 wide with indent 4 and text 60 wide it is 36:
  // centred text moves right by 18, right-aligned text by 36, ending at the row's edge. Text that
  // is too wide makes it negative.
  double x = rect.origin.x + indent, room = rect.size.width - indent - s.width;
  if (alignment == TextLayout::Alignment::Center) x += room / 2;
  if (alignment == TextLayout::Alignment::Right) x += room;
  // The clip cuts text larger than the row; restoring the state keeps it from limiting what is
  // drawn afterwards.
  ctx.saveGState();
  ctx.clipToRect(rect);
  ctx.drawText(t, {x, rect.origin.y + (rect.size.height - s.height) / 2});
  ctx.restoreGState();
}

} // namespace plat::rows
