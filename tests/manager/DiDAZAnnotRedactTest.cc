// The annotation side of redaction: annotations removed by boxes and by
// the areas Redact annotations mark, and Redact annotations flattened by
// their overlay on every page that has them.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "FormCheck.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"

namespace {

using mtest::Managed;
using zztest::PdfBuilder;

// The object numbers of the page's annotations, in list order.
std::string nums(Managed &m, int page = 1) {
  std::string s;
  Annots *list = m.file->doc->getCatalog()->getPage(page)->getAnnotList(nullptr, 0, 1);
  for (int i = 0; list && i < list->getNumAnnots(); ++i) s += std::to_string(list->getAnnot(i)->getRef().num) + " ";
  return s;
}

const std::string overlay = PdfBuilder::streamBody("/BBox[0 0 50 50]", "0 g 0 0 50 50 re f");

// A Redact annotation whose one area is the lower left quarter of its
// rectangle, a square inside that area, one inside the rectangle but
// outside the area, one touching the rectangle's edge, and a pop-up.
const std::map<int, std::string> objects = {
    {10, "<</Type/Annot/Subtype/Redact/Rect[0 0 100 100]/QuadPoints[0 50 50 50 0 0 50 0]/RO 20 0 R>>"},
    {11, "<</Type/Annot/Subtype/Square/Rect[10 10 20 20]>>"},
    {12, "<</Type/Annot/Subtype/Square/Rect[70 70 90 90]>>"},
    {13, "<</Type/Annot/Subtype/Square/Rect[100 100 120 120]>>"},
    {14, "<</Type/Annot/Subtype/Redact/Rect[150 150 160 160]>>"},
    {20, overlay},
};
const std::string annots = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]";

TEST(AnnotRedact, RemovalByBoxes) {
  struct Case {
    const char *name;
    std::vector<CPDFRect> boxes;
    const char *left;
    int invalidations;
  };
  const Case cases[] = {
      {"no box", {}, "10 11 12 13 14 ", 0},
      {"all", {{0, 0, 200, 200}}, "10 14 ", 1},
      {"edge touches", {{120, 120, 130, 130}}, "10 11 12 14 ", 1},
      {"two boxes, a corner touching", {{0, 0, 10, 10}, {80, 80, 85, 85}}, "10 13 14 ", 1},
      {"away", {{300, 300, 310, 310}}, "10 11 12 13 14 ", 0},
  };
  for (const Case &c : cases) {
    Managed m(annots, objects);
    GList boxes;
    for (const CPDFRect &b : c.boxes) boxes.append(const_cast<CPDFRect *>(&b));
    EXPECT_EQ(m.mgr.RemoveAnnotsWithExclusionBoxes(0, &boxes), 1) << c.name;
    EXPECT_EQ(nums(m), c.left) << c.name;
    EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), c.invalidations) << c.name;
  }
  Managed bare(annots, objects, false);
  GList boxes;
  EXPECT_EQ(bare.mgr.RemoveAnnotsWithExclusionBoxes(1, &boxes), 0);
  EXPECT_EQ(bare.mgr.RemoveAnnotsWithExclusionAnnots(1, nullptr), 0);
  EXPECT_EQ(bare.mgr.FlattenExclusionAnnotsInPage(1, nullptr, nullptr, 0), 0);
}

TEST(AnnotRedact, RemovalByTheMarkedAreas) {
  {
    Managed m(annots, objects);
    EXPECT_EQ(m.mgr.RemoveAnnotsWithExclusionAnnots(1, nullptr), 1);
    // Only the square in the marked quarter goes; the one in the rest of
    // the rectangle stays.
    EXPECT_EQ(nums(m), "10 12 13 14 ");
    m.save();
  }
  {
    // Only the second Redact annotation, by index: its area holds nothing.
    Managed m(annots, objects);
    GList indexes;
    indexes.append(reinterpret_cast<void *>(static_cast<intptr_t>(4)));
    EXPECT_EQ(m.mgr.RemoveAnnotsWithExclusionAnnots(0, &indexes), 1);
    EXPECT_EQ(nums(m), "10 11 12 13 14 ");
  }
  Managed none("[11 0 R]", objects);
  EXPECT_EQ(none.mgr.RemoveAnnotsWithExclusionAnnots(0, nullptr), 1);
  EXPECT_EQ(nums(none), "11 ");
}

