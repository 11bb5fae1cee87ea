// The engine object's page labels, the text writer's font settings, and the
// typed values kept in /PieceInfo of pages and the catalog.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::takenText;
using zztest::PdfBuilder;

//------------------------------------------------------------------------
// Page labels
//------------------------------------------------------------------------

// Pages i, ii, A-8, A-9, A-10.
std::string labelledDoc() {
  // The keys in /Nums are page indices from zero. Key 0 covers pages 1 and 2 with lower-case roman
  // numbers; key 2 starts at page 3 with the prefix and decimals from 8, so page 5 gets 8 + (5 -
  // 3) = 10, "A-10".
  return PdfBuilder::documentWith(5, "/PageLabels << /Nums [0 << /S /r >> 2 << /P (A-) /S /D /St 8 >>] >>", {});
}

// One call of GetPageLabel. The buffer is compared only up to its first zero, so written also
// shows whether the call touched the buffer at all.
struct LabelCase {
  int page, size;
  const wchar_t *written; // the buffer's text after the call
  int result;
};

TEST(EngineLabels, LabelsIntoBuffersOfEverySize) {
  Engine e;
  ASSERT_EQ(1, e.open(labelledDoc()));
  EXPECT_EQ(1, e->HasPageLabel());
  // Page numbers outside the document are moved to the nearest page: 0 and -3 read as page 1, 9 as
  // page 5. The value getters for /PieceInfo further down do not do this.
  const LabelCase cases[] = {
      {1, 16, L"i", 1},
      {0, 16, L"i", 1},
      {-3, 16, L"i", 1},
      {2, 16, L"ii", 2},
      {3, 16, L"A-8", 3},
      {5, 16, L"A-10", 4},
      {9, 16, L"A-10", 4},
      // Cut to size - 1 characters and a zero.
      {4, 4, L"A-9", 3},
      {4, 3, L"A-", 2},
      {4, 2, L"A", 1},
      // Too small to write anything: the label's length.
      {4, 1, L"#####", 3},
      {4, 0, L"#####", 3},
      {4, -1, L"#####", 3},
  };
  for (const LabelCase &c : cases) {
    // The marks and the zero at index 5 make an untouched buffer read as "#####", which no label
    // here can produce. An empty label written by mistake would read as "" and fail the
    // comparison.
    std::vector<wchar_t> buf(16, L'#');
    buf[5] = 0;
    // The result counts the characters written, without the zero. Size 3 for "A-9" leaves room for
    // two, giving "A-" and 2, so a cut label is not marked as cut. From size 1 down nothing is
    // written and the full length, 3, comes back.
    EXPECT_EQ(c.result, e->GetPageLabel(c.page, buf.data(), c.size)) << c.page << " " << c.size;
    EXPECT_EQ(std::wstring(c.written), std::wstring(buf.data())) << c.page << " " << c.size;
  }
  // Without a buffer the size is ignored and the length of "A-10" is returned, so a caller can ask
  // first and then allocate that length plus one for the zero.
  EXPECT_EQ(4, e->GetPageLabel(5, nullptr, 16));
}

TEST(EngineLabels, PagesOfLabels) {
  Engine e;
  ASSERT_EQ(1, e.open(labelledDoc()));
  // "iii" and "A-11" are numbers of ranges, but no page shows them.
  const std::pair<const wchar_t *, int> cases[] = {{L"i", 1},    {L"ii", 2},  {L"A-8", 3}, {L"A-10", 5},
                                                   {L"A-11", 0}, {L"iii", 0}, {L"x", 0},   {L"", 0}};
  // The lookup wants the whole label of an existing page. 0 is the answer for no match, and also
  // for the empty and the null label.
  for (const auto &[label, page] : cases) EXPECT_EQ(page, e->GetPageNoByLabel(label)) << page;
  EXPECT_EQ(0, e->GetPageNoByLabel(nullptr));

  // Two ranges that both count from 1: "3" is the second range's page.
  Engine twice;
  // The pages are labelled 1, 2, 1, 2, 3. "1" stands on pages 1 and 3, and the first one wins.
  // Counting on in the first range would put "3" on page 3, but that range ends at page 2, so the
  // answer is page 5.
  ASSERT_EQ(1, twice.open(PdfBuilder::documentWith(5, "/PageLabels << /Nums [0 << /S /D >> 2 << /S /D >>] >>", {})));
  EXPECT_EQ(1, twice->GetPageNoByLabel(L"1"));
  EXPECT_EQ(5, twice->GetPageNoByLabel(L"3"));
}

