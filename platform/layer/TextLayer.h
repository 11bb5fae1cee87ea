// A layer that draws a string in one font, size and colour into its backing
// image, from the top of its bounds, aligned across their width and, when
// wrapped, broken at word boundaries to fit it. Subclasses override
// drawInContext (turned or centred labels) and may call this one. Changing
// what is drawn marks the layer for display.
#pragma once

#include <string>

#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"

namespace plat {

class TextLayer : public Layer {
public:
  enum class Alignment { Natural, Left, Right, Center, Justified };

  static std::shared_ptr<TextLayer> create() { return std::make_shared<TextLayer>(); }
  TextLayer();

  const std::string &string() const { return text; }
  void setString(std::string s);
  // The family and traits; the size comes from fontSize.
  const Font &font() const { return face; }
  void setFont(Font f);
  double fontSize() const { return size; }
  void setFontSize(double s);
  // Opaque white until set, as on the desktop.
  const Color &foregroundColor() const { return color; }
  void setForegroundColor(const Color &c);
  void setAlignmentMode(Alignment a);
  void setWrapped(bool w);

  void drawInContext(GraphicsContext &ctx) override;

private:
  std::string text;
  Font face;
  double size = 36;
  Color color = Color::white();
  Alignment alignment = Alignment::Natural;
  bool wrapped = false;
};

} // namespace plat
