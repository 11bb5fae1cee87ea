// Merging imported widgets' fields into /AcroForm: a form made where there
// was none, colliding names renamed, fields of widgets that were not
// imported left out, same-named fields unified, dictionaries merged,
// merged fields split from their widgets, and damaged field trees.
#include <memory>
#include <string>
#include <vector>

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
#include "pdf/doc/XRef.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// /FT makes the annotation a field as well, so a widget given /T is field and widget in one, while
// one with only /Parent takes its name from the field above.
const char *const widgetKeys = "/Type/Annot/Subtype/Widget/FT/Tx/Rect[10 10 90 30]";

std::string widget(const std::string &extra) { return std::string("<<") + widgetKeys + extra + ">>"; }

// Imports the listed annotations of page srcN onto page n, then the form.
void importAnnots(stest::Edited &dst, PDFDoc *src, int n, int srcN, std::vector<int> nums) {
  // The list holds pointers into refs, so refs is filled completely first; a later push_back could
  // move the elements and leave the pointers dangling. The second loop takes each Ref by reference
  // for the same reason, as a copy would die with its pass.
  std::vector<Ref> refs;
  for (int num : nums) refs.push_back({num, 0});
  GList list;
  for (Ref &r : refs) list.append(&r);
  // Annotations come first: ImportFormTree brings only fields that have an imported widget, and it
  // learns of those through the copies made here. The first call returns the number of annotations
  // imported, the second 1 for success.
  ASSERT_EQ(dst.ex().ImportPDFPageAnnots(n, src, srcN, &list), (int)nums.size());
  ASSERT_EQ(dst.ex().ImportFormTree(src), 1);
}

// The destination's /AcroForm as its writer holds it.
Object *formOf(stest::Edited &dst, Object *out) {
  Object cat;
  dst.xref()->fetch(dst.xref()->getRootNum(), dst.xref()->getRootGen(), &cat);
  return cat.dictLookup("AcroForm", out);
}

// Writer records holding widgets.
int widgetRecords(stest::Edited &dst) {
  int n = 0;
  for (int i = 0; i < dst.writer()->GetNumPDObj(); ++i) {
    Object *o = dst.writer()->GetPDObj(i)->GetObj();
    Object st;
    // A record may hold no object or something other than a dictionary, so both are ruled out
    // before the lookup. Counting records instead of /Kids entries also finds a widget that was
    // copied but hangs nowhere.
    if (o && o->isDict() && o->dictLookup("Subtype", &st)->isName("Widget")) ++n;
  }
  return n;
}

TEST(ExporterFormMerge, MakesAFormWhereThereWasNone) {
  const std::string source = stest::pagesDocument(
      1,
      {{3, stest::pageBody(1, "/Annots[20 0 R]")},
       {20, widget("/T(Name)/V(hello)/P 3 0 R")},
       {50, "<</Fields[20 0 R]/DA(/Helv 0 Tf 0 g)/DR<</Font<</Helv 51 0 R>>>>/NeedAppearances true>>"},
       {51, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}},
      "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(1));
  auto src = wtest::openBytes(source);
  importAnnots(dst, src.get(), 1, 1, {20});
  Object form, fields, da, dr, w, v;
  ASSERT_TRUE(formOf(dst, &form)->isDict());
  ASSERT_TRUE(form.dictLookup("Fields", &fields)->isArray());
  ASSERT_EQ(fields.arrayGetLength(), 1);
  EXPECT_EQ(stest::valueText(*form.dictLookup("DA", &da)), "(/Helv 0 Tf 0 g)");
  EXPECT_TRUE(form.dictLookup("DR", &dr)->isDict());
  EXPECT_EQ(stest::valueText(*fields.arrayGet(0, &w)->dictLookup("V", &v)), "(hello)");
  // The catalog's cached form follows.
  EXPECT_TRUE(dst.doc()->getCatalog()->getAcroForm()->isDict());
  EXPECT_EQ(stest::fieldNames(dst.doc()), "Name");
  std::string whole;
  dst.save(&whole);
  auto reopened = wtest::openBytes(whole);
  EXPECT_EQ(stest::fieldNames(reopened.get()), "Name");
}

TEST(ExporterFormMerge, CollidingNamesAreRenamed) {
  const std::string source = stest::pagesDocument(
      1, {{3, stest::pageBody(1, "/Annots[20 0 R]")}, {20, widget("/T(Name)/P 3 0 R")}, {50, "<</Fields[20 0 R]>>"}},
      "/AcroForm 50 0 R");
  // The first free suffix is used: with Name taken the import becomes Name_1, and with Name and
  // Name_1 taken it becomes Name_2. In the last case objects 30 and 31 exist, but /Fields is
  // empty, so their titles take no name and Name stays.
  struct Case {
    const char *existing;
    const char *fields;
    const char *expected;
  } const cases[] = {
      {"30 0 R", "[30 0 R]", "Name Name_1"},
      {"30 0 R 31 0 R", "[30 0 R 31 0 R]", "Name Name_1 Name_2"},
      {"", "[]", "Name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    stest::Edited dst(stest::pagesDocument(1,
                                           {{3, stest::pageBody(1, std::string("/Annots[") + c.existing + "]")},
                                            {30, widget("/T(Name)/P 3 0 R")},
                                            {31, widget("/T(Name_1)/P 3 0 R")},
                                            {50, std::string("<</Fields") + c.fields + ">>"}},
                                           "/AcroForm 50 0 R"));
    auto src = wtest::openBytes(source);
    importAnnots(dst, src.get(), 1, 1, {20});
    EXPECT_EQ(stest::fieldNames(dst.doc()), c.expected);
    dst.save();
  }
}

