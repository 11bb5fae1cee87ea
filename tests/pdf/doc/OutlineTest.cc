// The outline tree: reading items and their actions, lazy kids, loops,
// editing with insertKid and removeKid, counts, and long sibling chains.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

std::unique_ptr<PDFDoc> openDoc(const std::string &data) { return std::make_unique<PDFDoc>(zztest::memStream(data)); }

// outlines is the value of /Outlines, either a reference or a direct object. Outline objects are
// numbered from 10 or 11 up, clear of the four pages and the other objects of the base document.
std::unique_ptr<PDFDoc> outlineDoc(const std::string &outlines, const std::map<int, std::string> &objs) {
  return openDoc(PdfBuilder::documentWith(4, "/Outlines " + outlines, objs));
}

// The list stores untyped pointers, so the cast relies on it holding outline items, and i must be
// in range.
OutlineItem *at(GList *list, int i) { return static_cast<OutlineItem *>(list->get(i)); }

// A null list and an empty one both give "", so tests that care check the pointer too. A missing
// title shows as "?", and a title is cut at its first zero byte.
std::string titles(GList *list) {
  std::string s;
  for (int i = 0; list && i < list->getLength(); ++i) {
    if (i) s += ",";
    s += at(list, i)->getTitle() ? at(list, i)->getTitle()->getCString() : "?";
  }
  return s;
}

// Items 11, 12, 13 at the top; 12 has kids 14 and 15 (closed, /Count -2).
std::unique_ptr<PDFDoc> threeItems() {
  // Objects 30 and 31 are not linked into the tree; newItem turns them into items for the editing
  // tests.
  return outlineDoc("10 0 R", {{10, "<< /First 11 0 R /Last 13 0 R /Count 3 >>"},
                               {11, "<< /Title (One) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] >>"},
                               {12, "<< /Title (Two) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /First 14 0 R "
                                    "/Last 15 0 R /Count -2 /A << /S /URI /URI (http://x) >> >>"},
                               {13, "<< /Title <FEFF0054> /Parent 10 0 R /Prev 12 0 R /Dest (named) >>"},
                               {14, "<< /Title (Two.1) /Parent 12 0 R /Next 15 0 R /Dest [2 /XYZ null null null] >>"},
                               {15, "<< /Parent 12 0 R /Prev 14 0 R /A << /S /Named /N /NextPage >> >>"},
                               {30, "<< /Title (New) >>"},
                               {31, "<< /Title (Newer) >>"}});
}

// The caller owns the item until insertKid puts it into a tree, and owns it again after removeKid.
OutlineItem *newItem(PDFDoc *doc, int num) {
  Object dict;
  doc->getXRef()->fetch(num, 0, &dict);
  Ref r = {num, 0};
  return new OutlineItem(dict.getDict(), doc, &r);
}

TEST(OutlineTree, ItemsActionsAndLazyKids) {
  auto doc = threeItems();
  ASSERT_TRUE(doc->isOk());
  Outline *outline = doc->getOutline();
  GList *items = outline->getItems();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(outline->getRef().num, 10);
  // The third title is the bytes FE FF 00 54. Read as a C string it ends at the 00, hence two
  // characters here and a length of 4 in the next check.
  EXPECT_EQ(titles(items), "One,Two,\xfe\xff");
  EXPECT_EQ(at(items, 2)->getTitle()->getLength(), 4);

  OutlineItem *one = at(items, 0), *two = at(items, 1), *three = at(items, 2);
  EXPECT_EQ(one->getRef().num, 11);
  ASSERT_NE(one->getAction(), nullptr);
  EXPECT_EQ(one->getAction()->getKind(), actionGoTo);
  // Page numbers count from 1, and object 4 is the second page. An action without a page
  // destination, like the URI below, gives 0.
  EXPECT_EQ(doc->getLinkDestPageNo(one->getAction()), 2);
  EXPECT_EQ(two->getAction()->getKind(), actionURI);
  EXPECT_EQ(doc->getLinkDestPageNo(two->getAction()), 0);
  EXPECT_EQ(static_cast<LinkGoTo *>(three->getAction())->getNamedDest()->cmp("named"), 0);

  EXPECT_FALSE(two->isOpen());
  // /Count is negative for a closed item. hasKids already answers from the dictionary, while the
  // list stays null until open() reads it.
  EXPECT_EQ(two->getCount(), -2);
  EXPECT_TRUE(two->hasKids());
  EXPECT_EQ(two->getKids(), nullptr);
  two->open();
  EXPECT_EQ(titles(two->getKids()), "Two.1,?");
  EXPECT_EQ(at(two->getKids(), 0)->getParent(), two);
  // An integer page in a destination counts from 0, so [2 /XYZ ...] is page 3.
  EXPECT_EQ(doc->getLinkDestPageNo(at(two->getKids(), 0)->getAction()), 3);
  EXPECT_EQ(at(two->getKids(), 1)->getAction()->getKind(), actionNamed);
  // open() only loads the kids; the item still counts as closed, so the result stays negative
  // until setOpen(1). The outline then counts three top items plus two kids, 5.
  EXPECT_EQ(two->calcCount(), -2);
  two->setOpen(1);
  EXPECT_EQ(two->calcCount(), 2);
  EXPECT_EQ(outline->calcCount(), 5);
  // close() drops the list, so kids must be fetched again from getKids() after the next open().
  two->close();
  EXPECT_EQ(two->getKids(), nullptr);
  two->open();
  EXPECT_EQ(titles(two->getKids()), "Two.1,?");

  // A generation of -1 matches any generation, while 1 does not match object 15, whose generation
  // is 0. The last argument is where the search starts: null means the whole tree, and below one
  // there is no item 12.
  Ref r14 = {14, -1}, r15 = {15, 1}, r12 = {12, 0};
  EXPECT_EQ(OutlineItem::findItem(&r14, doc.get(), nullptr), at(two->getKids(), 0));
  EXPECT_EQ(OutlineItem::findItem(&r15, doc.get(), nullptr), nullptr);
  EXPECT_EQ(OutlineItem::findItem(&r12, doc.get(), nullptr), two);
  EXPECT_EQ(OutlineItem::findItem(&r12, doc.get(), one), nullptr);
}

