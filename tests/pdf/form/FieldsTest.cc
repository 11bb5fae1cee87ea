// The form's field list: the tree walk (parent checks, widgets, names,
// inherited type, flags and options), values and selections per type,
// inherited lookups and the pruning of deleted nodes through the writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "FakeWriter.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "util/GList.h"

using zztest::AnnotDoc;
using zztest::FakeWriter;

namespace {

// Builds a document whose catalog holds the AcroForm as a direct dictionary. fields is its /Fields
// array, extra is added to the same dictionary, annots is the annotation array, and objects maps
// object numbers to their source text.
std::unique_ptr<AnnotDoc> formDoc(const std::string &fields, const std::string &annots,
                                  const std::map<int, std::string> &objects, const std::string &extra = "") {
  AnnotDoc::Options o;
  o.catalogEntries = "/AcroForm << /Fields " + fields + " " + extra + " >>";
  return std::make_unique<AnnotDoc>(annots, objects, o);
}

// The full name as ASCII ("a.b"), or "!" when it is not UTF-16BE with a mark.
std::string ascii(GString *name) {
  if (name->getLength() == 0) return "";
  std::string s(name->getCString(), (size_t)name->getLength());
  if (s.size() < 2 || s[0] != '\xfe' || s[1] != '\xff' || s.size() % 2) return "!";
  std::string out;
  // Takes the low byte of each two-byte unit after the mark and ignores the high byte, so it suits
  // ASCII names. The even length checked above keeps i + 1 inside the string.
  for (size_t i = 2; i < s.size(); i += 2) out += s[i + 1];
  return out;
}

// Deletes the string it is given, so it is for results the caller owns, such as those of getValue
// and getOptValue. The result of getName stays with the field and goes through ascii instead.
std::string str(GString *s) {
  std::string out = s ? std::string(s->getCString(), (size_t)s->getLength()) : "(null)";
  delete s;
  return out;
}

// The object numbers come in the field's own widget order, which lets the tests check that order
// as well.
std::string widgetNums(Field *f) {
  std::string out;
  for (int i = 0; i < f->getNumAnnots(); ++i)
    out += (out.empty() ? "" : " ") + std::to_string(f->getAnnot(i)->getRef().num);
  return out;
}

// Writes a field as name:type:flags:object[widgets]; so that "p.x:Tx:0:10[10];" is text field p.x,
// without flags, in object 10, which is also its one widget.
std::string describe(Fields &fs) {
  std::string out;
  for (int i = 0; i < fs.getNumFields(); ++i) {
    Field *f = fs.getField(i);
    out += ascii(f->getName()) + ":" + f->getType()->getCString() + ":" + std::to_string(f->getFlags()) + ":" +
           std::to_string(f->getRef().num) + "[" + widgetNums(f) + "];";
  }
  return out;
}

// A writable field dictionary of object num (a copy kept by the test).
Object fieldDict(AnnotDoc &d, int num) {
  Object o, copy;
  d.xref()->fetch(num, 0, &o);
  copy.initDict(d.xref());
  for (int i = 0; i < o.dictGetLength(); ++i) {
    Object v;
    // The values are taken unresolved, so a reference in the field stays a reference in the copy.
    copy.dictSet(o.dictGetKey(i), o.dictGetValNF(i, &v));
  }
  return copy;
}

// Gives "-" for a key that is missing or null, which is how the tests below see that an entry was
// removed. Array elements other than integers and strings show as "?".
std::string entry(Object &dict, const char *key) {
  Object v;
  dict.dictLookup(key, &v);
  if (v.isNull()) return "-";
  if (v.isInt()) return std::to_string(v.getInt());
  if (v.isName()) return std::string("/") + v.getName();
  if (v.isString()) return "(" + std::string(v.getString()->getCString()) + ")";
  if (v.isArray()) {
    std::string out = "[";
    for (int i = 0; i < v.arrayGetLength(); ++i) {
      Object e;
      v.arrayGet(i, &e);
      if (i) out += " ";
      out += e.isInt()      ? std::to_string(e.getInt())
             : e.isString() ? "(" + std::string(e.getString()->getCString()) + ")"
                            : "?";
    }
    return out + "]";
  }
  return "?";
}

// Added to a field's dictionary, these entries make the same object its widget too.
const char *const W = "/Subtype /Widget /Rect [0 0 10 10]";

} // namespace

