// Importing annotations from a page of another file: the matrix for every
// pair of page turns (against the pages as they are shown), scaling,
// NoZoom anchoring, moved link destinations, replies and pop-ups, widgets
// with their fields, marks, and shared objects copied once.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "PdfBuilder.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GString.h"

namespace {

using mtest::Managed;
using zztest::PdfBuilder;

// A source file of pages 3.. (page objects given or plain 600 x 800) with
// further objects; written into the fixture's folder.
std::string sourceFile(Managed &m, int pages, const std::map<int, std::string> &objects) {
  // The name is fixed, so a second call with the same fixture writes to the same path. The test
  // that needs form fields in the catalog writes its file itself, as the catalog entries are left
  // empty here.
  return m.dir.write("src.pdf", PdfBuilder::documentWith(pages, "", objects));
}

Annots *annots(Managed &m, int page = 1) {
  return m.file->doc->getCatalog()->getPage(page)->getAnnotList(nullptr, 0, 1);
}

// The order is left, bottom, right, top, the same as in a Rect entry, so results can be compared
// with a plain list of four numbers.
std::vector<double> rect(Annot *a) { return {a->getXMin(), a->getYMin(), a->getXMax(), a->getYMax()}; }

int import(Managed &m, const std::string &path, double x1, double y1, double x2, double y2, int srcPage = 1,
           int keep = 0, const char *include = nullptr, int page = 1) {
  // The method takes a pointer to writable characters, so it gets the buffer of a local copy,
  // which lives until the call returns.
  std::string p = path;
  return m.mgr.ImportAnnotsFromPDFPage(page, x1, y1, x2, y2, p.data(), srcPage, keep, include, nullptr, nullptr,
                                       nullptr);
}

// Page object 3 of a source file, with a single annotation in object 10; the tests using it add
// that object themselves.
const std::string page600 = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Annots[10 0 R]>>";

// The 600 x 800 page goes into a rectangle of 300 x 400 at (100, 100), a scale of 0.5. The left
// edge 100 becomes 100 + 50 = 150 and the top 400 becomes 100 + 200 = 300. The border width is
// scaled along, from 2 to 1.
TEST(AnnotImport, ScaledIntoTheRectangle) {
  Managed m("[]", {}, true, {"/MediaBox[0 0 600 800]", "", ""});
  const std::string src =
      sourceFile(m, 1, {{3, page600}, {10, "<</Type/Annot/Subtype/Square/Rect[100 200 300 400]/BS<</W 2>>>>"}});
  EXPECT_EQ(import(m, src, 100, 100, 400, 500), 1);
  ASSERT_EQ(annots(m)->getNumAnnots(), 1);
  EXPECT_EQ(rect(annots(m)->getAnnot(0)), (std::vector<double>{150, 200, 250, 300}));
  EXPECT_DOUBLE_EQ(annots(m)->getAnnot(0)->getBorderStyle()->width, 1);
  // Zero size: unscaled, the crop box's corner at (100, 100).
  EXPECT_EQ(import(m, src, 100, 100, 100, 100), 1);
  // Without scaling each coordinate just moves by 100: 100, 200, 300, 400 become 200, 300, 400,
  // 500. The second import is appended behind the first.
  EXPECT_EQ(rect(annots(m)->getAnnot(1)), (std::vector<double>{200, 300, 400, 500}));
  m.save();
}

// Flag 8 is the NoZoom bit. With the scale 0.5 the upper left corner (50, 720) goes to (25, 360),
// and the size of 20 x 20 is kept from there, down to 340 and right to 45. Anchored at the lower
// left corner instead, the bottom would be 350.
TEST(AnnotImport, NoZoomKeepsItsSizeAtItsCorner) {
  Managed m("[]", {}, true, {"/MediaBox[0 0 600 800]", "", ""});
  const std::string src = sourceFile(
      m, 1, {{3, page600}, {10, "<</Type/Annot/Subtype/Text/F 8/Rect[50 700 70 720]/Contents(n)/Name/Note>>"}});
  EXPECT_EQ(import(m, src, 0, 0, 300, 400), 1);
  EXPECT_EQ(rect(annots(m)->getAnnot(0)), (std::vector<double>{25, 340, 45, 360}));
}

// Where a point of a W x H page turned by r degrees is shown: from the
// left and from the bottom of the turned page.
void shown(int r, double w, double h, double x, double y, double *u, double *v) {
  // The size is that of the page before turning, and the turn is clockwise. On a 100 x 100 page
  // turned by 90, the point (10, 20) is shown at (20, 90), and the page's origin at the top left.
  switch (r) {
  case 90: *u = y, *v = w - x; break;
  case 180: *u = w - x, *v = h - y; break;
  case 270: *u = h - y, *v = x; break;
  default: *u = x, *v = y;
  }
}

// The point of a page of that size and turn shown at (u, v).
void unshown(int r, double w, double h, double u, double v, double *x, double *y) {
  // Undoes the function above for the same turn and size: with 90 degrees, (20, 90) leads back to
  // (10, 20). Chaining the two, with the source's turn first and the target's second, gives the
  // expected position without using the importer's own matrix.
  switch (r) {
  case 90: *x = w - v, *y = u; break;
  case 180: *x = w - u, *y = h - v; break;
  case 270: *x = v, *y = h - u; break;
  default: *x = u, *y = v;
  }
}

// Both pages are 100 x 100 squares and the target rectangle covers the whole page, so no turn
// changes the scale and only the rotation is put to the test.
TEST(AnnotImport, EveryPairOfTurnsKeepsWhatIsShown) {
  for (int sr : {0, 90, 180, 270}) {
    for (int dr : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::to_string(sr) + " onto " + std::to_string(dr));
      Managed m("[]", {}, true, {"/MediaBox[0 0 100 100]/Rotate " + std::to_string(dr), "", ""});
      const std::string src = sourceFile(
          m, 1,
          {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Rotate " + std::to_string(sr) + "/Annots[10 0 R]>>"},
           {10, "<</Type/Annot/Subtype/Square/Rect[10 20 30 50]>>"}});
      ASSERT_EQ(import(m, src, 0, 0, 100, 100), 1);
      // Each corner is shown at the same place of the target page.
      double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
      // A turn can make the lower left corner any other corner, so the expected rectangle is the
      // bounds of all four. From 0 onto 90, (10, 20) goes to (80, 10) and (30, 50) to (50, 30),
      // which gives 50, 10, 80, 30.
      for (double cx : {10.0, 30.0}) {
        for (double cy : {20.0, 50.0}) {
          double u, v, x, y;
          shown(sr, 100, 100, cx, cy, &u, &v);
          unshown(dr, 100, 100, u, v, &x, &y);
          lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), hi[0] = std::max(hi[0], x),
          hi[1] = std::max(hi[1], y);
        }
      }
      const std::vector<double> got = rect(annots(m)->getAnnot(0));
      const std::vector<double> want = {lo[0], lo[1], hi[0], hi[1]};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[(size_t)k], want[(size_t)k], 1e-9) << k;
    }
  }
}