TEST(OutlineTree, ShapesWithoutItems) {
  struct Case {
    const char *outlines;
    std::map<int, std::string> objs;
  };
  // Items are read only if /First and /Last are both references: the first case has a direct
  // /First, the second lacks /Last. In the third /Outlines is no dictionary.
  const Case cases[] = {
      {"<< /First << /Title (direct) >> /Last 11 0 R >>", {{11, "<< /Title (x) >>"}}},
      {"10 0 R", {{10, "<< /First 11 0 R >>"}, {11, "<< /Title (x) >>"}}},
      {"[1 2]", {}},
  };
  for (const Case &c : cases) {
    auto doc = outlineDoc(c.outlines, c.objs);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getOutline()->getItems(), nullptr) << c.outlines;
    EXPECT_EQ(doc->getOutline()->calcCount(), 0);
  }
  auto none = openDoc(PdfBuilder::simpleDocument(1));
  EXPECT_EQ(none->getOutline()->getItems(), nullptr);
}

TEST(OutlineTree, LoopsEndTheChain) {
  ErrorCapture ec;
  auto doc = outlineDoc("10 0 R", {{10, "<< /First 11 0 R /Last 13 0 R >>"},
                                   {11, "<< /Title (a) /Next 12 0 R /First 20 0 R /Last 20 0 R /Count 1 >>"},
                                   {12, "<< /Title (b) /Next 13 0 R >>"},
                                   {13, "<< /Title (c) /Next 11 0 R >>"},
                                   {20, "<< /Title (k) /Next 12 0 R >>"},
                                   {21, "<< /Title (deep) /First 11 0 R /Last 11 0 R >>"}});
  GList *items = doc->getOutline()->getItems();
  // The chain runs 11, 12, 13 and back to 11, which ends it with one message; the items read so
  // far are kept.
  EXPECT_EQ(titles(items), "a,b,c");
  EXPECT_EQ(ec.count("Loop detected in outline item list"), 1);
  // The kids' chain runs into the top level, which is read already.
  OutlineItem *a = at(items, 0);
  a->open();
  EXPECT_EQ(titles(a->getKids()), "k");
  // The count is a running total: one from the top level and one from these kids.
  EXPECT_EQ(ec.count("Loop detected in outline item list"), 2);
}

TEST(OutlineTree, InsertAndRemoveKids) {
  auto doc = threeItems();
  GList *items = doc->getOutline()->getItems();
  OutlineItem *two = at(items, 1);
  OutlineItem *added = newItem(doc.get(), 30);
  // Inserting opens the item first; a position past the end appends.
  EXPECT_EQ(two->insertKid(5, added), 2);
  EXPECT_EQ(titles(two->getKids()), "Two.1,?,New");
  EXPECT_EQ(two->getLast()->getRefNum(), 30);
  EXPECT_EQ(added->getParent(), two);
  OutlineItem *front = newItem(doc.get(), 31);
  EXPECT_EQ(two->insertKid(-1, front), 0);
  EXPECT_EQ(two->getFirst()->getRefNum(), 31);
  // Two kids were added to a closed item, so the count goes from -2 to -4 and keeps its sign.
  EXPECT_EQ(two->getCount(), -4);

  EXPECT_EQ(two->removeKid(front), 1);
  EXPECT_EQ(front->getParent(), nullptr);
  EXPECT_EQ(two->getFirst()->getRefNum(), 14);
  // removeKid returns 0 for an item that is no longer a kid, and changes nothing.
  EXPECT_EQ(two->removeKid(front), 0);
  // Deleting is right only after removeKid, when the tree no longer points to the item.
  delete front;

  // An item without kids gets a list, is opened and counts one.
  OutlineItem *one = at(items, 0);
  EXPECT_FALSE(one->hasKids());
  // The item is taken from its old parent before it goes to the new one, so that it is never in
  // two lists.
  EXPECT_EQ(two->removeKid(added), 1);
  EXPECT_EQ(one->insertKid(3, added), 0);
  EXPECT_TRUE(one->isOpen());
  EXPECT_EQ(one->getCount(), 1);
  EXPECT_EQ(one->getFirst()->getRefNum(), 30);
  EXPECT_EQ(one->getLast()->getRefNum(), 30);

  // Moving the only kid away leaves its old parent empty for good.
  EXPECT_EQ(one->removeKid(added), 1);
  EXPECT_EQ(one->getCount(), 0);
  EXPECT_FALSE(one->hasKids());
  // Closing and opening reads the kids anew, which would bring back an item if the first or last
  // reference still named it.
  one->close();
  one->open();
  EXPECT_EQ(titles(one->getKids()), "");
  delete added;
}

