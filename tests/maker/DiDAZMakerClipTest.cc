// The page editor's clipping and its content rewrite: operators written
// back from the interpreter's state, what goes and what stays, marked
// content, forms, resources, the page boxes, and bad content.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "ClipTestUtil.h"
#include "ErrorCapture.h"
#include "Geometry/PathLib/TPath.h"
#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"

namespace {

// The body of page 1 after clipping a page to one box with removal.
std::string clipped(const std::string &bytes, CPDFRect box = {0, 0, 200, 300}, std::string *saved = nullptr) {
  // The clip runs on an editable copy, and the body is read back from the saved and reopened
  // bytes, so a test sees what a reader of the file would see and not the state in memory.
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  GList boxes;
  // The list holds the address of the by-value parameter. The clip puts reversed corners in order
  // in place, so the change lands on this copy and not on the caller's box.
  boxes.append(&box);
  // The third argument is the margin and the last one switches removal on. The failure is recorded
  // without leaving the helper, because a fatal check cannot return from a function that yields a
  // string.
  EXPECT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 1), 1);
  const std::string out = e.save();
  if (saved) *saved = out;
  return ctest::bodyOf(wtest::openBytes(out).get());
}

// Fonts, graphics states and a colour space the writing cases use.
const char *const commonResources =
    "/Font<</F1 10 0 R/F2 11 0 R>>/ExtGState<</G1 12 0 R/G2 13 0 R/G3 14 0 R>>/ColorSpace<</CS0 15 0 R"
    "/CP[/Pattern/DeviceRGB]>>/Pattern<</Pt 17 0 R>>";
// The keys are the object numbers that commonResources refers to, so the two must change together.
// Number 16 and those from 20 up are free, and tests copy the map and add their own objects there.
const std::map<int, std::string> commonObjects = {
    {10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
    {11, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"},
    {12, "<</Type/ExtGState/LW 2>>"},
    {13, "<</Type/ExtGState/ca 0.5>>"},
    {14, "<</Type/ExtGState/ca 1>>"},
    {15, "[/CalRGB<</WhitePoint[0.9505 1 1.089]>>]"},
    {17, zztest::PdfBuilder::streamBody("/PatternType 1/PaintType 2/TilingType 1/BBox[0 0 4 4]/XStep 4/YStep 4"
                                        "/Resources<<>>",
                                        "0 0 2 2 re f")},
};

// The opening for a box that covers the whole 200 by 300 page. Bars separate the lines of a body,
// and the q here is closed by the final Q that each expectation appends.
const std::string wrapOpen = "q|0 0 200 300 re|W n|";

// Bodies are compared as whole strings, so the order of operators counts too. The stroke case
// gives w, J, j and d in the source and expects j, J, w and d back, because the writer follows its
// own order and not that of the content.
TEST(MakerClip, OperatorsWrittenFromTheState) {
  struct Case {
    const char *name;
    const char *content;
    std::string body; // between the clip's opening lines and its final Q
  } cases[] = {
      {"one colour for two rectangles", "0 0 1 rg 0 0 10 10 re f 0 0 1 rg 20 0 10 10 re f",
       "0 0 1 rg|0 0 10 10 re|f|20 0 10 10 re|f"},
      {"polygon not axis-parallel", "0 0 m 10 5 l 5 15 l -5 10 l h f", "0 0 m|10 5 l|5 15 l|-5 10 l|0 0 l|h|f"},
      {"rectangle from lines", "0 0 m 10 0 l 10 20 l 0 20 l h f", "0 0 10 20 re|f"},
      {"F written as f", "0 0 10 10 re F", "0 0 10 10 re|f"},
      {"a lone move left out of a fill", "0 0 10 10 re 50 50 m f", "0 0 m|10 0 l|10 10 l|0 10 l|0 0 l|h|f"},
      {"stroke state", "3 w 1 J 2 j [2 1] 0 d 1 0 0 RG 0 0 m 10 10 l S",
       "2 j|1 J|3 w|[2 1] 0 d|1 0 0 RG|0 0 m|10 10 l|S"},
      {"scaling keeps its decimals, invisible mode kept", "BT /F1 10 Tf 99.9 Tz 3 Tr 0 100 Td (AB) Tj ET",
       "BT|99.9 Tz|3 Tr|/F1 10 Tf|0 100 Td (AB)Tj|ET"},
      {"a gs giving only the width", "/G1 gs 0 0 m 10 10 l S", "2 w|0 0 m|10 10 l|S"},
      {"colour-only block flattened", "q 1 0 0 rg 0 0 10 10 re f Q 20 20 10 10 re f",
       "1 0 0 rg|0 0 10 10 re|f|0 g|20 20 10 10 re|f"},
      {"empty block gone", "q 0 0 1 rg 500 500 10 10 re f Q 0 0 10 10 re f", "0 0 10 10 re|f"},
      {"top-level cm opens a block", "2 0 0 2 0 0 cm 0 0 10 10 re f", "q|2 0 0 2 0 0 cm|0 0 10 10 re|f|Q"},
      {"clip written with its painting", "0 0 50 50 re W n 0 0 10 10 re f", "q|0 0 50 50 re|W n|0 0 10 10 re|f|Q"},
      {"unknown to the scanner, copied", "BX 1 2 d0 EX 0 0 10 10 re f", "1 2 d0|0 0 10 10 re|f"},
      {"indirect colour space named", "/CS0 cs 0.5 0.25 1 scn 0 0 10 10 re f", "/CS0 cs|0.5 0.25 1 scn|0 0 10 10 re|f"},
      {"uncoloured pattern keeps its colour",
       "/CP cs 1 0 0 /Pt scn 0 0 10 10 re f /CP cs 0 1 0 /Pt scn 20 0 10 10 re f",
       "/CP cs|1 0 0 /Pt scn|0 0 10 10 re|f|0 1 0 /Pt scn|20 0 10 10 re|f"},
  };
  // Two cases are easy to misread. Flattening a colour-only block drops its q and Q, so the black
  // that Q would have restored has to be written out as 0 g. And the stray 50 50 m disappears from
  // the fill, but the rectangle before it then comes out point by point instead of as re.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = clipped(ctest::pageDocument(c.content, commonResources, commonObjects));
    EXPECT_EQ(body, wrapOpen + c.body + "|Q");
  }
}

TEST(MakerClip, TextRunsAroundRemovedCharacters) {
  // A and B of Helvetica are 6.67 wide at size 10, C and D 7.22; the
  // kerning of -500 moves on by 5. Only B lies outside both boxes.
  const std::string doc =
      ctest::pageDocument("BT /F1 10 Tf 0 100 Td [(AB) -500 (CD)] TJ ET", commonResources, commonObjects);
  stest::Edited e(doc);
  DiDAZMaker m(&e.ex(), 0);
  // A covers x 0 to 6.67 and reaches into the first box. B covers 6.67 to 13.34 and falls in the
  // gap from 6 to 18. C starts at 13.34 + 5 = 18.34, inside the second box, and that is the
  // distance of the second Td in the expected body.
  CPDFRect a{0, 0, 6, 300}, b{18, 0, 200, 300};
  GList boxes;
  boxes.append(&a);
  boxes.append(&b);
  ASSERT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 1), 1);
  // The kerning array does not survive: each run of kept characters becomes a Tj of its own,
  // placed by a Td relative to the start of the run before it.
  const std::string body = ctest::bodyOf(wtest::openBytes(e.save()).get());
  // Two boxes make a clip of two sub-paths, written point by point.
  EXPECT_EQ(body, "q|0 0 m|6 0 l|6 300 l|0 300 l|0 0 l|h|18 0 m|200 0 l|200 300 l|18 300 l|18 0 l|h|W n|BT|/F1 10 "
                  "Tf|0 100 Td (A)Tj|18.34 0 Td (CD)Tj|ET|Q");
}