TEST(Fields, TreeWalk) {
  // In the case of the unnamed kids, /Kids lists 11 before 10 while the page lists 10 first, so
  // "[11 10]" shows that /Kids decides the order. In the a.b case, b takes Btn and 32768 from its
  // parent, while c keeps its own Ch and 1.
  struct Case {
    const char *name;
    std::string fields;
    std::map<int, std::string> objects;
    const char *expected;
  } cases[] = {
      {"a top-level entry with a Parent is ignored",
       "[10 0 R 11 0 R]",
       {{10, std::string("<< /T (a) /FT /Tx /Parent 11 0 R ") + W + " >>"},
        {11, std::string("<< /T (b) /FT /Tx ") + W + " >>"}},
       "b:Tx:0:11[11];"},
      {"a kid whose Parent points elsewhere is ignored",
       "[12 0 R]",
       {{12, "<< /T (p) /FT /Tx /Kids [10 0 R 11 0 R] >>"},
        {10, std::string("<< /T (x) /Parent 12 0 R ") + W + " >>"},
        {11, std::string("<< /T (y) /Parent 10 0 R ") + W + " >>"}},
       "p.x:Tx:0:10[10];"},
      {"unnamed kids are widgets of their parent, in kid order",
       "[12 0 R]",
       {{12, "<< /T (t) /FT /Tx /Ff 4096 /Kids [11 0 R 10 0 R] >>"},
        {10, std::string("<< /Parent 12 0 R ") + W + " >>"},
        {11, std::string("<< /Parent 12 0 R ") + W + " >>"}},
       "t:Tx:4096:12[11 10];"},
      {"a parent a with a kid b is named a.b; flags and type inherited, own ones win",
       "[12 0 R]",
       {{12, "<< /T (a) /FT /Btn /Ff 32768 /Kids [10 0 R 11 0 R] >>"},
        {10, std::string("<< /T (b) /Parent 12 0 R ") + W + " >>"},
        {11, std::string("<< /T (c) /FT /Ch /Ff 1 /Parent 12 0 R ") + W + " >>"}},
       "a.b:Btn:32768:10[10];a.c:Ch:1:11[11];"},
      {"no type anywhere is UNKNOWN; no T at all gives an empty name",
       "[10 0 R]",
       {{10, std::string("<< ") + W + " >>"}},
       ":UNKNOWN:0:10[10];"},
      {"an empty T adds nothing to the name",
       "[12 0 R]",
       {{12, "<< /T (a) /FT /Tx /Kids [10 0 R] >>"}, {10, std::string("<< /T () /Parent 12 0 R ") + W + " >>"}},
       "a:Tx:0:12[10];"},
      {"duplicate, direct and non-positive entries are skipped",
       "[10 0 R 10 0 R << /T (d) >> 0 0 R 99 0 R]",
       {{10, std::string("<< /T (a) /FT /Tx ") + W + " >>"}},
       "a:Tx:0:10[10];"},
      {"a field whose widget is on no page keeps no widget",
       "[13 0 R]",
       {{13, std::string("<< /T (z) /FT /Tx ") + W + " >>"}},
       "z:Tx:0:13[];"},
  };
  for (const Case &c : cases) {
    // The page names objects 10 and 11 in each case. That is why object 13 in the last case,
    // though it has widget entries, ends up without a widget.
    auto d = formDoc(c.fields, "[10 0 R 11 0 R]", c.objects);
    Fields fs(d->doc());
    EXPECT_EQ(describe(fs), c.expected) << c.name;
  }
}

TEST(Fields, FullNameBytes) {
  auto d = formDoc(
      "[12 0 R]", "[10 0 R]",
      {{12, "<< /T (a) /FT /Tx /Kids [10 0 R] >>"}, {10, std::string("<< /T (b) /Parent 12 0 R ") + W + " >>"}});
  Fields fs(d->doc());
  ASSERT_EQ(fs.getNumFields(), 1);
  GString *n = fs.getField(0)->getName();
  // The explicit length is needed because of the zero bytes: two for the mark and two for each of
  // "a", "." and "b" make 8.
  EXPECT_EQ(std::string(n->getCString(), (size_t)n->getLength()), std::string("\xfe\xff\0a\0.\0b", 8));
  // A copy is found, so names are compared by content and not by pointer.
  GString same(n);
  EXPECT_EQ(fs.findField(&same), 0);
  // "a" is the name of the parent alone. The list holds a.b, so the shorter name finds nothing.
  GString other("\xfe\xff\0a", 4);
  EXPECT_EQ(fs.findField(&other), -1);
  // findField also takes a Ref pointer, so a bare nullptr would be ambiguous.
  EXPECT_EQ(fs.findField(static_cast<GString *>(nullptr)), -1);
}

