// Flattening annotations: the placement of the copied appearance, the
// resource names, the content lines, which annotations are drawn and
// removed, and a batch over pages that fails as a whole.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "FormCheck.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/stream/Stream.h"
#include "util/GHash.h"
#include "util/GList.h"

namespace {

using mtest::Managed;
using zztest::PdfBuilder;

// Every content stream of the page, decoded and joined.
std::string pageContent(Managed &m, int page) {
  XRef *xref = m.file->doc->getXRef();
  Page *p = m.file->doc->getCatalog()->getPage(page);
  Object c, arr;
  std::string text;
  // Something that is not a stream adds nothing, not even the bar. Two streams "a" and "b" give
  // "a|b|", so a comparison of two results also notices a changed split between streams, not just
  // changed bytes.
  auto read = [&text](Object &s) {
    if (!s.isStream()) return;
    s.streamReset();
    // The character stays an int until it has been compared with EOF; narrowed earlier, a byte of
    // 255 could end the loop too soon.
    for (int ch; (ch = s.streamGetChar()) != EOF;) text += (char)ch;
    s.streamClose();
    text += "|";
  };
  if (!p) return text;
  // The fetch resolves a reference first, so a Contents entry that points to an array takes the
  // array branch like a direct one.
  p->getContents()->fetch(xref, &c);
  if (c.isArray()) {
    for (int i = 0; i < c.arrayGetLength(); ++i) {
      Object s;
      read(*c.arrayGet(i, &s));
    }
  } else {
    read(c);
  }
  return text;
}

// Joins the names in dictionary order, each followed by a space, so "F12 F12_0 " checks the names,
// their order and that there are no others. A page without resources or without an XObject
// dictionary gives the empty string. The page itself must exist, since it is not checked for null.
std::string xobjectNames(Managed &m, int page) {
  Dict *res = m.file->doc->getCatalog()->getPage(page)->getResourceDict();
  Object x;
  std::string names;
  if (!res || !res->lookup("XObject", &x)->isDict()) return names;
  for (int i = 0; i < x.dictGetLength(); ++i) names += std::string(x.dictGetKey(i)) + " ";
  return names;
}

// A page whose list is null counts as 0, so callers need not tell a missing list from an empty
// one. The page must exist.
int annotCount(Managed &m, int page) {
  Annots *list = m.file->doc->getCatalog()->getPage(page)->getAnnotList(nullptr, 0, 1);
  return list ? list->getNumAnnots() : 0;
}

// The box is 100 by 50, half of the 200 by 100 rectangle that the squares here use, so their
// placement has the scale 2 in both directions.
const std::string form50 =
    PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 100 50]", "0 0 1 rg 0 0 100 50 re f");

