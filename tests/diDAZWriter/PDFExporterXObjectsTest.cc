// Created forms (text boxes and wrappers), optional content groups, and
// the queries on forms and images; the files saved are checked by qpdf.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TextWriterTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// Object num of the document (a writer's new one included), resolved.
Object *fetchNum(PDFDoc *doc, int num, Object *out) {
  Object ref;
  // The generation is passed as -1 because callers know only the number. The returned pointer is
  // used as the resolved object, which lets callers chain a lookup straight onto the call.
  return doc->getXRef()->getRefObj(num, -1, &ref)->fetch(doc->getXRef(), out);
}

// Reads the stream through its filters, so tests compare decoded content. Anything else gives a
// marker text, which fails a comparison with a readable message instead of reading a stream that
// isn't there.
std::string data(Object &s) {
  std::string out;
  if (!s.isStream()) return "<no stream>";
  s.streamReset();
  // An int, not a char: EOF has to stay distinct from the byte 0xFF.
  int c;
  while ((c = s.getStream()->getChar()) != EOF) out.push_back((char)c);
  s.streamClose();
  return out;
}

// Works for plain dictionaries and for streams alike: a stream's dictionary is first put into an
// Object of its own, since twtest::entry looks keys up in a dictionary object. An absent key reads
// as "(none)".
std::string dictEntry(PDFDoc *doc, int num, const char *key) {
  Object o;
  fetchNum(doc, num, &o);
  Object holder;
  if (o.isStream()) {
    holder.initDict(o.streamGetDict());
    return twtest::entry(holder, key);
  }
  return twtest::entry(o, key);
}

std::string streamData(PDFDoc *doc, int num) {
  Object o;
  return data(*fetchNum(doc, num, &o));
}

//------------------------------------------------------------------------
// Text boxes
//------------------------------------------------------------------------

TEST(ExporterXObjects, InvisibleTextBoxOnOneLine) {
  twtest::TextWriterDoc d{{}, ""};
  PDFExporter *ex = d.exporter();
  // Four words of ten letters at size 12 are far wider than the 100 units asked for, so a box that
  // wrapped its text would need several lines.
  const std::wstring longLine = L"AAAAAAAAAA AAAAAAAAAA AAAAAAAAAA AAAAAAAAAA";
  const int num = ex->CreateTextBoxXForm(longLine.c_str(), -1, 0, 0, 100, 20, nullptr, 12, 0, 2);
  ASSERT_GT(num, 0);
  const std::string content = streamData(d.doc(), num);
  // rfind with position 0 can match only at the start, so this is a "begins with" test. The -1
  // given as red still comes out as plain black.
  EXPECT_EQ(content.rfind("0.000 0.000 0.000 rg\n", 0), 0u) << content;
  // Text rendering mode 3 neither fills nor strokes the glyphs, which is what makes the text
  // invisible.
  EXPECT_NE(content.find("3 Tr"), std::string::npos) << content;
  // One line: one text matrix, and every move stays on its baseline.
  EXPECT_EQ(wtest::occurrences(content, " Tm\n"), 1) << content;
  // Each move with a zero vertical part is also counted among all moves, so equal counts mean that
  // no move leaves the line.
  EXPECT_EQ(wtest::occurrences(content, " 0.00 Td"), wtest::occurrences(content, " Td")) << content;
  // The invisible mode belongs to the form's content only; the writer's own mode must read 0
  // afterwards, or later text would vanish too.
  EXPECT_EQ(d.tw()->GetRender(), 0);
  // The box is what the text measured: wider than asked, under 10100.
  Object form, box, v;
  fetchNum(d.doc(), num, &form)->streamGetDict()->lookup("BBox", &box);
  ASSERT_TRUE(box.isArray());
  const double w = box.arrayGet(2, &v)->getNum();
  EXPECT_GT(w, 100);
  EXPECT_LT(w, 10100);
  // Position 2 is just behind the opening "<<", so ProcSet has to be the first entry.
  EXPECT_EQ(dictEntry(d.doc(), num, "Resources").find("/ProcSet[/PDF/Text]"), 2u);
  EXPECT_NE(d.save(), "");
}

