/*
 * Derives the italic system font; withTraits takes both traits, so the font's own bold flag is
 * handed back to it.
 */
#include "Porter/Shimkit/UIFont.h"

namespace shimkit {

plat::Font italicSystemFontOfSize(double size) {
  plat::Font font = plat::Font::systemFont(size);
  return font.withTraits(font.isBold(), true);
}

} // namespace shimkit