TEST(Fields, Lookups) {
  auto d = formDoc("[12 0 R]", "[10 0 R 11 0 R]",
                   {{12, "<< /T (t) /FT /Tx /Kids [10 0 R 11 0 R] >>"},
                    {10, std::string("<< /Parent 12 0 R ") + W + " >>"},
                    {11, std::string("<< /Parent 12 0 R ") + W + " >>"}});
  Fields fs(d->doc());
  ASSERT_EQ(fs.getNumFields(), 1);
  // For a field lookup, generation -100 matches whatever generation the field has, while -1 is
  // compared like an ordinary number and fails.
  Ref anyGen{12, -100}, exact{12, 0}, wrongGen{12, 3}, genMinus1{12, -1};
  EXPECT_EQ(fs.findField(&anyGen), 0);
  EXPECT_EQ(fs.findField(&exact), 0);
  EXPECT_EQ(fs.findField(&wrongGen), -1);
  EXPECT_EQ(fs.findField(&genMinus1), -1);
  // For a widget lookup it is -1 that stands for an unspecified generation, unlike the field
  // lookup above.
  Ref w11{11, -1}, w11wrong{11, 2};
  Field *f = fs.getField(0);
  EXPECT_EQ(f->findAnnotIndex(&w11), 1);
  EXPECT_EQ(f->findAnnotIndex(&w11wrong), -1);
  EXPECT_EQ(fs.findFieldByAnnot(&w11), 0);
  Ref none{99, 0};
  EXPECT_EQ(fs.findFieldByAnnot(&none), -1);
  EXPECT_EQ(fs.getField(1), nullptr);
  EXPECT_EQ(fs.getField(-1), nullptr);

  // The removed widget is handed back and can be inserted again. From [10 11], taking out index 0
  // leaves [11].
  Annot *first = f->removeAnnot(0);
  EXPECT_EQ(first->getRef().num, 10);
  // An index past the end appends, and the result is the new number of widgets, not the position.
  EXPECT_EQ(f->insertAnnot(99, first), 2);
  EXPECT_EQ(widgetNums(f), "11 10");
  // A negative index inserts at the front. The argument is evaluated first, so 10 is out of the
  // list before it goes back in ahead of 11.
  EXPECT_EQ(f->insertAnnot(-5, f->removeAnnot(1)), 2);
  EXPECT_EQ(widgetNums(f), "10 11");
  EXPECT_EQ(f->removeAnnot(2), nullptr);
  EXPECT_EQ(fs.removeField(1), 0);
  EXPECT_EQ(fs.removeField(0), 1);
  EXPECT_EQ(fs.getNumFields(), 0);
}

