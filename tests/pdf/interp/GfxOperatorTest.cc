// Operators run through the interpreter onto a recording device: operand
// checks, the state stack, paths and their painting and clipping, colours,
// extended graphics states and abort polling. Each runs directly and
// through a recorded display list, and both must draw the same.
#include <gtest/gtest.h>

#include "InterpTestUtil.h"

using namespace interptest;
using zztest::ErrorCapture;

namespace {

struct OpCase {
  const char *content;
  Lines lines;         // content lines, both ways
  const char *message; // expected once in each run, or nullptr for none
};

void runOpCases(const std::vector<OpCase> &cases, const std::string &resources = "<< >>",
                const std::vector<ContentDoc::Obj> &objects = {}) {
  for (const OpCase &c : cases) {
    ErrorCapture ec;
    Lines got = bothWays(c.content, resources, objects);
    EXPECT_EQ(got, c.lines) << c.content;
    if (c.message) {
      EXPECT_EQ(ec.count(c.message), 2) << c.content << ": " << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << c.content << ": " << ec.all();
    }
  }
}

} // namespace

TEST(GfxOperators, OperandChecks) {
  runOpCases({
      // Extra leading operands are dropped without a message.
      {"1 2 3 w", {"updateLineWidth 3"}, nullptr},
      {"1 2 3 4 5 SC", {}, "Too many (5) args to 'SC' operator"},
      {"1 m 0 0 m 5 5 l S", {"stroke m 0 0 l 5 5"}, "Too few (1) args to 'm' operator"},
      {"(a) w", {}, "Arg #0 to 'w' operator is wrong type (string)"},
      {"1.5 J 2 J", {"updateLineCap 2"}, "Arg #0 to 'J' operator is wrong type (real)"},
      {"/N 1 d", {}, "Arg #0 to 'd' operator is wrong type (name)"},
      {"7 q 2 w Q", {"saveState", "updateLineWidth 2", "restoreState"}, nullptr},
      {"foo 3 w", {"updateLineWidth 3"}, "Unknown operator 'foo'"},
      {"BX foo EX 3 w", {"updateLineWidth 3"}, nullptr},
      {"EX foo", {}, "Unknown operator 'foo'"},
      {"ID", {}, "Got 'ID' operator"},
      {"EI", {}, "Got 'EI' operator"},
      {"/Intent ri 4 i", {"updateFlatness 4"}, nullptr},
  });
  // Surplus operands are dropped, the oldest first, and the rest of the
  // stream still runs.
  std::string many;
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + " ";
  runOpCases({{(many + "m 7 8 l S").c_str(), {"stroke m 39 40 l 7 8"}, "Too many args in content stream"}});
}

TEST(GfxOperators, SaveAndRestore) {
  Lines lines = bothWays("q 1 w q 2 w Q Q Q 3 w");
  // The last Q finds no saved state of the content's own and pops the
  // page's; the device is told each time.
  EXPECT_EQ(lines, (Lines{"saveState", "updateLineWidth 1", "saveState", "updateLineWidth 2", "restoreState",
                          "restoreState", "restoreState", "updateLineWidth 3"}));

  // A page that ends inside q levels has them popped at its end.
  ContentDoc d("q q 5 w");
  RecordingOutputDev dev;
  d.display(&dev, -1);
  Lines all = dev.lines();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(Lines(all.end() - 5, all.end()),
            (Lines{"dump", "restoreState", "restoreState", "restoreState", "endPage"}));
}

TEST(GfxOperators, DeepSaveNestingIsBounded) {
  ErrorCapture ec;
  std::string content;
  for (int i = 0; i < 10005; ++i) content += "q ";
  content += "1 w ";
  for (int i = 0; i < 10005; ++i) content += "Q ";
  content += "2 w";
  Lines lines = bothWays(content);
  // 10000 levels are kept; the five past them and their Q operators are
  // ignored, so the stack unwinds exactly.
  EXPECT_EQ(countOps(lines, "saveState"), 10000);
  EXPECT_EQ(countOps(lines, "restoreState"), 10000);
  EXPECT_EQ(lines.back(), "updateLineWidth 2");
  EXPECT_EQ(ec.count("Too many nested 'q' operators"), 2);
}

