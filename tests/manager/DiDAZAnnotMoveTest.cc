// Moving annotations: the matrix product and its clamp, marked annotations
// mapped between boxes, the tab order, and annotations moved to another
// page with their pop-ups and replies.
#include <cmath>
#include <limits>
#include <map>
#include <string>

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
#include "util/GList.h"
#include "util/GString.h"

namespace {

using mtest::Managed;
using zztest::PdfBuilder;

// Reads the annotation list that the catalog's page builds, in list order. A space follows each
// number, so expected strings end in one, and a page with no list or an empty list gives an empty
// string. Tests set it against stored(), which reads the page dictionary instead.
std::string nums(Managed &m, int page) {
  std::string s;
  Annots *list = m.file->doc->getCatalog()->getPage(page)->getAnnotList(nullptr, 0, 1);
  for (int i = 0; list && i < list->getNumAnnots(); ++i) s += std::to_string(list->getAnnot(i)->getRef().num) + " ";
  return s;
}

// The page's /Annots as stored: object numbers.
std::string stored(Managed &m, int page) {
  // The test documents number their page objects from 3, so page 1 is object 3 and page 2 is
  // object 4. A document laid out otherwise would make this fetch the wrong object.
  Object p, a, e;
  m.file->doc->getXRef()->fetch(page + 2, 0, &p);
  // A missing array gives "none" and an empty one gives "", so a test can tell a removed /Annots
  // key from one left behind with no entries.
  if (!p.dictLookup("Annots", &a)->isArray()) return "none";
  std::string s;
  for (int i = 0; i < a.arrayGetLength(); ++i) {
    // The entry is taken without following it, because its number is what counts. After an edit it
    // may be a pointer to an object in memory instead of a reference, so both forms are read;
    // anything else shows as 0.
    a.arrayGetNF(i, &e);
    s += std::to_string(e.isRef() ? e.getRefNum() : e.isPtr() ? e.getPtrNum() : 0) + " ";
  }
  return s;
}

// The second row fixes the order of the product: N's shift goes through the old matrix, 2 * 10 +
// 10 = 30 and 3 * 20 + 20 = 80. In the turn row the old shift (5, 7) stays as it is; with the
// factors swapped it would be turned to (-7, 5). The last row shows coefficients held to 1e10 in
// size, with their sign kept.
TEST(AnnotMove, MatrixProductAndClamp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double start[6];
    double n[6];
    double result[6];
  };
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, {2, 0, 0, 3, 10, 20}, {2, 0, 0, 3, 10, 20}},
      {{2, 0, 0, 3, 10, 20}, {2, 0, 0, 3, 10, 20}, {4, 0, 0, 9, 30, 80}},
      // N first, then the old matrix: a turn then a shift.
      {{1, 0, 0, 1, 5, 7}, {0, 1, -1, 0, 0, 0}, {0, 1, -1, 0, 5, 7}},
      {{1, 0, 0, 1, 0, 0}, {1e12, 0, 0, -1e12, 0, 0}, {1e10, 0, 0, -1e10, 0, 0}},
  };
  for (const Case &c : cases) {
    double m[6];
    std::copy(c.start, c.start + 6, m);
    mat_concat(m, c.n[0], c.n[1], c.n[2], c.n[3], c.n[4], c.n[5]);
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(m[k], c.result[k]) << k;
  }
  double m[6] = {1, 0, 0, 1, 0, 0};
  // A value that is not a number passes through the clamp instead of turning into a limit. It
  // equals nothing, itself included, so the check needs isnan and cannot be a row of the table.
  mat_concat(m, nan, 0, 0, 1, 0, 0);
  EXPECT_TRUE(std::isnan(m[0]));
}

