/*
 * Lays out one string and draws it into the layer's backing image. Each setter stores its value
 * and marks the layer for display, so the layout is built afresh in drawInContext, and nothing of
 * it is kept between passes.
 */
#include "platform/layer/TextLayer.h"

#include <cmath>

#include "platform/graphics/TextLayout.h"

namespace plat {

// Without this flag the layer would get no backing image, and drawInContext would have nothing to
// draw into.
TextLayer::TextLayer() : face("Helvetica", 36) { setDrawsContent(true); }

void TextLayer::setString(std::string s) {
  text = std::move(s);
  setNeedsDisplay();
}

void TextLayer::setFont(Font f) {
  face = std::move(f);
  setNeedsDisplay();
}

void TextLayer::setFontSize(double s) {
  // An unusable size becomes 0, which draws no text.
  size = std::isfinite(s) && s > 0 ? s : 0;
  setNeedsDisplay();
}

void TextLayer::setForegroundColor(const Color &c) {
  color = c;
  setNeedsDisplay();
}

void TextLayer::setAlignmentMode(Alignment a) {
  alignment = a;
  setNeedsDisplay();
}

void TextLayer::setWrapped(bool w) {
  wrapped = w;
  setNeedsDisplay();
}

void TextLayer::drawInContext(GraphicsContext &ctx) {
  if (text.empty() || !(size > 0)) return;
  Rect b = bounds();
  TextLayout layout(text, face.withSize(size), color);
  // Natural and Justified both come out as left-aligned.
  TextLayout::Alignment align = alignment == Alignment::Center  ? TextLayout::Alignment::Center
                                : alignment == Alignment::Right ? TextLayout::Alignment::Right
                                                                : TextLayout::Alignment::Left;
  layout.setAlignment(align);
  if (wrapped && b.width() > 0) layout.setWidth(b.width());
  double x = b.minX();
  // Unwrapped text is a block as wide as its longest line, placed across the bounds.
  if (!wrapped) {
    // Bounds 200 wide and a block of 120 leave 80: centred text moves right by 40, right-aligned
    // by 80. A block wider than the bounds gives a negative spare and sticks out on the left.
    double spare = b.width() - layout.size().width;
    if (align == TextLayout::Alignment::Center) x += spare / 2;
    if (align == TextLayout::Alignment::Right) x += spare;
  }
  ctx.drawText(layout, {x, b.minY()});
}

} // namespace plat
