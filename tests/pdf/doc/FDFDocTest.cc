// The FDF reader: headers, identifiers, field full names and values,
// annotations, and damaged files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// An FDF file: object 1 is the root; fdf holds the /FDF entries.
std::string fdfFile(const std::string &fdf, const std::map<int, std::string> &objs = {},
                    const std::string &header = "%FDF-1.2") {
  PdfBuilder b;
  // Object 1 is taken by the root, so objs has to use other numbers. The fdf text is pasted in as
  // it stands and must be valid dictionary entries.
  b.addObject("<< /FDF << " + fdf + " >> >>", 1);
  for (const auto &[num, body] : objs) b.addObject(body, num);
  std::string file = b.finishClassic("/Root 1 0 R");
  // The builder writes "%PDF-1.7"; the table's offsets stay right when the
  // header keeps its length.
  std::string h = header;
  // Shorter headers are padded and longer ones cut: "%FDF-a" becomes eight bytes with two trailing
  // spaces.
  h.resize(8, ' ');
  return file.replace(0, 8, h);
}

// Opens from memory, without a file name; the tests that need a real path construct FDFDoc
// themselves.
std::unique_ptr<FDFDoc> openFDF(const std::string &data) {
  return std::make_unique<FDFDoc>(zztest::memStream(data), nullptr);
}

// A UTF-16 full name in plain text ("a.b").
std::string plain(GString *utf16) {
  std::string s;
  const char *p = utf16->getCString();
  // The name must start with the big-endian byte order mark FE FF. The masks are needed because
  // char may be signed, which would make 0xfe compare as a negative number.
  if (utf16->getLength() < 2 || (p[0] & 0xff) != 0xfe || (p[1] & 0xff) != 0xff) return "?";
  // Takes the low byte of each two-byte unit, or '#' when the high byte is not zero. FE FF 00 61
  // 00 2E 00 62 gives "a.b"; an odd last byte is ignored.
  for (int i = 2; i + 1 < utf16->getLength(); i += 2) s += p[i] ? '#' : p[i + 1];
  return s;
}

// Joins "name=value" pairs with spaces in the order the reader lists them; a document without
// fields gives "". The value is used without a null check, so a field whose /V is not a string,
// such as /Yes, has to return an empty string.
std::string fieldList(FDFDoc *doc) {
  std::string s;
  FDFFields *f = doc->getFields();
  for (int i = 0; f && i < f->getNumFields(); ++i) {
    s += (i ? " " : "") + plain(f->getField(i)->getFullName()) + "=" + f->getField(i)->getValue()->getCString();
  }
  return s;
}

TEST(FDF, HeaderVersions) {
  struct Case {
    const char *header;
    double version;
    const char *warning;
  };
  // Neither a bad version nor a foreign header stops the file from opening. A version that is not
  // a number reads as 0, and 1.2, being below 1.7, draws no warning.
  const Case cases[] = {
      {"%FDF-1.2", 1.2, nullptr},
      {"%FDF-2.0", 2.0, "FDF version 2.0 -- this reader supports version 1.7 (continuing anyway)"},
      {"%FDF-a", 0, "FDF version a -- this reader supports version 1.7 (continuing anyway)"},
      {"%PDF-1.2", 0, "May not be a FDF file (continuing anyway)"},
  };
  for (const Case &c : cases) {
    ErrorCapture ec;
    auto doc = openFDF(fdfFile("/F (doc.pdf)", {}, c.header));
    EXPECT_TRUE(doc->isOk()) << c.header;
    EXPECT_DOUBLE_EQ(doc->getVersion(), c.version) << c.header;
    if (c.warning) {
      EXPECT_TRUE(ec.has(c.warning)) << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << ec.all();
    }
    EXPECT_EQ(std::string(doc->getPDFFileName()->getCString()), "doc.pdf");
  }
}