TEST(AnnotFlatten, PlacementMapsTheTurnedBoxOntoTheRectangle) {
  struct Case {
    const char *form;
    double rect[4];
    double m[6];
  };
  // The first row maps 100 x 50 onto 200 x 100: scale 2, moved to (10, 20). In the second the
  // Matrix sends (x, y) to (-y, x), so the turned box runs from -50 to 0 across and 0 to 100 up;
  // it already has the size of the rectangle and needs only a move by 50. The placement is thus
  // worked out from the box after its Matrix. With no BBox, or one of three numbers, the result is
  // the identity and the rectangle's corner is not used.
  const Case cases[] = {
      {"<</BBox[0 0 100 50]>>", {10, 20, 210, 120}, {2, 0, 0, 2, 10, 20}},
      {"<</BBox[0 0 100 50]/Matrix[0 1 -1 0 0 0]>>", {0, 0, 50, 100}, {1, 0, 0, 1, 50, 0}},
      {"<<>>", {10, 20, 30, 40}, {1, 0, 0, 1, 0, 0}},
      {"<</BBox[0 0 100]>>", {10, 20, 30, 40}, {1, 0, 0, 1, 0, 0}},
      // A box of no width keeps the scale 1.
      {"<</BBox[5 0 5 40]>>", {0, 0, 80, 20}, {1, 0, 0, 0.5, -5, 0}},
      // Non-numbers keep the rectangle's own size.
      {"<</BBox[0 0 /W /H]>>", {100, 100, 40, 60}, {1, 0, 0, 1, 40, 60}},
      // A Matrix of 5 entries counts as none.
      {"<</BBox[0 0 100 50]/Matrix[2 0 0 2 0]>>", {0, 0, 100, 50}, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    // The form is a bare dictionary in object 10 without stream data, which is enough because the
    // placement reads only its entries.
    zztest::AnnotDoc d("[]", {{10, c.form}});
    Object o;
    d.xref()->fetch(10, 0, &o);
    double m[6];
    FlattenPlacement(o.getDict(), c.rect[0], c.rect[1], c.rect[2], c.rect[3], m);
    // In the row of zero width, 5 moves to 0 with scale 1, hence -5, while the height still scales
    // by 20 / 40 = 0.5. In the row with names, the rectangle comes with its corners swapped, and
    // the move goes to its lower left corner (40, 60), not to the (100, 100) given first.
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(m[k], c.m[k]) << c.form << " entry " << k;
  }
  // A missing dictionary gives the identity too: the move stays 0 although the rectangle starts at
  // 1.
  double m[6];
  FlattenPlacement(nullptr, 1, 2, 3, 4, m);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[4], 0);
}

// The resource name is built from the object number of the annotation, 12 or 7, and not from that
// of its appearance, which is 13 in all rows. When the name is taken, _0 is appended, then _1,
// until a free one is found; entries already there keep their names.
TEST(AnnotFlatten, ContentLinesAndResourceNames) {
  struct Case {
    const char *name;
    std::string annots;
    std::map<int, std::string> objects;
    std::string pageEntries;
    std::string line;
    std::string names;
  };
  const std::string sq12 = "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>";
  // The rectangle is 100 x 20 and the form 100 x 50, so fitting would need a vertical scale of
  // 0.4. The expected line still has 1 0 0 1: a widget's appearance is only moved to the corner,
  // not scaled.
  const std::string widget7 = "<</Type/Annot/Subtype/Widget/FT/Btn/Ff 65536/Rect[30 40 130 60]/AP<</N 13 0 R>>>>";
  const Case cases[] = {
      {"square",
       "[12 0 R]",
       {{12, sq12}, {13, form50}},
       "",
       "q 2.0000 0.0000 0.0000 2.0000 10.0000 20.0000 cm /F12 Do Q\n",
       "F12 "},
      {"F12 taken",
       "[12 0 R]",
       {{12, sq12}, {13, form50}},
       "/Resources<</XObject<</F12 13 0 R>>>>",
       "/F12_0 Do Q\n",
       "F12 F12_0 "},
      {"F12, F12_0 taken",
       "[12 0 R]",
       {{12, sq12}, {13, form50}},
       "/Resources<</XObject<</F12 13 0 R/F12_0 13 0 R>>>>",
       "/F12_1 Do Q\n",
       "F12 F12_0 F12_1 "},
      {"widget", "[7 0 R]", {{7, widget7}, {13, form50}}, "", "q 1 0 0 1 30.0000 40.0000 cm /F7 Do Q\n", "F7 "},
  };
  for (const Case &c : cases) {
    zztest::AnnotDoc::Options o;
    o.pageEntries = c.pageEntries;
    Managed m(c.annots, c.objects, true, o);
    Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0);
    GList list;
    list.append(a);
    {
      // FlattenAnnotsInPage is called with the document mutex held by the caller, while the tests
      // call Flatten and FlattenPage without it. The braces release the lock before the page is
      // read and saved.
      std::lock_guard<std::mutex> hold(m.docMutex);
      EXPECT_EQ(m.mgr.FlattenAnnotsInPage(1, &list, nullptr, 0, 0), 1) << c.name;
    }
    const std::string content = pageContent(m, 1);
    // The line is searched for rather than compared with the whole text, as the page's content may
    // hold more around it.
    EXPECT_NE(content.find(c.line), std::string::npos) << c.name << ": " << content;
    EXPECT_EQ(xobjectNames(m, 1), c.names) << c.name;
    // The worker removes nothing.
    EXPECT_EQ(annotCount(m, 1), 1) << c.name;
    m.save();
  }
}

