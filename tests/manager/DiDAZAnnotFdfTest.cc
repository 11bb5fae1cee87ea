// FDF exchange of annotations: what an export writes (pages, names,
// pop-ups, replies, default kinds), what an import adds or merges, and
// loops of replies that end.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GHash.h"
#include "util/GList.h"

namespace {

using mtest::Managed;
using zztest::PdfBuilder;

// Writes what the exports have put into w to a memory buffer and parses those bytes as an FDF, so
// the tests check the file a reader would get. Call it after the exports.
std::unique_ptr<FDFDoc> written(XZoFDFWriter &w) {
  w.SetBuffer(new XBuffer(0u, 4096u));
  EXPECT_EQ(w.Write(), 0);
  XBuffer *b = w.GetBuffer();
  auto fdf = std::make_unique<FDFDoc>(
      zztest::memStream(std::string(static_cast<const char *>(b->GetData()), b->GetLength())), nullptr);
  EXPECT_TRUE(fdf->isOk());
  return fdf;
}

// An FDF whose /Annots are the given objects (numbered from 2).
std::unique_ptr<FDFDoc> fdfOf(const std::map<int, std::string> &annots) {
  PdfBuilder b;
  std::string refs;
  // Everything in the map lands in /Annots, helper objects such as streams and border dictionaries
  // included. The map is sorted, so getAnnot(0) is the lowest number. Number 1 is taken by the
  // root.
  for (const auto &[num, body] : annots) refs += std::to_string(num) + " 0 R ";
  b.addObject("<</FDF<</Annots[" + refs + "]>>>>", 1);
  for (const auto &[num, body] : annots) b.addObject(body, num);
  std::string bytes = b.finishClassic("/Root 1 0 R");
  // The new header has the same eight characters as the one it replaces, so the offsets in the
  // cross-reference table stay right.
  bytes.replace(0, 8, "%FDF-1.2");
  auto fdf = std::make_unique<FDFDoc>(zztest::memStream(bytes), nullptr);
  EXPECT_TRUE(fdf->isOk());
  return fdf;
}

// The value of a key as text, with references resolved: a string as it is, a name with its slash,
// an integer in digits, "-" for a missing key and "?" for other types. The slash keeps the name /x
// apart from the string (x).
std::string str(Object &d, const char *key) {
  Object v;
  if (d.dictLookup(key, &v)->isString()) return v.getString()->getCString();
  if (v.isName()) return std::string("/") + v.getName();
  if (v.isInt()) return std::to_string(v.getInt());
  return v.isNull() ? "-" : "?";
}

// One line per FDF annotation: subtype, Page, NM, IRT, and whether it has
// AP, P, Popup and Parent.
std::string fdfList(FDFDoc *fdf) {
  std::string s;
  FDFAnnots *a = fdf->getAnnots();
  for (int i = 0; a && i < a->getNumAnnots(); ++i) {
    Object d, v;
    a->getAnnot(i)->getObject(&d);
    // IRT prints as a name such as "n1" only if the FDF holds it as a string; a reference to the
    // parent's dictionary would print "?".
    s += str(d, "Subtype") + " " + str(d, "Page") + " " + str(d, "NM") + " " + str(d, "IRT");
    for (const char *k : {"AP", "P", "Popup", "Parent"}) {
      // The lookup leaves references unresolved, so a key counts as present even if its target is
      // missing.
      if (!d.dictLookupNF(k, &v)->isNull()) s += std::string(" ") + k;
    }
    s += "\n";
  }
  return s;
}

// Has to stay above thread, which copies it while the file's constants are initialized in order of
// definition.
const std::string ap = PdfBuilder::streamBody("/BBox[0 0 20 20]", "0 g");

// A note with a pop-up, a reply and a reply to the reply, a link, a
// stamp, a widget and a file attachment.
const std::map<int, std::string> thread = {
    {10, "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(n1)/Contents(note)/Popup 11 0 R/AP<</N 20 0 R>>/P 3 0 R>>"},
    {11, "<</Type/Annot/Subtype/Popup/Rect[40 40 90 90]/Parent 10 0 R/P 3 0 R>>"},
    {12, "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(r1)/Contents(first)/IRT 10 0 R/BS 21 0 R>>"},
    {13, "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(r2)/Contents(second)/IRT 12 0 R>>"},
    {14, "<</Type/Annot/Subtype/Link/Rect[0 0 5 5]>>"},
    {15, "<</Type/Annot/Subtype/Stamp/Rect[0 0 5 5]/Name/Draft>>"},
    {16, "<</Type/Annot/Subtype/Widget/FT/Tx/T(t)/Rect[0 0 5 5]>>"},
    {17, "<</Type/Annot/Subtype/FileAttachment/Rect[0 0 5 5]>>"},
    {20, ap},
    {21, "<</W 3/S/D>>"},
};
// Index exports count from 0 in this order: 0 is the note, 1 its pop-up, 2 and 3 the replies, 4
// the link. Objects 20 and 21 are merely referred to and are not annotations of the page.
const std::string threadAnnots = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R]";

