// The annotations of a page that may be copied: subtype lists matched name
// for name, the area filters, replies following their threads, direct
// annotations, and the widget count; the page's redaction annotations and
// the areas they mark.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "pdf/annot/Annot.h"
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

namespace {

// Page 1: annotations 10 Redact with 8 QuadPoints points, 11 Square, 12
// Redact with 6 points, 13 Redact with 2 points, 14 Redact without
// QuadPoints, 15 Redact with a name among its QuadPoints, and a direct
// Redact in the last slot. Page 2 has only a Text annotation.
std::string redactDocument() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 600 600]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Annots[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R "
              "<</Subtype/Redact/Rect[500 500 510 510]/QuadPoints[0 0 1 0 0 1 1 1]>>]>>",
              3);
  b.addObject("<</Type/Page/Parent 2 0 R/Annots[16 0 R]>>", 4);
  // Points p0..p3 in QuadPoints order: upper left, upper right, lower left,
  // lower right.
  b.addObject("<</Subtype/Redact/Rect[0 0 100 100]/QuadPoints[10 20 30 20 10 10 30 10 "
              "50 60 70 60 50 50 70 50]>>",
              10);
  b.addObject("<</Subtype/Square/Rect[0 0 100 100]>>", 11);
  b.addObject("<</Subtype/Redact/Rect[200 200 300 300]/QuadPoints[210 220 230 220 210 210 230 210 1 2 3 4]>>", 12);
  b.addObject("<</Subtype/Redact/Rect[300 300 310 320]/QuadPoints[1 2 3 4]>>", 13);
  b.addObject("<</Subtype/Redact/Rect[400 410 420 400]>>", 14);
  b.addObject("<</Subtype/Redact/Rect[440 440 450 450]/QuadPoints[1 2 3 /x 5 6 7 8]>>", 15);
  b.addObject("<</Subtype/Text/Rect[0 0 10 10]>>", 16);
  return b.finishClassic("/Root 1 0 R");
}

// "(x,y)(x,y)(x,y)(x,y)|…" of a list of quadrilaterals; "<null>" for none.
std::string quads(GList *l) {
  if (!l) return "<null>";
  std::string s;
  for (int i = 0; i < l->getLength(); ++i) {
    const CQuadrilateral *q = static_cast<const CQuadrilateral *>(l->get(i));
    if (i) s += "|";
    for (const TFPoint &p : q->pts) s += "(" + std::to_string((int)p.x) + "," + std::to_string((int)p.y) + ")";
  }
  return s;
}

TEST(ExclusionAnnots, RedactAnnotationsByIndex) {
  auto doc = wtest::openBytes(redactDocument());
  ASSERT_TRUE(doc->isOk());
  auto subjects = [&](int page, std::vector<long> idx, bool useIdx) {
    GList indexes;
    for (long i : idx) indexes.append((void *)(intptr_t)i);
    std::unique_ptr<GList> l(GetExclusionAnnotsInPage(doc.get(), page, useIdx ? &indexes : nullptr));
    if (!l) return std::string("<null>");
    std::string s;
    for (int i = 0; i < l->getLength(); ++i) {
      s += (s.empty() ? "" : " ") + std::to_string(static_cast<Annot *>(l->get(i))->getRef().num);
    }
    return s;
  };
  EXPECT_EQ(subjects(1, {}, false), "10 12 13 14 15 -7");
  // List order, the Square and missing indexes passed over.
  EXPECT_EQ(subjects(1, {4, 1, 0, 99, -1}, true), "14 10");
  EXPECT_EQ(subjects(1, {1}, true), "<null>");
  EXPECT_EQ(subjects(1, {}, true), "<null>");
  for (int page : {2, 0, 3, -1}) EXPECT_EQ(subjects(page, {}, false), "<null>") << page;
}

struct QuadCase {
  const char *name;
  std::vector<CPDFRect> clip;
  std::vector<CPDFRect> boxes;
  bool useBoxes;
  std::vector<long> indexes;
  std::string want;
};

TEST(ExclusionAnnots, QuadrilateralsFromPointsAndRectangles) {
  const char *q10 = "(10,10)(30,10)(30,20)(10,20)|(50,50)(70,50)(70,60)(50,60)";
  const char *q12 = "(210,210)(230,210)(230,220)(210,220)";
  const char *q13 = "(300,300)(310,300)(310,320)(300,320)";
  const char *q14 = "(400,400)(420,400)(420,410)(400,410)";
  const char *q15 = "(440,440)(450,440)(450,450)(440,450)";
  const char *qDirect = "(500,500)(510,500)(510,510)(500,510)";
  const std::string all = std::string(q10) + "|" + q12 + "|" + q13 + "|" + q14 + "|" + q15 + "|" + qDirect;
  const QuadCase cases[] = {
      // 8 points: two; 6 points: one; 2 points, none, a bad entry, a direct
      // annotation: the rectangle.
      {"all", {}, {}, false, {}, all},
      {"by index", {}, {}, false, {2, 3}, std::string(q12) + "|" + q13},
      // A clip meeting the rectangle keeps only the quadrilaterals it meets;
      // one touching the edge still counts.
      {"clip", {{0, 0, 40, 40}}, {}, false, {}, "(10,10)(30,10)(30,20)(10,20)"},
      {"edge", {{420, 410, 430, 430}}, {}, false, {}, q14},
      {"boxes",
       {},
       {{60, 55, 61, 56}, {305, 305, 306, 306}},
       true,
       {},
       "(50,50)(70,50)(70,60)(50,60)|(300,300)(310,300)(310,320)(300,320)"},
      {"empty box list", {}, {}, true, {}, "<null>"},
      {"clip far off", {{1000, 1000, 2000, 2000}}, {}, false, {}, "<null>"},
      // The rectangle meets the clip, no quadrilateral does.
      {"rect only", {{80, 80, 90, 90}}, {}, false, {}, "<null>"},
  };
  auto doc = wtest::openBytes(redactDocument());
  ASSERT_TRUE(doc->isOk());
  for (const QuadCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CPDFRect> clip = c.clip, boxCopies = c.boxes;
    GList boxes, indexes;
    for (CPDFRect &r : boxCopies) boxes.append(&r);
    for (long i : c.indexes) indexes.append((void *)(intptr_t)i);
    GList *l = GetExclusionQuadrilateralsFromAnnotsInPage(doc.get(), 1, clip.empty() ? nullptr : &clip[0],
                                                          c.useBoxes ? &boxes : nullptr,
                                                          c.indexes.empty() ? nullptr : &indexes);
    EXPECT_EQ(quads(l), c.want);
    DeleteQuadrilateralList(l);
  }
  EXPECT_EQ(GetExclusionQuadrilateralsFromAnnotsInPage(doc.get(), 2, nullptr, nullptr, nullptr), nullptr);
  DeleteQuadrilateralList(nullptr);
}

} // namespace
