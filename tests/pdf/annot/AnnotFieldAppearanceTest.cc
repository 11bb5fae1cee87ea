// Widget appearances made without a text writer: background and border
// sequences, comb dividers, check marks (shape, scale, rotation, inset),
// on and off states, the stored stream, and what needs text staying empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AnnotDoc.h"
#include "ErrorCapture.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

using zztest::AnnotFixture;

namespace {

// A slot without a stream reads as "(none)", which keeps it apart from an empty stream. c is an
// int so that a byte of 255 is not taken for EOF.
std::string content(Object &stream) {
  std::string out;
  if (!stream.isStream()) return "(none)";
  Stream *s = stream.getStream();
  s->reset();
  for (int c; (c = s->getChar()) != EOF;) out += (char)c;
  s->close();
  return out;
}

// The widget's drawn appearance generated from its own dictionary.
std::string generate(const std::string &dict, int state = -1, const std::string &which = "") {
  AnnotFixture a("<< /Type /Annot /Subtype /Widget " + dict + " >>");
  Object d;
  a.document().xref()->fetch(10, 0, &d);
  // The same dictionary is passed twice because the widget is its own field. EXPECT is used since
  // gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(a->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, state), 1) << dict;
  // State 0 fills the off slot, 1 the on slot and the default -1 the drawn appearance, so the same
  // number tells where to read.
  Object &slot = state == 0 ? a->appearanceOff : state == 1 ? a->appearanceOn : a->appearance;
  (void)which;
  return content(slot);
}

// The outline keeps its own units, 183 wide (47 to 230) and 220 high (-17 to 203). The cm written
// before it does the scaling and placing, so a test can search for these bytes as they are.
const char *const kCheck4 = "230 196 m 190.667 131.333 160 60.333 138 -17 c 101 -17 l 89 15.667 71 49.333 47 84 c 85 "
                            "103 l 99 76.333 110 50.667 118 26 c 135.333 90 157.667 149 185 203 c 230 196 l h f ";

} // namespace