TEST(OutlineTree, TopLevelEdits) {
  auto doc = threeItems();
  Outline *outline = doc->getOutline();
  OutlineItem *added = newItem(doc.get(), 30);
  EXPECT_EQ(outline->insertKid(99, added, doc->getXRef()), 3);
  EXPECT_EQ(titles(outline->getItems()), "One,Two,\xfe\xff,New");
  // Items at the top level have a null parent; the outline itself is not an item.
  EXPECT_EQ(added->getParent(), nullptr);
  EXPECT_EQ(outline->removeKid(added), 1);
  EXPECT_EQ(outline->removeKid(added), 0);
  EXPECT_EQ(outline->insertKid(-4, added, nullptr), 0);
  EXPECT_EQ(titles(outline->getItems()), "New,One,Two,\xfe\xff");

  auto empty = openDoc(PdfBuilder::simpleDocument(1));
  // The item is read from doc but goes into empty. As empty is declared later it is destroyed
  // first, while doc still exists.
  OutlineItem *first = newItem(doc.get(), 31);
  EXPECT_EQ(empty->getOutline()->insertKid(7, first, nullptr), 0);
  EXPECT_EQ(empty->getOutline()->calcCount(), 1);
}

TEST(OutlineTree, ClosedCounts) {
  auto doc = outlineDoc("10 0 R", {{10, "<< /First 11 0 R /Last 11 0 R >>"},
                                   {11, "<< /Title (p) /First 12 0 R /Last 14 0 R /Count -3 >>"},
                                   {12, "<< /Title (a) /Next 13 0 R >>"},
                                   {13, "<< /Title (b) /Next 14 0 R >>"},
                                   {14, "<< /Title (c) >>"}});
  OutlineItem *p = at(doc->getOutline()->getItems(), 0);
  EXPECT_FALSE(p->isOpen());
  // The count is right without the kids having been opened. In the outline a closed item counts as
  // 1; once open it adds its three kids, giving 4.
  EXPECT_EQ(p->calcCount(), -3);
  EXPECT_EQ(doc->getOutline()->calcCount(), 1);
  p->setOpen(1);
  EXPECT_EQ(p->calcCount(), 3);
  EXPECT_EQ(doc->getOutline()->calcCount(), 4);
}

TEST(OutlineTree, LongSiblingChainsReadWhole) {
  const int n = 10000;
  PdfBuilder b;
  std::string kids = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  b.addObject("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", 1);
  b.addObject(kids, 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  // Items are objects 5 to 4 + n, so the last is 10004. Item i is object 5 + i and its /Next is 6
  // + i; the last one has none.
  b.addObject("<< /First 5 0 R /Last " + std::to_string(4 + n) + " 0 R >>", 4);
  for (int i = 0; i < n; ++i) {
    std::string next = i + 1 < n ? " /Next " + std::to_string(6 + i) + " 0 R" : "";
    b.addObject("<< /Title (t" + std::to_string(i) + ")" + next + " >>", 5 + i);
  }
  auto doc = openDoc(b.finishClassic("/Root 1 0 R"));
  ASSERT_NE(doc->getOutline()->getItems(), nullptr);
  EXPECT_EQ(doc->getOutline()->getItems()->getLength(), n);
  // No object here has a /Count, so the total has to come from the items themselves.
  EXPECT_EQ(doc->getOutline()->calcCount(), n);
}

TEST(OutlineTree, SurvivesReload) {
  auto doc = threeItems();
  ASSERT_EQ(doc->reload(), 1);
  // The outline is asked for again after the reload instead of being kept from before it.
  EXPECT_EQ(titles(doc->getOutline()->getItems()), "One,Two,\xfe\xff");
}

} // namespace