// Each of the three s1 annotations has something besides its rectangle that must scale: a border
// width, a font size, ink points. Annotation 11 writes its mark as a name and the others as
// strings, so the expected count of 3 also shows that both spellings match. Annotation 13 has the
// mark s2 and is the control.
const std::map<int, std::string> marked = {
    {10, "<</Type/Annot/Subtype/Square/Rect[10 10 20 20]/BS<</W 2>>/DIDAZ_SCRAP_ID(s1)>>"},
    {11, "<</Type/Annot/Subtype/FreeText/Rect[10 30 60 50]/DA(/Helv 12 Tf 0 g)/Contents(x)/DIDAZ_SCRAP_ID/s1>>"},
    {12, "<</Type/Annot/Subtype/Ink/Rect[0 0 100 100]/InkList[[0 0 100 100]]/DIDAZ_SCRAP_ID(s1)>>"},
    {13, "<</Type/Annot/Subtype/Square/Rect[10 10 20 20]/DIDAZ_SCRAP_ID(s2)>>"},
};
const std::string markedAnnots = "[10 0 R 11 0 R 12 0 R 13 0 R]";

// The source box is 100 by 100 and the target 200 by 100 with its corner at (50, 50), so x becomes
// 2x + 50 and y becomes y + 50. The square [10 10 20 20] must end as [70 60 90 70].
TEST(AnnotMove, MarkedAnnotationsMapBetweenBoxes) {
  for (bool reversed : {false, true}) {
    Managed m(markedAnnots, marked);
    GString s1("s1");
    GList found;
    EXPECT_EQ(m.mgr.GetMarkedAnnots(1, "DIDAZ_SCRAP_ID", &s1, &found), 3);
    double from[4] = {0, 0, 100, 100}, to[4] = {50, 50, 250, 150};
    // The second pass gives the source box with its corners swapped and expects the same numbers,
    // so the order of the corners must not mirror the annotations. The comma keeps both swaps
    // under the one condition.
    if (reversed) std::swap(from[0], from[2]), std::swap(from[1], from[3]);
    EXPECT_EQ(m.mgr.MoveMarkedAnnots(1, "DIDAZ_SCRAP_ID", &s1, from, to), 3);
    Annots *list = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
    Annot *sq = list->getAnnot(0);
    EXPECT_DOUBLE_EQ(sq->getXMin(), 70);
    EXPECT_DOUBLE_EQ(sq->getYMin(), 60);
    EXPECT_DOUBLE_EQ(sq->getXMax(), 90);
    EXPECT_DOUBLE_EQ(sq->getYMax(), 70);
    Object d, bs, w;
    m.fetch(10).copy(&d);
    ASSERT_TRUE(d.dictLookup("BS", &bs)->isDict());
    // Lengths without a direction scale by the root mean square of the two factors: sqrt((2 * 2 +
    // 1 * 1) / 2) = 1.5811, and 2 * 1.5811 = 3.162.
    EXPECT_NEAR(bs.dictLookup("W", &w)->getNum(), 3.162, 1e-3);
    Object ft;
    m.fetch(11).copy(&ft);
    // The same factor applies to the font size: 12 * 1.5811 = 18.97.
    EXPECT_NEAR(list->getAnnot(1)->getFontSize(ft.getDict()), 18.97, 1e-2);
    Object ink;
    m.fetch(12).copy(&ink);
    double pts[4];
    // The result counts points, not numbers: 2 points fill the four values of pts. The ends (0, 0)
    // and (100, 100) map to (50, 50) and (250, 150).
    ASSERT_EQ(list->getAnnot(2)->getPathPoints(ink.getDict(), 0, pts), 2);
    EXPECT_DOUBLE_EQ(pts[0], 50);
    EXPECT_DOUBLE_EQ(pts[1], 50);
    EXPECT_DOUBLE_EQ(pts[2], 250);
    EXPECT_DOUBLE_EQ(pts[3], 150);
    // Another mark stays where it was.
    EXPECT_DOUBLE_EQ(list->getAnnot(3)->getXMin(), 10);
    m.save();
  }
}