TEST(MakerClip, ExtendedStatesMadeOnceAndReused) {
  const std::string body = clipped(ctest::pageDocument(
      "/G2 gs 0 0 10 10 re f /G3 gs 20 0 10 10 re f /G2 gs 40 0 10 10 re f", commonResources, commonObjects));
  // Three fills under /ca 0.5, 1 and 0.5 again: two new states, the first
  // one used twice.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    size_t at = 0;
    // Splits the body at its bars. The last piece has no bar after it, so its end is taken as the
    // body's size, and the step past that end stops the loop. An empty body would give one empty
    // line.
    while (at <= body.size()) {
      size_t bar = body.find('|', at);
      if (bar == std::string::npos) bar = body.size();
      v.push_back(body.substr(at, bar - at));
      at = bar + 1;
    }
    return v;
  }();
  std::vector<std::string> gs;
  for (const std::string &l : lines) {
    // The length test comes first because the subtraction in the comparison would wrap around for
    // a line shorter than three characters.
    if (l.size() > 3 && l.compare(l.size() - 3, 3, " gs") == 0) gs.push_back(l);
  }
  // This one is fatal because the checks below index the vector up to 2.
  ASSERT_EQ(gs.size(), 3u) << body;
  EXPECT_EQ(gs[0], gs[2]);
  EXPECT_NE(gs[0], gs[1]);
  // The names must be newly made ones. The source names G2 and G3 do not begin with GS, so a gs
  // operator copied unchanged from the content would fail here.
  EXPECT_EQ(gs[0].rfind("/GS", 0), 0u);
}

TEST(MakerClip, InlineImagesGoOutDecoded) {
  std::string saved;
  // The hex data 41ff stands for two bytes, 0x41 (the letter A) and 0xff, which is what a 2 by 1
  // image with 8 bits of grey needs. As the bytes go out decoded, the /F entry must go as well, or
  // a reader would decode them a second time.
  const std::string body =
      clipped(ctest::pageDocument("q 10 0 0 10 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 41ff> EI Q"),
              {0, 0, 200, 300}, &saved);
  EXPECT_EQ(body, wrapOpen + "q|10 0 0 10 0 0 cm|BI|/W 2|/H 1|/BPC 8|/CS/G|ID|A\xff|EI|Q|Q");
}

//------------------------------------------------------------------------
// What goes and what stays
//------------------------------------------------------------------------

TEST(MakerClip, ObjectsOutsideTheBoxesGo) {
  // The stroke cases turn on half the line width. At y 102 a width of 5 reaches down to 99.5,
  // inside a box that ends at 100, while a width of 1 stops at 101.5. The fill from 102 to 120
  // goes in spite of its 5 w, since a fill has no width. In the graphics clip case the painting
  // lies inside the box but outside the content's own clip of 10 by 10.
  struct Case {
    const char *name;
    const char *content;
    CPDFRect box;
    std::string body;
  } cases[] = {
      {"fill outside", "0 0 10 10 re f 150 250 10 10 re f", {0, 0, 100, 100}, "0 0 10 10 re|f"},
      {"stroke within its width of the box", "5 w 0 102 m 50 102 l S", {0, 0, 100, 100}, "5 w|0 102 m|50 102 l|S"},
      {"stroke beyond its width", "1 w 0 102 m 50 102 l S", {0, 0, 100, 100}, ""},
      {"a fill is tested without width", "5 w 0 102 m 50 102 l 50 120 l f", {0, 0, 100, 100}, ""},
      {"text outside", "BT /F1 10 Tf 150 250 Td (X) Tj ET", {0, 0, 100, 100}, ""},
      {"outside the graphics clip", "0 0 10 10 re W n 50 50 10 10 re f", {0, 0, 100, 100}, ""},
      {"outside a form's box", "/Fx Do", {0, 0, 100, 100}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The form is added to a copy of the shared objects. Each case gets a page that lists it,
    // though just the last one draws it.
    const std::string doc = ctest::pageDocument(c.content, std::string(commonResources) + "/XObject<</Fx 20 0 R>>", [] {
      std::map<int, std::string> o = commonObjects;
      o[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[150 150 190 190]", "150 150 10 10 re f");
      return o;
    }());
    const std::string body = clipped(doc, c.box);
    // A page left with nothing visible loses its content altogether.
    EXPECT_EQ(body, c.body.empty() ? "" : "q|0 0 100 100 re|W n|" + c.body + "|Q");
  }
}

TEST(MakerClip, KeptContentKeepsItsPixels) {
  // Rectangles, a stroke, a transformed block and a form: inside the box
  // the clipped page draws what the original drew.
  const std::string content = "1 0 0 rg 10 10 80 40 re f q 0 0 1 rg 0.5 0 0 0.5 20 120 cm 0 0 100 100 re f Q "
                              "4 w 0 1 0 RG 10 200 m 150 260 l S /Fx Do 0.2 g 150 10 40 40 re f";
  // The contents are placed around the edge at x 120. The green stroke runs from 10 to 150 and the
  // form, moved by its matrix, from 100 to 150, so both cross it. The blue block, halved and
  // shifted, covers 20 to 70 and lies wholly inside.
  std::map<int, std::string> objects = commonObjects;
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 50 50]/Matrix[1 0 0 1 100 100]",
                                               "0.5 g 0 0 50 50 re f");
  const std::string doc =
      ctest::pageDocument(content, std::string(commonResources) + "/XObject<</Fx 20 0 R>>", objects);
  // Drawn from the original bytes, before any editing, to serve as the reference.
  auto before = ctest::draw(wtest::openBytes(doc).get());
  const CPDFRect box{0, 0, 120, 300};
  std::string saved;
  const std::string body = clipped(doc, box, &saved);
  auto after = ctest::draw(wtest::openBytes(saved).get());
  // The comparison is limited to the box, since outside it the two pages are meant to differ.
  EXPECT_EQ(ctest::differingPixels(before.get(), after.get(), box), 0);
  // The grey square at x 150 lay wholly outside.
  EXPECT_EQ(body.find("150 10 40 40 re"), std::string::npos) << body;
  // Two blank pages would also have no differing pixels. The red rectangle alone covers 80 by 40
  // units, so a page that really draws its content passes this easily.
  EXPECT_GT(ctest::inkedPixels(after.get(), CPDFRect{0, 0, 120, 300}), 1000);
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, KeepingWithoutRemoval) {
  const std::string doc = ctest::pageDocument("0 0 10 10 re f 150 250 10 10 re f");
  stest::Edited e(doc);
  DiDAZMaker m(&e.ex(), 0);
  CPDFRect box{0, 0, 100, 100};
  GList boxes;
  boxes.append(&box);
  // With the last argument 0 nothing is taken out. The second rectangle, at 150 250, lies outside
  // the box and still stands in the expected content, hidden by the clip alone.
  ASSERT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 0), 1);
  const std::string saved = e.save();
  // The old content stays as it was inside the clip (and its own save and
  // restore pair).
  EXPECT_EQ(stest::contentLayout(wtest::openBytes(saved).get(), 1),
            "[q %%DIDAZ_SAVE_STATE\n0.00 0.00 m\n100.00 0.00 l\n100.00 100.00 l\n0.00 100.00 l\n0.00 0.00 l\nh\n"
            "W n\nq %%DIDAZ_SAVE_STATE\n|0 0 10 10 re f 150 250 10 10 re f|Q %%DIDAZ_RESTORE_STATE\n\n"
            "Q %%DIDAZ_RESTORE_STATE\n]");
}