TEST(EngineLabels, WithoutLabelsOrCoveringRange) {
  // The text is there to be left alone: the calls that return noPageLabels must not write to the
  // buffer, not even a terminating zero.
  wchar_t buf[8] = L"keep";
  Engine plain;
  ASSERT_EQ(1, plain.open(PdfBuilder::documentWith(2, "", {})));
  EXPECT_EQ(0, plain->HasPageLabel());
  EXPECT_EQ(DiDAZZezevo_lib::noPageLabels, plain->GetPageLabel(1, buf, 8));
  EXPECT_EQ(DiDAZZezevo_lib::noPageLabels, plain->GetPageNoByLabel(L"1"));
  EXPECT_EQ(std::wstring(L"keep"), std::wstring(buf));
  Engine closed;
  EXPECT_EQ(0, closed->HasPageLabel());
  EXPECT_EQ(DiDAZZezevo_lib::noPageLabels, closed->GetPageLabel(1, buf, 8));
  EXPECT_EQ(DiDAZZezevo_lib::noPageLabels, closed->GetPageNoByLabel(L"1"));

  // The only range starts on page 2: page 1 has no label.
  Engine late;
  ASSERT_EQ(1, late.open(PdfBuilder::documentWith(2, "/PageLabels << /Nums [1 << /S /D >>] >>", {})));
  // This document has labels, so the answer is an empty label and not noPageLabels: length 0, and
  // the zero is written over "keep".
  EXPECT_EQ(0, late->GetPageLabel(1, buf, 8));
  EXPECT_EQ(std::wstring(L""), std::wstring(buf));
  EXPECT_EQ(1, late->GetPageLabel(2, buf, 8));
  EXPECT_EQ(std::wstring(L"1"), std::wstring(buf));
}

TEST(EngineLabels, LabelsSurviveSaveAndReopen) {
  Engine e;
  ASSERT_EQ(1, e.open(labelledDoc()));
  // Page 0 stands for the catalog, the object that also holds /PageLabels. Changing it makes the
  // save write the catalog anew, so the test shows that the labels are carried over into the new
  // copy.
  ASSERT_EQ(1, e->PagePiece_SetIntValue(0, "Mine", "seen", 1));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  ASSERT_EQ(1, again.open(saved));
  wchar_t buf[8];
  // Each label is turned back into its page, which works because the five labels differ. The
  // buffer keeps the last page's label for the check after the loop.
  for (int page = 1; page <= 5; ++page) {
    ASSERT_GT(again->GetPageLabel(page, buf, 8), 0) << page;
    EXPECT_EQ(page, again->GetPageNoByLabel(buf)) << page;
  }
  EXPECT_EQ(std::wstring(L"A-10"), std::wstring(buf));
}

//------------------------------------------------------------------------
// Font settings
//------------------------------------------------------------------------

TEST(EngineFonts, SettingsReachTheTextWriter) {
  Engine e;
  EXPECT_EQ(nullptr, e->GetDefaultCharacterCollection());
  // Kept before a document is open, handed to its writer at opening.
  EXPECT_EQ(0, e->SetDefaultCharacterCollection("Adobe-Japan1"));
  e->SetBuiltinFontsAsEmbedding(1);
  e->EnableFontEmbedding(1); // no writer: nothing
  EXPECT_STREQ("Adobe-Japan1", e->GetDefaultCharacterCollection());
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "", {})));
  // The pointer is kept through the rest of the test, so the later checks see this same writer
  // change in place and not a new one made with the new settings.
  PDFTextExporter *t = e->GetExporter()->GetTextExporter();
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("Adobe-Japan1", t->GetCharCollection());
  EXPECT_EQ(1, t->GetBuiltinFontsAsEmbedding());

  // The switch sets two values in the writer: on gives embedding 2 with delayed font updates, off
  // gives embedding 1 without them. Off is therefore not 0 in the writer.
  e->EnableFontEmbedding(1);
  EXPECT_EQ(2, t->GetFontEmbedding());
  EXPECT_EQ(1, t->GetDelayedUpdateFont());
  e->EnableFontEmbedding(0);
  EXPECT_EQ(1, t->GetFontEmbedding());
  EXPECT_EQ(0, t->GetDelayedUpdateFont());

  // Changes reach the open writer at once.
  e->SetDefaultCharacterCollection("Adobe-GB1");
  e->SetBuiltinFontsAsEmbedding(0);
  EXPECT_STREQ("Adobe-GB1", t->GetCharCollection());
  EXPECT_EQ(0, t->GetBuiltinFontsAsEmbedding());
  // Null is a valid setting: it clears the collection in the engine and in the open writer, where
  // the earlier name must not stay behind.
  e->SetDefaultCharacterCollection(nullptr);
  EXPECT_EQ(nullptr, e->GetDefaultCharacterCollection());
  EXPECT_EQ(nullptr, t->GetCharCollection());
}

