// The engine object's attachments: the /EmbeddedFiles name tree found by
// key and file name, read, exported, added (flattening a tree of kids,
// keys made when none is given, an equal key replaced, an ordered array
// searched by halving) and removed.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::takenStream;
using facadetest::takenText;
using zztest::PdfBuilder;

// An embedded-file stream object body.
std::string fileStream(const std::string &data, const std::string &extra = "") {
  // extra lands inside the stream dictionary, so a caller can add /Subtype or /Params. Left empty,
  // the stream has no recorded size, and the engine must count the data.
  return PdfBuilder::streamBody("/Type /EmbeddedFile " + extra, data);
}

// The name goes between the parentheses unescaped, so it must hold no backslash or unbalanced
// parenthesis. dataObj is the object number of the stream, at generation 0.
std::string spec(const std::string &name, int dataObj) {
  return "<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(dataObj) + " 0 R >> >>";
}

// A tree of kids: a.txt and c.txt in one leaf, e.txt in another; c.txt has
// a size in /Params, the others none.
std::string kidsDoc() {
  // Objects 20 to 22 are the tree, 30 to 32 the file specifications and 40 to 42 the streams.
  // Tests below compare against 40 and 41, so renumbering here breaks them. In a PDF name #2F
  // stands for a slash, so the type reads back as text/plain.
  return PdfBuilder::documentWith(1, "/Names << /EmbeddedFiles 20 0 R >>",
                                  {{20, "<< /Kids [21 0 R 22 0 R] >>"},
                                   {21, "<< /Limits [(a) (c)] /Names [(a) 30 0 R (c) 31 0 R] >>"},
                                   {22, "<< /Limits [(e) (e)] /Names [(e) 32 0 R] >>"},
                                   {30, spec("a.txt", 40)},
                                   {31, spec("c.txt", 41)},
                                   {32, spec("e.txt", 42)},
                                   {40, fileStream("alpha")},
                                   {41, fileStream("charlie", "/Subtype /text#2Fplain /Params << /Size 7 "
                                                              "/CreationDate (D:2020) /ModDate (D:2021) >>")},
                                   {42, fileStream("echo!")}});
}

// The keys come in index order and as stored bytes: a key written (c) in the source gives "c",
// while one added through the engine gives utf16("c"). Expected lists below mix both forms for
// that reason.
std::vector<std::string> keys(DiDAZZezevo_lib &lib) {
  std::vector<std::string> out;
  for (int i = 0; i < lib.Attachment_GetCount(); ++i) out.push_back(takenText(lib.Attachment_GetName(i)));
  return out;
}

// Builds the form in which the engine stores a key or description it is given: the bytes FE FF,
// then a zero byte before each character. "d" becomes FE FF 00 64. This holds for ASCII input.
std::string utf16(const std::string &ascii) {
  std::string s = "\xfe\xff";
  for (char c : ascii) {
    // Appended as a single char, because a string literal holding a zero byte would end there and
    // add nothing.
    s += '\0';
    s += c;
  }
  return s;
}

// Adds an attachment in the two steps the engine needs: an encoder handle is made and filled, then
// handed to Attachment_Put with the key and names. The result is that of Attachment_Put, or 0 when
// the encoder can't be made or refuses the data.
int put(DiDAZZezevo_lib &lib, const wchar_t *key, const char *fileName, const std::string &data,
        const wchar_t *desc = L"") {
  int h = lib.Attachment_CreateStreamEncoder((int)data.size(), "text/plain", "D:2024", "", 1);
  if (!h) return 0;
  // A local copy, as StreamEncoder_PutData takes a pointer to non-const bytes.
  std::string bytes = data;
  // Empty data skip the call, since a result of 0 from it would be taken for a failure.
  if (!bytes.empty() && lib.StreamEncoder_PutData(h, (unsigned char *)bytes.data(), (int)bytes.size()) <= 0) return 0;
  return lib.Attachment_Put(key, fileName, nullptr, desc, h);
}

