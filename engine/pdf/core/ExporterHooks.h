// What the appearance generators see of the exporter, which lives above
// the object layer: the writer's objects and finished encoded streams. The
// exporter implements it; pdf/ never includes it.
#pragma once

class GfxFontDict;
class GString;
class Object;
class Stream;
class WriterObjSource;

// The exporter's text writer as the appearance generators use it: fonts
// chosen and prepared as resources, and Unicode text laid out into boxes
// as text operators. Layout flags as the text writer reads them: bits 0
// and 1 alignment (1 centred, 2 right), 0x04 vertical centring, 0x08
// bottom, 0x20 single line, 0x100 no clip, 0x4000000 fit the size to the
// box, 0x8000000 with it: keep the size and shrink only to the width.
class AppearanceTextWriter {
public:
  virtual ~AppearanceTextWriter() {}
  // Whether a default display TrueType font is there (then form fonts are
  // not taken from /DR).
  virtual bool HasDefaultDisplayTT() = 0;
  // The font of the following text; (NULL, NULL) the default one.
  virtual int SelectFont(GfxFontDict *fonts, const char *resName) = 0;
  virtual void SetFontSize(double size) = 0;
  virtual int GetFontEmbedding() = 0;
  virtual void SetFontEmbedding(int mode) = 0;
  // Lays text into the box and appends its operators to out (NULL only
  // measures), adding the fonts used to fontRes; width, height and the size
  // used come back through the pointers that are given. The text is changed
  // in place.
  virtual int PDFDrawText(Object *fontRes, GString *out, wchar_t *text, int length, double x0, double y0, double x1,
                          double y1, unsigned int flags, double *width, double *height, double *size,
                          int combCells) = 0;
  // The same in a box turned by rotation (0, 90, 180, 270).
  virtual int PDFDrawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x0,
                             double y0, double x1, double y1, unsigned int flags, double *width, double *height,
                             double *size, int combCells) = 0;
  // The resource name (owned by the writer) a font is entered under, NULL
  // when it cannot be prepared.
  virtual GString *PrepareBuiltinFont(const char *name, const char *encoding, const char *resName) = 0;
  virtual GString *PrepareDisplayFont(const char *collection, const char *name) = 0;
};

class AppearanceExporter {
public:
  virtual ~AppearanceExporter() {}
  // The writer's objects; NULL while no writer is bound.
  virtual WriterObjSource *getObjSource() = 0;
  // A finished stream with dictionary dict (its value is taken over)
  // holding the len bytes of data, Flate-encoded when compress; NULL when no
  // encoder could be opened or writing failed.
  virtual Stream *encodeStream(Object *dict, const char *data, int len, int compress) = 0;
  // The text writer; NULL while there is none.
  virtual AppearanceTextWriter *getTextWriter() { return nullptr; }
};