//------------------------------------------------------------------------
// Marked content
//------------------------------------------------------------------------

// The page clipped to one path (a rectangle) with removal: /ActualText
// spans are judged rather than dropped.
std::string clippedToPath(const std::string &bytes, CPDFRect box, std::string *saved = nullptr) {
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  TPath path;
  // Gives the path the same outline as the box, so the expected opening is again a single re
  // followed by W n.
  path.AddRectangle(TFRect{box.x1, box.y1, box.x2, box.y2});
  GList paths;
  paths.append(&path);
  // The path stays owned by this function, and the list just holds its address, so the path has to
  // live until the clip returns.
  EXPECT_EQ(m.ClipPageWithPaths(1, &paths, 0, 1), 1);
  const std::string out = e.save();
  if (saved) *saved = out;
  return ctest::bodyOf(wtest::openBytes(out).get());
}

TEST(MakerClip, MarkedContent) {
  // In the span that loses a character, A covers x 95 to 101.67 and straddles the edge at 100, so
  // it stays. B begins at 101.67 and goes. The replacement text AB would no longer match what is
  // left, so the markers go while the A remains.
  struct Case {
    const char *name;
    const char *content;
    std::string body; // after the clip's opening lines
  } cases[] = {
      {"span whose characters all stay", "/Span <</ActualText (AB)>> BDC BT /F1 10 Tf 10 50 Td (AB) Tj ET EMC",
       "/Span<</ActualText(AB)>> BDC|BT|/F1 10 Tf|10 50 Td (AB)Tj|ET|EMC"},
      {"span losing a character", "/Span <</ActualText (AB)>> BDC BT /F1 10 Tf 95 50 Td (AB) Tj ET EMC",
       "BT|/F1 10 Tf|95 50 Td (A)Tj|ET"},
      {"structure tags without a structure tree", "/P <</MCID 0>> BDC 0 0 10 10 re f EMC", "0 0 10 10 re|f"},
      {"empty sequence", "/Tag BMC 500 500 10 10 re f EMC 0 0 10 10 re f", "0 0 10 10 re|f"},
      {"sequence holding only a clip", "/Tag BMC q 0 0 5 5 re W n Q EMC 0 0 10 10 re f", "0 0 10 10 re|f"},
      {"nested sequences with one fill", "/Outer BMC /Inner BMC 0 0 10 10 re f EMC EMC",
       "/Outer BMC|/Inner BMC|0 0 10 10 re|f|EMC|EMC"},
      {"sequence left open", "/Open BMC 0 0 10 10 re f", "/Open BMC|0 0 10 10 re|f|EMC"},
      {"sequence left open, empty", "0 0 10 10 re f /Open BMC 500 500 10 10 re f", "0 0 10 10 re|f"},
      {"optional content judged with every layer on", "/OC /L1 BDC 0 0 10 10 re f EMC",
       "/OC/L1 BDC|0 0 10 10 re|f|EMC"},
  };
  const std::string res = std::string(commonResources) + "/Properties<</L1 40 0 R>>";
  std::map<int, std::string> objects = commonObjects;
  objects[40] = "<</Type/OCG/Name(L1)>>";
  // The layer is listed as off in the default configuration. The fill inside its marks must be
  // kept all the same, which shows that the layer's state does not decide what is removed.
  const std::string catalog = "/OCProperties<</OCGs[40 0 R]/D<</OFF[40 0 R]>>>>";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = clippedToPath(ctest::pageDocument(c.content, res, objects, "", catalog), {0, 0, 100, 100});
    EXPECT_EQ(body, "q|0 0 100 100 re|W n|" + c.body + "|Q");
  }
}

TEST(MakerClip, ALoneEMCWarnsOnce) {
  zztest::ErrorCapture errors;
  // The unmatched EMC is left out of the result, and the fill after it is kept as usual.
  const std::string body = clipped(ctest::pageDocument("EMC 0 0 10 10 re f"), {0, 0, 100, 100});
  EXPECT_EQ(body, "q|0 0 100 100 re|W n|0 0 10 10 re|f|Q");
  // Both passes meet it; it is told once.
  EXPECT_EQ(errors.count("Mismatched EMC operator"), 1);
}

