/*
 * Captures the identity and render mode of a state's current font, and tests whether a later state
 * still matches that record.
 */
#include "textout/TextFontInfo.h"

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "util/GString.h"

TextFontInfo::TextFontInfo(GfxState *state) : fontID{0, 0}, fontName(nullptr), flags(0), render(state->getRender()) {
  GfxFont *font = state->getFont();
  if (!font) return;
  fontID = *font->getID();
  // Copied because the destructor deletes the name.
  if (font->getName()) fontName = font->getName()->copy();
  flags = font->getFlags();
}

TextFontInfo::~TextFontInfo() { delete fontName; }

bool TextFontInfo::matches(GfxState *state) const {
  GfxFont *font = state->getFont();
  // Without a font the render mode is not compared.
  if (!font) return fontID.num == 0 && fontID.gen == 0;
  Ref id = *font->getID();
  return id.num == fontID.num && id.gen == fontID.gen && state->getRender() == render;
}
