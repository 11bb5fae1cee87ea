// The base-14 metrics, aliases and substitutes.
#include <gtest/gtest.h>

#include <string>

#include "pdf/font/BuiltinFontTables.h"
#include "util/GString.h"

// Checks the built-in font tables from the outside: widths looked up by glyph name, fonts found by
// name or alias, and names and substitutes chosen by style. The first test compares chosen widths
// and table sizes with fixed numbers, and the second looks up every table entry through its hash.
// The last covers the name functions, where a font without a match gives a null pointer and not a
// default font.
TEST(BuiltinFont, WidthsFromTheStandardMetrics) {
  struct Case {
    const char *font;
    const char *glyph;
    int width; // -1: absent
  } cases[] = {
      {"Helvetica", "space", 278}, {"Courier", "space", 600},        {"Times-Roman", "space", 250},
      {"Helvetica", "A", 667},     {"Helvetica-Bold", "A", 722},     {"Times-Bold", "Q", 778},
      {"Symbol", "alpha", 631},    {"ZapfDingbats", "a1", 974},      {"Courier-Oblique", "zcaron", 600},
      {"Helvetica", "Euro", 556},  {"Helvetica", "nosuchglyph", -1}, {"Helvetica-Bold", "dbldaggerumlaut", 556},
  };
  for (const Case &c : cases) {
    BuiltinFont *f = getBuiltinFont(c.font);
    ASSERT_NE(f, nullptr) << c.font;
    // 7 is a marker: a failed lookup has to return false and leave the caller's variable alone,
    // which the comparison with 7 below checks.
    unsigned short w = 7;
    bool found = f->widths->getWidth(c.glyph, &w);
    EXPECT_EQ(found, c.width >= 0) << c.font << " " << c.glyph;
    EXPECT_EQ(w, c.width >= 0 ? c.width : 7) << c.font << " " << c.glyph;
  }
  EXPECT_EQ(getBuiltinFont("Helvetica")->nWidths, 315);
  EXPECT_EQ(getBuiltinFont("Helvetica-Bold")->nWidths, 316);
  EXPECT_EQ(getBuiltinFont("Symbol")->nWidths, 190);
  EXPECT_EQ(getBuiltinFont("ZapfDingbats")->nWidths, 202);
  EXPECT_EQ(getBuiltinFont("Times-Roman")->ascent, 683);
  EXPECT_EQ(getBuiltinFont("Symbol")->bbox[3], 1010);
}

// The width tables' hash chains are made by the table generator: every
// entry is found by its name with its own width, without anything built at
// start-up.
TEST(BuiltinFont, EveryWidthIsFoundThroughTheGeneratedHash) {
  int total = 0;
  for (const BuiltinFont &f : builtinFonts) {
    ASSERT_NE(f.widths, nullptr) << f.name;
    for (int i = 0; i < f.nWidths; ++i) {
      unsigned short w = 0;
      // Looks each entry up by its own name. An entry that its hash chain misses fails here, and
      // one hidden by another of the same name but a different width fails on the next line.
      EXPECT_TRUE(f.widths->getWidth(f.widthsTab[i].name(), &w)) << f.name << " " << f.widthsTab[i].name();
      EXPECT_EQ(w, f.widthsTab[i].width) << f.name << " " << f.widthsTab[i].name();
      ++total;
    }
  }
  // The sum is 4173 over fourteen fonts. It shows that the loops really visited whole tables, and
  // has to change whenever a table gains or loses a glyph.
  EXPECT_EQ(total, 4 * 315 + 3 * 315 + 316 + 190 + 4 * 315 + 202);
}

TEST(BuiltinFont, AliasesAndNames) {
  struct Case {
    const char *name;
    const char *base14; // NULL: no match
  } cases[] = {
      {"Arial", "Helvetica"},
      {"Arial,BoldItalic", "Helvetica-BoldOblique"},
      {"Arial,Bold Italic", "Helvetica-BoldOblique"},
      {"Arial Bold,Italic", nullptr},
      {"TimesNewRomanPSMT,Italic", "Times-Italic"},
      {"Courier New", "Courier"},
      {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
      {"Symbol,Bold", "Symbol"},
      {"ZapfDingbats", "ZapfDingbats"},
      {"Helvetica-Narrow", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    BuiltinFont *f = findBuiltinFont(c.name);
    if (c.base14) {
      ASSERT_NE(f, nullptr) << c.name;
      EXPECT_STREQ(f->name, c.base14) << c.name;
    } else {
      EXPECT_EQ(f, nullptr) << c.name;
    }
  }
  // Stricter than findBuiltinFont: the alias Arial finds Helvetica above but is not itself a
  // built-in name, while the bare family Times counts as one.
  EXPECT_TRUE(isBuiltinFont("Helvetica"));
  EXPECT_TRUE(isBuiltinFont("Times"));
  EXPECT_FALSE(isBuiltinFont("Arial"));
  struct NameCase {
    const char *family;
    bool bold, italic;
    const char *name;
  } names[] = {
      {"Times", false, false, "Times-Roman"},
      {"Times", true, true, "Times-BoldItalic"},
      {"Helvetica", true, true, "Helvetica-BoldOblique"},
      {"Helvetica", false, true, "Helvetica-Oblique"},
      {"Courier", false, false, "Courier"},
      {"Palatino", true, false, "Palatino"},
  };
  // A family outside the base 14 comes back unchanged, with the style flags ignored: bold Palatino
  // stays Palatino. The caller owns the returned string.
  for (const NameCase &n : names) {
    GString *s = getBuiltinFontName(n.family, n.bold, n.italic);
    EXPECT_STREQ(s->getCString(), n.name);
    delete s;
  }
  // Substitutes by style index.
  EXPECT_STREQ(builtinFontSubst[0]->name, "Courier");
  // Both tables hold four styles per family in the order Courier, Helvetica, Times, with 1 added
  // for italic and 2 for bold. So 7 = 4 + 2 + 1 is Helvetica bold oblique, 9 = 8 + 1 is Times
  // italic and 10 = 8 + 2 is Times bold.
  EXPECT_STREQ(builtinFontSubst[7]->name, "Helvetica-BoldOblique");
  EXPECT_STREQ(builtinFontSubst[9]->name, "Times-Italic");
  EXPECT_STREQ(base14SubstFonts[10], "Times-Bold");
}
