/*
 * Checks Object and its containers Array and Dict: how values are made, copied, moved, freed and
 * printed, and how dictionary entries are looked up. The tests often reuse one Object as a
 * carrier: an init call fills it and returns its address, and adding it to a container takes the
 * value out, which leaves the carrier ready for the next one. HeldObj gives pointer objects a
 * target without a writer. The TypedLookup tests at the end need a real document, which their
 * fixture builds in memory, since references are resolved through its XRef.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

namespace {

// print writes to a FILE, so the text is collected through open_memstream, a POSIX call that
// writes into a growing buffer.
std::string printed(const Object &obj) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  obj.print(f);
  // buf and len are settled once the stream is flushed or closed, so the close must come before
  // they are read. The buffer comes from malloc and is released with free.
  fclose(f);
  std::string r(buf, len);
  free(buf);
  return r;
}

TEST(ObjectValue, TypesAndNames) {
  Object o;
  EXPECT_TRUE(o.isNone());
  // The lambdas capture nothing, so they convert to plain function pointers. Each returns what the
  // init call gave back, which lets the loop check that it is the same object. A pointer object
  // without a target prints as nothing.
  struct Case {
    Object *(*make)(Object *);
    ObjType type;
    const char *name;
    std::string text;
  } cases[] = {
      {[](Object *x) { return x->initBool(true); }, objBool, "boolean", "true"},
      {[](Object *x) { return x->initInt(-7); }, objInt, "integer", "-7"},
      {[](Object *x) { return x->initReal(2.5); }, objReal, "real", "2.5"},
      {[](Object *x) { return x->initString(new GString("a(b")); }, objString, "string", "(a(b)"},
      {[](Object *x) { return x->initName("Type"); }, objName, "name", "/Type"},
      {[](Object *x) { return x->initNull(); }, objNull, "null", "null"},
      {[](Object *x) { return x->initArray(nullptr); }, objArray, "array", "[]"},
      {[](Object *x) { return x->initDict(static_cast<XRef *>(nullptr)); }, objDict, "dictionary", "<< >>"},
      {[](Object *x) { return x->initRef(12, 3); }, objRef, "ref", "12 3 R"},
      {[](Object *x) { return x->initCmd("BT"); }, objCmd, "cmd", "BT"},
      {[](Object *x) { return x->initError(); }, objError, "error", "<error>"},
      {[](Object *x) { return x->initEOF(); }, objEOF, "eof", "<EOF>"},
      {[](Object *x) { return x->initNone(); }, objNone, "none", "<none>"},
      {[](Object *x) { return x->initPtr(nullptr); }, objPtr, "xpdobj", ""},
  };
  for (const Case &c : cases) {
    // Reusing one Object: each initialiser releases the previous value.
    EXPECT_EQ(c.make(&o), &o);
    EXPECT_EQ(o.getType(), c.type);
    EXPECT_STREQ(o.getTypeName(), c.name);
    EXPECT_EQ(printed(o), c.text) << c.name;
  }
}

TEST(ObjectValue, FreeIsIdempotentAndMoveLeavesNone) {
  Object s;
  s.initString(new GString("x"));
  s.free();
  EXPECT_TRUE(s.isNone());
  // A second free does no harm because the first one has already reset the type to none.
  s.free();
  EXPECT_TRUE(s.isNone());

  Object a;
  a.initName("N");
  // The move hands the value over and resets the source, so two objects do not both answer for
  // releasing it.
  Object b(std::move(a));
  EXPECT_TRUE(a.isNone());
  EXPECT_TRUE(b.isName("N"));
  Object c;
  c.initInt(1);
  c = std::move(b);
  EXPECT_TRUE(c.isName("N"));
  EXPECT_FALSE(c.isName("M"));
  EXPECT_TRUE(b.isNone());
}

TEST(ObjectValue, CopyIsDeepForOwnedValuesAndSharedForContainers) {
  Object str, name, cmd, copy;
  str.initString(new GString("abc"));
  str.copy(&copy);
  // Two different pointers mean that the text was duplicated. The copy is read again after str is
  // freed, which would fail if they shared it.
  EXPECT_NE(copy.getString(), str.getString());
  str.free();
  EXPECT_STREQ(copy.getString()->getCString(), "abc");

  name.initName("Font");
  name.copy(&copy); // copy replaces the earlier value without leaking it
  name.free();
  EXPECT_TRUE(copy.isName("Font"));

  cmd.initCmd("Tj");
  cmd.copy(&cmd); // copying onto itself changes nothing
  EXPECT_TRUE(cmd.isCmd("Tj"));

  Object arr, arrCopy, elem;
  arr.initArray(nullptr);
  arr.arrayAdd(elem.initInt(5));
  EXPECT_TRUE(elem.isNone()); // taken over
  arr.copy(&arrCopy);
  // Here both objects hold the same Array. It lives on while one holder is left, so arrCopy can
  // still read the element after arr is freed.
  EXPECT_EQ(arrCopy.getArray(), arr.getArray());
  arr.free();
  EXPECT_EQ(arrCopy.arrayGetLength(), 1);
  arrCopy.arrayGet(0, &elem);
  EXPECT_EQ(elem.getInt(), 5);

  Object d;
  d.initDict(static_cast<XRef *>(nullptr));
  Object shared;
  shared.initDict(d.getDict());
  d.initDict(d.getDict()); // re-sharing its own dictionary keeps it alive
  // Set through one object and read through the other: both see one dictionary.
  shared.dictSet("K", elem.initBool(false));
  Object v;
  EXPECT_TRUE(d.dictLookup("K", &v)->isBool());
}

// Common names and keywords point at one shared copy; any other text,
// however close, is copied. Either kind survives the object it came from,
// and freeing either frees nothing shared (the sanitizers watch).
TEST(ObjectValue, CommonNamesAreSharedOthersCopied) {
  // The rows that are not shared sit close to a shared one: a letter short, a letter long, in
  // another case. An empty and a very long text are the extremes.
  struct Case {
    std::string text;
    bool shared;
  } cases[] = {
      {"Type", true},   {"Annot", true}, {"R", true}, {"Identity-H", true},           {"Typ", false},
      {"TypeX", false}, {"type", false}, {"", false}, {std::string(300, 'T'), false},
  };
  for (const Case &c : cases) {
    for (bool cmd : {false, true}) {
      Object a, b, copy;
      // The counted form reads only its bytes: what follows is not part of it.
      const std::string padded = c.text + "Xyz";
      if (cmd) {
        a.initCmd(c.text.c_str());
        b.initCmd(padded.c_str(), c.text.size());
      } else {
        a.initName(c.text.c_str());
        b.initName(padded.c_str(), c.text.size());
      }
      const char *textA = cmd ? a.getCmd() : a.getName();
      const char *textB = cmd ? b.getCmd() : b.getName();
      EXPECT_EQ(std::string(textA), c.text);
      EXPECT_EQ(std::string(textB), c.text);
      // Equal pointers mean one stored text. For any other text the two objects must have buffers
      // of their own, or freeing both would release one buffer twice.
      EXPECT_EQ(textA == textB, c.shared) << c.text;
      a.copy(&copy);
      EXPECT_EQ((cmd ? copy.getCmd() : copy.getName()) == textA, c.shared) << c.text;
      // Both sources are freed before the copy is read, so a copy that merely borrowed their text
      // would be caught.
      a.free();
      b.free();
      EXPECT_TRUE(cmd ? copy.isCmd(c.text.c_str()) : copy.isName(c.text.c_str())) << c.text;
      if (!cmd) {
        // takeName empties the object and passes its text on. The text may be the shared one, so
        // it must not simply be freed; it goes to a Dict, which can tell the two kinds apart.
        // Commands are left out, as this call is for names.
        char *taken = copy.takeName();
        EXPECT_TRUE(copy.isNone());
        Dict d(nullptr);
        d.add(taken, a.initInt(1)); // the dictionary frees it, or not, as it should
        EXPECT_EQ(d.lookupInt(c.text.c_str(), 0), 1) << c.text;
      }
    }
  }
  Object none;
  // An object that holds no name has nothing to give and returns null.
  EXPECT_EQ(none.takeName(), nullptr);
}

TEST(ObjectValue, FetchWithoutXRef) {
  Object ref, out;
  ref.initRef(4, 0);
  // With no XRef there is nothing to resolve the reference against, so fetch hands back the
  // reference itself.
  ref.fetch(nullptr, &out);
  EXPECT_TRUE(out.isRef());
  EXPECT_EQ(out.getRefNum(), 4);
  ref.fetch(nullptr, &ref); // onto itself
  EXPECT_TRUE(ref.isRef());
}

TEST(ArrayTest, GetDelInsert) {
  // Held by a plain pointer and not through an Object, so the test deletes it itself at the end.
  Array *a = new Array(nullptr);
  Object o;
  for (int i = 0; i < 3; ++i) a->add(o.initInt(i));
  a->insert(100, o.initInt(3)); // appends
  a->insert(-5, o.initInt(-1)); // prepends
  ASSERT_EQ(a->getLength(), 5);
  // An index outside the array is moved to the nearer end. 0 1 2 becomes 0 1 2 3 and then -1 0 1 2
  // 3, so position i holds i - 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a->get(i, &o)->getInt(), i - 1);
  EXPECT_TRUE(a->get(5, &o)->isNull());
  EXPECT_TRUE(a->getNF(-1, &o)->isNull());
  a->add(o.initRef(9, 0));
  EXPECT_TRUE(a->get(5, &o)->isRef()); // no XRef: the reference itself
  a->del(0);
  a->del(7); // out of range: nothing
  // Six elements with the reference, less the one deleted at 0; the call with 7 changes nothing.
  EXPECT_EQ(a->getLength(), 5);
  EXPECT_EQ(a->get(0, &o)->getInt(), 0);
  // Strings own memory, so growing and then deleting the array also exercises moving and releasing
  // owned values.
  for (int i = 0; i < 20; ++i) a->add(o.initString(GString::fromInt(i)));
  EXPECT_EQ(a->getLength(), 25);
  Object holder;
  holder.initArray(nullptr);
  holder.free();
  delete a;
}

TEST(DictTest, GrowthKeepsInsertionOrder) {
  Dict d(nullptr);
  Object o;
  // add takes the key over, so each call gets a fresh copy; set, in contrast, makes its own copy
  // of the key.
  for (int i = 0; i < 8; ++i) d.add(copyString(("k" + std::to_string(i)).c_str()), o.initInt(i));
  EXPECT_EQ(d.getBucketCount(), 15);
  // The ninth entry no longer fits and the room doubles from 8 to 16. The bucket counts here are
  // twice the room less one: 15 and then 31.
  d.add(copyString("k8"), o.initInt(8));
  EXPECT_EQ(d.getBucketCount(), 31);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(std::string(d.getKey(i)), "k" + std::to_string(i));
    EXPECT_EQ(d.lookup(d.getKey(i), &o)->getInt(), i);
  }
}

// A dictionary made for a known count: no room at all, or room for three,
// grows as one made with the default room does; keys that are common names
// or copies are freed only when they are copies.
TEST(DictTest, CapacityFromTheParsedCount) {
  Object o;
  // With zero buckets there is no chain to search, so lookup gives null, is gives false and del
  // does nothing. The first set makes room for the usual 8 entries, hence 15 buckets.
  Dict empty(nullptr, 0);
  EXPECT_EQ(empty.getBucketCount(), 0);
  EXPECT_TRUE(empty.lookup("Type", &o)->isNull());
  EXPECT_FALSE(empty.is("Page"));
  empty.del("Type");
  empty.set("Type", o.initName("Page"));
  EXPECT_EQ(empty.getBucketCount(), 15);
  EXPECT_TRUE(empty.is("Page"));

  Dict d(nullptr, 3);
  EXPECT_EQ(d.getBucketCount(), 5);
  Object name;
  // This key comes from takeName and is a shared text, while copyString makes one that must be
  // freed. The dictionary mixes both kinds on purpose.
  d.add(name.initName("Type")->takeName(), o.initName("Annot"));
  d.add(copyString("Odd"), o.initInt(2));
  d.set("Rect", o.initInt(3));
  d.add(name.initName("Type")->takeName(), o.initName("Page")); // replaced in place
  d.add(copyString("Odd"), o.initInt(20));
  // Replacing a value takes no room, so three keys still fit after five calls. The fourth key
  // doubles the room from 3 to 6, and twice 6 less one is 11.
  EXPECT_EQ(d.getBucketCount(), 5);
  d.add(copyString("Fourth"), o.initInt(4));
  EXPECT_EQ(d.getBucketCount(), 11);
  d.del("Type");
  d.set("Subtype", o.initName("Text"));
  const char *keys[] = {"Odd", "Rect", "Fourth", "Subtype"};
  // -1 marks Subtype, whose value is a name and is checked separately below. As Type was deleted,
  // Subtype comes last.
  const int vals[] = {20, 3, 4, -1};
  ASSERT_EQ(d.getLength(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(d.getKey(i), keys[i]);
    if (vals[i] >= 0) EXPECT_EQ(d.lookupInt(keys[i], 0), vals[i]);
  }
  EXPECT_EQ(d.lookupName("Subtype"), "Text");
  EXPECT_FALSE(d.is("Page"));
}

TEST(DictTest, AddSetDelAndIs) {
  Object dictObj, o;
  dictObj.initDict(static_cast<XRef *>(nullptr));
  Dict *d = dictObj.getDict();
  d->add(copyString("A"), o.initInt(1));
  d->add(copyString("B"), o.initInt(2));
  d->add(copyString("C"), o.initInt(3));
  d->add(copyString("A"), o.initString(new GString("new"))); // keeps position 0
  EXPECT_EQ(d->getLength(), 3);
  EXPECT_STREQ(d->getKey(0), "A");
  EXPECT_TRUE(d->getVal(0, &o)->isString());
  const char key[] = "B";
  d->set(key, o.initName("X")); // key copied, old value freed
  EXPECT_TRUE(d->lookup("B", &o)->isName("X"));
  // Deleting the first entry moves B and C down one place. The lookups below check that finding by
  // key follows the move, not just the order by position.
  d->del("A");
  EXPECT_EQ(d->getLength(), 2);
  EXPECT_STREQ(d->getKey(0), "B");
  EXPECT_STREQ(d->getKey(1), "C");
  EXPECT_TRUE(d->lookup("B", &o)->isName("X"));
  EXPECT_EQ(d->lookup("C", &o)->getInt(), 3);
  EXPECT_TRUE(d->lookup("A", &o)->isNull());
  EXPECT_TRUE(d->lookupNF("zz", &o)->isNull());
  // A position past the end gives null, as a missing key does.
  EXPECT_TRUE(d->getValNF(9, &o)->isNull());
  d->del("missing");

  EXPECT_FALSE(d->is("Page"));
  d->set("Type", o.initRef(3, 0));
  EXPECT_FALSE(d->is("Page")); // a reference is not resolved
  d->set("Type", o.initName("Page"));
  EXPECT_TRUE(d->is("Page"));
  EXPECT_TRUE(dictObj.isDict("Page"));
  EXPECT_FALSE(dictObj.isDict("Font"));
  EXPECT_EQ(printed(dictObj), "<< /B /X /C 3 /Type /Page >>");
}

TEST(DictTest, NestedContainersPrintAndFree) {
  Object outer, inner, o;
  outer.initArray(nullptr);
  inner.initDict(static_cast<XRef *>(nullptr));
  // inner is filled before it goes into the array, because arrayAdd takes the value and leaves
  // inner empty.
  inner.dictSet("L", o.initArray(nullptr));
  outer.arrayAdd(&inner);
  outer.arrayAdd(o.initReal(0.5));
  outer.arrayAdd(o.initString(new GString("s")));
  EXPECT_EQ(printed(outer), "[<< /L [] >> 0.5 (s)]");
}

// Pointer objects to held objects as the writer's hook presents them.
class HeldObj : public WriterHeldObj {
public:
  // A null pointer says that nothing is held; fetch turns it into a null object, as the end of the
  // next test shows.
  Object *GetObj() override { return obj.isNone() ? nullptr : &obj; }
  // The old and the new numbers all differ, 12 0 against 40 1, so that a mix-up between the two
  // pairs shows.
  int GetNum() const override { return 12; }
  int GetGen() const override { return 0; }
  int GetNumNew() const override { return 40; }
  int GetGenNew() const override { return 1; }
  // Moves the value in, which leaves the caller's object empty.
  void SetObj(Object *o) override { obj = std::move(*o); }
  void MarkAsDeleted() override {}
  Object obj;
};

TEST(PtrObject, FetchCopiesAndCopyShares) {
  HeldObj held;
  held.obj.initString(new GString("held"));
  Object ptr;
  // The pointer object does not own its target. held is declared first and so outlives it.
  ptr.initPtr(&held);
  ASSERT_TRUE(ptr.isPtr());
  EXPECT_EQ(ptr.getPtrNum(), 12);
  EXPECT_EQ(ptr.getPtrGen(), 0);
  EXPECT_EQ(ptr.getPtrRef(), (Ref{12, 0}));
  EXPECT_EQ(ptr.getPtrNumNew(), 40);
  EXPECT_EQ(ptr.getPtrGenNew(), 1);

  Object fetched;
  ptr.fetch(nullptr, &fetched);
  ASSERT_TRUE(fetched.isString());
  EXPECT_NE(fetched.getString(), held.obj.getString()); // a full copy
  EXPECT_STREQ(fetched.getString()->getCString(), "held");

  Object copyOfPtr;
  ptr.copy(&copyOfPtr);
  EXPECT_EQ(copyOfPtr.getPtr(), &held); // pointer shared, not owned

  HeldObj empty;
  Object emptyPtr;
  emptyPtr.initPtr(&empty);
  Object v;
  EXPECT_TRUE(emptyPtr.fetch(nullptr, &v)->isNull());
}

// Typed lookups read a dictionary whose values sit directly, behind
// references into a document, and behind held pointers.
class TypedLookup : public ::testing::Test {
protected:
  // Objects 3 to 7 are the targets of IR, NR, BR, AR and RR. No object 40 is added, so Dangling
  // leads nowhere and the lookups treat it like a missing key.
  void SetUp() override {
    zztest::PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [8 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", 8);
    b.addObject("7", 3);
    b.addObject("/Indirect", 4);
    b.addObject("true", 5);
    b.addObject("[1 2.5 3]", 6);
    b.addObject("2.5", 7);
    doc = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
    // A failed assertion in SetUp is fatal and keeps the test body from running on a broken
    // document.
    ASSERT_TRUE(doc->isOk());
    held.obj.initInt(9);
    zztest::parseObject("<< /I 3 /R 2.5 /B false /N /Name /S (text) /A [4 /x 6] /Short [1 2] "
                        "/IR 3 0 R /NR 4 0 R /BR 5 0 R /AR 6 0 R /RR 7 0 R /Dangling 40 0 R >>",
                        doc->getXRef(), &dict);
    ASSERT_TRUE(dict.isDict());
    // PDF text has no way to write a held pointer, so this entry is added after parsing.
    Object ptr;
    dict.dictSet("P", ptr.initPtr(&held));
  }

  // dict refers to the document's XRef and to held. Members are destroyed in reverse order, so
  // dict, declared last, goes first, while both still exist.
  std::unique_ptr<PDFDoc> doc;
  HeldObj held;
  Object dict;
};

TEST_F(TypedLookup, IntegersBoolsAndNumbers) {
  struct Case {
    const char *key;
    int i;    // lookupInt(key, -1)
    double n; // lookupNum(key, -1)
    int b;    // lookupBool(key, true): 1, 0
  };
  const Case cases[] = {
      {"I", 3, 3, 1},        {"R", -1, 2.5, 1}, {"B", -1, -1, 0},        {"N", -1, -1, 1},
      {"Absent", -1, -1, 1}, {"IR", 7, 7, 1},   {"RR", -1, 2.5, 1},      {"BR", -1, -1, 1},
      {"NR", -1, -1, 1},     {"P", 9, 9, 1},    {"Dangling", -1, -1, 1}, {"A", -1, -1, 1},
  };
  Dict *d = dict.getDict();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(d->lookupInt(c.key, -1), c.i);
    EXPECT_EQ(d->lookupNum(c.key, -1), c.n);
    EXPECT_EQ(d->lookupBool(c.key, true), c.b != 0);
    EXPECT_EQ(d->lookupInt(c.key).has_value(), c.i != -1);
    EXPECT_EQ(d->lookupNum(c.key).has_value(), c.n != -1);
    EXPECT_EQ(dict.lookupInt(c.key, -1), c.i);
    EXPECT_EQ(dict.lookupNum(c.key, -1), c.n);
  }
  // With a default of true, a stored true and a missing value look the same in the table. The form
  // without a default tells them apart.
  EXPECT_EQ(d->lookupBool("BR"), std::optional<bool>(true));
  EXPECT_EQ(d->lookupBool("B"), std::optional<bool>(false));
  EXPECT_FALSE(d->lookupBool("I").has_value());
  EXPECT_EQ(*dict.lookupInt("P"), 9);
  EXPECT_EQ(*dict.lookupNum("R"), 2.5);
  EXPECT_FALSE(dict.lookupBool("Absent").has_value());
}

TEST_F(TypedLookup, Names) {
  EXPECT_EQ(dict.getDict()->lookupName("N"), "Name");
  EXPECT_EQ(dict.getDict()->lookupName("NR"), "Indirect");
  EXPECT_EQ(dict.lookupName("S"), ""); // a string is no name
  EXPECT_EQ(dict.lookupName("Absent", "Dflt"), "Dflt");
  // The reference leads to the integer 7, which is no name, so the default comes back.
  EXPECT_EQ(dict.lookupName("IR", "Dflt"), "Dflt");
}

TEST_F(TypedLookup, NumberArrays) {
  // Filled with -1 beforehand, so that a slot the call did not write can be told from one it did.
  double out[3] = {-1, -1, -1};
  EXPECT_TRUE(dict.lookupNumbers("AR", 3, out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2.5);
  EXPECT_EQ(out[2], 3);

  double mixed[3] = {-1, -1, -1};
  EXPECT_TRUE(dict.getDict()->lookupNumbers("A", 3, mixed)); // /x leaves its slot alone
  EXPECT_EQ(mixed[0], 4);
  EXPECT_EQ(mixed[1], -1);
  EXPECT_EQ(mixed[2], 6);

  double untouched[3] = {-1, -1, -1};
  // The length is checked before anything is written: Short holds two valid numbers, yet the slots
  // keep their -1.
  EXPECT_FALSE(dict.lookupNumbers("Short", 3, untouched)); // wrong length
  EXPECT_FALSE(dict.lookupNumbers("I", 3, untouched));     // not an array
  EXPECT_FALSE(dict.lookupNumbers("Absent", 3, untouched));
  for (double v : untouched) EXPECT_EQ(v, -1);
}

// The lookups on Object work on any type. Where there is no dictionary they give the default, or
// no value when none was passed.
TEST(TypedLookupOnObjects, OnlyDictionariesHoldKeys) {
  Object notDict;
  notDict.initInt(4);
  double out[1] = {-1};
  EXPECT_EQ(notDict.lookupInt("I", -1), -1);
  EXPECT_EQ(notDict.lookupNum("I", -1), -1);
  EXPECT_TRUE(notDict.lookupBool("B", true));
  EXPECT_EQ(notDict.lookupName("N", "d"), "d");
  EXPECT_FALSE(notDict.lookupNumbers("A", 1, out));
  EXPECT_FALSE(notDict.lookupInt("I").has_value());
}

} // namespace