// With no subtype set, the link, stamp, widget and file attachment stay out, and the note is
// written without its AP and P. The page is 1 in the call but 0 in the FDF.
TEST(AnnotFdf, PageExportsWithAndWithoutPopupsAndReplies) {
  struct Case {
    int replies, popups;
    const char *list;
  };
  const Case cases[] = {
      {0, 0, "/Text 0 n1 -\n"},
      {0, 1, "/Text 0 n1 - Popup\n/Popup 0 - - Parent\n"},
      {1, 0, "/Text 0 n1 -\n/Text 0 r1 n1\n/Text 0 r2 r1\n"},
      {1, 1, "/Text 0 n1 - Popup\n/Popup 0 - - Parent\n/Text 0 r1 n1\n/Text 0 r2 r1\n"},
  };
  for (const Case &c : cases) {
    Managed m(threadAnnots, thread);
    XZoFDFWriter w(nullptr);
    // The note counts one, its pop-up one more and the two replies two more, so both flags
    // together give 1 + 1 + 2 = 4. The second reply answers the first, not the note, so the export
    // has to follow the thread down.
    EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(1, &w, c.replies, c.popups, nullptr), 1 + c.popups + 2 * c.replies);
    auto fdf = written(w);
    EXPECT_EQ(fdfList(fdf.get()), c.list) << c.replies << c.popups;
    // No page stays current after the call.
    EXPECT_EQ(m.mgr.lockedPage, 1);
  }
}

TEST(AnnotFdf, ExportedLinksPointBetweenNoteAndPopupAndBordersGoInline) {
  Managed m(threadAnnots, thread);
  XZoFDFWriter w(nullptr);
  // Page 0 gives the same four annotations here as page 1 does with both flags set.
  EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(0, &w, 1, 1, nullptr), 4);
  auto fdf = written(w);
  FDFAnnots *list = fdf->getAnnots();
  Object note, popup, parent, bs, width;
  // Goes from the note to its pop-up and back through Parent, which must end at the note's name n1
  // again.
  list->getAnnot(0)->getObject(&note)->dictLookup("Popup", &popup);
  ASSERT_TRUE(popup.isDict());
  EXPECT_TRUE(popup.dictLookup("Parent", &parent)->isDict());
  EXPECT_EQ(str(parent, "NM"), "n1");
  Object reply;
  list->getAnnot(2)->getObject(&reply);
  // The reply is third, after the note and the pop-up. Its border style was the reference 21 0 R
  // in the page; the unresolved lookup proves that the dictionary itself was written in its place.
  ASSERT_TRUE(reply.dictLookupNF("BS", &bs)->isDict());
  EXPECT_TRUE(bs.dictLookup("W", &width)->isInt() && width.getInt() == 3);
}

