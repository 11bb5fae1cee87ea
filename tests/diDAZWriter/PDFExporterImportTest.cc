// Page import: form XObjects of pages (matrix by rotation, joined content,
// resources the page draws with, piece marks, clamped page numbers, kept-
// open sources), page content imported with boxes and rotation, annotation
// import, opening sources, and imported pages that draw like their source.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// An edited dictionary can hold a pointer to a writer record where a parsed file would hold a
// reference. A value of another type gives null, so callers test the result before they follow it.
XPDObj *recOf(Object &o) { return o.isPtr() ? static_cast<XPDObj *>(o.getPtr()) : nullptr; }

XPDObj *formRec(stest::Edited &e, int num) { return stest::recordOf(e, num); }

// Looks the key up without resolving it, then follows a record pointer by one step, so a value
// kept in a record of its own compares like a direct one. References deeper inside stay visible,
// as in "41 0 R", and an absent key prints as "null".
std::string formKey(stest::Edited &e, int num, const char *key) {
  XPDObj *rec = formRec(e, num);
  if (!rec || !rec->GetObj()->isStream()) return "<no form>";
  Object v;
  rec->GetObj()->streamGetDict()->lookupNF(key, &v);
  if (XPDObj *r = recOf(v)) return stest::valueText(*r->GetObj());
  return stest::valueText(v);
}

// Rewinds the stream before reading, so a form can be read more than once. The bytes come out
// decoded: the tests compare them with plain operators although the form carries a /Filter.
std::string formData(stest::Edited &e, int num) {
  XPDObj *rec = formRec(e, num);
  if (!rec || !rec->GetObj()->isStream()) return "<no form>";
  std::string s;
  rec->GetObj()->streamReset();
  for (int c; (c = rec->GetObj()->streamGetChar()) != EOF;) s += (char)c;
  return s;
}

// Keys are listed in stored order, so a comparison with this string pins the order of the entries
// as well as their presence.
std::string keysOf(Dict *d) {
  std::string s;
  for (int i = 0; i < d->getLength(); ++i) s += std::string(i ? " " : "") + d->getKey(i);
  return s;
}

