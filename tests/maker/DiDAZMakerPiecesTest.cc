// The page editor's placement: images and forms drawn into rectangles as
// named pieces on pages of every rotation, resource names, the pieces'
// rectangles read and set, removal, and refusals; each file saved
// incrementally and checked by qpdf.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// Copies by length rather than up to the first NUL, so a zero byte inside the string would still
// take part in a comparison.
std::string text(const GString &g) { return std::string(g.getCString(), (size_t)g.getLength()); }

// A 2 by 2 RGB image through an image stream encoder of the exporter.
int imageHandle(PDFExporter &ex) {
  // Two by two pixels at 24 bits are 4 * 3 = 12 bytes, the amount the encoder must report as
  // taken. Placing or creating an image uses the handle up, so the tests call this helper anew for
  // each image.
  const int h = ex.StreamEncoder_CreateImageStream(2, 2, 24, 0, nullptr, nullptr, 0, 0, 0);
  unsigned char rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  // A fatal assertion needs a function returning void, so this one only records the failure and
  // the handle is returned anyway.
  EXPECT_EQ(ex.StreamEncoder_PutData(h, rgb, 12), 12);
  return h;
}

// The names of the page's XObjects that belong to the piece.
std::vector<std::string> pieceNames(DiDAZMaker &m, int page, const char *piece) {
  // The list may come back null, as it does for a page outside the document. The loop condition
  // covers that and the result is then empty.
  std::vector<std::string> out;
  GList *l = m.GetMarkedContentsFromPage(page, piece, nullptr);
  for (int i = 0; l && i < l->getLength(); ++i) {
    auto *s = static_cast<GString *>(l->get(i));
    out.push_back(s->getCString());
    // Deleting the list does not free its strings here, so each one is copied and deleted first.
    delete s;
  }
  delete l;
  return out;
}

// The call's return value is dropped: a piece that is not found shows up as text that differs from
// the expected one. The index picks among pieces matching the same name and resource, counted from
// 0.
std::string pieceText(DiDAZMaker &m, int page, const char *piece, const std::string &res, int index = 0) {
  GString out;
  m.GetMarkedContentPiece(page, piece, res.c_str(), &out, index);
  return text(out);
}

// The entries are appended directly after the subtype, so they have to start with a delimiter such
// as a slash. The content is empty because the tests look only at how the form is placed.
std::string formBody(const std::string &dict) {
  return PdfBuilder::streamBody("/Type/XObject/Subtype/Form" + dict, "");
}

