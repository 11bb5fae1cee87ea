// The alias and substitute tables and the width hash; the metrics
// themselves are generated (resources/afm/BuiltinFontTables.cc).
#include "pdf/font/BuiltinFontTables.h"

#include <cstring>
#include <string>

#include "util/GString.h"
#include "util/gmem.h"

// The binary search in findBuiltinFont needs this strcmp order, in which ',' sorts before '-' and
// '-' before letters: "Arial,Italic", then "Arial-Bold", then "ArialMT". An alias put out of place
// can be missed. The standard names are listed as aliases of themselves because that search looks
// nowhere else, and the styled Symbol names all fold onto the single Symbol font.
const Base14FontMapEntry base14FontMap[nBase14FontMap] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier", "Courier"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"Courier-Bold", "Courier-Bold"},
    {"Courier-BoldOblique", "Courier-BoldOblique"},
    {"Courier-Oblique", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica", "Helvetica"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Helvetica-Oblique", "Helvetica-Oblique"},
    {"Symbol", "Symbol"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"Times-Bold", "Times-Bold"},
    {"Times-BoldItalic", "Times-BoldItalic"},
    {"Times-Italic", "Times-Italic"},
    {"Times-Roman", "Times-Roman"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
    {"ZapfDingbats", "ZapfDingbats"},
};

// Runs parallel to builtinFontSubst, so one index means the same font in both. Each family has
// four slots in the order plain, italic, bold, bold italic: a serif bold font gives 8 + 2 = 10,
// which is "Times-Bold" here and builtinFonts[9] there. Reordering one array requires the same
// change in the other.
const char *const base14SubstFonts[nBuiltinFontSubsts] = {
    "Courier",        "Courier-Oblique",       "Courier-Bold", "Courier-BoldOblique", "Helvetica",  "Helvetica-Oblique",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Times-Roman",  "Times-Italic",        "Times-Bold", "Times-BoldItalic",
};

// In builtinFonts order: Courier 0..3, Helvetica 4..7, Symbol 8, Times 9..12.
BuiltinFont *builtinFontSubst[nBuiltinFontSubsts] = {
    &builtinFonts[0], &builtinFonts[3], &builtinFonts[1],  &builtinFonts[2],  &builtinFonts[4], &builtinFonts[7],
    &builtinFonts[5], &builtinFonts[6], &builtinFonts[12], &builtinFonts[11], &builtinFonts[9], &builtinFonts[10],
};

// Follows the chain of the name's bucket through next until strcmp matches or -1 ends it.
// Different names can share a bucket, so the hash only narrows the search.
bool BuiltinFontWidths::getWidth(const char *name, unsigned short *width) const {
  for (int i = buckets[hash(name)]; i >= 0; i = tab[i].next) {
    if (!strcmp(tab[i].name(), name)) {
      *width = tab[i].width;
      return true;
    }
  }
  return false;
}

// A polynomial hash in wrapping unsigned arithmetic, reduced to a bucket index: "AB" gives 17 * 65
// + 66 = 1171, which is bucket 71 in a table of 100. The generated buckets depend on this exact
// formula, and size must not be 0.
int BuiltinFontWidths::hash(const char *name) const {
  unsigned int h = 0;
  // Bytes are read as unsigned so that the hash does not depend on whether char is signed.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    h = 17 * h + *p;
  }
  return static_cast<int>(h % static_cast<unsigned int>(size));
}

// Compares exact, case-sensitive names one by one. The result points into the shared builtinFonts
// array and must not be freed.
BuiltinFont *getBuiltinFont(const char *name) {
  for (BuiltinFont &f : builtinFonts) {
    if (!strcmp(f.name, name)) {
      return &f;
    }
  }
  return nullptr;
}

// For example "Times New Roman,Bold" becomes the key "TimesNewRoman,Bold", whose entry leads to
// "Times-Bold" and so to getBuiltinFont.
BuiltinFont *findBuiltinFont(const char *name) {
  std::string key;
  for (const char *p = name; *p; ++p) {
    if (*p != ' ') {
      key += *p;
    }
  }
  int a = 0, b = nBase14FontMap;
  // Lower bound: the first alias not below the key.
  while (a < b) {
    int m = (a + b) / 2;
    if (strcmp(base14FontMap[m].altName, key.c_str()) < 0) {
      a = m + 1;
    } else {
      b = m;
    }
  }
  // The lower bound can be the end of the table or a larger alias, so both the range and equality
  // are tested.
  if (a < nBase14FontMap && !strcmp(base14FontMap[a].altName, key.c_str())) {
    return getBuiltinFont(base14FontMap[a].base14Name);
  }
  return nullptr;
}

bool isBuiltinFont(const char *name) { return !strcmp(name, "Times") || getBuiltinFont(name) != nullptr; }

// The caller owns the result. Helvetica with both flags gives "Helvetica-BoldOblique"; with
// neither it stays "Helvetica".
GString *getBuiltinFontName(const char *family, bool bold, bool italic) {
  auto *name = new GString(family);
  if (!strcmp(family, "Courier") || !strcmp(family, "Helvetica")) {
    if (bold || italic) {
      name->append('-');
      if (bold) name->append("Bold");
      if (italic) name->append("Oblique");
    }
  } else if (!strcmp(family, "Times")) {
    // The hyphen is unconditional here because plain Times also takes a suffix, "Times-Roman".
    name->append('-');
    if (bold) name->append("Bold");
    if (italic) name->append("Italic");
    if (!bold && !italic) name->append("Roman");
  }
  return name;
}
