// Tiling and shading patterns, and smooth shadings painted by the device or
// as flat pieces, on a recording device.
#include <gtest/gtest.h>

#include <string>

#include "InterpTestUtil.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/GfxOpList.h"

using namespace interptest;
using zztest::ErrorCapture;

namespace {

// Returns bare dictionary entries without the enclosing brackets, the form in which patObjects
// hands them to ContentDoc::stream. YStep stays 10, so the negative-step variant changes the
// columns alone.
std::string tiling(const std::string &extra, const std::string &bbox = "[0 0 10 10]", int xStep = 10, int paint = 1) {
  return "/PatternType 1 /PaintType " + std::to_string(paint) + " /TilingType 1 /BBox " + bbox + " /XStep " +
         std::to_string(xStep) + " /YStep 10 /Resources << >> " + extra;
}

// Unlike tiling, this returns a complete dictionary with its brackets, so the same text can stand
// as an object of its own or as the /Shading value inside a pattern. With /N 1 the function is
// linear: halfway along the axis, C0 [0] and C1 [1] give 0.5.
std::string axial(const std::string &coords, const std::string &c0, const std::string &c1,
                  const std::string &extra = "", const std::string &cs = "/DeviceGray") {
  return "<< /ShadingType 2 /ColorSpace " + cs + " /Coords " + coords +
         " /Function << /FunctionType 2 /Domain [0 1] /C0 " + c0 + " /C1 " + c1 + " /N 1 >> " + extra + " >>";
}

// The references 10 to 14 follow the order of the vector in patObjects, so a new pattern belongs
// at its end, or these numbers have to move with it. /CSP names DeviceRGB as the underlying space
// in which an uncoloured pattern gets its colour.
const std::string patRes = "<< /Pattern << /P 10 0 R /Neg 11 0 R /Flip 12 0 R /U 13 0 R /Bg 14 0 R >> "
                           "/ColorSpace << /CSP [/Pattern /DeviceRGB] >> >>";

std::vector<ContentDoc::Obj> patObjects() {
  return {
      ContentDoc::stream(tiling(""), "0 0 5 5 re f"),                       // 10
      ContentDoc::stream(tiling("", "[0 0 10 10]", -10), "0 0 5 5 re f"),   // 11
      ContentDoc::stream(tiling("", "[10 10 0 0]"), "0 0 5 5 re f"),        // 12
      ContentDoc::stream(tiling("", "[0 0 10 10]", 10, 2), "0 0 5 5 re f"), // 13
      ContentDoc::object("<< /PatternType 2 /Shading " +
                         axial("[0 0 10 0]", "[1 0 0]", "[0 1 0]", "/Background [0 0 1]", "/DeviceRGB") + " >>"),
  };
}

// A page with one faulty fill reports its message twice further down, because bothWays runs the
// content in two ways; the trace that comes back holds a single run.
Lines pat(const std::string &content, const RecordingOutputDev::Options &options = RecordingOutputDev::Options()) {
  return bothWays(content, patRes, patObjects(), options);
}

} // namespace

TEST(GfxPatterns, TilingFillDrawsEveryTileThatCovers) {
  Lines lines = pat("/Pattern cs /P scn 0 0 30 20 re f");
  // Columns -1 to 3 and rows -1 to 2 of 10-unit cells cover the 30 x 20 box.
  EXPECT_EQ(countOps(lines, "fill"), 20);
  // Seven operations come before the clip, so the clip sits at index 7 and the first tile's test
  // at index 8. The fixed indices below depend on this prefix staying as it is.
  Lines head(lines.begin(), lines.begin() + 7);
  EXPECT_EQ(head, (Lines{"updateFillColorSpace Pattern", "updateFillColor pattern=none",
                         "isBoxVisible 0 0 30 20 kind=0", "saveState", "updateFillColorSpace DeviceGray",
                         "updateStrokeColorSpace DeviceGray", "updateLineWidth 0"}));
  EXPECT_EQ(lines[7], "clip m 0 0 l 30 0 l 30 20 l 0 20 l 0 0 h");
  // The first tile is the one at column -1, row -1: with steps of 10 its offset is -1 * 10 = -10
  // in both directions, which shows as the translation in the matrix.
  EXPECT_EQ(lines[8], "isBoxVisible 0 0 10 10 kind=0 m=[1 0 0 1 -10 -10]");
  EXPECT_EQ(lines.back(), "restoreState");
  // Negative steps tile with their absolute values; a box given upside
  // down tiles as if normalised, but each tile's test gets it as stored.
  EXPECT_EQ(countOps(pat("/Pattern cs /Neg scn 0 0 30 20 re f"), "fill"), 20);
  Lines flipped = pat("/Pattern cs /Flip scn 0 0 30 20 re f");
  EXPECT_EQ(countOps(flipped, "fill"), 20);
  EXPECT_EQ(flipped[8], "isBoxVisible 10 10 0 0 kind=0 m=[1 0 0 1 -10 -10]");
  // Tiles off the visible area are not run.
  RecordingOutputDev::Options o;
  // The path's own box and the boxes of the tiles are all tested with kind 0 in the trace above,
  // so refusing that kind leaves nothing to run.
  o.boxVisible = [](double, double, double, double, int kind) { return kind != 0; };
  EXPECT_EQ(countOps(pat("/Pattern cs /P scn 0 0 30 20 re f", o), "fill"), 0);
}