TEST(ExporterXObjects, ColouredTextBox) {
  twtest::TextWriterDoc d{{}, ""};
  const int num = d.exporter()->CreateTextBoxXForm(L"AB", 1, 0.5, 0, 100, 20, nullptr, 12, 1, 0);
  ASSERT_GT(num, 0);
  // The colour parts 1, 0.5 and 0 are written with three decimals each, ahead of everything else
  // in the content.
  EXPECT_EQ(streamData(d.doc(), num).rfind("1.000 0.500 0.000 rg\n", 0), 0u);
  EXPECT_EQ(d.exporter()->CreateTextBoxXForm(nullptr, 0, 0, 0, 100, 20, nullptr, 12, 0, 0), 0);
}

//------------------------------------------------------------------------
// Wrappers
//------------------------------------------------------------------------

std::string withObjects(const std::map<int, std::string> &objects) { return stest::pagesDocument(1, objects); }

// The wrapper's box starts at the origin and has the size of the wrapped form's box after its
// Matrix. In the first case (x, y) becomes (-y, x), so 200 by 100 covers x from -100 to 0 and y
// from 0 to 200: the size is 100 by 200, and a shift of 100 to the right brings it to the origin.
// Without a shift no cm is written.
TEST(ExporterXObjects, WrapperSizes) {
  struct Case {
    const char *name;
    std::string xobject;
    std::string bbox;
    std::string content;
  } cases[] = {
      {"turned form", PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 200 100]/Matrix[0 1 -1 0 0 0]", ""),
       "[0.0 0.0 100.0 200.0]", "1 0 0 1 100.0000 0.0000 cm\n/R0 gs\n/Fm0 Do\n"},
      // A box away from the origin is moved to it, so that all of it shows.
      {"form off the origin", PdfBuilder::streamBody("/Subtype/Form/BBox[100 100 300 200]", ""),
       "[0.0 0.0 200.0 100.0]", "1 0 0 1 -100.0000 -100.0000 cm\n/R0 gs\n/Fm0 Do\n"},
      {"form at the origin", PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 50 60]", ""), "[0.0 0.0 50.0 60.0]",
       "/R0 gs\n/Fm0 Do\n"},
      {"form without a box", PdfBuilder::streamBody("/Subtype/Form", ""), "[0.0 0.0 0.0 0.0]", "/R0 gs\n/Fm0 Do\n"},
      {"no XObject", PdfBuilder::streamBody("/Subtype/Other", ""), "[0.0 0.0 0.0 0.0]", "/R0 gs\n/Fm0 Do\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(withObjects({{20, c.xobject}}));
    // Opacity 0.25 must turn up as both CA (strokes) and ca (fills). With no blend mode given, the
    // graphics state holds neither BM nor AIS.
    const int num = e.ex().CreateWrapperXForm(20, 0.25, nullptr, nullptr, nullptr, 0);
    ASSERT_GT(num, 0);
    EXPECT_EQ(dictEntry(e.doc(), num, "BBox"), c.bbox);
    EXPECT_EQ(streamData(e.doc(), num), c.content);
    EXPECT_EQ(dictEntry(e.doc(), num, "Resources"),
              "<</ProcSet[/PDF]/ExtGState<</R0<</Type/ExtGState/CA 0.25/ca 0.25>>>>/XObject<</Fm0 20 0 R>>>>");
    e.save();
  }
}

// An image is painted on the unit square, so it needs a scaling matrix. That goes into an inner
// form of 640 by 480, and the wrapper then draws this form as Fm0, as it would any other.
TEST(ExporterXObjects, WrapperOfAnImage) {
  stest::Edited e(withObjects({{20, PdfBuilder::streamBody("/Subtype/Image/Width 640/Height 480/BitsPerComponent 8"
                                                           "/ColorSpace/DeviceGray",
                                                           "")}}));
  const int num = e.ex().CreateWrapperXForm(20, 1, nullptr, nullptr, nullptr, 0);
  ASSERT_GT(num, 0);
  EXPECT_EQ(dictEntry(e.doc(), num, "BBox"), "[0.0 0.0 640.0 480.0]");
  Object wrapper, res, xobjs, inner;
  fetchNum(e.doc(), num, &wrapper)->streamGetDict()->lookup("Resources", &res);
  // The lookup follows the reference, so inner is the form between wrapper and image, not image 20
  // itself.
  res.dictLookup("XObject", &xobjs)->dictLookup("Fm0", &inner);
  ASSERT_TRUE(inner.isStream());
  EXPECT_EQ(data(inner), "640.0000 0 0 480.0000 0 0 cm /Im0 Do\n");
  Object innerDict;
  innerDict.initDict(inner.streamGetDict());
  EXPECT_EQ(twtest::entry(innerDict, "BBox"), "[0.0 0.0 640.0 480.0]");
  EXPECT_EQ(twtest::entry(innerDict, "Resources"), "<</ProcSet[/PDF/Text/ImageC]/XObject<</Im0 20 0 R>>>>");
  e.save();
}

