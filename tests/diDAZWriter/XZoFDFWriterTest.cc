// The FDF writer: the template written as it is, field trees built from
// dotted names, identifiers, annotations as objects of their own, and
// everything read back through the FDF reader.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// Each call gives the writer a new buffer, so a second call returns one complete file and not two
// joined together. The string is built with its length because the header holds binary bytes. The
// result of Write, 0 on success, goes to code if the caller wants it.
std::string written(XZoFDFWriter &w, int *code = nullptr) {
  w.SetBuffer(new XBuffer(0u, 4096u));
  const int r = w.Write();
  if (code) *code = r;
  XBuffer *b = w.GetBuffer();
  return std::string(static_cast<const char *>(b->GetData()), b->GetLength());
}

std::unique_ptr<FDFDoc> readBack(const std::string &bytes) {
  auto doc = std::make_unique<FDFDoc>(zztest::memStream(bytes), nullptr);
  // ASSERT_TRUE cannot be used in a function that returns a value. A bad document therefore fails
  // the test but is still returned to the caller.
  EXPECT_TRUE(doc->isOk());
  return doc;
}

// A full name read back, in UTF-8 for the tests ("?" for a bad one).
std::string utf8Name(GString *utf16) {
  const unsigned char *p = (const unsigned char *)utf16->getCString();
  const int n = utf16->getLength();
  // Full names must start with the UTF-16BE byte order mark, FE FF. Anything shorter or without it
  // becomes "?", which makes the comparison in the test fail visibly.
  if (n < 2 || p[0] != 0xfe || p[1] != 0xff) return "?";
  std::string out;
  for (int i = 2; i + 1 < n; i += 2) {
    const unsigned u = (unsigned)p[i] << 8 | p[i + 1];
    // Each 16-bit unit is encoded by itself, in one byte below 0x80, two below 0x800 and three
    // otherwise. For example 0x540D becomes E5 90 8D.
    if (u < 0x80) {
      out += (char)u;
    } else if (u < 0x800) {
      out += (char)(0xc0 | u >> 6);
      out += (char)(0x80 | (u & 0x3f));
    } else {
      out += (char)(0xe0 | u >> 12);
      out += (char)(0x80 | ((u >> 6) & 0x3f));
      out += (char)(0x80 | (u & 0x3f));
    }
  }
  return out;
}

std::string fieldList(FDFDoc *doc) {
  std::string s;
  FDFFields *f = doc->getFields();
  // The reader returns null when the file has no fields, and the list is then empty. Names are
  // converted to UTF-8, but values are added as the reader gives them, byte order mark included.
  for (int i = 0; f && i < f->getNumFields(); ++i) {
    s += (i ? " " : "") + utf8Name(f->getField(i)->getFullName()) + "=" + f->getField(i)->getValue()->getCString();
  }
  return s;
}

TEST(FDFWriter, NothingAdded) {
  XZoFDFWriter w(nullptr);
  ASSERT_NE(w.GetDoc(), nullptr);
  EXPECT_DOUBLE_EQ(w.GetVersion(), 1.4);
  EXPECT_EQ(w.GetNumPDObj(), 1);
  int code = -1;
  const std::string bytes = written(w, &code);
  EXPECT_EQ(code, 0);
  const std::string head = "%FDF-1.4\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\n<</FDF<</ID[<";
  // This has to be an ASSERT, since the identifier is cut out at a fixed position right behind the
  // head.
  ASSERT_EQ(bytes.compare(0, head.size(), head), 0) << bytes;
  // One random identifier for both.
  const std::string id = bytes.substr(head.size(), 32);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(bytes.substr(head.size() + 32),
            "><" + id + ">]>>/Type/Catalog>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n");
  EXPECT_EQ(bytes.find("xref"), std::string::npos);
  auto doc = readBack(bytes);
  EXPECT_EQ(doc->getPermanentID()->cmp(doc->getChangingID()), 0);
  EXPECT_EQ(doc->getFields(), nullptr);
  // Writing again gives the same identifiers.
  EXPECT_EQ(written(w), bytes);
}

