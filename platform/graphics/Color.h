// A colour in device RGB or device grey, with alpha; components 0 to 1.
// getRGBA reads any colour as red, green, blue and alpha the way the porting
// layer does: an RGB colour gives its four components, a grey one its level
// three times and its alpha; an output given as null is left alone. Hex text
// is "rrggbb" (lower case, alpha not written); parsing takes "#" or "0x",
// then 3 digits (each doubled), 6 (alpha 1) or 8 (with alpha).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

class Color {
public:
  enum class Space { Rgb, Gray };

  Color() = default; // opaque black
  static Color rgb(double r, double g, double b, double a = 1) { return Color(Space::Rgb, r, g, b, a); }
  static Color gray(double level, double a = 1) { return Color(Space::Gray, level, level, level, a); }
  static Color clear() { return rgb(0, 0, 0, 0); }
  static Color black() { return gray(0); }
  static Color white() { return gray(1); }

  Space space() const { return colorSpace; }
  double red() const { return r; }
  double green() const { return g; }
  double blue() const { return b; }
  double alpha() const { return a; }
  Color withAlpha(double alpha) const { return Color(colorSpace, r, g, b, alpha); }

  void getRGBA(double *red, double *green, double *blue, double *alpha) const;

  std::string hexText() const;
  static std::optional<Color> fromHexText(std::string_view text);

  bool operator==(const Color &o) const {
    return colorSpace == o.colorSpace && r == o.r && g == o.g && b == o.b && a == o.a;
  }
  bool operator!=(const Color &o) const { return !(*this == o); }

private:
  Color(Space s, double r, double g, double b, double a) : colorSpace(s), r(r), g(g), b(b), a(a) {}
  Space colorSpace = Space::Gray;
  double r = 0, g = 0, b = 0, a = 1;
};

} // namespace plat