TEST(GfxPatterns, TilesReplayOneRecordedListOfThePattern) {
  // Drawn through display lists, the pattern's content is recorded once
  // under its own reference and every tile replays it; drawn directly, no
  // list is kept.
  for (int mode : {1, -1}) {
    // Mode 1 goes through display lists and mode -1 draws directly. Both must give the same 20
    // fills, so the cache lookup below is what tells them apart.
    SCOPED_TRACE(mode);
    ContentDoc d("/Pattern cs /P scn 0 0 30 20 re f", patRes, patObjects());
    EXPECT_EQ(countOps(d.trace(mode), "fill"), 20);
    Ref patRef{10, 0};
    // The key is the pattern's own object reference, not that of the page. A hit comes with a
    // reference for the caller, which is why the list is dropped again after its operations are
    // counted.
    GfxOpList *list = d.xref()->getOpListCache()->lookup(&patRef);
    EXPECT_EQ(list != nullptr, mode > 0);
    if (list) {
      EXPECT_EQ(list->getNumOps(), 1); // the filled rectangle
      list->decRefCnt();
    }
  }
}

TEST(GfxPatterns, DevicesThatTileThemselves) {
  RecordingOutputDev::Options o;
  o.useTilingPatternFill = 1;
  Lines lines = pat("/Pattern cs /P scn 0 0 30 20 re f", o);
  // The four numbers after the box are the tile range with its upper ends exclusive: columns -1 up
  // to 4 and rows -1 up to 3, so 5 * 4 = 20 tiles, as many as the interpreter draws itself. No
  // fill appears because the device took the whole job and the pattern's content was not run.
  EXPECT_EQ(onlyOps(lines, {"tilingPatternFill", "fill"}),
            Lines{"tilingPatternFill 10 0 R 1 [1 0 0 1 0 0] [0 0 10 10] -1 -1 4 3 10 10"});
}

TEST(GfxPatterns, UncolouredPatterns) {
  Lines lines = pat("/CSP cs 1 0 0 /U scn 0 0 10 10 re f");
  // The components given before the pattern name, 1 0 0, become both the fill and the stroke
  // colour before the tile content runs, since that content sets no colour itself and may paint
  // either way.
  EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 9),
            (Lines{"updateFillColorSpace DeviceRGB", "updateStrokeColorSpace DeviceRGB", "updateFillColor 1 0 0",
                   "updateStrokeColor 1 0 0"}));
  // Without an underlying space they paint in DeviceGray, with the colour
  // values as they are.
  Lines gray = pat("/Pattern cs /U scn 0 0 10 10 re f");
  // The line width follows the two colour spaces directly, so no colour update is sent here,
  // unlike the case with an underlying space.
  EXPECT_EQ(Lines(gray.begin() + 4, gray.begin() + 7),
            (Lines{"updateFillColorSpace DeviceGray", "updateStrokeColorSpace DeviceGray", "updateLineWidth 0"}));
}

// The page is 200 units on each side, so a clip rectangle starting at 300 leaves an empty clip
// area and no range of tiles to walk.
TEST(GfxPatterns, NothingToTile) {
  // The clip leaves nothing of the page.
  EXPECT_EQ(countOps(pat("300 300 10 10 re W n /Pattern cs /P scn 0 0 10 10 re f"), "fill"), 0);
  // A matrix of zeros has determinant 0 and cannot be inverted, so the area to cover cannot be
  // taken back into pattern space. The fill is given up with a message, one for each of the two
  // runs.
  ErrorCapture ec;
  EXPECT_EQ(countOps(pat("0 0 0 0 0 0 cm /Pattern cs /P scn 0 0 10 10 re f"), "fill"), 0);
  EXPECT_EQ(ec.count("Singular matrix in tiling pattern fill"), 2);
}

