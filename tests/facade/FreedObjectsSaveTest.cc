// Removals through the engine object in a file whose objects sit in an
// object stream: an outline item, an annotation, an attachment and a page
// removed and saved in place; qpdf accepts each file, the freed object
// reads as null and what was not removed is still there.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

using facadetest::Engine;
using zztest::PdfBuilder;

// Every dictionary in object stream 40 but the catalog: pages 3 and 4,
// outline 10 with items 11 and 12, attachment tree 20 with /Filespec 21
// (its data 22 a stream), annotations 30 and 31 on page 1.
std::string objStmDocument() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R/Names<</EmbeddedFiles 20 0 R>>>>", 1);
  b.addCompressedObject("<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", 2);
  b.addCompressedObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[30 0 R 31 0 R]>>", 3);
  b.addCompressedObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 4);
  b.addCompressedObject("<</Type/Outlines/First 11 0 R/Last 12 0 R/Count 2>>", 10);
  b.addCompressedObject("<</Title(One)/Parent 10 0 R/Next 12 0 R/Dest[3 0 R/Fit]>>", 11);
  b.addCompressedObject("<</Title(Two)/Parent 10 0 R/Prev 11 0 R/Dest[4 0 R/Fit]>>", 12);
  b.addCompressedObject("<</Names[(a.txt) 21 0 R]>>", 20);
  b.addCompressedObject("<</Type/Filespec/F(a.txt)/EF<</F 22 0 R>>>>", 21);
  b.addStream("/Type/EmbeddedFile", "attached", 22);
  b.addCompressedObject("<</Type/Annot/Subtype/Square/Rect[10 10 50 50]>>", 30);
  b.addCompressedObject("<</Type/Annot/Subtype/Text/Rect[60 60 80 80]/Contents(note)>>", 31);
  return b.finishXRefStream("/Root 1 0 R", PdfBuilder::XRefStreamOptions{true, 40});
}

int arrayLength(PDFDoc *doc, int num, const char *key) {
  Object o, a;
  doc->getXRef()->fetch(num, 0, &o);
  return o.isDict() && o.dictLookup(key, &a)->isArray() ? a.arrayGetLength() : -1;
}

TEST(FreedObjectsSave, RemovalsInAnObjectStream) {
  struct Case {
    const char *name;
    std::function<int(DiDAZZezevo_lib &)> remove;
    int freed; // a number that reads as null afterwards; 0: none is freed
    std::function<void(PDFDoc *)> check;
  };
  const Case cases[] = {
      {"outline item",
       [](DiDAZZezevo_lib &l) {
         return l.OutlineItem_Remove(l.OutlineItem_GetChildHandle(l.OutlineItem_GetRootHandle(), 0));
       },
       11,
       [](PDFDoc *doc) {
         Object outlines, first;
         doc->getXRef()->fetch(10, 0, &outlines);
         ASSERT_TRUE(outlines.isDict());
         EXPECT_TRUE(outlines.dictLookupNF("First", &first)->isRef());
         EXPECT_EQ(first.getRefNum(), 12);
       }},
      {"annotation",
       [](DiDAZZezevo_lib &l) {
         if (l.Annot_LockAnnotsInPage(1) != 2) return 0;
         const int r = l.Annot_Remove(0);
         l.Annot_UnlockAnnotsInPage();
         return r;
       },
       30, [](PDFDoc *doc) { EXPECT_EQ(arrayLength(doc, 3, "Annots"), 1); }},
      // The name tree's entry goes; the /Filespec stays.
      {"attachment", [](DiDAZZezevo_lib &l) { return l.Attachment_Delete(L"a.txt", nullptr, nullptr); }, 0,
       [](PDFDoc *doc) { EXPECT_EQ(arrayLength(doc, 20, "Names"), 0); }},
      {"page", [](DiDAZZezevo_lib &l) { return l.RemovePage(2, 0); }, 4,
       [](PDFDoc *doc) { EXPECT_EQ(doc->getNumPages(), 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    ASSERT_EQ(1, e.open(objStmDocument()));
    ASSERT_GT(c.remove(*e), 0);
    auto doc = facadetest::saveAndReopen(e);
    ASSERT_TRUE(doc && doc->isOk());
    Object gone;
    if (c.freed) EXPECT_TRUE(doc->getXRef()->fetch(c.freed, 0, &gone)->isNull());
    c.check(doc.get());
  }
}

} // namespace
