// The form manager's edits: values with their widgets kept in step, button
// states and export values, choice options and selections, text limits,
// and FDF and quiz fields. Each test saves and checks the file with qpdf.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "MemStreams.h"
#include "ObjectDump.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/form/Fields.h"

namespace {

using formtest::Form;
using formtest::owned;
using formtest::text;

// The look of a switched-on button: a filled square of 16 units, set in by 2 on each side of the
// 20-unit box. The trailing comment in the content tells it apart from offBox(), which paints
// nothing.
std::string box() { return zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 20 20]", "0 g 2 2 16 16 re f % on"); }
std::string offBox() { return zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 20 20]", "% off"); }

// 10 text, 11 list box with pairs, 12 check box, 13 radio group with kids
// 14 and 15 (on state A) and 16 (B), 17 push button, 18 signature, 19 a
// check box whose on states index its /Opt (kids 20 and 21).
std::map<int, std::string> formObjects() {
  const std::string w = "/Type/Annot/Subtype/Widget/DA(/Helv 9 Tf 0 g)";
  // Builds a button widget that starts as /Off and has two looks, object 30 under the given on
  // state and object 31 under Off. The argument more supplies either the field entries of a lone
  // widget or the /Parent of a kid.
  auto toggle = [&](const std::string &on, const std::string &rect, const std::string &more) {
    return "<<" + w + "/Rect[" + rect + "]/AS/Off/AP<</N<</" + on + " 30 0 R/Off 31 0 R>>>>" + more + ">>";
  };
  // Objects 10, 11, 12, 17 and 18 are field and widget in one dictionary, while 13 and 19 are bare
  // fields whose widgets are their kids. The tests rely on this when they look for /V on the field
  // but for /AS on the widget.
  return {{10, "<<" + w + "/FT/Tx/T(name)/Rect[10 10 90 30]/V(old)>>"},
          {11, "<<" + w + "/FT/Ch/T(list)/Rect[10 40 90 90]/Opt[[(ea)(A)][(eb)(B)][(ec)(C)]]/V(eb)/I[1]>>"},
          {12, toggle("Yes", "100 10 120 30", "/FT/Btn/T(check)")},
          {13, "<</FT/Btn/Ff 32768/T(radio)/Kids[14 0 R 15 0 R 16 0 R]>>"},
          {14, toggle("A", "100 40 120 60", "/Parent 13 0 R/MK<<>>")},
          {15, toggle("A", "130 40 150 60", "/Parent 13 0 R/MK<</CA(X)>>")},
          {16, toggle("B", "160 40 180 60", "/Parent 13 0 R")},
          {17, "<<" + w + "/FT/Btn/Ff 65536/T(push)/Rect[10 100 90 120]/MK<</CA(Go)/TP 0>>>>"},
          {18, "<<" + w + "/FT/Sig/T(sig)/Rect[10 130 90 150]>>"},
          {19, "<</FT/Btn/T(opt)/Opt[(first)(second)]/Kids[20 0 R 21 0 R]>>"},
          {20, toggle("0", "100 70 120 90", "/Parent 19 0 R")},
          {21, toggle("1", "130 70 150 90", "/Parent 19 0 R")},
          {30, box()},
          {31, offBox()}};
}

// The form lists the parents 13 and 19, and the page list below has their kids instead. Seven
// fields therefore have ten widgets between them, and a widget index counts within its own field.
const char *const allFields = "[10 0 R 11 0 R 12 0 R 13 0 R 17 0 R 18 0 R 19 0 R]";
const char *const allWidgets = "[10 0 R 11 0 R 12 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 20 0 R 21 0 R]";

// The test library builds a new fixture for each test, so each one starts from the unedited form
// and its edits cannot reach another. The string in /CO is deliberate: CalculationOrder counts on
// its being passed over.
class FormEdit : public ::testing::Test {
protected:
  FormEdit() : f(allFields, allWidgets, formObjects(), "/CO[10 0 R 11 0 R (x) 12 0 R]") {}
  int field(const wchar_t *name) { return f.forms.Field_Find(name); }
  std::string key(int num, const char *k) {
    Object o = f.fetch(num);
    return o.isDict() ? zztest::entryDump(o, k) : "<none>";
  }
  std::string as(int num) { return key(num, "AS"); }
  Form f;
};

} // namespace

// The order of the steps matters: the formatted text is set while the value is still "old",
// outlives a new value, and goes when the value becomes empty.
TEST_F(FormEdit, TextValues) {
  const int i = field(L"name");
  ASSERT_GE(i, 0);
  EXPECT_EQ(f.forms.Field_SetFormattedValue(i, 0, L"1,00", 1), 1);
  EXPECT_EQ(text(f.forms.Field_GetFormattedValue(i, 0)), "1,00");
  EXPECT_EQ(f.forms.Field_IsFormattedValueRed(i, 0), 1);
  {
    // Drawn in red instead of the value.
    Object w = f.fetch(10), ap, n;
    ASSERT_TRUE(w.dictLookup("AP", &ap)->isDict());
    ASSERT_TRUE(ap.dictLookup("N", &n)->isStream());
    n.streamReset();
    const std::string content = readAll(n.getStream());
    EXPECT_NE(content.find("1.000 0.000 0.000 rg"), std::string::npos) << content;
    EXPECT_NE(content.find("<312C3030>Tj"), std::string::npos) << "1,00: " << content;
    // The value is still "old" at this point, so finding its bytes would mean that it was drawn
    // along with the formatted text or in its place.
    EXPECT_EQ(content.find("<6F6C64>"), std::string::npos) << "not the value: " << content;
  }
  EXPECT_EQ(f.forms.Field_SetValue(i, L"new"), 1);
  EXPECT_EQ(owned(f.forms.Field_GetValue(i)), "new");
  EXPECT_EQ(text(f.forms.Field_GetFormattedValue(i, 0)), "1,00") << "a value keeps the formatted text";
  EXPECT_EQ(f.forms.Field_SetValue(i, L""), 1);
  // An empty string is stored as an empty value, while the null pointer below removes /V
  // altogether.
  EXPECT_EQ(key(10, "V"), "()");
  EXPECT_EQ(f.forms.Field_GetFormattedValue(i, 0), nullptr) << "an empty value clears it";
  EXPECT_EQ(f.forms.Field_SetValue(i, nullptr), 1);
  EXPECT_EQ(key(10, "V"), "-");
  EXPECT_EQ(f.forms.Field_SetFormattedValue(field(L"check"), 0, L"x", 0), 0) << "text and choice fields only";
  // The widget carries a drawn appearance of the system's own.
  Object w = f.fetch(10), ap, n, gen;
  // The widget is fetched once more because the copy in the block above was taken before the later
  // values were set.
  ASSERT_TRUE(w.dictLookup("AP", &ap)->isDict());
  ASSERT_TRUE(ap.dictLookup("N", &n)->isStream());
  EXPECT_TRUE(n.streamGetDict()->lookup("Generator", &gen)->isName("DIDAZ"));
  f.save();
}

