// The page editor's clipping and its content rewrite: operators written
// back from the interpreter's state, what goes and what stays, marked
// content, forms, resources, the page boxes, and bad content.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClipTestUtil.h"
#include "Geometry/PathLib/TPath.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"

namespace {

// The body of page 1 after clipping a page to one box with removal.
std::string clipped(const std::string &bytes, CPDFRect box = {0, 0, 200, 300}, std::string *saved = nullptr) {
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  GList boxes;
  boxes.append(&box);
  EXPECT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 1), 1);
  const std::string out = e.save();
  if (saved) *saved = out;
  return ctest::bodyOf(wtest::openBytes(out).get());
}

// Fonts, graphics states and a colour space the writing cases use.
const char *const commonResources =
    "/Font<</F1 10 0 R/F2 11 0 R>>/ExtGState<</G1 12 0 R/G2 13 0 R/G3 14 0 R>>/ColorSpace<</CS0 15 0 R>>";
const std::map<int, std::string> commonObjects = {
    {10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
    {11, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"},
    {12, "<</Type/ExtGState/LW 2>>"},
    {13, "<</Type/ExtGState/ca 0.5>>"},
    {14, "<</Type/ExtGState/ca 1>>"},
    {15, "[/CalRGB<</WhitePoint[0.9505 1 1.089]>>]"},
};

const std::string wrapOpen = "q|0 0 200 300 re|W n|";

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
      {"stroke state", "3 w 1 J 2 j [2 1] 0 d 1 0 0 RG 0 0 m 10 10 l S", "2 j|1 J|3 w|[2 1] 0 d|1 0 0 RG|0 0 m|10 10 l|S"},
      {"scaling keeps its decimals, invisible mode kept",
       "BT /F1 10 Tf 99.9 Tz 3 Tr 0 100 Td (AB) Tj ET", "BT|99.9 Tz|3 Tr|/F1 10 Tf|0 100 Td (AB)Tj|ET"},
      {"a gs giving only the width", "/G1 gs 0 0 m 10 10 l S", "2 w|0 0 m|10 10 l|S"},
      {"colour-only block flattened", "q 1 0 0 rg 0 0 10 10 re f Q 20 20 10 10 re f",
       "1 0 0 rg|0 0 10 10 re|f|0 g|20 20 10 10 re|f"},
      {"empty block gone", "q 0 0 1 rg 500 500 10 10 re f Q 0 0 10 10 re f", "0 0 10 10 re|f"},
      {"top-level cm opens a block", "2 0 0 2 0 0 cm 0 0 10 10 re f", "q|2 0 0 2 0 0 cm|0 0 10 10 re|f|Q"},
      {"clip written with its painting", "0 0 50 50 re W n 0 0 10 10 re f", "q|0 0 50 50 re|W n|0 0 10 10 re|f|Q"},
      {"unknown to the scanner, copied", "BX 1 2 d0 EX 0 0 10 10 re f", "1 2 d0|0 0 10 10 re|f"},
      {"indirect colour space named", "/CS0 cs 0.5 0.25 1 scn 0 0 10 10 re f",
       "/CS0 cs|0.5 0.25 1 scn|0 0 10 10 re|f"},
      {"invisible shading operand dropped, path kept", "0 0 10 10 re f", "0 0 10 10 re|f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = clipped(ctest::pageDocument(c.content, commonResources, commonObjects));
    EXPECT_EQ(body, wrapOpen + c.body + "|Q");
  }
}

TEST(MakerClip, TextRunsAroundRemovedCharacters) {
  // A and B of Helvetica are 6.67 wide at size 10, C and D 7.22; the
  // kerning of -500 moves on by 5. Only B lies outside both boxes.
  const std::string doc = ctest::pageDocument("BT /F1 10 Tf 0 100 Td [(AB) -500 (CD)] TJ ET", commonResources,
                                              commonObjects);
  stest::Edited e(doc);
  DiDAZMaker m(&e.ex(), 0);
  CPDFRect a{0, 0, 6, 300}, b{18, 0, 200, 300};
  GList boxes;
  boxes.append(&a);
  boxes.append(&b);
  ASSERT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 1), 1);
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
    if (l.size() > 3 && l.compare(l.size() - 3, 3, " gs") == 0) gs.push_back(l);
  }
  ASSERT_EQ(gs.size(), 3u) << body;
  EXPECT_EQ(gs[0], gs[2]);
  EXPECT_NE(gs[0], gs[1]);
  EXPECT_EQ(gs[0].rfind("/GS", 0), 0u);
}

TEST(MakerClip, InlineImagesGoOutDecoded) {
  std::string saved;
  const std::string body =
      clipped(ctest::pageDocument("q 10 0 0 10 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 41ff> EI Q"), {0, 0, 200, 300},
              &saved);
  EXPECT_EQ(body, wrapOpen + "q|10 0 0 10 0 0 cm|BI|/W 2|/H 1|/BPC 8|/CS/G|ID|A\xff|EI|Q|Q");
}

//------------------------------------------------------------------------
// What goes and what stays
//------------------------------------------------------------------------

TEST(MakerClip, ObjectsOutsideTheBoxesGo) {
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
    const std::string doc = ctest::pageDocument(
        c.content, std::string(commonResources) + "/XObject<</Fx 20 0 R>>",
        [] {
          std::map<int, std::string> o = commonObjects;
          o[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[150 150 190 190]",
                                                 "150 150 10 10 re f");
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
  const std::string content =
      "1 0 0 rg 10 10 80 40 re f q 0 0 1 rg 0.5 0 0 0.5 20 120 cm 0 0 100 100 re f Q "
      "4 w 0 1 0 RG 10 200 m 150 260 l S /Fx Do 0.2 g 150 10 40 40 re f";
  std::map<int, std::string> objects = commonObjects;
  objects[20] = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 50 50]/Matrix[1 0 0 1 100 100]",
                                               "0.5 g 0 0 50 50 re f");
  const std::string doc = ctest::pageDocument(content, std::string(commonResources) + "/XObject<</Fx 20 0 R>>", objects);
  auto before = ctest::draw(wtest::openBytes(doc).get());
  const CPDFRect box{0, 0, 120, 300};
  std::string saved;
  const std::string body = clipped(doc, box, &saved);
  auto after = ctest::draw(wtest::openBytes(saved).get());
  EXPECT_EQ(ctest::differingPixels(before.get(), after.get(), box), 0);
  // The grey square at x 150 lay wholly outside.
  EXPECT_EQ(body.find("150 10 40 40 re"), std::string::npos) << body;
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
  ASSERT_EQ(m.ClipPageWithBoxes(1, &boxes, 0, 0), 1);
  const std::string saved = e.save();
  // The old content stays as it was inside the clip (and its own save and
  // restore pair).
  EXPECT_EQ(stest::contentLayout(wtest::openBytes(saved).get(), 1),
            "[q %%DIDAZ_SAVE_STATE\n0.00 0.00 m\n100.00 0.00 l\n100.00 100.00 l\n0.00 100.00 l\n0.00 0.00 l\nh\n"
            "W n\nq %%DIDAZ_SAVE_STATE\n|0 0 10 10 re f 150 250 10 10 re f|Q %%DIDAZ_RESTORE_STATE\n\n"
            "Q %%DIDAZ_RESTORE_STATE\n]");
}

} // namespace
