// The text writer of an appearance drawn from the annotation's dictionary
// alone, where no exporter (and so no writer of its own) is at hand: one
// simple font, the form's under the chosen name when it has one, else
// Helvetica in WinAnsi codes. A no-break space is a space; a character the
// font cannot code is drawn through a second font (Helvetica with Unicode
// codes) when Helvetica's file or the CJK fallback has it, else left as a
// gap.
// Lines break at spaces (a word wider than the box at any character) and
// at line ends, and are aligned left, centred or right.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/ExporterHooks.h"
#include "util/RefPtr.h"

class GfxFont;
class Gfx8BitFont;
class XRef;

class AnnotPlainTextWriter : public AppearanceTextWriter {
public:
  explicit AnnotPlainTextWriter(XRef *xrefA);
  ~AnnotPlainTextWriter() override;

  int getFontEmbedding() override { return embedding; }
  void setFontEmbedding(int mode) override { embedding = mode; }
  void setFontSize(double size) override { fontSize = size; }
  int selectFont(GfxFontDict *fonts, const char *resName) override;
  int drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1, double x2, double y2,
               unsigned int flags, double *width, double *height, double *size) override;
  int getBuiltinFontsAsEmbedding() override { return builtinAsEmbedding; }
  void setBuiltinFontsAsEmbedding(int on) override { builtinAsEmbedding = on; }
  int getLineSpace() override { return lineSpace; }
  void setLineSpace(int percent) override { lineSpace = percent; }
  int getRender() override { return 0; }
  int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                  double x2, double y2, unsigned int flags, double *width, double *height, double *size) override;
  int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                  double x2, double y2, unsigned int flags, double *width, double *height, double *size,
                  int combCells) override;
  bool hasDefaultDisplayTT() override { return false; }
  GString *prepareBuiltinFont(const char *, const char *, const char *) override { return nullptr; }
  GString *prepareDisplayFont(const char *, const char *) override { return nullptr; }

private:
  // The font of the next drawing, made on first use; its resource entry goes
  // into fontRes.
  Gfx8BitFont *font(Object *fontRes);
  // The advance (thousandths of the em) of a character drawn through the
  // Unicode font, -1 when no face has it.
  int wideAdvance(unsigned int u);
  // The Unicode font's resource entry, with the widths measured so far.
  void addWideFont(Object *fontRes, const std::string &name);

  XRef *xref;
  double fontSize = 10;
  int lineSpace = 100;
  int embedding = 0;
  int builtinAsEmbedding = 0;
  std::string resName;
  RefPtr<GfxFont> chosen;   // the form's font, when usable
  RefPtr<GfxFont> fallback; // Helvetica
  std::map<unsigned int, int> wideWidths;
  // The files whose glyphs the Unicode font draws (its own, then the CJK
  // fallback), found on first use.
  std::vector<std::pair<std::string, int>> wideFaces;
  bool wideFacesFound = false;
};
