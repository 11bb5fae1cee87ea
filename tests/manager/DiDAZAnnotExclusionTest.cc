// The annotations of a page that may be copied: subtype lists matched name
// for name, the area filters, replies following their threads, direct
// annotations, and the widget count.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"

namespace {

using zztest::PdfBuilder;

const std::string box = "/Rect[0 0 10 10]";

// Page 2 carries eleven annotations: 10 Text, 11 FreeText, 12 its pop-up,
// 13 Redact, 14 Widget, 15 a reply to 10, 16 a reply to 15, 17 a reply to
// 11, a direct Link in slot 9 (index 8), 18 a Square with a three-number
// /Rect, 19 a Square far off.
std::string annotatedDocument() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 600 600]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R>>", 3);
  b.addObject("<</Type/Page/Parent 2 0 R/Annots[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
              "<</Subtype/Link" +
                  box + ">> 18 0 R 19 0 R]>>",
              4);
  b.addObject("<</Type/Annot/Subtype/Text" + box + ">>", 10);
  b.addObject("<</Type/Annot/Subtype/FreeText" + box + ">>", 11);
  b.addObject("<</Type/Annot/Subtype/Popup/Parent 10 0 R" + box + ">>", 12);
  b.addObject("<</Type/Annot/Subtype/Redact" + box + ">>", 13);
  b.addObject("<</Type/Annot/Subtype/Widget/FT/Tx/T(f)" + box + ">>", 14);
  b.addObject("<</Type/Annot/Subtype/Text/IRT 10 0 R" + box + ">>", 15);
  b.addObject("<</Type/Annot/Subtype/Text/IRT 15 0 R" + box + ">>", 16);
  b.addObject("<</Type/Annot/Subtype/Text/IRT 11 0 R" + box + ">>", 17);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[1 2 3]>>", 18);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[510 510 500 500]>>", 19);
  return b.finishClassic("/Root 1 0 R");
}

// "10 11 -9:-2 …": numbers, with the generation where it is negative.
std::string text(GList *refs) {
  if (!refs) return "<null>";
  std::string s;
  for (int i = 0; i < refs->getLength(); ++i) {
    const Ref *r = static_cast<const Ref *>(refs->get(i));
    s += (s.empty() ? "" : " ") + std::to_string(r->num) + (r->gen < 0 ? ":" + std::to_string(r->gen) : "");
  }
  return s;
}

struct Case {
  const char *name;
  const char *include;
  const char *exclude;
  std::vector<CPDFRect> clip;  // at most one
  std::vector<CPDFRect> boxes; // used when useBoxes
  bool useBoxes;
  const char *want;
  int widgets;
};

TEST(CopiableAnnotRefs, SubtypesAreasAndReplies) {
  const Case cases[] = {
      // Replies come after the others, each once its parent is in.
      {"default", nullptr, nullptr, {}, {}, false, "10 11 14 -9:-2 18 19 15 16 17", 1},
      {"all", "ALL", nullptr, {}, {}, false, "10 11 12 13 14 -9:-2 18 19 15 16 17", 1},
      {"with pop-ups", "Popup", nullptr, {}, {}, false, "10 11 12 14 -9:-2 18 19 15 16 17", 1},
      // Whole names: leaving out FreeText keeps Text; its reply goes.
      {"no FreeText", nullptr, "FreeText", {}, {}, false, "10 14 -9:-2 18 19 15 16", 1},
      {"no Text", nullptr, "Text", {}, {}, false, "11 14 -9:-2 18 19", 1},
      {"no widgets", nullptr, "Widget", {}, {}, false, "10 11 -9:-2 18 19 15 16 17", 0},
      {"both lists", "Redact", "Redact Link", {}, {}, false, "10 11 13 14 18 19 15 16 17", 1},
      // An edge that only touches counts; three numbers never meet.
      {"clip", nullptr, nullptr, {{10, 10, 20, 20}}, {}, false, "10 11 14 -9:-2 15 16 17", 1},
      {"far box", nullptr, nullptr, {}, {{499, 499, 501, 501}}, true, "19", 0},
      {"empty box list", nullptr, nullptr, {}, {}, true, "<null>", 0},
      {"clip and box apart", nullptr, nullptr, {{0, 0, 5, 5}}, {{499, 499, 501, 501}}, true, "<null>", 0},
  };
  auto doc = wtest::openBytes(annotatedDocument());
  ASSERT_TRUE(doc->isOk());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CPDFRect clip = c.clip.empty() ? CPDFRect{} : c.clip[0];
    GList boxes;
    std::vector<CPDFRect> boxCopies = c.boxes;
    for (CPDFRect &r : boxCopies) boxes.append(&r);
    int widgets = 0;
    GList *refs = GetCopiableAnnotRefsInPage(doc.get(), 2, c.clip.empty() ? nullptr : &clip,
                                             c.useBoxes ? &boxes : nullptr, c.include, c.exclude, nullptr, &widgets);
    EXPECT_EQ(text(refs), c.want);
    EXPECT_EQ(widgets, c.widgets);
    DeleteAnnotRefList(refs);
  }
}

TEST(CopiableAnnotRefs, ResultListsAndPagesWithoutAnnotations) {
  auto doc = wtest::openBytes(annotatedDocument());
  // Nothing to add: the list comes back as given, or none.
  for (int page : {0, 1, 3, -5}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(GetCopiableAnnotRefsInPage(doc.get(), page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    GList given;
    EXPECT_EQ(GetCopiableAnnotRefsInPage(doc.get(), page, nullptr, nullptr, nullptr, nullptr, &given, nullptr), &given);
    EXPECT_EQ(given.getLength(), 0);
  }
  // Appended to what the list holds: a reply to an annotation already in
  // it comes along.
  GList *refs = new GList();
  refs->append(new Ref{11, 0});
  ASSERT_EQ(GetCopiableAnnotRefsInPage(doc.get(), 2, nullptr, nullptr, nullptr, "Text FreeText Widget Link Square",
                                       refs, nullptr),
            refs);
  EXPECT_EQ(text(refs), "11");
  DeleteAnnotRefList(refs);
  refs = new GList();
  refs->append(new Ref{10, 0});
  GetCopiableAnnotRefsInPage(doc.get(), 2, nullptr, nullptr, "Text", "Text FreeText Widget Link Square", refs, nullptr);
  EXPECT_EQ(text(refs), "10 10 15 16");
  DeleteAnnotRefList(refs);
}

TEST(CopiableAnnotRefs, DamagedAnnotationArrays) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>", 2);
  // Not an array; entries of every wrong kind; a reply loop.
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]/Annots 7 0 R>>", 3);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]/Annots[null 5 (x) <</Subtype 3>> <<>> 99 0 R 8 0 R]>>", 4);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]/Annots[9 0 R 10 0 R]>>", 5);
  b.addObject("<</A 1>>", 7);
  b.addObject("<</Subtype/Ink/Rect 5>>", 8);
  b.addObject("<</Subtype/Text/IRT 10 0 R>>", 9);
  b.addObject("<</Subtype/Text/IRT 9 0 R>>", 10);
  auto doc = wtest::openBytes(b.finishClassic("/Root 1 0 R"));
  ASSERT_TRUE(doc->isOk());
  auto refs = [&](int page) {
    GList *l = GetCopiableAnnotRefsInPage(doc.get(), page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string s = text(l);
    DeleteAnnotRefList(l);
    return s;
  };
  EXPECT_EQ(refs(1), "<null>");
  EXPECT_EQ(refs(2), "8");
  // Replies whose threads never reach a taken annotation are dropped.
  EXPECT_EQ(refs(3), "<null>");
}

} // namespace
