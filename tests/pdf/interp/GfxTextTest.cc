// Text operators and text showing on a recording device: positioning,
// per-glyph and per-string drawing, spacing rules, vertical writing, rise,
// TJ adjustments, Type 3 glyph procedures and pattern-filled text.
#include <gtest/gtest.h>

#include "InterpTestUtil.h"

using namespace interptest;
using zztest::EngineParams;
using zztest::ErrorCapture;

namespace {

// F1: Helvetica (A, B 667; a, b 556; space 278); F2: a composite font of
// two-byte codes, 1000 units wide; F3: a Type 3 font whose glyph a is a
// 10-unit square 500 units wide; V: vertical two-byte codes.
const std::string fontRes =
    "<< /Font << /F1 10 0 R /F2 11 0 R /F3 13 0 R /V 15 0 R /F4 18 0 R >> /ExtGState << /GF 16 0 R >> "
    "/Pattern << /P1 17 0 R >> >>";

std::vector<ContentDoc::Obj> fontObjects() {
  return {
      ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [12 "
                         "0 R] >>"),
      ContentDoc::object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Identity) /Supplement 0 >> /DW 1000 >>"),
      ContentDoc::object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                         "/CharProcs << /a 14 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                         "/Widths [500] >>"),
      ContentDoc::stream("", "500 0 d0 0 0 10 10 re f"),
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [<< "
                         "/Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> /DW2 "
                         "[880 -1000] >>] >>"),
      ContentDoc::object("<< /Font [10 0 R 12] >>"),
      ContentDoc::object("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] "
                         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"),
      ContentDoc::object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                         "/CharProcs << /a 19 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                         "/Widths [500] >>"),
      ContentDoc::stream("", "500 0 d0 BT /F4 1000 Tf (aaa) Tj ET 0 0 10 10 re f"),
  };
}

Lines text(const std::string &content, const RecordingOutputDev::Options &options = RecordingOutputDev::Options()) {
  return bothWays(content, fontRes, fontObjects(), options);
}

} // namespace

TEST(GfxText, Positioning) {
  EngineParams params;
  EXPECT_EQ(text("BT 10 20 Td 5 0 Td ET"), (Lines{"updateTextMat [1 0 0 1 0 0]", "updateTextPos 0 0",
                                                  "updateTextPos 10 20", "updateTextPos 15 20", "endTextObject"}));
  // TD sets the leading that T* then uses.
  EXPECT_EQ(onlyOps(text("BT 3 -14 TD T* ET"), {"updateTextPos"}),
            (Lines{"updateTextPos 0 0", "updateTextPos 3 -14", "updateTextPos 3 -28"}));
  // Tm replaces the matrix and starts the line at its origin.
  EXPECT_EQ(text("BT 2 0 0 2 5 5 Tm 1 1 Td ET"),
            (Lines{"updateTextMat [1 0 0 1 0 0]", "updateTextPos 0 0", "updateTextMat [2 0 0 2 5 5]",
                   "updateTextPos 5 5", "updateTextPos 7 7", "endTextObject"}));
  // TL alone tells the device nothing.
  EXPECT_EQ(text("5 TL 2 Tc 3 Tw 4 Ts 1 Tr 50 Tz"), (Lines{"updateCharSpace 2", "updateWordSpace 3", "updateRise 4",
                                                           "updateRender 1", "updateHorizScaling 0.5"}));
}