// The first subtitle's points of the Screen's parsed rendition.
std::string parsedPoints(Annot *a) {
  LinkAction *act = a->getAction("/");
  // The kind is tested before the cast below, since the static_cast itself checks nothing.
  if (!act || act->getKind() != actionRendition) return "no action";
  Rendition *r = static_cast<LinkRendition *>(act)->getRendition();
  if (!r || r->getNumSubtitles() == 0) return "none";
  MediaSubtitleInfo *s = r->getSubtitle(0);
  std::string out;
  // x and y alternate, so there are two numbers for each point. A subtitle without points gives an
  // empty string, which differs from "none" for a rendition without subtitles.
  for (int k = 0; k < 2 * s->getNumPoints(); ++k) out += (k ? " " : "") + std::to_string((int)s->getPoints()[k]);
  return out;
}

// Each case compares the parsed subtitle in memory with the array the rendition stores, as the two
// are updated separately. In the damaged case the parser drops the 5, so parsed subtitle 0 is
// stored entry 1: the parsed points move while the stored array must not.
TEST(AnnotMove, ScreenSubtitleAreasMoveWithTheScreen) {
  // (x, y) maps to (2x + 50, y + 50).
  struct Case {
    const char *name;
    std::string subtitles;
    const char *parsed; // first subtitle in memory afterwards
    const char *stored; // first entry's QuadPoints as the rendition holds them
  };
  const Case cases[] = {
      {"two subtitles", "[<</Range[0 10]/QuadPoints[10 20 30 20 30 10 10 10]/Title(a)>> <</Range[10 20]>>]",
       "70 70 110 70 110 60 70 60", "70. 70. 110. 70. 110. 60. 70. 60."},
      // Entries the parser passes over: the stored array no longer lines up
      // and is left alone.
      {"damaged array", "[5 <</Range[0 10]/QuadPoints[10 20 30 20 30 10 10 10]>>]", "70 70 110 70 110 60 70 60",
       "unchanged"},
      // Too few points to be an area: kept as they were.
      {"short points", "[<</Range[0 10]/QuadPoints[1 2 3]>>]", "", "1 2 3"},
      {"no subtitles", "[]", "none", "unchanged"},
      {"not an array", "7", "none", "unchanged"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objects = mtest::screenRendition(c.subtitles);
    objects[10] = "<</Type/Annot/Subtype/Screen/Rect[0 0 100 100]/QuadPoints[0 100 100 100 100 0 0 0]"
                  "/A 40 0 R/DIDAZ_SCRAP_ID(s1)>>";
    Managed m("[10 0 R]", objects);
    GString s1("s1");
    double from[4] = {0, 0, 100, 100}, to[4] = {50, 50, 250, 150};
    // Taken before the move and read again after it, so parsedPoints() looks at the annotation
    // that was already live when the areas changed.
    Annot *screen = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0);
    // The subtitles on the Screen's page, as a player sees them.
    m.mgr.RefreshPageNo();
    ASSERT_EQ(m.mgr.MoveMarkedAnnots(1, "DIDAZ_SCRAP_ID", &s1, from, to), 1);
    EXPECT_EQ(parsedPoints(screen), c.parsed);
    // The Screen's own quadrilateral, not the subtitles'.
    Object d, qp, rend, subs, first, v;
    m.fetch(10).copy(&d);
    EXPECT_EQ(mtest::numbersOf(*d.dictLookup("QuadPoints", &qp)), "50. 150. 250. 150. 250. 50. 50. 50.");
    m.fetch(41).copy(&rend);
    rend.dictLookupNF("DIDAZ_SUBTITLES", &subs);
    // The word "unchanged" is a marker, not a dump: it means that the rendition's entry still
    // leads to object 44. In the other cases the rendition must hold an array directly, which is
    // why the entry is looked up without following it.
    if (std::string(c.stored) == "unchanged") {
      EXPECT_EQ(mtest::memoryNumber(subs), 44);
    } else {
      ASSERT_TRUE(subs.isArray());
      ASSERT_TRUE(subs.arrayGet(0, &first)->isDict());
      EXPECT_EQ(mtest::numbersOf(*first.dictLookup("QuadPoints", &qp)), c.stored);
      // Other entries stay as they were.
      EXPECT_TRUE(first.dictLookup("Range", &v)->isArray());
    }
    m.save();
  }
}