//------------------------------------------------------------------------
// Page piece values
//------------------------------------------------------------------------

// Page 1 holds values of every kind the file can store under "App"; page 2
// has no /PieceInfo.
std::string piecesDoc() {
  // Object 3 is page 1, and its /PieceInfo is an object of its own, so reads have to follow a
  // reference before they reach a category. "Other" has a number where /Private should be a
  // dictionary, for the reads that must find nothing there.
  return PdfBuilder::documentWith(
      2, "",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PieceInfo 30 0 R >>"},
       {30, "<< /App << /LastModified (D:20200101000000Z) /Private << /bool true /int 7 /real 2.5 /string (text) "
            "/name /Word /null null /array [1 0 R 5 7 0 R] /dict << /a 1 >> /stream 20 0 R /ref 21 0 R >> >> "
            "/Other << /Private 5 >> >>"},
       {20, PdfBuilder::streamBody("", "data")},
       {21, "<< /a 1 >>"}});
}

struct TypeCase {
  int page;
  const char *category;
  const char *key;
  int type;
};

TEST(EnginePieces, ValueTypes) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // The type is that of the stored entry, with references not followed, so both "stream" and "ref"
  // are objRef. A stored null, a missing key, a missing category, a page without /PieceInfo and a
  // page number outside the document all give objNull and cannot be told apart.
  const TypeCase cases[] = {
      {1, "App", "bool", objBool},     {1, "App", "int", objInt},      {1, "App", "real", objReal},
      {1, "App", "string", objString}, {1, "App", "name", objName},    {1, "App", "null", objNull},
      {1, "App", "array", objArray},   {1, "App", "dict", objDict},    {1, "App", "stream", objRef},
      {1, "App", "ref", objRef},       {1, "App", "missing", objNull}, {1, "Other", "int", objNull},
      {1, "None", "int", objNull},     {2, "App", "int", objNull},     {0, "App", "int", objNull},
      {3, "App", "int", objNull},      {-1, "App", "int", objNull},    {1, nullptr, "int", objNull},
      {1, "App", nullptr, objNull},
  };
  for (const TypeCase &c : cases) {
    // The null arguments are replaced in the message because streaming a null char pointer is
    // undefined.
    EXPECT_EQ(c.type, e->PagePiece_GetValueType(c.page, c.category, c.key))
        << c.page << " " << (c.category ? c.category : "-") << " " << (c.key ? c.key : "-");
  }
  Engine closed;
  EXPECT_EQ(objNull, closed->PagePiece_GetValueType(1, "App", "int"));
}

