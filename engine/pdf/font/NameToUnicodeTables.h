// The built-in glyph-name tables, generated from Adobe's Glyph List
// (resources/agl/NameToUnicodeTables.cc).
#pragma once

struct NameToUnicodeEntry {
  unsigned int u;
  const char *name;
};

// Glyph names to Unicode, no name twice.
extern const NameToUnicodeEntry nameToUnicodeTab[];
extern const int nameToUnicodeTabSize;
// The ITC Zapf Dingbats glyph names ("a1" ...).
extern const NameToUnicodeEntry zapfDingbatsToUnicodeTab[];
extern const int zapfDingbatsToUnicodeTabSize;
