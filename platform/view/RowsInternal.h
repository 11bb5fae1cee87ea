// Drawing shared by the row lists (table and outline views) when no widget
// of the platform shows them.
#pragma once

#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"

namespace plat::rows {

// One row: its background (selected, or every other row shaded) and its
// text, indented, vertically centred.
void drawRow(GraphicsContext &ctx, const Rect &rect, int row, bool selected, const std::string &text, const Font &font,
             TextLayout::Alignment alignment, double indent = 4);
// The same with runs of their own colour; the rest takes the row's.
void drawRow(GraphicsContext &ctx, const Rect &rect, int row, bool selected, const AttributedString &text,
             const Font &font, TextLayout::Alignment alignment, double indent = 4);

} // namespace plat::rows
