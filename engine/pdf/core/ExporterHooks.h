// What the appearance generators see of the exporter, which lives above
// the object layer: the writer's objects, finished encoded streams and the
// text writer. The exporter implements it; pdf/ never includes it.
#pragma once

class GfxFontDict;
class GString;
class Object;
class Stream;
class WriterObjSource;

// The text writer as the generators use it: its settings, the font of the
// next text, and text laid out in a box with its operators appended to a
// content string.
class AppearanceTextWriter {
public:
  virtual ~AppearanceTextWriter() {}
  virtual int GetBuiltinFontsAsEmbedding() const = 0;
  virtual void SetBuiltinFontsAsEmbedding(int on) = 0;
  virtual int GetLineSpace() const = 0;
  virtual void SetLineSpace(int percent) = 0;
  virtual void SetFontSize(double size) = 0;
  // The text render mode.
  virtual int GetRender() const = 0;
  // (NULL, NULL) selects the default font.
  virtual int SelectFont(GfxFontDict *fontDict, const char *resName) = 0;
  // Lays text (changed in place) out in the box x1 y1 x2 y2 and appends its
  // operators to out (NULL: only measures), entering the fonts used in
  // fontRes; width, height and size (each may be NULL) receive the extent
  // of the laid-out text and, for a single line, the size used.
  virtual void appendText(Object *fontRes, GString *out, wchar_t *text, int length, double x1, double y1, double x2,
                          double y2, unsigned int flags, double *width, double *height, double *size) = 0;
  // The same in a box turned by rotation (0, 90, 180 or 270), wrapped in
  // its own transformation.
  virtual void appendTextBox(Object *fontRes, GString *out, wchar_t *text, int length, int rotation, double x1,
                             double y1, double x2, double y2, unsigned int flags, double *width, double *height,
                             double *size) = 0;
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
  // NULL when there is none.
  virtual AppearanceTextWriter *getTextWriter() = 0;
};