TEST(EngineAttachments, ReadsATreeOfKidsByIndex) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  ASSERT_EQ(3, e->Attachment_GetCount());
  EXPECT_EQ((std::vector<std::string>{"a", "c", "e"}), keys(*e));
  EXPECT_EQ("c.txt", takenText(e->Attachment_GetFileName(1)));
  EXPECT_EQ("text/plain", takenText(e->Attachment_GetType(1)));
  EXPECT_EQ("D:2020", takenText(e->Attachment_GetCreationDate(1)));
  EXPECT_EQ("D:2021", takenText(e->Attachment_GetModDate(1)));
  // Stream 40 has no /Subtype, so a valid index can still give a null type. The next check gets
  // null for another reason: 3 is one past the last index.
  EXPECT_EQ("<null>", takenText(e->Attachment_GetType(0)));
  EXPECT_EQ("<null>", takenText(e->Attachment_GetName(3)));
  // Sizes: from /Params, else counted from the data.
  EXPECT_EQ(7, e->Attachment_GetSize(1));
  // Object 42 has no /Params, so the 5 comes from the length of "echo!".
  EXPECT_EQ(5, e->Attachment_GetSize(2));
  EXPECT_EQ(0, e->Attachment_GetSize(3));
  // This is the object number of the data stream, 41, not that of the file specification, 31.
  EXPECT_EQ(41, e->Attachment_GetDataRefNum(1));
  EXPECT_EQ(0, e->Attachment_GetDataRefNum(-1));
  EXPECT_EQ("echo!", takenStream(*e, e->Attachment_GetData(2)));
  EXPECT_EQ(0, e->Attachment_GetData(5));
}

// One search: a null or empty field is not a criterion, and the fields that are given must match
// the same entry. index is the expected position, -1 for no match.
struct FindCase {
  const wchar_t *key;
  const char *fileName;
  const wchar_t *wideFileName;
  int index;
};

TEST(EngineAttachments, FindsByKeyAndFileNames) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  // The pair "c" with "a.txt" shows that criteria are joined: the key sits at index 1 and the file
  // at index 0, so no single entry has both and the result is -1. The case with key "e" and two
  // empty names finds index 2, so empty strings do not take part.
  const FindCase cases[] = {
      {L"c", nullptr, nullptr, 1},    {L"e", "", L"", 2},
      {nullptr, "a.txt", nullptr, 0}, {nullptr, nullptr, L"e.txt", 2},
      {L"c", "c.txt", nullptr, 1},    {L"c", "a.txt", nullptr, -1},
      {L"x", nullptr, nullptr, -1},   {nullptr, "z.txt", nullptr, -1},
  };
  for (const FindCase &c : cases) {
    EXPECT_EQ(c.index, e->Attachment_Find(c.key, c.fileName, c.wideFileName)) << c.index;
  }
}

TEST(EngineAttachments, AKeyAloneReadsExportsAndDeletes) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  EXPECT_EQ("charlie", takenStream(*e, e->Attachment_Get(L"c", nullptr, nullptr)));
  const std::string out = e.dir().file("c.out");
  // The result is the number of bytes written, 7 for "charlie", so 0 can stand for failure as in
  // the call with an empty path below.
  EXPECT_EQ(7, e->Attachment_Export(L"c", nullptr, nullptr, out.c_str()));
  EXPECT_EQ("charlie", zztest::TempDir::read(out));
  EXPECT_EQ(0, e->Attachment_Export(L"c", nullptr, nullptr, ""));
  // With no criterion at all nothing is chosen; the call does not fall back to the first entry.
  EXPECT_EQ(0, e->Attachment_Get(nullptr, nullptr, nullptr));
  EXPECT_EQ(1, e->Attachment_Delete(L"c", nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"a", "e"}), keys(*e));
  // The key went with the first removal, so a second one finds nothing and reports 0.
  EXPECT_EQ(0, e->Attachment_Delete(L"c", nullptr, nullptr));
}

