// FDF handles of the engine object: writers and their identifiers, saving
// to a file and to a stream handle, opening through a consumed encoder,
// handles of the wrong kind, and the imports and exports the managers do
// behind them.
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/doc/FDFDoc.h"
#include "util/GString.h"

namespace {

using facadetest::documentOf;
using facadetest::Engine;
using zztest::PdfBuilder;

std::string text(GString *s) { return s ? std::string(s->getCString(), (size_t)s->getLength()) : "(null)"; }

// The bytes behind a stream handle, read in small pieces.
std::string readHandle(Engine &e, int handle) {
  std::string out;
  unsigned char buf[7];
  int n;
  while ((n = e->Stream_GetData(handle, buf, (int)sizeof buf)) > 0) out.append((char *)buf, (size_t)n);
  return out;
}

// An FDF document opened from bytes put into a new encoder.
int openBytes(Engine &e, const std::string &bytes, int compress) {
  const int enc = e->StreamEncoder_Create(compress, 0);
  EXPECT_GE(enc, 1000);
  EXPECT_EQ(e->StreamEncoder_PutData(enc, (unsigned char *)bytes.data(), (int)bytes.size()), (int)bytes.size());
  return e->FDF_OpenStream(enc);
}

// An FDF whose catalog's /FDF dictionary holds entries (objects from 2).
std::string fdfOf(const std::string &entries, const std::map<int, std::string> &objects = {}) {
  PdfBuilder b;
  b.addObject("<</FDF<<" + entries + ">>>>", 1);
  for (const auto &[num, body] : objects) b.addObject(body, num);
  std::string bytes = b.finishClassic("/Root 1 0 R");
  bytes.replace(0, 8, "%FDF-1.2");
  return bytes;
}

// A missing identifier is written as a random one of 32 digits.
const char *const randomID = "random";

std::string idOrRandom(GString *s) {
  const std::string t = text(s);
  return t.size() == 32 && t.find_first_not_of("0123456789abcdef") == std::string::npos ? randomID : t;
}

TEST(FdfHandles, WriterIdentifiersRoundTripThroughAStreamHandle) {
  struct Case {
    const wchar_t *pdfName;
    const char *docID, *instanceID;
    const char *written; // the /ID entry, null when random
    const char *name, *readDocID, *readInstanceID;
  } cases[] = {
      // The instance repeats the document; three digits read back padded.
      {L"doc.pdf", "abc", nullptr, "/ID[<ABC><ABC>]", "doc.pdf", "abc0", "abc0"},
      {nullptr, "abcd", "def0", "/ID[<ABCD><DEF0>]", "(null)", "abcd", "def0"},
      {nullptr, nullptr, "beef", nullptr, "(null)", randomID, "beef"},
      {nullptr, nullptr, nullptr, nullptr, "(null)", randomID, randomID},
  };
  Engine e;
  for (const Case &c : cases) {
    for (int compress : {0, 1}) {
      SCOPED_TRACE(std::string(c.readDocID) + "/" + c.readInstanceID + " compress " + std::to_string(compress));
      const int w = e->FDF_CreateWriter(c.pdfName, c.docID, c.instanceID);
      ASSERT_GE(w, 1000);
      const int stream = e->FDF_Save(w, nullptr);
      ASSERT_GT(stream, w);
      EXPECT_EQ(e->FDF_FreeWriter(w), 1);
      EXPECT_EQ(e->FDF_FreeWriter(w), 0);
      const std::string bytes = readHandle(e, stream);
      EXPECT_EQ(e->Stream_Delete(stream), 1);
      EXPECT_EQ(bytes.compare(0, 5, "%FDF-"), 0);
      if (c.written) EXPECT_NE(bytes.find(c.written), std::string::npos) << bytes;

      const int fdf = openBytes(e, bytes, compress);
      ASSERT_GE(fdf, 1000);
      EXPECT_EQ(text(e->FDF_GetPDFName(fdf)), c.name);
      EXPECT_EQ(idOrRandom(e->FDF_GetDocID(fdf)), c.readDocID);
      EXPECT_EQ(idOrRandom(e->FDF_GetInstanceID(fdf)), c.readInstanceID);
      // Reading leaves the handle in place.
      EXPECT_EQ(text(e->FDF_GetPDFName(fdf)), c.name);
      EXPECT_EQ(e->FDF_Close(fdf), 1);
      EXPECT_EQ(e->FDF_Close(fdf), 0);
      EXPECT_EQ(e->FDF_GetDocID(fdf), nullptr);
    }
  }
}

TEST(FdfHandles, OpenStreamConsumesTheEncoderEvenForBadBytes) {
  Engine e;
  const struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"not an FDF", "hello, this is no FDF"},
      {"empty", ""},
      {"truncated", fdfOf("/F(x.pdf)").substr(0, 30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int enc = e->StreamEncoder_Create(0, 0);
    if (!c.bytes.empty()) e->StreamEncoder_PutData(enc, (unsigned char *)c.bytes.data(), (int)c.bytes.size());
    EXPECT_EQ(e->FDF_OpenStream(enc), 0);
    unsigned char byte = 0;
    EXPECT_EQ(e->StreamEncoder_PutData(enc, &byte, 1), 0);
    EXPECT_EQ(e->StreamEncoder_Delete(enc), 0);
  }
  EXPECT_EQ(e->FDF_OpenStream(4242), 0);
  EXPECT_EQ(e->FDF_OpenStream(0), 0);
}

TEST(FdfHandles, SaveToAFileAndOpenIt) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int w = e->FDF_CreateWriter(L"form.pdf", "0123", nullptr);
  EXPECT_EQ(e->FDF_ExportField(w, L"a.b", L"value"), 1);
  EXPECT_EQ(e->FDF_ExportField(w, nullptr, L"value"), 0);
  const std::string path = e.dir().path() + "/out.fdf";
  EXPECT_EQ(e->FDF_Save(w, path.c_str()), 1);
  // Never over the document being read.
  std::ifstream before(e.path(), std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  EXPECT_EQ(e->FDF_Save(w, e.path().c_str()), 0);
  std::ifstream after(e.path(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), pdf);
  EXPECT_EQ(e->FDF_Save(w, (e.dir().path() + "/no/such/folder/x.fdf").c_str()), 0);
  EXPECT_EQ(e->FDF_FreeWriter(w), 1);

  const int fdf = e->FDF_Open(path.c_str());
  ASSERT_GE(fdf, 1000);
  EXPECT_EQ(text(e->FDF_GetPDFName(fdf)), "form.pdf");
  EXPECT_EQ(text(e->FDF_GetDocID(fdf)), "0123");
  FDFFields *fields = e->FDF_GetFields(fdf);
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->getNumFields(), 1);
  EXPECT_EQ(e->FDF_GetAnnots(fdf), nullptr);
  EXPECT_EQ(e->FDF_Close(fdf), 1);
  EXPECT_EQ(e->FDF_Open((e.dir().path() + "/missing.fdf").c_str()), 0);
  EXPECT_EQ(e->FDF_Open(nullptr), 0);
}