TEST(Fields, OptionKinds) {
  // Kind 2 means that at least one option is an export and display pair, 1 that there are just
  // plain strings, and 0 that nothing is usable. A plain string serves as both export and display
  // value. Elements of other shapes are skipped: the third case has five elements and yields two
  // options.
  struct Case {
    const char *opt;
    int kind;
    const char *exports, *displays;
  } cases[] = {
      {"[(x) [(1) (One)]]", 2, "x,1,", "x,One,"},
      {"[(a) (b) (c)]", 1, "a,b,c,", "a,b,c,"},
      {"[[(1) (One)] 5 /N [(2)] (b)]", 2, "1,b,", "One,b,"},
      {"[5 /N [(2) 3]]", 0, "", ""},
      {"(notanarray)", 0, "", ""},
      {"[]", 0, "", ""},
  };
  for (const Case &c : cases) {
    auto d = formDoc("[10 0 R]", "[10 0 R]", {{10, std::string("<< /T (c) /FT /Ch /Opt ") + c.opt + " " + W + " >>"}});
    Fields fs(d->doc());
    Field *f = fs.getField(0);
    ASSERT_NE(f, nullptr) << c.opt;
    EXPECT_EQ(f->getOptKind(), c.kind) << c.opt;
    GList ex, di;
    // The strings appended to the two lists belong to the caller, which deletes them in the loop
    // below.
    int n = f->getOptList(&ex, &di);
    std::string e, s;
    for (int i = 0; i < n; ++i) {
      e += static_cast<GString *>(ex.get(i))->getCString() + std::string(",");
      s += static_cast<GString *>(di.get(i))->getCString() + std::string(",");
      delete static_cast<GString *>(ex.get(i));
      delete static_cast<GString *>(di.get(i));
    }
    EXPECT_EQ(e, c.exports) << c.opt;
    EXPECT_EQ(s, c.displays) << c.opt;
    // Index n is one past the last usable option. Skipped elements do not count towards it.
    EXPECT_EQ(f->getOptValue(n, 0), nullptr) << c.opt;
  }
}

