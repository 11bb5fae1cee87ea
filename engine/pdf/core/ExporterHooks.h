// What the appearance generators see of the exporter, which lives above
// the object layer: the writer's objects, finished encoded streams and the
// text writer. The exporter implements it; pdf/ never includes it.
#pragma once

class GfxFontDict;
class GString;
class Object;
class Stream;
class WriterObjSource;

// The text writer as the generators drive it for captions and text boxes.
class AppearanceTextWriter {
public:
  virtual ~AppearanceTextWriter() {}
  virtual int getFontEmbedding() = 0;
  virtual void setFontEmbedding(int mode) = 0;
  virtual void setFontSize(double size) = 0;
  // The font of the following text: a resource of fonts (NULL: none) named
  // resName; (NULL, NULL) clears the choice.
  virtual int selectFont(GfxFontDict *fonts, const char *resName) = 0;
  // Lays the text into the box x1 y1 x2 y2 with the writer's layout flags
  // and appends its operators to out (NULL: only measures), adding the fonts
  // it uses to fontRes. The text may be changed in place. Width, height and
  // the size used come back through the pointers that are not NULL.
  virtual int drawText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1, double x2,
                       double y2, unsigned int flags, double *width, double *height, double *size) = 0;
  // Free text and redaction overlays: builtin fonts counted as embedded,
  // the line spacing in percent of the size, and the text render mode.
  virtual int getBuiltinFontsAsEmbedding() = 0;
  virtual void setBuiltinFontsAsEmbedding(int on) = 0;
  virtual int getLineSpace() = 0;
  virtual void setLineSpace(int percent) = 0;
  virtual int getRender() = 0;
  // drawText in a box turned by rotation (0, 90, 180 or 270), wrapped in
  // its own transformation.
  virtual int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                          double x2, double y2, unsigned int flags, double *width, double *height, double *size) = 0;
  // The same laid into combCells equal cells (0: none).
  virtual int drawTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1, double y1,
                          double x2, double y2, unsigned int flags, double *width, double *height, double *size,
                          int combCells) = 0;
  // Form widgets: whether a default display TrueType font is there (then
  // form fonts are not taken from /DR), and the resource name (owned by the
  // writer) a font is entered under, NULL when it cannot be prepared.
  virtual bool hasDefaultDisplayTT() = 0;
  virtual GString *prepareBuiltinFont(const char *name, const char *encoding, const char *resName) = 0;
  virtual GString *prepareDisplayFont(const char *collection, const char *name) = 0;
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
  // The text writer; NULL when there is none.
  virtual AppearanceTextWriter *getTextWriter() { return nullptr; }
};