TEST(GfxOperators, PathConstruction) {
  runOpCases({
      {"10 20 l 0 0 m 5 5 l S", {"stroke m 0 0 l 5 5"}, "No current point in lineto"},
      {"1 2 3 4 5 6 c", {}, "No current point in curveto"},
      {"1 2 3 4 v", {}, "No current point in curveto1"},
      {"1 2 3 4 y", {}, "No current point in curveto2"},
      {"h", {}, "No current point in closepath"},
      // v takes the current point as first control point, y repeats the end.
      {"0 0 m 5 5 10 10 v 1 2 20 20 y S", {"stroke m 0 0 c 0 0 5 5 10 10 c 1 2 20 20 20 20"}, nullptr},
      {"0 0 m 10 0 l 10 10 l h S", {"stroke m 0 0 l 10 0 l 10 10 l 0 0 h"}, nullptr},
      // A rectangle needs no current point.
      {"10 20 30 40 re S", {"stroke m 10 20 l 40 20 l 40 60 l 10 60 l 10 20 h"}, nullptr},
  });
}

TEST(GfxOperators, PaintingOperators) {
  const std::string sq = "0 0 m 10 0 l 10 10 l ";
  runOpCases({
      {"S", {}, "No path in stroke"},
      {"s", {}, "No path in closepath/stroke"},
      {"f", {}, "No path in fill"},
      {"F", {}, "No path in fill"},
      {"f*", {}, "No path in eofill"},
      {"B", {}, "No path in fill/stroke"},
      {"B*", {}, "No path in eofill/stroke"},
      {"b", {}, "No path in closepath/fill/stroke"},
      {"b*", {}, "No path in closepath/eofill/stroke"},
  });
  std::string open = "m 0 0 l 10 0 l 10 10", closed = "m 0 0 l 10 0 l 10 10 l 0 0 h";
  runOpCases({
      {(sq + "S").c_str(), {"stroke " + open}, nullptr},
      {(sq + "s").c_str(), {"stroke " + closed}, nullptr},
      {(sq + "f").c_str(), {"fill " + open}, nullptr},
      {(sq + "F").c_str(), {"fill " + open}, nullptr},
      {(sq + "f*").c_str(), {"eoFill " + open}, nullptr},
      {(sq + "B").c_str(), {"fill " + open, "stroke " + open}, nullptr},
      {(sq + "B*").c_str(), {"eoFill " + open, "stroke " + open}, nullptr},
      {(sq + "b").c_str(), {"fill " + closed, "stroke " + closed}, nullptr},
      {(sq + "b*").c_str(), {"eoFill " + closed, "stroke " + closed}, nullptr},
      {(sq + "n").c_str(), {}, nullptr},
      // Clipping comes after painting.
      {(sq + "W f").c_str(), {"fill " + open, "clip " + open}, nullptr},
      {(sq + "W* B").c_str(), {"fill " + open, "stroke " + open, "eoClip " + open}, nullptr},
      {(sq + "W n").c_str(), {"clip " + open}, nullptr},
      // The path is gone after painting.
      {(sq + "f S").c_str(), {"fill " + open}, "No path in stroke"},
  });
}

TEST(GfxOperators, PendingClipsAndOnePointPaths) {
  runOpCases({
      // A failed fill keeps the pending clip for the next path end.
      {"W f 0 0 5 5 re n", {"clip m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h"}, "No path in fill"},
      // A lone moveto clips to its degenerate path and paints nothing.
      {"5 5 m W n", {"clip m 5 5"}, nullptr},
      {"5 5 m W f", {"clip m 5 5"}, nullptr},
      {"5 5 m W* S", {"eoClip m 5 5"}, nullptr},
      {"5 5 m f", {}, nullptr},
  });
}

TEST(GfxOperators, GeneralStateOperators) {
  runOpCases({
      {"0 J 2 j [3 2] 1 d", {"updateLineCap 0", "updateLineJoin 2", "updateLineDash [3 2] 1"}, nullptr},
      {"[] 0 d 4 M 0.5 w 3.7 i",
       {"updateLineDash [] 0", "updateMiterLimit 4", "updateLineWidth 0.5", "updateFlatness 3"},
       nullptr},
      {"2 0 0 2 10 20 cm", {"updateCTM [2 0 0 2 10 20] ctm=[2 0 0 -2 10 180]"}, nullptr},
  });
}