TEST(ExporterFormMerge, NamesOnlyUTF16CanHoldKeepTheirKind) {
  // "Ωmega" in UTF-16BE.
  const std::string omega = std::string("<FEFF03A9006D006500670061>");
  const std::string source = stest::pagesDocument(1,
                                                  {{3, stest::pageBody(1, "/Annots[20 0 R]")},
                                                   {20, widget("/T" + omega + "/P 3 0 R")},
                                                   {50, "<</Fields[20 0 R]>>"}},
                                                  "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(1,
                                         {{3, stest::pageBody(1, "/Annots[30 0 R]")},
                                          {30, widget("/T" + omega + "/P 3 0 R")},
                                          {50, "<</Fields[30 0 R]>>"}},
                                         "/AcroForm 50 0 R"));
  auto src = wtest::openBytes(source);
  importAnnots(dst, src.get(), 1, 1, {20});
  // U+03A9 is CE A9 in UTF-8, so fieldNames gives UTF-8 while the file holds UTF-16BE. The suffix
  // has to be added as two-byte characters too; plain bytes after the marker would be misread. The
  // hex escape ends at m because m is no hex digit.
  EXPECT_EQ(stest::fieldNames(dst.doc()), "\xce\xa9mega \xce\xa9mega_1");
  dst.save();
}

