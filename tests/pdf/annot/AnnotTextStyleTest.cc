// Rich-text default style: declarations, the font shorthand, reading and
// changing font, size, colour and alignment, and writing the style again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdf/annot/AnnotTextStyle.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// A missing property reads as "-", so the tables below can state absence as plain text. The string
// from get is not deleted here, whereas those from getFontName and generate are owned by the
// caller.
std::string value(AnnotTextStyle &s, const char *name) {
  GString *v = s.get(name);
  return v ? v->getCString() : "-";
}

std::string fontName(AnnotTextStyle &s) {
  std::unique_ptr<GString> n(s.getFontName());
  return n ? n->getCString() : "-";
}

// The length is passed on because UTF-16 output holds zero bytes; copying up to the first zero
// would lose nearly all of it.
std::string generated(AnnotTextStyle &s, int raw = 0) {
  std::unique_ptr<GString> g(s.generate(nullptr, raw));
  return std::string(g->getCString(), static_cast<size_t>(g->getLength()));
}

TEST(TextStyle, DeclarationsAndTheFontShorthand) {
  struct Case {
    const char *ds;
    const char *family, *size, *style, *weight;
  };
  // A later shorthand also clears what it leaves out: the italic set before "font: normal 10pt
  // Helvetica" is gone. After the family, ",serif" is dropped, but ",Bold,ITALIC" still sets
  // weight and style, in lower case. A size without a unit, as in "12 Verdana", is not taken.
  const Case cases[] = {
      {"font: italic bold 12pt Arial; color:#ff0000", "Arial", "12pt", "italic", "bold"},
      {"font: 9pt Arial", "Arial", "9pt", "-", "-"},
      {"font-style: italic; font: normal 10pt Helvetica", "Helvetica", "10pt", "-", "-"},
      {"font: 12pt 'Times New Roman',serif", "Times New Roman", "12pt", "-", "-"},
      {"font: 12 Verdana,Bold,ITALIC", "Verdana", "-", "italic", "bold"},
      {"font-family: \"Courier\", monospace; font-size: 8pt", "Courier", "8pt", "-", "-"},
      {"  text-align : justify ;font-size:  7pt  ", "-", "7pt", "-", "-"},
      {"no colon here", "-", "-", "-", "-"},
      {"empty:; font-size:1pt", "-", "1pt", "-", "-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ds);
    GString ds(c.ds);
    AnnotTextStyle s(&ds, nullptr, 0);
    EXPECT_EQ(value(s, "font-family"), c.family);
    EXPECT_EQ(value(s, "font-size"), c.size);
    EXPECT_EQ(value(s, "font-style"), c.style);
    EXPECT_EQ(value(s, "font-weight"), c.weight);
    // The shorthand is split into its parts and never kept under its own name.
    EXPECT_EQ(value(s, "font"), "-");
  }
  GString padded("  text-align : justify ;");
  AnnotTextStyle p(&padded, nullptr, 0);
  EXPECT_EQ(value(p, "text-align "), "justify"); // blanks before the colon stay in the name
  EXPECT_EQ(p.getNumProperties(), 1);
}

TEST(TextStyle, ReadingProperties) {
  GString ds("font: italic bold 12pt Arial; color:#ff0000; text-align:justify; line-height: 14.5pt");
  AnnotTextStyle s(&ds, nullptr, 0);
  // Starting at -1 shows that the read writes each component; green and blue are expected to be 0,
  // so a start at 0 would prove nothing.
  double r = -1, g = -1, b = -1;
  EXPECT_EQ(s.getColor(&r, &g, &b), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(value(s, "color"), "#FF0000"); // upper-cased by the read
  EXPECT_EQ(s.getFontSize(), 12);
  EXPECT_EQ(s.getLineHeight(), 14.5);
  EXPECT_EQ(s.getQuadding(), 3);
  EXPECT_EQ(fontName(s), "Arial-BoldItalic");

  struct {
    const char *ds;
    int ok;
    double r, g, b;
  } colors[] = {
      {"color: rgb(255, 0, 51)", 1, 1, 0, 0.2},
      {"color: rgb(1,2)x", 0, 0, 0, 0},
      {"color: #00ff80", 1, 0, 1, 128 / 255.0},
      {"color: #0f0", 0, 0, 0, 0},
      {"color: red", 0, 0, 0, 0},
  };
  for (const auto &c : colors) {
    GString d(c.ds);
    AnnotTextStyle t(&d, nullptr, 0);
    // These start at 0, so for the rejected colours the checks pass whether the outputs are left
    // alone or zeroed.
    double cr = 0, cg = 0, cb = 0;
    EXPECT_EQ(t.getColor(&cr, &cg, &cb), c.ok) << c.ds;
    EXPECT_DOUBLE_EQ(cr, c.r) << c.ds;
    EXPECT_DOUBLE_EQ(cg, c.g) << c.ds;
    EXPECT_DOUBLE_EQ(cb, c.b) << c.ds;
  }
  // An unknown alignment and a missing one both give -1, which keeps them apart from left, which
  // is 0.
  for (auto [text, q] : {std::pair{"text-align:left", 0},
                         {"text-align:center", 1},
                         {"text-align:right", 2},
                         {"text-align:middle", -1},
                         {"", -1}}) {
    GString d(text);
    EXPECT_EQ(AnnotTextStyle(&d, nullptr, 0).getQuadding(), q) << text;
  }
}

TEST(TextStyle, FontNames) {
  // Weight and style pick the suffix, and its wording depends on the family: italic gives Oblique
  // for Helvetica, and plain Times becomes Times-Roman. The value "oblique" does not count as
  // italic, an emb_ name is left as it is, and without a family there is no name.
  struct {
    const char *ds;
    const char *name;
  } cases[] = {
      {"font-family: Times; font-weight: bold; font-style: italic", "Times-BoldItalic"},
      {"font-family: Times", "Times-Roman"},
      {"font-family: Helvetica; font-style: italic", "Helvetica-Oblique"},
      {"font-family: Arial; font-weight: bold", "Arial-Bold"},
      {"font-family: Arial; font-style: oblique", "Arial"},
      {"font-family: emb_Special; font-weight: bold", "emb_Special"},
      {"font-size: 3pt", "-"},
  };
  for (const auto &c : cases) {
    GString ds(c.ds);
    AnnotTextStyle s(&ds, nullptr, 0);
    EXPECT_EQ(fontName(s), c.name) << c.ds;
  }
}

TEST(TextStyle, Changes) {
  // One object runs through the whole test, so each step builds on what the earlier ones left.
  AnnotTextStyle s(nullptr, nullptr, 0);
  EXPECT_EQ(generated(s), " ");
  s.setFontName("Helvetica-BoldOblique");
  EXPECT_EQ(value(s, "font-family"), "Helvetica");
  EXPECT_EQ(value(s, "font-style"), "italic");
  EXPECT_EQ(value(s, "font-weight"), "bold");
  // Quotes and outer blanks are removed. "-Condensed" is no known style suffix and stays in the
  // family, while the italic and bold of the previous font are reset to normal.
  s.setFontName(" 'Futura-Condensed' ");
  EXPECT_EQ(value(s, "font-family"), "Futura-Condensed");
  EXPECT_EQ(value(s, "font-style"), "normal");
  EXPECT_EQ(value(s, "font-weight"), "normal");
  s.setFontName("Foo-Bold");
  EXPECT_EQ(value(s, "font-family"), "Foo");
  EXPECT_EQ(value(s, "font-weight"), "bold");
  s.setFontSize(10.5);
  EXPECT_EQ(value(s, "font-size"), "10.5pt");
  s.setLineHeight(12);
  EXPECT_EQ(value(s, "line-height"), "12pt");
  // Components are clamped to 0..1 and rounded: 1.2 gives FF, -0.1 gives 00, and 0.5 * 255 = 127.5
  // gives 80.
  s.setColor(1.2, -0.1, 0.5);
  EXPECT_EQ(value(s, "color"), "#FF0080");
  s.setQuadding(7);
  EXPECT_EQ(value(s, "text-align"), "left");
  s.setQuadding(2);
  EXPECT_EQ(value(s, "text-align"), "right");
  // Properties come out in the order they were first set; changing one keeps its place. A "; "
  // stands between them and a single blank ends the text, which is why an empty style gives " ".
  EXPECT_EQ(generated(s), "font-family:Foo; font-style:normal; font-weight:bold; font-size:10.5pt; "
                          "line-height:12pt; color:#FF0080; text-align:right ");
  // The value is stored without quotes, which are added on writing because the name contains
  // blanks. Setting null, as for the colour, removes the property.
  s.set("font-family", new GString("Times New Roman"));
  s.set("color", nullptr);
  EXPECT_EQ(generated(s), "font-family:'Times New Roman'; font-style:normal; font-weight:bold; font-size:10.5pt; "
                          "line-height:12pt; text-align:right ");
  std::unique_ptr<GString> out(s.generate(new GString("x"), 1));
  EXPECT_EQ(std::string(out->getCString()).substr(0, 13), "xfont-family:");

  AnnotTextStyle copy(nullptr, &s, 0);
  EXPECT_EQ(generated(copy), generated(s));
}

TEST(TextStyle, UnicodeTextBothWays) {
  // UTF-16 input is read as text unless raw.
  GString utf16("\xfe\xff\0f\0o\0n\0t\0-\0f\0a\0m\0i\0l\0y\0:\0 \x04\x10\0b", 32);
  // The explicit length of 32 is the byte order mark plus 15 two-byte units; the zero bytes would
  // otherwise end the string early.
  AnnotTextStyle s(&utf16, nullptr, 0);
  // The literal is split because "\x90b" would be read as one hex escape.
  EXPECT_EQ(value(s, "font-family"), "\xd0\x90"
                                     "b");
  std::string g = generated(s);
  ASSERT_GE(g.size(), 2u);
  EXPECT_EQ(g.substr(0, 4), std::string("\xfe\xff\0f", 4)); // no PDFDocEncoding for U+0410
  EXPECT_EQ(generated(s, 1), "font-family:\xd0\x90"
                             "b ");
  AnnotTextStyle raw(&utf16, nullptr, 1);
  EXPECT_EQ(value(raw, "font-family"), "-"); // raw bytes are not decoded
  GString latin("font-family: caf\xc3\xa9");
  AnnotTextStyle l(&latin, nullptr, 0);
  // Without a byte order mark the bytes C3 A9 stay two characters and come back unchanged.
  EXPECT_EQ(generated(l), "font-family:caf\xc3\xa9 ");
}

TEST(TextStyle, SplitString) {
  // The delimiters are a set of single characters, so "rgb(,) " strips the letters as well as the
  // punctuation. Runs of them give no empty parts. Quotes stay in the part and shield delimiters
  // inside, and an unclosed quote runs to the end.
  struct {
    const char *delims;
    const char *text;
    const char *parts;
  } cases[] = {
      {" ", "a  b c", "a|b|c"},
      {" ", " 'x y' z", "'x y'|z"},
      {",", "\"a,b\",c", "\"a,b\"|c"},
      {" ", "'open quote", "'open quote"},
      {"rgb(,) ", "rgb(1, 2,3)", "1|2|3"},
      {" ", "", ""},
  };
  for (const auto &c : cases) {
    GString t(c.text);
    GList *parts = splitString(c.delims, &t);
    std::string joined;
    for (int i = 0; i < parts->getLength(); ++i) {
      GString *p = static_cast<GString *>(parts->get(i));
      joined += (i ? "|" : "") + std::string(p->getCString());
      // Deleting the list does not free its strings, so each one is deleted first.
      delete p;
    }
    delete parts;
    EXPECT_EQ(joined, c.parts) << c.text;
  }
  // Null text gives an empty list, not a null pointer, and the caller still has to delete it.
  GList *none = splitString(" ", nullptr);
  EXPECT_EQ(none->getLength(), 0);
  delete none;
}

} // namespace