// The appearance stream has neither Type, Subtype nor FormType, so finding them in the XObject
// shows that flattening fills them in, while Resources is carried over from the appearance.
TEST(AnnotFlatten, FormEntriesPieceInfoAndOptionalContent) {
  Managed m("[12 0 R]", {{12, "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>"},
                         {13, PdfBuilder::streamBody("/BBox[0 0 100 50]/Resources<</ProcSet[/PDF]>>", "0 g")},
                         {14, "<</Type/OCG/Name(L)>>"}});
  EXPECT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  // Index 0 refers to the list of the page locked just before, so the lock must come first.
  // "Stamp1" ends up twice, as the tag of the marked content and as the Private name in PieceInfo;
  // 14 is the object number of the optional content group.
  EXPECT_EQ(m.mgr.Flatten(0, "Stamp1", 0, 14), 1);
  EXPECT_EQ(m.mgr.UnlockAnnotsInPage(), 1);
  Dict *res = m.file->doc->getCatalog()->getPage(1)->getResourceDict();
  Object x, f, v, info, priv;
  ASSERT_TRUE(res->lookup("XObject", &x)->isDict());
  ASSERT_TRUE(x.dictLookup("F12", &f)->isStream());
  Dict *d = f.streamGetDict();
  EXPECT_TRUE(d->lookup("Type", &v)->isName("XObject"));
  EXPECT_TRUE(d->lookup("Subtype", &v)->isName("Form"));
  EXPECT_TRUE(d->lookup("FormType", &v)->isInt() && v.getInt() == 1);
  EXPECT_TRUE(d->lookup("Resources", &v)->isDict());
  // The lookup without fetching is needed here: a resolved entry would be the group's dictionary
  // and no longer show which object it refers to.
  EXPECT_TRUE(d->lookupNF("OC", &v)->isRef() && v.getRefNum() == 14);
  ASSERT_TRUE(d->lookup("PieceInfo", &info)->isDict());
  ASSERT_TRUE(info.dictLookup("diDAZZezevo_Update", &priv)->isDict());
  EXPECT_TRUE(priv.dictLookup("Private", &v)->isName("Stamp1"));
  EXPECT_TRUE(priv.dictLookup("LastModified", &v)->isString());
  const std::string content = pageContent(m, 1);
  EXPECT_NE(content.find("/Stamp1 BMC"), std::string::npos) << content;
  // Unlike the worker FlattenAnnotsInPage, Flatten also takes the annotation off the page.
  EXPECT_EQ(annotCount(m, 1), 0);
  EXPECT_EQ(m.kinds().back(), '0');
  m.save();
}