TEST(FDFWriter, FieldTrees) {
  XZoFDFWriter w(nullptr);
  // Names are split at the dots, and parts that already exist are reused: a.b.c and a.b.d share a
  // and b. The second "x" finds the first one's node, so /T(x) occurs once in the output.
  const struct {
    const wchar_t *name;
    const wchar_t *value;
  } adds[] = {
      {L"a.b.c", L"1"},
      {L"a.b.d", L"2"},
      {L"x", L"3"},
      {L"x", L"4"},
      // x gets kids; its own value is no longer a leaf's.
      {L"x.y", L"5"},
      // A trailing dot: a kid with an empty name below t.
      {L"t.", L"6"},
      {L"Ab", L"7"}, // names are compared case for case
      {L"\u540d\u524d.\u30d5\u30a3\u30fc\u30eb\u30c9", L"\u5024"},
  };
  for (const auto &a : adds) EXPECT_EQ(w.AddField(a.name, a.value), 1);
  w.SetPDFFileName(L"form\u00e9.pdf");
  // The digits are given in lower case, written in upper case and read back in lower case, so the
  // checks on the file and on the reader differ.
  ASSERT_EQ(w.SetDocID("00112233445566778899aabbccddeeff"), 1);
  ASSERT_EQ(w.SetInstanceID("FFEEDDCCBBAA99887766554433221100"), 1);
  const std::string bytes = written(w);
  // Shared heads are one node each.
  EXPECT_EQ(wtest::occurrences(bytes, "/T(a)"), 1);
  EXPECT_EQ(wtest::occurrences(bytes, "/T(b)"), 1);
  EXPECT_EQ(wtest::occurrences(bytes, "/T(x)"), 1);
  EXPECT_NE(bytes.find("/ID[<00112233445566778899AABBCCDDEEFF><FFEEDDCCBBAA99887766554433221100>]"), std::string::npos);
  auto doc = readBack(bytes);
  // The Japanese value comes back as UTF-16BE with its mark: FE FF and then 50 24 for U+5024. The
  // accented file name fits one byte per character and has no mark. The empty last part of "t."
  // leaves no dot in the name read back.
  EXPECT_EQ(fieldList(doc.get()), "a.b.c=1 a.b.d=2 x.y=5 t=6 Ab=7 \u540d\u524d.\u30d5\u30a3\u30fc\u30eb\u30c9=\xfe\xff"
                                  "\x50\x24");
  EXPECT_STREQ(doc->getPermanentID()->getCString(), "00112233445566778899aabbccddeeff");
  EXPECT_STREQ(doc->getChangingID()->getCString(), "ffeeddccbbaa99887766554433221100");
  EXPECT_STREQ(doc->getPDFFileName()->getCString(), "form\xe9.pdf");
}

TEST(FDFWriter, IdentifiersAreHexDigitsOnly) {
  zztest::ErrorCapture errors;
  XZoFDFWriter w(nullptr);
  // The identifier goes between angle brackets in the file, so a ">" in it would end the string
  // early. One wrong character refuses the whole text: the call returns 0, reports an error and
  // leaves the identifier to be made at random.
  EXPECT_EQ(w.SetDocID("abc>]/Evil 1 0 R"), 0);
  EXPECT_EQ(w.SetInstanceID("not hex"), 0);
  EXPECT_EQ(errors.count(), 2u);
  std::string bytes = written(w);
  EXPECT_EQ(bytes.find("Evil"), std::string::npos);
  EXPECT_EQ(readBack(bytes)->getPermanentID()->getLength(), 32);
  // Only one given: the other is random.
  XZoFDFWriter one(nullptr);
  // Four digits are enough, so an identifier need not have the 32 digits of a random one.
  EXPECT_EQ(one.SetDocID("0a0b"), 1);
  bytes = written(one);
  auto doc = readBack(bytes);
  EXPECT_STREQ(doc->getPermanentID()->getCString(), "0a0b");
  EXPECT_EQ(doc->getChangingID()->getLength(), 32);
}

TEST(FDFWriter, Annotations) {
  XZoFDFWriter w(nullptr);
  Object a, b, v;
  a.initDict((XRef *)nullptr);
  a.dictSet("Subtype", v.initName("Text"));
  // The file counts pages from 0 and the reader from 1, so this 2 is read back as page 3.
  a.dictSet("Page", v.initInt(2));
  a.dictSet("NM", v.initString(new GString("note")));
  Object rect;
  rect.initArray(nullptr);
  for (int k : {10, 20, 30, 40}) rect.arrayAdd(v.initInt(k));
  a.dictSet("Rect", &rect);
  b.initDict((XRef *)nullptr);
  b.dictSet("Subtype", v.initName("Square"));
  rect.initArray(nullptr);
  for (int k : {0, 0, 5, 5}) rect.arrayAdd(v.initInt(k));
  b.dictSet("Rect", &rect);
  ASSERT_NE(w.AddAnnot(&a), nullptr);
  ASSERT_NE(w.AddAnnot(&b), nullptr);
  EXPECT_EQ(w.AddField(L"f", L"v"), 1);
  const std::string bytes = written(w);
  // The catalog is object 1, so the annotations follow as 2 and 3 in the order they were added.
  // The array holds references to them, not the dictionaries.
  EXPECT_NE(bytes.find("/Annots[2 0 R 3 0 R]"), std::string::npos);
  EXPECT_NE(bytes.find("2 0 obj\n<</Subtype/Text"), std::string::npos);
  EXPECT_NE(bytes.find("3 0 obj\n<</Subtype/Square"), std::string::npos);
  auto doc = readBack(bytes);
  ASSERT_NE(doc->getAnnots(), nullptr);
  ASSERT_EQ(doc->getAnnots()->getNumAnnots(), 2);
  EXPECT_STREQ(doc->getAnnots()->getAnnot(0)->getSubtype()->getCString(), "Text");
  EXPECT_EQ(doc->getAnnots()->getAnnot(0)->getPage(), 3);
  EXPECT_EQ(doc->getAnnots()->getAnnot(0)->getRef().num, 2);
  EXPECT_STREQ(doc->getAnnots()->getAnnot(1)->getSubtype()->getCString(), "Square");
  EXPECT_EQ(fieldList(doc.get()), "f=v");
}