// The scale divides by the size of the source box, so a box without height, or without any size,
// cannot be mapped and must move nothing. The calls for pages 2 and 3 get a usable mark, and the
// one for page 2 usable boxes, so their 0 comes from the page.
TEST(AnnotMove, EmptyOrMissingBoxesMoveNothing) {
  Managed m(markedAnnots, marked);
  GString s1("s1");
  double flat[4] = {0, 0, 100, 0}, point[4] = {5, 5, 5, 5}, to[4] = {0, 0, 10, 10};
  EXPECT_EQ(m.mgr.MoveMarkedAnnots(1, "DIDAZ_SCRAP_ID", &s1, flat, to), 0);
  EXPECT_EQ(m.mgr.MoveMarkedAnnots(1, "DIDAZ_SCRAP_ID", &s1, point, to), 0);
  EXPECT_EQ(m.mgr.MoveMarkedAnnots(2, "DIDAZ_SCRAP_ID", &s1, to, to), 0);
  GList found;
  EXPECT_EQ(m.mgr.GetMarkedAnnots(3, "DIDAZ_SCRAP_ID", &s1, &found), 0);
  Annot *sq = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0);
  EXPECT_DOUBLE_EQ(sq->getXMin(), 10);
  // A refused move must not ask for a redraw either.
  EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), 0);
}