TEST(AnnotFlatten, RedactDrawsItsOverlayFirst) {
  struct Case {
    const char *entries;
    const char *drawn;
  };
  // Each row spoils or drops the entry that would win, which shows the order RO, R, D, N. RO as a
  // number is passed over for R; R as a dictionary of states instead of a stream is passed over
  // for D; N is used when nothing else is there.
  const Case cases[] = {
      {"/RO 20 0 R/AP<</N 21 0 R/R 22 0 R/D 23 0 R>>", "RO"},
      {"/RO 5/AP<</N 21 0 R/R 22 0 R/D 23 0 R>>", "R"},
      {"/AP<</N 21 0 R/R<</On 22 0 R>>/D 23 0 R>>", "D"},
      {"/AP<</N 21 0 R>>", "N"},
  };
  for (const Case &c : cases) {
    std::map<int, std::string> objects{
        {12, std::string("<</Type/Annot/Subtype/Redact/Rect[0 0 100 50]") + c.entries + ">>"}};
    const char *names[] = {"RO", "N", "R", "D"};
    for (int k = 0; k < 4; ++k) {
      // Objects 20 to 23 hold RO, N, R and D in this order. Each stream is just a comment with its
      // own name, so the first line of the copied form tells which one was taken.
      objects[20 + k] = PdfBuilder::streamBody("/BBox[0 0 100 50]", std::string("% ") + names[k] + "\n");
    }
    Managed m("[12 0 R]", objects);
    EXPECT_EQ(m.mgr.LockAnnotsInPage(1), 1);
    // The appearance is asked for before flattening, so the copy named F12 must come out right
    // with that call made first.
    EXPECT_EQ(m.mgr.GetAppearanceAsXForm(0) > 0, true);
    EXPECT_EQ(m.mgr.Flatten(0, nullptr, 0, 0), 1) << c.drawn;
    m.mgr.UnlockAnnotsInPage();
    Dict *res = m.file->doc->getCatalog()->getPage(1)->getResourceDict();
    Object x, f;
    ASSERT_TRUE(res->lookup("XObject", &x)->isDict());
    ASSERT_TRUE(x.dictLookup("F12", &f)->isStream()) << c.drawn;
    std::string data;
    f.streamReset();
    for (int ch; (ch = f.streamGetChar()) != EOF;) data += (char)ch;
    EXPECT_EQ(data.substr(0, data.find('\n')), std::string("% ") + c.drawn);
  }
}

// The flag value 2 is the Hidden bit. Flatten still reports success, since removing the annotation
// is all there is to do, and the page's content must stay exactly the same.
TEST(AnnotFlatten, HiddenAnnotationsAreRemovedWithoutDrawing) {
  Managed m("[12 0 R]", {{12, "<</Type/Annot/Subtype/Square/F 2/Rect[10 20 210 120]/AP<</N 13 0 R>>>>"}, {13, form50}});
  const std::string before = pageContent(m, 1);
  EXPECT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.Flatten(0, nullptr, 0, 0), 1);
  m.mgr.UnlockAnnotsInPage();
  EXPECT_EQ(pageContent(m, 1), before);
  EXPECT_EQ(annotCount(m, 1), 0);
}