TEST(GfxOperators, DeviceColours) {
  runOpCases({
      {"0.5 g", {"updateFillColorSpace DeviceGray", "updateFillColor 0.5"}, nullptr},
      {"0.25 G", {"updateStrokeColorSpace DeviceGray", "updateStrokeColor 0.25"}, nullptr},
      {"1 0 0.5 rg", {"updateFillColorSpace DeviceRGB", "updateFillColor 1 0 0.5"}, nullptr},
      {"0 1 0 RG", {"updateStrokeColorSpace DeviceRGB", "updateStrokeColor 0 1 0"}, nullptr},
      {"0 0 0 1 k", {"updateFillColorSpace DeviceCMYK", "updateFillColor 0 0 0 1"}, nullptr},
      {"1 0 0 0 K", {"updateStrokeColorSpace DeviceCMYK", "updateStrokeColor 1 0 0 0"}, nullptr},
  });
}

TEST(GfxOperators, ColourSpacesAndComponents) {
  const std::string res = "<< /ColorSpace << /DeviceRGB /DeviceGray /CS1 [/Indexed /DeviceRGB 1 <000000ffffff>] "
                          "/CS2 [/Pattern /DeviceGray] >> /Pattern << /P1 10 0 R >> >>";
  std::vector<ContentDoc::Obj> objects = {ContentDoc::stream(
      "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>", "")};
  runOpCases(
      {
          // A resource named after a device space never replaces it.
          {"/DeviceRGB cs", {"updateFillColorSpace DeviceRGB", "updateFillColor 0 0 0"}, nullptr},
          {"/CS1 CS 1 SC", {"updateStrokeColorSpace Indexed", "updateStrokeColor 0", "updateStrokeColor 1"}, nullptr},
          {"1 2 3 sc", {}, "Incorrect number of arguments in 'sc' command"},
          {"1 2 SC", {}, "Incorrect number of arguments in 'SC' command"},
          {"0.5 scn 0.25 SCN", {"updateFillColor 0.5", "updateStrokeColor 0.25"}, nullptr},
          {"1 2 scn", {}, "Incorrect number of arguments in 'scn' command"},
          {"/CS2 cs 0.5 /P1 scn",
           {"updateFillColorSpace Pattern", "updateFillColor 0 pattern=none", "updateFillColor 0.5 pattern=none"},
           nullptr},
          {"/CS2 CS 1 2 /P1 SCN",
           {"updateStrokeColorSpace Pattern", "updateStrokeColor 0 pattern=none"},
           "Incorrect number of arguments in 'SCN' command"},
      },
      res, objects);

  // An unknown space still clears the pattern.
  ErrorCapture ec;
  Lines lines = bothWays("/Nope cs", res, objects);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(ec.count("Bad color space (fill)"), 2);
}

// Executed in a Pattern space, the pattern is looked up only once the
// colour fits the underlying space; a recording always looks it up.
TEST(GfxOperators, PatternLookedUpAfterTheColourWhenExecuted) {
  const std::string res = "<< /ColorSpace << /CS2 [/Pattern /DeviceGray] >> >>";
  ErrorCapture direct;
  ContentDoc("/CS2 cs 1 2 /P9 scn", res).trace(-1);
  EXPECT_EQ(direct.count("Incorrect number of arguments in 'scn' command"), 1);
  EXPECT_EQ(direct.count("Unknown pattern 'P9'"), 0);
  ErrorCapture replayed;
  ContentDoc("/CS2 cs 1 2 /P9 scn", res).trace(1);
  EXPECT_EQ(replayed.count("Incorrect number of arguments in 'scn' command"), 1);
  EXPECT_EQ(replayed.count("Unknown pattern 'P9'"), 1);
}