TEST(FDFWriter, WritesWhatItRead) {
  // An FDF file of indirect fields and an annotation with a reference,
  // numbered with a gap.
  PdfBuilder b;
  // Numbers 2 and 5 are not used, so the writer has to cope with gaps when it loads the file.
  b.addObject("<</FDF<</F(x.pdf)/Fields[3 0 R]/Annots[6 0 R]>>/Type/Catalog>>", 1);
  b.addObject("<</T(top)/Kids[4 0 R]>>", 3);
  b.addObject("<</T(kid)/V(old)/Parent 3 0 R>>", 4);
  b.addObject("<</Subtype/Circle/Rect[1 1 2 2]/Popup 7 0 R>>", 6);
  b.addObject("<</Subtype/Popup/Rect[1 1 9 9]/Parent 6 0 R>>", 7);
  std::string fdf = b.finishClassic("/Root 1 0 R");
  // Both headers have eight characters. A replacement of another length would move the objects and
  // make the offsets in the cross-reference table wrong.
  fdf.replace(0, 8, "%FDF-1.2");
  XZoFDFWriter w(nullptr);
  ASSERT_EQ(w.LoadDoc((const unsigned char *)fdf.data(), (int)fdf.size()), 0);
  EXPECT_DOUBLE_EQ(w.GetVersion(), 1.2);
  // This field exists in the loaded file as an indirect kid, so its value is replaced. The next
  // call has to add a second kid to the same loaded parent.
  EXPECT_EQ(w.AddField(L"top.kid", L"new"), 1);
  EXPECT_EQ(w.AddField(L"top.other", L"2"), 1);
  const std::string bytes = written(w);
  EXPECT_EQ(bytes.compare(0, 9, "%FDF-1.2\n"), 0);
  auto doc = readBack(bytes);
  EXPECT_EQ(fieldList(doc.get()), "top.kid=new top.other=2");
  EXPECT_STREQ(doc->getPDFFileName()->getCString(), "x.pdf");
  ASSERT_EQ(doc->getAnnots()->getNumAnnots(), 1);
  Object annot, popup, parent;
  // Follows the annotation to its popup and from there back to the annotation. Both references
  // must still lead to the right objects in the written file.
  doc->getAnnots()->getAnnot(0)->getObject(&annot)->dictLookup("Popup", &popup);
  EXPECT_TRUE(popup.dictLookup("Parent", &parent)->isDict());
}

TEST(FDFWriter, FailuresAndFiles) {
  zztest::ErrorCapture errors;
  zztest::TempDir dir;
  XZoFDFWriter w(nullptr);
  // Without a document the writer stays usable, but the calls below report failure through 0 or
  // null.
  EXPECT_EQ(w.AttachFDFDoc(nullptr), xwriterErrNoDoc);
  EXPECT_EQ(w.AddField(L"a", L"b"), 0);
  EXPECT_EQ(w.GetFDFDict(), nullptr);
  Object annot;
  annot.initDict((XRef *)nullptr);
  EXPECT_EQ(w.AddAnnot(&annot), nullptr);
  // The header is right but there are no objects, so loading has to fail, and adding a field
  // afterwards still returns 0.
  const std::string garbage = "%FDF-1.2\nnothing at all";
  EXPECT_NE(w.LoadDoc((const unsigned char *)garbage.data(), (int)garbage.size()), 0);
  EXPECT_EQ(w.AddField(L"a", L"b"), 0);
  // Objects numbered far apart are refused rather than given a record
  // each.
  PdfBuilder b;
  b.addObject("<</FDF<<>>>>", 1);
  // Two objects are enough to stretch the table to 900001 entries. The count checked below shows
  // that the load was refused before records were made for them.
  b.addObject("null", 900000);
  std::string sparse = b.finishXRefStream("/Root 1 0 R");
  sparse.replace(0, 8, "%FDF-1.2");
  EXPECT_NE(w.LoadDoc((const unsigned char *)sparse.data(), (int)sparse.size()), 0);
  EXPECT_LE(w.GetNumPDObj(), 1);

  XZoFDFWriter ok(nullptr);
  ok.AddField(L"a", L"b");
  const std::string path = dir.file("out.fdf");
  EXPECT_EQ(ok.WriteToFile(path.c_str()), 0);
  EXPECT_EQ(fieldList(readBack(zztest::TempDir::read(path)).get()), "a=b");
  const std::string nowhere = dir.file("no/such/folder/out.fdf");
  EXPECT_EQ(ok.WriteToFile(nowhere.c_str()), xwriterErrOpen);
  // A size of -1 means there is no file: the failed open left nothing behind.
  EXPECT_EQ(wtest::fileSize(nowhere), -1);
}

} // namespace