TEST(GfxText, GlyphsAndTheirAdvances) {
  EngineParams params;
  EXPECT_EQ(text("BT /F1 10 Tf (AB) Tj ET"),
            (Lines{"updateTextMat [1 0 0 1 0 0]", "updateTextPos 0 0", "updateFont Helvetica 10", "beginStringOp",
                   "beginString <4142>", "drawChar 0 0 6.67 0 0 0 code=65 n=1 u=0041",
                   "drawChar 6.67 0 6.67 0 0 0 code=66 n=1 u=0042", "endString", "endStringOp", "endTextObject"}));
  struct Case {
    const char *content;
    Lines chars;
  } cases[] = {
      // Word spacing goes to the single-byte space only; character spacing
      // to every glyph; horizontal scaling scales both.
      {"BT /F1 10 Tf 5 Tw 1 Tc (a b) Tj ET",
       {"drawChar 0 0 6.56 0 0 0 code=97 n=1 u=0061", "drawChar 6.56 0 8.78 0 0 0 code=32 n=1 u=0020",
        "drawChar 15.34 0 6.56 0 0 0 code=98 n=1 u=0062"}},
      {"BT /F1 10 Tf 50 Tz 5 Tw (a b) Tj ET",
       {"drawChar 0 0 2.78 0 0 0 code=97 n=1 u=0061", "drawChar 2.78 0 3.89 0 0 0 code=32 n=1 u=0020",
        "drawChar 6.67 0 2.78 0 0 0 code=98 n=1 u=0062"}},
      // A two-byte code whose second byte is 32 gets no word spacing.
      {"BT /F2 10 Tf 5 Tw <0020 0041> Tj ET",
       {"drawChar 0 0 10 0 0 0 code=32 n=2 u=0020", "drawChar 10 0 10 0 0 0 code=65 n=2 u=0041"}},
      // The rise moves the glyphs, not the text position.
      {"BT /F1 10 Tf 3 Ts (AA) Tj ET",
       {"drawChar 0 3 6.67 0 0 0 code=65 n=1 u=0041", "drawChar 6.67 3 6.67 0 0 0 code=65 n=1 u=0041"}},
      // Vertical writing: the advance runs down, spacing adds to it; the
      // origin's x is scaled, the advance is not.
      {"BT /V 10 Tf 2 Tc 50 Tz <0001 0002> Tj ET",
       {"drawChar 0 0 0 -8 2.5 8.8 code=1 n=2 u=0001", "drawChar 0 -8 0 -8 2.5 8.8 code=2 n=2 u=0002"}},
  };
  for (const Case &c : cases) EXPECT_EQ(onlyOps(text(c.content), {"drawChar"}), c.chars) << c.content;
}

TEST(GfxText, ShowSpaceAdjustments) {
  EngineParams params;
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf [(A) -500 (B)] TJ ET"), {"drawChar", "updateTextShift"}),
            (Lines{"drawChar 0 0 6.67 0 0 0 code=65 n=1 u=0041", "updateTextShift -500 11.67 0",
                   "drawChar 11.67 0 6.67 0 0 0 code=66 n=1 u=0042"}));
  // Scaled horizontally; vertical text moves down by the unscaled amount.
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf 50 Tz [1000] TJ ET"), {"updateTextShift"}), Lines{"updateTextShift 1000 -5 0"});
  EXPECT_EQ(onlyOps(text("BT /V 10 Tf 50 Tz [1000] TJ ET"), {"updateTextShift"}), Lines{"updateTextShift 1000 0 -10"});
  ErrorCapture ec;
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf [(A) /N (B)] TJ ET"), {"drawChar"}).size(), 2u);
  EXPECT_EQ(ec.count("Element of show/space array must be number or string"), 2);
}

TEST(GfxText, WholeStrings) {
  EngineParams params;
  RecordingOutputDev::Options o;
  o.useDrawChar = 0;
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf 5 Tw (A B) Tj () Tj ET", o), {"drawString", "beginString", "endString"}),
            (Lines{"drawString <412042> 0 0", "drawString <> 21.12 0"}));
}

TEST(GfxText, MoveAndShowOperators) {
  EngineParams params;
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf 12 TL (a) ' ET"), {"updateTextPos", "drawChar"}),
            (Lines{"updateTextPos 0 0", "updateTextPos 0 -12", "drawChar 0 -12 5.56 0 0 0 code=97 n=1 u=0061"}));
  EXPECT_EQ(onlyOps(text("BT /F1 10 Tf 12 TL 3 1 (a) \" ET"),
                    {"updateTextPos", "updateWordSpace", "updateCharSpace", "drawChar"}),
            (Lines{"updateTextPos 0 0", "updateWordSpace 3", "updateCharSpace 1", "updateTextPos 0 -12",
                   "drawChar 0 -12 6.56 0 0 0 code=97 n=1 u=0061"}));
}

