// Default-appearance tokens: finding operators, reading and replacing
// operands, appending missing operators, names with escapes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdf/annot/AnnotDATokens.h"
#include "util/GString.h"

namespace {

std::string generated(AnnotDATokens &t) {
  // With null, generate makes a new string, which the caller has to delete.
  std::unique_ptr<GString> s(t.generate(nullptr));
  return s->getCString();
}

std::string color(int ok, double r, double g, double b) {
  // When the getter reports no colour, the components are not looked at, since they may hold
  // values from an earlier call.
  if (!ok) return "none";
  char buf[64];
  snprintf(buf, sizeof buf, "%g %g %g", r, g, b);
  return buf;
}

TEST(DATokens, OperatorsWhereverTheirOperandsFit) {
  struct Case {
    const char *da;
    // Each number is the index of an operator's first operand, or -1. In "1 0 0 rg 0 1 0 RG /F1 8
    // Tf 14 TL" the font is at 8 and the line height at 11. Only the number of preceding tokens
    // counts, not their type: "/F1 x Tf" is accepted with size 0, while "/F1 Tf" is one operand
    // short.
    int font, fill, stroke, gray, matrix, lineHeight;
    // Fill and stroke help each other out: with only RG present its colour also serves as the
    // fill, and a lone g gives both.
    const char *fillColor, *strokeColor;
    // Sizes are rounded to one decimal when the string is read, so 12.25 becomes 12.3.
    double size;
  };
  const Case cases[] = {
      {"/Helv 12.25 Tf 0 g", 0, -1, -1, 3, -1, -1, "0 0 0", "0 0 0", 12.3},
      {"0.5 g /Helv 12 Tf", 2, -1, -1, 0, -1, -1, "0.5 0.5 0.5", "0.5 0.5 0.5", 12},
      {"0 g /Helv 0 Tf", 2, -1, -1, 0, -1, -1, "0 0 0", "0 0 0", 0},
      {"0 0 1 RG /Helv 9 Tf", 4, 0, 0, -1, -1, -1, "0 0 1", "0 0 1", 9},
      {"1 0 0 rg 0 1 0 RG /F1 8 Tf 14 TL", 8, 0, 4, -1, -1, 11, "1 0 0", "0 1 0", 8},
      {"/F1 Tf", -1, -1, -1, -1, -1, -1, "none", "none", 0},
      {"/F1 x Tf 1 0 0 1 5 5 Tm", 0, -1, -1, -1, 3, -1, "none", "none", 0},
      {"g rg Tf", 0, -1, -1, -1, -1, -1, "none", "none", 0},
      {"", -1, -1, -1, -1, -1, -1, "none", "none", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.da);
    GString da(c.da);
    AnnotDATokens t(&da);
    EXPECT_EQ(t.getFontToken(), c.font);
    EXPECT_EQ(t.getFillToken(), c.fill);
    EXPECT_EQ(t.getStrokeToken(), c.stroke);
    EXPECT_EQ(t.getGrayToken(), c.gray);
    EXPECT_EQ(t.getMatrixToken(), c.matrix);
    EXPECT_EQ(t.getLineHeightToken(), c.lineHeight);
    double r = -1, g = -1, b = -1;
    int ok = t.getFillColor(&r, &g, &b);
    EXPECT_EQ(color(ok, r, g, b), c.fillColor);
    ok = t.getStrokeColor(&r, &g, &b);
    EXPECT_EQ(color(ok, r, g, b), c.strokeColor);
    EXPECT_DOUBLE_EQ(t.getFontSize(), c.size);
  }
}

// An operator already present has its operands replaced, and a missing one is appended at the end.
// Appending works because later operators win: "0 g" stays in place and the new rg overrides it.
TEST(DATokens, GenerateAndEdit) {
  GString da("/Helv 12.25 Tf 0 g");
  AnnotDATokens t(&da);
  EXPECT_EQ(t.getNumTokens(), 5);
  EXPECT_EQ(generated(t), "/Helv 12.3 Tf 0 g ");

  // With RG but no rg, setting the fill changes the operands of RG, and so the stroke too. An
  // empty string gets a complete font entry, with /Helv or size 10 for the part not given. Colours
  // keep three decimals and a size set here two.
  struct Edit {
    const char *da;
    void (*edit)(AnnotDATokens &);
    const char *result;
  };
  const Edit edits[] = {
      {"0 g /Helv 0 Tf", [](AnnotDATokens &x) { x.setFillColor(1, 0, 0); }, "0 g /Helv 0 Tf 1 0 0 rg "},
      {"0 0 1 RG /Helv 9 Tf", [](AnnotDATokens &x) { x.setFillColor(0.3333, 1, 0); }, "0.333 1 0 RG /Helv 9 Tf "},
      {"", [](AnnotDATokens &x) { x.setFontSize(10.5); }, "/Helv 10.5 Tf "},
      {"/Helv 12 Tf", [](AnnotDATokens &x) { x.setFontName("Times New"); }, "/Times#20New 12 Tf "},
      {"", [](AnnotDATokens &x) { x.setFontName("A(b)"); }, "/A#28b#29 10 Tf "},
      {"/Helv 12 Tf", [](AnnotDATokens &x) { x.setFontSize(7.125); }, "/Helv 7.13 Tf "},
      {"1 g", [](AnnotDATokens &x) { x.setStrokeColor(0.25, 0.5, 0.75); }, "1 g 0.25 0.5 0.75 RG "},
      {"1 0 0 RG", [](AnnotDATokens &x) { x.setStrokeColor(0, 0, 1); }, "0 0 1 RG "},
      {"/F 9 Tf", [](AnnotDATokens &x) { x.setLineHeight(11.5); }, "/F 9 Tf 11.5 TL "},
      {"/F 9 Tf 10 TL", [](AnnotDATokens &x) { x.setLineHeight(12); }, "/F 9 Tf 12 TL "},
  };
  for (const Edit &e : edits) {
    GString s(e.da);
    AnnotDATokens x(&s);
    e.edit(x);
    EXPECT_EQ(generated(x), e.result) << e.da;
  }
  AnnotDATokens none(nullptr);
  EXPECT_EQ(generated(none), "");
  // The string passed in is extended and returned, so the one unique_ptr owns it and nothing else
  // may delete it.
  std::unique_ptr<GString> appended(none.generate(new GString("x")));
  EXPECT_EQ(std::string(appended->getCString()), "x");
}

// Escapes are decoded with hex digits in either case. A malformed one, cut short or not hex,
// leaves just the part of the name before it, and a Tf without a name gives null.
TEST(DATokens, FontNamesAndLookups) {
  struct {
    const char *da;
    const char *name;
  } cases[] = {
      {"/Helv 12 Tf", "Helv"},  {"/Times#20New 9 Tf", "Times New"},
      {"/A#2a#2A 9 Tf", "A**"}, {"/Bad#2 9 Tf", "Bad"},
      {"/Bad#zz 9 Tf", "Bad"},  {"9 Tf", nullptr},
  };
  for (const auto &c : cases) {
    GString da(c.da);
    AnnotDATokens t(&da);
    std::unique_ptr<GString> n(t.getFontName());
    EXPECT_EQ(n ? std::string(n->getCString()) : "-", c.name ? c.name : "-") << c.da;
  }
  GString da("1 g 2 g 3 g");
  AnnotDATokens t(&da);
  // The operators are at 1, 3 and 5. find returns the last match from the start index on, not the
  // first, which is what makes the last colour count.
  EXPECT_EQ(t.find("g", 0), 5);
  EXPECT_EQ(t.find("g", 6), -1);
  EXPECT_EQ(t.find("x", 0), -1);
  // get returns a pointer into the token list, which must not be deleted, unlike the result of
  // getFontName. Indexes outside 0 to 5 give null.
  EXPECT_EQ(std::string(t.get(2)->getCString()), "2");
  EXPECT_EQ(t.get(6), nullptr);
  EXPECT_EQ(t.get(-1), nullptr);
  double r, g, b;
  EXPECT_EQ(t.getFillColor(&r, &g, &b), 1);
  EXPECT_EQ(r, 3); // the last g counts
  GString lh("/F 9 Tf 11 TL");
  EXPECT_EQ(AnnotDATokens(&lh).getLineHeight(), 11);
}

TEST(DATokens, NameEscapes) {
  GString out;
  // The z after \x01 also ends the C escape, since a hex digit there would be read as part of it.
  // Space, #, the delimiters and control characters become # with two lower-case hex digits, while
  // ~ and ! pass unchanged.
  AppendNameString(&out, "a b#/%()<>[]{}\x7f\x01z~!");
  EXPECT_EQ(std::string(out.getCString()), "/a#20b#23#2f#25#28#29#3c#3e#5b#5d#7b#7d#7f#01z~!");
}

} // namespace
