// The text writer of one exporter: turns Unicode text into PDF text
// operators for appearance streams, with the display fonts it can write
// with (made on first use, never removed but for an encoding-less builtin),
// a cache of FreeType faces, the current font choice and the text
// settings. Callers hold the document mutex.
//
// Embedding modes: 0 never uses "Identity-H" fonts; 1 any font; 2 only
// "Identity-H" fonts (and builtin ones when builtin fonts count as
// embedded).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pdf/core/ExporterHooks.h"

class GfxFontDict;
class GString;
class Object;
class PDFDisplayFont;
class PDFExporter;
class XBuffer;
typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

// Layout flags of the drawing operations.
enum : unsigned int {
  textAlignCenter = 0x1,
  textAlignRight = 0x2,
  textAlignVCenter = 0x4,
  textAlignBottom = 0x8,
  textSingleLine = 0x20,
  textNoClip = 0x100,
  textWrapAnywhere = 0x2000000,
  textShrinkToFit = 0x4000000,
  textShrinkWidthOnly = 0x8000000
};

// Font indices of the layout besides real ones.
enum { textFontNone = -1, textFontWhitespace = -2 };

class PDFTextExporter : public AppearanceTextWriter {
public:
  // The known CJK font names of each collection, each list ending in NULL.
  static const char *const displayCCFontsKorean[];
  static const char *const displayCCFontsJapanese[];
  static const char *const displayCCFontsCNS[];
  static const char *const displayCCFontsGB[];

  explicit PDFTextExporter(PDFExporter *exporterA);
  ~PDFTextExporter() override;
  PDFTextExporter(const PDFTextExporter &) = delete;
  PDFTextExporter &operator=(const PDFTextExporter &) = delete;

  // Settings (stored as given).
  void SetFontSize(double size) { fontSize = size; }
  double GetFontSize() const { return fontSize; }
  void SetSpread(int percent) { spread = percent; }
  void SetCharSpace(int percent) { charSpace = percent; }
  void SetLineSpace(int percent) { lineSpace = percent; }
  int GetLineSpace() const { return lineSpace; }
  void SetFontEmbedding(int mode) { embedding = mode; }
  int GetFontEmbedding() const { return embedding; }
  void SetDelayedUpdateFont(int on) { delayedUpdate = on; }
  int GetDelayedUpdateFont() const { return delayedUpdate; }
  void SetBuiltinFontsAsEmbedding(int on) { builtinAsEmbedding = on; }
  int GetBuiltinFontsAsEmbedding() const { return builtinAsEmbedding; }
  void SetRender(int mode, double lineWidth) {
    renderMode = mode;
    strokeWidth = lineWidth;
  }
  int GetRender() const { return renderMode; }
  // A copy; NULL clears it.
  void SetCharCollection(const char *collection);
  const char *GetCharCollection() const { return charCollection.empty() ? nullptr : charCollection.c_str(); }

  // The font set: built once, then only counted.
  int PrepareDisplayFonts();
  PDFDisplayFont *MakeDisplayFont(const char *fontName, const char *collection, const char *encoding);
  PDFDisplayFont *MakeBuiltinDisplayFont(const char *fontName, const char *encoding);
  // A face opened once per path, index and test; with the test a face
  // whose licence restricts embedding (or that has no OS/2) is refused.
  FT_Face LoadDisplayTrueTypeFont(const char *path, int faceIndex, int embeddableTest);
  bool HasDefaultDisplayTT();
  static const char *GetCollectionOfKnownFont(const char *fontName);

  int GetNumFonts() const { return (int)fonts.size(); }
  PDFDisplayFont *GetFont(int i) const { return i >= 0 && i < GetNumFonts() ? fonts[(size_t)i].get() : nullptr; }
  int GetSelectedFont() const { return selected; }

  // The resource name of a builtin (or display) font resource, owned by its
  // font; NULL when it cannot be made.
  GString *PrepareBuiltinFont(const char *fontName, const char *encoding, const char *resName);
  GString *PrepareDisplayFont(const char *collection, const char *fontName);
  int PrepareBuiltinFontInternal(const char *fontName, const char *encoding, const char *resName);
  int PrepareDisplayFontInternal(const char *collection, const char *fontName);

  // The preferred font of the next drawing; (NULL, NULL) clears it.
  int SelectFont(GfxFontDict *fontDict, const char *resName);
  // Updates every dirty CID font.
  void UpdateFonts();
  // Whether the font may be used under the embedding mode.
  bool PassesEmbeddingFilter(PDFDisplayFont *font) const;

