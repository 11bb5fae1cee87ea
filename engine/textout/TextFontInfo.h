// One font of a page's text: the font's id, name and flags with the text
// render mode it was used in. A page keeps one per distinct pair.
#pragma once

#include "pdf/core/Object.h"

class GfxState;
class GString;

class TextFontInfo {
public:
  explicit TextFontInfo(GfxState *state);
  ~TextFontInfo();
  TextFontInfo(const TextFontInfo &) = delete;
  TextFontInfo &operator=(const TextFontInfo &) = delete;

  // Same font (by id) and render mode; without a font, a record made
  // without one.
  bool matches(GfxState *state) const;

  Ref getFontID() const { return fontID; }
  GString *getFontName() const { return fontName; }
  int getFlags() const { return flags; }
  int getRender() const { return render; }

private:
  Ref fontID;
  GString *fontName;
  int flags;
  int render;
};