TEST(EngineAttachments, AddingFlattensTheTreeAndSortsTheNewKeyIn) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  ASSERT_EQ(1, put(*e, L"d", "d.txt", "delta", L"fourth"));
  // Keys already in the file keep their bytes; the new one is stored as UTF-16. Order goes by the
  // characters, so "d" still lands between "c" and "e" despite its leading FE byte.
  EXPECT_EQ((std::vector<std::string>{"a", "c", utf16("d"), "e"}), keys(*e));
  EXPECT_EQ(utf16("fourth"), takenText(e->Attachment_GetDesc(2)));
  EXPECT_EQ("<null>", takenText(e->Attachment_GetDesc(0)));
  // With a null path the engine saves over the file it opened, which is why the next line reads
  // e.path().
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  const std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  // A second engine reads the saved bytes, so the checks that follow can't be met by state held in
  // the first one.
  ASSERT_EQ(1, again.open(saved));
  EXPECT_EQ((std::vector<std::string>{"a", "c", utf16("d"), "e"}), keys(*again));
  EXPECT_EQ("delta", takenStream(*again, again->Attachment_Get(L"d", nullptr, nullptr)));
  EXPECT_EQ(5, again->Attachment_GetSize(2));
  // The kids are gone: one root holds every pair.
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  Object catalog, names, tree, kids, pairs;
  XRef *xref = doc->getXRef();
  ASSERT_TRUE(xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict());
  ASSERT_TRUE(catalog.dictLookup("Names", &names)->isDict());
  ASSERT_TRUE(names.dictLookup("EmbeddedFiles", &tree)->isDict());
  EXPECT_FALSE(tree.dictLookup("Kids", &kids)->isArray());
  ASSERT_TRUE(tree.dictLookup("Names", &pairs)->isArray());
  // Four entries, each a key followed by its value, make eight array elements.
  EXPECT_EQ(8, pairs.arrayGetLength());
}

TEST(EngineAttachments, ADocumentWithoutNamesGetsTreeAndUntitledKeys) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::simpleDocument(1)));
  EXPECT_EQ(0, e->Attachment_GetCount());
  // A null key and an empty one both ask for a made key. The second addition must see the first
  // one's key, or both would be called "Untitled 1".
  ASSERT_EQ(1, put(*e, nullptr, "one.txt", "1"));
  ASSERT_EQ(1, put(*e, L"", "two.txt", "22"));
  EXPECT_EQ((std::vector<std::string>{utf16("Untitled 1"), utf16("Untitled 2")}), keys(*e));
  // Without a file name nothing is added.
  EXPECT_EQ(0, put(*e, L"k", nullptr, "x"));
  EXPECT_EQ(2, e->Attachment_GetCount());
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  const std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  Object catalog, namesNF, names, treeNF;
  XRef *xref = doc->getXRef();
  ASSERT_TRUE(xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict());
  // The NF lookup does not resolve references, so it can tell an indirect object from a direct
  // dictionary. Both the new /Names dictionary and the new tree must be objects of their own.
  EXPECT_TRUE(catalog.dictLookupNF("Names", &namesNF)->isRef());
  ASSERT_TRUE(catalog.dictLookup("Names", &names)->isDict());
  EXPECT_TRUE(names.dictLookupNF("EmbeddedFiles", &treeNF)->isRef());
  // Where qpdf is present, its own listing confirms that another reader finds both made keys.
  if (wtest::haveQpdf()) {
    std::string listed;
    const std::string path = e.dir().write("listed.pdf", saved);
    EXPECT_EQ(0, wtest::runQpdf({"--list-attachments", path}, &listed));
    EXPECT_NE(std::string::npos, listed.find("Untitled 1")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Untitled 2")) << listed;
  }
}

TEST(EngineAttachments, AddingUnderAKeyPresentReplacesThatEntry) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  ASSERT_EQ(1, put(*e, L"c", "new.txt", "replaced"));
  EXPECT_EQ(3, e->Attachment_GetCount());
  EXPECT_EQ(1, e->Attachment_Find(L"c", nullptr, nullptr));
  // The file name changes along with the data, so the whole file specification is replaced and not
  // just its stream.
  EXPECT_EQ("new.txt", takenText(e->Attachment_GetFileName(1)));
  EXPECT_EQ("replaced", takenStream(*e, e->Attachment_Get(L"c", nullptr, nullptr)));
}