// One page of 200 by 300 with the rotation and more objects.
std::string rotatedPage(int rotate, std::map<int, std::string> more = {}) {
  // Object 3 is the page itself, so an entry 3 passed by the caller is overwritten. The map is
  // taken by value and the caller's copy stays as it was.
  more[3] = stest::pageBody(1, "/Rotate " + std::to_string(rotate));
  return stest::pagesDocument(1, more);
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

TEST(MakerPieces, ImagesOnRotatedPages) {
  // The matrix has to map the unit square onto the rectangle, whichever corner comes first. At 90
  // degrees the inner matrix takes (1, 1) to (40, 100), and the outer one takes that to (110 -
  // 100, 20 + 40) = (10, 60), the upper left corner. Width and height therefore change places in
  // the inner matrix at 90 and 270.
  struct Case {
    int rotate;
    double x0, y0, x1, y1;
    std::string matrix;
  } cases[] = {
      {0, 10, 20, 110, 60, "100.0000 0 0 40.0000 10.0000 20.0000 cm "},
      {90, 110, 60, 10, 20, "0 1 -1 0 110.0000 20.0000 cm 40.0000 0 0 100.0000 0 0 cm "},
      {180, 10, 20, 110, 60, "-1 0 0 -1 110.0000 60.0000 cm 100.0000 0 0 40.0000 0 0 cm "},
      {270, 10, 20, 110, 60, "0 -1 1 0 10.0000 60.0000 cm 40.0000 0 0 100.0000 0 0 cm "},
      // A degenerate side takes the crop box's.
      {0, 5, 20, 5, 60, "200.0000 0 0 40.0000 0.0000 20.0000 cm "},
      {0, 10, 7, 110, 7, "100.0000 0 0 300.0000 10.0000 0.0000 cm "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate);
    // Each case gets its own document, so exactly one piece is on the page and no earlier
    // placement influences its resource name.
    stest::Edited e(rotatedPage(c.rotate));
    // The maker holds a pointer to the exporter inside e, so e is declared first and destroyed
    // last.
    DiDAZMaker m(&e.ex(), 0);
    ASSERT_EQ(m.AppendImage(imageHandle(e.ex()), 1, c.x0, c.y0, c.x1, c.y1, "P", 0), 1);
    const std::vector<std::string> names = pieceNames(m, 1, "P");
    ASSERT_EQ(names.size(), 1u);
    // Searching backwards from position 0 is a prefix test. The rest of the name is not fixed
    // here, which is why the expected text is built from the name read back.
    EXPECT_EQ(names[0].rfind("Im", 0), 0u);
    EXPECT_EQ(pieceText(m, 1, "P", names[0]), "/P BMC\nq 0 0 0 rg " + c.matrix + "/" + names[0] + " Do Q\nEMC");
    const std::string saved = stest::contentLayout(wtest::openBytes(e.save()).get(), 1);
    // The old content is enclosed in a q and Q pair, so a matrix or colour it leaves behind cannot
    // shift or tint the piece that follows.
    EXPECT_EQ(saved.rfind("[q %%DIDAZ_SAVE_STATE\n|0 0 1 10 re f|Q %%DIDAZ_RESTORE_STATE\n/P BMC\n", 0), 0u);
  }
}

// Follows one image object through creation and replacement. The piece name goes into the image's
// own dictionary, under PieceInfo, and the object number must survive a replacement so that
// references to it show the new image.
TEST(MakerPieces, ImageObjects) {
  stest::Edited e(stest::pagesDocument(1));
  DiDAZMaker m(&e.ex(), 0);
  const int num = m.CreateImageObj(imageHandle(e.ex()), "Stamp");
  ASSERT_GT(num, 0);
  Object ref, img, info, app, priv, w;
  e.xref()->getRefObj(num, -1, &ref)->fetch(e.xref(), &img);
  ASSERT_TRUE(img.isStream());
  EXPECT_EQ(img.streamGetDict()->lookupInt("Width", 0), 2);
  img.streamGetDict()->lookup("PieceInfo", &info)->dictLookup("diDAZZezevo_Update", &app);
  EXPECT_TRUE(app.dictLookup("Private", &priv)->isName("Stamp"));
  // Replaced by a 3 by 1 image.
  const int h = e.ex().StreamEncoder_CreateImageStream(3, 1, 8, 0, nullptr, nullptr, 0, 0, 0);
  unsigned char gray[3] = {0, 128, 255};
  e.ex().StreamEncoder_PutData(h, gray, 3);
  // The return value is the same object number; the width fetched below, 3 instead of 2, shows
  // that the contents did change.
  EXPECT_EQ(m.TouchImageObj(num, h, nullptr), num);
  Object again;
  e.xref()->getRefObj(num, -1, &ref)->fetch(e.xref(), &again);
  EXPECT_EQ(again.streamGetDict()->lookupInt("Width", 0), 3);
  // A used handle is gone.
  EXPECT_EQ(m.CreateImageObj(h, nullptr), 0);
  // A handle that was never obtained from the encoder is refused even though the object number is
  // valid.
  EXPECT_EQ(m.TouchImageObj(num, 12345, nullptr), 0);
  e.save();
}

//------------------------------------------------------------------------
// Forms
//------------------------------------------------------------------------

TEST(MakerPieces, NamesOfRepeatedPlacements) {
  for (const char *subtype : {"Form", "Image"}) {
    SCOPED_TRACE(subtype);
    const std::string body = std::string(subtype) == "Form"
                                 ? formBody("/BBox[0 0 10 10]")
                                 : PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8"
                                                          "/ColorSpace/DeviceGray",
                                                          "\x80");
    stest::Edited e(stest::pagesDocument(1, {{12, body}}));
    DiDAZMaker m(&e.ex(), 0);
    // All three placements refer to object 12 on one page, yet each needs a resource name of its
    // own, or a single piece could not be addressed later.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.AppendXForm(12, 1, 0, 0, 50, 50, "P", 0), 1);
    // The name is built from the subtype and the object number. The first placement takes it
    // plain, the next ones add _0 and _1.
    const std::string prefix = std::string(subtype) == "Form" ? "Fm12" : "Im12";
    EXPECT_EQ(pieceNames(m, 1, "P"), std::vector<std::string>{}); // neither carries the piece's data
    for (const std::string &name : {prefix, prefix + "_0", prefix + "_1"}) {
      // Different names, one object: the form or image is shared and not copied for each
      // placement.
      EXPECT_EQ(e.ex().GetXFormRef(1, name.c_str()), 12) << name;
    }
    e.save();
  }
}