// A value is matched against the export half of each option, the first string of a pair, and /I
// follows: "ec" is the third pair, so index 2. Text that matches no option is kept as /V, but /I
// must go, or it would point at an option that is not the value.
TEST_F(FormEdit, ChoiceValues) {
  const int i = field(L"list");
  EXPECT_EQ(f.forms.Field_SetValue(i, L"eb"), 1) << "the current value";
  EXPECT_EQ(key(11, "I"), "[1]");
  EXPECT_EQ(f.forms.Field_SetValue(i, L"ec"), 1);
  EXPECT_EQ(key(11, "I"), "[2]");
  EXPECT_EQ(f.forms.Field_SetValue(i, L"typed"), 1);
  EXPECT_EQ(key(11, "V"), "(typed)");
  EXPECT_EQ(key(11, "I"), "-") << "no option has it";
  f.save();
}

// The cases run in turn on one form, so each starts from the state the last one left: "none" has
// to switch off the B that the case before it switched on.
TEST_F(FormEdit, ButtonValuesSwitchWidgets) {
  struct Case {
    const wchar_t *field;
    const wchar_t *value;
    std::string v;
    std::vector<std::pair<int, std::string>> states;
  };
  // The text v is what the field's own object holds as /V, and states lists the /AS of each
  // widget. For the radio group these are different objects, 13 against 14 to 16.
  const std::vector<Case> cases = {
      {L"radio", L"A", "/A", {{14, "/A"}, {15, "/A"}, {16, "/Off"}}}, // a shared on state lights both
      {L"radio", L"B", "/B", {{14, "/Off"}, {15, "/Off"}, {16, "/B"}}},
      {L"radio", L"none", "-", {{14, "/Off"}, {15, "/Off"}, {16, "/Off"}}},
      {L"check", L"Yes", "/Yes", {{12, "/Yes"}}},
      {L"opt", L"second", "/1", {{20, "/Off"}, {21, "/1"}}}, // option text finds the index state
  };
  for (const Case &c : cases) {
    const int i = field(c.field);
    // Even "none", which no widget has as a state, answers 1: it clears the group and is not
    // refused.
    EXPECT_EQ(f.forms.Field_SetValue(i, c.value), 1);
    EXPECT_EQ(key(f.forms.Field_GetRef(i), "V"), c.v);
    for (const auto &[num, state] : c.states) EXPECT_EQ(as(num), state) << num;
  }
  // The stored /V is /1, an index; reading the value turns it back into the text of /Opt entry 1.
  EXPECT_EQ(owned(f.forms.Field_GetValue(field(L"opt"))), "second");
  EXPECT_EQ(f.forms.Field_SetValue(field(L"push"), L"x"), 0);
  EXPECT_EQ(f.forms.Field_SetValue(field(L"sig"), L"x"), 0);
  // This writes the name straight into /V, which shows that the reader, not the setter, treats
  // /Off as having no value.
  EXPECT_EQ(f.forms.Field_SetNameValue(field(L"check"), "V", "Off"), 1);
  EXPECT_EQ(f.forms.Field_GetValue(field(L"check")), nullptr) << "/Off is no value";
  f.save();
}

// The /CO array has four entries, but the string among them is no field, which leaves 10, 11 and
// 12. The result is that full count however few fit, so a caller can ask for the size with a null
// array first.
TEST_F(FormEdit, CalculationOrder) {
  int out[2] = {0, 0};
  EXPECT_EQ(f.forms.Field_GetCaculationOrder(nullptr, 0), 3);
  EXPECT_EQ(f.forms.Field_GetCaculationOrder(out, 0), 3) << "max 0 stores nothing";
  EXPECT_EQ(out[0], 0);
  // With room for two, only the first two are stored and the result is still 3.
  EXPECT_EQ(f.forms.Field_GetCaculationOrder(out, 2), 3);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 11);
}

// The counts of modified objects show that the first two calls answer 1 without writing anything.
// They have to come before the real edits, since the count is compared with 0.
TEST_F(FormEdit, ButtonStates) {
  const int radio = field(L"radio"), check = field(L"check"), push = field(L"push");
  EXPECT_EQ(f.forms.Field_BtnSetState(radio, 0, 0), 1) << "radio buttons are not turned off";
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), 0);
  EXPECT_EQ(f.forms.Field_BtnSetState(push, 0, 1), 1);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), 0);
  // Widget 2 of the group is object 16, whose on state is B; the choice is recorded on the field,
  // object 13.
  EXPECT_EQ(f.forms.Field_BtnSetState(radio, 2, 1), 1);
  EXPECT_EQ(key(13, "V"), "/B");
  EXPECT_EQ(f.forms.Field_BtnGetState(radio, 2), 1);
  EXPECT_EQ(f.forms.Field_BtnGetState(radio, 0), 0);
  EXPECT_EQ(f.forms.Field_BtnSetState(check, 0, 1), 1);
  EXPECT_EQ(as(12), "/Yes");
  EXPECT_EQ(f.forms.Field_BtnSetState(check, 0, 0), 1);
  EXPECT_EQ(as(12), "/Off");
  // Switching a check box off stores /Off as its value, unlike the radio group set to "none"
  // above, whose /V is removed.
  EXPECT_EQ(key(12, "V"), "/Off");
  EXPECT_EQ(f.forms.Field_BtnSetState(field(L"name"), 0, 1), 0) << "no button";
  f.save();
}