TEST(EngineAttachments, PutRefNumReusesTheDataOfARemovedEntry) {
  Engine e;
  ASSERT_EQ(1, e.open(kidsDoc()));
  // The number must be taken before the entry is removed; afterwards index 0 belongs to "c".
  const int data = e->Attachment_GetDataRefNum(0);
  ASSERT_EQ(40, data);
  // This takes the pair out of the tree, yet stream object 40 stays usable, as the PutRefNum call
  // below depends on it.
  ASSERT_EQ(1, e->Attachment_DeleteData(0));
  EXPECT_EQ(0, e->Attachment_DeleteData(5));
  ASSERT_EQ(1, e->Attachment_PutRefNum(L"z", "again.txt", nullptr, L"", data));
  EXPECT_EQ(0, e->Attachment_PutRefNum(L"y", nullptr, nullptr, L"", data));
  ASSERT_EQ(3, e->Attachment_GetCount());
  // After the removal the tree holds "c" and "e", so "z" sorts in at index 2.
  EXPECT_EQ(data, e->Attachment_GetDataRefNum(2));
  EXPECT_EQ("alpha", takenStream(*e, e->Attachment_GetData(2)));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  const std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  // The data were not copied: one stream holds them.
  EXPECT_EQ(1, wtest::occurrences(saved, "alpha"));
}

// A flat tree whose /Names array holds the keys as written (PDF string
// syntax), in that order; pair i's /Filespec names the file "i.txt".
std::string flatDoc(const std::vector<std::string> &keyLiterals) {
  // All entries share stream 40; the tests using this tree tell entries apart by file name, not by
  // data.
  std::map<int, std::string> objects{{40, fileStream("data")}};
  std::string names;
  for (size_t i = 0; i < keyLiterals.size(); ++i) {
    // Numbers from 100 up keep the file specifications clear of object 40 and of the low numbers
    // the document itself uses, even with 999 keys.
    const int obj = 100 + (int)i;
    names += keyLiterals[i] + " " + std::to_string(obj) + " 0 R ";
    objects[obj] = spec(std::to_string(i) + ".txt", 40);
  }
  return PdfBuilder::documentWith(1, "/Names << /EmbeddedFiles << /Names [" + names + "] >> >>", objects);
}

// Each key with the file its entry names.
std::vector<std::pair<std::string, std::string>> entries(DiDAZZezevo_lib &lib) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < lib.Attachment_GetCount(); ++i) {
    out.emplace_back(takenText(lib.Attachment_GetName(i)), takenText(lib.Attachment_GetFileName(i)));
  }
  return out;
}

// In want, "0.txt", "1.txt" and so on give a pair's original position in keys, and "new.txt" marks
// the added one. This shows which of several equal keys was replaced, which the keys alone could
// not.
struct PlaceCase {
  const char *what;
  std::vector<std::string> keys;
  const wchar_t *added;
  std::vector<std::pair<std::string, std::string>> want;
};

