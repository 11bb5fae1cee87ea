// The built-in glyph-name tables, generated from Adobe's Glyph List
// (resources/agl/NameToUnicodeTables.cc) with their hash index, so that
// nothing is built at start-up.
#pragma once

// Every glyph name of both tables once, each ended by a NUL. The entries
// hold offsets into it rather than pointers: such tables need no
// relocation when the program is loaded.
extern const char glyphNameChars[];

struct NameToUnicodeEntry {
  unsigned int u;
  unsigned int nameAt; // in glyphNameChars

  const char *name() const { return glyphNameChars + nameAt; }
};

// Glyph names to Unicode, no name twice.
extern const NameToUnicodeEntry nameToUnicodeTab[];
extern const int nameToUnicodeTabSize;
// The ITC Zapf Dingbats glyph names ("a1" ...).
extern const NameToUnicodeEntry zapfDingbatsToUnicodeTab[];
extern const int zapfDingbatsToUnicodeTabSize;

// Open addressing over both tables, hashed as NameToCharCode hashes: a slot
// holds 1 + the entry's index (the Zapf Dingbats entries numbered after the
// glyph list's), 0 when empty; collisions go to the next slot.
extern const unsigned short glyphNameSlots[];
extern const int glyphNameSlotCount;

// The Unicode value of a glyph name in the built-in tables, 0 when absent.
unsigned int builtinNameToUnicode(const char *name);
// Whether the built-in tables know the name from the Zapf Dingbats table
// only.
bool isZapfDingbatsGlyphName(const char *name);
