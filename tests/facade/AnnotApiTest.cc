// The engine object's annotation and field calls: what they answer without
// a document, which of them deliver the pending invalidations, the widget
// redirects, carets, type lists, the export of annotations as a PDF of
// their own, action handles that end with their lists, the reloads around
// signing, and an edit that drops exactly the cached tiles it touches.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::Picture;

// Reads by length, so text with zero bytes inside survives. A null pointer becomes the text
// "(null)", which makes a comparison fail readably instead of crashing. Pass true for owned when
// the engine call hands its string over; the string is then deleted here.
std::string str(GString *s, bool owned) {
  std::string out = s ? std::string(s->getCString(), (size_t)s->getLength()) : "(null)";
  if (owned) delete s;
  return out;
}

// Page 1: a square, a circle, a link with an address, a text field (with a
// default and a keystroke action), a check box and a text field without a
// default; page 2: an ink annotation.
std::string formDoc(const std::string &rotate = "") {
  // Keys are object numbers and values the object bodies. Tests look annotations up by these
  // numbers, so renumbering one means changing the look-ups too.
  std::map<int, std::string> o;
  // The order in /Annots fixes the index constants declared after this function: object 25 stands
  // third, so link is 2 and the first widget, object 22, is 3. The rotate text goes into page 1's
  // dictionary alone.
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R " + rotate +
         " /Annots [20 0 R 21 0 R 25 0 R 22 0 R 23 0 R 24 0 R] >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 101 0 R /Annots [26 0 R] >>";
  o[100] = zztest::PdfBuilder::streamBody("", facadetest::colouredContent);
  o[101] = zztest::PdfBuilder::streamBody("", "");
  // The opacity 0.5 and the name "sq" are read back by LookupsAndTypedValues, and the rectangle
  // decides which tile EditDropsExactlyTheTilesItTouches expects to lose.
  o[20] = "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /F 4 /CA 0.5 /NM (sq) >>";
  o[21] = "<< /Type /Annot /Subtype /Circle /Rect [40 40 100 80] /C [0 0 1] /F 4 >>";
  o[25] = "<< /Type /Annot /Subtype /Link /Rect [400 600 500 650] /Border [0 0 0] "
          "/A << /S /URI /URI (http://example.org/) >> >>";
  // /V and /DV differ on purpose of telling them apart: an answer of "Ann" where "Bob" is expected
  // means the current value was read. The /K entry under /AA supplies the keystroke action whose
  // handle is tested later.
  o[22] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /DV (Bob) /TU (Your name) /F 4 /P 3 0 R "
          "/Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g) /AA << /K << /S /JavaScript /JS (1;) >> >> >>";
  o[23] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /Off /AS /Off /F 4 /P 3 0 R "
          "/Rect [100 500 120 520] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) >>";
  o[24] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Paris) /F 4 /P 3 0 R "
          "/Rect [100 400 300 430] /DA (/Helv 12 Tf 0 g) >>";
  o[26] = "<< /Type /Annot /Subtype /Ink /Rect [10 10 90 90] /InkList [[10 10 90 90]] /F 4 >>";
  o[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[41] = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
  // Each widget object is also its own field, so object 22 can be reached both as an annotation of
  // page 1 and as the field "name".
  return zztest::PdfBuilder::documentWith(2,
                                          "/AcroForm << /Fields [22 0 R 23 0 R 24 0 R] /DA (/Helv 0 Tf 0 g) /DR << "
                                          "/Font << /Helv 40 0 R /ZaDb 41 0 R >> >> >>",
                                          o);
}

// Indexes in page 1's list.
enum { square = 0, circle = 1, link = 2, nameWidget = 3, okWidget = 4, cityWidget = 5 };