// An ordered array is searched by halving; the place must be the one a scan
// from the start finds, under the comparison that reads PDFDocEncoding
// bytes as signed values and UTF-16 of either byte order as characters.
TEST(EngineAttachments, AnAddedKeyGoesWhereAScanFromTheStartPutsIt) {
  const std::string e9 = "\xe9";
  // In the case out of order by encoding only, byte 0xE9 sorts before "a", so a, 0xE9, b is not an
  // ordered array although it may look like one. A scan passes all three, since each is below "c",
  // and the new key goes last. In the UTF-16LE expectation the literal is split before "c" because
  // C++ would otherwise read that letter as another hex digit of \xfe.
  const PlaceCase cases[] = {
      {"empty", {}, L"k", {{utf16("k"), "new.txt"}}},
      {"first", {"(b)", "(d)"}, L"a", {{utf16("a"), "new.txt"}, {"b", "0.txt"}, {"d", "1.txt"}}},
      {"middle", {"(b)", "(d)"}, L"c", {{"b", "0.txt"}, {utf16("c"), "new.txt"}, {"d", "1.txt"}}},
      {"last", {"(b)", "(d)"}, L"e", {{"b", "0.txt"}, {"d", "1.txt"}, {utf16("e"), "new.txt"}}},
      {"a prefix goes first", {"(ab)", "(b)"}, L"a", {{utf16("a"), "new.txt"}, {"ab", "0.txt"}, {"b", "1.txt"}}},
      {"equal key replaced", {"(b)", "(d)"}, L"d", {{"b", "0.txt"}, {utf16("d"), "new.txt"}}},
      {"equal first key replaced", {"(b)", "(d)"}, L"b", {{utf16("b"), "new.txt"}, {"d", "1.txt"}}},
      {"first of equal keys replaced",
       {"(a)", "(b)", "(b)", "(c)"},
       L"b",
       {{"a", "0.txt"}, {utf16("b"), "new.txt"}, {"b", "2.txt"}, {"c", "3.txt"}}},
      {"UTF-16BE key equal to the new one",
       {"(a)", "<FEFF0062>", "(c)"},
       L"b",
       {{"a", "0.txt"}, {utf16("b"), "new.txt"}, {"c", "2.txt"}}},
      {"UTF-16LE key equal to the new one",
       {"(a)", "<FFFE6200>", "(c)"},
       L"b",
       {{"a", "0.txt"}, {utf16("b"), "new.txt"}, {"c", "2.txt"}}},
      {"mixed encodings in order",
       {"<FEFF0061>", "(b)", "<FFFE6300>", "(d)"},
       L"bb",
       {{utf16("a"), "0.txt"},
        {"b", "1.txt"},
        {utf16("bb"), "new.txt"},
        {"\xff\xfe"
         "c" +
             std::string(1, '\0'),
         "2.txt"},
        {"d", "3.txt"}}},
      // A PDFDocEncoding byte 0xE9 reads as -23, before every letter; the
      // new key's e-acute is 233, after them.
      {"PDFDocEncoding byte ordered first",
       {"(\\351)", "(a)"},
       L"\u00e9",
       {{e9, "0.txt"}, {"a", "1.txt"}, {"\xfe\xff" + std::string(1, '\0') + e9, "new.txt"}}},
      {"PDFDocEncoding byte before a letter",
       {"(\\351)", "(a)"},
       L"b",
       {{e9, "0.txt"}, {"a", "1.txt"}, {utf16("b"), "new.txt"}}},
      // Out of order: halving would put c last; the scan stops at d.
      {"out of order",
       {"(d)", "(a)", "(b)"},
       L"c",
       {{utf16("c"), "new.txt"}, {"d", "0.txt"}, {"a", "1.txt"}, {"b", "2.txt"}}},
      {"out of order by encoding only",
       {"(a)", "(\\351)", "(b)"},
       L"c",
       {{"a", "0.txt"}, {e9, "1.txt"}, {"b", "2.txt"}, {utf16("c"), "new.txt"}}},
  };
  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh engine per case, so no order remembered from the previous tree can influence the
    // next.
    Engine e;
    ASSERT_EQ(1, e.open(flatDoc(c.keys)));
    ASSERT_EQ(1, put(*e, c.added, "new.txt", "new"));
    EXPECT_EQ(c.want, entries(*e));
  }
}

// Many keys added one after another, in random order with repeats, with
// removals between: each goes through the remembered order, and the tree
// ends as the sorted set of keys.
TEST(EngineAttachments, KeysAddedAndRemovedInAnyOrderStaySorted) {
  Engine e;
  ASSERT_EQ(1, e.open(flatDoc({})));
  // The model to compare with. Keys here use just the letters a to f, for which the set's byte
  // order and the engine's character order agree, a prefix coming first in both.
  std::set<std::string> want;
  unsigned seed = 12345;
  // A linear congruential generator with a fixed seed, so a failure repeats exactly. Unsigned
  // overflow wraps by definition, and the shift drops the low bits, which vary least in such a
  // generator.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 150; ++i) {
    std::string key;
    // One to three letters out of six allow 6 + 36 + 216 = 258 keys, few enough for repeats among
    // 150 additions. A repeat must replace its entry, just as inserting it again leaves the set
    // unchanged.
    for (unsigned n = 1 + next() % 3; n > 0; --n) key += char('a' + next() % 6);
    // Rounds 9, 19, 29 and so on first remove index 0, the smallest key, which is want.begin() in
    // the model. The set can't be empty here, because each earlier round ended with an insertion.
    if (i % 10 == 9) {
      ASSERT_EQ(1, e->Attachment_DeleteData(0));
      want.erase(want.begin());
    }
    const std::wstring wide(key.begin(), key.end());
    ASSERT_EQ(1, put(*e, wide.c_str(), "k.txt", "k"));
    want.insert(key);
  }
  std::vector<std::string> expected;
  // The document started with no keys, so each one left was added by the engine and is stored as
  // UTF-16.
  for (const std::string &k : want) expected.push_back(utf16(k));
  EXPECT_EQ(expected, keys(*e));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(e.path())));
}