// The shape is read from the caption character in /MK. Without one the kind of button decides, 2
// for radio widget 0 and 1 for the check box, while the X of radio widget 1 is no known shape and
// gives 0.
TEST_F(FormEdit, ButtonShapesAndCaptions) {
  const int radio = field(L"radio"), check = field(L"check"), push = field(L"push");
  EXPECT_EQ(f.forms.Field_BtnGetShape(radio, 0), 2) << "a radio button without caption";
  EXPECT_EQ(f.forms.Field_BtnGetShape(check, 0), 1);
  EXPECT_EQ(f.forms.Field_BtnGetShape(radio, 1), 0) << "an unknown character";
  // Numbers outside the known shapes, here 9 and -1, fall back to the same character as shape 0.
  const std::vector<std::pair<int, std::string>> shapes = {{0, "(3)"}, {5, "(n)"}, {7, "(m)"}, {9, "(3)"}, {-1, "(3)"}};
  for (const auto &[shape, ca] : shapes) {
    EXPECT_EQ(f.forms.Field_BtnSetShape(check, 0, shape), 1);
    Object w = f.fetch(12), mk, c;
    ASSERT_TRUE(w.dictLookup("MK", &mk)->isDict());
    EXPECT_EQ(zztest::objectDump(*mk.dictLookup("CA", &c)), ca) << shape;
  }
  EXPECT_EQ(f.forms.Field_BtnGetTextPosition(push, 0), 0);
  const int before = f.file->writer->GetModifiedNumObj();
  // The push button has /TP 0 already, so this call succeeds without touching an object; the next
  // one, with 2, really changes it.
  EXPECT_EQ(f.forms.Field_BtnSetTextPosition(push, 0, 0), 1);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), before) << "the same position draws nothing";
  EXPECT_EQ(f.forms.Field_BtnSetTextPosition(push, 0, 2), 1);
  EXPECT_EQ(f.forms.Field_BtnGetTextPosition(push, 0), 2);
  EXPECT_EQ(owned(f.forms.Field_BtnGetCaption(push, 0, "CA")), "Go");
  EXPECT_EQ(f.forms.Field_BtnSetCaption(push, 0, L"Stop", "CA"), 1);
  EXPECT_EQ(owned(f.forms.Field_BtnGetCaption(push, 0, "CA")), "Stop");
  // The last argument is the /MK key to use, so captions and icons share one scheme. The icon is
  // given and read back as the number of its object.
  EXPECT_EQ(f.forms.Field_BtnSetIconRefNo(push, 0, 30, "I"), 1);
  EXPECT_EQ(f.forms.Field_BtnGetIconRefNo(push, 0, "I"), 30);
  EXPECT_EQ(f.forms.Field_BtnSetImageRefNo(check, 0, 30, 0), 0) << "push buttons only";
  f.save();
}

// A button without an action answers null, not an empty string. The script is stored as a complete
// /A dictionary, and reading it returns only the text of /JS.
TEST_F(FormEdit, PushButtonJavaScript) {
  const int push = field(L"push");
  EXPECT_EQ(f.forms.Field_BtnGetJavaScript(push, 0), nullptr);
  EXPECT_EQ(f.forms.Field_BtnSetJavaScript(push, 0, L"app.alert(1)", nullptr), 1) << "1 when the action was set";
  EXPECT_EQ(owned(f.forms.Field_BtnGetJavaScript(push, 0)), "app.alert(1)");
  EXPECT_EQ(key(17, "A"), "<< /Type /Action /S /JavaScript /JS (app.alert(1)) >>");
  EXPECT_EQ(f.forms.Field_BtnSetJavaScript(field(L"check"), 0, L"x", nullptr), 0) << "push buttons only";
  f.save();
}

// The button starts with /TP 0, caption only, and an icon set in that state would not be seen.
// Setting the image therefore also changes the position to 1, icon only.
TEST_F(FormEdit, ImageOnACaptionOnlyPushButtonShowsTheIcon) {
  const int push = field(L"push");
  EXPECT_EQ(f.forms.Field_BtnSetImageRefNo(push, 0, 30, 0), 1);
  EXPECT_EQ(f.forms.Field_BtnGetTextPosition(push, 0), 1);
  f.save();
}

// An on state has its name in three places: the key in /AP/N, the widget's /AS and the field's /V.
// A rename must change them together, or a checked box would name a look that is no longer there.
// The box is therefore checked before the first rename.
TEST_F(FormEdit, ExportValues) {
  const int check = field(L"check"), opt = field(L"opt");
  // A checked box stays checked when its on state is renamed.
  ASSERT_EQ(f.forms.Field_BtnSetState(check, 0, 1), 1);
  EXPECT_EQ(f.forms.Field_BtnSetExportValue(check, 0, L"Agree"), 1);
  EXPECT_EQ(owned(f.forms.Field_BtnGetExportValue(check, 0)), "Agree");
  EXPECT_EQ(as(12), "/Agree");
  EXPECT_EQ(key(12, "V"), "/Agree");
  EXPECT_EQ(f.forms.Field_BtnGetState(check, 0), 1);
  // A value only UTF-16 holds moves into /Opt; the on states become
  // indexes.
  EXPECT_EQ(f.forms.Field_BtnSetExportValue(check, 0, L"\u4e2d"), 1);
  // The length is given because this is a string of raw bytes: four for the byte order mark and
  // the character, and four for the brackets and parentheses, 8 in all.
  EXPECT_EQ(key(12, "Opt"), std::string("[(\xfe\xff\x4e\x2d)]", 8));
  EXPECT_EQ(as(12), "/0");
  EXPECT_EQ(owned(f.forms.Field_BtnGetExportValue(check, 0)), std::string("\xfe\xff\x4e\x2d", 4));
  // With /Opt the entry of the widget's index changes.
  EXPECT_EQ(f.forms.Field_BtnSetExportValue(opt, 1, L"zwei"), 1);
  EXPECT_EQ(key(19, "Opt"), "[(first) (zwei)]");
  EXPECT_EQ(owned(f.forms.Field_BtnGetExportValue(opt, 1)), "zwei");
  f.save();
}