  // Lays text out in the box (y2 the top) and writes it into out (NULL:
  // only measures), adding the fonts used to fontRes (a dictionary or
  // NULL). The text is changed in place (tabs, carriage returns). A
  // character no font of the set has gets an installed font that has it
  // (found by coverage, embedded as a subset). 1; 0 for a NULL or empty
  // text, and for a text with characters no installed font has (what can
  // be drawn is still written, and the characters are named in an error
  // message when drawing).
  int PDFDrawText(Object *fontRes, XBuffer *out, wchar_t *text, int length, double x1, double y1, double x2, double y2,
                  unsigned int flags, double *width, double *height, double *size, int combCells);
  // How far, in points, the glyphs of the last PDFDrawText of several
  // lines reach above the top and below the bottom of its box (accents
  // over capitals do, in fonts whose ascent leaves them out); 0 for a
  // single-line layout.
  void GetOverhang(double *above, double *below) const {
    *above = overhangAbove;
    *below = overhangBelow;
  }
  // The same in a box turned by the rotation (0, 90, 180, 270), with the
  // same result.
  int PDFDrawTextBox(Object *fontRes, XBuffer *out, wchar_t *text, int length, int rotation, double x1, double y1,
                     double x2, double y2, unsigned int flags, double *width, double *height, double *size,
                     int combCells);
  // Writes one line (right-to-left text reordered first); *curFont is the
  // font last set, kept across lines.
  void PDFTextOutLine(XBuffer *out, double x, double y, const wchar_t *text, unsigned short *codes, double *advances,
                      int *fontIdx, double size, int *curFont, int first, int last, bool rtl);
  // One run of one font; the count of codes.
  int PDFTextOut(PDFDisplayFont *font, XBuffer *out, double x, double y, const unsigned short *codes, int count,
                 const double *advances);

  // AppearanceTextWriter: the settings above and PDFDrawText into a string.
  int getFontEmbedding() override { return embedding; }
  void setFontEmbedding(int mode) override { embedding = mode; }
  void setFontSize(double size) override { fontSize = size; }
  int selectFont(GfxFontDict *fontDict, const char *resName) override { return SelectFont(fontDict, resName); }
  int drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1, double x2, double y2,
               unsigned int flags, double *width, double *height, double *size) override;
  int getBuiltinFontsAsEmbedding() override { return builtinAsEmbedding; }
  void setBuiltinFontsAsEmbedding(int on) override { builtinAsEmbedding = on; }
  int getLineSpace() override { return lineSpace; }
  void setLineSpace(int percent) override { lineSpace = percent; }
  int getRender() override { return renderMode; }
  int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                  double x2, double y2, unsigned int flags, double *width, double *height, double *size) override;
  int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                  double x2, double y2, unsigned int flags, double *width, double *height, double *size,
                  int combCells) override;
  bool hasDefaultDisplayTT() override { return HasDefaultDisplayTT(); }
  GString *prepareBuiltinFont(const char *name, const char *encoding, const char *resName) override {
    return PrepareBuiltinFont(name, encoding, resName);
  }
  GString *prepareDisplayFont(const char *collection, const char *name) override {
    return PrepareDisplayFont(collection, name);
  }

private:
  struct Layout;
  void chooseFonts(Layout &l);
  // Installed fonts for the characters chooseFonts found no font for: one
  // that has them all where there is one, else one per character. Whether
  // a font was added.
  bool addSystemFonts(const Layout &l);
  // The font of an installed face as a subset font, made once; NULL when
  // it cannot be embedded.
  PDFDisplayFont *systemDisplayFont(const std::string &path, int faceIndex);
  // The characters of the text that their fonts cannot draw, each once.
  std::vector<unsigned int> lackingGlyphs(const Layout &l);
  void unifyCJK(Layout &l);
  // Each character's advance in 1/100 pt at the current size; the
  // character spacing in 1/100 pt before the horizontal scale.
  void computeAdvances(Layout &l, long long *spacing);
  void layOutSingleLine(Layout &l, XBuffer *out);
  void layOutLines(Layout &l, XBuffer *out);
  // The name written in Tf for a font.
  std::string resourceNameOf(PDFDisplayFont *font);
  int findFont(PDFDisplayFont *font) const;
  void removeFont(int index);

  FT_Library library = nullptr; // started by the first LoadDisplayTrueTypeFont
  bool libraryTried = false;
  std::map<std::string, FT_Face> faces;
  std::vector<std::unique_ptr<PDFDisplayFont>> fonts;
  double fontSize = 12.0;
  int selected = -1;
  int spread = 100;
  int charSpace = 0;
  int lineSpace = 120;
  int embedding = 1;
  int delayedUpdate = 0;
  int builtinAsEmbedding = 0;
  std::string charCollection;
  bool hasDefaultTT = false;
  double overhangAbove = 0, overhangBelow = 0;
  // Characters no installed font has: not asked for again.
  std::set<unsigned int> uncoverable;
  int renderMode = 0;
  double strokeWidth = 0.0;
  PDFExporter *exporter;
};