// The engine is created but never opened. Calls that answer an index or a type use -1 here,
// because 0 is a valid index; counts and setters answer 0.
TEST(AnnotApi, WithoutADocumentEveryCallAnswersNone) {
  Engine e;
  EXPECT_EQ(-1, e->Annot_FindAnnot(20));
  EXPECT_EQ(-1, e->Annot_GetValueType(0, "CA"));
  EXPECT_EQ(-1, e->Annot_FindAnnotByName("sq"));
  EXPECT_EQ(0, e->Annot_GetNumAnnots());
  EXPECT_EQ(0.0, e->Annot_GetTransparency(0));
  // The 3.0 passed in does not come back, unlike in the field getters below, which return their
  // own 7 and 2.5.
  EXPECT_EQ(0.0, e->Annot_GetRealValue(0, "CA", 3.0));
  EXPECT_EQ(0, e->Annot_LockAnnotsInPage(1));
  EXPECT_EQ(0, e->Annot_SetColor(0, 1, 0, 0));
  EXPECT_EQ(0, e->Annot_AddMediaClipSectionObj(1, 0, 1, L"x"));
  EXPECT_EQ(7, e->Field_GetIntValue(0, "Ff", 7));
  EXPECT_EQ(2.5, e->Field_GetRealValue(0, "MaxLen", 2.5));
  EXPECT_EQ(2.5, e->Field_GetNumValue(0, "MaxLen", 2.5));
  EXPECT_EQ(-1, e->Field_Find(22));
  EXPECT_EQ(-1, e->Field_Find(L"name"));
  EXPECT_EQ(-1, e->Field_FindByAnnot(22));
  EXPECT_EQ(-1, e->Field_GetBooleanValue(0, "x"));
  EXPECT_EQ(0.0, e->Field_TxGetMaxAutoFontSize(0));
  // The result is a field index, so failure has to be -1 and not 0.
  EXPECT_EQ(-1, e->Sig_AddHidden(L"s", L"me", "Adobe.PPKLite", "adbe.pkcs7.detached", nullptr, 4, nullptr));
  EXPECT_EQ(0, e->Sig_SetSignedData(0, (const unsigned char *)"x", 1));
  // Handed-over strings are freed, not leaked.
  EXPECT_EQ(0, e->Annot_SetStringValue(0, "T", new GString("x")));
  EXPECT_EQ(0, e->Field_SetStringValue(0, "TU", new GString("x")));
}

TEST(AnnotApi, LookupsAndTypedValues) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  EXPECT_EQ(0, e->Annot_GetLockedPage());
  // Locking answers the number of annotations on the page, here the six entries of /Annots. The
  // annotation indexes used until the unlock refer to this page.
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  EXPECT_EQ(1, e->Annot_GetLockedPage());
  EXPECT_EQ(-1, e->Annot_FindAnnotByName(nullptr));
  EXPECT_EQ(square, e->Annot_FindAnnotByName("sq"));
  // Takes an object number and answers an index: 21 is the circle's object, found at position 1.
  EXPECT_EQ(circle, e->Annot_FindAnnot(21));
  EXPECT_STREQ("Link", e->Annot_GetType(link));
  EXPECT_DOUBLE_EQ(0.5, e->Annot_GetRealValue(square, "CA", 1.0));
  EXPECT_EQ(objArray, e->Annot_GetValueType(square, "Rect"));
  double x1, y1, x2, y2;
  ASSERT_EQ(1, e->Annot_GetRect(circle, &x1, &y1, &x2, &y2, 0));
  EXPECT_EQ((std::vector<double>{40, 40, 100, 80}), (std::vector<double>{x1, y1, x2, y2}));
  EXPECT_EQ(1, e->Annot_UnlockAnnotsInPage());

  // Field look-ups go on working after the unlock; they do not depend on a locked page.
  const int name = e->Field_Find(L"name"), city = e->Field_Find(L"city");
  ASSERT_GE(name, 0);
  ASSERT_GE(city, 0);
  EXPECT_EQ(name, e->Field_FindByAnnot(22));
  EXPECT_EQ("Your name", str(e->Field_GetTip(name, 0), true));
  // The field has no such key, so the caller's fallback is the answer.
  EXPECT_EQ(7, e->Field_GetIntValue(name, "Absent", 7));
}

// A default of another kind than a name or a string stands for itself in
// the current value; no default at all is none.
TEST(AnnotApi, DefaultValueIsNullWithoutDV) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  const int name = e->Field_Find(L"name"), city = e->Field_Find(L"city"), ok = e->Field_Find(L"ok");
  EXPECT_EQ("Bob", str(e->Field_GetDefaultValue(name), true));
  EXPECT_EQ(nullptr, e->Field_GetDefaultValue(city));
  // An index that names no field is answered like a field without a default.
  EXPECT_EQ(nullptr, e->Field_GetDefaultValue(-5));
  ASSERT_EQ(1, e->Field_SetNameValue(ok, "DV", "Yes"));
  EXPECT_EQ("Yes", str(e->Field_GetDefaultValue(ok), true));
  // 3 is an integer, so the next line gets the city's current value "Paris" and not a text made
  // from the number.
  ASSERT_EQ(1, e->Field_SetIntValue(city, "DV", 3));
  EXPECT_EQ("Paris", str(e->Field_GetDefaultValue(city), true));
}