TEST(GfxPatterns, StrokedWithAPattern) {
  // A patterned stroke turns the outline of the line into a clip and paints the tiles through it.
  // The device therefore sees fills but no stroke operation.
  Lines lines = pat("/Pattern CS /P SCN 2 w 0 0 m 20 0 l S");
  EXPECT_EQ(onlyOps(lines, {"clipToStrokePath"}), Lines{"clipToStrokePath m 0 0 l 20 0"});
  EXPECT_EQ(countOps(lines, "stroke"), 0);
  EXPECT_GT(countOps(lines, "fill"), 0);
}

TEST(GfxPatterns, ShadingPatternWithABackground) {
  Lines lines = pat("/Pattern cs /Bg scn 0 0 10 10 re f");
  // The background has to be painted before the shading starts: the blue fill of the whole path
  // comes ahead of setInShading 1, and the shading then goes on top. The first two lines, which
  // select the pattern, are skipped.
  EXPECT_EQ(
      Lines(lines.begin() + 2, lines.begin() + 11),
      (Lines{"isBoxVisible 0 0 10 10 kind=0", "saveState", "clip m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h",
             "updateCTM [1 0 0 1 0 0] ctm=[1 0 0 -1 0 200]", "updateFillColorSpace DeviceRGB", "updateFillColor 0 0 1",
             "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "setInShading 1", "isBoxVisible 0 0 10 10 kind=0"}));
}

namespace {

// Builds the data byte by byte because mesh streams contain zero bytes, at which a string made
// from a plain C literal would end.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += (char)b;
  return s;
}

// As with the patterns, the numbers follow the order of the vector in shObjects. Object 19, the
// function shared by both type 1 shadings, is reached only through them and has no name here.
const std::string shRes = "<< /Shading << /A20 10 0 R /A100 11 0 R /Flat 12 0 R /Fn 13 0 R /FnSmall 14 0 R "
                          "/Tri 15 0 R /TriFlat 16 0 R /Patches 17 0 R /Rad 18 0 R >> >>";

std::vector<ContentDoc::Obj> shObjects() {
  const std::string fn = "/Function 19 0 R"; // (x, y) -> 0.5
  // With 8 bits for every field each value takes one byte. The decode array maps coordinates to
  // themselves and colours from 0..255 to 0..1, so byte 200 is coordinate 200 and colour byte 255
  // is 1.
  const std::string mesh = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                           "/Decode [0 255 0 255 0 1]";
  std::string patches;
  // 200 patches over the square 0..90: boundary points in the order the
  // type 6 stream gives them, corner colours 0 and 1 alternating.
  const int pts[12][2] = {{0, 0},   {0, 30},  {0, 60},  {0, 90}, {30, 90}, {60, 90},
                          {90, 90}, {90, 60}, {90, 30}, {90, 0}, {60, 0},  {30, 0}};
  // Each patch is 1 flag + 12 points * 2 + 4 colours = 29 bytes. Flag 0 starts a patch that shares
  // no edge with the one before, so all 200 carry their full set of points.
  for (int p = 0; p < 200; ++p) {
    patches += (char)0;
    for (const auto &pt : pts) patches += bytes({pt[0], pt[1]});
    patches += bytes({0, 255, 0, 255});
  }
  // A triangle vertex is four bytes: flag, x, y and colour. Object 15 therefore has its corners at
  // (0,0), (200,0) and (0,200) with colours 0, 1 and 0, while object 16 has the same corners all
  // in colour 9/255.
  return {
      ContentDoc::object(axial("[0 0 20 0]", "[0]", "[1]")),                                                   // 10
      ContentDoc::object(axial("[0 0 100 0]", "[0]", "[1]")),                                                  // 11
      ContentDoc::object(axial("[0 0 100 0]", "[0.5]", "[0.5]")),                                              // 12
      ContentDoc::object("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [100 0 0 100 0 0] " + fn + " >>"), // 13
      ContentDoc::object("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [5 0 0 5 0 0] " + fn + " >>"),     // 14
      ContentDoc::stream("/ShadingType 4 " + mesh, bytes({0, 0, 0, 0, 0, 200, 0, 255, 0, 0, 200, 0})),         // 15
      ContentDoc::stream("/ShadingType 4 " + mesh, bytes({0, 0, 0, 9, 0, 200, 0, 9, 0, 0, 200, 9})),           // 16
      ContentDoc::stream("/ShadingType 6 " + mesh, patches),                                                   // 17
      ContentDoc::object("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 100 10 100 100 50] /Extend "
                         "[true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"), // 18
      ContentDoc::stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ pop pop 0.5 }"),                 // 19
  };
}

Lines sh(const std::string &content, const RecordingOutputDev::Options &options = RecordingOutputDev::Options()) {
  return bothWays(content, shRes, shObjects(), options);
}

} // namespace

TEST(GfxShadings, DevicesThatPaintShadingsThemselves) {
  RecordingOutputDev::Options o;
  o.useShadedFills = 1;
  // The colour space is set before the shading begins, and the saved state is restored after it
  // ends. The hook stands alone in between, with no flat pieces.
  EXPECT_EQ(sh("/A20 sh", o), (Lines{"isBoxVisible 0 0 200 200 kind=0", "saveState", "updateFillColorSpace DeviceGray",
                                     "setInShading 1", "axialShadedFill", "setInShading 0", "restoreState"}));
  struct Case {
    const char *content, *hook;
  } hooks[] = {{"/Fn sh", "functionShadedFill"},
               {"/Rad sh", "radialShadedFill"},
               {"/Tri sh", "gouraudTriangleShFill"},
               {"/Patches sh", "patchMeshShFill"}};
  // Each hook must be called exactly once, and a device that accepts the shading must not get the
  // flat pieces as well, or it would be painted twice.
  for (const Case &c : hooks) {
    Lines lines = sh(c.content, o);
    EXPECT_EQ(countOps(lines, c.hook), 1) << c.content;
    EXPECT_EQ(countOps(lines, "fill"), 0) << c.content;
  }
}

TEST(GfxShadings, PiecesOfFlatColour) {
  struct Case {
    const char *content;
    int fills;
  } cases[] = {
      {"/A20 sh", 20},                          // 20 device units: 20 splits
      {"/A100 sh", 64},                         // longer: 64
      {"/Flat sh", 4},                          // a region over a quarter of the splits is always split
      {"/Fn sh", 4},                            // split once even when the corners agree
      {"/FnSmall sh", 1},                       // below 10 device units: not split
      {"/Tri sh", 256},                         // colours far apart: four levels of splits
      {"/TriFlat sh", 1}, {"/Patches sh", 800}, // 200 patches start at depth 3 and split once
  };
  // Each split of a triangle or a patch makes four pieces: four levels give 4 * 4 * 4 * 4 = 256
  // for the triangle, and one level gives 200 * 4 = 800 for the patches. A change to the split
  // limits shows up here as a different count.
  for (const Case &c : cases) EXPECT_EQ(countOps(sh(c.content), "fill"), c.fills) << c.content;
}

TEST(GfxShadings, RadialWithBothEndsExtended) {
  Lines lines = sh("/Rad sh");
  Lines fills = onlyOps(lines, {"fill", "updateFillColor"});
  ASSERT_GE(fills.size(), 4u);
  // The smaller circle in the start colour, then the box outside the larger
  // circle in the end colour.
  EXPECT_EQ(fills[fills.size() - 4], "updateFillColor 0");
  // The last four entries are two pairs of colour and fill, so the end colour stands second from
  // the back, just before the fill that uses it.
  EXPECT_EQ(fills[fills.size() - 2], "updateFillColor 1");
  // The final path is the page box followed by the larger circle, which begins at x = 100 + 50 =
  // 150. Only the start of the string is compared, as the points along the circle depend on how
  // finely it is flattened.
  EXPECT_EQ(fills.back().rfind("fill m 0 0 l 0 200 l 200 200 l 200 0 l 0 0 h m 150 100 l ", 0), 0u) << fills.back();
}

TEST(GfxShadings, NothingPaintedOrPushed) {
  RecordingOutputDev::Options o;
  // A device that wants text only still gets the visibility test, but no saveState, so there is
  // nothing to restore either.
  o.needNonText = 0;
  EXPECT_EQ(sh("/A20 sh", o), Lines{"isBoxVisible 0 0 200 200 kind=0"});
  ErrorCapture ec;
  // An unknown name leaves no operation at all behind, not even a visibility test; the message is
  // the only effect.
  EXPECT_EQ(sh("/Nope sh"), Lines{});
  EXPECT_EQ(ec.count("Unknown shading 'Nope'"), 2);
}