TEST(EnginePieces, TypedReadsTakeOnlyTheirType) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // The numeric getters return the caller's default both for a missing value and for one of
  // another type. No conversion is made in either direction, as the 2.5 and the integer read as a
  // real show.
  EXPECT_EQ(7, e->PagePiece_GetIntValue(1, "App", "int", -1));
  EXPECT_EQ(7, e->PagePiece_GetIntValue(1, "App", "real", 7)); // 2.5 is no integer
  EXPECT_EQ(-4, e->PagePiece_GetIntValue(1, "App", "missing", -4));
  EXPECT_EQ(2.5, e->PagePiece_GetRealValue(1, "App", "real", 0));
  EXPECT_EQ(-1.5, e->PagePiece_GetRealValue(1, "App", "int", -1.5)); // integers are not reals
  EXPECT_EQ(1, e->PagePiece_GetBooleanValue(1, "App", "bool"));
  // The boolean getter takes no default; this constant stands for a missing value and for a value
  // of another type alike.
  EXPECT_EQ(DiDAZZezevo_lib::noBooleanValue, e->PagePiece_GetBooleanValue(1, "App", "int"));
  EXPECT_EQ(DiDAZZezevo_lib::noBooleanValue, e->PagePiece_GetBooleanValue(1, "App", "missing"));
  EXPECT_EQ("text", takenText(e->PagePiece_GetStringValue(1, "App", "string")));
  EXPECT_EQ("<null>", takenText(e->PagePiece_GetStringValue(1, "App", "name")));
  EXPECT_EQ("Word", takenText(e->PagePiece_GetNameValue(1, "App", "name")));
  EXPECT_EQ("<null>", takenText(e->PagePiece_GetNameValue(1, "App", "string")));
  // Only the object number is returned, not the generation. 0 can mean "no reference" because
  // object 0 is never a usable object in a PDF file.
  EXPECT_EQ(21, e->PagePiece_GetRefValue(1, "App", "ref"));
  EXPECT_EQ(20, e->PagePiece_GetRefValue(1, "App", "stream"));
  EXPECT_EQ(0, e->PagePiece_GetRefValue(1, "App", "int"));
}

struct ArrayCase {
  const char *what;
  const char *key;
  bool refs;
  int capacity; // -1: no output
  int result;
  std::vector<int> out;
};

TEST(EnginePieces, ArrayReadsFillMatchingSlots) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // [1 0 R 5 7 0 R]; slots start at 99.
  const ArrayCase cases[] = {
      {"refs", "array", true, 3, 2, {1, 99, 7, 99}},
      {"refs, room for one", "array", true, 1, 1, {1, 99, 99, 99}},
      {"refs, no room", "array", true, 0, 3, {99, 99, 99, 99}},
      {"refs, no output", "array", true, -1, 3, {99, 99, 99, 99}},
      {"ints", "array", false, 4, 1, {99, 5, 99, 99}},
      {"ints, no output", "array", false, -1, 3, {99, 99, 99, 99}},
      {"no array", "int", true, 4, 0, {99, 99, 99, 99}},
      {"missing", "missing", false, 4, 0, {99, 99, 99, 99}},
  };
  for (const ArrayCase &c : cases) {
    // Four slots for three elements: the last one shows that nothing is written past the array's
    // end even when the capacity allows it.
    std::vector<int> out(4, 99);
    int *o = c.capacity < 0 ? nullptr : out.data();
    int r = c.refs ? e->PagePiece_GetRefArrayValue(1, "App", c.key, o, c.capacity)
                   : e->PagePiece_GetIntArrayValue(1, "App", c.key, o, c.capacity);
    EXPECT_EQ(c.result, r) << c.what;
    EXPECT_EQ(c.out, out) << c.what;
  }
}

// Every setter on one page, read back by the typed getters.
void setEveryType(DiDAZZezevo_lib &e, int page) {
  // A failed ASSERT leaves only this function, not the calling test, which goes on to its own
  // checks.
  ASSERT_EQ(1, e.PagePiece_SetBooleanValue(page, "Mine", "bool", 1));
  ASSERT_EQ(1, e.PagePiece_SetIntValue(page, "Mine", "int", -12));
  ASSERT_EQ(1, e.PagePiece_SetRealValue(page, "Mine", "real", 0.25));
  ASSERT_EQ(1, e.PagePiece_SetStringValue(page, "Mine", "bytes", "abc"));
  ASSERT_EQ(1, e.PagePiece_SetStringValue(page, "Mine", "wide", L"\x65e5"));
  // This overload takes the string over, so it is not deleted here. It goes to a second category,
  // so that the page holds two of them side by side.
  ASSERT_EQ(1, e.PagePiece_SetStringValue(page, "Other", "taken", new GString("given")));
  ASSERT_EQ(1, e.PagePiece_SetNameValue(page, "Mine", "name", "Label"));
  ASSERT_EQ(1, e.PagePiece_SetRefValue(page, "Mine", "ref", 3));
  const int refs[] = {3, 4};
  ASSERT_EQ(1, e.PagePiece_SetRefArrayValue(page, "Mine", "refs", refs, 2));
  const int ints[] = {10, -20, 30};
  ASSERT_EQ(1, e.PagePiece_SetIntArrayValue(page, "Mine", "ints", ints, 3));
}