// Paths built and painted between BT and ET (which files do, though they
// should not) leave the text position and the line start where they were.
TEST(GfxText, PathsInsideATextObjectLeaveTheTextPositionAlone) {
  EngineParams params;
  struct Case {
    const char *content;
    Lines expected;
  } cases[] = {
      // "AB" ends at 13.34 (two glyphs of 6.67); the line ends at (265, 40).
      {"BT /F1 10 Tf (AB) Tj 74 40 m 265 40 l S (A) Tj ET",
       {"drawChar 0 0 6.67 0 0 0 code=65 n=1 u=0041", "drawChar 6.67 0 6.67 0 0 0 code=66 n=1 u=0042",
        "stroke m 74 40 l 265 40", "drawChar 13.34 0 6.67 0 0 0 code=65 n=1 u=0041"}},
      // A closed rectangle, then a curve and the next line from the line
      // start (5, 5) that the Td set.
      {"BT /F1 10 Tf 12 TL 5 5 Td 0 0 10 10 re f (A) Tj 30 30 m 40 40 50 30 60 30 c h S T* (A) Tj ET",
       {"fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "drawChar 5 5 6.67 0 0 0 code=65 n=1 u=0041",
        "stroke m 30 30 c 40 40 50 30 60 30 l 30 30 h", "drawChar 5 -7 6.67 0 0 0 code=65 n=1 u=0041"}},
      // v starts its curve at the path's current point, not at the text
      // position.
      {"BT 20 20 Td 0 0 m 10 10 20 0 v S ET", {"stroke m 0 0 c 0 0 10 10 20 0"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(onlyOps(text(c.content), {"drawChar", "stroke", "fill"}), c.expected) << c.content;
}

TEST(GfxText, TextWithoutAFont) {
  EngineParams params;
  struct Case {
    const char *content, *message;
  } cases[] = {
      {"BT (a) Tj ET", "No font in show"},
      {"BT 12 TL (a) ' ET", "No font in move/show"},
      {"BT 12 TL 1 2 (a) \" ET", "No font in move/set/show"},
      {"BT [(a)] TJ ET", "No font in show/space"},
      // An unknown tag clears the font.
      {"BT /F1 10 Tf /F9 10 Tf (a) Tj ET", "No font in show"},
  };
  for (const Case &c : cases) {
    ErrorCapture ec;
    Lines lines = text(c.content);
    EXPECT_EQ(ec.count(c.message), 2) << c.content << ": " << ec.all();
    // Nothing is drawn, and the line does not move.
    EXPECT_EQ(countOps(lines, "drawChar") + countOps(lines, "beginStringOp"), 0) << c.content;
    EXPECT_EQ(countOps(lines, "updateTextPos"), 1) << c.content;
  }
  ErrorCapture ec;
  text("BT /F9 10 Tf ET");
  EXPECT_EQ(ec.count("Unknown font tag 'F9'"), 2);
}

// A bad TJ element is reported where it stands when executed, so not at all
// without a font; a recording reports it once, as it leaves it out.
TEST(GfxText, BadShowSpaceElementsAreReportedWhereTheyStand) {
  EngineParams params;
  struct Case {
    const char *content;
    int direct, replayed; // messages about the element
  } cases[] = {
      {"BT [(a) /N] TJ ET", 0, 1},
      {"BT /F1 10 Tf [(a) /N /M] TJ ET", 2, 2},
  };
  for (const Case &c : cases) {
    ContentDoc direct(c.content, fontRes, fontObjects()), replayed(c.content, fontRes, fontObjects());
    ErrorCapture d;
    direct.trace(-1);
    EXPECT_EQ(d.count("Element of show/space array must be number or string"), c.direct) << c.content;
    ErrorCapture r;
    replayed.trace(1);
    EXPECT_EQ(r.count("Element of show/space array must be number or string"), c.replayed) << c.content;
  }
}

TEST(GfxText, FontFromAnExtendedGraphicsState) {
  EngineParams params;
  Lines lines = text("BT /GF gs (A) Tj ET");
  EXPECT_EQ(onlyOps(lines, {"updateFont", "drawChar"}),
            (Lines{"updateFont Helvetica 12", "drawChar 0 0 8.004 0 0 0 code=65 n=1 u=0041"}));
}

TEST(GfxText, Type3Glyphs) {
  EngineParams params;
  // Each glyph runs its procedure in a state of its own whose matrix maps
  // glyph space to the device; the text position advances by the width.
  Lines lines = text("BT /F3 10 Tf 5 6 Td (aa) Tj ET");
  EXPECT_EQ(onlyOps(lines, {"beginType3Char", "type3D0", "fill", "endType3Char", "updateCTM"}),
            (Lines{"updateCTM [1 0 0 1 0 0] ctm=[0.01 0 0 -0.01 5 194]", "beginType3Char 5 6 0.05 0 code=97 u=0061",
                   "type3D0 500 0", "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "endType3Char",
                   "updateCTM [1 0 0 1 0 0] ctm=[0.01 0 0 -0.01 10 194]", "beginType3Char 10 6 0.05 0 code=97 u=0061",
                   "type3D0 500 0", "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "endType3Char"}));
  // A glyph the device has cached is not run; the position still advances.
  RecordingOutputDev::Options cached;
  cached.type3CharDone = 1;
  EXPECT_EQ(onlyOps(text("BT /F3 10 Tf (aa) Tj ET", cached), {"beginType3Char", "type3D0", "fill", "endType3Char"}),
            (Lines{"beginType3Char 0 0 0.05 0 code=97 u=0061", "beginType3Char 5 0 0.05 0 code=97 u=0061"}));
  // A device that does not run glyph procedures gets glyphs.
  RecordingOutputDev::Options noType3;
  noType3.interpretType3Chars = 0;
  EXPECT_EQ(onlyOps(text("BT /F3 10 Tf (a) Tj ET", noType3), {"drawChar", "beginType3Char"}),
            Lines{"drawChar 0 0 5 0 0 0 code=97 n=1 u=0061"});
}

TEST(GfxText, Type3GlyphShowingItsOwnFontIsNotRunAgain) {
  EngineParams params;
  // Glyph a of F4 shows "aaa" in F4: each would run the same procedure
  // again. The inner text is skipped with one message per string; the
  // outer glyphs are drawn.
  ErrorCapture errors;
  Lines lines = text("BT /F4 10 Tf (aa) Tj ET");
  EXPECT_EQ(
      onlyOps(lines, {"beginType3Char", "fill", "endType3Char"}),
      (Lines{"beginType3Char 0 0 0.05 0 code=97 u=0061", "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "endType3Char",
             "beginType3Char 5 0 0.05 0 code=97 u=0061", "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "endType3Char"}));
  EXPECT_TRUE(errors.contains("A Type 3 glyph shows text in its own font"));
}

TEST(GfxText, PatternFilledText) {
  EngineParams params;
  Lines lines = text("/Pattern cs /P1 scn BT /F1 10 Tf 2 Tr (A) Tj ET");
  // Stroked and clipped as render mode 5, then the pattern painted in a
  // clip around the run, then the state as it was.
  Lines seq = onlyOps(lines, {"saveState", "restoreState", "updateRender", "drawChar", "saveTextPos", "endTextObject",
                              "restoreTextPos", "axialShadedFill", "setInShading"});
  EXPECT_EQ(seq, (Lines{"updateRender 2", "saveState", "updateRender 5", "drawChar 0 0 6.67 0 0 0 code=65 n=1 u=0041",
                        "saveTextPos", "endTextObject", "updateRender 0", "saveState", "setInShading 1",
                        "setInShading 0", "restoreState", "restoreState", "restoreTextPos", "endTextObject"}));
  // A fill after the text uses the pattern again.
  EXPECT_EQ(countOps(text("/Pattern cs /P1 scn BT /F1 10 Tf 2 Tr (A) Tj ET 0 0 1 1 re f"), "setInShading"), 4);
}
