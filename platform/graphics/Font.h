// A font by family, size and traits, resolved through fontconfig. Names of the
// form "Family-Bold", "Family-Italic", "Family-BoldItalic" (also "Oblique")
// name the family and its traits; fontconfig's aliases then pick the face
// ("Helvetica" is Nimbus Sans of fonts-urw-base35). The headless backing pins
// fontconfig to fonts-dejavu-core (the generic families) and the base-35
// twins, so tests see the same faces everywhere. A Font is a plain value.
#pragma once

#include <string>
#include <string_view>

namespace plat {

class Font {
public:
  struct Face {
    std::string family; // as fontconfig names the chosen face
    std::string style;
    std::string file;
    bool bold = false;
    bool italic = false;
  };

  Font() : Font("sans-serif", 12) {}
  Font(std::string family, double size, bool bold = false, bool italic = false);
  static Font named(std::string_view name, double size);
  static Font systemFont(double size);
  static Font boldSystemFont(double size);
  static Font italicSystemFont(double size);

  const std::string &family() const { return familyName; }
  double size() const { return pointSize; }
  bool isBold() const { return bold; }
  bool isItalic() const { return italic; }
  Font withSize(double size) const { return Font(familyName, size, bold, italic); }
  Font withTraits(bool bold, bool italic) const { return Font(familyName, pointSize, bold, italic); }

  // The face fontconfig chooses; empty fields when none.
  Face face() const;
  // Metrics of the chosen face at this size, in points.
  double ascent() const;
  double descent() const;
  double lineHeight() const;

  bool operator==(const Font &o) const {
    return familyName == o.familyName && pointSize == o.pointSize && bold == o.bold && italic == o.italic;
  }

private:
  std::string familyName;
  double pointSize;
  bool bold, italic;
};

} // namespace plat