// A Screen (10) playing rendition 41 whose subtitles are in 44.
std::map<int, std::string> screenSource(int rotate, const std::string &subtitles) {
  // The helper supplies the action and the rendition with its subtitles; the page and the Screen
  // annotation that starts action 40 are added to them here.
  std::map<int, std::string> objects = mtest::screenRendition(subtitles);
  objects[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Rotate " + std::to_string(rotate) + "/Annots[10 0 R]>>";
  objects[10] = "<</Type/Annot/Subtype/Screen/Rect[10 20 30 50]/A 40 0 R>>";
  return objects;
}

Rendition *renditionOf(Annot *a) {
  LinkAction *act = a->getAction("/");
  // The cast is made only after the kind has been checked. An annotation without an action, or
  // with one of another kind, gives null, which the caller has to test.
  return act && act->getKind() == actionRendition ? static_cast<LinkRendition *>(act)->getRendition() : nullptr;
}

TEST(AnnotImport, ScreenSubtitleAreasFollowEveryPairOfTurns) {
  // The same four points as in the QuadPoints of the first subtitle below, in the same order; the
  // two must be changed together.
  const double pts[8] = {10, 40, 20, 40, 20, 30, 10, 30};
  for (int sr : {0, 90, 180, 270}) {
    for (int dr : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::to_string(sr) + " onto " + std::to_string(dr));
      Managed m("[]", {}, true, {"/MediaBox[0 0 100 100]/Rotate " + std::to_string(dr), "", ""});
      const std::string src =
          sourceFile(m, 1,
                     screenSource(sr, "[<</Range[0 10]/Page 3 0 R/QuadPoints[10 40 20 40 20 30 10 30]/Title(t)>> "
                                      "<</Range[10 20]>>]"));
      ASSERT_EQ(import(m, src, 0, 0, 100, 100), 1);
      Annot *screen = annots(m)->getAnnot(0);
      Rendition *r = renditionOf(screen);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->getNumSubtitles(), 2);
      MediaSubtitleInfo *s = r->getSubtitle(0);
      ASSERT_EQ(s->getNumPoints(), 4);
      Ref *pageRef = m.file->doc->getCatalog()->getPageRef(1);
      // The source names its own page object 3. After the import the subtitle must name the page
      // it was copied to.
      EXPECT_EQ(s->getPageRef().num, pageRef->num);
      // Stored in the copied rendition's own subtitle array, with the page.
      Object d, a, rend, subs, first, qp, page;
      // The results are checked twice, in the parsed rendition and in the dictionaries behind it:
      // A, then R, then DIDAZ_SUBTITLES. If only the parsed one were adjusted, the dictionaries
      // would still hold the old points.
      screen->getObject(&d)->dictLookup("A", &a);
      ASSERT_TRUE(a.isDict() && a.dictLookup("R", &rend)->isDict());
      ASSERT_TRUE(rend.dictLookup("DIDAZ_SUBTITLES", &subs)->isArray());
      ASSERT_EQ(subs.arrayGetLength(), 2);
      subs.arrayGet(0, &first);
      ASSERT_EQ(first.dictLookup("QuadPoints", &qp)->arrayGetLength(), 8);
      // Looked up without fetching, because the number of the page object is compared and not its
      // content.
      EXPECT_EQ(mtest::memoryNumber(*first.dictLookupNF("Page", &page)), pageRef->num);
      for (int k = 0; k < 4; ++k) {
        // Unlike the rectangle above, no bounds are taken: each point has to stay at its index, so
        // the order of the corners is kept. From 0 onto 90, the first point (10, 40) becomes (60,
        // 10).
        double u, v, x, y;
        shown(sr, 100, 100, pts[2 * k], pts[2 * k + 1], &u, &v);
        unshown(dr, 100, 100, u, v, &x, &y);
        EXPECT_NEAR(s->getPoints()[2 * k], x, 1e-9) << k;
        EXPECT_NEAR(s->getPoints()[2 * k + 1], y, 1e-9) << k;
        Object e;
        EXPECT_NEAR(qp.arrayGet(2 * k, &e)->getNum(), x, 1e-9) << k;
        EXPECT_NEAR(qp.arrayGet(2 * k + 1, &e)->getNum(), y, 1e-9) << k;
      }
      // A subtitle without an area gets the page only.
      Object second;
      subs.arrayGet(1, &second);
      EXPECT_TRUE(second.dictLookup("QuadPoints", &qp)->isNull());
      EXPECT_EQ(mtest::memoryNumber(*second.dictLookupNF("Page", &page)), pageRef->num);
      m.save();
    }
  }
}