struct UntitledCase {
  const char *what;
  std::vector<std::string> keys;
  std::vector<std::string> made; // the keys two additions without one get
};

TEST(EngineAttachments, UntitledKeysFillTheFirstGap) {
  // In the gap case 1, 2 and 4 count as taken, one of them written in hexadecimal, so the
  // additions get 3 and then 5. Among the look-alikes, "Untitled 01" and "Untitled 2x" reserve no
  // number, while 2 and 10 are taken, leaving 1 and 3.
  const UntitledCase cases[] = {
      {"none yet", {"(a)"}, {"Untitled 1", "Untitled 2"}},
      {"a gap, any encoding",
       {"(Untitled 1)", "<FEFF0055006E007400690074006C0065006400200032>", "(Untitled 4)"},
       {"Untitled 3", "Untitled 5"}},
      {"look-alikes take nothing",
       {"(Untitled 01)", "(Untitled 10)", "(Untitled 2)", "(Untitled 2x)"},
       {"Untitled 1", "Untitled 3"}},
      {"around other keys", {"(A)", "(Untitled 1)", "(Z)"}, {"Untitled 2", "Untitled 3"}},
      {"out of order", {"(zz)", "(Untitled 2)", "(Untitled 1)"}, {"Untitled 3", "Untitled 4"}},
  };
  for (const UntitledCase &c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(1, e.open(flatDoc(c.keys)));
    for (const std::string &made : c.made) {
      ASSERT_EQ(1, put(*e, nullptr, "u.txt", "u"));
      // Key and file name are searched together: the entries from flatDoc are called "0.txt",
      // "1.txt" and so on, so a match on "u.txt" must be one just added.
      EXPECT_NE(-1, e->Attachment_Find(std::wstring(made.begin(), made.end()).c_str(), "u.txt", nullptr)) << made;
    }
    // The full sum shows that no made key replaced an entry already there.
    EXPECT_EQ((int)(c.keys.size() + c.made.size()), e->Attachment_GetCount());
  }
}

TEST(EngineAttachments, NoUntitledKeyIsLeftAfter999) {
  // Both kinds of array are tried. Counting order is not string order, since "Untitled 10" sorts
  // before "Untitled 2", so without the sort the keys are out of order.
  for (bool ordered : {true, false}) {
    SCOPED_TRACE(ordered);
    std::vector<std::string> taken;
    for (int n = 1; n <= 999; ++n) taken.push_back("Untitled " + std::to_string(n));
    if (ordered) std::sort(taken.begin(), taken.end());
    for (std::string &k : taken) k = "(" + k + ")";
    Engine e;
    ASSERT_EQ(1, e.open(flatDoc(taken)));
    // The numbers stop at 999, so the addition fails and leaves the tree as it was. The limit
    // concerns made keys: the same name with 1000, given by the caller, is accepted below.
    EXPECT_EQ(0, put(*e, nullptr, "u.txt", "u"));
    EXPECT_EQ(999, e->Attachment_GetCount());
    ASSERT_EQ(1, put(*e, L"Untitled 1000", "u.txt", "u"));
    EXPECT_EQ(1000, e->Attachment_GetCount());
  }
}

// The pairs may sit in an array of their own object: an addition keeps
// them.
TEST(EngineAttachments, PairsInAnArrayObjectSurviveAnAddition) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/Names << /EmbeddedFiles 20 0 R >>",
                                               {{20, "<< /Names 21 0 R >>"},
                                                {21, "[(a) 30 0 R (c) 31 0 R]"},
                                                {30, spec("a.txt", 40)},
                                                {31, spec("c.txt", 40)},
                                                {40, fileStream("data")}})));
  ASSERT_EQ(2, e->Attachment_GetCount());
  ASSERT_EQ(1, put(*e, L"b", "b.txt", "bee"));
  // The pairs behind the reference keep their keys and files, and the new one is sorted in between
  // them.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"a", "a.txt"}, {utf16("b"), "b.txt"}, {"c", "c.txt"}}),
            entries(*e));
  ASSERT_EQ(1, e->Attachment_Delete(L"a", nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{utf16("b"), "c"}), keys(*e));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  const std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  ASSERT_EQ(1, again.open(saved));
  EXPECT_EQ((std::vector<std::string>{utf16("b"), "c"}), keys(*again));
}

