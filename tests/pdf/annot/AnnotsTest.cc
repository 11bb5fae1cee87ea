// The annotation list of a page: what it keeps, the references it gives,
// direct annotations turned into objects of their own through the writer,
// and the edits the managers make (insert, delete, move, tab order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "ErrorCapture.h"
#include "FakeWriter.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

using zztest::AnnotDoc;

namespace {

std::vector<std::string> refs(const Annots &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.getNumAnnots(); ++i) {
    Annot *a = list.getAnnot(i);
    out.push_back(std::to_string(a->ref.num) + " " + std::to_string(a->ref.gen) + " " + a->getType());
  }
  return out;
}

std::unique_ptr<Annots> listOf(AnnotDoc &d, int displayOnly) {
  Object arr;
  d.page()->getAnnots()->fetch(d.xref(), &arr);
  return std::make_unique<Annots>(d.doc(), &arr, 1, displayOnly);
}

const char *const square = "<< /Subtype /Square /Rect [0 0 10 10] >>";

} // namespace

TEST(Annots, KeepsUsableDictionariesInOrder) {
  zztest::ErrorCapture ec;
  AnnotDoc d("[10 0 R 5 (x) << /Subtype /Circle /Rect [0 0 1 1] >> 11 0 R 12 0 R 13 0 R 14 0 R 99 0 R]",
             {{10, square},
              {11, "<< /Subtype /Popup /Rect [0 0 1 1] >>"},
              {12, "<< /Rect [0 0 1 1] >>"},
              {13, "[1 2 3]"},
              {14, "<< /Subtype /Widget /Rect [0 0 1 1] >>"}});
  auto list = listOf(d, 0);
  // Non-dictionaries are skipped, a dictionary without subtype dropped; a
  // popup stays; the direct one gets (-1 - position, -page).
  EXPECT_EQ(refs(*list), (std::vector<std::string>{"10 0 Square", "-4 -1 Circle", "11 0 Popup", "14 0 Widget"}));
  EXPECT_EQ(list->hasWidgets(), 1);
  EXPECT_TRUE(ec.has("Missing 'Subtype' entry in annotation dictionary"));

  AnnotDoc none("[10 0 R]", {{10, square}});
  EXPECT_EQ(listOf(none, 0)->hasWidgets(), 0);
  for (const char *annots : {"[]", "5", "<< >>"}) {
    AnnotDoc empty(annots, {});
    Object obj;
    empty.page()->getAnnots()->fetch(empty.xref(), &obj);
    Annots list2(empty.doc(), &obj, 1, 0);
    EXPECT_EQ(list2.getNumAnnots(), 0) << annots;
  }
}

TEST(Annots, DirectAnnotationsBecomeObjectsThroughTheWriter) {
  // The page's /Annots is a direct array holding a direct annotation.
  AnnotDoc d("[10 0 R << /Subtype /Circle /Rect [0 0 1 1] >>]", {{10, square}});
  zztest::FakeWriter writer(d.xref());
  // A list only for drawing changes nothing.
  EXPECT_EQ(refs(*listOf(d, 1))[1], "-2 -1 Circle");
  EXPECT_EQ(writer.numNew(), 0);

  auto list = listOf(d, 0);
  ASSERT_EQ(list->getNumAnnots(), 2);
  Ref r = list->getAnnot(1)->ref;
  EXPECT_GT(r.num, 0);
  EXPECT_EQ(r.gen, -1);
  zztest::FakeHeldObj *annot = writer.held(r.num);
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(annot->obj.lookupName("Subtype"), "Circle");
  // The page now names a new array object holding a pointer to it, and the
  // page object in the writer says so too.
  Object *pageAnnots = d.page()->getAnnots();
  ASSERT_TRUE(pageAnnots->isPtr());
  Object arr, second;
  pageAnnots->fetch(d.xref(), &arr);
  ASSERT_TRUE(arr.isArray());
  ASSERT_EQ(arr.arrayGetLength(), 2);
  EXPECT_TRUE(arr.arrayGetNF(0, &second)->isRef());
  EXPECT_TRUE(arr.arrayGetNF(1, &second)->isPtr());
  EXPECT_EQ(second.getPtrNum(), r.num);
  zztest::FakeHeldObj *page = writer.held(3);
  ASSERT_NE(page, nullptr);
  Object pageEntry;
  EXPECT_TRUE(page->obj.dictLookupNF("Annots", &pageEntry)->isPtr());
  EXPECT_EQ(writer.numNew(), 2);
  // Read again, the list names the same objects and converts nothing more.
  auto again = listOf(d, 0);
  EXPECT_EQ(again->getAnnot(1)->ref.num, r.num);
  EXPECT_EQ(writer.numNew(), 2);
}