TEST(FieldAppearance, BackgroundAndBorders) {
  // Comb dividers split the space between the border's centre lines: (51 - 1) / 5 = 10, so they
  // stand at 10.5, 20.5, 30.5 and 40.5. Turned by 90, the height is split instead, (31 - 1) / 3 =
  // 10. A password field, or a MaxLen of 2147483647, gets the border without dividers.
  struct Case {
    const char *name;
    std::string dict;
    std::string expected;
  } cases[] = {
      {"background, solid border, clip", "/Rect [0 0 100 20] /FT /Tx /MK << /BG [1] /BC [0] >>",
       "%\n1.000 g\n0 0 100.00 20.00 re f\n1.00 w\n0.000 G\n0.50 0.50 99.00 19.00 re s\n1.00 1.00 98.00 18.00 re W "
       "n\n"},
      {"beveled without BC: black bands, light then dark", "/Rect [0 0 100 20] /FT /Tx /BS << /S /B /W 2 >> /MK << >>",
       "%\n0.500 0.500 0.500 rg\n0 0 m\n0 20.00 l\n100.00 20.00 l\n98.00 18.00 l\n2.00 18.00 l\n2.00 2.00 l\nf\n"
       "0.000 0.000 0.000 rg\n0 0 m\n100.00 0 l\n100.00 20.00 l\n98.00 18.00 l\n98.00 2.00 l\n2.00 2.00 l\nf\n"
       "2.00 2.00 96.00 16.00 re W n\n"},
      {"inset: dark first", "/Rect [0 0 10 10] /FT /Tx /BS << /S /I /W 1 >> /MK << /BC [1 0 0] >>",
       "%\n0.500 0.000 0.000 rg\n0 0 m\n0 10.00 l\n10.00 10.00 l\n9.00 9.00 l\n1.00 9.00 l\n1.00 1.00 l\nf\n"
       "1.000 0.500 0.500 rg\n0 0 m\n10.00 0 l\n10.00 10.00 l\n9.00 9.00 l\n9.00 1.00 l\n1.00 1.00 l\nf\n"
       "1.00 1.00 8.00 8.00 re W n\n"},
      {"dashed without a pattern", "/Rect [0 0 10 10] /FT /Tx /BS << /S /D /W 2 >> /MK << /BC [0 0 1] >>",
       "%\n[6.00 6.00] 0 d\n2.00 w\n0.000 0.000 1.000 RG\n1.00 1.00 8.00 8.00 re s\n2.00 2.00 6.00 6.00 re W n\n"},
      {"dashed with a pattern", "/Rect [0 0 10 10] /FT /Tx /BS << /S /D /W 1 /D [2 1] >> /MK << /BC [0] >>",
       "%\n[ 2.00 1.00] 0 d\n1.00 w\n0.000 G\n0.50 0.50 9.00 9.00 re s\n1.00 1.00 8.00 8.00 re W n\n"},
      {"underline", "/Rect [0 0 10 10] /FT /Tx /BS << /S /U /W 1 >> /MK << /BC [0] >>",
       "%\n1.00 w\n0.000 G\n0 0 m 10.00 0 l s\n1.00 1.00 8.00 8.00 re W n\n"},
      {"no MK: neither background nor border", "/Rect [0 0 10 10] /FT /Tx /BS << /W 1 >>", "%\n"},
      {"no BC on a solid border: none", "/Rect [0 0 10 10] /FT /Tx /BS << /W 1 >> /MK << >>", "%\n"},
      {"comb with 5 cells: 4 dividers", "/Rect [0 0 51 20] /FT /Tx /Ff 16777216 /MaxLen 5 /MK << /BC [0] >>",
       "%\n1.00 w\n0.000 G\n0.50 0.50 50.00 19.00 re s\n10.50 0.50 m 10.50 19.50 l\n20.50 0.50 m 20.50 19.50 l\n"
       "30.50 0.50 m 30.50 19.50 l\n40.50 0.50 m 40.50 19.50 l\ns\n1.00 1.00 49.00 18.00 re W n\n"},
      {"comb turned 90: horizontal dividers",
       "/Rect [0 0 20 31] /FT /Tx /Ff 16777216 /MaxLen 3 /MK << /BC [0] /R 90 >>",
       "%\n1.00 w\n0.000 G\n0.50 0.50 19.00 30.00 re s\n0.50 10.50 m 19.50 10.50 l\n0.50 20.50 m 19.50 20.50 l\ns\n"
       "1.00 1.00 18.00 29.00 re W n\n"},
      {"comb of a password field: no dividers", "/Rect [0 0 51 20] /FT /Tx /Ff 16785408 /MaxLen 5 /MK << /BC [0] >>",
       "%\n1.00 w\n0.000 G\n0.50 0.50 50.00 19.00 re s\n1.00 1.00 49.00 18.00 re W n\n"},
      {"comb of 2147483647 cells: no dividers",
       "/Rect [0 0 51 20] /FT /Tx /Ff 16777216 /MaxLen 2147483647 /MK << /BC [0] >>",
       "%\n1.00 w\n0.000 G\n0.50 0.50 50.00 19.00 re s\n1.00 1.00 49.00 18.00 re W n\n"},
      {"signature: border only", "/Rect [0 0 10 10] /FT /Sig /MK << /BC [0] >>",
       "%\n1.00 w\n0.000 G\n0.50 0.50 9.00 9.00 re s\n1.00 1.00 8.00 8.00 re W n\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(generate(c.dict), c.expected) << c.name;
}

// With state -1 a check box is on only if V and AS agree and are not Off; state 1 draws the mark
// even though V is Off. The caption n gives a square two thirds of the inner side: 18 * 2 / 3 =
// 12, from 4 to 16.
TEST(FieldAppearance, Buttons) {
  const std::string circle9 = "19.50 10.00 m\n";
  struct Case {
    const char *name;
    std::string dict;
    int state;
    std::string expected;
  } cases[] = {
      {"check box on: heavy check in the inner square", "/Rect [0 0 20 20] /FT /Btn /V /Yes /AS /Yes /MK << /BC [0] >>",
       -1,
       "%\n1.00 w\n0.000 G\n0.50 0.50 19.00 19.00 re s\n1.00 1.00 18.00 18.00 re W n\n"
       "q 0.0736 0.0000 0.0000 0.0736 -0.1986 3.1518 cm 0.000 0.000 0.000 rg " +
           std::string(kCheck4) + "Q\n"},
      {"check box off draws nothing", "/Rect [0 0 20 20] /FT /Btn /V /Off /AS /Off /MK << /BC [0] >>", -1,
       "%\n1.00 w\n0.000 G\n0.50 0.50 19.00 19.00 re s\n1.00 1.00 18.00 18.00 re W n\n"},
      {"value and state differ: off", "/Rect [0 0 20 20] /FT /Btn /V /Yes /AS /Off /MK << /BG [1] >>", -1,
       "%\n1.000 g\n0 0 20.00 20.00 re f\n"},
      {"on state asked for", "/Rect [0 0 20 20] /FT /Btn /V /Off /MK << /BG [1] /CA (n) >>", 1,
       "%\n1.000 g\n0 0 20.00 20.00 re f\n0.000 0.000 0.000 rg 4.000 4.000 12.000 12.000 re f\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(generate(c.dict, c.state), c.expected) << c.name;

  // A radio button without a caption: round border and a disc.
  std::string radio = generate("/Rect [0 0 20 20] /FT /Btn /Ff 32768 /V /A /AS /A /MK << /BC [0] >>");
  // rfind with position 0 tests the start of the string. The round border has radius 10 - 0.5 =
  // 9.5 and so begins at x = 19.5; the disc has two thirds of the inner radius 9 and begins at 16.
  // No rectangular clip follows a round border.
  EXPECT_EQ(radio.rfind("%\n1.00 w\n0.000 G\n19.50 10.00 m\n", 0), 0u) << radio;
  EXPECT_NE(radio.find("s\n0.000 0.000 0.000 rg 16.00 10.00 m\n"), std::string::npos) << radio;
  EXPECT_EQ(radio.find("re W n"), std::string::npos) << radio;
  EXPECT_EQ(radio.substr(radio.size() - 2), "f\n");
  // With a caption, a square border.
  std::string square = generate("/Rect [0 0 20 20] /FT /Btn /Ff 32768 /V /A /AS /A /MK << /BC [0] /CA (3) >>");
  EXPECT_NE(square.find("0.50 0.50 19.00 19.00 re s\n1.00 1.00 18.00 18.00 re W n\n"), std::string::npos);
}

TEST(FieldAppearance, CheckMarks) {
  struct Case {
    const char *name;
    const char *rect;
    const char *caption;
    // Null means no default appearance: black, with the mark sized to the box. A font size sets
    // the size instead, and 12 gives a disc of radius 12 / 3 = 4.
    const char *da;
    int rotation, bordered;
    std::string start;
  } cases[] = {
      {"any other caption draws the heavy check", "[0 0 20 20]", "o", nullptr, 0, 1,
       "q 0.0736 0.0000 0.0000 0.0736 -0.1986 3.1518 cm "},
      {"wide box, unturned", "[0 0 40 20]", "4", nullptr, 0, 1, "q 0.0736 0.0000 0.0000 0.0736 9.8014 3.1518 cm "},
      {"turned 90 swaps the glyph's width and height", "[0 0 40 20]", "4", nullptr, 90, 1,
       "q 0 1 -1 0 39.0000 1.0000 cm 0.0885 0.0000 0.0000 0.0885 -3.2607 10.7672 cm "},
      {"turned 270", "[0 0 40 20]", "4", nullptr, 270, 1,
       "q 0 -1 1 0 1.0000 19.0000 cm 0.0885 0.0000 0.0000 0.0885 -3.2607 10.7672 cm "},
      {"turned 180", "[0 0 40 20]", "4", nullptr, 180, 1,
       "q -1 0 0 -1 39.0000 19.0000 cm 0.0736 0.0000 0.0000 0.0736 8.8014 2.1518 cm "},
      {"without a drawn border the inset is 1, whatever the width", "[0 0 20 20]", "4", nullptr, 0, 0,
       "q 0.0736 0.0000 0.0000 0.0736 -0.1986 3.1518 cm "},
      {"a 12-point size makes a disc of radius 4", "[0 0 50 50]", "l", "/ZaDb 12 Tf 1 0 0 rg", 0, 1,
       "1.000 0.000 0.000 rg 29.00 25.00 m\n"},
      {"a size scales the glyph to it", "[0 0 50 50]", "3", "/ZaDb 12 Tf", 0, 1,
       "q 0.0459 0.0000 0.0000 0.0459 18.6697 20.7798 cm "},
      {"cross", "[0 0 20 10]", "8", "0 0 1 rg", 0, 1,
       "q 1 w [] 0 d 0.000 0.000 1.000 RG 6.00 1.00 m 14.00 9.00 l 6.00 9.00 m 14.00 1.00 l s Q\n"},
      {"diamond", "[0 0 20 20]", "u", nullptr, 0, 1, "0.000 0.000 0.000 rg 10.00 3.25 m 16.75 10.00 l 10.00 16.75 l "},
      {"ring", "[0 0 20 20]", "m", nullptr, 0, 1, "q 1 w [] 0 d 0.000 0.000 0.000 RG 19.00 10.00 m\n"},
  };
  for (const Case &c : cases) {
    // The width is 3 in the row without a drawn border, so an inset taken from it would change the
    // expected numbers.
    AnnotFixture a(std::string("<< /Subtype /Widget /Rect ") + c.rect + " /BS << /W " + (c.bordered ? "1" : "3") +
                   " >> /MK << /BC [0] >> >>");
    GString caption(c.caption);
    std::unique_ptr<GString> da(c.da ? new GString(c.da) : nullptr);
    a->appearanceBuffer.reset();
    a->drawCheck(&caption, da.get(), c.rotation, c.bordered);
    std::string out = a->appearanceBuffer->getCString();
    EXPECT_EQ(out.substr(0, c.start.size()), c.start) << c.name << "\n" << out;
  }
}

TEST(FieldAppearance, OnAndOffStatesKeepTheirOwnBytes) {
  AnnotFixture a("<< /Subtype /Widget /Rect [0 0 20 20] /FT /Btn /MK << /BC [0] >> >>");
  Object d;
  a.document().xref()->fetch(10, 0, &d);
  ASSERT_EQ(a->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, 1), 1);
  const std::string on = content(a->appearanceOn);
  ASSERT_NE(on.find(kCheck4), std::string::npos);
  // A holder of the stream (as a cached form is) reads it after the buffer
  // it was drawn in has gone.
  Object held;
  a->appearanceOn.copy(&held);
  ASSERT_EQ(a->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(content(a->appearanceOn), on);
  // Regenerating the on state fills the slot anew, and the reset then drops the buffer; held must
  // still read the earlier bytes through its own reference.
  ASSERT_EQ(a->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, 1), 1);
  a->appearanceBuffer.reset();
  EXPECT_EQ(content(held), on);
  EXPECT_EQ(content(a->appearanceOff).find(kCheck4), std::string::npos);
  // Making the on and off states leaves the drawn slot empty, just as the later -1 call must leave
  // those two unchanged.
  EXPECT_TRUE(a->appearance.isNone());
  // The drawn one made later leaves both states alone.
  ASSERT_EQ(a->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, -1), 1);
  EXPECT_EQ(content(a->appearanceOn), on);
  Object gen, bbox, procs;
  Dict *sd = a->appearance.streamGetDict();
  EXPECT_TRUE(sd->lookup("Generator", &gen)->isName("DIDAZ"));
  sd->lookup("BBox", &bbox);
  ASSERT_TRUE(bbox.isArray());
  Object w;
  EXPECT_EQ(bbox.arrayGet(2, &w)->getNum(), 20);
}

// Without a text writer there is no BT, and no rg either, since no row gives a BG or BC that could
// write a colour. A text field still gets its BMC and EMC pair with nothing between.
TEST(FieldAppearance, NoTextWithoutATextWriter) {
  struct Case {
    const char *dict;
  } cases[] = {
      {"/Rect [0 0 50 20] /FT /Tx /V (hello) /DA (/Helv 10 Tf 0 g)"},
      {"/Rect [0 0 50 20] /FT /Tx /Ff 8192 /V (abc)"},
      {"/Rect [0 0 50 20] /FT /Ch /Ff 131072 /V (x) /Opt [(x)]"},
      {"/Rect [0 0 50 20] /FT /Ch /Opt [(a) (b)] /I [0]"},
      {"/Rect [0 0 50 20] /FT /Btn /Ff 65536 /MK << /CA (Go) >>"},
  };
  for (const Case &c : cases) {
    std::string out = generate(c.dict);
    EXPECT_EQ(out.find("BT"), std::string::npos) << c.dict;
    EXPECT_EQ(out.find("rg"), std::string::npos) << c.dict;
  }
  // Text fields keep their marked-content bracket.
  EXPECT_EQ(generate("/Rect [0 0 50 20] /FT /Tx /V (hello)"), "%\n/Tx BMC\nEMC\n");
}

// A subtype other than Widget is refused with 0 and its slot stays empty, even though the
// dictionary has an FT. An unknown FT on a widget is not refused: the error is reported, the call
// returns 1 as generate expects, and the stream holds only the opening %.
TEST(FieldAppearance, RefusedAndUnknown) {
  AnnotFixture sq("<< /Subtype /Square /Rect [0 0 10 10] /FT /Tx >>");
  Object d;
  sq.document().xref()->fetch(10, 0, &d);
  EXPECT_EQ(sq->generateFieldAppearance(d.getDict(), d.getDict(), nullptr, nullptr, -1), 0);
  EXPECT_TRUE(sq->appearance.isNone());

  zztest::ErrorCapture errors;
  EXPECT_EQ(generate("/Rect [0 0 10 10] /FT /Xx"), "%\n");
  EXPECT_TRUE(errors.contains("Unknown field type"));
}