// Leading, doubled and trailing spaces must not hide a type or match something by themselves. For
// "  Polygon   Ink " nothing on page 1 fits, the ink annotation on page 2 does, and the search
// starting at page 1 answers 2.
TEST(AnnotApi, TypeListsWithExtraSpaces) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  struct Case {
    const char *types;
    int hasOnPage1, hasOnPage2, firstFrom1;
  } cases[] = {
      {" Ink  Square", 1, 1, 1}, {"Ink", 0, 1, 2},   {"Square", 1, 0, 1},      {"  Polygon   Ink ", 0, 1, 2},
      {"Polygon", 0, 0, 0},      {nullptr, 0, 0, 0}, {"Link Widget", 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.types ? c.types : "(null)");
    // The table records presence alone, so a positive count is reduced to 1 before comparing.
    EXPECT_EQ(c.hasOnPage1, e->Annot_PageHasAnnotsWithType(1, c.types) > 0 ? 1 : 0);
    EXPECT_EQ(c.hasOnPage2, e->Annot_PageHasAnnotsWithType(2, c.types) > 0 ? 1 : 0);
    const int found = e->Annot_FindPageByAnnotType(1, c.types);
    // Folds whatever non-positive value stands for "no page" into 0, the table's entry for Polygon
    // and for a null list.
    EXPECT_EQ(c.firstFrom1, found > 0 ? found : 0);
  }
}

// Which calls hand the pending invalidations over: a record waits in the
// manager before each call and is gone after a refreshing one.
TEST(AnnotApi, WhichFramesRefresh) {
  // One engine serves the whole table, and the order of rows matters: RemoveAction takes away the
  // "E" action that SetJavaScriptAction set, and RemoveValue the StructParent that SetIntValue
  // wrote. Keep each setter ahead of its removal.
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  const int name = e->Field_Find(L"name"), ok = e->Field_Find(L"ok");
  ASSERT_GE(name, 0);
  ASSERT_GE(ok, 0);
  DiDAZAnnotManager *m = e->GetAnnotManager();
  struct Case {
    const char *what;
    std::function<int(DiDAZZezevo_lib &)> call;
    bool refreshes;
  } cases[] = {
      {"SetColor", [](DiDAZZezevo_lib &l) { return l.Annot_SetColor(square, 0, 0, 1); }, true},
      {"SetContents", [](DiDAZZezevo_lib &l) { return l.Annot_SetContents(square, L"hello"); }, true},
      {"SetIntValue", [](DiDAZZezevo_lib &l) { return l.Annot_SetIntValue(square, "StructParent", 4); }, true},
      {"SetStringValue", [](DiDAZZezevo_lib &l) { return l.Annot_SetStringValue(square, "T", L"me"); }, true},
      {"Move", [](DiDAZZezevo_lib &l) { return l.Annot_Move(circle, 1, 1); }, true},
      {"SetTransparency", [](DiDAZZezevo_lib &l) { return l.Annot_SetTransparency(square, 0.25); }, true},
      {"GetRect",
       [](DiDAZZezevo_lib &l) {
         double r[4];
         return l.Annot_GetRect(square, &r[0], &r[1], &r[2], &r[3], 0);
       },
       false},
      {"SetURIAction", [](DiDAZZezevo_lib &l) { return l.Annot_SetURIAction(link, L"http://a.b/", nullptr); }, false},
      {"SetGoToAction", [](DiDAZZezevo_lib &l) { return l.Annot_SetGoToAction(link, 2, nullptr); }, false},
      {"SetJavaScriptAction",
       [](DiDAZZezevo_lib &l) { return l.Annot_SetJavaScriptAction(square, L"app.alert(1);", "E"); }, false},
      {"RemoveAction", [](DiDAZZezevo_lib &l) { return l.Annot_RemoveAction(square, "E"); }, false},
      {"SetConnectedAnnotsDuration",
       [](DiDAZZezevo_lib &l) { return l.Annot_SetConnectedAnnotsDuration(square, 5, 0); }, false},
      {"RemoveValue", [](DiDAZZezevo_lib &l) { return l.Annot_RemoveValue(square, "StructParent"); }, false},
      {"Field_SetStringValue", [&](DiDAZZezevo_lib &l) { return l.Field_SetStringValue(name, "TU", L"tip"); }, false},
      {"Field_SetValue", [&](DiDAZZezevo_lib &l) { return l.Field_SetValue(name, L"Zed"); }, true},
      {"Field_BtnSetState", [&](DiDAZZezevo_lib &l) { return l.Field_BtnSetState(ok, 0, 1); }, true},
      {"Field_SetHidden", [&](DiDAZZezevo_lib &l) { return l.Field_SetHidden(name, 1); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The label decides how a row is run: one starting with "Field_" runs without a locked page,
    // any other gets page 1 locked first. A new row has to be labelled accordingly.
    const bool fieldCall = std::string(c.what).rfind("Field_", 0) == 0;
    if (!fieldCall) ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
    // Clearing comes first so that records left by an earlier row that did not refresh cannot
    // count for this one. The planted record names page 2, while the calls work on page 1.
    m->ClearInvalidateInfo();
    m->AddInvalidateInfo(2, invalidateOverlay, 0, 0, 0, 0);
    EXPECT_GT(c.call(*e), 0);
    if (c.refreshes) {
      // The planted record must be gone as well as whatever the call itself recorded.
      EXPECT_EQ(0, m->GetInvalidateInfoCount());
    } else {
      // At least one, not exactly one: the call may have added records of its own to the planted
      // one.
      EXPECT_GE(m->GetInvalidateInfoCount(), 1);
    }
    if (!fieldCall) e->Annot_UnlockAnnotsInPage();
  }
}

TEST(AnnotApi, RefreshDeliversWhatActionSettersRecordedEarlier) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  std::vector<InvalidateInfo> told;
  // The observer copies each record, so the list can be examined after the call that delivered it.
  e->SetInvalidateObserver([&](const InvalidateInfo &r) { told.push_back(r); });
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  // The rectangle 1 2 3 4 serves as a marker: no annotation in the document has it, so it can be
  // recognised among the delivered records.
  e->GetAnnotManager()->AddInvalidateInfo(1, invalidateAnnots, 1, 2, 3, 4);
  ASSERT_EQ(1, e->Annot_SetURIAction(link, L"http://a.b/", nullptr));
  // The action setter succeeded but delivered nothing; the marker is still waiting in the manager.
  EXPECT_TRUE(told.empty());
  ASSERT_EQ(1, e->Annot_SetColor(square, 0, 1, 0));
  // The colour change brings its own record besides the marker, hence two or more. The marker was
  // recorded earlier and has to arrive first, as told[0].
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), (std::vector<double>{told[0].x1, told[0].y1, told[0].x2, told[0].y2}));
  e->Annot_UnlockAnnotsInPage();
}

