// The form manager over edited files: the field list built at Init without
// touching the file, appearance repairs, lookups, typed keys and the
// removal of field-tree nodes.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"

namespace {

using formtest::Form;
using formtest::owned;
using formtest::text;

// A text field 10 with its own widget; a parent 11 (/FT /Tx /Ff 4096 /Q 1)
// with kids 12 (widget 13) and 14 (widget 15); 16 without widget; 17 a
// field whose widget sits on no page.
std::map<int, std::string> treeObjects() {
  // Object 10 is field and widget in one dictionary, while 12 and 14 keep their widgets as
  // separate kids. 14 repeats its parent's /Q 1 as its own entry and 12 leaves it out, so tests
  // can tell an own value from an inherited one.
  return {{10, "<</Type/Annot/Subtype/Widget/FT/Tx/T(a)/Rect[0 0 50 20]/V(x)/MaxLen 5/B 3>>"},
          {11, "<</T(p)/FT/Tx/Ff 4096/Q 1/Kids[12 0 R 14 0 R]>>"},
          {12, "<</T(c1)/Parent 11 0 R/Kids[13 0 R]>>"},
          {13, "<</Type/Annot/Subtype/Widget/Parent 12 0 R/Rect[0 30 50 50]>>"},
          {14, "<</T(c2)/Parent 11 0 R/Kids[15 0 R]/Q 1>>"},
          {15, "<</Type/Annot/Subtype/Widget/Parent 14 0 R/Rect[0 60 50 80]>>"},
          {16, "<</T(lost)/FT/Tx>>"},
          {17, "<</T(away)/FT/Tx/Kids[18 0 R]>>"},
          {18, "<</Type/Annot/Subtype/Widget/Parent 17 0 R/Rect[0 0 9 9]>>"}};
}

} // namespace

TEST(FormManager, InitListsFieldsWithWidgetsAndWritesNothing) {
  // The Form constructor already runs Init on both managers. Widget 18 is left out of /Annots,
  // which is what puts field 17 on no page.
  Form f("[10 0 R 11 0 R 16 0 R 17 0 R]", "[10 0 R 13 0 R 15 0 R]", treeObjects());
  // Four roots become three listed fields: 10 stays, 11 is replaced by its kids 12 and 14, and 16
  // and 17 drop out. Indexes 0, 1 and 2 in the checks below follow that order.
  ASSERT_EQ(f.forms.Field_GetNumFields(), 3);
  EXPECT_EQ(f.forms.Field_GetRef(0), 10);
  EXPECT_EQ(f.forms.Field_GetRef(1), 12);
  EXPECT_EQ(f.forms.Field_GetRef(2), 14);
  // Field 12 has neither /FT nor /Ff, so both values here come from its parent 11.
  EXPECT_EQ(text(f.forms.Field_GetType(1)), "Tx");
  EXPECT_EQ(f.forms.Field_GetFlags(1), 4096);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), 0) << "the file keeps every field";
  // Field_Find with a number takes an object number and gives the list index, while
  // Field_FindAnnot takes a field index and an annotation number and gives the position among that
  // field's widgets. Both answer -1 when nothing matches.
  EXPECT_EQ(f.forms.Field_Find(14), 2);
  EXPECT_EQ(f.forms.Field_Find(16), -1);
  EXPECT_EQ(f.forms.Field_FindByAnnot(15), 2);
  EXPECT_EQ(f.forms.Field_FindAnnot(2, 15), 0);
  EXPECT_EQ(f.forms.Field_FindAnnot(2, 13), -1);
  EXPECT_EQ(f.forms.Field_GetNumAnnots(1), 1);
  EXPECT_EQ(f.forms.Field_GetAnnotPage(1, 0), 1);
  EXPECT_EQ(f.forms.Field_GetAnnotRef(1, 0), 13);
  // Positions past the end are answered rather than refused: 0 for an annotation reference, and a
  // null title for field 7 of 3.
  EXPECT_EQ(f.forms.Field_GetAnnotRef(1, 1), 0);
  EXPECT_EQ(f.forms.Field_Find(L"p.c2"), 2);
  EXPECT_EQ(f.forms.Field_Find(L"c2"), -1) << "only the full name";
  EXPECT_EQ(f.forms.Field_GetTitle(7), nullptr);
  std::unique_ptr<PDFDoc> back = wtest::openBytes(f.save());
  Fields again(back.get());
  // The five are 10, 12, 14, 16 and 17, counted by a plain Fields over the saved bytes. Leaving a
  // field out of the manager's list therefore must not take it out of the file.
  EXPECT_EQ(again.getNumFields(), 5) << "the widgetless fields are still there";
}

