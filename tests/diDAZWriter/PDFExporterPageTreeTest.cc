// Page tree editing as the page editor drives it: inserting, removing,
// moving and duplicating pages, what a moved page keeps of its old parents,
// the balance check and the rebuild, and damaged trees.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace {

using zztest::PdfBuilder;

// The shape of the tree below a node: its /Count, then its node kids in
// brackets ("21[10 10 1]"); "!" where a node mixes pages and nodes.
std::string shape(XRef *x, Object &node, int depth = 0) {
  Object count, kids;
  // The depth limit ends the walk in trees whose /Kids loop back to an ancestor.
  if (depth > 10 || !node.isDict()) return "?";
  node.dictLookup("Count", &count);
  // This is the recorded /Count, not a tally of the kids, so a count that an edit forgot to update
  // shows up in the string.
  std::string s = count.isInt() ? std::to_string(count.getInt()) : "?";
  if (!node.dictLookup("Kids", &kids)->isArray()) return s + "(no kids)";
  std::string inner;
  int pages = 0, nodes = 0;
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object kid;
    kids.arrayGet(i, &kid);
    // The /Type decides. Whatever is not a /Pages dictionary counts as a page here, including a
    // null or damaged kid.
    if (kid.isDict("Pages")) {
      ++nodes;
      inner += (inner.empty() ? "" : " ") + shape(x, kid, depth + 1);
    } else {
      ++pages;
    }
  }
  // A mixed node drops the text of its kids, so "!" can never be mistaken for a regular shape.
  if (nodes && pages) return s + "!";
  return nodes ? s + "[" + inner + "]" : s;
}

// Starts at the document's root object and reads through the XRef, so edits show before anything
// is saved.
std::string shapeOf(PDFDoc *doc) {
  XRef *x = doc->getXRef();
  Object cat, pages;
  x->fetch(x->getRootNum(), x->getRootGen(), &cat)->dictLookup("Pages", &pages);
  return shape(x, pages);
}

// Parses saved bytes afresh, which shows what was really written and not what the open document
// remembers.
std::string shapeOf(const std::string &bytes) {
  auto doc = wtest::openBytes(bytes);
  return shapeOf(doc.get());
}