// Unlike the rotated variant, this placement stretches each axis by itself. For the plain scaled
// case the factors are 100 / 50 = 2 and 40 / 20 = 2. On the page turned by 90 they are 100 / 20 =
// 5 and 40 / 50 = 0.8, and the matrix takes the box corner (50, 20) to (110 - 100, 20 + 40) = (10,
// 60).
TEST(MakerPieces, FormPlacements) {
  struct Case {
    const char *name;
    int rotate;
    std::string form;
    double x0, y0, x1, y1;
    std::string matrix;
  } cases[] = {
      {"scaled", 0, formBody("/BBox[0 0 50 20]"), 10, 20, 110, 60, "2.0000 0 0 2.0000 10.0000 20.0000 cm "},
      // Without /BBox the form keeps its size.
      {"no box", 0, formBody(""), 10, 20, 110, 60, "1 0 0 1 10.0000 20.0000 cm "},
      {"no box, 90", 90, formBody(""), 10, 20, 110, 60, "0 1 -1 0 110.0000 20.0000 cm "},
      {"no box, 180", 180, formBody(""), 10, 20, 110, 60, "-1 0 0 -1 110.0000 60.0000 cm "},
      {"no box, 270", 270, formBody(""), 10, 20, 110, 60, "0 -1 1 0 10.0000 60.0000 cm "},
      // A degenerate rectangle places a form at its natural size.
      {"degenerate", 0, formBody("/BBox[0 0 50 20]"), 10, 20, 10, 60, "1 0 0 1 10.0000 20.0000 cm "},
      // Turned with the page: 50 by 20 becomes 20 by 50 and fills 100 by 40.
      {"scaled, 90", 90, formBody("/BBox[0 0 50 20]"), 10, 20, 110, 60,
       "0.0000 0.8000 -5.0000 0.0000 110.0000 20.0000 cm "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(rotatedPage(c.rotate, {{12, c.form}}));
    DiDAZMaker m(&e.ex(), 0);
    ASSERT_EQ(m.AppendXForm(12, 1, c.x0, c.y0, c.x1, c.y1, "P", 0), 1);
    // The name can be written out because this is the first placement of object 12 in a fresh
    // document. A form gets no colour operator in front of its matrix, whereas an image does.
    EXPECT_EQ(pieceText(m, 1, "P", "Fm12"), "/P BMC\nq " + c.matrix + "/Fm12 Do Q\nEMC");
    e.save();
  }
}

TEST(MakerPieces, RotatedForm) {
  // 200 by 100 turned by 90 fits 100 by 100 at half size, centred.
  stest::Edited e(stest::pagesDocument(1, {{12, formBody("/BBox[0 0 200 100]")}}));
  DiDAZMaker m(&e.ex(), 0);
  ASSERT_EQ(m.AppendXFormRotated(12, 1, 0, 0, 100, 100, 90, 0, "P", 0), 1);
  // Turned, the box is 100 wide and 200 high, so the smaller factor, 100 / 200 = 0.5, decides. The
  // result is 50 wide and 100 high, with 25 left free on each side. The corner (200, 100) lands on
  // (75 - 50, 100) = (25, 100).
  EXPECT_EQ(pieceText(m, 1, "P", "Fm12"), "/P BMC\nq 0.0000 0.5000 -0.5000 0.0000 75.0000 0.0000 cm /Fm12 Do Q\nEMC");
  double x0, y0, x1, y1;
  ASSERT_NE(m.GetMarkedContentPieceBBox(1, "P", "Fm12", &x0, &y0, &x1, &y1, 0), 0);
  // The tight tolerance works because these matrix numbers are exact with four decimals. Tests
  // that read back other rectangles allow 1e-3.
  EXPECT_NEAR(x0, 25, 1e-9);
  EXPECT_NEAR(y0, 0, 1e-9);
  EXPECT_NEAR(x1, 75, 1e-9);
  EXPECT_NEAR(y1, 100, 1e-9);
  // Put in front of the content instead.
  ASSERT_EQ(m.AppendXFormRotated(12, 1, 0, 0, 100, 100, 0, 1, "Q", 0), 1);
  const std::string layout = stest::contentLayout(wtest::openBytes(e.save()).get(), 1);
  // Without a turn the factor is again 0.5, giving 100 by 50 and a gap of 25 below. The name is
  // Fm12_0 although the piece is called Q: resource names are unique on the page, not within a
  // piece.
  EXPECT_EQ(layout.rfind("[/Q BMC\nq 0.5000 0.0000 0.0000 0.5000 0.0000 25.0000 cm /Fm12_0 Do Q\nEMC\n", 0), 0u)
      << layout;
}

// An image is drawn in the unit square, so the matrix carries the full size and not a factor.
// Turned, it is 10 by 40 and grows by 100 / 40 = 2.5 to 25 by 100. Its left edge is at (100 - 25)
// / 2 = 37.5, which is 62.5 - 25 in the matrix.
TEST(MakerPieces, RotatedImageKeepsItsAspect) {
  // A 40 by 10 image turned by 90 into 100 by 100: 25 wide, 100 high.
  stest::Edited e(stest::pagesDocument(
      1, {{12, PdfBuilder::streamBody("/Subtype/Image/Width 40/Height 10/BitsPerComponent 8/ColorSpace/DeviceGray",
                                      std::string(400, '\x80'))}}));
  DiDAZMaker m(&e.ex(), 0);
  ASSERT_EQ(m.AppendXFormRotated(12, 1, 0, 0, 100, 100, 90, 0, "P", 0), 1);
  EXPECT_EQ(pieceText(m, 1, "P", "Im12"),
            "/P BMC\nq 0.0000 100.0000 -25.0000 0.0000 62.5000 0.0000 cm /Im12 Do Q\nEMC");
  e.save();
}

//------------------------------------------------------------------------
// Pieces
//------------------------------------------------------------------------

TEST(MakerPieces, RectanglesSetAndRead) {
  for (int rotate : {0, 90}) {
    SCOPED_TRACE(rotate);
    stest::Edited e(rotatedPage(rotate, {{12, formBody("/BBox[0 0 50 20]")}}));
    DiDAZMaker m(&e.ex(), 0);
    ASSERT_EQ(m.AppendXForm(12, 1, 0, 0, 50, 20, "P", 0), 1);
    // The same placement again, so that two pieces share name and position and differ only in
    // their resource, Fm12 and Fm12_0.
    ASSERT_EQ(m.AppendXForm(12, 1, 0, 0, 50, 20, "P", 0), 1);
    ASSERT_EQ(m.SetMarkedContentPieceBBox(1, "P", "Fm12_0", 30, 40, 130, 80, 0), 1);
    double x0, y0, x1, y1;
    ASSERT_NE(m.GetMarkedContentPieceBBox(1, "P", "Fm12_0", &x0, &y0, &x1, &y1, 0), 0);
    EXPECT_NEAR(x0, 30, 1e-3);
    EXPECT_NEAR(y0, 40, 1e-3);
    EXPECT_NEAR(x1, 130, 1e-3);
    EXPECT_NEAR(y1, 80, 1e-3);
    // The other piece stays where it was.
    ASSERT_NE(m.GetMarkedContentPieceBBox(1, "P", "Fm12", &x0, &y0, &x1, &y1, 0), 0);
    EXPECT_NEAR(x1 - x0, 50, 1e-3);
    // The index counts matches for this resource, not pieces named P. Fm12_0 is drawn by one
    // piece, so index 1 finds nothing although P occurs twice.
    EXPECT_EQ(m.SetMarkedContentPieceBBox(1, "P", "Fm12_0", 30, 40, 130, 80, 1), 0);
    EXPECT_EQ(m.SetMarkedContentPieceBBox(1, "P", "Nope", 30, 40, 130, 80, 0), 0);
    e.save();
  }
}

TEST(MakerPieces, RectanglesOfImages) {
  // An image fills the unit square it is drawn in: its rectangle is the
  // one it was placed into, and setting one draws it at that size.
  for (int rotate : {0, 90}) {
    SCOPED_TRACE(rotate);
    stest::Edited e(rotatedPage(rotate));
    DiDAZMaker m(&e.ex(), 0);
    ASSERT_EQ(m.AppendImage(imageHandle(e.ex()), 1, 10, 20, 110, 60, "P", 0), 1);
    // With an empty list, at() throws and the test fails there, where an index operator would read
    // out of bounds.
    const std::string name = pieceNames(m, 1, "P").at(0);
    double x0, y0, x1, y1;
    ASSERT_NE(m.GetMarkedContentPieceBBox(1, "P", name.c_str(), &x0, &y0, &x1, &y1, 0), 0);
    EXPECT_NEAR(x0, 10, 1e-3);
    EXPECT_NEAR(y0, 20, 1e-3);
    EXPECT_NEAR(x1, 110, 1e-3);
    EXPECT_NEAR(y1, 60, 1e-3);
    // The new rectangle has other proportions than the old one, 50 by 70 against 100 by 40, so a
    // setter that only moved the image or kept its aspect would be noticed.
    ASSERT_EQ(m.SetMarkedContentPieceBBox(1, "P", name.c_str(), 0, 0, 50, 70, 0), 1);
    ASSERT_NE(m.GetMarkedContentPieceBBox(1, "P", name.c_str(), &x0, &y0, &x1, &y1, 0), 0);
    EXPECT_NEAR(x1 - x0, 50, 1e-3);
    EXPECT_NEAR(y1 - y0, 70, 1e-3);
    e.save();
  }
}

TEST(MakerPieces, RectangleOfAPieceThatDrawsNothing) {
  // The drawing text is there, in a string, but nothing draws Fm12.
  stest::Edited e(stest::pagesDocument(1, {{3, stest::pageBody(1, "/Resources<</XObject<</Fm12 12 0 R>>>>")},
                                           {12, formBody("/BBox[0 0 5 5]")},
                                           {1001, PdfBuilder::streamBody("", "/P BMC BT (Fm12 Do) Tj ET EMC")}}));
  DiDAZMaker m(&e.ex(), 0);
  double x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  // The output string may be null when only the existence of the piece matters. This lookup does
  // find the piece, so the 0 below comes from the missing drawing operator and not from a missing
  // piece.
  EXPECT_EQ(m.GetMarkedContentPiece(1, "P", "Fm12", nullptr, -1), 1);
  EXPECT_EQ(m.GetMarkedContentPieceBBox(1, "P", "Fm12", &x0, &y0, &x1, &y1, 0), 0);
  // On failure the coordinates are left alone, so a caller must check the result before using
  // them.
  EXPECT_EQ(x0, -1);
}

// Deletion is tried with an unknown resource, with one resource and with none. The piece called
// Other has to survive all three, and the final counts are taken from the reopened file.
TEST(MakerPieces, ListingAndDeleting) {
  stest::Edited e(stest::pagesDocument(2));
  DiDAZMaker m(&e.ex(), 0);
  ASSERT_EQ(m.AppendImage(imageHandle(e.ex()), 1, 0, 0, 10, 10, "P", 0), 1);
  ASSERT_EQ(m.AppendImage(imageHandle(e.ex()), 1, 20, 0, 30, 10, "P", 0), 1);
  ASSERT_EQ(m.AppendImage(imageHandle(e.ex()), 1, 40, 0, 50, 10, "Other", 0), 1);
  const std::vector<std::string> names = pieceNames(m, 1, "P");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(pieceNames(m, 1, "Other").size(), 1u);
  EXPECT_TRUE(pieceNames(m, 2, "P").empty());

  // An absent resource: nothing happens.
  const std::string before = stest::contentLayout(e.doc(), 1);
  EXPECT_EQ(m.DeleteMarkedContentFromPage(1, "P", nullptr, "Im999"), 0);
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), before);

  EXPECT_EQ(m.DeleteMarkedContentFromPage(1, "P", nullptr, names[0].c_str()), 1);
  EXPECT_EQ(pieceNames(m, 1, "P"), std::vector<std::string>{names[1]});
  // A null resource lifts the restriction to a single one; at this point the second image is the
  // only P piece left.
  EXPECT_EQ(m.DeleteMarkedContentFromPage(1, "P", nullptr, nullptr), 1);
  EXPECT_TRUE(pieceNames(m, 1, "P").empty());
  const std::string bytes = e.save();
  auto doc = wtest::openBytes(bytes);
  const std::string layout = stest::contentLayout(doc.get(), 1);
  EXPECT_EQ(wtest::occurrences(layout, "/P BMC"), 0);
  EXPECT_EQ(wtest::occurrences(layout, "/Other BMC"), 1);
}

