// Named destinations and attachments: lookups in /Dests and the name trees,
// the attachment list from the /EmbeddedFiles tree and from FileAttachment
// annotations, saving an attachment, and damaged trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

std::unique_ptr<PDFDoc> openDoc(const std::string &data) { return std::make_unique<PDFDoc>(zztest::memStream(data)); }

// The entries go into the catalog as they stand. Object 2 is the page tree root and the pages
// start at 3, which is why destinations below name 3 0 R to 5 0 R. An entry in objs under one of
// those numbers supplies that page itself; other objects are numbered from 20 to keep clear of
// them.
std::unique_ptr<PDFDoc> docWith(const std::string &catalogEntries, const std::map<int, std::string> &objs = {},
                                int pages = 3) {
  return openDoc(PdfBuilder::documentWith(pages, catalogEntries, objs));
}

// "page N kind" or "page (ref) kind", or "-" for no destination.
std::string describe(LinkDest *d) {
  if (!d) return "-";
  // A destination holds either a page reference, shown as "3R", or a page number, shown as "3".
  // The kind is printed as its enum value, for example 0 for /XYZ, 1 for /Fit and 5 for /FitB, so
  // renumbering the enum breaks the expected strings.
  std::string s = d->isPageRef() ? std::to_string(d->getPageRef().num) + "R" : std::to_string(d->getPageNum());
  return s + " " + std::to_string(d->getKind());
}

// The caller owns the destination that the catalog returns, so it is deleted here; a null result
// becomes "-" and deleting it does nothing.
std::string findDest(Catalog *cat, const char *name) {
  GString n(name);
  LinkDest *d = cat->findDest(&n);
  std::string s = describe(d);
  delete d;
  return s;
}

// Writes "name=description" joined by semicolons, leaving out the equals sign when there is no
// description.
std::string attachments(Catalog *cat) {
  std::string s;
  for (int i = 0; i < cat->getNumEmbeddedFiles(); ++i) {
    if (i) s += ";";
    s += cat->getEmbeddedFileName(i)->getCString();
    if (GString *d = cat->getEmbeddedFileDesc(i)) s += std::string("=") + d->getCString();
  }
  return s;
}

TEST(NamedDests, LookupsInDestsAndTheNameTree) {
  ErrorCapture ec;
  // The nodes carry no /Limits and the names in 20 are out of order, so the search cannot rely on
  // either.
  auto doc = docWith("/Dests << /a [3 0 R /Fit] /b << /D [4 0 R /XYZ 0 0 null] >> /n 5 >> "
                     "/Names << /Dests << /Kids [20 0 R 21 0 R] >> >>",
                     {{20, "<< /Names [(x) [0 /Fit] (a) [2 /Fit]] >>"},
                      {21, "<< /Kids [22 0 R] /Names [(y) [1 /Fit]] >>"},
                      {22, "<< /Names [(z) << /D [5 0 R /FitH 10] >> (bad) (text) (short) [3 0 R]] >>"}});
  Catalog *cat = doc->getCatalog();
  struct {
    const char *name;
    const char *dest;
  } cases[] = {
      {"a", "3R 1"}, // /Dests wins over the tree
      {"b", "4R 0"}, // a dictionary stands for its /D array
      {"x", "1 1"},  // from the tree; page index 0 is page 1
      {"y", "2 1"},  // a node with /Names is not searched through its /Kids
      {"z", "-"},    // ... so z, below such a node, is not found
      {"n", "-"},    // a number
      {"bad", "-"},  // not in the tree's searched part
      {"nope", "-"},
  };
  for (const auto &c : cases) EXPECT_EQ(findDest(cat, c.name), c.dest) << c.name;
  // Only n, found in /Dests with a number as its value, is reported. Names that are not found stay
  // silent.
  EXPECT_EQ(ec.count("Bad named destination value"), 1);
}

TEST(NamedDests, ValuesOfTheTree) {
  ErrorCapture ec;
  // The name ok comes last and out of order, after three bad values, so it is found only if the
  // search neither needs sorted names nor stops at a bad neighbour.
  auto doc = docWith(
      "/Names << /Dests << /Names [(num) 7 (dict) << /D 8 >> (short) [3 0 R] (ok) << /D [3 0 R /FitB] >>] >> >>");
  Catalog *cat = doc->getCatalog();
  EXPECT_EQ(findDest(cat, "num"), "-");
  EXPECT_EQ(findDest(cat, "dict"), "-");
  EXPECT_EQ(findDest(cat, "short"), "-");
  EXPECT_EQ(findDest(cat, "ok"), "3R 5");
  // One for the bare number 7 and one for the dictionary whose /D is 8. The array without a kind
  // gets the other message, counted next.
  EXPECT_EQ(ec.count("Bad named destination value"), 2);
  EXPECT_EQ(ec.count("Annotation destination array is too short"), 1);
}