TEST(AnnotImport, ScreensWithoutOrWithDamagedSubtitles) {
  // An empty array, an entry that is no dictionary next to QuadPoints of three numbers, a Range of
  // one number, and something that is no array at all. None of them may keep the annotation itself
  // from being imported.
  for (const std::string subtitles : {"[]", "[5 <</Range[0 10]/QuadPoints[1 2 3]>>]", "[<</Range[0]>>]", "7"}) {
    SCOPED_TRACE(subtitles);
    Managed m("[]", {}, true, {"/MediaBox[0 0 100 100]", "", ""});
    const std::string src = sourceFile(m, 1, screenSource(0, subtitles));
    ASSERT_EQ(import(m, src, 0, 0, 200, 200), 1);
    // The 100 x 100 page fills a 200 x 200 rectangle, so every coordinate doubles: 10, 20, 30, 50
    // become 20, 40, 60, 100.
    EXPECT_EQ(rect(annots(m)->getAnnot(0)), (std::vector<double>{20, 40, 60, 100}));
    m.save();
  }
}

TEST(AnnotImport, FreeTextTurnFollowsThePages) {
  for (int dr : {0, 270}) {
    Managed m("[]", {}, true, {"/MediaBox[0 0 100 100]/Rotate " + std::to_string(dr), "", ""});
    const std::string src = sourceFile(
        m, 1,
        {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Rotate 90/Annots[10 0 R]>>"},
         {10, "<</Type/Annot/Subtype/FreeText/Rect[10 10 60 40]/Rotate 90/DA(/Helv 10 Tf 0 g)/Contents(t)>>"}});
    ASSERT_EQ(import(m, src, 0, 0, 100, 100), 1);
    Object d;
    annots(m)->getAnnot(0)->getObject(&d);
    // On the source the text is turned by 90 on a page turned by 90, so the two agree. The text
    // turn has to change by the difference of the pages, 90 + (dr - 90), and so equals the turn of
    // the target page.
    EXPECT_EQ(annots(m)->getAnnot(0)->getTextRotate(d.getDict()), dr);
  }
}