TEST(AnnotFlatten, WithoutAnyAppearanceNothingIsWritten) {
  // The second annotation has no appearance and none can be drawn for it.
  Managed m("[12 0 R 14 0 R]", {{12, "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>"},
                                {13, form50},
                                {14, "<</Type/Annot/Subtype/Watermark/Rect[0 0 10 10]>>"}});
  const std::string before = pageContent(m, 1);
  Annots *list = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
  // The drawable square comes first in the list. When the second annotation fails, no content and
  // no resource name of the first may be left behind.
  GList both;
  both.append(list->getAnnot(0));
  both.append(list->getAnnot(1));
  {
    std::lock_guard<std::mutex> hold(m.docMutex);
    EXPECT_EQ(m.mgr.FlattenAnnotsInPage(1, &both, nullptr, 0, 0), 0);
  }
  EXPECT_EQ(pageContent(m, 1), before);
  EXPECT_EQ(xobjectNames(m, 1), "");
  // The whole-page call fails in the same way and must not remove the square either, so both
  // annotations are still there.
  EXPECT_EQ(m.mgr.FlattenPage(1, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(annotCount(m, 1), 2);
}

TEST(AnnotFlatten, PageFlatteningBySubtypeLeavesLinksAndWidgets) {
  const std::map<int, std::string> objects{
      {12, "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>"},
      {13, form50},
      {14, "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Border[0 0 0]>>"},
      {15, "<</Type/Annot/Subtype/Widget/FT/Btn/Ff 65536/T(b)/Rect[30 40 130 60]/AP<</N 13 0 R>>>>"},
  };
  {
    Managed m("[12 0 R 14 0 R 15 0 R]", objects);
    // The hash is created to own its keys, so the new GString is freed along with it.
    GHash ink(true);
    ink.add(new GString("Ink"), 1);
    const std::string before = pageContent(m, 1);
    // No annotation matches the set, yet the result is 1: nothing to do is a success, and 0 is for
    // a page that could not be flattened. Content, annotations and the list of areas to redraw
    // stay untouched.
    EXPECT_EQ(m.mgr.FlattenPage(1, &ink, nullptr, 0, 0), 1);
    EXPECT_EQ(pageContent(m, 1), before);
    EXPECT_EQ(annotCount(m, 1), 3);
    EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), 0);
  }
  Managed m("[12 0 R 14 0 R 15 0 R]", objects);
  // Page 0 stands for all pages. Without a set of subtypes the square is flattened, but the link
  // and the widget remain, although the widget has an appearance that could be drawn.
  EXPECT_EQ(m.mgr.FlattenPage(0, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(annotCount(m, 1), 2);
  EXPECT_EQ(xobjectNames(m, 1), "F12 ");
  m.save();
}

TEST(AnnotFlatten, WhatStaysStopsNamingWhatWasFlattened) {
  // The square is flattened and goes with the pop-up it names; a member of
  // its group and a pop-up naming it as parent that it does not name stay,
  // on their own.
  const std::map<int, std::string> objects{
      {12, "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>/Popup 16 0 R>>"},
      {13, form50},
      {14, "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/IRT 12 0 R/RT/Group>>"},
      {15, "<</Type/Annot/Subtype/Popup/Rect[0 0 10 10]/Parent 12 0 R>>"},
      {16, "<</Type/Annot/Subtype/Popup/Rect[0 0 10 10]/Parent 12 0 R>>"},
  };
  // Both ways of flattening, by index on a locked page and by subtype, must leave the same
  // annotations and the same clean-up.
  for (bool one : {false, true}) {
    SCOPED_TRACE(one ? "one annotation" : "by subtype");
    Managed m("[12 0 R 14 0 R 15 0 R 16 0 R]", objects);
    GHash square(true);
    square.add(new GString("Square"), 1);
    if (one) {
      // The lock reports all four annotations, pop-ups included, so index 0 is the square.
      ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 4);
      EXPECT_EQ(m.mgr.Flatten(0, nullptr, 0, 0), 1);
      m.mgr.UnlockAnnotsInPage();
    } else {
      EXPECT_EQ(m.mgr.FlattenPage(1, &square, nullptr, 0, 0), 1);
    }
    // The square 12 and its own pop-up 16 are gone; the group member 14 and the pop-up 15 are
    // left.
    EXPECT_EQ(annotCount(m, 1), 2);
    auto saved = wtest::openBytes(m.save());
    ASSERT_TRUE(saved && saved->isOk());
    EXPECT_EQ(zztest::danglingFormLinks(saved.get()), "");
    Object member, rt;
    ASSERT_TRUE(saved->getXRef()->fetch(14, 0, &member)->isDict());
    // RT only says how an annotation relates to the one in IRT, so it has to go along with that
    // link. The check reads the saved bytes, not the objects in memory.
    EXPECT_TRUE(member.dictLookup("RT", &rt)->isNull());
  }
}

TEST(AnnotFlatten, InheritedResourcesStayInUse) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  // Font and XObject sit on the page tree node and the page has no Resources of its own. An own
  // dictionary on the page replaces the inherited one as a whole, so a fresh one holding only F12
  // would lose F1 and Im, which the page's content uses.
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/Resources<</Font<</F1 9 0 R>>/XObject<</Im 16 0 R>>>>>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R/Annots[12 0 R]>>", 3);
  b.addStream("", "BT /F1 12 Tf (x) Tj ET /Im Do", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 9);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>", 12);
  b.addObject(form50, 13);
  b.addObject(form50, 16);
  Managed m(Managed::Bytes{b.finishClassic("/Root 1 0 R")});
  EXPECT_EQ(m.mgr.FlattenPage(1, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(xobjectNames(m, 1), "Im F12 ");
  Dict *res = m.file->doc->getCatalog()->getPage(1)->getResourceDict();
  Object fonts, f1;
  EXPECT_TRUE(res->lookup("Font", &fonts)->isDict() && fonts.dictLookup("F1", &f1)->isDict());
  const std::string saved = m.save();
  wtest::EditedFile again(m.dir.write("again.pdf", saved));
  Object page, r, x;
  // Object 3 is read directly, without inheritance, so this passes only if the page in the saved
  // file has its own Resources with the font and both XObjects, Im and F12.
  again.doc->getXRef()->fetch(3, 0, &page);
  ASSERT_TRUE(page.dictLookup("Resources", &r)->isDict());
  EXPECT_TRUE(r.dictLookup("Font", &fonts)->isDict());
  ASSERT_TRUE(r.dictLookup("XObject", &x)->isDict());
  EXPECT_EQ(x.dictGetLength(), 2);
}

// Pages 1 and 3 can be drawn, page 2 cannot: the whole batch fails, and
// page 1 gets its content back.
TEST(AnnotFlatten, ABatchThatFailsLeavesEveryPageAsItWas) {
  const std::string good = "<</Type/Annot/Subtype/Square/Rect[10 20 210 120]/AP<</N 13 0 R>>>>";
  // Contents is tried both as a single stream and as an array, since giving the old content back
  // means restoring a different kind of entry in each case.
  for (const std::string &contents : {std::string("20 0 R"), std::string("[20 0 R 21 0 R]")}) {
    // The dictionary is left open here; each page adds its own Annots and closes it. Pages 1 and 3
    // share the content streams, so a change made to a stream in place would show on both. The
    // streams already carry save and restore marks, which must survive as well.
    const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents " + contents;
    Managed m(Managed::Bytes{
        PdfBuilder::documentWith(3, "",
                                 {{3, page + "/Annots[12 0 R]>>"},
                                  {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Annots[14 0 R]>>"},
                                  {5, page + "/Annots[15 0 R]>>"},
                                  {12, good},
                                  {13, form50},
                                  {14, "<</Type/Annot/Subtype/Watermark/Rect[0 0 10 10]>>"},
                                  {15, good},
                                  {20, PdfBuilder::streamBody("", "%%DIDAZ_SAVE_STATE\nq\n0 0 5 5 re f")},
                                  {21, PdfBuilder::streamBody("", "Q %%DIDAZ_RESTORE_STATE\n")}})});
    const std::string before1 = pageContent(m, 1), before3 = pageContent(m, 3);
    PDFTextExporter *text = m.file->exporter.GetTextExporter();
    ASSERT_NE(text, nullptr);
    // Switched to 0 beforehand, so that the 1 found after the call can only come from the
    // flattening.
    text->SetFontEmbedding(0);
    EXPECT_EQ(m.mgr.FlattenPage(0, nullptr, nullptr, 0, 0), 0) << contents;
    // The font switch ended although the batch failed.
    EXPECT_EQ(text->GetFontEmbedding(), 1);
    EXPECT_EQ(pageContent(m, 1), before1) << contents;
    EXPECT_EQ(pageContent(m, 3), before3) << contents;
    EXPECT_EQ(xobjectNames(m, 1), "") << contents;
    // Every page starts with one annotation, so a sum of 3 shows that none was removed, not even
    // on page 1, which was drawable.
    EXPECT_EQ(annotCount(m, 1) + annotCount(m, 2) + annotCount(m, 3), 3) << contents;
    m.save();
  }
}

} // namespace