TEST(Fields, InheritedOptions) {
  // The kid has a name of its own, so it is the field in the list, while /Opt stands on its parent
  // and must be found from there.
  auto d = formDoc("[12 0 R]", "[10 0 R]",
                   {{12, "<< /T (p) /FT /Ch /Opt [(a) (b)] /Kids [10 0 R] >>"},
                    {10, std::string("<< /T (k) /Parent 12 0 R ") + W + " >>"}});
  Fields fs(d->doc());
  Field *f = fs.getField(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(str(f->getOptValue(1, 1)), "b");
  EXPECT_EQ(f->findOptValueIdx(L"b"), 1);
  // Empty and null texts give the same -1 as a text that matches no option.
  EXPECT_EQ(f->findOptValueIdx(L""), -1);
  EXPECT_EQ(f->findOptValueIdx(nullptr), -1);
  EXPECT_EQ(f->findOptValueIdx(L"z"), -1);
}

TEST(Fields, Values) {
  const std::string ap = "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >>";
  // Here the state names are indices into /Opt: with /Opt [(Yes) (No)], state /1 stands for the
  // second option, so the value is "No". An index outside the options, such as /7, comes back as
  // its own name.
  const std::string apIdx = "/AP << /N << /1 20 0 R /Off 20 0 R >> >>";
  // Flag 65536 alone makes a push button, which has no value. With 32768 set as well, 65536 +
  // 32768 = 98304, the value is read as usual.
  struct Case {
    const char *name;
    std::string field;
    const char *value; // getValue
  } cases[] = {
      {"text string", "/FT /Tx /V (hello)", "hello"},
      {"text name value", "/FT /Tx /V /N", "(null)"},
      {"choice", "/FT /Ch /V (b)", "b"},
      {"check box on", "/FT /Btn /V /Yes " + ap, "Yes"},
      {"check box off", "/FT /Btn /V /Off " + ap, "(null)"},
      {"check box through Opt", "/FT /Btn /Opt [(Yes) (No)] /V /1 " + apIdx, "No"},
      {"index outside Opt", "/FT /Btn /Opt [(Yes) (No)] /V /7 " + apIdx, "7"},
      {"push button", "/FT /Btn /Ff 65536 /V /Yes " + ap, "(null)"},
      {"radio and push bits is no push button", "/FT /Btn /Ff 98304 /V /Yes " + ap, "Yes"},
      {"signature", "/FT /Sig /V (x)", "(null)"},
  };
  for (const Case &c : cases) {
    // Object 20 is an empty stream that gives the appearance states something to point to. These
    // tests use the state names, not the drawing.
    auto d = formDoc("[10 0 R]", "[10 0 R]",
                     {{10, "<< /T (f) " + c.field + " " + W + " >>"}, {20, "<< /Length 0 >>\nstream\n\nendstream"}});
    Fields fs(d->doc());
    Object dict = fieldDict(*d, 10);
    EXPECT_EQ(str(fs.getField(0)->getValue(dict.getDict())), c.value) << c.name;
  }
}

TEST(Fields, SetValue) {
  const std::string ap = "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >>";
  // A result of 1 does not mean that the text was found: a check box without a matching state also
  // returns 1, and loses its /V. A result of 0 leaves the dictionary as it was. In the unchanged
  // choice case, /I stays [7] although "b" has index 1, because setting the same value rewrites
  // nothing. Through /Opt, the text "No" is found at index 1 and stored as state /1.
  struct Case {
    const char *name;
    std::string field;
    const wchar_t *text;
    int result;
    const char *v, *i;
  } cases[] = {
      {"text", "/FT /Tx /V (old)", L"new", 1, "(new)", "-"},
      {"text cleared", "/FT /Tx /V (old)", nullptr, 1, "-", "-"},
      {"choice unchanged", "/FT /Ch /Opt [(a) (b)] /V (b) /I [7]", L"b", 1, "(b)", "[7]"},
      {"choice among options", "/FT /Ch /Opt [(a) (b)] /V (a) /I [0]", L"b", 1, "(b)", "[1]"},
      {"choice not among options", "/FT /Ch /Opt [(a) (b)] /V (a) /I [0]", L"z", 1, "(z)", "-"},
      {"choice cleared", "/FT /Ch /Opt [(a) (b)] /V (a) /I [0]", nullptr, 1, "-", "-"},
      {"check box matches its state", "/FT /Btn /V /Off " + ap, L"Yes", 1, "/Yes", "-"},
      {"check box no match", "/FT /Btn /V /Yes " + ap, L"No", 1, "-", "-"},
      {"check box through Opt", "/FT /Btn /Opt [(Yes) (No)] /AP << /N << /1 20 0 R /Off 20 0 R >> >>", L"No", 1, "/1",
       "-"},
      {"push button", "/FT /Btn /Ff 65536 /V /Yes " + ap, L"Yes", 0, "/Yes", "-"},
      {"unknown type", "/V (x)", L"y", 0, "(x)", "-"},
  };
  for (const Case &c : cases) {
    auto d = formDoc("[10 0 R]", "[10 0 R]",
                     {{10, "<< /T (f) " + c.field + " " + W + " >>"}, {20, "<< /Length 0 >>\nstream\n\nendstream"}});
    Fields fs(d->doc());
    Object dict = fieldDict(*d, 10);
    // The new value goes into the dictionary passed in, so the copy is what the next two checks
    // read.
    EXPECT_EQ(fs.getField(0)->setValue(dict.getDict(), c.text), c.result) << c.name;
    EXPECT_EQ(entry(dict, "V"), c.v) << c.name;
    EXPECT_EQ(entry(dict, "I"), c.i) << c.name;
  }
}

TEST(Fields, ChoiceSelections) {
  // The indices {2, 0} are stored as /I [0 2], and /V takes the export values e0 and e2, not the
  // display values. A single selection makes /V a plain string instead of an array. Index 5 of two
  // options stays in /I but adds nothing to /V. The old /V and /TI 9 must not survive: with no
  // selection /V goes, and with a negative top /TI goes.
  struct Case {
    const char *name;
    const char *opt;
    std::vector<int> sel;
    int top;
    const char *i, *v, *ti;
  } cases[] = {
      // Sorted, so that /I and /V name the same options.
      {"unordered indices", "[[(e0) (Zero)] [(e1) (One)] [(e2) (Two)]]", {2, 0}, -1, "[0 2]", "[(e0) (e2)]", "-"},
      {"duplicates once", "[(a) (b) (c)]", {1, 1}, 3, "[1]", "(b)", "3"},
      {"one index", "[(a) (b) (c)]", {2}, 0, "[2]", "(c)", "0"},
      {"an index past the options", "[(a) (b)]", {0, 5}, -1, "[0 5]", "[(a)]", "-"},
      {"no selection", "[(a) (b)]", {}, -1, "-", "-", "-"},
      {"no options", "[5]", {0, 1}, -1, "[0 1]", "-", "-"},
  };
  for (const Case &c : cases) {
    auto d =
        formDoc("[10 0 R]", "[10 0 R]",
                {{10, std::string("<< /T (f) /FT /Ch /Ff 2097152 /V (old) /TI 9 /Opt ") + c.opt + " " + W + " >>"}});
    Fields fs(d->doc());
    Object dict = fieldDict(*d, 10);
    Field *f = fs.getField(0);
    // An empty selection is passed as a null pointer with count 0, which clears /I and still
    // returns 1.
    EXPECT_EQ(f->setChSel(dict.getDict(), c.sel.empty() ? nullptr : c.sel.data(), (int)c.sel.size(), c.top), 1)
        << c.name;
    EXPECT_EQ(entry(dict, "I"), c.i) << c.name;
    EXPECT_EQ(entry(dict, "V"), c.v) << c.name;
    EXPECT_EQ(entry(dict, "TI"), c.ti) << c.name;
    int out[4] = {-1, -1, -1, -1};
    // The expected count is that of the distinct indices. The comparison subtracts 1 for the pair
    // {1, 1}, giving 2 - 1 = 1, and 0 for the other cases.
    EXPECT_EQ(f->getChSel(dict.getDict(), out, 4),
              std::min((int)c.sel.size(), 4) - (c.sel.size() == 2 && c.sel[0] == c.sel[1]))
        << c.name;
  }
  // A text field has no selection. Both calls return 0, and the /I [1] it happens to carry is
  // neither read nor changed.
  auto d = formDoc("[10 0 R]", "[10 0 R]", {{10, std::string("<< /T (t) /FT /Tx /I [1] ") + W + " >>"}});
  Fields fs(d->doc());
  Object dict = fieldDict(*d, 10);
  int one = 0;
  EXPECT_EQ(fs.getField(0)->setChSel(dict.getDict(), &one, 1, 0), 0);
  EXPECT_EQ(fs.getField(0)->getChSel(dict.getDict(), nullptr, 0), 0);
  EXPECT_EQ(entry(dict, "I"), "[1]");
}

TEST(Fields, GetChSelBounds) {
  auto d = formDoc("[10 0 R]", "[10 0 R]", {{10, std::string("<< /T (c) /FT /Ch /I [3 (x) 5] ") + W + " >>"}});
  Fields fs(d->doc());
  Object dict = fieldDict(*d, 10);
  Field *f = fs.getField(0);
  int out[3] = {-1, -1, -1};
  // With room for two, the count is 2 although /I has three elements. The string at index 1 is
  // counted, but its slot keeps the -1 set before the call, and the slot past the limit is
  // untouched.
  EXPECT_EQ(f->getChSel(dict.getDict(), out, 2), 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], -1);
  // With a null buffer or a size of 0, the result is the full length of /I, so a caller can ask
  // for the size first.
  EXPECT_EQ(f->getChSel(dict.getDict(), nullptr, 5), 3);
  EXPECT_EQ(f->getChSel(dict.getDict(), out, 0), 3);
}