TEST(AnnotImport, LinkDestinationsFollowThePages) {
  // Source: 5 pages (objects 3 to 7), links on page 3 to pages 5 and 1.
  std::map<int, std::string> objs;
  objs[5] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Annots[10 0 R 11 0 R 12 0 R]>>";
  objs[10] = "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[7 0 R/Fit]>>";
  objs[11] = "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/A<</S/GoTo/D[3 0 R/XYZ 0 0 0]>>>>";
  objs[12] = "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[1/Fit]>>";
  struct Case {
    int target;
    int toFive, toOne, toIndex;
  };
  // The links move by the distance between source page 3 and the target page. Onto page 10 that is
  // 7, so page 5 becomes 12 and page 1 becomes 8. Onto page 1 it is -2, so page 5 becomes 3, while
  // page 1 would fall before the start and ends at 1. The destination given by the number 1 lands
  // on the same page as the reference to page 1.
  for (const Case &c : {Case{10, 12, 8, 8}, Case{1, 3, 1, 1}}) {
    Managed m(Managed::Bytes{PdfBuilder::documentWith(12, "", {})});
    const std::string src = sourceFile(m, 5, objs);
    ASSERT_EQ(import(m, src, 0, 0, 0, 0, 3, 0, nullptr, c.target), 3);
    // A destination's page may be held as a reference or as a pointer to an object in memory, so
    // both are turned into an object number before the page is looked up. Anything else searches
    // for 0.
    auto pageOf = [&](Object &arr) {
      Object first;
      arr.arrayGetNF(0, &first);
      const int num = first.isRef() ? first.getRefNum() : first.isPtr() ? first.getPtrNum() : 0;
      return m.file->doc->getCatalog()->findPage(num, first.isRef() ? first.getRefGen() : 0);
    };
    Object d, dest, a;
    // Two of the links have Dest directly, while the second keeps its destination in the D entry
    // of its action, so both places are covered.
    annots(m, c.target)->getAnnot(0)->getObject(&d)->dictLookup("Dest", &dest);
    EXPECT_EQ(pageOf(dest), c.toFive) << c.target;
    annots(m, c.target)->getAnnot(1)->getObject(&d)->dictLookup("A", &a);
    ASSERT_TRUE(a.isDict());
    a.dictLookup("D", &dest);
    EXPECT_EQ(pageOf(dest), c.toOne) << c.target;
    annots(m, c.target)->getAnnot(2)->getObject(&d)->dictLookup("Dest", &dest);
    EXPECT_EQ(pageOf(dest), c.toIndex) << c.target;
    m.save();
  }
}