// The annotations named in the order come first, and the rest follow in their former order: 12 and
// 7 give 12 7 9 15. A number given twice counts once, as in the third case, and an order with no
// number from the page leaves it as it was.
TEST(AnnotMove, TabOrder) {
  const std::map<int, std::string> objects = {{7, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]>>"},
                                              {9, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]>>"},
                                              {12, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]>>"},
                                              {15, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]>>"},
                                              {20, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]>>"}};
  struct Case {
    std::vector<int> order;
    const char *result;
  };
  const Case cases[] = {
      {{12, 7}, "12 7 9 15 "},
      {{15}, "15 7 9 12 "},
      // 20 is not on the page: it is not linked in.
      {{20, 9, 9}, "9 7 12 15 "},
      {{20}, "7 9 12 15 "},
  };
  for (const Case &c : cases) {
    Managed m("[7 0 R 9 0 R 12 0 R 15 0 R]", objects);
    std::vector<int> order = c.order;
    m.mgr.SetTabOrder(1, order.data(), (int)order.size());
    // The list in memory and the stored array must agree, or the order would change when the file
    // is opened again.
    EXPECT_EQ(nums(m, 1), c.result);
    EXPECT_EQ(stored(m, 1), c.result);
  }
}

// A note with a pop-up and two replies, one of which has a pop-up of its
// own, on page 1 of two.
std::string twoPages(const std::string &more = "") {
  // The pages are objects 3 and 4, as stored() expects. The text in more goes inside page 1's
  // array and so needs its leading space. Objects 16 and 17 are in every such document but are on
  // the page only when more names them.
  return PdfBuilder::documentWith(
      2, "",
      {{3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R" + more +
               "]>>"},
       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"},
       {10, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/Popup 11 0 R/P 3 0 R>>"},
       {11, "<</Type/Annot/Subtype/Popup/Rect[30 30 90 90]/Parent 10 0 R/P 3 0 R>>"},
       {12, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/Popup 14 0 R/P 3 0 R>>"},
       {13, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/P 3 0 R>>"},
       {14, "<</Type/Annot/Subtype/Popup/Rect[30 30 90 90]/Parent 12 0 R/P 3 0 R>>"},
       {15, "<</Type/Annot/Subtype/Square/Rect[0 0 20 20]/P 3 0 R>>"},
       // A loop of replies.
       {16, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 17 0 R>>"},
       {17, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 16 0 R>>"}});
}

// Moving note 10 takes its pop-up 11, reply 12 with pop-up 14, and reply 13 along, five in all,
// while the unrelated square 15 stays.
TEST(AnnotMove, ToAnotherPageWithPopupsAndReplies) {
  Managed m(Managed::Bytes{twoPages()});
  // MoveToPage gets an index and a target page but no source page, so the page must be locked
  // first: the index counts within the locked page's annotations.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
  // Its own page changes nothing.
  EXPECT_EQ(m.mgr.MoveToPage(0, 1), 0);
  // The document has two pages, so page 3 is refused.
  EXPECT_EQ(m.mgr.MoveToPage(0, 3), 0);
  EXPECT_EQ(m.mgr.MoveToPage(0, 2), 5);
  m.mgr.UnlockAnnotsInPage();
  EXPECT_EQ(nums(m, 1), "15 ");
  // Each annotation is followed by its own pop-up before the next reply is added, which puts 14
  // ahead of 13 although page 1 listed them the other way round.
  EXPECT_EQ(stored(m, 2), "10 11 12 14 13 ");
  for (int n : {10, 11, 12, 13, 14}) {
    Object d, p;
    m.fetch(n).copy(&d);
    d.dictLookupNF("P", &p);
    // Every moved annotation must name object 4, the new page, as its /P, whether as a reference
    // or as a pointer to the object in memory.
    EXPECT_EQ(p.isRef() ? p.getRefNum() : p.isPtr() ? p.getPtrNum() : 0, 4) << n;
  }
  EXPECT_EQ(m.file->doc->getCatalog()->getPage(2)->getAnnotList(nullptr, 0, 1)->getAnnot(0)->getPageNum(), 2);
  // The last one leaves page 1 without /Annots.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  // Only the square is left on page 1, so index 0 now means object 15.
  EXPECT_EQ(m.mgr.MoveToPage(0, 2), 1);
  m.mgr.UnlockAnnotsInPage();
  EXPECT_EQ(stored(m, 1), "none");
  m.save();
}

TEST(AnnotMove, LoopsOfRepliesEnd) {
  Managed m(Managed::Bytes{twoPages(" 16 0 R 17 0 R")});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 8);
  // Index 6 is object 16, after the six from 10 to 15. Objects 16 and 17 answer each other, so a
  // walk over replies that did not remember where it had been would never end; each one must move
  // exactly once.
  EXPECT_EQ(m.mgr.MoveToPage(6, 2), 2);
  m.mgr.UnlockAnnotsInPage();
  EXPECT_EQ(stored(m, 2), "16 17 ");
}

// The result counts the annotations whose /P had to change. It is 0 while they all name their
// page, and 1 for the second document, where object 11 names object 1 and object 10 is right
// already.
TEST(AnnotMove, PageReferencesRepaired) {
  Managed m(Managed::Bytes{twoPages()});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
  EXPECT_EQ(m.mgr.FixAnnotPageRef(), 0);
  m.mgr.UnlockAnnotsInPage();
  Managed other("[10 0 R 11 0 R]", {{10, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/P 3 0 R>>"},
                                    {11, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/P 1 0 R>>"}});
  ASSERT_EQ(other.mgr.LockAnnotsInPage(1), 2);
  EXPECT_EQ(other.mgr.FixAnnotPageRef(), 1);
  other.mgr.UnlockAnnotsInPage();
  Object d, p;
  other.fetch(11).copy(&d);
  EXPECT_TRUE(d.dictLookupNF("P", &p)->isRef() && p.getRefNum() == 3);
}

} // namespace