void expectEveryType(DiDAZZezevo_lib &e, int page) {
  SCOPED_TRACE(page);
  EXPECT_EQ(1, e.PagePiece_GetBooleanValue(page, "Mine", "bool"));
  EXPECT_EQ(-12, e.PagePiece_GetIntValue(page, "Mine", "int", 0));
  EXPECT_EQ(0.25, e.PagePiece_GetRealValue(page, "Mine", "real", 0));
  EXPECT_EQ("abc", takenText(e.PagePiece_GetStringValue(page, "Mine", "bytes")));
  // Wide text is stored as UTF-16 with the byte order mark in front: FE FF, then the character
  // 65E5 with its high byte first. The getter returns these raw bytes, not decoded text.
  EXPECT_EQ(std::string("\xfe\xff\x65\xe5", 4), takenText(e.PagePiece_GetStringValue(page, "Mine", "wide")));
  EXPECT_EQ("given", takenText(e.PagePiece_GetStringValue(page, "Other", "taken")));
  EXPECT_EQ("Label", takenText(e.PagePiece_GetNameValue(page, "Mine", "name")));
  EXPECT_EQ(objRef, e.PagePiece_GetValueType(page, "Mine", "ref"));
  EXPECT_EQ(3, e.PagePiece_GetRefValue(page, "Mine", "ref"));
  int out[3] = {0, 0, 0};
  // The room for three is more than the two stored references; the result is the number filled.
  // The same array is then overwritten by the three integers.
  EXPECT_EQ(2, e.PagePiece_GetRefArrayValue(page, "Mine", "refs", out, 3));
  EXPECT_EQ(3, out[0]);
  EXPECT_EQ(4, out[1]);
  EXPECT_EQ(3, e.PagePiece_GetIntArrayValue(page, "Mine", "ints", out, 3));
  EXPECT_EQ(-20, out[1]);
}

// The owner's /PieceInfo (page n, or the catalog for 0) as stored.
Object *pieceInfoNF(DiDAZZezevo_lib &e, int n, Object *out) {
  // The owner is fetched through the XRef, so a changed object is seen as it now stands. The last
  // lookup does not follow references, which lets callers tell a /PieceInfo kept in its own object
  // from a direct dictionary, and a missing one from both.
  XRef *xref = e.GetDoc()->getXRef();
  Object owner, ownerDict;
  if (n == 0) {
    xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &owner);
  } else {
    Ref *r = e.GetDoc()->getCatalog()->getPageRef(n);
    xref->getRefObj(r->num, r->gen, &owner);
  }
  owner.fetch(xref, &ownerDict);
  return ownerDict.dictLookupNF("PieceInfo", out);
}

TEST(EnginePieces, ValuesOfEveryTypeSurviveSaveAndReopen) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // All three owners are written before any is read, so a write that spoils another owner's values
  // is noticed. They start out differently: the catalog and page 2 have no /PieceInfo, page 1 has
  // one from the file.
  for (int page : {0, 1, 2}) setEveryType(*e, page);
  for (int page : {0, 1, 2}) expectEveryType(*e, page);
  // The values stand beside the file's own, in a dictionary of its own
  // object, stamped with the time.
  EXPECT_EQ(7, e->PagePiece_GetIntValue(1, "App", "int", 0));
  for (int page : {0, 1, 2}) {
    Object piece, resolved, mine, stamp;
    // Either form of indirection will do here; a dictionary stored directly in the page or catalog
    // fails.
    ASSERT_TRUE(pieceInfoNF(*e, page, &piece)->isPtr() || piece.isRef()) << page;
    piece.fetch(e->GetDoc()->getXRef(), &resolved);
    ASSERT_TRUE(resolved.dictLookup("Mine", &mine)->isDict()) << page;
    ASSERT_TRUE(mine.dictLookup("LastModified", &stamp)->isString()) << page;
    // A search from position 0 backwards can only match at the very start, so this tests for the
    // prefix of a PDF date.
    EXPECT_EQ(0, std::string(stamp.getString()->getCString()).rfind("D:", 0)) << page;
  }
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));

  Engine again;
  ASSERT_EQ(1, again.open(saved));
  for (int page : {0, 1, 2}) expectEveryType(*again, page);
  EXPECT_EQ(7, again->PagePiece_GetIntValue(1, "App", "int", 0));
}