// Widgets go through their fields: a widget's removal leaves the field
// list, another annotation's leaves only the page.
TEST(AnnotApi, WidgetRedirects) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  const int fields = e->Field_GetNumFields();
  ASSERT_EQ(3, fields);
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  // The city widget is the last entry, so removing it leaves the lower indexes alone and circle
  // can still be used as 1 below.
  EXPECT_GT(e->Annot_Remove(cityWidget), 0);
  EXPECT_EQ(5, e->Annot_GetNumAnnots());
  EXPECT_EQ(-1, e->Annot_FindAnnot(24));
  EXPECT_EQ(fields - 1, e->Field_GetNumFields());
  EXPECT_GT(e->Annot_Remove(circle), 0);
  EXPECT_EQ(-1, e->Annot_FindAnnot(21));
  // The circle belongs to no field, so the count stays at the two left after the city widget went.
  EXPECT_EQ(fields - 1, e->Field_GetNumFields());

  // Flattening a widget flattens its field: it leaves the field list.
  const int ok = e->Annot_FindAnnot(23);
  // The constant okWidget no longer fits: with objects 24 and 21 removed the list is 20, 25, 22,
  // 23, and the check box has moved from index 4 to 3. That is why it was looked up by object
  // number.
  ASSERT_GE(ok, 0);
  EXPECT_GT(e->Annot_Flatten(ok, nullptr, 0, 0), 0);
  EXPECT_EQ(-1, e->Field_Find(L"ok"));
  e->Annot_UnlockAnnotsInPage();
}

// A push button's image goes through its field: the button shows it as
// its icon.
TEST(AnnotApi, WidgetImageGoesThroughItsButton) {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R] >>";
  // /Ff 65536 sets bit 17, the pushbutton flag of the PDF standard; without it this /Btn field
  // would be a check box.
  o[20] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /F 4 /P 3 0 R /Rect [10 10 90 50] >>";
  o[21] = "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /F 4 >>";
  // One RGB pixel at 8 bits per component takes three bytes. The length 3 is passed to std::string
  // explicitly because the data holds zero bytes, at which a plain C string would end.
  o[30] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8",
                                         std::string("\xff\x00\x00", 3));
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [20 0 R] >>", o)));
  const int go = e->Field_Find(L"go");
  ASSERT_GE(go, 0);
  EXPECT_EQ(0, e->Field_BtnGetIconRefNo(go, 0, "I"));
  ASSERT_EQ(2, e->Annot_LockAnnotsInPage(1));
  EXPECT_GT(e->Annot_SetImageRefNo(0, 30), 0);
  // For the button it is enough that some icon object now exists where there was none. The stamp,
  // which has no field, is checked further down for the image's own number, 30.
  EXPECT_GT(e->Field_BtnGetIconRefNo(go, 0, "I"), 0);
  EXPECT_GT(e->Annot_SetImageRefNo(1, 30), 0);
  EXPECT_EQ(30, e->Annot_GetImageRefNo(1));
  e->Annot_UnlockAnnotsInPage();
}

// The manager removes a widget itself when no field holds it.
TEST(AnnotApi, WidgetWithoutFieldIsRemovedByTheAnnotationManager) {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [20 0 R] >>";
  o[20] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (orphan) /Rect [10 10 50 50] /F 4 >>";
  Engine e;
  // No /AcroForm is passed, so the widget stays outside the field list although it carries a field
  // type and a name.
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "", o)));
  EXPECT_EQ(0, e->Field_GetNumFields());
  ASSERT_EQ(1, e->Annot_LockAnnotsInPage(1));
  EXPECT_GT(e->Annot_Remove(0), 0);
  EXPECT_EQ(0, e->Annot_GetNumAnnots());
  e->Annot_UnlockAnnotsInPage();
}