TEST(FormManager, TypedKeysOwnAndInherited) {
  // /DA stands only in the AcroForm dictionary, so reading it for field 1 has to climb past 12 and
  // 11 to the form itself.
  Form f("[10 0 R 11 0 R]", "[10 0 R 13 0 R 15 0 R]", treeObjects(), "/DA(0 g /Helv 0 Tf)");
  // Own values.
  EXPECT_EQ(f.forms.Field_GetValueType(0, "MaxLen"), 1);
  // A missing key and a bad index are told apart: 13 for a key the field lacks, -1 for an index
  // with no field.
  EXPECT_EQ(f.forms.Field_GetValueType(0, "Absent"), 13);
  EXPECT_EQ(f.forms.Field_GetValueType(9, "MaxLen"), -1);
  EXPECT_EQ(f.forms.Field_GetBooleanValue(0, "B"), -1) << "an integer is no boolean";
  // Inherited: Q from the parent, DA from the AcroForm.
  EXPECT_EQ(f.forms.Field_GetIntValue(1, "Q", -1), 1);
  EXPECT_EQ(f.forms.Field_GetNumValue(1, "Q", -1), 1);
  // /Q is an integer. Field_GetNumValue accepts it, but Field_GetRealValue does not convert and
  // hands back the caller's default, here -1.
  EXPECT_EQ(f.forms.Field_GetRealValue(1, "Q", -1), -1);
  EXPECT_EQ(owned(f.forms.Field_GetStringValue(1, "DA")), "0 g /Helv 0 Tf");
  EXPECT_EQ(owned(f.forms.Field_GetNameValue(1, "FT")), "Tx");
  EXPECT_EQ(f.forms.Field_GetRefValue(1, "Parent"), 11);
  // Setting: unchanged own values write nothing; an equal inherited value
  // becomes the field's own.
  EXPECT_EQ(f.forms.Field_SetIntValue(2, "Q", 1), 0);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), 0);
  EXPECT_EQ(f.forms.Field_SetIntValue(1, "Q", 1), 1);
  // The lookup runs on 12's own dictionary, with no climb to the parent, so finding /Q proves that
  // it was written there.
  Object c1 = f.fetch(12), q;
  EXPECT_TRUE(c1.dictLookup("Q", &q)->isInt());
  EXPECT_EQ(f.forms.Field_SetStringValue(0, "V", ""), 1);
  // 13 is the answer for an absent key, so the set call above removed /V instead of storing a
  // string.
  EXPECT_EQ(f.forms.Field_GetValueType(0, "V"), 13);
  EXPECT_EQ(f.forms.Field_SetStringValue(0, "TU", L"\u4e2d"), 1);
  // U+4E2D is stored as big-endian UTF-16 behind a byte order mark: FE FF, then 4E 2D.
  EXPECT_EQ(owned(f.forms.Field_GetStringValue(0, "TU")), std::string("\xfe\xff\x4e\x2d", 4));
  EXPECT_EQ(f.forms.Field_SetRealValue(0, "R", 1.5), 1);
  EXPECT_EQ(f.forms.Field_SetRealValue(0, "R", 1.5), 0);
  // /B starts as the integer 3. The setter replaces the value together with its type, which the
  // reopened file confirms at the end.
  EXPECT_EQ(f.forms.Field_SetBooleanValue(0, "B", 1), 1);
  EXPECT_EQ(f.forms.Field_SetRefValue(0, "Ref", 12), 1);
  EXPECT_EQ(f.forms.Field_SetRefValue(0, "Ref", 12), 0);
  EXPECT_EQ(f.forms.Field_SetRefValue(0, "Ref", 0), 1);
  EXPECT_EQ(f.forms.Field_SetNameValue(0, "N", "Nm"), 1);
  EXPECT_EQ(f.forms.Field_RemoveValue(0, "N"), 1);
  EXPECT_EQ(f.forms.Field_RemoveValue(0, "N"), 0);
  std::unique_ptr<PDFDoc> back = wtest::openBytes(f.save());
  Object again;
  back->getXRef()->fetch(10, 0, &again);
  Object b;
  EXPECT_TRUE(again.dictLookup("B", &b)->isBool());
}