TEST(Fields, SetOptList) {
  auto d = formDoc("[10 0 R]", "[10 0 R]", {{10, std::string("<< /T (c) /FT /Ch ") + W + " >>"}});
  Fields fs(d->doc());
  Object dict = fieldDict(*d, 10);
  Field *f = fs.getField(0);
  // These strings live on the stack and the lists just point to them, so code that receives the
  // lists must not delete them.
  GString e1("1"), e2("2"), d1("One"), d2("Two");
  GList ex, di;
  ex.append(&e1), ex.append(&e2), di.append(&d1), di.append(&d2);
  // Two lists are stored as pairs. getOptKind takes no dictionary, so the next check shows that
  // the field's own options were updated along with dict.
  EXPECT_EQ(f->setOptList(dict.getDict(), &ex, &di), 2);
  EXPECT_EQ(f->getOptKind(), 2);
  // The second argument selects the half of the pair: 1 for the display value and 0 for the export
  // value.
  EXPECT_EQ(str(f->getOptValue(1, 1)), "Two");
  EXPECT_EQ(str(f->getOptValue(1, 0)), "2");
  EXPECT_EQ(f->setOptList(dict.getDict(), &ex, nullptr), 2);
  EXPECT_EQ(entry(dict, "Opt"), "[(1) (2)]");
  // Without an export list, /Opt becomes an empty array and is not removed, and the field goes
  // back to kind 0.
  EXPECT_EQ(f->setOptList(dict.getDict(), nullptr, nullptr), 0);
  EXPECT_EQ(entry(dict, "Opt"), "[]");
  EXPECT_EQ(f->getOptKind(), 0);
}