// The field has two widgets but only one /Opt entry. An export value for widget 1 must land at
// index 1, so the array grows to two entries and the first keeps its text.
TEST(FormManagerButtons, ShortOptGrowsUpToTheWidget) {
  Form f("[19 0 R]", "[20 0 R 21 0 R]",
         {{19, "<</FT/Btn/T(opt)/Opt[(first)]/Kids[20 0 R 21 0 R]>>"},
          {20, "<</Type/Annot/Subtype/Widget/Parent 19 0 R/Rect[0 0 20 20]/AS/0/AP<</N<</0 30 0 R/Off 31 0 R>>>>>>"},
          {21, "<</Type/Annot/Subtype/Widget/Parent 19 0 R/Rect[30 0 50 20]/AS/1/AP<</N<</1 30 0 R/Off 31 0 R>>>>>>"},
          {30, box()},
          {31, offBox()}});
  EXPECT_EQ(f.forms.Field_BtnSetExportValue(0, 1, L"second"), 1);
  Object o = f.fetch(19), opt;
  EXPECT_EQ(zztest::objectDump(*o.dictLookup("Opt", &opt)), "[(first) (second)]");
  EXPECT_EQ(owned(f.forms.Field_BtnGetExportValue(0, 1)), "second");
  f.save();
}

// Each option is a pair with the export value first, so option 1 has "B" as its display text and
// "eb" as its value.
TEST_F(FormEdit, ChoiceOptionsAndSelections) {
  const int i = field(L"list");
  EXPECT_EQ(f.forms.Field_ChGetNumOpt(i), 3);
  EXPECT_EQ(owned(f.forms.Field_ChGetOptString(i, 1)), "B");
  EXPECT_EQ(owned(f.forms.Field_ChGetOptValue(i, 1)), "eb");
  // The options have indexes 0 to 2; the first index past the end gives null.
  EXPECT_EQ(f.forms.Field_ChGetOptValue(i, 3), nullptr);
  EXPECT_EQ(f.forms.Field_ChGetCurSel(i), 1);
  const int twoZero[] = {2, 0};
  // The selection is given as 2, 0 and stored as [0 2], with /V listing the export values in the
  // same order. The last argument is the top index, which is read back as 1 further down.
  EXPECT_EQ(f.forms.Field_ChSetSel(i, twoZero, 2, 1), 1);
  EXPECT_EQ(key(11, "I"), "[0 2]") << "indexes in order, so /V names them all";
  EXPECT_EQ(key(11, "V"), "[(ea) (ec)]");
  int sel[3] = {-1, -1, -1};
  EXPECT_EQ(f.forms.Field_ChGetSel(i, nullptr, 0), 2);
  // The result here is the number of entries stored, limited by max, and only a null array asks
  // for the full count. Field_GetCaculationOrder differs: it gives the full count every time.
  EXPECT_EQ(f.forms.Field_ChGetSel(i, sel, 1), 1);
  EXPECT_EQ(sel[0], 0);
  EXPECT_EQ(f.forms.Field_ChGetCurSel(i), 0) << "the first of two";
  EXPECT_EQ(f.forms.Field_ChGetTopIndex(i), 1);
  // Index -1 clears the whole selection: /I, /V and the top index /TI are all removed, one dash
  // for each in the joined text.
  EXPECT_EQ(f.forms.Field_ChSetCurSel(i, -1), 1);
  EXPECT_EQ(key(11, "I") + key(11, "V") + key(11, "TI"), "---");
  EXPECT_EQ(f.forms.Field_ChSetTopIndex(i, 2), 1);
  EXPECT_EQ(key(11, "TI"), "2");
  EXPECT_EQ(f.forms.Field_ChSetTopIndex(i, -1), 1);
  EXPECT_EQ(key(11, "TI"), "-");
  EXPECT_EQ(f.forms.Field_ChGetNumOpt(field(L"name")), 0) << "no choice field";
  f.save();
}

// The selection is set first because a removal has to renumber it as well as shorten /Opt.
TEST_F(FormEdit, ChoiceItemsRemovedAndAdded) {
  const int i = field(L"list");
  const int sel[] = {1, 2};
  // The -1 means that no top index is set.
  ASSERT_EQ(f.forms.Field_ChSetSel(i, sel, 2, -1), 1);
  // Outside the list nothing is removed.
  EXPECT_EQ(f.forms.Field_ChRemoveItem(i, -1), 0);
  EXPECT_EQ(f.forms.Field_ChRemoveItem(i, 3), 0);
  EXPECT_EQ(f.forms.Field_ChGetNumOpt(i), 3);
  // Removing option 1 drops it from the selection; 2 moves up to 1.
  EXPECT_EQ(f.forms.Field_ChRemoveItem(i, 1), 1);
  EXPECT_EQ(key(11, "Opt"), "[[(ea) (A)] [(ec) (C)]]");
  EXPECT_EQ(key(11, "I"), "[1]");
  // With one option left selected, /V is a plain string again and not an array of one.
  EXPECT_EQ(key(11, "V"), "(ec)");
  // A display text alone on pair options gets an empty export value.
  EXPECT_EQ(f.forms.Field_ChAddItem(i, L"D", nullptr, -1), 1);
  EXPECT_EQ(owned(f.forms.Field_ChGetOptValue(i, 2)), "");
  // The arguments give the display text before the export value, the reverse of the order within
  // an /Opt pair. Position 0 puts the option in front of the others.
  EXPECT_EQ(f.forms.Field_ChAddItem(i, L"Z", L"ez", 0), 1);
  EXPECT_EQ(owned(f.forms.Field_ChGetOptString(i, 0)), "Z");
  const wchar_t *displays[] = {L"one", L"two"};
  const wchar_t *exports[] = {L"1", nullptr};
  EXPECT_EQ(f.forms.Field_ChSetItems(i, 2, displays, exports), 1);
  // Setting the items replaces the whole list. Where the export array has a null, the display text
  // serves as the export value too, unlike Field_ChAddItem above, which left it empty.
  EXPECT_EQ(key(11, "Opt"), "[[(1) (one)] [(two) (two)]]");
  // Without an export array the options are plain strings and not pairs.
  EXPECT_EQ(f.forms.Field_ChSetItems(i, 2, displays, nullptr), 1);
  EXPECT_EQ(key(11, "Opt"), "[(one) (two)]");
  f.save();
}

