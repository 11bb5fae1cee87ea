// Field flattening: widgets drawn into their pages and taken out of the
// field tree, signatures and hidden widgets left, and a failed page undoing
// every page with the tree and the text writer's font settings.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "ObjectDump.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/form/Fields.h"

namespace {

using formtest::Form;

const std::string widget = "/Type/Annot/Subtype/Widget/DA(/Helv 9 Tf 0 g)";

// Two pages (3 and 4): on page 1 a text field 10, a signature 11, a hidden
// text field 12 and a square 13; on page 2 the text field 14, its
// annotation of the subtype given.
std::string twoPages(const std::string &secondSubtype) {
  std::map<int, std::string> objs = {
      {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 20 0 R/Annots[10 0 R 11 0 R 12 0 R 13 0 R]>>"},
      {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 21 0 R/Annots[14 0 R]>>"},
      {10, "<<" + widget + "/FT/Tx/T(t)/V(hello)/Rect[10 10 90 30]/P 3 0 R>>"},
      {11, "<<" + widget + "/FT/Sig/T(s)/Rect[10 40 90 60]/P 3 0 R>>"},
      {12, "<<" + widget + "/FT/Tx/T(h)/V(hidden)/F 2/Rect[10 70 90 90]/P 3 0 R>>"},
      {13, "<</Type/Annot/Subtype/Square/Rect[100 100 150 150]/C[1 0 0]/P 3 0 R>>"},
      {14, "<</Type/Annot/Subtype/" + secondSubtype +
               "/DA(/Helv 9 Tf 0 g)/FT/Tx/T(second)/V(x)/Rect[10 10 90 30]/P 4 0 R>>"},
      {20, zztest::PdfBuilder::streamBody("", "% page one")},
      {21, zztest::PdfBuilder::streamBody("", "% page two")},
  };
  return zztest::PdfBuilder::documentWith(2, "/AcroForm<</Fields[10 0 R 11 0 R 12 0 R 14 0 R]>>", objs);
}

std::string pageEntry(Form &f, int pageNum, const char *key) {
  Object page;
  Ref *r = f.file->doc->getCatalog()->getPageRef(pageNum);
  f.file->doc->getXRef()->fetch(r->num, r->gen, &page);
  Object v;
  page.dictLookupNF(key, &v);
  return v.isRef() ? "ref " + std::to_string(v.getRefNum()) : v.isPtr() ? "new" : zztest::objectDump(v);
}

} // namespace

TEST(FormManagerFlatten, FieldsBecomePageContent) {
  Form f(twoPages("Widget"));
  ASSERT_EQ(f.forms.Field_GetNumFields(), 4);
  EXPECT_EQ(f.forms.Field_Flatten(-1, 0, 0, 0), 1);
  // The signature and the hidden widget stay, as fields and annotations.
  ASSERT_EQ(f.forms.Field_GetNumFields(), 2);
  EXPECT_GE(f.forms.Field_Find(L"s"), 0);
  EXPECT_GE(f.forms.Field_Find(L"h"), 0);
  EXPECT_NE(pageEntry(f, 1, "Contents"), "ref 20") << "page one draws the text field now";
  EXPECT_NE(pageEntry(f, 2, "Contents"), "ref 21");
  std::unique_ptr<PDFDoc> back = wtest::openBytes(f.save());
  Fields again(back.get());
  EXPECT_EQ(again.getNumFields(), 2);
  Object page, annots;
  back->getXRef()->fetch(back->getCatalog()->getPageRef(1)->num, 0, &page);
  ASSERT_TRUE(page.dictLookup("Annots", &annots)->isArray());
  EXPECT_EQ(annots.arrayGetLength(), 3) << "the square, the signature and the hidden widget";
}

TEST(FormManagerFlatten, OneFieldOrOnePage) {
  Form f(twoPages("Widget"));
  EXPECT_EQ(f.forms.Field_Flatten(f.forms.Field_Find(L"second"), 0, 0, 0), 1);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 3);
  EXPECT_EQ(pageEntry(f, 1, "Contents"), "ref 20") << "page one untouched";
  // Page 1, every annotation but the signature's static... all drawn.
  EXPECT_EQ(f.forms.Field_FlattenPage(1, 0, 0, 0, 0), 1);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 1) << "the hidden field stays";
  f.save();
}

TEST(FormManagerFlatten, AFailedPageUndoesEveryPage) {
  // The second page's field shows through an annotation no field
  // appearance can be drawn for.
  Form f(twoPages("Unknown"));
  PDFTextExporter *text = f.file->exporter.GetTextExporter();
  ASSERT_NE(text, nullptr);
  const int embedding = text->GetFontEmbedding();
  const int before = f.forms.Field_GetNumFields();
  EXPECT_EQ(f.forms.Field_Flatten(-1, 0, 0, 0), 0);
  EXPECT_EQ(f.forms.Field_GetNumFields(), before);
  EXPECT_EQ(pageEntry(f, 1, "Contents"), "ref 20") << "page one as it was";
  EXPECT_EQ(pageEntry(f, 2, "Contents"), "ref 21");
  EXPECT_EQ(text->GetFontEmbedding(), embedding);
  EXPECT_EQ(text->GetDelayedUpdateFont(), 0);
  Object form = f.fetch(1), af, list;
  ASSERT_TRUE(form.dictLookup("AcroForm", &af)->isDict());
  EXPECT_EQ(af.dictLookupNF("Fields", &list)->arrayGetLength(), 4) << "the field tree as it was";
  f.save();
}