TEST(Fields, FieldLookupModes) {
  // Object 10 has no name, so it is just the widget of field 12, and /MaxLen stands on the widget
  // alone. /DA is found in the AcroForm dictionary alone.
  auto d = formDoc(
      "[12 0 R]", "[10 0 R]",
      {{12, "<< /T (p) /FT /Tx /Kids [10 0 R] >>"}, {10, std::string("<< /Parent 12 0 R /MaxLen 4 ") + W + " >>"}},
      "/DA (/Helv 0 Tf 0 g)");
  Fields fs(d->doc());
  Field *f = fs.getField(0);
  ASSERT_NE(f, nullptr);
  struct Case {
    // Mode 0 finds /FT and /Kids in the field itself but not the widget's /MaxLen, which takes
    // mode 1. The form's /DA is still out of reach there and is found with mode 2.
    const char *key;
    int mode;
    const char *type;
  } cases[] = {
      {"FT", 0, "name"}, {"MaxLen", 0, "null"}, {"MaxLen", 1, "integer"},
      {"DA", 1, "null"}, {"DA", 2, "string"},   {"Kids", 0, "array"},
  };
  for (const Case &c : cases) {
    Object o;
    EXPECT_STREQ(f->fieldLookup(c.key, &o, c.mode)->getTypeName(), c.type) << c.key << c.mode;
  }
  Object nf;
  EXPECT_TRUE(f->fieldLookupNF("Kids", &nf, 0)->isArray());
}

TEST(Fields, Actions) {
  auto d =
      formDoc("[10 0 R]", "[10 0 R]",
              {{10, std::string("<< /T (f) /FT /Tx /AA << /K << /S /JavaScript /JS (1) >> /F 5 >> ") + W + " >>"}});
  Fields fs(d->doc());
  Field *f = fs.getField(0);
  EXPECT_NE(f->getAction("K"), nullptr);
  EXPECT_EQ(f->getAction("F"), nullptr);
  EXPECT_EQ(f->getAction(nullptr), nullptr);
  EXPECT_EQ(f->getInfo("x"), nullptr);
}

TEST(Fields, CheckRemovedFields) {
  // Field 12 has one widget kid 10; field 13 two kids 11 and 14.
  auto d = formDoc("[12 0 R 13 0 R]", "[10 0 R 11 0 R 14 0 R]",
                   {{12, "<< /T (a) /FT /Tx /Kids [10 0 R] >>"},
                    {13, "<< /T (b) /FT /Tx /Kids [11 0 R 14 0 R] >>"},
                    {10, std::string("<< /Parent 12 0 R ") + W + " >>"},
                    {11, std::string("<< /Parent 13 0 R ") + W + " >>"},
                    {14, std::string("<< /Parent 13 0 R ") + W + " >>"}});
  FakeWriter writer(d->xref());
  Fields fs(d->doc());
  ASSERT_EQ(fs.getNumFields(), 2);
  Object r10, r14;
  // Just the two widget kids are deleted here. What becomes of their parents 12 and 13 is left to
  // checkRemovedFields, so these calls must come before it.
  writer.RemoveObjectX(r10.initRef(10, 0));
  writer.RemoveObjectX(r14.initRef(14, 0));
  // The result counts the fields dropped from the list. Field "a" has lost its one widget, while
  // "b" still has 11 and stays.
  EXPECT_EQ(fs.checkRemovedFields(d->doc()), 1);
  ASSERT_EQ(fs.getNumFields(), 1);
  EXPECT_EQ(ascii(fs.getField(0)->getName()), "b");
  // The emptied parent is deleted and gone from /Fields; the other keeps
  // its live kid.
  ASSERT_NE(writer.held(12), nullptr);
  EXPECT_TRUE(writer.held(12)->deleted);
  ASSERT_NE(writer.held(13), nullptr);
  Object kids;
  // The array is read without resolving, since the check below needs the object number of the
  // reference that is left.
  writer.held(13)->obj.dictLookupNF("Kids", &kids);
  ASSERT_TRUE(kids.isArray());
  ASSERT_EQ(kids.arrayGetLength(), 1);
  Object k;
  EXPECT_EQ(kids.arrayGetNF(0, &k)->getRefNum(), 11);
  // The AcroForm was direct: a new object holds it, the catalog names it.
  ASSERT_NE(writer.held(1), nullptr);
  Object af;
  writer.held(1)->obj.dictLookupNF("AcroForm", &af);
  // The catalog's entry is a pointer to the writer's held object and not yet a numbered reference,
  // hence the cast below.
  ASSERT_TRUE(af.isPtr());
  Object fields;
  static_cast<zztest::FakeHeldObj *>(af.getPtr())->obj.dictLookup("Fields", &fields);
  ASSERT_TRUE(fields.isArray());
  EXPECT_EQ(fields.arrayGetLength(), 1);
  // The catalog's copy in memory must shrink together with the one held by the writer, or the two
  // would disagree about the fields.
  Object mem;
  d->doc()->getCatalog()->getAcroForm()->dictLookup("Fields", &mem);
  EXPECT_EQ(mem.arrayGetLength(), 1);
  // A second run finds nothing more to remove, so repeating the call does no harm.
  EXPECT_EQ(fs.checkRemovedFields(d->doc()), 0);
}

