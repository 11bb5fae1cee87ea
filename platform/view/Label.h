// A drawn line or block of text that the user does not edit: text in a font,
// colour and alignment from the top left of the bounds, wrapped at the
// bounds' width unless it is limited to one line, cut after numberOfLines
// lines (0: no limit) and clipped to the bounds. An empty label shows its
// placeholder in the placeholder colour. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/view/Control.h"

namespace plat {

class Label : public Control {
public:
  static std::shared_ptr<Label> create(const Rect &frame = {}) { return std::make_shared<Label>(frame); }
  explicit Label(const Rect &frame = {});

  const std::string &text() const { return content; }
  // Refused with a log line when not UTF-8 (or holding a NUL).
  void setText(std::string text);
  const Color &textColor() const { return color; }
  void setTextColor(const Color &c);
  int numberOfLines() const { return lines; }
  // Negative counts as 0.
  void setNumberOfLines(int n);
  const std::string &placeholder() const { return placeholderText; }
  void setPlaceholder(std::string text, const Color &color = Color::gray(0.6));
  const std::optional<Color> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<Color> c);

  // The size the text needs, one line per paragraph (no width given) or
  // wrapped at width.
  Size fittingSize(std::optional<double> width = std::nullopt) const;
  // Keeps the origin, takes the fitting size.
  void sizeToFit();

  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  TextLayout layout(const std::string &text, const Color &c, std::optional<double> width) const;
  std::string content;
  Color color = Color::black();
  int lines = 0;
  std::string placeholderText;
  Color placeholderColor = Color::gray(0.6);
  std::optional<Color> background;
};

} // namespace plat