TEST(AnnotFdf, IndexExportsAndSubtypeSets) {
  Managed m(threadAnnots, thread);
  {
    // A reply alone is not written.
    XZoFDFWriter w(nullptr);
    int idx[] = {2};
    EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(1, idx, 1, &w, 0, 0, nullptr), 0);
  }
  {
    // Indexes take any kind, in their order; bad indexes are passed over.
    XZoFDFWriter w(nullptr);
    // 4 is the link, which a page export without a set leaves out, and 0 is the note. 99 lies past
    // the eight annotations and -1 before them, so two are written, link first.
    int idx[] = {4, 99, 0, -1};
    EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(1, idx, 4, &w, 0, 0, nullptr), 2);
    EXPECT_EQ(fdfList(written(w).get()), "/Link 0 - -\n/Text 0 n1 -\n");
  }
  {
    XZoFDFWriter w(nullptr);
    // The file has a single page, so page 2 yields nothing even for an index that page 1 has.
    int idx[] = {0};
    EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(2, idx, 1, &w, 0, 0, nullptr), 0);
  }
  // The hash owns its keys, hence the new strings. A set replaces the default kinds, so the stamp
  // is written and the note is not. Naming Popup in it does not bring the pop-up in while the
  // pop-up flag is 0.
  GHash set(true);
  set.add(new GString("Stamp"), 1);
  set.add(new GString("Popup"), 1);
  XZoFDFWriter w(nullptr);
  EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(1, &w, 0, 0, &set), 1);
  EXPECT_EQ(fdfList(written(w).get()), "/Stamp 0 - -\n");
}

