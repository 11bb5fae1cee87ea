/*
 * Keeps a label's text and style, and lays the text out afresh whenever it is measured or drawn;
 * no layout is cached. layout picks text or placeholder and builds it at a scale, shownFontScale
 * tries it at several scales, shownLayout adds the ellipsis, and drawRect clips and places the
 * result. content holds the plain string even when runs carries styled text, so the two must
 * change together.
 */
#include "platform/view/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace plat {

Label::Label(const Rect &frame) : Control(frame) {}

void Label::setText(std::string text) {
  if (!text::isValidUtf8(text)) {
    log::warning("label: the text is not UTF-8; refused");
    return;
  }
  // With runs present, equal text still goes on, since the call has to drop the styling.
  if (text == content && !runs) return;
  runs.reset();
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

AttributedString Label::attributedText() const { return runs ? *runs : AttributedString(content); }

void Label::setAttributedText(AttributedString text) {
  content = text.string();
  runs = std::move(text);
  setNeedsDisplay();
}

void Label::setPlaceholderAttributedString(std::optional<AttributedString> text) {
  placeholderRuns = std::move(text);
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool fit) {
  fits = fit;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double scale) {
  minimumScale = std::isfinite(scale) ? std::clamp(scale, 0.0, 1.0) : 0;
  setNeedsDisplay();
}

namespace {

// The runs' own fonts at a scale.
AttributedString scaled(AttributedString text, double scale) {
  if (scale == 1) return text;
  // A copy, because addAttributes changes the text whose runs are being walked. Runs without a
  // font are left to the base font, which layout scales itself.
  std::vector<AttributedString::Run> runs = text.runs();
  for (const AttributedString::Run &r : runs) {
    if (!r.attributes.font) continue;
    TextAttributes a;
    a.font = r.attributes.font->withSize(r.attributes.font->size() * scale);
    text.addAttributes(r.range, a);
  }
  return text;
}

} // namespace

TextLayout Label::layout(double scale, std::optional<double> width) const {
  AttributedString shown;
  Color c = color;
  if (!content.empty()) shown = attributedText();
  else if (placeholderRuns) shown = *placeholderRuns;
  else shown = AttributedString(placeholderText), c = placeholderColor;
  // Read before shown is moved from below. A paragraph style at the start of the text takes
  // precedence over the label's alignment.
  bool ownStyle = shown.attributesAt(0).paragraphStyle.has_value();
  TextLayout t(scaled(std::move(shown), scale), font().withSize(font().size() * scale), c);
  if (!ownStyle) t.setAlignment(alignment());
  if (lines != 1) t.setWidth(width);
  return t;
}

bool Label::fitsBounds(const TextLayout &t) const {
  constexpr double slack = 1e-6;
  Rect b = bounds();
  // One line is judged by width alone, even if it is taller than the bounds.
  if (lines == 1) return t.size().width <= b.size.width + slack;
  return t.size().height <= b.size.height + slack && (lines == 0 || t.lineCount() <= lines);
}

double Label::shownFontScale() const {
  if (!fits || minimumScale <= 0 || minimumScale >= 1) return 1;
  double width = bounds().size.width;
  if (fitsBounds(layout(1, width))) return 1;
  if (!fitsBounds(layout(minimumScale, width))) return minimumScale;
  // The largest scale that fits, to within 1/4096 of the range.
  double lo = minimumScale, hi = 1;
  // Throughout, lo fits and hi does not, so lo is the one to return. With a minimum of 0.5 the
  // first try is 0.75, and twelve halvings leave a gap of 0.5 / 4096, about 0.00012.
  for (int i = 0; i < 12; ++i) {
    double mid = (lo + hi) / 2;
    (fitsBounds(layout(mid, width)) ? lo : hi) = mid;
  }
  return lo;
}

TextLayout Label::shownLayout() const {
  double width = bounds().size.width;
  TextLayout t = layout(shownFontScale(), width);
  if (fits && lines == 1 && !fitsBounds(t)) {
    // layout gives a single line no width, so it needs one here to be cut at.
    t.setWidth(width);
    t.setTruncatesTail(true);
  }
  return t;
}

Size Label::fittingSize(std::optional<double> width) const {
  TextLayout t = layout(1, width);
  Size s = t.size();
  if (lines > 0) s.height = std::min(s.height, t.heightOfLines(lines));
  return s;
}

void Label::sizeToFit() { setFrameSize(fittingSize()); }

void Label::drawRect(GraphicsContext &ctx, const Rect &) {
  Rect b = bounds();
  if (background) {
    ctx.setFillColor(*background);
    ctx.fillRect(b);
  }
  if (content.empty() && placeholderText.empty() && (!placeholderRuns || placeholderRuns->empty())) return;
  ctx.saveGState();
  TextLayout t = shownLayout();
  Rect area = b;
  // Cut after the lines it may show, as tall as their own fonts make them.
  if (lines > 0) area.size.height = std::min(area.size.height, t.heightOfLines(lines));
  ctx.clipToRect(area);
  Point at = b.origin;
  if (lines == 1 && !t.truncatesTail() && t.alignment() != TextLayout::Alignment::Left) {
    // One unwrapped line: placed in the bounds by hand.
    double room = b.size.width - t.size().width;
    // Text 60 wide in bounds of 100 has 40 to spare: it starts at 20 when centred, at 40
    // otherwise. For wider text room is negative, and the start falls outside the clip.
    at.x += t.alignment() == TextLayout::Alignment::Center ? room / 2 : room;
  }
  // Set after the background was filled, so only the text is dimmed.
  if (!isEnabled()) ctx.setAlpha(0.5);
  ctx.drawText(t, at);
  ctx.restoreGState();
}

} // namespace plat
