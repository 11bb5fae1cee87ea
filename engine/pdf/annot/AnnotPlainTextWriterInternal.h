// The text writer of an appearance drawn from the annotation's dictionary
// alone, where no exporter (and so no writer of its own) is at hand: one
// simple font, the form's under the chosen name when it has one, else
// Helvetica in WinAnsi codes; characters the font cannot code show as "?".
// Lines break at spaces (a word wider than the box at any character) and
// at line ends, and are aligned left, centred or right.
#pragma once

#include <memory>
#include <string>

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

  XRef *xref;
  double fontSize = 10;
  int lineSpace = 100;
  int embedding = 0;
  int builtinAsEmbedding = 0;
  std::string resName;
  RefPtr<GfxFont> chosen;   // the form's font, when usable
  RefPtr<GfxFont> fallback; // Helvetica
};