TEST(ExporterFormMerge, OnlyTheImportedWidgetsOfAFieldCome) {
  // Group has a widget on page 1 (imported) and one on page 2 (not).
  const std::string source = stest::pagesDocument(2,
                                                  {{3, stest::pageBody(1, "/Annots[20 0 R]")},
                                                   {4, stest::pageBody(2, "/Annots[21 0 R]")},
                                                   {60, "<</FT/Tx/T(Group)/Kids[20 0 R 21 0 R]/V(shared)>>"},
                                                   {20, widget("/Parent 60 0 R/P 3 0 R")},
                                                   {21, widget("/Parent 60 0 R/P 4 0 R")},
                                                   {50, "<</Fields[60 0 R]>>"}},
                                                  "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(1));
  auto src = wtest::openBytes(source);
  // Only 20 is imported. Copying field 60 by following its references would also reach 21 and,
  // through that widget's /P, page 2.
  importAnnots(dst, src.get(), 1, 1, {20});
  Object form, fields, group, kids, v;
  formOf(dst, &form)->dictLookup("Fields", &fields);
  ASSERT_EQ(fields.arrayGetLength(), 1);
  fields.arrayGet(0, &group);
  EXPECT_EQ(stest::valueText(*group.dictLookup("V", &v)), "(shared)");
  ASSERT_TRUE(group.dictLookup("Kids", &kids)->isArray());
  EXPECT_EQ(kids.arrayGetLength(), 1);
  EXPECT_EQ(widgetRecords(dst), 1);
  // The widget hangs below the copy of its field.
  Object w, parent, g;
  kids.arrayGet(0, &w);
  fields.arrayGetNF(0, &g);
  // Both values are read unresolved so that their record pointers can be compared: the widget's
  // /Parent and the form's /Fields must name one record, not two equal copies.
  EXPECT_EQ(w.dictLookupNF("Parent", &parent)->getPtr(), g.getPtr());
  EXPECT_EQ(stest::fieldNames(dst.doc()), "Group");
  dst.save();
}

TEST(ExporterFormMerge, LaterImportsFromAKeptSourceJoinTheSameField) {
  const std::string source = stest::pagesDocument(2,
                                                  {{3, stest::pageBody(1, "/Annots[20 0 R]")},
                                                   {4, stest::pageBody(2, "/Annots[21 0 R]")},
                                                   {60, "<</FT/Tx/T(Group)/Kids[20 0 R 21 0 R]>>"},
                                                   {20, widget("/Parent 60 0 R/P 3 0 R")},
                                                   {21, widget("/Parent 60 0 R/P 4 0 R")},
                                                   {50, "<</Fields[60 0 R]>>"}},
                                                  "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(2));
  auto src = wtest::openBytes(source);
  importAnnots(dst, src.get(), 1, 1, {20});
  // The source stays open, so its marks still tie field 60 to the copy from the first import. The
  // second widget joins that copy's /Kids; treating Group as a colliding name would have given
  // Group_1.
  importAnnots(dst, src.get(), 2, 2, {21});
  Object form, fields, group, kids;
  formOf(dst, &form)->dictLookup("Fields", &fields);
  ASSERT_EQ(fields.arrayGetLength(), 1);
  EXPECT_EQ(fields.arrayGet(0, &group)->dictLookup("Kids", &kids)->arrayGetLength(), 2);
  // The name is listed once per widget, so one field with two widgets shows twice.
  EXPECT_EQ(stest::fieldNames(dst.doc()), "Group Group");
  dst.save();
}

// Two fields of one source with the same title are merged, unlike a clash with a field already in
// the destination, which is renamed. Widget 21 moves below the copy of 60, and /TU, found only in
// 61, is added to it.
TEST(ExporterFormMerge, SameNamedSourceFieldsBecomeOne) {
  const std::string source = stest::pagesDocument(1,
                                                  {{3, stest::pageBody(1, "/Annots[20 0 R 21 0 R]")},
                                                   {60, "<</FT/Tx/T(Same)/Kids[20 0 R]>>"},
                                                   {61, "<</FT/Tx/T(Same)/Kids[21 0 R]/TU(second)>>"},
                                                   {20, widget("/Parent 60 0 R/P 3 0 R")},
                                                   {21, widget("/Parent 61 0 R/P 3 0 R")},
                                                   {50, "<</Fields[60 0 R 61 0 R]>>"}},
                                                  "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(1));
  auto src = wtest::openBytes(source);
  importAnnots(dst, src.get(), 1, 1, {20, 21});
  Object form, fields, same, kids, tu;
  formOf(dst, &form)->dictLookup("Fields", &fields);
  ASSERT_EQ(fields.arrayGetLength(), 1);
  fields.arrayGet(0, &same);
  EXPECT_EQ(same.dictLookup("Kids", &kids)->arrayGetLength(), 2);
  // What the first lacked, the second gave.
  EXPECT_EQ(stest::valueText(*same.dictLookup("TU", &tu)), "(second)");
  EXPECT_EQ(stest::fieldNames(dst.doc()), "Same Same");
  dst.save();
}

TEST(ExporterFormMerge, MergeDictAddsWhatIsMissing) {
  stest::Edited dst(stest::pagesDocument(1, {{40, "<</Font<</F9 9 0 R>>>>"}}));
  auto src = wtest::openBytes(stest::pagesDocument(1));
  XRef *x = dst.xref(), *sx = src->getXRef();
  auto excluded = std::make_unique<GHash>(true);
  excluded->add(new GString("Kids"), 1);
  // The count is of entries added, nested ones included. In the first case /DA is missing and
  // added, /DR and /Font exist on both sides and are entered, /F1 is added as a copied record, and
  // /Kids is excluded: two. In the second the destination's /DR is a reference; its dictionary is
  // not merged into, so only /DA counts. An existing /DA keeps its value, and a destination that
  // is no dictionary stays as it was.
  struct Case {
    const char *src, *dst, *expected;
    int count;
  } const cases[] = {
      {"<</DA(a)/DR<</Font<</F1 1 0 R>>>>/Kids[1 0 R]>>", "<</DR<</Font<</F2 2 0 R>>>>>>",
       "<</DR <</Font <</F2 2 0 R /F1 ptr>>>> /DA (a)>>", 2},
      {"<</DA(a)/DR<</Font<</F1 1 0 R>>>>>>", "<</DR 40 0 R>>", "<</DR 40 0 R /DA (a)>>", 1},
      {"<</DA(a)>>", "<</DA(b)>>", "<</DA (b)>>", 0},
      {"<</DA(a)>>", "[1]", "[1]", 0},
      {"(x)", "(y)", "(y)", 0},
  };
  for (const Case &c : cases) {
    Object s, d;
    zztest::parseObject(c.src, sx, &s);
    zztest::parseObject(c.dst, x, &d);
    EXPECT_EQ(dst.ex().MergeDict(sx, &s, &d, excluded.get()), c.count) << c.src;
    EXPECT_EQ(stest::valueText(d), c.expected) << c.src;
  }
}

TEST(ExporterFormMerge, SplittingAFieldFromItsWidget) {
  stest::Edited dst(stest::pagesDocument(
      1,
      {{3, stest::pageBody(1, "/Annots[20 0 R 21 0 R]")},
       {20,
        widget("/T(Top)/V(v)/TU(tip)/Ff 2/DA(/Helv 0 Tf)/AP<</N 22 0 R>>/A<</S/JavaScript/JS(x)>>/M(D:2020)/P 3 0 R")},
       {21, widget("/T(Kid)/Parent 60 0 R/P 3 0 R")},
       {22, zztest::PdfBuilder::streamBody("/BBox[0 0 1 1]", "")},
       {60, "<</T(Parent)/Kids[21 0 R]>>"},
       {50, "<</Fields[20 0 R 60 0 R]>>"}},
      "/AcroForm 50 0 R"));
  // Object 20 is field and widget in one. The new field record is returned, and the widget stays
  // at number 20, so the page's /Annots reference still holds.
  XPDObj *field = dst.ex().SeparateFieldAnnotObj({20, 0});
  ASSERT_NE(field, nullptr);
  // /FT, /T, /V, /TU and /Ff move to the field, /A ends up in both, and /DA and /AP stay with the
  // widget; /M is kept by neither. The ptr in /Kids is the widget's record, matching the /Parent
  // ptr below.
  EXPECT_EQ(stest::valueText(*field->GetObj()),
            "<</FT /Tx /T (Top) /V (v) /TU (tip) /Ff 2 /A <</S /JavaScript /JS (x)>> /Kids [ptr]>>");
  Object w, v;
  dst.xref()->fetch(20, 0, &w);
  EXPECT_EQ(stest::valueText(w),
            "<</Type /Annot /Subtype /Widget /Rect [10 10 90 30] /DA (/Helv 0 Tf) /AP <</N 22 0 R>> /A <</S "
            "/JavaScript /JS (x)>> /P 3 0 R /Parent ptr>>");
  Object form, fields, first;
  formOf(dst, &form)->dictLookup("Fields", &fields);
  // The new field takes over slot 0, where 20 0 R stood, so the order of /Fields and its length of
  // two do not change.
  EXPECT_EQ(fields.arrayGetNF(0, &first)->getPtr(), field);
  EXPECT_EQ(dst.doc()->getCatalog()->getAcroForm()->dictLookup("Fields", &v)->arrayGetLength(), 2);
  // A kid: its parent's /Kids gets the new field instead.
  XPDObj *kidField = dst.ex().SeparateFieldAnnotObj({21, 0});
  ASSERT_NE(kidField, nullptr);
  Object parent, kids, k0;
  dst.xref()->fetch(60, 0, &parent)->dictLookup("Kids", &kids);
  EXPECT_EQ(kids.arrayGetNF(0, &k0)->getPtr(), kidField);
  // Object 21's new field keeps its place under 60, hence the joined name Parent.Kid. It is listed
  // before Top although /Fields has Top first.
  EXPECT_EQ(stest::fieldNames(dst.doc()), "Parent.Kid Top");
  dst.save();
}

// 60 and 61 are each other's kid and parent, so walks up and down both need a stop. 61 and 21 have
// no title, and 60 collides with the destination's Name.
TEST(ExporterFormMerge, DamagedFieldTrees) {
  // Untitled fields, loops through /Kids and /Parent, a title collision.
  const std::string source = stest::pagesDocument(1,
                                                  {{3, stest::pageBody(1, "/Annots[20 0 R 21 0 R]")},
                                                   {60, "<</T(Name)/Kids[61 0 R]/Parent 61 0 R>>"},
                                                   {61, "<</Kids[60 0 R 20 0 R]/Parent 60 0 R>>"},
                                                   {20, widget("/Parent 61 0 R/P 3 0 R")},
                                                   {21, widget("/P 3 0 R")},
                                                   {50, "<</Fields[60 0 R 21 0 R 61 0 R]>>"}},
                                                  "/AcroForm 50 0 R");
  stest::Edited dst(stest::pagesDocument(1,
                                         {{3, stest::pageBody(1, "/Annots[30 0 R 31 0 R]")},
                                          {30, widget("/T(Name)/P 3 0 R")},
                                          {31, widget("/P 3 0 R")},
                                          {50, "<</Fields[30 0 R 31 0 R]>>"}},
                                         "/AcroForm 50 0 R"));
  auto src = wtest::openBytes(source);
  zztest::ErrorCapture errors;
  importAnnots(dst, src.get(), 1, 1, {20, 21});
  EXPECT_TRUE(errors.has("Field has no title")) << errors.all();
  Object form, fields;
  formOf(dst, &form)->dictLookup("Fields", &fields);
  // Two fields were there already, so at least two more must arrive; the bound leaves open how the
  // looped fields are arranged.
  EXPECT_GE(fields.arrayGetLength(), 4);
  std::string whole;
  dst.save(&whole);
  // Marks are cleared again on request, also through the loop.
  PDFExporter::ClearFormTreeVisitFlags(src->getXRef(), src->getCatalog());
  // The flags live in the source's table, so clearing them needs no exporter object. Zero is the
  // unmarked state that a fresh copy starts from.
  for (int n : {20, 21, 60, 61}) EXPECT_EQ(src->getXRef()->getEntry(n)->numNew, 0) << n;
}

TEST(ExporterFormMerge, NothingToMerge) {
  stest::Edited dst(stest::pagesDocument(1));
  auto noForm = wtest::openBytes(stest::pagesDocument(1));
  // A source without a form is success with nothing to do, while a null source further down gives
  // 0.
  EXPECT_EQ(dst.ex().ImportFormTree(noForm.get()), 1);
  // A form whose fields no imported widget belongs to.
  auto unrelated = wtest::openBytes(
      stest::pagesDocument(1, {{20, widget("/T(A)")}, {50, "<</Fields[20 0 R]>>"}}, "/AcroForm 50 0 R"));
  // No annotations were imported first, so field 20 has no imported widget. The call still
  // succeeds, and the destination gets no empty form.
  EXPECT_EQ(dst.ex().ImportFormTree(unrelated.get()), 1);
  Object form;
  EXPECT_TRUE(formOf(dst, &form)->isNull());
  EXPECT_EQ(dst.ex().ImportFormTree(nullptr), 0);
  PDFExporter bare(nullptr, nullptr, 0, 1);
  EXPECT_EQ(bare.ImportFormTree(unrelated.get()), 0);
  EXPECT_EQ(bare.SeparateFieldAnnotObj({20, 0}), nullptr);
}

} // namespace