// Adding appends a destination, while setting only overwrites one that exists, so the first set
// fails and the later one, after two additions, succeeds at index 1. Index 2 is then just past the
// end.
TEST_F(FormEdit, LineDestinationsAndMaxLen) {
  const int i = field(L"list"), t = field(L"name");
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  EXPECT_EQ(f.forms.Field_ChGetLineDest(i, 0, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(f.forms.Field_ChSetLineDest(i, 0, 1, 2, 3, 4), 0) << "no entry 0 yet";
  EXPECT_EQ(f.forms.Field_ChAddLineDest(i, 1, 2, 3, 4), 1);
  EXPECT_EQ(f.forms.Field_ChAddLineDest(i, 5, 6, 7, 8), 1);
  EXPECT_EQ(f.forms.Field_ChSetLineDest(i, 1, 9, 10, 11, 12.5), 1);
  EXPECT_EQ(f.forms.Field_ChGetLineDest(i, 1, &x1, &y1, &x2, &y2), 1);
  // The first and the last number are enough to show that the four came back in order and that the
  // fraction was kept.
  EXPECT_EQ(x1, 9);
  EXPECT_EQ(y2, 12.5);
  EXPECT_EQ(f.forms.Field_ChGetLineDest(i, 2, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(f.forms.Field_TxGetMaxLen(t), 0);
  const int before = f.file->writer->GetModifiedNumObj();
  EXPECT_EQ(f.forms.Field_TxSetMaxLen(t, 0), 1);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), before) << "an absent MaxLen is 0 already";
  EXPECT_EQ(f.forms.Field_TxSetMaxLen(t, 4), 1);
  EXPECT_EQ(f.forms.Field_TxGetMaxLen(t), 4);
  // A negative length removes /MaxLen, so the field has no limit again.
  EXPECT_EQ(f.forms.Field_TxSetMaxLen(t, -1), 1);
  EXPECT_EQ(key(10, "MaxLen"), "-");
  f.save();
}

// Entry 0 is one number short of a destination. All four outputs point at the same variable, so a
// write to any of them before the entry was found too short would replace the -7. The second call
// shows that outputs which are not wanted may be null.
TEST(FormManagerChoice, LineDestWithThreeNumbersLeavesTheOutputs) {
  Form f("[11 0 R]", "[11 0 R]",
         {{11, "<</Type/Annot/Subtype/Widget/FT/Ch/T(l)/Rect[0 0 50 50]/DIDAZ_LINE_DESTS[[1 2 3][1 2 3 4]]>>"}});
  double x = -7;
  EXPECT_EQ(f.forms.Field_ChGetLineDest(0, 0, &x, &x, &x, &x), 0);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(f.forms.Field_ChGetLineDest(0, 1, &x, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(x, 1);
}

// The two caps are static and so shared by every form in the process. The test saves both and puts
// them back at the end, or later tests would lay out text with a cap of 9.
TEST(FormManagerText, AutomaticFontSizeCaps) {
  const double s = DiDAZFormManager::Field_TxGetMaxAutoFontSize(0), m = DiDAZFormManager::Field_TxGetMaxAutoFontSize(1);
  EXPECT_EQ(m, 12.0);
  DiDAZFormManager::Field_TxSetMaxAutoFontSize(9, 0);
  EXPECT_EQ(DiDAZFormManager::Field_TxGetMaxAutoFontSize(0), 9);
  EXPECT_EQ(DiDAZFormManager::Field_TxGetMaxAutoFontSize(1), 12.0);
  DiDAZFormManager::Field_TxSetMaxAutoFontSize(s, 0);
  DiDAZFormManager::Field_TxSetMaxAutoFontSize(m, 1);
}

// Values go from the form to a writer, from there as bytes to an FDF document, and from that into
// a second form that never saw the edits. What the second form holds can therefore only have come
// through the FDF data.
TEST_F(FormEdit, FdfFieldValuesBothWays) {
  ASSERT_EQ(f.forms.Field_SetValue(field(L"name"), L"Ann"), 1);
  ASSERT_EQ(f.forms.Field_SetValue(field(L"radio"), L"B"), 1);
  XZoFDFWriter w(nullptr);
  EXPECT_EQ(f.forms.FDF_ExportFields(&w), 7) << "every field, pushbuttons and signatures with empty values";
  // The buffer has to be in place before Write, because the bytes are taken from it afterwards.
  w.SetBuffer(new XBuffer(0u, 4096u));
  ASSERT_EQ(w.Write(), 0);
  // The length is passed explicitly, so zero bytes in the output do not cut the copy short.
  const std::string bytes(static_cast<const char *>(w.GetBuffer()->GetData()), w.GetBuffer()->GetLength());
  FDFDoc fdf(zztest::memStream(bytes), nullptr);
  ASSERT_TRUE(fdf.isOk());
  ASSERT_NE(fdf.getFields(), nullptr);
  // Into a fresh copy of the form.
  Form other(allFields, allWidgets, formObjects());
  EXPECT_EQ(other.forms.FDF_ImportFields(fdf.getFields()), 7);
  EXPECT_EQ(owned(other.forms.Field_GetValue(other.forms.Field_Find(L"name"))), "Ann");
  EXPECT_EQ(owned(other.forms.Field_GetValue(other.forms.Field_Find(L"radio"))), "B");
  // The check box was never given a value; it is exported as empty, and importing that must not
  // leave it with a value.
  EXPECT_EQ(other.forms.Field_GetValue(other.forms.Field_Find(L"check")), nullptr);
  EXPECT_EQ(other.forms.FDF_ImportFields(nullptr), 0);
  other.save();
}

// The rectangle of Q1.AREA gathers fields by position and the text Q1 gathers them by the start of
// their name, which lets Q10 in as well. Object 13 shares only the corner (100, 100) with the area
// and still counts; object 14 starts at 101 and does not. The area field itself is not in the
// result.
TEST(FormManagerQuiz, FieldsByPrefixAndArea) {
  const std::string w = "/Type/Annot/Subtype/Widget/FT/Tx";
  Form f("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]", "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]",
         {{10, "<<" + w + "/T(Q1.AREA)/Rect[0 0 100 100]>>"},
          {11, "<<" + w + "/T(Q1)/Rect[0 120 10 130]>>"},
          {12, "<<" + w + "/T(Q10)/Rect[0 140 10 150]>>"},
          {13, "<<" + w + "/T(REROVERIZ_OD_a)/Rect[100 100 120 120]>>"}, // touches the area's corner
          {14, "<<" + w + "/T(REROVERIZ_OD_b)/Rect[101 101 120 120]>>"}, // beside it
          {15, "<<" + w + "/T(ZAZIZEZEZ_x)/Rect[0 160 10 170]>>"},
          {16, "<<" + w + "/T(Q1.score)/Rect[0 180 10 190]>>"}});
  // Q1.AREA and Q1.score share a parent name only by text: both are fields
  // of their own here.
  std::vector<int> out(8, -1);
  const int n = f.forms.Field_GetFieldsInTest(L"Q1", out.data(), 8);
  std::vector<std::string> names;
  // The title arrives as UTF-16 with a byte order mark in front; dropping two bytes removes the
  // mark.
  for (int k = 0; k < n; ++k) names.push_back(text(f.forms.Field_GetTitle(out[(size_t)k])).substr(2));
  auto plain = [](const std::string &utf16) {
    std::string s;
    // Starting at 1 and stepping by 2 keeps the low byte of each character, which is enough for
    // names in ASCII.
    for (size_t k = 1; k < utf16.size(); k += 2) s += utf16[k];
    return s;
  };
  std::string got;
  for (const std::string &s : names) got += plain(s) + " ";
  // The field found by its position comes before the ones found by name, and those keep their
  // order in the form.
  EXPECT_EQ(got, "REROVERIZ_OD_a Q1 Q10 Q1.score ");
  EXPECT_EQ(f.forms.Field_GetFieldsInTest(L"Q1", out.data(), 1), 4) << "counted past max";
  // A null name and an empty one are treated alike and find one field, while a name that nothing
  // starts with finds none.
  EXPECT_EQ(f.forms.Field_GetFieldsInTest(nullptr, out.data(), 8), 1);
  EXPECT_EQ(f.forms.Field_GetFieldsInTest(L"", nullptr, 0), 1);
  EXPECT_EQ(f.forms.Field_GetFieldsInTest(L"none", nullptr, 0), 0);
}

namespace {

// A form without AcroForm: a blank page and nothing else.
struct BlankForm : Form {
  explicit BlankForm(const std::string &pageEntries = "") : Form("", "[]", {}, "", pageEntries) {}
  // Entry k of an array, references followed.
  Object node(const Object &array, int k) {
    // The entry is read unresolved and then fetched through the cross-reference table, so a
    // dictionary held directly in the array works as well as a reference to one.
    Object e, o;
    array.arrayGetNF(k, &e);
    e.fetch(file->doc->getXRef(), &o);
    return o;
  }
  // Object num, also one the writer made.
  Object byNum(int num) {
    Object r, o;
    file->doc->getXRef()->getRefObj(num, -1, &r)->fetch(file->doc->getXRef(), &o);
    return o;
  }
  std::string title(const Object &dict) { return zztest::entryDump(dict, "T"); }
};

} // namespace

// The name a.b.c needs three dictionaries linked by /Kids and /Parent, yet it counts as one field:
// only the last part has a type and a widget. The test walks down the tree from /Fields, then adds
// a second widget under the same name.
TEST(FormManagerStructure, DottedNameBuildsTheTree) {
  BlankForm f;
  // The result is the object number of the new widget, as the check of Field_GetAnnotRef below
  // confirms, not the index of the field.
  const int w1 = f.forms.Field_Add(L"a.b.c", "Tx", 0, 1, 10, 10, 90, 30, -1, -2);
  ASSERT_GT(w1, 0);
  ASSERT_EQ(f.forms.Field_GetNumFields(), 1);
  EXPECT_EQ(f.forms.Field_Find(L"a.b.c"), 0);
  Object *form = f.file->doc->getCatalog()->getAcroForm();
  ASSERT_TRUE(form->isDict());
  Object list, kids;
  ASSERT_TRUE(form->dictLookupNF("Fields", &list)->isArray());
  ASSERT_EQ(list.arrayGetLength(), 1);
  Object a = f.node(list, 0);
  EXPECT_EQ(f.title(a), "(a)");
  ASSERT_TRUE(a.dictLookupNF("Kids", &kids)->isArray());
  Object b = f.node(kids, 0);
  EXPECT_EQ(f.title(b), "(b)");
  Object up, top;
  list.arrayGetNF(0, &top);
  b.dictLookupNF("Parent", &up);
  // A link may be a reference or a pointer to an object in memory, so the object numbers are
  // compared and not the objects themselves.
  EXPECT_EQ(annotmgr::numberOf(up), annotmgr::numberOf(top));
  ASSERT_TRUE(b.dictLookupNF("Kids", &kids)->isArray());
  Object c = f.node(kids, 0);
  EXPECT_EQ(f.title(c), "(c)");
  EXPECT_EQ(zztest::entryDump(c, "FT"), "/Tx");
  // The flags were passed as 0, so this one is added by Field_Add itself.
  EXPECT_EQ(zztest::entryDump(c, "Ff"), "262144");
  EXPECT_EQ(zztest::entryDump(c, "Subtype"), "/Widget") << "field and widget in one";
  // Size 0 in a default appearance means that the font size is chosen to fit the box.
  EXPECT_EQ(zztest::entryDump(c, "DA"), "(/Helv 0 Tf 0 0 0 rg)");
  // A second widget splits c into a field with two widget kids.
  const int w2 = f.forms.Field_AddText(L"a.b.c", 1, 1, nullptr, 11.6, 1, 10, 40, 90, 60, -1, -2);
  ASSERT_GT(w2, 0);
  ASSERT_EQ(f.forms.Field_GetNumAnnots(0), 2);
  EXPECT_EQ(f.forms.Field_GetAnnotRef(0, 0), w1);
  EXPECT_EQ(f.forms.Field_GetAnnotRef(0, 1), w2);
  // The first widget keeps its object number and the field moves to a new object. Code that holds
  // a widget number can go on using it after the split, but a remembered field number would now
  // mean a widget.
  EXPECT_NE(f.forms.Field_GetRef(0), w1);
  Object field = f.byNum(f.forms.Field_GetRef(0));
  // This is 262144 + 4096: the field keeps its former flag and gains one from the second call.
  EXPECT_EQ(zztest::entryDump(field, "Ff"), "266240");
  Object kid2 = f.byNum(w2);
  // The size 11.6 was rounded to 12. The appearance and the alignment /Q belong to the new widget,
  // not to the shared field.
  EXPECT_EQ(zztest::entryDump(kid2, "DA"), "(/Helv 12 Tf 0 0 0 rg)");
  EXPECT_EQ(zztest::entryDump(kid2, "Q"), "1");
  // Another type under the name is refused and writes nothing.
  const int before = f.file->writer->GetModifiedNumObj();
  EXPECT_EQ(f.forms.Field_Add(L"a.b.c", "Ch", 0x20000, 1, 0, 0, 9, 9, -1, -2), 0);
  EXPECT_EQ(f.file->writer->GetModifiedNumObj(), before);
  // The saved bytes are opened as a new document, so the two widgets are counted from the file and
  // not from the manager's memory. The document must outlive the field list built on it.
  std::unique_ptr<PDFDoc> back = wtest::openBytes(f.save());
  Fields again(back.get());
  ASSERT_EQ(again.getNumFields(), 1);
  EXPECT_EQ(again.getField(0)->getNumAnnots(), 2);
}

// The first case asks for the radio bit 0x8000 and the push bit 0x10000 together. The two exclude
// each other, and the radio bit wins: 0x18000 is stored as 0x8000.
TEST(FormManagerStructure, ButtonKindsByFlags) {
  BlankForm f;
  struct Case {
    const wchar_t *name;
    int flags;
    int expected;
  };
  const Case cases[] = {{L"r", 0x18000, 0x8000}, {L"p", 0x10000, 0x10000}, {L"c", 0, 0}};
  for (const Case &c : cases) {
    ASSERT_GT(f.forms.Field_Add(c.name, "Btn", c.flags, 1, 10, 10, 30, 30, -1, -2), 0);
    EXPECT_EQ(f.forms.Field_GetFlags(f.forms.Field_Find(c.name)), c.expected);
  }
  // The indexes are looked up by name once all three fields exist, so the checks do not depend on
  // their order in the list.
  const int r = f.forms.Field_Find(L"r"), c = f.forms.Field_Find(L"c"), p = f.forms.Field_Find(L"p");
  // No state or caption was given, so these are the defaults that a new button gets.
  EXPECT_EQ(owned(f.forms.Field_BtnGetExportValue(r, 0)), "Yes");
  EXPECT_EQ(f.forms.Field_BtnGetShape(c, 0), 1);
  EXPECT_EQ(owned(f.forms.Field_BtnGetCaption(p, 0, "CA")), "Push Button");
  EXPECT_EQ(f.forms.Field_BtnSetState(c, 0, 1), 1);
  EXPECT_EQ(owned(f.forms.Field_GetValue(c)), "Yes");
  f.save();
}

// Renaming works on one widget: it leaves its field and joins the field of the new name, which is
// made if there is none. The widget keeps its object number throughout, so wx and wz stay valid
// for the removals at the end.
TEST(FormManagerStructure, RenameHideRemove) {
  BlankForm f;
  const int wx = f.forms.Field_Add(L"x", "Tx", 0, 1, 10, 10, 90, 30, -1, -2);
  const int wz = f.forms.Field_Add(L"z", "Tx", 0, 1, 10, 40, 90, 60, -1, -2);
  ASSERT_GT(wx, 0);
  ASSERT_GT(wz, 0);
  // The only widget of x moves to the new name y: x leaves list and tree.
  EXPECT_EQ(f.forms.Field_Rename(f.forms.Field_Find(L"x"), 0, L"y"), wx);
  EXPECT_EQ(f.forms.Field_Find(L"x"), -1);
  // The index is searched for again after each rename, because a field that leaves the list can
  // shift the others.
  const int y = f.forms.Field_Find(L"y");
  ASSERT_GE(y, 0);
  EXPECT_EQ(f.forms.Field_GetAnnotRef(y, 0), wx);
  // z's widget joins y.
  EXPECT_EQ(f.forms.Field_Rename(f.forms.Field_Find(L"z"), 0, L"y"), wz);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 1);
  EXPECT_EQ(f.forms.Field_GetNumAnnots(f.forms.Field_Find(L"y")), 2);
  EXPECT_EQ(f.forms.Field_Rename(-1, 0, L"q"), 0);
  // Hiding and showing.
  const int i = f.forms.Field_Find(L"y");
  EXPECT_EQ(f.forms.Field_SetHidden(i, 0), 0) << "visible already";
  EXPECT_EQ(f.forms.Field_GetHidden(i), 0);
  // The result is the number of widgets changed: both here, and none in the call above, where they
  // were visible already.
  EXPECT_EQ(f.forms.Field_SetHidden(i, 1), 2);
  EXPECT_EQ(f.forms.Field_GetHidden(i), 1);
  EXPECT_EQ(f.forms.Field_SetHidden(i, 0), 2);
  // Removing both widgets removes the field.
  EXPECT_GT(f.forms.Field_RemoveAnnot(wx, 1), 0);
  EXPECT_GT(f.forms.Field_RemoveAnnot(wz, 1), 0);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 0);
  // The widget is gone, so a second removal answers 0 and does nothing.
  EXPECT_EQ(f.forms.Field_RemoveAnnot(wz, 1), 0);
  std::unique_ptr<PDFDoc> back = wtest::openBytes(f.save());
  Fields again(back.get());
  EXPECT_EQ(again.getNumFields(), 0);
  Object list;
  Object *form = back->getCatalog()->getAcroForm();
  ASSERT_TRUE(form->isDict());
  // The last field leaves an empty /Fields array in the form, not a missing entry.
  EXPECT_EQ(zztest::entryDump(*form, "Fields"), "[]");
}

// The new widget takes the page's /Rotate over as /R in its /MK, so that its content stands
// upright when the turned page is viewed.
TEST(FormManagerStructure, RotatedPageWidgetsCarryTheRotation) {
  struct Turned : BlankForm {
    Turned() : BlankForm("/Rotate 90") {}
  } f;
  const int w = f.forms.Field_Add(L"t", "Tx", 0, 1, 10, 10, 90, 30, -1, -2);
  ASSERT_GT(w, 0);
  EXPECT_EQ(zztest::entryDump(f.byNum(w), "MK"), "<< /R 90 >>");
  f.save();
}

// No call has its answer checked, since damaged fields may well refuse an edit. What counts is
// that every call returns, that the number of fields stays bounded and that the form can still be
// saved.
TEST(FormManagerBadInput, DamagedFormsAnswerWithoutHanging) {
  const std::string w = "/Type/Annot/Subtype/Widget/Rect[0 0 20 20]";
  // A tree nested deeper than any form needs.
  std::map<int, std::string> deep;
  // Object 20 + k has object 21 + k as its only kid, so 200 levels lead from object 20 to object
  // 219 and on to the widget 220, which is added after the loop.
  for (int k = 0; k < 200; ++k)
    deep[20 + k] = "<</T(n" + std::to_string(k) + ")/Kids[" + std::to_string(21 + k) + " 0 R]>>";
  deep[220] = "<<" + w + "/FT/Tx/Parent 219 0 R>>";
  struct Case {
    const char *what;
    std::string fields, annots;
    std::map<int, std::string> objects;
  };
  // In the first case 11 names its own parent 10 as a kid, so following /Kids blindly would go
  // round for ever. The third gives /Opt, /I, /V, /AP and /MK values of the wrong type, or option
  // entries of the wrong shape. The last has a widget that no page lists.
  const std::vector<Case> cases = {
      {"kids loop",
       "[10 0 R]",
       "[12 0 R]",
       {{10, "<</T(a)/FT/Tx/Kids[11 0 R]>>"},
        {11, "<</T(b)/Kids[10 0 R 12 0 R]/Parent 10 0 R>>"},
        {12, "<<" + w + "/Parent 11 0 R>>"}}},
      {"deep tree", "[20 0 R]", "[220 0 R]", deep},
      {"wrong kinds",
       "[10 0 R 11 0 R 12 0 R]",
       "[10 0 R 11 0 R 12 0 R]",
       {{10, "<<" + w + "/FT/Ch/T(c)/Opt 5/I(x)/DV<<>>/V[1]>>"},
        {11, "<<" + w + "/FT/Ch/T(d)/Opt[<<>> [1] [(a)] [(x)(y)(z)]]/I[(q) -4 99]/TI(t)>>"},
        {12, "<<" + w + "/FT/Btn/T(e)/Opt[1 2]/V 3/AS 7/AP<</N 5>>/MK 9>>"}}},
      {"widget on no page", "[10 0 R]", "[]", {{10, "<<" + w + "/FT/Tx/T(x)>>"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Form f(c.fields, c.annots, c.objects);
    DiDAZFormManager &m = f.forms;
    // The number of fields is read again on each pass, so the index stays in range should an edit
    // change it.
    for (int i = 0; i < m.Field_GetNumFields(); ++i) {
      owned(m.Field_GetValue(i));
      m.Field_SetValue(i, L"v");
      // These indexes are out of order and go past the short or missing option lists, and they are
      // used on fields that are no choice fields too.
      const int sel[] = {3, 1};
      m.Field_ChSetSel(i, sel, 2, 0);
      m.Field_ChGetNumOpt(i);
      m.Field_ChRemoveItem(i, 0);
      m.Field_BtnSetState(i, 0, 1);
      m.Field_BtnSetExportValue(i, 0, L"e");
      owned(m.Field_BtnGetExportValue(i, 0));
      m.Field_TxSetMaxLen(i, 3);
    }
    // No case lists more than three fields at the top, so a larger number would mean that a loop
    // or a deep chain had been counted more than once.
    EXPECT_LE(m.Field_GetNumFields(), 3);
    f.save();
  }
}