// A missing pattern keeps the previous one when executed, and clears it
// when replayed: the recorded operation has no pattern to set.
TEST(GfxOperators, MissingPatternInAPatternSpace) {
  ErrorCapture ec;
  ContentDoc direct("/Pattern cs /P1 scn"), replayed("/Pattern cs /P1 scn");
  EXPECT_EQ(direct.trace(-1), (Lines{"updateFillColorSpace Pattern", "updateFillColor pattern=none"}));
  EXPECT_EQ(replayed.trace(1),
            (Lines{"updateFillColorSpace Pattern", "updateFillColor pattern=none", "updateFillColor pattern=none"}));
  EXPECT_EQ(ec.count("Unknown pattern 'P1'"), 2);
}

TEST(GfxOperators, ExtendedGraphicsStates) {
  const std::string res = "<< /ExtGState << /A 10 0 R /D 11 0 R /S 12 0 R /N 13 0 R >> >>";
  std::vector<ContentDoc::Obj> objects = {
      ContentDoc::object("<< /CA 0.5 /ca 0.25 >>"),
      ContentDoc::object("<< /D [[4 2] 1] /LW 3 /LC 1 /LJ 2 /ML 5 >>"),
      ContentDoc::object("<< /BM /Multiply /OP true /op false /OPM 1 /SA true /FL 2 >>"),
      ContentDoc::object("<< /SMask /None >>"),
  };
  runOpCases(
      {
          // Entries apply in the order of their flag bits.
          {"/A gs", {"updateFillOpacity 0.25", "updateStrokeOpacity 0.5"}, nullptr},
          {"/D gs /D gs",
           {"updateLineWidth 3", "updateLineCap 1", "updateLineJoin 2", "updateMiterLimit 5", "updateLineDash [4 2] 1",
            "updateLineWidth 3", "updateLineCap 1", "updateLineJoin 2", "updateMiterLimit 5", "updateLineDash [4 2] 1"},
           nullptr},
          {"/S gs",
           {"updateFlatness 2", "updateBlendMode 1", "updateFillOverprint 0", "updateStrokeOverprint 1",
            "updateOverprintMode 1", "updateStrokeAdjust 1"},
           nullptr},
          {"/N gs", {"clearSoftMask"}, nullptr},
      },
      res, objects);
  ErrorCapture ec;
  EXPECT_EQ(bothWays("/X gs", res, objects), Lines{});
  EXPECT_EQ(ec.count("ExtGState 'X' is unknown"), 2);
  EXPECT_EQ(ec.count("ExtGState 'X' is wrong type"), 2);
}

namespace {

struct Polls {
  int count = 0;
  int stopAt = 0; // answer 1 from this poll on (0: never)
};

int countPolls(void *data) {
  Polls *p = static_cast<Polls *>(data);
  ++p->count;
  return p->stopAt && p->count >= p->stopAt;
}

std::string widths(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + " w ";
  return s;
}

} // namespace

TEST(GfxOperators, AbortIsPolledAfterTheTenthOperatorAndEveryEleventh) {
  struct Case {
    int ops, polls;
  } cases[] = {{9, 0}, {10, 1}, {20, 1}, {21, 2}, {100, 9}};
  for (const Case &c : cases) {
    ContentDoc d(widths(c.ops));
    RecordingOutputDev dev;
    Polls polls;
    d.display(&dev, -1, &countPolls, &polls);
    EXPECT_EQ(polls.count, c.polls) << c.ops;
  }
  // A true answer ends the run after the operator polled; dump still comes.
  ContentDoc d(widths(30));
  RecordingOutputDev dev;
  Polls polls{0, 1};
  d.display(&dev, -1, &countPolls, &polls);
  Lines lines = dev.contentLines();
  EXPECT_EQ(countOps(lines, "updateLineWidth"), 10);
  EXPECT_EQ(dev.count("dump"), 1);
}

TEST(GfxOperators, ReplayPollsAfterEveryOperation) {
  ContentDoc d(widths(30));
  RecordingOutputDev first;
  d.display(&first, 1); // records the list
  RecordingOutputDev dev;
  Polls polls{0, 3};
  d.display(&dev, 0, &countPolls, &polls);
  EXPECT_EQ(countOps(dev.contentLines(), "updateLineWidth"), 3);
  EXPECT_EQ(polls.count, 3);
}