TEST(NamedDests, CyclesInTheTreeEnd) {
  // Both nodes list themselves and each other. A search that did not remember its nodes would
  // never return, so a failure here is a hang or a crash.
  auto doc =
      docWith("/Names << /Dests 20 0 R >>", {{20, "<< /Kids [21 0 R 20 0 R] >>"}, {21, "<< /Kids [20 0 R 21 0 R] >>"}});
  EXPECT_EQ(findDest(doc->getCatalog(), "q"), "-");
}

TEST(Attachments, NameTreeAndFileEntries) {
  std::string ef = "/EF << /F 30 0 R >>";
  // The 5 in object 21 stands where a string key belongs. Its file entry has no name of its own
  // either, so it is listed as "?". k5 has no /EF and k6 holds its /F directly instead of by
  // reference, so neither is listed.
  auto doc = docWith("/Names << /EmbeddedFiles << /Kids [20 0 R 21 0 R] /Names [(ignored) << " + ef + " >>] >> >>",
                     {{20, "<< /Names [(k1) << /UF (u.txt) /F (f.txt) /Desc (first) " + ef +
                               " >> (k2) << /F (f2.txt) " + ef + " >>] >>"},
                      {21, "<< /Names [(k3) << " + ef + " >> 5 << " + ef +
                               " >> (k5) << /F (noef.txt) >> (k6) << /EF << /F << /Length 0 >> >> >>] >>"},
                      {30, PdfBuilder::streamBody("/Type /EmbeddedFile", "hello")}});
  Catalog *cat = doc->getCatalog();
  // /Kids wins over /Names; /UF over /F over the key; no name at all is "?";
  // a file entry without a referenced /EF /F stream is left out.
  EXPECT_EQ(attachments(cat), "u.txt=first;f2.txt;k3;?");
  // Four files are listed, so index 4 is the first one past the end; negative indexes are refused
  // as well.
  EXPECT_EQ(cat->getEmbeddedFileName(4), nullptr);
  EXPECT_EQ(cat->getEmbeddedFileDesc(-1), nullptr);
  Object s;
  ASSERT_NE(cat->getEmbeddedFileStreamObj(0, &s), nullptr);
  EXPECT_TRUE(s.isStream());
  // A bad index returns null and also resets the object, so the stream fetched just before is not
  // mistaken for the answer.
  EXPECT_EQ(cat->getEmbeddedFileStreamObj(9, &s), nullptr);
  EXPECT_TRUE(s.isNone());
}

TEST(Attachments, TreeCyclesEnd) {
  auto doc = docWith("/Names << /EmbeddedFiles 20 0 R >>", {{20, "<< /Kids [21 0 R 20 0 R] >>"},
                                                            {21, "<< /Kids [20 0 R 22 0 R] >>"},
                                                            {22, "<< /Names [(a) << /EF << /F 30 0 R >> >>] >>"},
                                                            {30, PdfBuilder::streamBody("", "x")}});
  // Object 22 is reached once through 21; the links back to 20 must neither loop nor list the file
  // again.
  EXPECT_EQ(attachments(doc->getCatalog()), "a");
}

TEST(Attachments, FromFileAttachmentAnnotations) {
  std::string fs = "/FS << /F (annot.bin) /EF << /F 30 0 R >> >>";
  auto doc =
      docWith("", {{3, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R 21 0 R 22 0 R] >>"},
                   {4, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R 23 0 R] >>"},
                   {20, "<< /Subtype /FileAttachment " + fs + " >>"},
                   {21, "<< /Subtype /Text " + fs + " >>"},
                   {22, "<< /Subtype /FileAttachment /Contents (named by contents) /FS << /EF << /F 30 0 R >> >> >>"},
                   {23, "<< /Subtype /FileAttachment /FS (plain) >>"},
                   {30, PdfBuilder::streamBody("", "data")}});
  Catalog *cat = doc->getCatalog();
  // Opening the document does not collect annotations; they join the same list once
  // readFileAttachmentAnnots is called.
  EXPECT_EQ(cat->getNumEmbeddedFiles(), 0);
  XRef *xref = doc->getXRef();
  // One flag per object number, zero for not yet visited, so the array has to be as long as the
  // number of objects.
  std::vector<char> visited(static_cast<size_t>(xref->getNumObjects()), 0);
  Object pages;
  // Passed as a reference, not as the fetched dictionary, because visited nodes are told apart by
  // object number.
  pages.initRef(2, 0);
  // Page 3 adds 20 and 22 and skips 21, which is a /Text annotation. Page 4 adds 20 again and
  // skips 23, whose /FS is a plain string without a stream.
  cat->readFileAttachmentAnnots(&pages, visited.data(), xref->getNumObjects());
  // Each annotation is listed as often as pages name it.
  EXPECT_EQ(attachments(cat), "annot.bin;named by contents;annot.bin");
  // Visited pages are not read again.
  cat->readFileAttachmentAnnots(&pages, visited.data(), xref->getNumObjects());
  EXPECT_EQ(cat->getNumEmbeddedFiles(), 3);
}