// Removals that take a field's widget along with another annotation (its
// reply to a square here) or with its page: the widget leaves its field at
// once, and the saved field tree agrees.
TEST(AnnotApi, WidgetsTakenAlongLeaveTheirFields) {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R /Annots [20 0 R 21 0 R 22 0 R] >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [23 0 R] >>";
  o[100] = zztest::PdfBuilder::streamBody("", facadetest::colouredContent);
  o[20] = "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /F 4 /P 3 0 R >>";
  // /IRT makes this widget a reply to the square, object 20. It lies far from the square, so in
  // the first three cases that relation, and not its place, takes it along.
  o[21] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (reply) /IRT 20 0 R /Rect [100 600 300 630] /F 4 /P 3 0 R >>";
  o[22] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /Rect [100 400 300 430] /F 4 /P 3 0 R >>";
  o[23] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /Rect [100 400 300 430] /F 4 /P 4 0 R >>";
  // The cases share this text but not an engine: each operation destroys part of the document, so
  // the loop opens it afresh.
  const std::string doc = zztest::PdfBuilder::documentWith(2, "/AcroForm << /Fields [21 0 R 22 0 R 23 0 R] >>", o);
  using Widgets = std::vector<std::vector<int>>;
  // after lists the remaining fields in order, each with the object numbers of its widgets: {{22},
  // {23}} means two fields with one widget each.
  struct Case {
    const char *name;
    std::function<int(DiDAZZezevo_lib &)> op;
    Widgets after;
  };
  // Runs an operation on index 0, the square, with page 1 locked. If the lock does not find the
  // three annotations it answers 0, which fails the loop's check that the result is above 0.
  auto onSquare = [](DiDAZZezevo_lib &l, const std::function<int(int)> &op) {
    if (l.Annot_LockAnnotsInPage(1) != 3) return 0;
    const int result = op(0);
    l.Annot_UnlockAnnotsInPage();
    return result;
  };
  const std::vector<Case> cases = {
      {"removing the square",
       [&](DiDAZZezevo_lib &l) { return onSquare(l, [&](int i) { return l.Annot_Remove(i); }); },
       {{22}, {23}}},
      {"flattening the square",
       [&](DiDAZZezevo_lib &l) { return onSquare(l, [&](int i) { return l.Annot_Flatten(i, nullptr, 0, 0); }); },
       {{22}, {23}}},
      {"punching over the square",
       [](DiDAZZezevo_lib &l) {
         // Surrounds the square (10 10 50 50) with 5 units to spare and touches neither widget,
         // the nearer of which starts at x 100, y 400.
         CPDFRect box{5, 5, 55, 55};
         GList boxes;
         // The list takes the address of a local variable, so the box must live until the call has
         // returned.
         boxes.append(&box);
         return l.PunchPageWithBoxes(1, &boxes, -1, -1, -1, 1, 0, 0, 0);
       },
       {{22}, {23}}},
      {"removing the page", [](DiDAZZezevo_lib &l) { return l.RemovePage(1, 0); }, {{23}}},
      // The page editor drops what lies outside: both widgets of page 1.
      {"clipping the page to the square",
       [](DiDAZZezevo_lib &l) {
         // Keeps the area up to 60 60. The square lies inside; both widgets begin at x 100 and
         // fall outside.
         CPDFRect box{0, 0, 60, 60};
         GList boxes;
         boxes.append(&box);
         return l.ClipPageWithBoxes(1, &boxes, 0, 1);
       },
       {{23}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    ASSERT_EQ(1, e.open(doc));
    // Confirms the starting state, so a later difference can be put down to the operation.
    ASSERT_EQ((Widgets{{21}, {22}, {23}}), facadetest::fieldWidgets(*e));
    EXPECT_GT(c.op(*e), 0);
    EXPECT_EQ(c.after, facadetest::fieldWidgets(*e));
    EXPECT_EQ(-1, e->Field_Find(L"reply"));
    // Without a target name the document is saved to its own path, which the next line reads.
    ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
    const std::string saved = zztest::TempDir::read(e.path());
    EXPECT_EQ("", wtest::qpdfCheck(saved));
    // The saved field tree agrees (a punched page is saved whole, its
    // objects numbered anew).
    Engine reopened;
    ASSERT_EQ(1, reopened.open(saved));
    // Compares the number of fields, not the widget numbers, since those may have changed in
    // saving.
    EXPECT_EQ(c.after.size(), facadetest::fieldWidgets(*reopened).size());
    EXPECT_EQ(-1, reopened->Field_Find(L"reply"));
  }
}

// Words "Hello World" on page 1; a caret at character 0 of a word lies
// before it, at character 3 after character 2.
TEST(AnnotApi, CaretPositions) {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R "
         "/Resources << /Font << /F1 40 0 R >> >> >>";
  o[100] = zztest::PdfBuilder::streamBody("", "BT /F1 24 Tf 100 700 Td (Hello World) Tj ET");
  o[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "", o)));
  struct Case {
    int word, ch;
    bool before;
  } cases[] = {{0, 0, true}, {0, 3, false}, {1, 0, true}, {1, 3, false}};
  double lastX[2] = {0, 0};
  for (const Case &c : cases) {
    // Packs the case into one number for failure messages: word 1, character 3 shows as 13.
    SCOPED_TRACE(c.word * 10 + c.ch);
    ASSERT_GE(e->Annot_LockAnnotsInPage(1), 0);
    const GPoint at{c.word, c.ch};
    // Both ends of the range are the same point, which gives a position rather than a stretch of
    // text. The answer is the new annotation's object number, not its index, so FindAnnot has to
    // translate it. Carets from earlier rounds stay on the page, which is another reason to go by
    // number.
    const int num = e->Annot_AddTextMarkup("Caret", at, at, 0, 0, 255, 1, nullptr, nullptr, 0, -1);
    ASSERT_GT(num, 0);
    const int i = e->Annot_FindAnnot(num);
    double x1, y1, x2, y2;
    ASSERT_EQ(1, e->Annot_GetRect(i, &x1, &y1, &x2, &y2, 0));
    // Helvetica 24 from x 100: "Hello " is 61.3 wide, "Hel" 36.7, "Wor" 44.
    const double wordStart = c.word == 0 ? 100 : 161.3, center = (x1 + x2) / 2;
    if (c.before) {
      // The caret's centre must lie left of the word but within 30 units: between 70 and 100 for
      // "Hello", between 131.3 and 161.3 for "World".
      EXPECT_LT(center, wordStart);
      EXPECT_GT(center, wordStart - 30);
    } else {
      // The expected centres are 100 + 36.7 = 136.7 and 161.3 + 44 = 205.3, give or take 1.
      EXPECT_NEAR(wordStart + (c.word == 0 ? 36.7 : 44.0), center, 1.0);
    }
    // The second case of each word overwrites the first, so the comparison after the loop is
    // between the two carets at character 3.
    lastX[c.word] = (x1 + x2) / 2;
    e->Annot_UnlockAnnotsInPage();
  }
  EXPECT_LT(lastX[0], lastX[1]);
}

