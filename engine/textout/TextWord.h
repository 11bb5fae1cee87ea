// A word of a page's text: a run of glyphs on one baseline with, per glyph,
// its origin, ascent point and descent point (text space), its text, and the
// word's flags, rotation, box, font, size and colour. Words are chained by
// the page that owns them; a TextWordList is a view of them in order.
#pragma once

#include <cstddef>
#include <memory>

class GfxState;
class GList;
class GString;
class TextArena;
class TextCharInfo;
class TextFontInfo;

// Word flags.
constexpr int textWordSpaceBefore = 0x1; // the first glyph's word-break flag
constexpr int textWordSpaceAfter = 0x2;  // a space follows
constexpr int textWordVertical = 0x4;
constexpr int textWordLineEnd = 0x8;
constexpr int textWordParaEnd = 0x10;
constexpr int textWordBlockEnd = 0x20;
constexpr int textWordReversed = 0x2000; // glyph order reversed for right-to-left text

// Letters for the hyphen rules: Latin, Greek, Coptic, Cyrillic, Armenian,
// Georgian, their extensions and the alphabetic presentation forms (the low
// 16 bits are tested).
bool IsTextLetter(unsigned int c);
// Hangul syllables, jamo and compatibility jamo (the low 16 bits are
// tested).
bool IsHangul(unsigned int c);

class TextWord {
public:
  // Most glyphs a word takes; the page starts a new word after them.
  static constexpr int maxLength = 1 << 16;

  // A word about to receive the glyph rec (added with addChar). Its glyph
  // arrays come from the arena when one is given (and live as long as its
  // blocks), else from a block of its own.
  explicit TextWord(const TextCharInfo *rec, TextArena *arenaA = nullptr);
  ~TextWord() = default;
  TextWord(const TextWord &) = delete;
  TextWord &operator=(const TextWord &) = delete;

  // Appends glyph c with rec's geometry.
  void addChar(GfxState *state, const TextCharInfo *rec, unsigned int c);
  void updateBBox();

  // The text in the engine's text encoding (each code point at most 8
  // bytes); empty without one. The caller deletes it.
  GString *getText() const;
  // With dst NULL the length; otherwise copies min(length, dstLen) code
  // points, with a terminating 0 when there is room.
  int getUnicodeText(unsigned int *dst, int dstLen) const;
  // Box of glyph i's cell; outputs untouched for i outside the word.
  void getCharBBox(int i, double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) const;
  // Where s[0..len-1] matches the text (ignoreCase: the word's a..z as
  // A..Z; mode < 0 at the start, > 0 at the end, 0 anywhere from start).
  int findUnicodeText(const unsigned int *s, int len, bool wholeWord, bool ignoreCase, int mode, int start) const;
  // The same over this word joined with next, a hyphen or soft hyphen at
  // the join dropped.
  int findUnicodeTextWithNext(const unsigned int *s, int len, bool wholeWord, bool ignoreCase, int mode,
                              const TextWord *next, int start) const;
  // -1, 0 or 1 by code points; a proper prefix sorts first.
  int cmpUnicodeText(const TextWord *other) const;
  // Reverses the glyphs of a right-to-left word collected in visual order.
  void makeR2L();
  // Turns a one-glyph horizontal word vertical in place, as
  // TextCharInfo::makeVertical turns a glyph.
  void makeVertical();

  int getLength() const { return len; }
  unsigned int getChar(int i) const { return text[static_cast<size_t>(i)]; }
  const unsigned int *getChars() const { return text; }
  // Glyph origins P[0..n], ascent points A[0..n-1], descent points D[0..n-1].
  double getPX(int k) const { return px[static_cast<size_t>(k)]; }
  double getPY(int k) const { return py[static_cast<size_t>(k)]; }
  double getAX(int k) const { return ascX[static_cast<size_t>(k)]; }
  double getAY(int k) const { return ascY[static_cast<size_t>(k)]; }
  double getDX(int k) const { return descX[static_cast<size_t>(k)]; }
  double getDY(int k) const { return descY[static_cast<size_t>(k)]; }
  int getRotation() const { return rotation; }
  double getXMin() const { return xMin; }
  double getYMin() const { return yMin; }
  double getXMax() const { return xMax; }
  double getYMax() const { return yMax; }
  int getCharPos() const { return charPos; }
  int getCharLen() const { return charLen; }
  void addCharLen(int n) { charLen += n; }
  TextFontInfo *getFont() const { return font; }
  double getFontSize() const { return fontSize; }
  void getColor(double *r, double *g, double *b) const {
    *r = colorR;
    *g = colorG;
    *b = colorB;
  }
  int getFlags() const { return flags; }
  bool hasFlag(int f) const { return (flags & f) != 0; }
  void setFlag(int f) { flags = static_cast<unsigned short>(flags | f); }
  void clearFlag(int f) { flags = static_cast<unsigned short>(flags & ~f); }
  TextWord *getNext() const { return next; }
  void setNext(TextWord *w) { next = w; }

private:
  void grow();
  void includePoint(double x, double y);

  unsigned short flags;
  // The glyph arrays, all in one block: room for size glyphs.
  double *px, *py;       // n + 1
  double *descX, *descY; // n
  double *ascX, *ascY;   // n
  unsigned int *text;    // n
  TextArena *arena;
  std::unique_ptr<double[]> own;
  int rotation;
  double xMin, xMax, yMin, yMax;
  int charPos;
  int charLen;
  int len;
  int size;
  TextFontInfo *font;
  double fontSize;
  TextWord *next;
  double colorR, colorG, colorB;
};

// The words of a page in order; the list does not own them.
class TextWordList {
public:
  TextWordList();
  ~TextWordList();
  TextWordList(const TextWordList &) = delete;
  TextWordList &operator=(const TextWordList &) = delete;

  int getLength() const;
  // Word i, or NULL outside the list.
  TextWord *get(int i) const;
  void append(TextWord *w);
  // Empties the list (the words stay with their page).
  void clear();
  // Puts n words into positions from..from+n-1.
  void replaceRange(int from, TextWord *const *w, int n);

private:
  GList *words;
};
