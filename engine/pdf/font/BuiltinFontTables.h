// The metrics of the fourteen standard PDF fonts, their aliases and the
// twelve substitutes chosen by font flags.
#pragma once

#include "fontfile/FontEncodingTables.h"

class GString;

// The glyph names of the fourteen fonts' widths once each, each ended by a
// NUL. The width tables hold offsets and indexes rather than pointers: they
// need no relocation when the program is loaded.
extern const char builtinGlyphNameChars[];

struct BuiltinFontWidth {
  unsigned short nameAt; // in builtinGlyphNameChars
  unsigned short width;  // 1/1000 em
  short next;            // index of the next entry of the same bucket, -1 at the end

  const char *name() const { return builtinGlyphNameChars + nameAt; }
};

// A hash table over one font's width array, built by the table generator:
// its bucket count equals the number of entries; a bucket holds the index
// of its first entry, -1 when empty.
class BuiltinFontWidths {
public:
  constexpr BuiltinFontWidths(const BuiltinFontWidth *tabA, const short *bucketsA, int sizeA)
      : tab(tabA), buckets(bucketsA), size(sizeA) {}

  // True with the width of the glyph; false (width untouched) when absent.
  bool getWidth(const char *name, unsigned short *width) const;
  int hash(const char *name) const;

private:
  const BuiltinFontWidth *tab;
  const short *buckets;
  int size;
};

struct BuiltinFont {
  const char *name;
  const FontEncoding *defaultBaseEnc;
  short ascent;
  short descent;
  short bbox[4];
  const BuiltinFontWidth *widthsTab; // the entries in AFM order
  int nWidths;
  const BuiltinFontWidths *widths;
};

// Names held in the entry, not pointed to: the table is constant data the
// dynamic linker need not relocate at start.
struct Base14FontMapEntry {
  char altName[29];    // the longest: "TimesNewRomanPSMT,BoldItalic"
  char base14Name[22]; // "Helvetica-BoldOblique"
};

constexpr int nBuiltinFonts = 14;
constexpr int nBuiltinFontSubsts = 12;
constexpr int nBase14FontMap = 65;

extern BuiltinFont builtinFonts[nBuiltinFonts];
// Indexed 0 when FixedPitch, else 8 when Serif, else 4; plus 2 for bold,
// plus 1 for italic.
extern BuiltinFont *builtinFontSubst[nBuiltinFontSubsts];
extern const char *const base14SubstFonts[nBuiltinFontSubsts];
// Sorted by alias (byte order).
extern const Base14FontMapEntry base14FontMap[nBase14FontMap];

// The base-14 font of a name (spaces removed, then the alias table), or NULL.
BuiltinFont *findBuiltinFont(const char *name);
// The standard font of that name (no aliases), or NULL.
BuiltinFont *getBuiltinFont(const char *name);

// True for the fourteen standard names and for "Times".
bool isBuiltinFont(const char *name);
// A new string: "Courier" and "Helvetica" with "-Bold"/"-Oblique" parts,
// "Times" with "-Bold"/"-Italic" or "-Roman"; other families unchanged.
GString *getBuiltinFontName(const char *family, bool bold, bool italic);
