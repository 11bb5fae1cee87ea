#include "platform/view/Label.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace plat {

Label::Label(const Rect &frame) : Control(frame) {}

void Label::setText(std::string text) {
  if (!text::isValidUtf8(text)) {
    log::warning("label: the text is not UTF-8; refused");
    return;
  }
  if (text == content) return;
  content = std::move(text);
  setNeedsDisplay();
}

void Label::setTextColor(const Color &c) {
  color = c;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  lines = std::max(0, n);
  setNeedsDisplay();
}

void Label::setPlaceholder(std::string text, const Color &c) {
  placeholderText = std::move(text);
  placeholderColor = c;
  setNeedsDisplay();
}

void Label::setBackgroundColor(std::optional<Color> c) {
  background = std::move(c);
  setNeedsDisplay();
}

TextLayout Label::layout(const std::string &text, const Color &c, std::optional<double> width) const {
  TextLayout t(text, font(), c);
  t.setAlignment(alignment());
  if (lines != 1) t.setWidth(width);
  return t;
}

Size Label::fittingSize(std::optional<double> width) const {
  const std::string &shown = content.empty() ? placeholderText : content;
  Size s = layout(shown, color, width).size();
  if (lines > 0) s.height = std::min(s.height, lines * font().lineHeight());
  return s;
}

void Label::sizeToFit() { setFrameSize(fittingSize()); }

void Label::drawRect(GraphicsContext &ctx, const Rect &) {
  Rect b = bounds();
  if (background) {
    ctx.setFillColor(*background);
    ctx.fillRect(b);
  }
  bool empty = content.empty();
  const std::string &shown = empty ? placeholderText : content;
  if (shown.empty()) return;
  ctx.saveGState();
  Rect area = b;
  if (lines > 0) area.size.height = std::min(area.size.height, lines * font().lineHeight());
  ctx.clipToRect(area);
  TextLayout t = layout(shown, empty ? placeholderColor : color, b.size.width);
  Point at = b.origin;
  if (lines == 1 && alignment() != TextLayout::Alignment::Left) {
    // One unwrapped line: placed in the bounds by hand.
    double room = b.size.width - t.size().width;
    at.x += alignment() == TextLayout::Alignment::Center ? room / 2 : room;
  }
  if (!isEnabled()) ctx.setAlpha(0.5);
  ctx.drawText(t, at);
  ctx.restoreGState();
}

} // namespace plat