// The third argument is the parent to start from. A node is taken out of that parent's /Kids, and
// a parent left without kids is removed from its own parent in turn.
TEST(FormManager, RemoveFieldNodeClimbsEmptiedParents) {
  Form f("[10 0 R 11 0 R]", "[10 0 R 13 0 R 15 0 R]", treeObjects());
  Object parent;
  parent.initRef(12, 0);
  // 13 is 12's only kid: 12 empties; 11 keeps 14.
  EXPECT_EQ(f.forms.RemoveFieldNode(13, 0, parent), 2);
  EXPECT_EQ(f.file->writer->IsDeletedObj(12, 0), 1);
  Object p = f.fetch(11), kids;
  ASSERT_TRUE(p.dictLookup("Kids", &kids)->isArray());
  EXPECT_EQ(kids.arrayGetLength(), 1);
  Object top;
  // A null parent marks a root node, which is looked for in the AcroForm's /Fields. Removing 10
  // leaves 11 as the one entry.
  top.initNull();
  EXPECT_EQ(f.forms.RemoveFieldNode(10, 0, top), 1);
  Object form = f.fetch(5), list;
  ASSERT_TRUE(form.dictLookup("Fields", &list)->isArray());
  EXPECT_EQ(list.arrayGetLength(), 1);
  // The returned bytes are not needed, but save() itself expects the export to succeed and the
  // qpdf check to report nothing.
  f.save();
}

TEST(FormManager, RemoveFieldNodeStopsAtAParentLoop) {
  // 20 and 21 are each other's parents, each with one kid.
  Form f("[20 0 R]", "[22 0 R]",
         {{20, "<</T(a)/FT/Tx/Parent 21 0 R/Kids[22 0 R]>>"},
          {21, "<</T(b)/Parent 20 0 R/Kids[20 0 R]>>"},
          {22, "<</Type/Annot/Subtype/Widget/Parent 20 0 R/Rect[0 0 9 9]>>"}});
  Object parent;
  parent.initRef(20, 0);
  // The exact count is left open. What matters is that the call returns at all, since following
  // /Parent from 20 leads to 21 and back to 20.
  EXPECT_GT(f.forms.RemoveFieldNode(22, 0, parent), 0);
  Object self;
  self.initRef(30, 0);
  EXPECT_EQ(f.forms.RemoveFieldNode(1, 0, self), 0);
}