TEST(Attachments, ObjectsBeyondTheVisitedArrayAreReadOnce) {
  // A page tree whose kids name each other twice over; the array covers
  // none of them.
  auto doc = docWith("", {{20, "<< /Kids [21 0 R 20 0 R 21 0 R] >>"},
                          {21, "<< /Kids [20 0 R 22 0 R] >>"},
                          {22, "<< /Type /Page /Annots [23 0 R] >>"},
                          {23, "<< /Subtype /FileAttachment /FS << /F (a) /EF << /F 30 0 R >> >> >>"},
                          {30, PdfBuilder::streamBody("", "x")}});
  // Four flags cover objects 0 to 3, while the tree uses 20 to 23. The walk must not index past
  // the array, yet it has to end and count the file once although 21 is listed twice.
  char visited[4] = {0, 0, 0, 0};
  Object node;
  node.initRef(20, 0);
  doc->getCatalog()->readFileAttachmentAnnots(&node, visited, 4);
  EXPECT_EQ(doc->getCatalog()->getNumEmbeddedFiles(), 1);
  // A direct node and no array at all.
  Object direct;
  // The fetched page is a dictionary without a number of its own, so it cannot be marked as
  // visited. Reading it adds the file once more, which shows that nothing is remembered from the
  // earlier call.
  doc->getXRef()->fetch(22, 0, &direct);
  int before = doc->getCatalog()->getNumEmbeddedFiles();
  doc->getCatalog()->readFileAttachmentAnnots(&direct, nullptr, 0);
  EXPECT_EQ(doc->getCatalog()->getNumEmbeddedFiles(), before + 1);
}

TEST(Attachments, SavedToAFile) {
  std::string payload(70000, '\0');
  // Because 7 is odd, i * 7 runs through all 256 byte values, including zero, line ends and 0xff.
  // A text-mode write or a stop at a zero byte would show. At 70000 bytes the payload also exceeds
  // 64 KiB.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  auto doc = docWith("/Names << /EmbeddedFiles << /Names [(a) << /F (a.bin) /EF << /F 30 0 R >> >> (b) << /F (b) /EF "
                     "<< /F 31 0 R >> >>] >> >>",
                     {{30, PdfBuilder::streamBody("", payload)}, {31, "(not a stream)"}});
  zztest::TempDir tmp;
  std::string path = tmp.file("out.bin");
  EXPECT_EQ(doc->saveEmbeddedFile(0, path.c_str()), 1);
  // Binary mode keeps the platform from translating line ends in the comparison.
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), payload);

  ErrorCapture ec;
  // Entry 1 does have a referenced /EF /F, but object 31 is a string, so the failure shows only
  // when the object is fetched.
  EXPECT_EQ(doc->saveEmbeddedFile(1, tmp.file("b").c_str()), 0); // no stream
  EXPECT_EQ(doc->saveEmbeddedFile(5, tmp.file("c").c_str()), 0);
  EXPECT_EQ(doc->saveEmbeddedFile(0, tmp.file("missing/dir/x").c_str()), 0);
  EXPECT_TRUE(ec.contains("Couldn't open file"));
}

TEST(Attachments, AFailedWriteIsReported) {
  // On Linux this device opens normally and fails each write as if the disk were full; elsewhere
  // the test is skipped.
  FILE *full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "/dev/full is absent";
  // A hundred bytes usually fit in the stdio buffer, so the error may surface only when that is
  // flushed. A save that checked nothing but its write calls could report success.
  auto doc = docWith("/Names << /EmbeddedFiles << /Names [(a) << /F (a) /EF << /F 30 0 R >> >>] >> >>",
                     {{30, PdfBuilder::streamBody("", std::string(100, 'x'))}});
  ErrorCapture ec;
  // Writes to a file the caller opened and still has to close, so the failure must be noticed
  // before the call returns.
  EXPECT_EQ(doc->saveEmbeddedFile2(0, full), 0);
  std::fclose(full);
  EXPECT_EQ(doc->saveEmbeddedFile(0, "/dev/full"), 0);
  EXPECT_GT(ec.count(), 0u);
}

} // namespace