TEST(MakerClip, BothScannersNumberSequencesAlike) {
  // Sequences in a form that is rewritten and after it: the empty one in
  // the middle goes, the others stay, whatever their place.
  std::map<int, std::string> objects = commonObjects;
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 200]",
                                               "/In BMC 0 0 5 5 re f EMC /Gone BMC 150 150 5 5 re f EMC");
  // In drawing order the sequences are A, In, Gone, B and C, with In and Gone coming from the form
  // while A is still open. Gone and B have to go. If one pass counted the form's sequences and the
  // other did not, the numbers after A would shift and the wrong sequences would be dropped.
  const std::string doc = ctest::pageDocument("/A BMC /Fx Do EMC /B BMC 500 500 10 10 re f EMC /C BMC 1 1 1 1 re f EMC",
                                              std::string(commonResources) + "/XObject<</Fx 20 0 R>>", objects);
  std::string saved;
  const std::string body = clipped(doc, {0, 0, 100, 100}, &saved);
  auto out = wtest::openBytes(saved);
  // The new form's name is not known beforehand, so it is cut out of the body. The 7 is the length
  // of the text searched for, up to and including its bar. The result keeps its slash, which is
  // why the lookups below use substr(1).
  const std::string fm = body.substr(body.find("/A BMC|") + 7, body.find(" Do") - body.find("/A BMC|") - 7);
  EXPECT_EQ(fm.rfind("/Fm", 0), 0u) << body;
  EXPECT_EQ(body, "q|0 0 100 100 re|W n|/A BMC|" + fm + " Do|EMC|/C BMC|1 1 1 1 re|f|EMC|Q");
  EXPECT_EQ(ctest::formBody(out.get(), 1, fm.substr(1)), "/In BMC|0 0 5 5 re|f|EMC");
  // Fx is no longer listed: once the page draws the rewritten form, nothing refers to the old one
  // by name.
  EXPECT_EQ(ctest::resourceKeys(out.get(), "XObject"), fm.substr(1));
}

//------------------------------------------------------------------------
// Forms, emptied pages and resources
//------------------------------------------------------------------------

TEST(MakerClip, FormsKeptOrReplaced) {
  std::map<int, std::string> objects = commonObjects;
  // This form lies wholly inside the box and is kept under its own name. The next one also fills a
  // square at 150 150, outside the box, so a new form without that square has to take its place.
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 200]", "0 0 5 5 re f");
  objects[21] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 200]/Resources<<>>",
                                               "0 0 5 5 re f 150 150 5 5 re f");
  const std::string res = std::string(commonResources) + "/XObject<</Fa 20 0 R/Fb 21 0 R>>";
  std::string saved;
  const std::string body = clipped(ctest::pageDocument("/Fa Do /Fb Do", res, objects), {0, 0, 100, 100}, &saved);
  auto out = wtest::openBytes(saved);
  const size_t at = body.find("/Fa Do|");
  // Fatal, because the position is used in the arithmetic below and npos would make nonsense of
  // it.
  ASSERT_NE(at, std::string::npos) << body;
  // Takes the text between the end of the first draw and the last Do in the body, which is the
  // name of the replacement.
  const std::string fm = body.substr(at + 7, body.rfind(" Do") - at - 7);
  EXPECT_EQ(fm.rfind("/Fm", 0), 0u) << body;
  EXPECT_EQ(ctest::formBody(out.get(), 1, fm.substr(1)), "0 0 5 5 re|f");
  // The replaced form's old name is gone, the new one is there.
  EXPECT_EQ(ctest::resourceKeys(out.get(), "XObject"), "Fa " + fm.substr(1));
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, EmptiedPageKeepsProcSetOnly) {
  std::string saved;
  // The single character starts at 150 250, far outside the box, so nothing visible is left. With
  // the content gone, the fonts, states, colour spaces and patterns have no user, and the
  // resources shrink to a bare ProcSet.
  EXPECT_EQ(clipped(ctest::pageDocument("BT /F1 10 Tf 150 250 Td (X) Tj ET", commonResources, commonObjects),
                    {0, 0, 100, 100}, &saved),
            "");
  auto out = wtest::openBytes(saved);
  EXPECT_EQ(ctest::pageEntry(out.get(), "Resources"), "<</ProcSet [/PDF]>>");
  EXPECT_EQ(ctest::pageEntry(out.get(), "Contents"), "");
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, UnusedResourcesPruned) {
  std::map<int, std::string> objects = commonObjects;
  // A Type 3 font whose glyph draws an image the page lists too.
  objects[30] =
      "<</Type/Font/Subtype/Type3/FontBBox[0 0 1000 1000]/FontMatrix[0.001 0 0 0.001 0 0]/CharProcs<</a 31 0 R>>"
      "/Encoding<</Type/Encoding/Differences[65/a]>>/FirstChar 65/LastChar 65/Widths[1000]"
      "/Resources<</XObject<</I 32 0 R>>>>>>";
  // The glyph draws object 32 under the font's own name I, while the page lists the same object as
  // Im. The page never draws Im itself, so Im stays just because use is followed into the glyph
  // and matched by object.
  objects[31] = zztest::PdfBuilder::streamBody("", "1000 0 d0 1000 0 0 1000 0 0 cm /I Do");
  objects[32] = zztest::PdfBuilder::streamBody(
      "/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "\x80");
  // A soft mask whose group is also listed as a form the page never draws.
  objects[16] = "<</Type/ExtGState/SMask<</S/Luminosity/G 41 0 R>>>>";
  // Used as the group of the soft mask in object 16. That use alone has to keep Fg in the page's
  // XObject list.
  objects[41] = zztest::PdfBuilder::streamBody(
      "/Type/XObject/Subtype/Form/BBox[0 0 200 200]/Group<</S/Transparency/CS/DeviceGray>>", "1 g 0 0 200 200 re f");
  // This image has the same dictionary and the same sample as object 32. It still has to go,
  // because being equal to a used object does not count as being used.
  objects[42] = zztest::PdfBuilder::streamBody(
      "/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "\x80");
  const std::string res =
      "/Font<</F1 10 0 R/F2 11 0 R/F1b 10 0 R/T3 30 0 R>>/XObject<</Im 32 0 R/Fg 41 0 R/Unused 42 0 R>>"
      "/ExtGState<</SM 16 0 R/G1 12 0 R>>/ColorSpace<</CSd[/CalGray<</WhitePoint[0.9505 1 1.089]>>]"
      "/CSu[/CalGray<</WhitePoint[0.9505 1 1.089]>>]>>";
  const std::string content = "BT /F1b 10 Tf 10 50 Td (A) Tj /T3 10 Tf (A) Tj ET /SM gs /CSd cs 0.5 scn 0 0 10 10 re f";
  std::string saved;
  const std::string body = clipped(ctest::pageDocument(content, res, objects), {0, 0, 100, 100}, &saved);
  auto out = wtest::openBytes(saved);
  // F1 and F1b name one font, used under one of them: both stay; F2 goes.
  EXPECT_EQ(ctest::resourceKeys(out.get(), "Font"), "F1 F1b T3");
  EXPECT_EQ(ctest::resourceKeys(out.get(), "XObject"), "Fg Im");
  // The two calibrated grey spaces are written directly and have equal values, so no object number
  // tells them apart. The name used in the content decides, and CSu goes.
  EXPECT_EQ(ctest::resourceKeys(out.get(), "ColorSpace"), "CSd");
  EXPECT_NE(body.find("/CSd cs|0.5 scn|"), std::string::npos) << body;
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, ColourInheritedIntoARewrittenForm) {
  // The colour space is selected outside the form and used inside it: the
  // new form names it in its own resources, and no object of the form takes
  // another colour.
  std::map<int, std::string> objects = commonObjects;
  // The second square lies outside the box, which forces the form to be rewritten. Its empty
  // resource dictionary has no colour space, so the one needed by the first square has to be added
  // to the new form.
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 200]/Resources<<>>",
                                               "0 0 5 5 re f 150 150 5 5 re f");
  const std::string res = std::string(commonResources) + "/XObject<</Fx 20 0 R>>";
  std::string saved;
  const std::string body =
      clipped(ctest::pageDocument("/CS0 cs 0.5 0.25 1 scn /Fx Do", res, objects), {0, 0, 100, 100}, &saved);
  auto out = wtest::openBytes(saved);
  // The 4 is the length of the text searched for. The cut gives a plain name just when the form is
  // drawn directly after the clip. If the page still wrote its colour operators there, they would
  // end up in the name and the lookups below would not find the form.
  const std::string fm = body.substr(body.find("W n|") + 4, body.find(" Do") - body.find("W n|") - 4);
  EXPECT_EQ(ctest::formBody(out.get(), 1, fm.substr(1)), "/CS0 cs|0.5 0.25 1 scn|0 0 5 5 re|f");
  EXPECT_EQ(ctest::formResourceKeys(out.get(), 1, fm.substr(1), "ColorSpace"), "CS0");
  auto after = ctest::draw(out.get());
  // Drawing the result shows that the colour space name really resolves inside the new form, which
  // comparing operators cannot show.
  EXPECT_GT(ctest::inkedPixels(after.get(), CPDFRect{0, 0, 5, 5}), 0);
}