// Pairs under keys that are no strings are not numbered: removing by
// number or key takes the pair asked for and leaves them.
TEST(EngineAttachments, RemovalSkipsPairsWithoutAStringKey) {
  // Four pairs, of which those under 1 and /n have no string key. The pairs /n and (b) share file
  // specification 32, so the right one has to be told by its key.
  const std::string doc = PdfBuilder::documentWith(
      1, "/Names << /EmbeddedFiles << /Names [1 30 0 R (a) 31 0 R /n 32 0 R (b) 32 0 R] >> >>",
      {{30, spec("x.txt", 40)}, {31, spec("a.txt", 40)}, {32, spec("b.txt", 40)}, {40, fileStream("data")}});
  Engine e;
  ASSERT_EQ(1, e.open(doc));
  ASSERT_EQ((std::vector<std::string>{"a", "b"}), keys(*e));
  // Index 1 means "b", the fourth pair in the array. Counting all pairs would remove "a" instead,
  // and the next check would see "b" left.
  ASSERT_EQ(1, e->Attachment_DeleteData(1));
  EXPECT_EQ((std::vector<std::string>{"a"}), keys(*e));
  ASSERT_EQ(1, e->Attachment_Delete(L"a", nullptr, nullptr));
  EXPECT_EQ(0, e->Attachment_GetCount());
  // The remaining pairs have no number, so index 0 is out of range and nothing is removed.
  EXPECT_EQ(0, e->Attachment_DeleteData(0));
}

// The remembered order belongs to one array: after a reload the tree is
// read again.
TEST(EngineAttachments, AddingAfterAReloadUsesTheReloadedTree) {
  Engine e;
  ASSERT_EQ(1, e.open(flatDoc({"(b)", "(d)"})));
  // Added before the reload so that the engine has an order to remember; the reload keeps this
  // unsaved key, as the final list shows.
  ASSERT_EQ(1, put(*e, L"c", "c.txt", "c"));
  ASSERT_TRUE(e->Reload(1, 1));
  // One key goes before and one after those present, so both ends of the reloaded array are tried.
  ASSERT_EQ(1, put(*e, L"a", "a.txt", "a"));
  ASSERT_EQ(1, put(*e, L"e", "e.txt", "e"));
  EXPECT_EQ((std::vector<std::string>{utf16("a"), "b", utf16("c"), "d", utf16("e")}), keys(*e));
}

// A damaged tree and the number of entries it should report. An entry can be counted although its
// value is unusable.
struct HostileCase {
  const char *name;
  std::string catalog;
  std::map<int, std::string> objects;
  int count;
};

TEST(EngineAttachments, DamagedTreesGiveNothingAndNeverLoop) {
  // In "odd pairs" the last key has no value, yet it counts, giving 2. The looping tree has kids
  // that lead back to object 20 and no pairs, so the walk must end with 0.
  const HostileCase cases[] = {
      {"kids loop",
       "/Names << /EmbeddedFiles 20 0 R >>",
       {{20, "<< /Kids [20 0 R 21 0 R] >>"}, {21, "<< /Kids [20 0 R] >>"}},
       0},
      {"not a dict", "/Names << /EmbeddedFiles 5 >>", {}, 0},
      {"odd pairs", "/Names << /EmbeddedFiles << /Names [(a) 1 (b)] >> >>", {}, 2},
      {"value no dict", "/Names << /EmbeddedFiles << /Names [(a) 7] >> >>", {}, 1},
  };
  for (const HostileCase &c : cases) {
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, c.catalog, c.objects))) << c.name;
    EXPECT_EQ(c.count, e->Attachment_GetCount()) << c.name;
    EXPECT_EQ(0, e->Attachment_GetSize(0)) << c.name;
    EXPECT_EQ(0, e->Attachment_GetData(0)) << c.name;
    EXPECT_EQ("<null>", takenText(e->Attachment_GetFileName(0))) << c.name;
    // Damage must not block an addition: the new entry has to be found, its data read, and the
    // saved file pass the check.
    EXPECT_EQ(1, put(*e, L"k", "k.txt", "kk")) << c.name;
    EXPECT_EQ("kk", takenStream(*e, e->Attachment_Get(L"k", nullptr, nullptr))) << c.name;
    ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr)) << c.name;
    EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(e.path()))) << c.name;
  }
}

} // namespace