TEST(AnnotApi, ExportAnnotsAsPdfPage) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  const std::string out = e.dir().file("two.pdf");
  const int both[2] = {square, circle};
  // The indexes are good, but no page is locked yet, so there is no list they could refer to.
  EXPECT_EQ(0, e->Annot_ExportAnnotsAsPDF(both, 2, out.c_str(), 5));
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  // Index 6 is one past the last annotation. It stands next to a valid index to show that one bad
  // entry refuses the whole export.
  struct Case {
    std::vector<int> indexes;
    int result;
  } refused[] = {{{square, 6}, 0}, {{-1}, 0}, {{}, 0}};
  for (const Case &c : refused) {
    EXPECT_EQ(c.result, e->Annot_ExportAnnotsAsPDF(c.indexes.data(), (int)c.indexes.size(), out.c_str(), 5));
  }
  EXPECT_EQ(0, e->Annot_ExportAnnotsAsPDF(both, 2, nullptr, 5));
  ASSERT_EQ(1, e->Annot_ExportAnnotsAsPDF(both, 2, out.c_str(), 5));
  const int withWidget[1] = {nameWidget};
  const std::string form = e.dir().file("form.pdf");
  // Exported with a margin of 0, for the field check at the end of the test.
  ASSERT_EQ(1, e->Annot_ExportAnnotsAsPDF(withWidget, 1, form.c_str(), 0));
  e->Annot_UnlockAnnotsInPage();

  const std::string bytes = zztest::TempDir::read(out);
  EXPECT_EQ("", wtest::qpdfCheck(bytes));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(bytes);
  ASSERT_TRUE(doc && doc->isOk());
  ASSERT_EQ(1, doc->getNumPages());
  Page *p = doc->getCatalog()->getPage(1);
  const PDFRectangle *media = p->getMediaBox(), *crop = p->getCropBox();
  // The square 10 10 50 50 and the circle 40 40 100 80 together span 10 10 100 80; the margin of 5
  // on each side gives 5 5 105 85.
  EXPECT_EQ((std::vector<double>{5, 5, 105, 85}), (std::vector<double>{media->x1, media->y1, media->x2, media->y2}));
  EXPECT_EQ((std::vector<double>{5, 5, 105, 85}), (std::vector<double>{crop->x1, crop->y1, crop->x2, crop->y2}));

  Object *annotsObj = p->getAnnots();
  Object resolved;
  // /Annots may be stored directly or as a reference. In the second case the fetched object is
  // kept in resolved, which therefore has to outlive the use of annotsObj.
  if (annotsObj->isRef()) annotsObj = annotsObj->fetch(doc->getXRef(), &resolved);
  // A value that is no array counts as -1, which cannot be mistaken for a length.
  EXPECT_EQ(2, annotsObj->isArray() ? annotsObj->arrayGetLength() : -1);

  // The widget brings its field along.
  std::unique_ptr<PDFDoc> formCopy = wtest::openBytes(zztest::TempDir::read(form));
  ASSERT_TRUE(formCopy && formCopy->isOk());
  Engine reread;
  ASSERT_EQ(1, reread.open(zztest::TempDir::read(form)));
  EXPECT_GE(reread->Field_Find(L"name"), 0);
}