TEST(MakerPieces, ReplacingAndRemovingObjects) {
  stest::Edited e(stest::pagesDocument(1, {{12, formBody("/BBox[0 0 10 10]")},
                                           {13, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/SMask 14 0 R"
                                                                       "/BitsPerComponent 8/ColorSpace/DeviceGray",
                                                                       "\x80")},
                                           {14, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1"
                                                                       "/BitsPerComponent 8/ColorSpace/DeviceGray",
                                                                       "\xff")}}));
  DiDAZMaker m(&e.ex(), 0);
  ASSERT_EQ(m.AppendXForm(12, 1, 0, 0, 10, 10, "P", 0), 1);
  // The replacement still draws Fm12, which lets the piece be found under the same resource
  // afterwards. The string stays the test's own and is passed twice.
  std::unique_ptr<GString> other(new GString("/P BMC\nq /Fm12 Do Q\n0 0 1 1 re f\nEMC"));
  // Only one piece matches, so index 1 is refused, and the same call with index 0 succeeds.
  EXPECT_EQ(m.ReplaceMarkedContentPiece(1, "P", "Fm12", other.get(), 1), 0);
  ASSERT_EQ(m.ReplaceMarkedContentPiece(1, "P", "Fm12", other.get(), 0), 1);
  EXPECT_EQ(pieceText(m, 1, "P", "Fm12"), "/P BMC\nq /Fm12 Do Q\n0 0 1 1 re f\nEMC");
  // Only the image is named, but its soft mask, object 14, must go with it; otherwise it would
  // stay in the file with nothing using it.
  EXPECT_EQ(m.RemoveXObj(13), 1);
  EXPECT_EQ(m.RemoveXObj(0), 0);
  // The image and its soft mask are gone from the saved file.
  auto doc = wtest::openBytes(e.save());
  for (int num : {13, 14}) {
    Object o;
    EXPECT_FALSE(doc->getXRef()->fetch(num, 0, &o)->isStream()) << num;
  }
}