TEST(EnginePieces, SettersRefuseWhatTheyCannotStore) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // There are two pages, so 3 is just outside. Setters refuse such a page where the label getter
  // would take the last one. Every refusal up to the IsDocModified check must also leave the
  // document unmodified.
  EXPECT_EQ(0, e->PagePiece_SetIntValue(3, "Mine", "int", 1));
  EXPECT_EQ(0, e->PagePiece_SetIntValue(-1, "Mine", "int", 1));
  EXPECT_EQ(0, e->PagePiece_SetIntValue(1, nullptr, "int", 1));
  EXPECT_EQ(0, e->PagePiece_SetIntValue(1, "Mine", nullptr, 1));
  EXPECT_EQ(0, e->PagePiece_SetNameValue(1, "Mine", "name", nullptr));
  // The cast picks one of the overloads; a bare nullptr would fit the char, wide and GString
  // versions equally.
  EXPECT_EQ(0, e->PagePiece_SetStringValue(1, "Mine", "s", static_cast<const char *>(nullptr)));
  // Taken over and freed when it is not stored.
  EXPECT_EQ(0, e->PagePiece_SetStringValue(5, "Mine", "s", new GString("lost")));
  EXPECT_EQ(0, e->PagePiece_SetRefValue(1, "Mine", "ref", 0));
  // One bad number refuses the whole array; the valid 3 before it is not stored on its own.
  const int refs[] = {3, -1};
  EXPECT_EQ(0, e->PagePiece_SetRefArrayValue(1, "Mine", "refs", refs, 2));
  EXPECT_EQ(0, e->PagePiece_SetIntArrayValue(1, "Mine", "ints", nullptr, 2));
  EXPECT_FALSE(e->IsDocModified());
  Engine closed;
  EXPECT_EQ(0, closed->PagePiece_SetIntValue(1, "Mine", "int", 1));
  EXPECT_EQ(0, closed->PagePiece_RemoveValue(1, "Mine", "int"));
}

TEST(EnginePieces, RemovingTheLastKeyRemovesPieceInfo) {
  Engine e;
  ASSERT_EQ(1, e.open(piecesDoc()));
  // Page 2 starts without /PieceInfo, so everything in it comes from these three calls, and
  // removing them again must leave nothing.
  ASSERT_EQ(1, e->PagePiece_SetIntValue(2, "Mine", "a", 1));
  ASSERT_EQ(1, e->PagePiece_SetIntValue(2, "Mine", "b", 2));
  ASSERT_EQ(1, e->PagePiece_SetIntValue(2, "Yours", "c", 3));
  // A category without a key names nothing.
  EXPECT_EQ(0, e->PagePiece_RemoveValue(2, "Mine", nullptr));
  EXPECT_EQ(1, e->PagePiece_GetIntValue(2, "Mine", "a", 0));

  Object piece;
  EXPECT_EQ(1, e->PagePiece_RemoveValue(2, "Mine", "a"));
  EXPECT_EQ(objNull, e->PagePiece_GetValueType(2, "Mine", "a"));
  EXPECT_EQ(2, e->PagePiece_GetIntValue(2, "Mine", "b", 0));
  EXPECT_EQ(1, e->PagePiece_RemoveValue(2, "Mine", "b"));
  // "Mine" has no keys left, but "Yours" still holds one, so /PieceInfo has to stay until the next
  // removal.
  EXPECT_TRUE(isRefLike(*pieceInfoNF(*e, 2, &piece)));
  EXPECT_EQ(1, e->PagePiece_RemoveValue(2, "Yours", "c"));
  // Looking up a key that is not in the dictionary gives null, so this is how a removed entry
  // shows.
  EXPECT_TRUE(pieceInfoNF(*e, 2, &piece)->isNull());

  // Without a category the whole /PieceInfo goes, the file's own too.
  EXPECT_EQ(1, e->PagePiece_RemoveValue(1, nullptr, nullptr));
  EXPECT_TRUE(pieceInfoNF(*e, 1, &piece)->isNull());
  EXPECT_EQ(objNull, e->PagePiece_GetValueType(1, "App", "int"));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  ASSERT_EQ(1, again.open(saved));
  // Both ways of removal are checked in the saved file: page 1 lost its entry in one call, page 2
  // with its last key.
  EXPECT_TRUE(pieceInfoNF(*again, 1, &piece)->isNull());
  EXPECT_TRUE(pieceInfoNF(*again, 2, &piece)->isNull());
}

} // namespace
