// A drawn line or block of text that the user does not edit: text in a font,
// colour and alignment (or attributed text, whose runs' fonts and colours
// come over those) from the top left of the bounds, wrapped at the bounds'
// width unless it is limited to one line, cut after numberOfLines lines (0:
// no limit) and clipped to the bounds. An empty label shows its placeholder
// (plain in the placeholder colour, or attributed).
//
// A label that adjusts its font size to fit draws its text at the largest
// scale of its fonts, down to minimumScaleFactor, at which the text fits: one
// line within the width, or the wrapped lines within the bounds (and within
// numberOfLines). A minimum of 0 or 1 does not shrink. What still does not
// fit at the smallest scale is cut: one line with an ellipsis at its end,
// more lines at the bounds. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/view/Control.h"

namespace plat {

class Label : public Control {
public:
  static std::shared_ptr<Label> create(const Rect &frame = {}) { return std::make_shared<Label>(frame); }
  explicit Label(const Rect &frame = {});

  const std::string &text() const { return content; }
  // Refused with a log line when not UTF-8 (or holding a NUL). Drops the attributed text.
  void setText(std::string text);
  // The text with its runs; plain text as one run without attributes.
  AttributedString attributedText() const;
  void setAttributedText(AttributedString text);
  const Color &textColor() const { return color; }
  void setTextColor(const Color &c);
  int numberOfLines() const { return lines; }
  // Negative counts as 0.
  void setNumberOfLines(int n);
  const std::string &placeholder() const { return placeholderText; }
  void setPlaceholder(std::string text, const Color &color = Color::gray(0.6));
  // Shown instead of the plain placeholder; nothing goes back to it.
  void setPlaceholderAttributedString(std::optional<AttributedString> text);
  const std::optional<Color> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<Color> c);

  bool adjustsFontSizeToFitWidth() const { return fits; }
  void setAdjustsFontSizeToFitWidth(bool fit);
  double minimumScaleFactor() const { return minimumScale; }
  // Cut to [0, 1]; not finite counts as 0.
  void setMinimumScaleFactor(double scale);
  // The scale the text is drawn at in the present bounds (1 unless it shrinks).
  double shownFontScale() const;
  // The text as drawn: at the shown scale, cut with an ellipsis when it must be.
  TextLayout shownLayout() const;

  // The size the text needs, one line per paragraph (no width given) or
  // wrapped at width.
  Size fittingSize(std::optional<double> width = std::nullopt) const;
  // Keeps the origin, takes the fitting size.
  void sizeToFit();

  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  // What is shown (text or placeholder) at a scale of its fonts.
  TextLayout layout(double scale, std::optional<double> width) const;
  bool fitsBounds(const TextLayout &t) const;
  std::string content;
  std::optional<AttributedString> runs;
  std::optional<AttributedString> placeholderRuns;
  bool fits = false;
  double minimumScale = 0;
  Color color = Color::black();
  int lines = 0;
  std::string placeholderText;
  Color placeholderColor = Color::gray(0.6);
  std::optional<Color> background;
};

} // namespace plat