TEST(AnnotApi, ExportKeepsThePageTurn) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc("/Rotate 90")));
  const std::string out = e.dir().file("turned.pdf");
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  const int one[1] = {square};
  ASSERT_EQ(1, e->Annot_ExportAnnotsAsPDF(one, 1, out.c_str(), 0));
  e->Annot_UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(zztest::TempDir::read(out));
  ASSERT_TRUE(doc && doc->isOk());
  EXPECT_EQ(90, doc->getCatalog()->getPage(1)->getRotate());
}

// Handles of annotation and field actions do not own them: unlocking the
// page, reloading and closing end them.
TEST(AnnotApi, ActionHandlesEndWithTheirLists) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  const int name = e->Field_Find(L"name");
  // For a field, a null event name selects no action. For an annotation, further down, null asks
  // for its main action, the link's /A entry.
  EXPECT_EQ(0, e->Field_GetActionHandle(name, nullptr));
  const int keystroke = e->Field_GetActionHandle(name, "K");
  ASSERT_GT(keystroke, 0);
  EXPECT_NE(nullptr, e->MapActionHandle(keystroke));

  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  const int main = e->Annot_GetActionHandle(link, nullptr);
  ASSERT_GT(main, 0);
  // The handle leads to the very same action object that the direct call returns, not to a copy.
  EXPECT_EQ(e->Annot_GetAction(link, nullptr), e->MapActionHandle(main));
  EXPECT_EQ(0, e->Annot_GetActionHandle(square, nullptr));
  e->Annot_UnlockAnnotsInPage();
  EXPECT_EQ(nullptr, e->MapActionHandle(main));
  // Unlocking ends the handles of the page's annotations; the keystroke handle belongs to the
  // field list and goes on until the reload.
  EXPECT_NE(nullptr, e->MapActionHandle(keystroke));

  // A reload frees the field list and the page's annotation list.
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  const int again = e->Annot_GetActionHandle(link, nullptr);
  ASSERT_GT(again, 0);
  ASSERT_EQ(1, e->Annot_SetColor(square, 0, 0, 1));
  ASSERT_TRUE(e->Reload(1, 1));
  EXPECT_EQ(nullptr, e->MapActionHandle(again));
  EXPECT_EQ(nullptr, e->MapActionHandle(keystroke));
  e->Annot_UnlockAnnotsInPage();

  // The index is looked up again because the reload replaced the field list that the earlier one
  // belonged to.
  const int last = e->Field_GetActionHandle(e->Field_Find(L"name"), "K");
  ASSERT_GT(last, 0);
  e->Close();
  EXPECT_EQ(nullptr, e->MapActionHandle(last));
}

TEST(AnnotApi, ImportWithWidgetsRebuildsTheFieldList) {
  Engine source;
  ASSERT_EQ(1, source.open(formDoc()));
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(1, "", o)));
  // The target starts without any form, so a field found after the import can have come from the
  // source alone.
  EXPECT_EQ(0, e->Field_GetNumFields());
  // The import takes a writable character pointer, so it is given a local copy of the path.
  std::string path = source.path();
  const int imported = e->Annot_ImportAnnotsFromPDFPage(1, 0, 0, 0, 0, path.data(), 1, 0, nullptr, nullptr);
  // An import that brought widgets must answer a value above annotImportWidgets, not merely above
  // zero.
  EXPECT_GT(imported, annotImportWidgets);
  EXPECT_GE(e->Field_Find(L"name"), 0);
}