TEST(FDF, HeaderAfterJunk) {
  ErrorCapture ec;
  // The junk moves the objects 100 bytes past the offsets in the table, so the reader has to count
  // from the header. The empty error list shows that it does so without complaint.
  auto doc = openFDF(std::string(100, 'j') + fdfFile("/UF (u.pdf) /F (f.pdf) /ID [<01AB> <FF00>]"));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(ec.count(), 0u) << ec.all();
  EXPECT_EQ(std::string(doc->getPDFFileName()->getCString()), "u.pdf");
  // Identifiers come back as lower-case hex text, not as raw bytes: <01AB> is "01ab".
  EXPECT_EQ(std::string(doc->getPermanentID()->getCString()), "01ab");
  EXPECT_EQ(std::string(doc->getChangingID()->getCString()), "ff00");
}

TEST(FDF, Identifiers) {
  struct Case {
    const char *fdf;
    const char *perm;
    const char *changing;
  };
  // The array must have exactly two elements: three give no identifier at all, while a second
  // element of the wrong type loses only the changing one.
  const Case cases[] = {
      {"/ID [<00> 5]", "00", nullptr},
      {"/ID [<00> <01> <02>]", nullptr, nullptr},
      {"/ID (x)", nullptr, nullptr},
      {"/F 5", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    auto doc = openFDF(fdfFile(c.fdf));
    ASSERT_TRUE(doc->isOk());
    // A dash stands for null, since std::string cannot be built from a null pointer.
    std::string perm = doc->getPermanentID() ? doc->getPermanentID()->getCString() : "-";
    EXPECT_EQ(perm, c.perm ? c.perm : "-") << c.fdf;
    EXPECT_EQ(doc->getChangingID() != nullptr, c.changing != nullptr) << c.fdf;
    EXPECT_EQ(doc->getPDFFileName(), nullptr);
  }
}

TEST(FDF, FieldFullNamesAndValues) {
  // Field a yields a.b and a.c, e with its empty Kids yields nothing, and the unnamed parent
  // yields plain x. Object 11 leads to 12, whose kid 11 is skipped as already seen, so that only
  // 13 is added, as top.loop.end.
  auto doc = openFDF(fdfFile("/Fields [<< /T (a) /Kids [<< /T (b) /V (1) >> 10 0 R] >> << /T (e) /Kids [] >> "
                             "<< /T <FEFF00E9> /V /Yes >> << /T () /Kids [<< /T (x) /V (2) >>] >> 11 0 R]",
                             {{10, "<< /T (c) /V (3) >>"},
                              {11, "<< /T (top) /Kids [12 0 R] >>"},
                              {12, "<< /T (loop) /Kids [11 0 R 13 0 R] >>"},
                              {13, "<< /T (end) /V (4) >>"}}));
  ASSERT_TRUE(doc->isOk());
  // A field without a partial name adds nothing to its kids' names; a Kids
  // cycle ends at the field seen before.
  EXPECT_EQ(fieldList(doc.get()), "a.b=1 a.c=3 \xe9= x=2 top.loop.end=4");
  FDFFields *f = doc->getFields();
  // The length is passed because the text holds zero bytes. In such a literal \0 must not be
  // followed by an octal digit, which would become part of the escape.
  GString ac("\xfe\xff\0a\0.\0c", 8);
  EXPECT_EQ(f->findField(&ac), 1);
  GString none("\xfe\xff\0z", 4);
  EXPECT_EQ(f->findField(&none), -1);
  // Five fields are listed, so 9 is past the end and gives null.
  EXPECT_EQ(f->getField(9), nullptr);
}

TEST(FDF, Annotations) {
  ErrorCapture ec;
  auto doc =
      openFDF(fdfFile("/Annots [10 0 R << /Subtype /Square /Rect [0 0 5 5] /NM (direct) >> 11 0 R 12 0 R 13 0 R]",
                      {{10, "<< /Subtype /Text /Rect [100 200 50 20] /Page 0 /NM (n1) /IRT (n0) /F 4 >>"},
                       {11, "<< /Rect [0 0 1 1] >>"},
                       {12, "<< /Subtype /Ink /Rect [0 0 1] >>"},
                       {13, "<< /Subtype /Circle /Rect [0 (x) 1 1] >>"}}));
  ASSERT_TRUE(doc->isOk());
  FDFAnnots *a = doc->getAnnots();
  ASSERT_NE(a, nullptr);
  // Two of the five entries are dropped: 11 has no /Subtype and 12 has a /Rect of three numbers.
  // Object 13 stays, its string coordinate read as 0.
  ASSERT_EQ(a->getNumAnnots(), 3);
  FDFAnnot *t = a->getAnnot(0);
  EXPECT_EQ(std::string(t->getSubtype()->getCString()), "Text");
  // The corners may come in either order: [100 200 50 20] is sorted into 50, 20, 100, 200.
  EXPECT_EQ(t->getXMin(), 50);
  EXPECT_EQ(t->getYMin(), 20);
  EXPECT_EQ(t->getXMax(), 100);
  EXPECT_EQ(t->getYMax(), 200);
  // /Page counts from 0 in the file and from 1 here, which leaves 0 free to mean that no page was
  // given, as for the direct annotation below.
  EXPECT_EQ(t->getPage(), 1);
  EXPECT_EQ(t->getFlags(), 4);
  EXPECT_EQ(std::string(t->getReplyTo()->getCString()), "n0");
  EXPECT_EQ(t->getRef().num, 10);
  Object obj;
  EXPECT_TRUE(t->getObject(&obj)->isDict());

  FDFAnnot *d = a->getAnnot(1);
  // An annotation written inside the array has no object number, so its reference is -1 and there
  // is no object to fetch.
  EXPECT_EQ(d->getRef().num, -1);
  EXPECT_EQ(d->getPage(), 0);
  EXPECT_TRUE(d->getObject(&obj)->isNull());
  EXPECT_EQ(a->getAnnot(2)->getYMin(), 0);

  EXPECT_EQ(a->findAnnot("n1"), t);
  EXPECT_EQ(a->findAnnot("none"), nullptr);
  // This annotation has no /NM, and matching it against a name must answer 0 rather than read a
  // null name.
  EXPECT_EQ(a->getAnnot(2)->match("x"), 0);
  // Generation -1 matches any generation; otherwise it has to be equal, and object 10 has
  // generation 0.
  Ref any = {10, -1}, wrong = {10, 1};
  EXPECT_EQ(a->findAnnot(&any), t);
  EXPECT_EQ(a->findAnnot(&wrong), nullptr);
  // Two rectangles are malformed, in 12 and 13, but the message may appear only once.
  EXPECT_EQ(ec.count("Bad bounding box for annotation"), 1);
}

TEST(FDF, DamagedAndMissingFiles) {
  {
    ErrorCapture ec;
    zztest::TempDir tmp;
    FDFDoc doc(new GString(tmp.file("absent.fdf").c_str()), nullptr);
    EXPECT_FALSE(doc.isOk());
    EXPECT_EQ(doc.getErrorCode(), 1);
    EXPECT_TRUE(ec.contains("Couldn't open file"));
  }
  {
    ErrorCapture ec;
    // The header is good but there is no xref table. Only a nonzero code is asked for, not a
    // particular one.
    auto doc = openFDF("%FDF-1.2\nnothing here at all\n");
    EXPECT_FALSE(doc->isOk());
    EXPECT_NE(doc->getErrorCode(), 0);
    EXPECT_TRUE(ec.has("Couldn't read xref table"));
  }
  {
    PdfBuilder b;
    b.addObject("<< /NotFDF 1 >>", 1);
    std::string file = b.finishClassic("/Root 1 0 R");
    // Five bytes replace five, so the offsets in the table still hold.
    auto doc = openFDF(file.replace(0, 5, "%FDF-"));
    // A root without /FDF still opens. Its fields and annotations are null rather than empty
    // lists, so callers must check before using them.
    EXPECT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getFields(), nullptr);
    EXPECT_EQ(doc->getAnnots(), nullptr);
  }
  {
    // Declared before the document, so the directory outlives it.
    zztest::TempDir tmp;
    std::string path = tmp.write("ok.fdf", fdfFile("/Fields [<< /T (f) /V (v) >>]"));
    FDFDoc doc(new GString(path.c_str()), nullptr);
    ASSERT_TRUE(doc.isOk());
    EXPECT_EQ(std::string(doc.getFileName()->getCString()), path);
    EXPECT_EQ(fieldList(&doc), "f=v");
    std::mutex m;
    doc.setMutex(&m);
    doc.Lock();
    EXPECT_FALSE(m.try_lock());
    doc.Unlock();
  }
}

} // namespace