TEST(MakerPieces, PagesOutsideTheDocument) {
  stest::Edited e(stest::pagesDocument(1, {{12, formBody("/BBox[0 0 10 10]")}}));
  DiDAZMaker m(&e.ex(), 0);
  // A valid piece on page 1 makes sure that the refusals below are due to the page number and not
  // to a missing piece or form.
  ASSERT_EQ(m.AppendXForm(12, 1, 0, 0, 10, 10, "P", 0), 1);
  GString out;
  double v[4];
  // Pages count from 1, so these are the number before the first page, the one after the last, and
  // a negative one.
  for (int page : {0, 2, -1}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(m.AppendImage(imageHandle(e.ex()), page, 0, 0, 10, 10, "P", 0), 0);
    EXPECT_EQ(m.AppendXForm(12, page, 0, 0, 10, 10, "P", 0), 0);
    EXPECT_EQ(m.AppendXFormRotated(12, page, 0, 0, 10, 10, 90, 0, "P", 0), 0);
    // The answer is a null pointer and not an empty list, so callers have to test it before
    // looping.
    EXPECT_EQ(m.GetMarkedContentsFromPage(page, "P", nullptr), nullptr);
    EXPECT_EQ(m.DeleteMarkedContentFromPage(page, "P", nullptr, nullptr), 0);
    EXPECT_EQ(m.GetMarkedContentPiece(page, "P", "Fm12", &out, 0), 0);
    EXPECT_EQ(m.ReplaceMarkedContentPiece(page, "P", "Fm12", &out, 0), 0);
    EXPECT_EQ(m.GetMarkedContentPieceBBox(page, "P", "Fm12", v, v + 1, v + 2, v + 3, 0), 0);
    EXPECT_EQ(m.SetMarkedContentPieceBBox(page, "P", "Fm12", 0, 0, 5, 5, 0), 0);
  }
  // None of the refused calls may have written to the shared output string.
  EXPECT_EQ(out.getLength(), 0);
}