// The position counts the pages in front of the new one and is clamped: 0 and -7 put it first, 3
// and 99 put it last of three. The new page joins the flat root, whose count goes from 3 to 4.
TEST(ExporterPageTree, InsertingAtTheEnds) {
  struct Case {
    int after;
    const char *markers;
  } const cases[] = {
      {0, "new p1 p2 p3"}, {-7, "new p1 p2 p3"}, {1, "p1 new p2 p3"}, {3, "p1 p2 p3 new"}, {99, "p1 p2 p3 new"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    stest::Edited e(stest::pagesDocument(3));
    ASSERT_EQ(stest::insertEmptyPage(e, c.after), 1);
    EXPECT_EQ(stest::pageMarkers(e.doc()), c.markers);
    EXPECT_EQ(shapeOf(e.doc()), "4");
    std::string whole;
    // Both results of a save are reopened, as an edit can look right in memory and still be
    // written incompletely.
    EXPECT_EQ(stest::pageMarkers(e.save(&whole)), c.markers);
    EXPECT_EQ(stest::pageMarkers(whole), c.markers);
  }
}

// A node that loses its last page has to go as well: the shape becomes "2[2]", not "2[2 0]". The
// count of the root falls along with that of the node.
TEST(ExporterPageTree, RemovingTheOnlyPageOfANode) {
  stest::Edited e(stest::nestedDocument("", ""));
  ASSERT_EQ(shapeOf(e.doc()), "3[2 1]");
  ASSERT_EQ(e.ex().RemovePageObjFromCatalog(3), 1);
  EXPECT_EQ(shapeOf(e.doc()), "2[2]");
  EXPECT_EQ(stest::pageMarkers(e.doc()), "p1 p2");
  ASSERT_EQ(e.ex().RemovePageObjFromCatalog(1), 1);
  EXPECT_EQ(shapeOf(e.doc()), "1[1]");
  // The last page stays.
  EXPECT_EQ(e.ex().RemovePageObjFromCatalog(1), 0);
  EXPECT_EQ(stest::pageMarkers(e.save()), "p2");
}

// Linking or unlinking needs the page's slot in its parent's /Kids. When the parent does not list
// the page there is no slot, and the call has to fail before it changes any count.
TEST(ExporterPageTree, PagesThatCannotBeLinkedChangeNothing) {
  // Page 2 names a parent that does not list it.
  stest::Edited e(stest::pagesDocument(
      3, {{4, "<</Type/Page/Parent 9 0 R/ZZ(p2)/Contents 1002 0 R>>"}, {9, "<</Type/Pages/Kids[]/Count 5>>"}}));
  ASSERT_EQ(stest::pageMarkers(e.doc()), "p1 p2 p3");
  const int records = e.writer()->GetNumPDObj();
  EXPECT_EQ(stest::insertEmptyPage(e, 2), 0);
  EXPECT_EQ(e.ex().RemovePageObjFromCatalog(2), 0);
  EXPECT_EQ(e.doc()->getNumPages(), 3);
  Object node, count;
  e.xref()->fetch(9, 0, &node)->dictLookup("Count", &count);
  // The count of the named parent is still 5, so no count was raised or lowered ahead of the
  // failure.
  EXPECT_EQ(count.getInt(), 5);
  EXPECT_EQ(e.writer()->GetNumPDObj(), records + 1); // the page made for the insert
  EXPECT_EQ(shapeOf(e.doc()), "3");
}

// Twenty pages directly under the root still pass, and 21 do not. A rebuild groups pages by ten,
// then groups the groups by ten while there are too many: 21 pages make 3 nodes under the root,
// while 250 make 25 nodes that are gathered into 100, 100 and 50.
TEST(ExporterPageTree, BalanceAndRebuild) {
  struct Case {
    int pages;
    const char *before;
    const char *after;
  } const cases[] = {
      {20, "20", "20"},
      {21, "21", "21[10 10 1]"},
      {250, "250", "250[100[10 10 10 10 10 10 10 10 10 10] 100[10 10 10 10 10 10 10 10 10 10] 50[10 10 10 10 10]]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pages);
    stest::Edited e(stest::pagesDocument(c.pages));
    ASSERT_EQ(shapeOf(e.doc()), c.before);
    ASSERT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
    EXPECT_EQ(shapeOf(e.doc()), c.after);
    // Rebuilt, the tree passes: a second call changes nothing.
    const int records = e.writer()->GetNumPDObj();
    ASSERT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
    EXPECT_EQ(e.writer()->GetNumPDObj(), records);
    std::string all;
    for (int k = 1; k <= c.pages; ++k) all += (k > 1 ? " p" : "p") + std::to_string(k);
    EXPECT_EQ(stest::pageMarkers(e.doc()), all);
    std::string whole;
    const std::string saved = e.save(&whole);
    EXPECT_EQ(shapeOf(saved), c.after);
    EXPECT_EQ(stest::pageMarkers(whole), all);
    // The pages keep what they inherited from the old root.
    auto doc = wtest::openBytes(whole);
    // The media box stood on the old root only. A rebuild that lost it would leave the pages
    // without their height of 300.
    EXPECT_EQ(doc->getCatalog()->getPage(c.pages)->getMediaBox()->y2, 300);
  }
}

// Guards against a rebuild whose own result fails the balance check, which would make each later
// call rebuild the tree again. With 2500 pages a third level of nodes is needed: 250 tens, 25
// hundreds, then 1000, 1000 and 500.
TEST(ExporterPageTree, LargeRebuiltTreesPass) {
  stest::Edited e(stest::pagesDocument(2500));
  ASSERT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
  // 1000-page root kids, of 100-page nodes, of 10 pages.
  const std::string s = shapeOf(e.doc());
  const std::string hundred = "100[10 10 10 10 10 10 10 10 10 10]";
  std::string thousand = "1000[" + hundred;
  for (int i = 1; i < 10; ++i) thousand += " " + hundred;
  thousand += "]";
  std::string rest = "500[" + hundred;
  for (int i = 1; i < 5; ++i) rest += " " + hundred;
  rest += "]";
  EXPECT_EQ(s, "2500[" + thousand + " " + thousand + " " + rest + "]");
  const int records = e.writer()->GetNumPDObj();
  ASSERT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
  EXPECT_EQ(e.writer()->GetNumPDObj(), records);
  Object cat, pages;
  e.xref()->fetch(1, 0, &cat)->dictLookup("Pages", &pages);
  int shallowest = 0, deepest = 0;
  // Here 0 means balanced, whereas ReconstructPageTree returns 1 on success. Depth counts the
  // nodes below the root, which is 0: the thousands are at 1, the hundreds at 2 and the tens at 3.
  EXPECT_EQ(e.ex().CheckPageTree(pages, 0, &shallowest, &deepest, 3), 0);
  EXPECT_EQ(deepest, 3);
}

TEST(ExporterPageTree, LeafDepth) {
  // 21 pages at depth 2 (root, A, B) are left alone; one more level makes
  // the tree unbalanced.
  for (int extraLevel : {0, 1}) {
    SCOPED_TRACE(extraLevel);
    PdfBuilder b;
    b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
    b.addObject("<</Type/Pages/Kids[7 0 R]/Count 21/MediaBox[0 0 200 300]>>", 2);
    // The root has this node as its only kid, which adds a level without spreading the pages. All
    // nodes below are small, so depth alone decides the outcome.
    b.addObject("<</Type/Pages/Parent 2 0 R/Kids[8 0 R 9 0 R 10 0 R]/Count 21>>", 7);
    std::string first;
    for (int k = 1; k <= 10; ++k) first += std::to_string(k + 20) + " 0 R ";
    b.addObject("<</Type/Pages/Parent 7 0 R/Kids[" + first + "]/Count 10>>", 8);
    std::string second;
    for (int k = 11; k <= 20; ++k) second += std::to_string(k + 20) + " 0 R ";
    b.addObject("<</Type/Pages/Parent 7 0 R/Kids[" + second + "]/Count 10>>", 9);
    // The extra node goes only above page 21, so a single deep branch is enough to have the whole
    // tree rebuilt.
    if (extraLevel) {
      b.addObject("<</Type/Pages/Parent 7 0 R/Kids[11 0 R]/Count 1>>", 10);
      b.addObject("<</Type/Pages/Parent 10 0 R/Kids[41 0 R]/Count 1>>", 11);
    } else {
      b.addObject("<</Type/Pages/Parent 7 0 R/Kids[41 0 R]/Count 1>>", 10);
    }
    for (int k = 1; k <= 21; ++k) {
      // Pages 1 to 10 go to node 8, 11 to 20 to node 9, and page 21 to the lowest node of the
      // third branch. /Parent has to agree with the /Kids written above.
      const int parent = k <= 10 ? 8 : k <= 20 ? 9 : extraLevel ? 11 : 10;
      b.addObject("<</Type/Page/Parent " + std::to_string(parent) + " 0 R/ZZ(p" + std::to_string(k) + ")>>", k + 20);
    }
    stest::Edited e(b.finishClassic("/Root 1 0 R"));
    const std::string before = shapeOf(e.doc());
    const int records = e.writer()->GetNumPDObj();
    ASSERT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
    if (extraLevel) {
      EXPECT_EQ(shapeOf(e.doc()), "21[10 10 1]");
    } else {
      EXPECT_EQ(shapeOf(e.doc()), before);
      // The shape alone could also come from an identical rebuild; the record count rules that
      // out.
      EXPECT_EQ(e.writer()->GetNumPDObj(), records);
    }
    e.save();
  }
}

// Page 1 goes from node A to node B. What it inherited from A and would not get from B has to be
// written on the page, or it would look different after the move. If B supplies the same value,
// nothing is written.
TEST(ExporterPageTree, MovesKeepWhatPagesInherited) {
  struct Case {
    const char *nodeA, *nodeB;
    const char *rotate;    // page 1's own /Rotate after the move
    const char *resources; // page 1's /Resources after the move
  } const cases[] = {
      {"/Rotate 90", "", "90", "<</Font <</F2 41 0 R>>>>"},
      {"/Rotate 90", "/Rotate 90", "null", "<</Font <</F2 41 0 R>>>>"},
      {"/Resources<</Font<</F1 40 0 R>>/ProcSet[/PDF]>>", "", "null",
       "<</Font <</F2 41 0 R /F1 40 0 R>> /ProcSet [/PDF]>>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.nodeA) + " " + c.nodeB);
    stest::Edited e(stest::nestedDocument(c.nodeA, c.nodeB,
                                          {{3, stest::pageBody(1, "/Resources<</Font<</F2 41 0 R>>>>")},
                                           {40, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
                                           {41, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"}}));
    // Moves page 1 behind page 3. Node A keeps one page and node B now has two, hence "3[1 2]".
    ASSERT_EQ(stest::movePage(e, 1, 3), 1);
    EXPECT_EQ(stest::pageMarkers(e.doc()), "p2 p3 p1");
    EXPECT_EQ(shapeOf(e.doc()), "3[1 2]");
    Object page, v;
    e.xref()->fetch(3, 0, &page);
    // The unresolved lookup sees the page's own entry only: "null" in the second case means that
    // the rotation was left to the new parent.
    EXPECT_EQ(stest::valueText(*page.dictLookupNF("Rotate", &v)), c.rotate);
    // In the third case the page's F2 stays first and F1 from node A is added behind it, together
    // with the /ProcSet that the page lacked.
    EXPECT_EQ(stest::valueText(*page.dictLookup("Resources", &v)), c.resources);
    e.save();
  }
  // Within one parent nothing needs keeping.
  stest::Edited e(stest::nestedDocument("/Rotate 90", ""));
  Catalog *cat = e.doc()->getCatalog();
  // Null tells the caller that the page needs no edit: pages 1 and 2 share a parent, so /Rotate 90
  // reaches page 1 before and after.
  EXPECT_EQ(e.ex().MergeInheritablePageProperties(cat->getPage(1), *cat->getPageRef(1), *cat->getPageRef(2)), nullptr);
  ASSERT_EQ(stest::movePage(e, 2, 0), 1);
  EXPECT_EQ(stest::pageMarkers(e.doc()), "p2 p1 p3");
  e.save();
}

TEST(ExporterPageTree, BoxesAndLookups) {
  stest::Edited e(stest::nestedDocument("/CropBox[10 10 190 290]", ""));
  Catalog *cat = e.doc()->getCatalog();
  // Page 1 leaves a parent with a crop box for one without.
  XPDObj *rec = e.ex().MergeInheritablePageProperties(cat->getPage(1), *cat->getPageRef(1), *cat->getPageRef(3));
  ASSERT_NE(rec, nullptr);
  Object v;
  EXPECT_EQ(stest::valueText(*rec->GetObj()->dictLookupNF("CropBox", &v)), "[10 10 190 290]");
  // Both parents lead to the same media box, so it is not repeated on the page.
  EXPECT_TRUE(rec->GetObj()->dictLookupNF("MediaBox", &v)->isNull());
  Object node, out;
  node.initRef(7, 0);
  // The node is handed over by the move, so it has to be set again before the next lookup.
  EXPECT_EQ(stest::valueText(*PDFExporter::LookupInheritablePageProperty(e.xref(), std::move(node), "MediaBox", &out)),
            "[0 0 200 300]");
  node.initRef(3, 0); // a page: not consulted
  EXPECT_TRUE(PDFExporter::LookupInheritablePageProperty(e.xref(), std::move(node), "MediaBox", &out)->isNull());
  PDFRectangle r(0, 0, 200, 300);
  // Boxes are compared by value, so 200 and 200.0 are equal. The array must have exactly four
  // entries; one that is shorter or longer, or a value that is no array, is simply different.
  struct Box {
    const char *text;
    int same;
  } const boxes[] = {{"[0 0 200 300]", 1}, {"[0.0 0 200 300.0]", 1}, {"[0 0 200]", 0},
                     {"[0 0 200 301]", 0}, {"[0 0 200 300 1]", 0},   {"(x)", 0}};
  for (const Box &b : boxes) {
    Object o;
    zztest::parseObject(b.text, e.xref(), &o);
    EXPECT_EQ(PDFExporter::IsSameBoxObj(&o, &r), b.same) << b.text;
  }
}

// Page 1 carries the kinds of annotation that refer to other objects: a link to page 3, a markup
// and pop-up that name each other, and a form field merged with its widget. Each needs its own
// treatment when the page is copied.
TEST(ExporterPageTree, Duplicates) {
  const std::string doc = stest::pagesDocument(
      3,
      {{3, stest::pageBody(1, "/Annots[20 0 R 21 0 R 22 0 R 23 0 R]")},
       {20, "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[5 0 R/Fit]/P 3 0 R>>"},
       {21, "<</Type/Annot/Subtype/Square/Rect[20 20 60 60]/Popup 22 0 R/P 3 0 R>>"},
       {22, "<</Type/Annot/Subtype/Popup/Rect[60 60 90 90]/Parent 21 0 R/P 3 0 R>>"},
       {23, "<</Type/Annot/Subtype/Widget/FT/Tx/T(Merged)/V(val)/Rect[0 100 80 120]/DA(/Helv 0 Tf 0 g)/P 3 0 R>>"},
       {50, "<</Fields[23 0 R]>>"}},
      "/AcroForm 50 0 R");
  stest::Edited e(doc);
  ASSERT_EQ(stest::duplicatePage(e, 1, 3), 1);
  EXPECT_EQ(stest::pageMarkers(e.doc()), "p1 p2 p3 p1");
  Catalog *cat = e.doc()->getCatalog();
  Ref *dupRef = cat->getPageRef(4);
  Object dup, annots, link, dest, page, square, popup, v, w;
  e.xref()->fetch(dupRef->num, dupRef->gen, &dup)->dictLookup("Annots", &annots);
  ASSERT_EQ(annots.arrayGetLength(), 4);
  // The link keeps its page.
  annots.arrayGet(0, &link)->dictLookupNF("Dest", &dest)->arrayGetNF(0, &page);
  // The copy stays in the same document, so the target is still valid and must not be replaced by
  // a copy of page 3.
  EXPECT_EQ(stest::valueText(page), "5 0 R");
  // Markup and pop-up point at each other's copies; both on the new page.
  annots.arrayGet(1, &square);
  annots.arrayGet(2, &popup);
  annots.arrayGetNF(2, &w);
  // Compares record addresses: the copied square has to open the copied pop-up, not the one on the
  // source page.
  EXPECT_EQ(square.dictLookupNF("Popup", &v)->getPtr(), w.getPtr());
  annots.arrayGetNF(1, &w);
  EXPECT_EQ(popup.dictLookupNF("Parent", &v)->getPtr(), w.getPtr());
  EXPECT_EQ(popup.dictLookupNF("P", &v)->getPtrNum(), dupRef->num);
  // The merged field got a field above it, listing both widgets.
  Object widget, field, kids;
  // Object 23 was field and widget in one, and now two widgets have to share its value. The
  // original stays under its number as a widget, while the name and value are found in a new
  // parent whose /Kids lists both.
  e.xref()->fetch(23, 0, &widget)->dictLookup("Parent", &field);
  ASSERT_TRUE(field.isDict());
  EXPECT_EQ(field.dictLookup("Kids", &kids)->arrayGetLength(), 2);
  EXPECT_EQ(stest::valueText(*field.dictLookup("V", &v)), "(val)");
  // The name appears once for each widget. The same name twice shows that both resolve to one
  // field and that the copy was not renamed.
  EXPECT_EQ(stest::fieldNames(e.doc()), "Merged Merged");
  // The source page is left as it was.
  Object src, srcPopup, parent;
  e.xref()->fetch(22, 0, &srcPopup)->dictLookupNF("Parent", &parent);
  // Still a plain reference to the source square, so linking the copies did not touch the
  // originals.
  EXPECT_EQ(stest::valueText(parent), "21 0 R");
  std::string whole;
  e.save(&whole);
  EXPECT_EQ(stest::pageMarkers(whole), "p1 p2 p3 p1");
}

// The result is the number of streams copied, except that a page without contents gives 1, since
// there was nothing to fail. Object 31 is the integer 7: inside an array it is skipped, so three
// entries give 2, but as the sole content it gives 0.
TEST(ExporterPageTree, CopyingContents) {
  stest::Edited e(stest::pagesDocument(1, {{30, PdfBuilder::streamBody("", "a")}, {31, "7"}}));
  struct Case {
    const char *contents;
    int result;
    const char *after;
  } const cases[] = {
      {"30 0 R", 1, "ptr"},
      {"[30 0 R 31 0 R 30 0 R]", 2, "[ptr ptr]"},
      {"null", 1, "null"},
      {"31 0 R", 0, "null"},
  };
  for (const Case &c : cases) {
    Object page, v;
    zztest::parseObject(std::string("<</Type/Page/Contents ") + c.contents + ">>", e.xref(), &page);
    XPDObj *dup = e.writer()->NewObject();
    Object d;
    // Starts from an empty dictionary, so a /Contents found afterwards can only come from the
    // call.
    dup->SetObj(d.initDict(e.xref()));
    EXPECT_EQ(e.ex().CopyPageContents(page, dup), c.result) << c.contents;
    EXPECT_EQ(stest::valueText(*dup->GetObj()->dictLookupNF("Contents", &v)), c.after) << c.contents;
  }
  Object noAnnots, v;
  zztest::parseObject("<</Type/Page>>", e.xref(), &noAnnots);
  // A page without /Annots gives 0, the count of annotations copied.
  EXPECT_EQ(e.ex().CopyPageAnnots(noAnnots, e.writer()->NewObject()), 0);
}

TEST(ExporterPageTree, DamagedTrees) {
  // Loops through /Parent and /Kids, a node that is no dictionary, a
  // /Count that is no integer.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  std::string kids;
  for (int k = 1; k <= 24; ++k) kids += std::to_string(k + 10) + " 0 R ";
  // The root lists itself as a kid and names node 7 as its parent, while node 7 lists the root. A
  // walk up or down that does not watch for nodes it has already seen would never end here.
  b.addObject("<</Type/Pages/Kids[" + kids + "7 0 R 8 0 R 2 0 R]/Count(many)/Parent 7 0 R/MediaBox[0 0 50 50]>>", 2);
  b.addObject("<</Type/Pages/Kids[2 0 R 9 0 R]/Count 3/Parent 2 0 R>>", 7);
  b.addObject("42", 8);
  b.addObject("<</Type/Page/Parent 7 0 R/ZZ(loop)>>", 9);
  for (int k = 1; k <= 24; ++k) {
    b.addObject("<</Type/Page/Parent 2 0 R/ZZ(p" + std::to_string(k) + ")>>", k + 10);
  }
  // Set up before the document is opened, because reading the damaged tree can report errors
  // already.
  zztest::ErrorCapture quiet;
  stest::Edited e(b.finishClassic("/Root 1 0 R"));
  const int n = e.doc()->getNumPages();
  // Only a lower bound, since page 9 sits behind a loop and may be counted too. The exact number
  // is kept in n for the comparison after the edits.
  ASSERT_GE(n, 24);
  EXPECT_EQ(stest::insertEmptyPage(e, 3), 1);
  EXPECT_EQ(e.ex().RemovePageObjFromCatalog(5), 1);
  EXPECT_EQ(stest::movePage(e, 1, 6), 1);
  EXPECT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 1);
  // One page inserted, one removed and one moved leave the number where it was.
  EXPECT_EQ(e.doc()->getNumPages(), n);
  // Rebuilt into a regular tree of every page of the table.
  auto markers = stest::pageMarkers(e.doc());
  // The 18 characters cover the first six pages. "new" goes in behind p3, removing page 5 then
  // takes out p4, and p1 moves behind p6.
  EXPECT_EQ(markers.substr(0, 18), "p2 p3 new p5 p6 p1");
  e.save();
}

TEST(ExporterPageTree, TopLevelPagesReferenceOfTheWrongType) {
  // A flat tree of 25 pages is above the limit of 20, so a rebuild would be due if the root could
  // be read.
  stest::Edited e(stest::pagesDocument(25));
  XPDObj *cat = e.writer()->TouchObject(1, 0);
  Object direct;
  // A plain integer 2 takes the place of the reference 2 0 R, in the edited record and not in the
  // file, so the call has to look at the current catalog.
  cat->GetObj()->dictSet("Pages", direct.initInt(2));
  zztest::ErrorCapture errors;
  EXPECT_EQ(e.ex().ReconstructPageTree(nullptr, 0, 0), 0);
  EXPECT_TRUE(errors.has("Top-level pages reference is wrong type (integer)")) << errors.all();
  // Without a document and writer the tree calls return 0 and do not try to reach a catalog.
  PDFExporter bare(nullptr, nullptr, 0, 1);
  EXPECT_EQ(bare.ReconstructPageTree(nullptr, 0, 0), 0);
  EXPECT_EQ(bare.InsertPageObjIntoCatalog(0, 3, 0), 0);
  EXPECT_EQ(bare.RemovePageObjFromCatalog(1), 0);
}

} // namespace