TEST(Fields, BadTrees) {
  // A chain deeper than the limit, kids that loop back, an /Opt of the
  // wrong type: read without running away.
  std::map<int, std::string> objs;
  const int depth = 200;
  // Objects 100 to 299 form one chain: each names the one before as its parent and the one after
  // as its kid, except at the two ends.
  for (int i = 0; i < depth; ++i) {
    int num = 100 + i;
    std::string parent = i ? " /Parent " + std::to_string(num - 1) + " 0 R" : "";
    std::string kids = i + 1 < depth ? " /Kids [" + std::to_string(num + 1) + " 0 R]" : "";
    objs[num] = "<< /T (n) /FT /Tx" + parent + kids + " /Opt 5 >>";
  }
  objs[12] = "<< /T (loop) /FT /Tx /Kids [13 0 R] >>";
  // Object 13 lists both its parent and itself as kids, so a walk that follows /Kids blindly would
  // not end.
  objs[13] = "<< /T (x) /Parent 12 0 R /Kids [12 0 R 13 0 R] >>";
  auto d = formDoc("[100 0 R 12 0 R]", "", objs);
  Fields fs(d->doc());
  // A field without a widget would still be listed, as the last case of TreeWalk shows. A count of
  // 0 therefore means that the walk stopped before it reached object 299 at the end of the chain.
  EXPECT_EQ(fs.getNumFields(), 0);

  FakeWriter writer(d->xref());
  Object r;
  // Object 150 lies inside the chain. Pruning has to cope with the same depth and loops, and
  // returns 0 because no field was in the list.
  writer.RemoveObjectX(r.initRef(150, 0));
  EXPECT_EQ(fs.checkRemovedFields(d->doc()), 0);
}

TEST(Fields, CheckRemovedFieldsIndirectAcroForm) {
  // formDoc puts the AcroForm straight into the catalog, so this document is built by hand to make
  // it object 30.
  AnnotDoc::Options o;
  o.catalogEntries = "/AcroForm 30 0 R";
  AnnotDoc d("[10 0 R 11 0 R]",
             {{30, "<< /Fields [10 0 R 11 0 R] >>"},
              {10, std::string("<< /T (a) /FT /Tx ") + W + " >>"},
              {11, std::string("<< /T (b) /FT /Tx ") + W + " >>"}},
             o);
  FakeWriter writer(d.xref());
  Fields fs(d.doc());
  ASSERT_EQ(fs.getNumFields(), 2);
  Object r;
  // Object 11 is both field and widget, so deleting it takes away the field itself and not just a
  // kid.
  writer.RemoveObjectX(r.initRef(11, 0));
  EXPECT_EQ(fs.checkRemovedFields(d.doc()), 1);
  // The AcroForm has a number of its own, so the shortened /Fields is held under object 30 and the
  // catalog's reference to it stays valid.
  ASSERT_NE(writer.held(30), nullptr);
  Object fields;
  writer.held(30)->obj.dictLookup("Fields", &fields);
  ASSERT_TRUE(fields.isArray());
  ASSERT_EQ(fields.arrayGetLength(), 1);
  Object e;
  EXPECT_EQ(fields.arrayGetNF(0, &e)->getRefNum(), 10);
  // The catalog itself is left alone.
  EXPECT_EQ(writer.held(1), nullptr);
}