// Signing saves and reloads first; a document that cannot be saved gets no
// signature field.
TEST(AnnotApi, ReloadsAroundSigning) {
  unsigned char digest[64] = {0};
  {
    Engine e;
    ASSERT_EQ(1, e.open(formDoc()));
    // Measured before the edit, to show below that the file grew when the signature field was
    // added.
    const size_t before = zztest::TempDir::read(e.path()).size();
    ASSERT_EQ(1, e->Field_SetValue(e->Field_Find(L"city"), L"Rome"));
    const int sig = e->Sig_AddHidden(L"approval", L"Me", "Adobe.PPKLite", "adbe.pkcs7.detached", digest, 4, nullptr);
    ASSERT_GE(sig, 0);
    // The edit before signing went into the file.
    EXPECT_GT(zztest::TempDir::read(e.path()).size(), before);
    // The index returned is valid after the save and reload that adding the field involves; it can
    // be used directly.
    EXPECT_EQ(sig, e->Field_Find(L"approval"));
    int range[8] = {0};
    // A PDF byte range consists of offset and length pairs. The two expected here cover the file
    // before and after the signature's contents.
    EXPECT_EQ(2, e->Sig_GetByteRange(sig, range, 4));
    EXPECT_EQ(0, e->Sig_Cancel(-3));
    // The signed bytes go into the file, which is then read again.
    const unsigned char signedBytes[4] = {0xde, 0xad, 0xbe, 0xef};
    // Four arbitrary bytes will do: this step is about storing them and does not need a real
    // signature.
    ASSERT_EQ(1, e->Sig_SetSignedData(sig, signedBytes, 4));
    EXPECT_FALSE(e->IsDocModified());
    // The file has been read again, so the field is looked up by name instead of reusing sig.
    const int reread = e->Field_Find(L"approval");
    ASSERT_GE(reread, 0);
    EXPECT_EQ(1, e->Field_SigIsSigned(reread));
    unsigned char back[8] = {0};
    // More than the four bytes handed in may come back, so the test sets a lower limit and checks
    // the first byte.
    EXPECT_GE(e->Field_SigGetSignedData(reread, back, 8), 4);
    EXPECT_EQ(0xde, back[0]);
  }
  {
    Engine e;
    ASSERT_EQ(1, e.open(formDoc()));
    const int fields = e->Field_GetNumFields();
    // The file's place is taken by a folder: nothing can be saved there.
    ASSERT_EQ(0, ::unlink(e.path().c_str()));
    // The folder can take the path once the file is unlinked, so the order of these two steps is
    // fixed.
    ASSERT_EQ(0, ::mkdir(e.path().c_str(), 0700));
    EXPECT_EQ(-1, e->Sig_AddHidden(L"approval", L"Me", "Adobe.PPKLite", "adbe.pkcs7.detached", digest, 4, nullptr));
    EXPECT_EQ(-1, e->Field_Find(L"approval"));
    // The failed call must leave no half-added field behind, neither by name nor in the count.
    EXPECT_EQ(fields, e->Field_GetNumFields());
    e->Close();
    ::rmdir(e.path().c_str());
  }
}

// Tiles of 306 x 396 at 100 %: an edit in the lower left quarter drops that
// tile only; the others come from the cache.
TEST(AnnotApi, EditDropsExactlyTheTilesItTouches) {
  Engine e;
  ASSERT_EQ(1, e.open(formDoc()));
  // Half of the 612 x 792 page in each direction, so four tiles cover it exactly at 100 %.
  const int tw = 306, th = 396;
  // Renders one tile into a fresh picture. With cacheOnly set to 1 the answer tells whether the
  // tile was in the cache: 1 if it was, 0 if not.
  auto tile = [&](int x, int y, int cacheOnly) {
    Picture pic(tw, th, 24);
    return e->RenderPageSlice(1, 100, x, y, tw, th, pic.data(), pic.rowBytes, 1, cacheOnly, nullptr, nullptr, 1, 0);
  };
  // Tile positions count from the top, PDF coordinates from the bottom. The lower left tile is
  // therefore {0, 396}, although the square sits near the PDF origin.
  const int corners[4][2] = {{0, 0}, {tw, 0}, {0, th}, {tw, th}};
  // Fills the cache with all four tiles, so that a later miss can come from the edit alone.
  for (const auto &c : corners) ASSERT_EQ(1, tile(c[0], c[1], 0));
  ASSERT_EQ(6, e->Annot_LockAnnotsInPage(1));
  // The square (10 10 50 50) and its new place lie in the lower left tile.
  ASSERT_EQ(1, e->Annot_Move(square, 20, 20));
  e->Annot_UnlockAnnotsInPage();
  int hits = 0;
  for (const auto &c : corners) {
    const int hit = tile(c[0], c[1], 1);
    // The conditional covers the whole comparison: 0 is expected for {0, 396} and 1 for the other
    // three.
    EXPECT_EQ(c[0] == 0 && c[1] == th ? 0 : 1, hit) << c[0] << "," << c[1];
    hits += hit;
  }
  EXPECT_EQ(3, hits);
  // Rendering the dropped tile normally puts it back, so the cache-only request that follows finds
  // it again.
  ASSERT_EQ(1, tile(0, th, 0));
  EXPECT_EQ(1, tile(0, th, 1));
}

} // namespace