// FDF documents, writers, streams and encoders given to calls of another
// kind answer 0 or null and stay usable with their own calls.
TEST(FdfHandles, HandlesOfAnotherKindAnswerZero) {
  Engine e;
  ASSERT_EQ(e.open(documentOf({{}})), 1);
  const int fdf = openBytes(e, fdfOf("/F(x.pdf)/Fields[<</T(a)/V(1)>>]"), 0);
  const int writer = e->FDF_CreateWriter(nullptr, "ab", nullptr);
  const int stream = e->FDF_Save(writer, nullptr);
  const int encoder = e->StreamEncoder_Create(0, 0);
  ASSERT_GE(fdf, 1000);
  ASSERT_GT(writer, fdf);
  ASSERT_GT(stream, writer);
  ASSERT_GT(encoder, stream);
  unsigned char buf[4] = {};
  for (int h : {fdf, writer, encoder}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(e->Stream_GetLength(h), 0u);
    EXPECT_EQ(e->Stream_GetData(h, buf, 4), 0);
  }
  for (int h : {fdf, writer, stream}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(e->StreamEncoder_PutData(h, buf, 4), 0);
    EXPECT_EQ(e->StreamEncoder_SetNameValue(h, "K", "N"), 0);
    EXPECT_EQ(e->StreamEncoder_Delete(h), 0);
    EXPECT_EQ(e->FDF_OpenStream(h), 0);
  }
  for (int h : {writer, stream, encoder}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(e->FDF_GetPDFName(h), nullptr);
    EXPECT_EQ(e->FDF_GetFields(h), nullptr);
    EXPECT_EQ(e->FDF_ImportFields(h), 0);
    EXPECT_EQ(e->FDF_ImportAnnots(h, 1, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(e->FDF_Close(h), 0);
  }
  for (int h : {fdf, stream, encoder}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(e->FDF_Save(h, nullptr), 0);
    EXPECT_EQ(e->FDF_ExportField(h, L"x", L"y"), 0);
    EXPECT_EQ(e->FDF_ExportFields(h), 0);
    EXPECT_EQ(e->FDF_ExportAnnotsInPage(h, 1, nullptr, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(e->FDF_FreeWriter(h), 0);
  }
  // Each still answers its own calls.
  EXPECT_EQ(text(e->FDF_GetPDFName(fdf)), "x.pdf");
  EXPECT_GT(e->Stream_GetLength(stream), 0u);
  EXPECT_EQ(e->StreamEncoder_PutData(encoder, buf, 4), 4);
  EXPECT_EQ(e->FDF_ExportField(writer, L"x", L"y"), 1);
  // Close leaves FDF handles alone; the engine's end frees what is left
  // (the leak check sees it otherwise).
  e->Close();
  EXPECT_EQ(text(e->FDF_GetPDFName(fdf)), "x.pdf");
  EXPECT_EQ(e->FDF_ExportField(writer, L"z", L"w"), 1);
  EXPECT_EQ(e->Stream_GetLength(stream), 0u); // streams go with the document
}

std::string formDocument() {
  return PdfBuilder::documentWith(
      1, "/AcroForm << /Fields [20 0 R] >>",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [20 0 R] >>"},
       {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (old) /Rect [10 10 90 30] /P 3 0 R >>"}});
}

TEST(FdfHandles, ImportsAndExportsGoThroughTheManagers) {
  Engine e;
  ASSERT_EQ(e.open(formDocument()), 1);
  const int fdf = openBytes(e,
                            fdfOf("/Fields[<</T(name)/V(new)>><</T(other)/V(x)>>]/Annots[2 0 R]",
                                  {{2, "<</Type/Annot/Subtype/Text/Rect[20 20 40 40]/Page 0/NM(imported)"
                                       "/Contents(hello)>>"}}),
                            1);
  ASSERT_GE(fdf, 1000);
  EXPECT_EQ(e->FDF_ImportFields(fdf), 1); // only the field the document has
  DiDAZFormManager *forms = e->GetFormManager();
  const int field = forms->Field_Find(L"name");
  ASSERT_GE(field, 0);
  EXPECT_EQ(text(std::unique_ptr<GString>(forms->Field_GetValue(field)).get()), "new");

  EXPECT_EQ(e->FDF_ImportAnnots(fdf, 1, 1, 0, 1, 0, nullptr), 1);
  FDFAnnots *annots = e->FDF_GetAnnots(fdf);
  ASSERT_NE(annots, nullptr);
  EXPECT_GT(e->FDF_ImportAnnot(annots->getAnnot(0), 1, 1, 0), 0); // merged into the one of that name
  EXPECT_EQ(e->FDF_ImportAnnot(nullptr, 0, 0, 0), 0);
  DiDAZAnnotManager *am = e->GetAnnotManager();
  ASSERT_EQ(am->LockAnnotsInPage(1), 2); // the widget and the note
  EXPECT_GE(am->FindAnnotByName("imported", 1), 0);
  am->UnlockAnnotsInPage();

  // Exported back: every field and the page's note.
  const int w = e->FDF_CreateWriter(nullptr, nullptr, nullptr);
  EXPECT_EQ(e->FDF_ExportFields(w), 1);
  EXPECT_EQ(e->FDF_ExportAnnotsInPage(w, 1, nullptr, 0, 1, 1, nullptr), 1);
  const int stream = e->FDF_Save(w, nullptr);
  const int back = openBytes(e, readHandle(e, stream), 0);
  ASSERT_GE(back, 1000);
  ASSERT_NE(e->FDF_GetFields(back), nullptr);
  ASSERT_EQ(e->FDF_GetFields(back)->getNumFields(), 1);
  EXPECT_EQ(text(e->FDF_GetFields(back)->getField(0)->getValue()), "new");
  ASSERT_NE(e->FDF_GetAnnots(back), nullptr);
  ASSERT_EQ(e->FDF_GetAnnots(back)->getNumAnnots(), 1);
  EXPECT_EQ(text(e->FDF_GetAnnots(back)->getAnnot(0)->getName()), "imported");
  for (int h : {fdf, back}) EXPECT_EQ(e->FDF_Close(h), 1);
  EXPECT_EQ(e->FDF_FreeWriter(w), 1);
  EXPECT_EQ(e->Stream_Delete(stream), 1);
}

// An annotation merged in under a widget's name replaces the widget in
// memory: its field takes the new one, never keeping the freed one.
TEST(FdfHandles, ReplacedWidgetStaysWithItsField) {
  Engine e;
  ASSERT_EQ(e.open(PdfBuilder::documentWith(
                1, "/AcroForm << /Fields [20 0 R] >>",
                {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [20 0 R] >>"},
                 {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (old) /NM (w) /Rect [10 10 90 30] "
                      "/P 3 0 R >>"}})),
            1);
  const int fdf = openBytes(
      e, fdfOf("/Annots[2 0 R]", {{2, "<</Type/Annot/Subtype/Widget/Rect[10 10 120 30]/Page 0/NM(w)/F 4>>"}}), 0);
  ASSERT_GE(fdf, 1000);
  EXPECT_EQ(e->FDF_ImportAnnots(fdf, 1, 1, 1, 1, 0, nullptr), 1);
  EXPECT_EQ(facadetest::fieldWidgets(*e), (std::vector<std::vector<int>>{{20}}));
  DiDAZFormManager *forms = e->GetFormManager();
  const int field = forms->Field_Find(L"name");
  ASSERT_GE(field, 0);
  // Drawn anew through the widget the field holds.
  EXPECT_EQ(forms->Field_SetValue(field, L"new"), 1);
  EXPECT_EQ(text(std::unique_ptr<GString>(forms->Field_GetValue(field)).get()), "new");
  EXPECT_EQ(e->FDF_Close(fdf), 1);
}

} // namespace