TEST(AnnotRedact, OverlaysFlattenedOnEveryPageThatHasThem) {
  std::map<int, std::string> objs;
  for (int k = 0; k < 8; ++k) objs[3 + k] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>";
  objs[4] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[20 0 R 21 0 R]>>";
  objs[9] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[22 0 R]>>";
  objs[20] = "<</Type/Annot/Subtype/Redact/Rect[0 0 50 50]/RO 30 0 R>>";
  objs[21] = "<</Type/Annot/Subtype/Square/Rect[0 0 50 50]/AP<</N 30 0 R>>>>";
  objs[22] = "<</Type/Annot/Subtype/Redact/Rect[10 10 60 60]/AP<</N 31 0 R>>>>";
  objs[30] = overlay;
  objs[31] = overlay;
  Managed m(Managed::Bytes{PdfBuilder::documentWith(8, "", objs)});
  ASSERT_EQ(m.file->doc->getNumPages(), 8);
  EXPECT_EQ(m.mgr.FlattenExclusionAnnotsInPage(0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(nums(m, 2), "21 ");
  EXPECT_EQ(nums(m, 7), "");
  for (int page : {2, 7}) {
    Object x;
    Dict *res = m.file->doc->getCatalog()->getPage(page)->getResourceDict();
    EXPECT_TRUE(res && res->lookup("XObject", &x)->isDict() && x.dictGetLength() == 1) << page;
  }
  EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), 2);
  m.save();
}

TEST(AnnotRedact, RemovedWidgetsAndPopupsLeaveNothingDangling) {
  // The box covers every "out" annotation: widgets leave the field tree
  // with them, a field left without widgets leaves the form, a pop-up whose
  // note stays stays with it, replies go with what they answer; a group
  // member and a pop-up its note does not name stay on their own.
  const zztest::FormLinksFixture f = zztest::formLinksFixture();
  struct Case {
    const char *name;
    bool viaAnnots; // the box is a Redact annotation's rectangle
    const char *left;
  } cases[] = {
      {"by boxes", false, "12 17 18 27 29 "},
      {"by the marked areas", true, "12 17 18 27 29 9 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objects = f.objects;
    std::string annots = f.annots;
    if (c.viaAnnots) {
      objects[9] = "<</Type/Annot/Subtype/Redact/Rect[100 100 200 200]>>";
      annots.insert(annots.size() - 1, " 9 0 R");
    }
    Managed m(annots, objects, true, {"", f.catalogEntries, ""});
    CPDFRect box{100, 100, 200, 200};
    GList boxes;
    boxes.append(&box);
    EXPECT_EQ(c.viaAnnots ? m.mgr.RemoveAnnotsWithExclusionAnnots(1, nullptr)
                          : m.mgr.RemoveAnnotsWithExclusionBoxes(1, &boxes),
              1);
    EXPECT_EQ(nums(m), c.left);
    EXPECT_EQ(zztest::danglingFormLinks(m.file->doc), "");
    EXPECT_EQ(zztest::fieldSummary(m.file->doc), "pair=two/1");
    auto saved = wtest::openBytes(m.save());
    ASSERT_TRUE(saved && saved->isOk());
    EXPECT_EQ(zztest::danglingFormLinks(saved.get()), "");
    EXPECT_EQ(zztest::fieldSummary(saved.get()), "pair=two/1");
  }
}

// Hostile annotations: a Redact annotation with a huge /QuadPoints, one of
// no size, pop-ups that name each other, a reply to itself. Every
// operation answers and ends.
TEST(AnnotRedact, HostileAnnotationsGetAnAnswer) {
  std::string quads;
  for (int i = 0; i < 20000; ++i) quads += (i & 2) ? "10 " : "0 ";
  const std::map<int, std::string> hostile = {
      {10, "<</Type/Annot/Subtype/Redact/Rect[0 0 10 10]/QuadPoints[" + quads + "]>>"},
      {11, "<</Type/Annot/Subtype/Redact/Rect[50 50 50 50]>>"},
      {12, "<</Type/Annot/Subtype/Square/Rect[5 5 5 5]/Popup 13 0 R>>"},
      {13, "<</Type/Annot/Subtype/Popup/Rect[0 0 9 9]/Parent 12 0 R/Popup 12 0 R>>"},
      {14, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/IRT 14 0 R/NM(me)>>"},
      {15, "<</Type/Annot/Subtype/Square/Rect[50 50 50 50]>>"},
  };
  const std::string list = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]";
  {
    Managed m(list, hostile);
    GList boxes;
    CPDFRect empty{5, 5, 5, 5};
    boxes.append(&empty);
    EXPECT_EQ(m.mgr.RemoveAnnotsWithExclusionBoxes(1, &boxes), 1);
    // The square of no size at (5, 5), its pop-up and the note around it go.
    EXPECT_EQ(nums(m), "10 11 15 ");
    EXPECT_EQ(m.mgr.RemoveAnnotsWithExclusionAnnots(1, nullptr), 1);
    EXPECT_EQ(nums(m), "10 11 ");
    m.save();
  }
  {
    Managed m(list, hostile);
    EXPECT_EQ(m.mgr.FlattenPage(1, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(m.mgr.FlattenExclusionAnnotsInPage(1, nullptr, nullptr, 0), 1);
    EXPECT_EQ(nums(m), "");
    m.save();
  }
}

} // namespace