TEST(ExporterXObjects, MultiplyWrapperWithPieceAndGroup) {
  stest::Edited e(
      withObjects({{20, PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 10 10]", "")}, {21, "<</Type/OCG/Name(L)>>"}}));
  const int num = e.ex().CreateWrapperXForm(20, 0.5, "Multiply", nullptr, "Stamp", 21);
  ASSERT_GT(num, 0);
  Object form, info, app, priv;
  fetchNum(e.doc(), num, &form)->streamGetDict()->lookup("PieceInfo", &info);
  ASSERT_TRUE(info.dictLookup("diDAZZezevo_Update", &app)->isDict());
  EXPECT_TRUE(app.dictLookup("Private", &priv)->isName("Stamp"));
  const std::string bytes = e.save();
  // The checks below read the saved bytes, not the document in memory, so they also show that the
  // new form and the changes to existing objects were written.
  auto doc = wtest::openBytes(bytes);
  // The new form keeps the number it was made with.
  EXPECT_EQ(dictEntry(doc.get(), num, "Resources"),
            "<</ProcSet[/PDF]/ExtGState<</R0<</Type/ExtGState/CA 0.5/ca 0.5/AIS false/BM/Multiply>>>>"
            "/XObject<</Fm0 20 0 R>>>>");
  // The wrapped form had no Group before: making the wrapper also changes object 20, turning it
  // into a transparency group so that it blends as one unit.
  EXPECT_EQ(dictEntry(doc.get(), 20, "Group"), "<</S/Transparency>>");
  EXPECT_EQ(dictEntry(doc.get(), num, "OC"), "<</Type/OCG/Name(L)>>");
  // Not a stream: nothing is made.
  EXPECT_EQ(e.ex().CreateWrapperXForm(21, 0.5, nullptr, nullptr, nullptr, 0), 0);
  // Object 21 is a dictionary and 999 is not among the objects given; both report failure as 0.
  EXPECT_EQ(e.ex().CreateWrapperXForm(999, 0.5, nullptr, nullptr, nullptr, 0), 0);
}

//------------------------------------------------------------------------
// Optional content groups
//------------------------------------------------------------------------

TEST(ExporterXObjects, Groups) {
  // The second argument puts a group in the ON or OFF list. The third sets its view usage: 1 gives
  // ON, 0 gives OFF, and -1 leaves out the Usage entry altogether.
  stest::Edited e(stest::pagesDocument(1));
  const int a = e.ex().CreateOCG(L"First", 1, 1, -1, -1);
  const int b = e.ex().CreateOCG(L"Second", 0, 0, -1, -1);
  const int c = e.ex().CreateOCG(L"Third", 1, -1, -1, -1);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  EXPECT_EQ(dictEntry(e.doc(), a, "Usage"), "<</View<</ViewState/ON>>>>");
  EXPECT_EQ(dictEntry(e.doc(), b, "Usage"), "<</View<</ViewState/OFF>>>>");
  EXPECT_EQ(dictEntry(e.doc(), c, "Usage"), "(none)");
  const std::string bytes = e.save();
  auto doc = wtest::openBytes(bytes);
  Object cat, props, d, as, app;
  doc->getXRef()->fetch(doc->getXRef()->getRootNum(), doc->getXRef()->getRootGen(), &cat);
  ASSERT_TRUE(cat.dictLookup("OCProperties", &props)->isDict());
  // Only the lengths are compared, so the list must hold three references of this size, whatever
  // the exact object numbers are.
  EXPECT_EQ(twtest::entry(props, "OCGs").size(), std::string("[1003 0 R 1004 0 R 1005 0 R]").size());
  props.dictLookup("D", &d);
  ASSERT_TRUE(d.dictLookup("AS", &as)->isArray());
  // The second group joins the first one's entry; the third has none.
  ASSERT_EQ(as.arrayGetLength(), 1);
  as.arrayGet(0, &app);
  Object ocgs;
  EXPECT_EQ(app.dictLookup("OCGs", &ocgs)->arrayGetLength(), 2);
  EXPECT_EQ(twtest::entry(app, "Category"), "[/View]");
  EXPECT_EQ(twtest::entry(app, "Event"), "/View");
  Object on, off;
  // The first and third groups start visible, the second hidden. The third is listed here although
  // it has no usage.
  EXPECT_EQ(d.dictLookup("ON", &on)->arrayGetLength(), 2);
  EXPECT_EQ(d.dictLookup("OFF", &off)->arrayGetLength(), 1);
  // The reopened document knows all three groups.
  ASSERT_NE(doc->getOptionalContent(), nullptr);
  EXPECT_EQ(doc->getOptionalContent()->getNumOCGs(), 3);
}

TEST(ExporterXObjects, GroupWithoutUsageLeavesAppsAlone) {
  // The document already has an AS entry for printing. A group made with every usage at -1 must
  // leave it as it was and add none of its own.
  stest::Edited e(stest::pagesDocument(1, {}, "/OCProperties<</OCGs[]/D<</AS[<</Event/Print/Category[/Print]>>]>>>>"));
  ASSERT_GT(e.ex().CreateOCG(L"G", 1, -1, -1, -1), 0);
  const std::string bytes = e.save();
  auto doc = wtest::openBytes(bytes);
  Object cat, props, d;
  doc->getXRef()->fetch(doc->getXRef()->getRootNum(), doc->getXRef()->getRootGen(), &cat);
  cat.dictLookup("OCProperties", &props)->dictLookup("D", &d);
  EXPECT_EQ(twtest::entry(d, "AS"), "[<</Event/Print/Category[/Print]>>]");
}

//------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------

TEST(ExporterXObjects, ImageQueries) {
  // 96 hex digits are 48 bytes, which makes 16 entries of three bytes, matching the highest index
  // 15.
  const std::string indexed4 = "/ColorSpace[/Indexed/DeviceRGB 15<" + std::string(96, 'A') + ">]";
  stest::Edited e(withObjects({
      {20, PdfBuilder::streamBody("/Subtype/Image/Width 3/Height 2/BitsPerComponent 8/ColorSpace/DeviceGray", "")},
      {21, PdfBuilder::streamBody("/Subtype/Image/Width 3/Height 2/BitsPerComponent 8/ColorSpace/DeviceRGB", "")},
      {22, PdfBuilder::streamBody("/Subtype/Image/Width 3/Height 2/BitsPerComponent 1/ImageMask true", "")},
      {23, PdfBuilder::streamBody("/Subtype/Image/Width 3/Height 2/BitsPerComponent 4" + indexed4, "")},
      {24, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceCMYK", "")},
      {25, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/Nonsense", "")},
      // Four palette entries named by 4-bit samples: four, not sixteen.
      {26, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/BitsPerComponent 4"
                                  "/ColorSpace[/Indexed/DeviceRGB 3<FF000000FF000000FF808080>]",
                                  "")},
      {27, PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 5 5]", "")},
  }));
  struct Case {
    int num;
    int result, bpp, palette;
  } cases[] = {{20, 1, 0, 0},  {21, 1, 24, 0}, {22, 1, 1, 0}, {23, 1, 0, 16},
               {24, 1, 32, 0}, {25, 1, 0, 0},  {26, 1, 0, 4}, {27, 0, -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.num);
    // Starting at -1 shows whether the call wrote anything: for form 27 it returns 0 and bpp keeps
    // its -1.
    int w = -1, h = -1, bpp = -1;
    EXPECT_EQ(e.ex().Image_GetSize(c.num, &w, &h, &bpp), c.result);
    EXPECT_EQ(bpp, c.bpp);
    // Three bytes for each of the 256 entries asked for, the most an 8-bit index can name.
    unsigned char buf[256 * 3];
    EXPECT_EQ(e.ex().Image_GetPalette(c.num, buf, 256), c.palette);
  }
  // 4-bit samples: bits as they are, 4 (neither 8 nor 1) gives 0.
  unsigned char rgb[6];
  // The buffer has room for two entries, so the count passed must limit the copy even though the
  // palette holds four.
  ASSERT_EQ(e.ex().Image_GetPalette(26, rgb, 2), 2);
  // The length is given because the colours contain zero bytes, which would otherwise end the
  // string early. The entries are red, then green.
  EXPECT_EQ(std::string((char *)rgb, 6), std::string("\xff\x00\x00\x00\xff\x00", 6));
  // With no buffer and a count of 0 the call reports the full palette size, so a caller can ask
  // first and allocate afterwards.
  EXPECT_EQ(e.ex().Image_GetPalette(26, nullptr, 0), 4);
}

TEST(ExporterXObjects, FiltersAndData) {
  stest::Edited e(withObjects({
      {20, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1/Filter[/FlateDecode/DCTDecode]", "")},
      {21, PdfBuilder::streamBody("/Subtype/Image/Width 2/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray"
                                  "/Filter/ASCIIHexDecode",
                                  "4142>")},
      {22, PdfBuilder::streamBody("/Subtype/Image/Width 1/Height 1", "")},
      {23, PdfBuilder::streamBody("/Subtype/Form", "")},
  }));
  // The caller owns the returned string, hence the unique_ptr. Filter names are joined in array
  // order with nothing between them.
  std::unique_ptr<GString> joined(e.ex().Image_GetFilters(20));
  ASSERT_TRUE(joined);
  EXPECT_STREQ(joined->getCString(), "FlateDecodeDCTDecode");
  std::unique_ptr<GString> one(e.ex().Image_GetFilters(21));
  EXPECT_STREQ(one->getCString(), "ASCIIHexDecode");
  EXPECT_EQ(e.ex().Image_GetFilters(22), nullptr);
  EXPECT_EQ(e.ex().Image_GetFilters(23), nullptr);

  // Decoding turns the hex digits 41 and 42 into "AB"; without it the stored bytes come back, end
  // mark ">" included.
  for (int decoded : {1, 0}) {
    const int h = e.ex().Image_GetStream(21, decoded);
    ASSERT_GE(h, firstExporterHandle);
    unsigned char buf[16];
    const int n = e.ex().Stream_GetData(h, buf, sizeof buf);
    // A negative count must not reach the string constructor, where it would become a huge length.
    EXPECT_EQ(std::string((char *)buf, n > 0 ? n : 0), decoded ? "AB" : "4142>");
    e.ex().Stream_Delete(h);
  }
  EXPECT_EQ(e.ex().Image_GetStream(23, 1), 0);
}

TEST(ExporterXObjects, ResourcesOfPages) {
  // Object 3 is the page. Form 20 appears under two names, A and C, and D is a plain number where
  // a reference belongs.
  stest::Edited e(
      stest::pagesDocument(1, {{3, stest::pageBody(1, "/Resources<</XObject<</A 20 0 R/B 21 0 R/C 20 0 R/D 5>>>>")},
                               {20, PdfBuilder::streamBody("/Subtype/Form/BBox[10 10 30 50]/Matrix[2 0 0 1 0 0]", "")},
                               {21, PdfBuilder::streamBody("/Subtype/Image/Width 7/Height 9/BBox[0 0 1 1]", "")}}));
  EXPECT_EQ(e.ex().GetXFormRef(1, "B"), 21);
  EXPECT_EQ(e.ex().GetXFormRef(1, "D"), 0);
  EXPECT_EQ(e.ex().GetXFormRef(1, "Z"), 0);
  // The document has one page, so page 2 gives 0 rather than an entry of page 1.
  EXPECT_EQ(e.ex().GetXFormRef(2, "B"), 0);
  std::unique_ptr<GString> tag(e.ex().GetXFormResTag(1, 20));
  ASSERT_TRUE(tag);
  // Both A and C name object 20; the first one is returned.
  EXPECT_STREQ(tag->getCString(), "A");
  EXPECT_EQ(e.ex().GetXFormResTag(1, 99), nullptr);
  // Pages count from 1, so page 0 has no resources to search.
  EXPECT_EQ(e.ex().GetXFormResTag(0, 20), nullptr);
  double w = -1, h = -1;
  EXPECT_EQ(e.ex().XForm_GetSize(20, &w, &h), 1);
  // The box is 20 wide, from 10 to 30, and the matrix doubles x: 20 to 60 gives 40. The height, 10
  // to 50, is left as it is.
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(e.ex().XForm_GetSize(21, &w, &h), 1);
  // For an image the pixel size counts; the 1 by 1 BBox in its dictionary is ignored.
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
  // Object 3 is the page dictionary, not a stream, so it has no size to report.
  EXPECT_EQ(e.ex().XForm_GetSize(3, &w, &h), 0);
}

} // namespace