//------------------------------------------------------------------------
// Page boxes and regions
//------------------------------------------------------------------------

TEST(MakerClip, PageBoxesBecomeTheRegion) {
  // The region is the bounding box of all boxes, grown by the margin and then cut to the page. The
  // first case joins to 10 20 90 100 and a margin of 5 gives 5 15 95 105. In the last, a margin of
  // 20 gives -10 -10 210 310, which is cut back to 0 0 200 300.
  struct Case {
    const char *name;
    std::vector<CPDFRect> boxes;
    double margin;
    std::string box;
  } cases[] = {
      {"two overlapping boxes and a margin", {{10, 20, 60, 70}, {40, 50, 90, 100}}, 5, "5 15 95 105"},
      {"reversed corners", {{60, 70, 10, 20}}, 0, "10 20 60 70"},
      {"a box past the page", {{-50, -50, 400, 500}}, 0, "0 0 200 300"},
      {"a margin past the page", {{10, 10, 190, 290}}, 20, "0 0 200 300"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(ctest::pageDocument("0 0 10 10 re f", "", {},
                                        "/BleedBox[0 0 200 300]/TrimBox[0 0 200 300]/ArtBox[0 0 200 300]"));
    DiDAZMaker m(&e.ex(), 0);
    // The case is const and the clip writes to the boxes, so it gets a copy. The list keeps
    // pointers to the vector's elements, so the vector must not grow after the next loop.
    std::vector<CPDFRect> boxes = c.boxes;
    GList list;
    for (CPDFRect &b : boxes) list.append(&b);
    ASSERT_EQ(m.ClipPageWithBoxes(1, &list, c.margin, 0), 1);
    // The caller's boxes are normalised in place.
    for (const CPDFRect &b : boxes) EXPECT_TRUE(b.x1 <= b.x2 && b.y1 <= b.y2);
    const std::string saved = e.save();
    auto out = wtest::openBytes(saved);
    EXPECT_EQ(mtest::cropBox(out.get(), 1), c.box);
    EXPECT_EQ(mtest::mediaBox(out.get(), 1), c.box);
    // These boxes are removed rather than cut to the new region, as an empty string stands for a
    // missing entry.
    for (const char *key : {"BleedBox", "TrimBox", "ArtBox"}) EXPECT_EQ(ctest::pageEntry(out.get(), key), "") << key;
  }
}

TEST(MakerClip, OverlappingBoxesClipAsSeparateRectangles) {
  stest::Edited e(ctest::pageDocument("0 0 200 300 re f"));
  DiDAZMaker m(&e.ex(), 0);
  // The boxes share the area from 40 50 to 60 70. Both outlines run in the same direction, so
  // under the nonzero rule of W that area has a winding of 2 and stays visible. Opposite
  // directions or an even-odd clip would punch a hole there.
  CPDFRect a{10, 20, 60, 70}, b{40, 50, 90, 100};
  GList list;
  list.append(&a);
  list.append(&b);
  ASSERT_EQ(m.ClipPageWithBoxes(1, &list, 0, 0), 1);
  const std::string layout = stest::contentLayout(wtest::openBytes(e.save()).get(), 1);
  // Compares just the beginning of the layout, up to the clip operator. What follows is the old
  // content, which another test covers.
  EXPECT_EQ(layout.rfind("[q %%DIDAZ_SAVE_STATE\n10.00 20.00 m\n60.00 20.00 l\n60.00 70.00 l\n10.00 70.00 l\n"
                         "10.00 20.00 l\nh\n40.00 50.00 m\n90.00 50.00 l\n90.00 100.00 l\n40.00 100.00 l\n"
                         "40.00 50.00 l\nh\nW n\n",
                         0),
            0u)
      << layout;
}

TEST(MakerClip, FigureEightClipsToItsLoops) {
  // A bow tie crossing itself at (50, 50): clipped to its left and right
  // triangles, ink stays inside them and goes from the notches above and
  // below the crossing.
  const std::string doc = ctest::pageDocument("0.5 g 0 0 200 300 re f");
  stest::Edited e(doc);
  DiDAZMaker m(&e.ex(), 0);
  TPath bow;
  // The second and fourth sides are the vertical ones left out of the crossing: the path goes up
  // one diagonal, down the right side, back up the other diagonal and closes along the left side.
  // That leaves the triangles 0 0, 50 50, 0 100 and 100 0, 100 100, 50 50.
  bow.MoveTo(TFPoint{0, 0});
  bow.LineTo(TFPoint{100, 100});
  bow.LineTo(TFPoint{100, 0});
  bow.LineTo(TFPoint{0, 100});
  bow.ClosePath();
  GList paths;
  paths.append(&bow);
  ASSERT_EQ(m.ClipPageWithPaths(1, &paths, 0, 1), 1);
  const std::string saved = e.save();
  auto out = wtest::openBytes(saved);
  // The page boxes become the bounding box of the whole path, so the notches still belong to the
  // page and must be kept empty by the clip.
  EXPECT_EQ(mtest::cropBox(out.get(), 1), "0 0 100 100");
  const std::string layout = stest::contentLayout(out.get(), 1);
  // Two closed loops, none crossing the other.
  int loops = 0;
  for (size_t at = layout.find("h\n"); at != std::string::npos; at = layout.find("h\n", at + 1)) ++loops;
  EXPECT_GE(loops, 2) << layout;
  auto after = ctest::draw(out.get());
  // The sample is 25 by 20 units at one pixel per unit, hence 500. It must lie wholly inside the
  // triangle: at its right edge, x 30, the triangle still spans y 30 to 70, which contains 40 to
  // 60.
  EXPECT_EQ(ctest::inkedPixels(after.get(), CPDFRect{5, 40, 30, 60}), 500);  // left triangle
  EXPECT_EQ(ctest::inkedPixels(after.get(), CPDFRect{70, 40, 95, 60}), 500); // right triangle
  // At the upper edge of this sample, y 30, the triangles reach just to x 30 and back from x 70,
  // so the stretch from 40 to 60 must be blank.
  EXPECT_EQ(ctest::inkedPixels(after.get(), CPDFRect{40, 5, 60, 30}), 0);    // lower notch
  EXPECT_EQ(ctest::inkedPixels(after.get(), CPDFRect{40, 70, 60, 95}), 0);   // upper notch
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, Refusals) {
  stest::Edited e(ctest::pageDocument("0 0 10 10 re f"));
  DiDAZMaker m(&e.ex(), 0);
  GList empty;
  EXPECT_EQ(m.ClipPageWithBoxes(1, &empty, 0, 1), 0);
  EXPECT_EQ(m.ClipPageWithBoxes(1, nullptr, 0, 1), 0);
  EXPECT_EQ(m.ClipPageWithPaths(1, &empty, 0, 1), 0);
  // A maker without a document. It is given a valid box, so that the missing document is the one
  // reason left to refuse.
  DiDAZMaker noDoc(nullptr, 0);
  CPDFRect box{0, 0, 10, 10};
  GList one;
  one.append(&box);
  EXPECT_EQ(noDoc.ClipPageWithBoxes(1, &one, 0, 1), 0);
  // A refused call must leave the page alone, so the crop box still has the page's full size after
  // the three attempts on it.
  EXPECT_EQ(mtest::cropBox(e.doc(), 1), "0 0 200 300");
}

//------------------------------------------------------------------------
// Annotations, resources made editable, locking and failures
//------------------------------------------------------------------------

TEST(MakerClip, HiddenAnnotationsLeaveTheArray) {
  std::map<int, std::string> objects = {
      {20, "<</Type/Annot/Subtype/Square/Rect[10 10 20 20]>>"},
      {21, "<</Type/Annot/Subtype/Square/Rect[150 250 160 260]>>"},
  };
  struct Case {
    const char *annots;
    std::string left;
  } cases[] = {{"[20 0 R 21 0 R]", "[20 0 R]"}, {"[21 0 R]", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.annots);
    std::string saved;
    // The returned body is of no interest here. The helper is called for its own check that the
    // clip succeeds and for the saved bytes.
    clipped(ctest::pageDocument("0 0 10 10 re f", "", objects, std::string("/Annots") + c.annots), {0, 0, 100, 100},
            &saved);
    auto out = wtest::openBytes(saved);
    Object page, annots;
    Ref *r = out->getCatalog()->getPageRef(1);
    // The lookup that does not follow references is used, so an Annots entry that had become a
    // separate object would show up as a reference. A missing key gives a null object, which the
    // next check treats as the empty case.
    out->getXRef()->fetch(r->num, r->gen, &page)->dictLookupNF("Annots", &annots);
    EXPECT_EQ(annots.isNull() ? "" : stest::valueText(annots), c.left);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
  }
}

TEST(MakerClip, ResourcesMadeEditable) {
  // The page has resources of its own, which in a PDF hide those of its parent completely. FA and
  // the parent's ProcSet therefore have to be copied down before the page's dictionary can be
  // edited by itself.
  stest::Edited e(stest::nestedDocument(
      "/Resources<</ProcSet[/PDF/Text]/Font<</FA 30 0 R>>>>", "",
      {{3, "<</Type/Page/Parent 2 0 R/Contents 1001 0 R/Resources<</ProcSet[/PDF/ImageB/Text]"
           "/ExtGState<</S 40 0 R/T 41 0 R>>/ColorSpace<</CD[/CalGray<</WhitePoint[1 1 1]>>]>>"
           "/Font<</FB 31 0 R>>>>>>"},
       {30, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
       {31, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"},
       {40, "<</Type/ExtGState/SMask<</S/Luminosity/G 42 0 R>>>>"},
       {41, "<</Type/ExtGState/TR[<</FunctionType 2/Domain[0 1]/N 1>> /Identity 43 0 R <</FunctionType 2/Domain[0 "
            "1]/N 2>>]>>"},
       {42, zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 1 1]", "")},
       {43, "<</FunctionType 2/Domain[0 1]/N 3>>"}}));
  Object ref;
  Ref *r = e.doc()->getCatalog()->getPageRef(1);
  // The preparation takes the page as a reference object, so the pair of numbers from the catalog
  // is turned into one first.
  e.xref()->getRefObj(r->num, r->gen, &ref);
  maker_detail::PrepareResources(e.writer(), e.xref(), &ref, 1);
  const std::string saved = e.save();
  auto out = wtest::openBytes(saved);
  Object page, res, v, gs, sm, tr;
  out->getXRef()->fetch(3, 0, &page)->dictLookup("Resources", &res);
  // Inherited names once each, the page's own first.
  EXPECT_EQ(stest::valueText(*res.dictLookup("ProcSet", &v)), "[/PDF /ImageB /Text]");
  EXPECT_EQ(ctest::resourceKeys(out.get(), "Font"), "FA FB");
  // The direct colour space became an object.
  Object cs;
  // The following lookup would return the colour space itself whether or not it sits behind a
  // reference, so the entry is fetched unresolved.
  res.dictLookup("ColorSpace", &cs)->dictLookupNF("CD", &v);
  EXPECT_TRUE(v.isRef());
  // The soft mask and the direct transfer functions are objects now.
  res.dictLookup("ExtGState", &gs);
  gs.dictLookup("S", &v)->dictLookupNF("SMask", &sm);
  EXPECT_TRUE(sm.isRef());
  gs.dictLookup("T", &v)->dictLookupNF("TR", &tr);
  ASSERT_TRUE(tr.isArray());
  Object e0, e1, e2, e3;
  EXPECT_TRUE(tr.arrayGetNF(0, &e0)->isRef());
  // The second element was the name Identity, so names are turned into objects as well as
  // dictionaries. The third was a reference already and must keep its number 43.
  EXPECT_TRUE(tr.arrayGetNF(1, &e1)->isRef());
  EXPECT_EQ(tr.arrayGetNF(2, &e2)->getRefNum(), 43);
  EXPECT_TRUE(tr.arrayGetNF(3, &e3)->isRef());
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
}

TEST(MakerClip, PrepareAsIndirect) {
  stest::Edited e(ctest::pageDocument(""));
  // The result is 1 when the container holds at least one direct entry. A null entry does not
  // count as direct, and a value that is neither a dictionary nor an array gives 0.
  struct Case {
    const char *name;
    std::function<void(Object *)> make;
    int converted;
  } cases[] = {
      {"references only",
       [](Object *o) {
         Object v;
         o->initDict((XRef *)nullptr);
         o->dictSet("F1", v.initRef(10, 0));
         o->dictSet("F2", v.initNull());
       },
       0},
      {"a direct entry",
       [](Object *o) {
         Object v;
         o->initDict((XRef *)nullptr);
         o->dictSet("F1", v.initRef(10, 0));
         o->dictSet("F2", v.initName("DeviceRGB"));
       },
       1},
      {"array",
       [](Object *o) {
         Object v;
         o->initArray((XRef *)nullptr);
         o->arrayAdd(v.initRef(10, 0));
         o->arrayAdd(v.initInt(3));
       },
       1},
      {"neither", [](Object *o) { o->initInt(1); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    c.make(&o);
    // The text is taken before the call because the conversion changes the object in place. With a
    // result of 0 the object must read the same afterwards.
    const std::string before = stest::valueText(o);
    EXPECT_EQ(maker_detail::PrepareResourcesAsIndirect(e.writer(), o), c.converted);
    if (!c.converted) EXPECT_EQ(stest::valueText(o), before);
    if (c.converted) EXPECT_NE(stest::valueText(o).find("ptr"), std::string::npos);
  }
}

TEST(MakerClip, OtherThreadsWaitForTheRewrite) {
  stest::Edited e(ctest::pageDocument(""));
  std::mutex docMutex;
  e.doc()->setDocMutex(&docMutex);
  // The document and its table share one mutex, so holding it for the document also keeps other
  // threads out of the table.
  e.xref()->setDocMutex(&docMutex);
  std::atomic<int> started{0}, acquired{0};
  // Declared outside the block so that it outlives the lock. Joining it inside would never finish,
  // since the thread waits for the lock that the block still holds.
  std::thread other;
  {
    // Holds the document until the end of the block. The table's lock, taken just below on the
    // same thread, would hang if it went for the same plain mutex again, so reaching the line
    // after it is already part of the test.
    maker_detail::RewriteLock lock(e.doc());
    // This thread's own fetches pass the table's lock.
    e.xref()->lock();
    e.xref()->unlock();
    other = std::thread([&] {
      started = 1;
      e.xref()->lock();
      acquired = 1;
      e.xref()->unlock();
    });
    while (!started) std::this_thread::yield();
    // Nothing can prove that a thread will go on waiting, so it gets up to 10000 chances to run.
    // The loop ends early if the thread does get through, and the check below then fails.
    for (int i = 0; i < 10000 && !acquired; ++i) std::this_thread::yield();
    // Not fatal on purpose of the thread: leaving the test here with the thread still joinable
    // would end the whole program.
    EXPECT_EQ(acquired.load(), 0);
  }
  other.join();
  EXPECT_EQ(acquired.load(), 1);
  // The mutex is declared after the edited document and so is destroyed before it. Both pointers
  // are cleared first, or closing the document could reach for a mutex that is gone.
  e.xref()->setDocMutex(nullptr);
  e.doc()->setDocMutex(nullptr);
}

//------------------------------------------------------------------------
// Options of the pass, counting, and bad content
//------------------------------------------------------------------------

// Page 1 rewritten with the options (no clip boxes); its body.
std::string rewritten(const std::string &bytes, maker_detail::RewriteOptions opts,
                      const std::unordered_set<int> &positions = {}) {
  stest::Edited e(bytes);
  {
    // The rewrite runs under the lock, and the inner block releases it before the document is
    // saved.
    maker_detail::RewriteLock lock(e.doc());
    EXPECT_EQ(maker_detail::RewritePage(e.doc(), e.writer(), &e.ex(), 1, opts,
                                        [&](ScanOutputDevBase *dev) {
                                          // The device is given the address of the set, which
                                          // lives in the caller for the whole call. An empty set
                                          // is not passed on, so cases without positions run with
                                          // no character removal.
                                          if (!positions.empty()) dev->setCharPositionsToRemove(&positions);
                                        }),
              1);
  }
  return ctest::bodyOf(wtest::openBytes(e.save()).get());
}

// There is no clip here, so the bodies have no opening q and W n, and the rectangle at 500 500
// stays although it is off the page.
TEST(MakerClip, PassOptions) {
  const std::string res = std::string(commonResources) + "/Properties<</L1 40 0 R>>";
  std::map<int, std::string> objects = commonObjects;
  objects[40] = "<</Type/OCG/Name(L1)>>";
  // Positions start at 0 and run on from one string to the next. With 0 and 2 removed from AB and
  // CD, B and D are left. B starts at 10 + 6.67 = 16.67 and D at 10 + 6.67 + 6.67 + 7.22 = 30.56,
  // so the second Td is 13.89.
  struct Case {
    const char *name;
    const char *content;
    maker_detail::RewriteOptions opts;
    std::vector<int> positions;
    std::string body;
  } cases[] = {
      {"optional-content marks dropped, content kept",
       "/OC /L1 BDC 0 0 10 10 re f EMC",
       {0, 0, 0, 1, 0, 0},
       {},
       "0 0 10 10 re|f"},
      {"characters by position",
       "BT /F1 10 Tf 10 50 Td (ABC) Tj ET 500 500 10 10 re f",
       {1, 0, 1, 0, 1, 0},
       {1},
       "BT|/F1 10 Tf|10 50 Td (A)Tj|13.34 0 Td (C)Tj|ET|500 500 10 10 re|f"},
      {"positions count across strings",
       "BT /F1 10 Tf 10 50 Td (AB) Tj (CD) Tj ET",
       {1, 0, 1, 0, 1, 0},
       {0, 2},
       "BT|/F1 10 Tf|16.67 50 Td (B)Tj|13.89 0 Td (D)Tj|ET"},
      {"a span losing a character is dropped with its markers",
       "/Span <</ActualText (AB)>> BDC BT /F1 10 Tf 10 50 Td (AB) Tj ET EMC",
       {1, 0, 1, 0, 1, 0},
       {1},
       "BT|/F1 10 Tf|10 50 Td (A)Tj|ET"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::unordered_set<int> positions(c.positions.begin(), c.positions.end());
    EXPECT_EQ(rewritten(ctest::pageDocument(c.content, res, objects), c.opts, positions), c.body);
  }
}

TEST(MakerClip, CountingPrunesOnlyWhatNoKeyUsed) {
  // F1 and F1b name one font and only F1b is used; F2 is not used at all.
  const std::string doc = ctest::pageDocument("BT /F1b 10 Tf 10 50 Td (A) Tj ET",
                                              "/Font<</F1 10 0 R/F1b 10 0 R/F2 11 0 R>>", commonObjects);
  stest::Edited e(doc);
  // Declared outside the block because the device works with their addresses and must not outlive
  // them.
  XObjScanInfoTable xobjInfos, fontInfos;
  {
    maker_detail::RewriteLock lock(e.doc());
    // Created after the lock, so it is destroyed first and its clean-up still happens with the
    // document locked.
    XObjScanOutputDev xs(e.writer(), &e.ex(), &xobjInfos, &fontInfos, 0, 0, 0, 0, 0, 0);
    // With output off, displaying the page just gathers what is used. The content must come out
    // byte for byte the same, while the font list may still shrink.
    xs.setOutputOn(0);
    e.doc()->getCatalog()->getPage(1)->display(&xs, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  }
  const std::string saved = e.save();
  auto out = wtest::openBytes(saved);
  // F1 is not used under that name but refers to the same object as F1b, so it stays. F2 refers to
  // an object with no use at all.
  EXPECT_EQ(ctest::resourceKeys(out.get(), "Font"), "F1 F1b");
  // Nothing was rewritten.
  EXPECT_EQ(ctest::bodyOf(out.get()), "BT /F1b 10 Tf 10 50 Td (A) Tj ET");
}

TEST(MakerClip, BadContentGivesARewrittenPage) {
  std::map<int, std::string> objects = commonObjects;
  // A form drawing itself, and forms nested deeper than anything draws.
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<</Me "
                                               "20 0 R>>>>",
                                               "0 0 5 5 re f /Me Do");
  // Forms 50 to 89, each drawing the next. The last one names object 90, which does not exist, so
  // the chain also ends in a broken reference.
  for (int k = 0; k < 40; ++k) {
    objects[50 + k] = zztest::PdfBuilder::streamBody(
        "/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<</N " + std::to_string(51 + k) + " 0 R>>>>",
        "1 1 1 1 re f /N Do");
  }
  const std::string res = std::string(commonResources) + "/XObject<</Fx 20 0 R/Deep 50 0 R>>";
  // What these have in common is that the clip must still report success and save a file that
  // passes the check. The bodies are not compared. The image in the last entry claims
  // 10,000,000,000 bytes of samples and supplies two.
  const char *contents[] = {
      "q q q 0 0 10 10 re f Q",
      "Q Q Q 0 0 10 10 re f",
      "/A BMC /B BMC 0 0 10 10 re f",
      "EMC EMC /A BMC EMC EMC 0 0 10 10 re f",
      "/Fx Do",
      "/Deep Do",
      "0 0 0 0 0 0 cm 0 0 10 10 re f",
      "1e30 0 0 1e30 0 0 cm 0 0 10 10 re f",
      "1e300 1e300 m -1e300 -1e300 l 1e300 0 l h f 0 0 10 10 re f",
      "BT /F1 1e30 Tf 1e30 Tz 0 0 Td (ABC) Tj ET",
      "q 0 0 10 10 re W n BT /F1 10 Tf 3 0 0 3 0 0 Tm 7 Tr (A) Tj ET Q 0 0 10 10 re f",
      "/CSmissing cs 0.5 scn /Missing gs /NoFont 10 Tf 0 0 10 10 re f",
      "BI /W 100000 /H 100000 /BPC 8 /CS /G ID \x01\x02 EI 0 0 10 10 re f",
  };
  for (const char *c : contents) {
    SCOPED_TRACE(c);
    std::string saved;
    clipped(ctest::pageDocument(c, res, objects), {0, 0, 100, 100}, &saved);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
  }
}

TEST(MakerClip, AFailedRewriteLeavesThePageAsItWas) {
  // Forms each drawing the next twice, 40 deep: more than the interpreter
  // draws. The page cannot be rewritten whole, so the clip fails and puts
  // the old boxes and content back.
  std::map<int, std::string> objects;
  // Objects 20 to 60, where form 20 + i draws form 21 + i twice and the last one draws a square
  // alone. Drawn in full, that square would come up 2 to the power of 40 times, about a million
  // million, although the file itself is small.
  for (int i = 0; i <= 40; ++i) {
    std::string res = "/Resources<<", ops = "0 0 1 1 re f";
    if (i < 40) {
      res += "/XObject<</F " + std::to_string(21 + i) + " 0 R>>";
      ops += " /F Do /F Do";
    }
    objects[20 + i] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 200]" + res + ">>", ops);
  }
  stest::Edited e(ctest::pageDocument("/F Do", "/XObject<</F 20 0 R>>", objects));
  // Taken from the document in memory before the clip, to compare with both the document after the
  // failure and the saved file.
  const std::string before = stest::contentLayout(e.doc(), 1);
  DiDAZMaker m(&e.ex(), 0);
  CPDFRect box{0, 0, 100, 100};
  GList list;
  list.append(&box);
  EXPECT_EQ(m.ClipPageWithBoxes(1, &list, 0, 1), 0);
  // The clip region would have been 0 0 100 100, so the full size here shows that neither box kept
  // a value from the failed attempt.
  EXPECT_EQ(mtest::cropBox(e.doc(), 1), "0 0 200 300");
  EXPECT_EQ(mtest::mediaBox(e.doc(), 1), "0 0 200 300");
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), before);
  // Saving after the failure checks that the objects written out agree with the restored page, and
  // that no half-finished change reaches the file.
  const std::string saved = e.save();
  auto out = wtest::openBytes(saved);
  EXPECT_EQ(mtest::cropBox(out.get(), 1), "0 0 200 300");
  EXPECT_EQ(stest::contentLayout(out.get(), 1), before);
}

} // namespace