// Object 9 looks like a form but is a plain dictionary, 77 does not exist, and 0 and -3 are no
// usable object numbers.
TEST(MakerPieces, XObjectsThatAreNoStreams) {
  stest::Edited e(stest::pagesDocument(1, {{9, "<</Subtype/Form/BBox[0 0 1 1]>>"}}));
  DiDAZMaker m(&e.ex(), 0);
  for (int num : {9, 77, 0, -3}) {
    SCOPED_TRACE(num);
    EXPECT_EQ(m.AppendXForm(num, 1, 0, 0, 10, 10, "P", 0), 0);
    EXPECT_EQ(m.AppendXFormRotated(num, 1, 0, 0, 10, 10, 30, 0, "P", 0), 0);
  }
  // A refusal has to come before the page is touched: not even the q and Q pair around the old
  // content may have been added.
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), "0 0 1 10 re f");
}

TEST(MakerPieces, HostileRectangles) {
  // NaN and huge corners give 0 or a page qpdf accepts.
  const double nan = std::nan(""), huge = 1e300;
  for (double bad : {nan, huge, -huge, (double)INFINITY}) {
    SCOPED_TRACE(bad);
    stest::Edited e(stest::pagesDocument(1, {{12, formBody("/BBox[0 0 10 10]")}}));
    DiDAZMaker m(&e.ex(), 0);
    // Results are not compared, since both a refusal and a placement are acceptable. What counts
    // is that the calls return and the file can still be saved.
    m.AppendImage(imageHandle(e.ex()), 1, bad, 0, 10, bad, "P", 0);
    m.AppendXForm(12, 1, 0, bad, bad, 10, "P", 0);
    m.AppendXFormRotated(12, 1, bad, bad, 10, 10, 45, 0, "P", 0);
    // The form's placement above may have been refused, in which case there is no Fm12 piece to
    // resize and this call has to cope with that too.
    m.SetMarkedContentPieceBBox(1, "P", "Fm12", bad, 0, 1, 1, 0);
    e.save();
  }
}

} // namespace