TEST(AnnotFdf, ReplyLoopsAreWrittenOnce) {
  // 12 and 13 answer each other; 13 also answers itself through 14.
  Managed m("[10 0 R 12 0 R 13 0 R 14 0 R]", {{10, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(n)>>"},
                                              {12, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(a)/IRT 13 0 R>>"},
                                              {13, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(b)/IRT 12 0 R>>"},
                                              {14, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(c)/IRT 14 0 R>>"}});
  // This export takes annotation pointers instead of a page number, so the test locks the page
  // itself before collecting them and unlocks it when done.
  m.mgr.LockAnnotsInPage(1);
  GList list;
  list.append(m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(1));
  list.append(m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(3));
  XZoFDFWriter w(nullptr);
  // The list holds a (index 1) and c (index 3), and b joins as a reply to a. Although a answers b
  // in turn and c answers itself, the count is 3 and no annotation appears twice.
  EXPECT_EQ(m.mgr.FDF_ExportAnnots(&list, &w, 1, 1, 1), 3);
  EXPECT_EQ(fdfList(written(w).get()), "/Text 0 b a\n/Text 0 c c\n/Text 0 a b\n");
  m.mgr.UnlockAnnotsInPage();
}

// What the page holds, one line per annotation: subtype, NM, Contents, the
// rectangle's first corner, and the NM its IRT, Popup or Parent names.
std::string pageList(Managed &m) {
  std::string s;
  Annots *list = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    Object d, r, x, y;
    list->getAnnot(i)->getObject(&d);
    s += str(d, "Subtype") + " " + str(d, "NM") + " " + str(d, "Contents");
    if (d.dictLookup("Rect", &r)->isArray()) {
      // Coordinates are cut to whole numbers, and it is the corner stored first, whether or not it
      // is the lower left.
      s += " " + std::to_string((int)r.arrayGet(0, &x)->getNum()) + "," +
           std::to_string((int)r.arrayGet(1, &y)->getNum());
    }
    for (const char *k : {"IRT", "Popup", "Parent"}) {
      Object v;
      // In a page these keys must lead to a dictionary, unlike the IRT strings of an FDF; a key
      // that does not is left out of the line. "Popup=-" means that the pop-up is there but has no
      // NM.
      if (d.dictLookup(k, &v)->isDict()) s += std::string(" ") + k + "=" + str(v, "NM");
    }
    s += "\n";
  }
  return s;
}

// The two lists differ in how replies name their parents: the FDF carries names, and the import
// has to turn them back into references to the new objects. The fresh page starts empty, so its
// four lines all come from the import.
TEST(AnnotFdf, ExportThenImportIntoAFreshCopyRestoresTheThread) {
  Managed source(threadAnnots, thread);
  XZoFDFWriter w(nullptr);
  EXPECT_EQ(source.mgr.FDF_ExportAnnotsInPage(1, &w, 1, 1, nullptr), 4);
  auto fdf = written(w);
  Managed fresh("[]", {});
  EXPECT_EQ(fresh.mgr.FDF_ImportAnnots(fdf->getAnnots(), 1, 1, 0, 0, -1, nullptr), 4);
  EXPECT_EQ(pageList(fresh), "/Text n1 note 10,10 Popup=-\n"
                             "/Popup - - 40,40 Parent=n1\n"
                             "/Text r1 first 10,10 IRT=n1\n"
                             "/Text r2 second 10,10 IRT=r1\n");
  // The note regained its appearance; the import left the page current.
  Object note, apd;
  fresh.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0)->getObject(&note);
  EXPECT_TRUE(note.dictLookup("AP", &apd)->isDict());
  fresh.save();
}

// Object 10 shares the name n1 with the FDF's square. Without replace the import returns 0 and
// leaves the old text; with it the call returns 10, the number of the annotation merged into. T
// stays "me" in both runs, as the FDF has no such key to put over it.
TEST(AnnotFdf, ImportMergesByNameOnlyWithReplace) {
  auto fdf = fdfOf({{2, "<</Subtype/Square/Page 0/NM(n1)/Contents(new)/Rect[1 1 50 50]/AP 3 0 R/BS 4 0 R>>"},
                    {3, ap},
                    {4, "<</W 5>>"}});
  for (int replace : {0, 1}) {
    Managed m("[10 0 R]", {{10, "<</Type/Annot/Subtype/Square/Rect[10 10 30 30]/NM(n1)/Contents(old)/T(me)>>"}});
    EXPECT_EQ(m.mgr.FDF_ImportAnnot(fdf->getAnnots()->getAnnot(0), replace, 0, -1, 1), replace ? 10 : 0);
    Object d, bs, w, apd;
    m.fetch(10).copy(&d);
    EXPECT_EQ(str(d, "Contents"), replace ? "new" : "old");
    EXPECT_EQ(str(d, "T"), "me");
    EXPECT_EQ(m.mgr.lockedPage, 1);
    if (!replace) continue;
    ASSERT_TRUE(d.dictLookup("BS", &bs)->isDict());
    EXPECT_EQ(bs.dictLookup("W", &w)->getNum(), 5);
    // The FDF's appearance reference is not taken; one is drawn.
    EXPECT_TRUE(d.dictLookup("AP", &apd)->isDict());
    // The page's own annotation object must follow the change, not just the dictionary: it keeps
    // number 10, and its right edge moves from 30 to the 50 of the new rectangle.
    Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0);
    EXPECT_EQ(a->getRef().num, 10);
    EXPECT_DOUBLE_EQ(a->getXMax(), 50);
    m.save();
  }
}

// Four of the nine entries arrive: x, c with its pop-up, and y. The reply z is dropped because no
// annotation is named "nobody", p and q wait for each other, s waits for itself, and page 5 does
// not exist.
TEST(AnnotFdf, ImportPlacesRepliesPopupsAndChainsAfter) {
  auto fdf = fdfOf({
      {2, "<</Subtype/Text/Page 0/NM(x)/Rect[0 0 20 20]>>"},
      {3, "<</Subtype/Text/Page 0/NM(y)/Rect[0 0 20 20]/IRT(x)>>"},
      {4, "<</Subtype/Text/Page 0/NM(z)/Rect[0 0 20 20]/IRT(nobody)>>"},
      {5, "<</Subtype/Circle/Page 0/NM(c)/Rect[0 0 20 20]>>"},
      {6, "<</Subtype/Popup/Page 0/Rect[0 0 20 20]/Parent 5 0 R>>"},
      // Loops of replies and a reply to itself: never imported, no hang.
      {7, "<</Subtype/Text/Page 0/NM(p)/Rect[0 0 20 20]/IRT(q)>>"},
      {8, "<</Subtype/Text/Page 0/NM(q)/Rect[0 0 20 20]/IRT(p)>>"},
      {9, "<</Subtype/Text/Page 0/NM(s)/Rect[0 0 20 20]/IRT(s)>>"},
      // Off the document's pages.
      {11, "<</Subtype/Square/Page 5/NM(far)/Rect[0 0 20 20]>>"},
  });
  Managed m("[5 0 R 6 0 R]", {{5, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/NM(five)>>"},
                              {6, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/NM(six)>>"}});
  // The 5 is the object number of the square "five", so the new annotations go between it and
  // "six". Replies come after the others: y follows the circle and its pop-up although it stands
  // before them in the FDF.
  EXPECT_EQ(m.mgr.FDF_ImportAnnots(fdf->getAnnots(), 1, 1, 0, 0, 5, nullptr), 4);
  EXPECT_EQ(pageList(m), "/Square five - 0,0\n"
                         "/Text x - 0,0\n"
                         "/Circle c - 0,0 Popup=-\n"
                         "/Popup - - 0,0 Parent=c\n"
                         "/Text y - 0,0 IRT=x\n"
                         "/Square six - 0,0\n");
  m.save();
  // Without replies and pop-ups, and only circles.
  Managed only("[]", {});
  GHash circles(true);
  circles.add(new GString("Circle"), 1);
  // With both flags off and a set of circles, x is left out by its kind and the pop-up by its
  // flag, so the circle's line shows no Popup key.
  EXPECT_EQ(only.mgr.FDF_ImportAnnots(fdf->getAnnots(), 0, 0, 0, 0, -1, &circles), 1);
  EXPECT_EQ(pageList(only), "/Circle c - 0,0\n");
}

TEST(AnnotFdf, AnOpenPageLockStaysWithItsPage) {
  Managed m(threadAnnots, thread);
  // The lock returns the number of annotations on the page, here all eight of threadAnnots,
  // whatever their kind.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 8);
  XZoFDFWriter w(nullptr);
  // The same thread holds the page lock: the call runs and keeps it.
  EXPECT_EQ(m.mgr.FDF_ExportAnnotsInPage(1, &w, 0, 0, nullptr), 1);
  EXPECT_EQ(m.mgr.lockedPage, 1);
  EXPECT_EQ(m.mgr.GetNumAnnots(), 8);
  EXPECT_EQ(m.mgr.UnlockAnnotsInPage(), 1);
  // Without a list or an annotation there is nothing to import, and both calls report 0.
  EXPECT_EQ(m.mgr.FDF_ImportAnnots(nullptr, 1, 1, 0, 0, -1, nullptr), 0);
  EXPECT_EQ(m.mgr.FDF_ImportAnnot(nullptr, 0, 0, -1, 1), 0);
}

// The source mixes direct values with references of several kinds, to show which keys survive a
// copy that may not carry object numbers from one file into another.
TEST(AnnotFdf, CopyFollowsNoReference) {
  zztest::AnnotDoc d("[]", {{10, "<</A[1 2 0 R (s) 3 0 R]/B 2 0 R/BS 11 0 R/BE 12 0 R/S 13 0 R/N/x>>"},
                            {11, "<</W 2/Next 10 0 R>>"},
                            {12, "7"},
                            {13, ap}});
  Object src, out, v, e;
  d.xref()->fetch(10, 0, &src);
  DiDAZAnnotManager::CopyFDFObjectRecursive(src, nullptr, &out);
  ASSERT_TRUE(out.isDict());
  // B and S go because they are references, S even though its target is a stream. BS is the
  // exception and is resolved, as it leads to a dictionary; BE leads to the number 7 and goes too.
  EXPECT_EQ(out.dictGetLength(), 3); // A, BS, N
  ASSERT_TRUE(out.dictLookup("A", &v)->isArray());
  EXPECT_EQ(v.arrayGetLength(), 4);
  // References in an array turn into null instead of vanishing, so the length stays 4 and later
  // elements keep their index.
  EXPECT_TRUE(v.arrayGet(1, &e)->isNull());
  ASSERT_TRUE(out.dictLookup("BS", &v)->isDict());
  // W is left. Next refers back to object 10 and is dropped, so the copy cannot run in a circle.
  EXPECT_EQ(v.dictGetLength(), 1);
  EXPECT_TRUE(out.dictLookup("N", &v)->isName("x"));
}

} // namespace