// Each matrix carries the crop box to the origin after turning it. For 90 degrees and a 612 by 792
// box, [0 -1 1 0 0 612] sends (x, y) to (y, 612 - x), which fills 0..792 by 0..612. For 180
// degrees, (10, 20) goes to (100, 200) and (110, 220) to (0, 0). An angle that is no multiple of
// 90 gets the matrix of an unturned page.
TEST(ExporterPageForm, MatrixFollowsTheRotation) {
  struct Case {
    int rotate;
    const char *crop;
    const char *matrix;
  } const cases[] = {
      {0, "[10 20 110 220]", "[1 0 0 1 -10 -20]"},     {90, "[0 0 612 792]", "[0 -1 1 0 0 612]"},
      {180, "[10 20 110 220]", "[-1 0 0 -1 110 220]"}, {270, "[10 20 110 220]", "[0 1 -1 0 220 -10]"},
      {45, "[10 20 110 220]", "[1 0 0 1 -10 -20]"},    {-90, "[10 20 110 220]", "[0 1 -1 0 220 -10]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate);
    // Page 1 is object 3 in these documents, so the override replaces its body. The generated
    // content names the page in its third number, "0 0 1 10 re f" for page 1, which lets a test
    // tell whose content a form holds.
    stest::Edited e(
        stest::pagesDocument(1, {{3, stest::pageBody(1, "/MediaBox[0 0 612 792]/CropBox" + std::string(c.crop) +
                                                            "/Rotate " + std::to_string(c.rotate))}}));
    double crop[4];
    int rotate = -1;
    const int num = e.ex().GetPageAsXForm(1, crop, &rotate, nullptr);
    ASSERT_GT(num, 0);
    EXPECT_EQ(formKey(e, num, "Matrix"), c.matrix);
    EXPECT_EQ(formKey(e, num, "BBox"), c.crop);
    // The reported angle is brought into 0..359: -90 becomes 270. 45 is returned as 45, even
    // though the matrix treats that page as unturned.
    EXPECT_EQ(rotate, ((c.rotate % 360) + 360) % 360);
    EXPECT_EQ(keysOf(formRec(e, num)->GetObj()->streamGetDict()),
              "Type Subtype FormType Matrix BBox Resources Filter Length");
    EXPECT_EQ(formData(e, num), "0 0 1 10 re f");
  }
}

// Four elements need three newlines, which keep the last token of one stream from running into the
// first of the next: without them "q" and "1" would read as "q1".
TEST(ExporterPageForm, ContentStreamsJoinWithNewlines) {
  stest::Edited e(
      stest::pagesDocument(1, {{3, "<</Type/Page/Parent 2 0 R/Contents[30 0 R 31 0 R 99 0 R 32 0 R]>>"},
                               {30, PdfBuilder::streamBody("", "q")},
                               {31, PdfBuilder::streamBody("/Filter/FlateDecode", PdfBuilder::flate("1 0 0 1 5 5 cm"))},
                               {32, PdfBuilder::streamBody("", "Q")}}));
  const int num = e.ex().GetPageAsXForm(1, nullptr, nullptr, nullptr);
  ASSERT_GT(num, 0);
  // The missing element still gets its newline.
  EXPECT_EQ(formData(e, num), "q\n1 0 0 1 5 5 cm\n\nQ");
  // A plain and a compressed stream went in. They are decoded before joining, and the result is
  // compressed as a whole, so one filter describes all of the data.
  EXPECT_EQ(formKey(e, num, "Filter"), "/FlateDecode");
}

// Covers two sources of resources, the page and its parent node, and two ways of holding them. A
// form of the document's own page may keep references such as 41 0 R, but an imported one may not,
// since that number means something else in the destination.
TEST(ExporterPageForm, ResourcesAreThoseThePageDrawsWith) {
  // Page 1 owns its resources; page 2 inherits them from its node.
  const std::string doc = stest::pagesDocument(2,
                                               {{3, stest::pageBody(1, "/Resources<</Font<</F2 41 0 R>>>>")},
                                                {40, "<</Font<</F1 41 0 R>>>>"},
                                                {41, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}},
                                               "", "/Resources 40 0 R");
  stest::Edited e(doc);
  const int own = e.ex().GetPageAsXForm(1, nullptr, nullptr, nullptr);
  const int inherited = e.ex().GetPageAsXForm(2, nullptr, nullptr, nullptr);
  // Shared with the page: the font stays the document's object.
  EXPECT_EQ(formKey(e, own, "Resources"), "<</Font <</F2 41 0 R>>>>");
  // The form has no parent to inherit from, so what page 2 takes from its node has to be written
  // into the form itself.
  EXPECT_EQ(formKey(e, inherited, "Resources"), "<</Font <</F1 41 0 R>>>>");
  // Imported: copied.
  stest::Edited dst(stest::pagesDocument(1));
  auto src = wtest::openBytes(doc);
  const int imported = dst.ex().ImportPDFPageAsXForm(src.get(), 2, nullptr, nullptr, nullptr);
  ASSERT_GT(imported, 0);
  Object res, font, f1;
  formRec(dst, imported)->GetObj()->streamGetDict()->lookup("Resources", &res);
  ASSERT_TRUE(res.dictLookup("Font", &font)->isDict());
  // The unresolved lookup shows how the font is held: a pointer to a record of the destination,
  // where the source had the reference 41 0 R.
  EXPECT_TRUE(font.dictLookupNF("F1", &f1)->isPtr());
}

// A mark given by the caller is added to the page's /PieceInfo as one more entry, and entries of
// other producers stay in front of it. The mark itself ends up as a name under /Private.
TEST(ExporterPageForm, PieceMarks) {
  const std::string doc =
      stest::pagesDocument(2, {{3, stest::pageBody(1, "/PieceInfo<</Other<</Private<</K 1>>>>>>")}});
  stest::Edited dst(stest::pagesDocument(1));
  auto src = wtest::openBytes(doc);
  const int marked = dst.ex().ImportPDFPageAsXForm(src.get(), 1, nullptr, nullptr, "piece1");
  const std::string piece = formKey(dst, marked, "PieceInfo");
  EXPECT_EQ(piece.substr(0, 36), "<</Other <</Private <</K 1>>>> /diDA") << piece;
  // Only the start of the date is compared, because the rest depends on when the test runs.
  EXPECT_NE(piece.find("/diDAZZezevo_Update <</LastModified (D:"), std::string::npos) << piece;
  EXPECT_NE(piece.find("/Private /piece1>>"), std::string::npos) << piece;
  const int own = dst.ex().GetPageAsXForm(1, nullptr, nullptr, "own");
  EXPECT_NE(formKey(dst, own, "PieceInfo").find("/Private /own"), std::string::npos);
  // A null mark on a page without /PieceInfo leaves the key out altogether; no empty dictionary is
  // written.
  EXPECT_EQ(formKey(dst, dst.ex().GetPageAsXForm(1, nullptr, nullptr, nullptr), "PieceInfo"), "null");
  Object cat, keep;
  XPDObj *c = dst.writer()->TouchObject(1, 0);
  // Hangs the form from the catalog, so that the saved document has a path to it and the save
  // below covers a form that is in use.
  c->GetObj()->dictSet("ZZForms", keep.initPtr(formRec(dst, marked)));
  dst.save();
}

// Importing from another document clamps the page number: 0 and -5 give page 1, and 6 gives page 5
// of five. Making a form of the document's own page does not clamp; there 0 and 2 are refused in a
// one-page document.
TEST(ExporterPageForm, PageNumbersAreClamped) {
  stest::Edited dst(stest::pagesDocument(1));
  const std::string srcPath = dst.dir().write("src.pdf", stest::pagesDocument(5));
  auto src = stest::openFile(srcPath);
  struct Case {
    int asked;
    const char *content;
  } const cases[] = {{0, "0 0 1 10 re f"}, {-5, "0 0 1 10 re f"}, {6, "0 0 5 10 re f"}, {3, "0 0 3 10 re f"}};
  for (const Case &c : cases) {
    const int num = dst.ex().ImportPDFPageAsXForm(src.get(), c.asked, nullptr, nullptr, nullptr);
    EXPECT_EQ(formData(dst, num), c.content) << c.asked;
  }
  EXPECT_EQ(dst.ex().GetPageAsXForm(0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dst.ex().GetPageAsXForm(2, nullptr, nullptr, nullptr), 0);
}

// With the keep-open flag set, the exporter remembers the source and what it already copied from
// it. A repeated page then returns its existing form, and objects shared by two pages are copied
// once.
TEST(ExporterPageForm, KeptOpenSourcesCopyEachObjectOnce) {
  // Pages 3 and 4 use the same font.
  std::map<int, std::string> objs{{40, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"}};
  // Page k is object k + 2, so these bodies replace objects 5 and 6.
  for (int k : {3, 4}) objs[k + 2] = stest::pageBody(k, "/Resources<</Font<</F 40 0 R>>>>");
  stest::Edited dst(stest::pagesDocument(1));
  std::string path = dst.dir().write("src.pdf", stest::pagesDocument(5, objs));
  double crop[4] = {0, 0, 0, 0};
  const int first = dst.ex().ImportPDFPageAsXForm(path.data(), 3, 1, crop, nullptr, nullptr);
  ASSERT_GT(first, 0);
  const int records = dst.writer()->GetNumPDObj();
  // Cleared so that the check for 200 below proves that the repeated call fills in the box too,
  // although it copies nothing.
  crop[2] = 0;
  EXPECT_EQ(dst.ex().ImportPDFPageAsXForm(path.data(), 3, 1, crop, nullptr, nullptr), first);
  // An equal record count shows that nothing was copied and then thrown away; the form number
  // alone would not tell.
  EXPECT_EQ(dst.writer()->GetNumPDObj(), records);
  EXPECT_EQ(crop[2], 200); // the box is given again
  const int fourth = dst.ex().ImportPDFPageAsXForm(path.data(), 4, 1, nullptr, nullptr, nullptr);
  ASSERT_GT(fourth, first);
  // One font object, one for each form, one for each resource dictionary:
  // nothing else.
  EXPECT_EQ(dst.writer()->GetNumPDObj(), records + 1);
  // Returns the record behind the form's font. Comparing two of these addresses tells a shared
  // font from a second copy with the same text.
  auto fontOf = [&](int num) {
    Object res, font, f;
    formRec(dst, num)->GetObj()->streamGetDict()->lookup("Resources", &res)->dictLookup("Font", &font);
    return recOf(*font.dictLookupNF("F", &f));
  };
  // Checked first because two null results would also compare equal in the next line.
  EXPECT_NE(fontOf(first), nullptr);
  EXPECT_EQ(fontOf(first), fontOf(fourth));
  // The same source document through LoadPDF; the same page again by it.
  PDFDoc *kept = dst.ex().LoadPDF(path.data(), 1);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(dst.ex().LoadPDF(path.data(), 1), kept);
  // Copies are remembered for the source document, not for the way it was named: the pointer from
  // LoadPDF finds the form that was made through the path.
  EXPECT_EQ(dst.ex().ImportPDFPageAsXForm(kept, 4, nullptr, nullptr, nullptr), fourth);
  // Without keeping it open every import copies again.
  const int again = dst.ex().ImportPDFPageAsXForm(path.data(), 3, 0, nullptr, nullptr, nullptr);
  EXPECT_GT(again, fourth);
  // The font is a new record as well, even though the same file is still held open by the calls
  // above.
  EXPECT_NE(fontOf(again), fontOf(first));
}

// A source that cannot be used gives null from LoadPDF and 0 from the import, and leaves the
// exporter usable: the import from mayCopy further down succeeds after all the failures.
TEST(ExporterPageForm, SourcesThatDoNotOpen) {
  stest::Edited dst(stest::pagesDocument(1));
  const std::string plain = stest::pagesDocument(2);
  std::string garbage = dst.dir().write("garbage.pdf", "%PDF-1.7\nnothing here\n");
  std::string locked = dst.dir().write("locked.pdf", wtest::encryptedCopy(plain, 4, "owner", "user"));
  // Opens without a password; its permissions decide.
  auto withPermissions = [&](unsigned perms) {
    // Writes the same two pages again under the given permission bits. The two files made this way
    // differ in nothing else that the test sets, so the permissions alone explain why one is
    // refused.
    auto w = wtest::attach(plain);
    EXPECT_EQ(w->SetPasswd(128, perms, "owner", "", 4, true, nullptr), 0);
    std::string bytes;
    EXPECT_EQ(wtest::writeToBytes(*w, &bytes), 0);
    return bytes;
  };
  std::string noCopy = dst.dir().write("nocopy.pdf", withPermissions((unsigned)-3904));
  std::string mayCopy = dst.dir().write("maycopy.pdf", withPermissions((unsigned)-1));
  std::string missing = dst.dir().file("missing.pdf");
  for (std::string *p : {&garbage, &locked, &missing}) {
    // The capture lives for one pass of the loop and keeps the expected error messages out of the
    // test output.
    zztest::ErrorCapture quiet;
    EXPECT_EQ(dst.ex().LoadPDF(p->data(), 1), nullptr) << *p;
    EXPECT_EQ(dst.ex().ImportPDFPageAsXForm(p->data(), 1, 1, nullptr, nullptr, nullptr), 0) << *p;
  }
  {
    // A fresh capture in its own block, so the message found can only come from the call below.
    zztest::ErrorCapture errors;
    EXPECT_EQ(dst.ex().LoadPDF(noCopy.data(), 1), nullptr);
    EXPECT_TRUE(errors.has("Copying from '" + noCopy + "' is not allowed by its permissions")) << errors.all();
  }
  // All permission bits are set in this file, so encryption by itself does not stop an import. The
  // third number of the content, 2, confirms that the second page arrived.
  const int num = dst.ex().ImportPDFPageAsXForm(mayCopy.data(), 2, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(formData(dst, num), "0 0 2 10 re f");
  // An exporter made without a document and writer refuses even the file that was opened just
  // above.
  PDFExporter bare(nullptr, nullptr, 0, 1);
  EXPECT_EQ(bare.LoadPDF(mayCopy.data(), 0), nullptr);
}

//------------------------------------------------------------------------
// Page content
//------------------------------------------------------------------------

TEST(ExporterPageContents, ContentBoxesAndRotationComeAlong) {
  // Source page 1 inherits its media box (equal to the destination's) and
  // /Rotate 90; page 2 has boxes of its own.
  PdfBuilder b;
  // The source has three levels, each with something to inherit: the root gives the boxes, the
  // rotation and F9, node 7 gives another F1 and a different /ProcSet, and page 1 has an F1 of its
  // own. The merge has to walk from the page upwards to come out right.
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[7 0 R]/Count 2/MediaBox[0 0 200 300]/Rotate "
              "90/Resources<</ProcSet[/PDF/Text]/Font<</F9 11 0 R>>>>>>",
              2);
  b.addObject(
      "<</Type/Pages/Parent 2 0 R/Kids[3 0 R 4 0 R]/Count 2/Resources<</ProcSet[/PDF/ImageB]/Font<</F1 12 0 R>>>>>>",
      7);
  // F1 is Helvetica here and Courier in node 7. The page's entry has to win, or its text would
  // change its typeface after the import.
  b.addObject("<</Type/Page/Parent 7 0 R/ZZ(s1)/Contents 10 0 R/Resources<</Font<</F1 11 0 R>>>>>>", 3);
  b.addObject("<</Type/Page/Parent 7 0 R/ZZ(s2)/Contents[10 0 R 10 0 R]/MediaBox[0 0 400 500]/CropBox[10 10 390 "
              "490]/TrimBox[20 20 380 480]/Rotate 0>>",
              4);
  b.addStream("", "0 0 1 rg 10 10 50 50 re f", 10);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 11);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Courier>>", 12);
  const std::string source = b.finishClassic("/Root 1 0 R");
  // Page 2 of the destination starts with two boxes that its source page lacks. Left in place they
  // would describe the old content, so the import has to remove them.
  stest::Edited dst(stest::pagesDocument(2, {{4, stest::pageBody(2, "/BleedBox[0 0 100 100]/ArtBox[0 0 50 50]")}}));
  const std::string srcPath = dst.dir().write("src.pdf", source);
  auto src = stest::openFile(srcPath);
  double crop[4];
  int rotate = -1;
  ASSERT_EQ(dst.ex().ImportPDFPageContents(1, src.get(), 1, crop, &rotate), 1);
  EXPECT_EQ(rotate, 90);
  EXPECT_EQ(crop[2], 200);
  ASSERT_EQ(dst.ex().ImportPDFPageContents(2, src.get(), 2, nullptr, nullptr), 1);
  // Asked for after the imports and without saving, so the open document itself must already
  // report the new rotation and boxes.
  Page *p1 = dst.doc()->getCatalog()->getPage(1);
  Page *p2 = dst.doc()->getCatalog()->getPage(2);
  EXPECT_EQ(p1->getRotate(), 90);
  EXPECT_EQ(p2->getMediaBox()->x2, 400);
  EXPECT_EQ(p2->getCropBox()->x1, 10);
  // Reads the page's own dictionary as edited. Unlike the Page accessors it does not mix in
  // inherited values, so it shows what was written and what was left to the parent.
  auto pageText = [&](int n) {
    Ref *r = dst.doc()->getCatalog()->getPageRef(n);
    Object p;
    dst.xref()->fetch(r->num, r->gen, &p);
    return p;
  };
  Object d1 = pageText(1), d2 = pageText(2), v;
  EXPECT_TRUE(d1.dictLookupNF("MediaBox", &v)->isNull()); // inherited, equal
  EXPECT_EQ(stest::valueText(*d1.dictLookupNF("Rotate", &v)), "90");
  EXPECT_EQ(stest::valueText(*d2.dictLookupNF("MediaBox", &v)), "[0 0 400 500]");
  EXPECT_EQ(stest::valueText(*d2.dictLookupNF("TrimBox", &v)), "[20 20 380 480]");
  EXPECT_TRUE(d2.dictLookupNF("BleedBox", &v)->isNull());
  EXPECT_TRUE(d2.dictLookupNF("ArtBox", &v)->isNull());
  // Resources: the page's own, then what its ancestors add; nearer wins.
  Object res, font, procset;
  d1.dictLookup("Resources", &res);
  res.dictLookup("Font", &font);
  EXPECT_EQ(font.dictGetLength(), 2); // F1 (the page's), F9
  EXPECT_EQ(std::string(font.dictGetKey(0)) + font.dictGetKey(1), "F1F9");
  // Arrays are joined without duplicates: node 7 gives /PDF and /ImageB, and the root adds only
  // /Text because /PDF is there already.
  EXPECT_EQ(stest::valueText(*res.dictLookup("ProcSet", &procset)), "[/PDF /ImageB /Text]");
  std::string whole;
  dst.save(&whole);
  // Out of range, or no source.
  EXPECT_EQ(dst.ex().ImportPDFPageContents(0, src.get(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(dst.ex().ImportPDFPageContents(3, src.get(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(dst.ex().ImportPDFPageContents(1, nullptr, 1, nullptr, nullptr), 0);
}

TEST(ExporterPageContents, WhatOtherPagesShareStays) {
  // Both destination pages draw with one resource object and one content
  // stream; page 1 gets new content.
  stest::Edited dst(stest::pagesDocument(2, {{3, "<</Type/Page/Parent 2 0 R/ZZ(p1)/Contents 41 0 R/Resources 40 0 R>>"},
                                             {4, "<</Type/Page/Parent 2 0 R/ZZ(p2)/Contents 41 0 R/Resources 40 0 R>>"},
                                             {40, "<</Font<</F1 42 0 R>>>>"},
                                             {41, PdfBuilder::streamBody("", "BT /F1 9 Tf (shared) Tj ET")},
                                             {42, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}}));
  auto src = wtest::openBytes(stest::pagesDocument(1));
  ASSERT_EQ(dst.ex().ImportPDFPageContents(1, src.get(), 1, nullptr, nullptr), 1);
  std::string whole;
  // A braced list is evaluated from left to right, so save has filled "whole" by the time it is
  // copied as the second element. The checks then run on both results of the save.
  for (const std::string &bytes : {dst.save(&whole), whole}) {
    auto doc = wtest::openBytes(bytes);
    Ref *r = doc->getCatalog()->getPageRef(2);
    Object page, res, font, contents;
    doc->getXRef()->fetch(r->num, r->gen, &page);
    // Page 2 still refers to objects 40 and 41. Had the import changed or freed them while
    // replacing page 1's content, these lookups would no longer give a dictionary and a stream.
    EXPECT_TRUE(page.dictLookup("Resources", &res)->dictLookup("Font", &font)->isDict());
    EXPECT_TRUE(page.dictLookup("Contents", &contents)->isStream());
  }
}

//------------------------------------------------------------------------
// Annotations
//------------------------------------------------------------------------

struct RefList {
  explicit RefList(std::initializer_list<Ref> refs) {
    for (const Ref &r : refs) items.push_back(r);
    // Addresses are taken only once all items are in place: a vector that grows moves its
    // elements, and pointers taken earlier would dangle.
    for (Ref &r : items) list.append(&r);
  }
  // Backs the pointers in the list, so it must not change while the list is in use. A copied
  // RefList would point into the items of the original.
  std::vector<Ref> items;
  GList list;
};

TEST(ExporterPageAnnots, CopiesListedAnnotations) {
  // Page 1: a direct text annotation (index 0), a markup with its pop-up,
  // a link to page 2 and one more annotation that is not imported.
  const std::string source = stest::pagesDocument(
      2, {{3, stest::pageBody(1, "/Annots[<</Type/Annot/Subtype/Text/Rect[0 0 5 5]/Contents(direct)>> 20 0 R 21 0 R "
                                 "22 0 R 23 0 R]")},
          {20, "<</Type/Annot/Subtype/Square/Rect[10 10 50 50]/P 3 0 R/Popup 21 0 R/IRT 23 0 R>>"},
          {21, "<</Type/Annot/Subtype/Popup/Rect[60 60 100 100]/P 3 0 R/Parent 20 0 R>>"},
          {22, "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/P 3 0 R/Dest[4 0 R/Fit]>>"},
          {23, "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/P 3 0 R/Contents(left)>>"}});
  stest::Edited dst(stest::pagesDocument(2));
  const std::string srcPath = dst.dir().write("src.pdf", source);
  auto src = stest::openFile(srcPath);
  // A negative number stands for a direct annotation by position, -1 being the first. 0 and -9
  // match nothing among the five on the page, so six entries give four copies. Object 23 is left
  // out on purpose, to see what becomes of links to it.
  RefList refs{{-1, 0}, {20, 0}, {21, 0}, {22, 0}, {0, 0}, {-9, 0}};
  EXPECT_EQ(dst.ex().ImportPDFPageAnnots(2, src.get(), 1, &refs.list), 4);
  Ref *pr = dst.doc()->getCatalog()->getPageRef(2);
  Object page, annots;
  dst.xref()->fetch(pr->num, pr->gen, &page)->dictLookup("Annots", &annots);
  ASSERT_TRUE(annots.isArray());
  ASSERT_EQ(annots.arrayGetLength(), 4);
  Object direct, square, popup, link, v, w;
  annots.arrayGet(0, &direct);
  annots.arrayGet(1, &square);
  annots.arrayGet(2, &popup);
  annots.arrayGet(3, &link);
  EXPECT_EQ(stest::valueText(*direct.dictLookup("Contents", &v)), "(direct)");
  // Links among the imported lead to the copies; others copy as null.
  Object sqPopup, popParent;
  // Looked up unresolved, because the question is whether both places hold the same record; two
  // copies with equal text would not do. The square comes before its pop-up in the list, so the
  // link has to work forwards as well as back.
  square.dictLookupNF("Popup", &sqPopup);
  annots.arrayGetNF(2, &w);
  EXPECT_EQ(sqPopup.getPtr(), w.getPtr());
  popup.dictLookupNF("Parent", &popParent);
  annots.arrayGetNF(1, &w);
  EXPECT_EQ(popParent.getPtr(), w.getPtr());
  EXPECT_TRUE(square.dictLookupNF("IRT", &v)->isNull());
  Object dest, first;
  link.dictLookupNF("Dest", &dest)->arrayGetNF(0, &first);
  // The target page was not imported, and its number in the source would name an unrelated object
  // here. Only the first element becomes null; the link itself is kept.
  EXPECT_TRUE(first.isNull());
  for (Object *a : {&direct, &square, &popup, &link}) {
    Object p;
    EXPECT_TRUE(a->dictLookupNF("P", &p)->isPtr());
    // /P said 3 0 R in the source. In the copies it has to name the page that received them, which
    // is object 4 here.
    EXPECT_EQ(p.getPtrNum(), pr->num);
  }
  EXPECT_TRUE(dst.doc()->getCatalog()->getPage(2)->getAnnots()->isPtr());
  dst.save();
}

// A null or empty list is a success with nothing to do and returns 1. Page numbers out of range
// and a null source return 0; unlike the form import, this call does not clamp the source page.
TEST(ExporterPageAnnots, ChecksAndEmptyLists) {
  stest::Edited dst(stest::pagesDocument(2));
  auto src = wtest::openBytes(stest::pagesDocument(3));
  // Used only in the cases that must fail before the list matters, so it need not name a real
  // annotation.
  RefList refs{{3, 0}};
  GList empty;
  struct Case {
    int n;
    PDFDoc *doc;
    int srcN;
    GList *list;
    int expected;
  } const cases[] = {
      {1, src.get(), 1, nullptr, 1},    {1, src.get(), 1, &empty, 1},     {0, src.get(), 1, &refs.list, 0},
      {3, src.get(), 1, &refs.list, 0}, {1, src.get(), 0, &refs.list, 0}, {1, src.get(), 4, &refs.list, 0},
      {1, nullptr, 1, &refs.list, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dst.ex().ImportPDFPageAnnots(c.n, c.doc, c.srcN, c.list), c.expected) << c.n << " " << c.srcN;
  }
}

} // namespace