TEST(FormManager, InitRepairsButtonsAndForeignComboBoxes) {
  const std::string shortOn = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 9 9]", "0 g");
  // The text after the percent sign is a PDF comment: it paints nothing but lengthens the stream.
  // This content has 23 characters against 3 in shortOn, and length is what decides whether an on
  // appearance is kept.
  const std::string longOn = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 9 9]", "0 g 1 1 7 7 re f % mark");
  const std::string fonted = zztest::PdfBuilder::streamBody(
      "/Subtype/Form/BBox[0 0 9 9]/Resources<</Font<</F 40 0 R>>>>", "BT /F 9 Tf (4) Tj ET % mark");
  const std::string off = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 9 9]", "");
  // The /Generator entry is what marks an appearance as the system's own. The two combo boxes are
  // otherwise set up alike, so their different treatment comes down to this key.
  const std::string mine = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 50 20]/Generator/DIDAZ", "% mine");
  const std::string theirs = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 50 20]", "% theirs");
  Form f("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]", "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]",
         {{10, "<</Type/Annot/Subtype/Widget/FT/Btn/T(short)/Rect[0 0 9 9]/AS/Yes/AP<</N<</Yes 20 0 R/Off 23 0 R>>>>"
               "/MK<</CA(4)>>>>"},
          {11, "<</Type/Annot/Subtype/Widget/FT/Btn/T(long)/Rect[0 0 9 9]/AS/Yes/AP<</N<</Yes 21 0 R/Off 23 0 R>>>>>>"},
          {12, "<</Type/Annot/Subtype/Widget/FT/Btn/T(off)/Rect[0 0 9 9]/AS/Off/AP<</N<</On 22 0 R/Off 23 0 R>>>>>>"},
          {13, "<</Type/Annot/Subtype/Widget/FT/Ch/Ff 131072/T(mine)/Rect[0 0 50 20]/Opt[(a)]/V(a)/DA(0 g /Helv 9 Tf)"
               "/AP<</N 24 0 R>>>>"},
          {14, "<</Type/Annot/Subtype/Widget/FT/Ch/Ff 131072/T(theirs)/Rect[0 0 50 20]/Opt[(a)]/V(a)"
               "/DA(0 g /Helv 9 Tf)/AP<</N 25 0 R>>>>"},
          {20, shortOn},
          {21, longOn},
          {22, fonted},
          {23, off},
          {24, mine},
          {25, theirs},
          {40, "<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>"}});
  ASSERT_EQ(f.forms.Field_GetNumFields(), 5);
  Fields *fl = f.forms.getFields();
  auto shown = [&](int i) {
    Annot *w = fl->getField(i)->getAnnot(0);
    // A kept appearance is still a reference and gives its object number. An appearance held
    // directly as a stream gives -2 and anything else -1, so neither can be mistaken for an
    // object.
    return w->appearance.isRef() ? w->appearance.getRefNum() : w->appearance.isStream() ? -2 : -1;
  };
  auto generated = [&](const Object &o) {
    Object g;
    // A kept appearance is a reference, not a stream, and so fails the first test. Only a stream
    // held in memory with the /Generator name counts as drawn anew.
    return o.isStream() && o.streamGetDict()->lookup("Generator", &g)->isName("DIDAZ");
  };
  // A short on appearance is drawn anew and shown (AS is the on state).
  EXPECT_TRUE(generated(fl->getField(0)->getAnnot(0)->appearanceOn));
  EXPECT_TRUE(generated(fl->getField(0)->getAnnot(0)->appearance));
  // A long one without fonts is kept.
  EXPECT_EQ(shown(1), 21);
  // Off shows the off appearance.
  EXPECT_EQ(shown(2), 23);
  // Combo boxes: the system's own appearance stays, another is drawn anew.
  EXPECT_EQ(shown(3), 24);
  EXPECT_TRUE(generated(fl->getField(4)->getAnnot(0)->appearance));
  // Repairs stay in memory: the widgets' /AP is as it was.
  Object w = f.fetch(14), ap, n;
  ASSERT_TRUE(w.dictLookup("AP", &ap)->isDict());
  // dictLookupNF returns the entry without following it, so the reference itself can be compared.
  // A plain lookup would give the stream and hide its object number.
  EXPECT_EQ(ap.dictLookupNF("N", &n)->isRef() ? n.getRefNum() : 0, 25);
}