TEST(Annots, AnIndirectAnnotsArrayIsRewrittenInPlace) {
  AnnotDoc d("20 0 R", {{20, "[<< /Subtype /Circle /Rect [0 0 1 1] >>]"}});
  zztest::FakeWriter writer(d.xref());
  auto list = listOf(d, 0);
  ASSERT_EQ(list->getNumAnnots(), 1);
  EXPECT_GT(list->getAnnot(0)->ref.num, 0);
  // The array object itself holds the pointer now; the page still names it.
  zztest::FakeHeldObj *arr = writer.held(20);
  ASSERT_NE(arr, nullptr);
  Object elem;
  EXPECT_TRUE(arr->obj.arrayGetNF(0, &elem)->isPtr());
  EXPECT_TRUE(d.page()->getAnnots()->isRef());
  EXPECT_EQ(writer.held(3), nullptr);
}

TEST(Annots, FindInsertDeleteMove) {
  AnnotDoc d("[10 0 R 11 0 R 12 0 R]", {{10, square}, {11, square}, {12, square}});
  auto list = listOf(d, 0);
  Ref any{11, -1}, exact{11, 0}, wrongGen{11, 3}, missing{40, 0};
  EXPECT_EQ(list->findAnnot(&any), list->getAnnot(1));
  EXPECT_EQ(list->findAnnot(&exact), list->getAnnot(1));
  EXPECT_EQ(list->findAnnot(&wrongGen), nullptr);
  EXPECT_EQ(list->findAnnot(&missing), nullptr);
  EXPECT_EQ(list->getAnnot(-1), nullptr);
  EXPECT_EQ(list->getAnnot(3), nullptr);

  AnnotDoc other("[10 0 R]", {{10, "<< /Subtype /Widget /Rect [0 0 1 1] >>"}});
  Annots empty(d.doc(), nullptr, 2, 0);
  // A moved widget tells its new list.
  auto widgets = listOf(other, 0);
  widgets->moveAnnot(0, &empty);
  EXPECT_EQ(empty.hasWidgets(), 1);
  EXPECT_EQ(widgets->getNumAnnots(), 0);
  EXPECT_EQ(widgets->hasWidgets(), 1); // never cleared

  Annot *first = list->moveAnnot(0, &empty);
  EXPECT_EQ(empty.getAnnot(1), first);
  // Positions outside the list insert at its ends.
  Annot *inserted = list->insertAnnot(-5, d.annot(10).release());
  EXPECT_EQ(inserted, list->getAnnot(0));
  inserted = list->insertAnnot(99, d.annot(12).release());
  EXPECT_EQ(inserted, list->getAnnot(3));
  EXPECT_EQ(refs(*list), (std::vector<std::string>{"10 0 Square", "11 0 Square", "12 0 Square", "12 0 Square"}));
  list->delAnnot(list->getAnnot(1));
  auto stranger = d.annot(11);
  list->delAnnot(stranger.get()); // not in the list: nothing happens
  list->delAnnot(0);
  EXPECT_EQ(refs(*list), (std::vector<std::string>{"12 0 Square", "12 0 Square"}));
}

TEST(Annots, TabOrder) {
  struct Case {
    std::vector<int> order;
    std::vector<std::string> result;
    int moves;
  } cases[] = {
      {{12, 7}, {"12", "7", "9"}, 1}, {{9, 12}, {"9", "12", "7"}, 2},          {{7, 9, 12}, {"7", "9", "12"}, 0},
      {{40}, {"7", "9", "12"}, 0},    {{12, 9, 7, 1, 2}, {"12", "9", "7"}, 2}, {{}, {"7", "9", "12"}, 0},
  };
  for (const Case &c : cases) {
    AnnotDoc d("[7 0 R 9 0 R 12 0 R]", {{7, square}, {9, square}, {12, square}});
    auto list = listOf(d, 0);
    std::vector<int> order = c.order;
    EXPECT_EQ(list->setTabOrder(order.data(), (int)order.size()), c.moves);
    std::vector<std::string> nums;
    for (int i = 0; i < list->getNumAnnots(); ++i) nums.push_back(std::to_string(list->getAnnot(i)->ref.num));
    EXPECT_EQ(nums, c.result);
  }
}