TEST(AnnotImport, RepliesPopupsWidgetsAndMarks) {
  Managed m("[]", {}, true, {"/MediaBox[0 0 600 800]", "", ""});
  const std::string src = m.dir.write(
      "src.pdf",
      PdfBuilder::documentWith(
          1, "/AcroForm<</Fields[15 0 R]>>",
          {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Annots[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]>>"},
           {10, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/NM(a)/Popup 11 0 R>>"},
           {11, "<</Type/Annot/Subtype/Popup/Rect[30 30 90 90]/Parent 10 0 R>>"},
           {12, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/NM(b)/IRT 10 0 R>>"},
           // A reply to an annotation off the page is not taken.
           {13, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/NM(c)/IRT 99 0 R>>"},
           {14, "<</Type/Annot/Subtype/Widget/Rect[100 100 200 120]/Parent 15 0 R/AP<</N 16 0 R>>>>"},
           {15, "<</FT/Tx/T(field)/Kids[14 0 R]>>"},
           {16, PdfBuilder::streamBody("/BBox[0 0 100 20]", "0 g")}}));
  std::string path = src;
  GString mark("scrap7");
  // Naming "Popup" adds the pop-up to what is taken by default: the notes and the widget come
  // along without being named. The result is the count of 4 with annotImportWidgets added, as a
  // widget is among them.
  EXPECT_EQ(m.mgr.ImportAnnotsFromPDFPage(1, 0, 0, 0, 0, path.data(), 1, 0, "Popup", nullptr, "DIDAZ_SCRAP_ID", &mark),
            annotImportWidgets + 4);
  Annots *list = annots(m);
  ASSERT_EQ(list->getNumAnnots(), 4);
  // Replies come after the others.
  Object note, popup, reply, widget, v;
  list->getAnnot(0)->getObject(&note);
  list->getAnnot(1)->getObject(&popup);
  // On the source page the reply (12) stands before the widget (14). In the target the widget has
  // index 2 and the reply index 3.
  list->getAnnot(2)->getObject(&widget);
  list->getAnnot(3)->getObject(&reply);
  // The note and its pop-up are both copied, but neither names the other any more.
  EXPECT_TRUE(note.dictLookupNF("Popup", &v)->isNull());
  EXPECT_TRUE(popup.dictLookupNF("Parent", &v)->isNull());
  reply.dictLookupNF("IRT", &v);
  // The reply must name the copied note and not number 10 of the source file. The link may be a
  // pointer or a reference; one that is neither counts as 0 and fails the comparison.
  EXPECT_EQ(v.isPtr() ? v.getPtrNum() : v.isRef() ? v.getRefNum() : 0, list->getAnnot(0)->getRef().num);
  EXPECT_TRUE(widget.dictLookup("AP", &v)->isDict());
  for (int i = 0; i < 4; ++i) {
    Object d, s;
    list->getAnnot(i)->getObject(&d)->dictLookup("DIDAZ_SCRAP_ID", &s);
    EXPECT_TRUE(s.isString() && !s.getString()->cmp("scrap7")) << i;
  }
  // The field joined the form.
  Object *form = m.file->doc->getCatalog()->getAcroForm();
  Object fields;
  ASSERT_TRUE(form->isDict() && form->dictLookup("Fields", &fields)->isArray());
  // The field 15 is not on the page's list of annotations; it is reached through the widget's
  // Parent and must be entered in the target's form exactly once.
  EXPECT_EQ(fields.arrayGetLength(), 1);
  m.save();
}

TEST(AnnotImport, KeptSourcesShareWhatTheyCopiedBefore) {
  Managed m("[]", {}, true, {"/MediaBox[0 0 600 800]", "", ""});
  const std::string src =
      sourceFile(m, 1,
                 {{3, page600},
                  {10, "<</Type/Annot/Subtype/Stamp/Rect[0 0 100 100]/AP<</N 11 0 R>>>>"},
                  {11, PdfBuilder::streamBody("/BBox[0 0 100 100]/Resources<</XObject<</Im 12 0 R>>>>", "/Im Do")},
                  {12, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                                              "/BitsPerComponent 8",
                                              "x")}});
  // Follows the stamp's appearance to its image and returns the image's object number, so that
  // sharing can be told from an equal copy. The values -1 and -2 tell at which step the chain
  // broke: no appearance stream, or no XObject resources.
  auto imageOf = [&](int i) {
    Object d, ap, n, res, xo, im;
    annots(m)->getAnnot(i)->getObject(&d)->dictLookup("AP", &ap);
    if (!ap.isDict() || !ap.dictLookup("N", &n)->isStream()) return -1;
    n.streamGetDict()->lookup("Resources", &res);
    if (!res.isDict() || !res.dictLookup("XObject", &xo)->isDict()) return -2;
    xo.dictLookupNF("Im", &im);
    return im.isPtr() ? im.getPtrNum() : im.isRef() ? im.getRefNum() : 0;
  };
  ASSERT_EQ(import(m, src, 0, 0, 0, 0, 1, 1), 1);
  ASSERT_EQ(import(m, src, 0, 0, 0, 0, 1, 1), 1);
  // This has to be checked along with the equality: two broken copies would both give -1 and so
  // compare as equal.
  EXPECT_GT(imageOf(0), 0);
  EXPECT_EQ(imageOf(0), imageOf(1));
  // Without keeping, each import copies its own.
  ASSERT_EQ(import(m, src, 0, 0, 0, 0, 1, 0), 1);
  // The third import has index 2, since each one appends its stamp to the page's list.
  EXPECT_NE(imageOf(2), imageOf(0));
  m.save();
}

TEST(AnnotImport, NothingToImport) {
  Managed m("[]", {}, true);
  const std::string src = sourceFile(m, 1,
                                     {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Annots[10 0 R]>>"},
                                      {10, "<</Type/Annot/Subtype/Popup/Rect[0 0 5 5]>>"}});
  // The page has only a pop-up, and without an include list pop-ups are not taken, so the count is
  // 0.
  EXPECT_EQ(import(m, src, 0, 0, 0, 0), 0);
  // A file that does not exist gives 0, the same result as a page with nothing to take; the return
  // value alone does not tell them apart.
  EXPECT_EQ(import(m, m.dir.file("absent.pdf"), 0, 0, 0, 0), 0);
  EXPECT_EQ(import(m, src, 0, 0, 0, 0, 1, 0, nullptr, 2), 0);
  EXPECT_EQ(m.mgr.ImportAnnotsFromPDFPage(1, 0, 0, 0, 0, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // Outside the crop box.
  const std::string far = m.dir.write(
      "far.pdf",
      PdfBuilder::documentWith(1, "", {{3, page600}, {10, "<</Type/Annot/Subtype/Square/Rect[700 0 710 5]>>"}}));
  // The square starts at 700, beyond the page's width of 600, so it is left out even though its
  // subtype is otherwise imported.
  EXPECT_EQ(import(m, far, 0, 0, 0, 0), 0);
  // Either no list or an empty one will do; what counts is that none of the calls above added an
  // annotation to page 1.
  EXPECT_EQ(annots(m) ? annots(m)->getNumAnnots() : 0, 0);
}

} // namespace
