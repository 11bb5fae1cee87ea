// Direct annotation dictionaries become objects of their own when a page's
// annotation list is read with the writer attached: the update saves them,
// qpdf accepts it, and reopened they are indirect.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

using zztest::PdfBuilder;

namespace {

// Builds a one-page document in memory whose annotation list holds an indirect Square and a direct
// Circle, and checks which reference the Circle gets. source() makes the bytes and listRefs()
// makes the page build its list. The first test attaches a writer, reads the list, writes, and
// joins the output to the original bytes before reopening, because an incremental update is no
// file by itself. The second reads the same list with no writer attached.
std::string source(const std::string &annots, const std::string &extra) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> /Annots " + annots + " >>", 3);
  b.addObject("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>", 10);
  // Object 20 exists just for the case where /Annots is itself a reference to an array.
  if (!extra.empty()) b.addObject(extra, 20);
  return b.finishClassic("/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
}

// Refs of the page's annotations as the list gives them.
std::vector<Ref> listRefs(Page *page) {
  std::vector<Ref> out;
  Annots *list = page->getAnnotList(nullptr, 1, 1);
  // A null list gives an empty vector, so the size assertions fail instead of the test crashing.
  for (int i = 0; list && i < list->getNumAnnots(); ++i) out.push_back(list->getAnnot(i)->ref);
  return out;
}

} // namespace

TEST(AnnotsSave, DirectAnnotationsAreSavedAsObjects) {
  struct Case {
    const char *what;
    std::string annots, extra;
  } cases[] = {
      {"direct array", "[10 0 R << /Type /Annot /Subtype /Circle /Rect [0 0 5 5] >>]", ""},
      {"indirect array", "20 0 R", "[10 0 R << /Type /Annot /Subtype /Circle /Rect [0 0 5 5] >>]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = source(c.annots, c.extra);
    XDiDAZIncrementalWriter writer(src.size());
    ASSERT_EQ(writer.AttachPDFDoc(wtest::openBytes(src).release()), 0);
    Page *page = writer.GetDoc()->getCatalog()->getPage(1);
    // This must come before the write: reading the list is what gives the direct Circle its object
    // number.
    std::vector<Ref> before = listRefs(page);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_GT(before[1].num, 0);
    std::string update;
    ASSERT_EQ(wtest::writeToBytes(writer, &update), 0);
    std::string saved = src + update;
    EXPECT_EQ(wtest::qpdfCheck(saved), "");

    auto reopened = wtest::openBytes(saved);
    ASSERT_TRUE(reopened->isOk());
    Page *again = reopened->getCatalog()->getPage(1);
    Object arr, second;
    again->getAnnots()->fetch(reopened->getXRef(), &arr);
    ASSERT_TRUE(arr.isArray());
    ASSERT_EQ(arr.arrayGetLength(), 2);
    // arrayGetNF does not follow the reference, so an indirect element can be told from a direct
    // one.
    ASSERT_TRUE(arr.arrayGetNF(1, &second)->isRef());
    Object annot;
    second.fetch(reopened->getXRef(), &annot);
    EXPECT_EQ(annot.lookupName("Subtype"), "Circle");
    // Without a writer nothing is converted any more: the list names the
    // saved object.
    std::vector<Ref> after = listRefs(again);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].num, second.getRefNum());
    EXPECT_EQ(after[1].gen, 0);
  }
}

TEST(AnnotsSave, WithoutAWriterDirectAnnotationsKeepSyntheticReferences) {
  std::string src = source("[10 0 R << /Type /Annot /Subtype /Circle /Rect [0 0 5 5] >>]", "");
  auto doc = wtest::openBytes(src);
  std::vector<Ref> refs = listRefs(doc->getCatalog()->getPage(1));
  ASSERT_EQ(refs.size(), 2u);
  // A negative number cannot collide with an object of the file, as those are numbered from 0 up.
  EXPECT_EQ(refs[1].num, -2);
  EXPECT_EQ(refs[1].gen, -1);
}
