// Opening documents: header, damaged tables, encryption refusal, reload.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

std::unique_ptr<PDFDoc> openBytes(const std::string &data) { return std::make_unique<PDFDoc>(zztest::memStream(data)); }

// Swaps the offset after the last "startxref" for 17, leaving all other bytes alone. The keyword
// and its newline are 10 characters, so p + 10 is where the number begins and e is the newline
// that ends it: "startxref\n512\n%%EOF" becomes "startxref\n17\n%%EOF". The input must contain
// that keyword line, since neither search result is checked.
std::string breakStartXref(std::string s) {
  size_t p = s.rfind("startxref\n");
  size_t e = s.find('\n', p + 10);
  return s.substr(0, p + 10) + "17" + s.substr(e);
}

// A file in the per-user temporary folder, removed at the end.
struct TempFile {
  // path stays empty when no temporary file could be made, so a test asserts on it before writing.
  // The handle is closed at once because write() opens the file again by name.
  TempFile() {
    GString *n = nullptr;
    FILE *f = createTempFile("xreftest", 0, &n);
    if (f) fclose(f);
    if (n) {
      path = n->getCString();
      delete n;
    }
  }
  ~TempFile() {
    if (!path.empty()) deleteFile(path.c_str());
  }
  // ASSERT_NE needs a void function and returns only from this one, so the calling test carries on
  // after a failure here. Mode "wb" truncates the existing file in place, which lets a document
  // already open on it see the new bytes at its next reload.
  void write(const std::string &data) const {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  std::string path;
};

TEST(PDFDocOpen, SimpleDocument) {
  ErrorCapture ec;
  auto doc = openBytes(PdfBuilder::simpleDocument(3));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getErrorCode(), 0);
  EXPECT_EQ(doc->getNumPages(), 3);
  EXPECT_DOUBLE_EQ(doc->getPDFVersion(), 1.7);
  ASSERT_NE(doc->getOptionalContent(), nullptr);
  // The document and its xref must hand out the same object, not two equal ones.
  EXPECT_EQ(doc->getXRef()->getOptionalContent(), doc->getOptionalContent());
  EXPECT_NE(doc->getOutline(), nullptr);
  EXPECT_EQ(doc->getSecurityHandler(), nullptr);
  EXPECT_EQ(doc->getEncFilter(), nullptr);
  EXPECT_EQ(doc->requestPage(1), 0);
  EXPECT_EQ(doc->isLinearized(), 0);
  EXPECT_EQ(doc->append(0, nullptr), 1) << "a memory stream cannot be appended to";
  // Checked last, so the silence covers the refused append as well as the opening.
  EXPECT_EQ(ec.count(), 0u);
}

TEST(PDFDocOpen, HeaderVariants) {
  struct Case {
    const char *name;
    std::string prefix;   // bytes before the file
    std::string from, to; // header rewrite
    double version;
    const char *warning;
  } cases[] = {
      {"junk before the header", std::string(300, 'J'), "%PDF-1.7", "%PDF-1.4", 1.4, nullptr},
      {"version 2.0", "", "%PDF-1.7", "%PDF-2.0", 2.0,
       "PDF version 2.0 -- this reader supports version 1.7 (continuing anyway)"},
      {"letters for a version", "", "%PDF-1.7", "%PDF-abc", 0.0, "PDF version abc"},
      {"no header", "", "%PDF-1.7", "%XYZ-1.7", 0.0, "May not be a PDF file (continuing anyway)"},
  };
  for (const Case &c : cases) {
    std::string f = PdfBuilder::simpleDocument(2);
    // Every rewrite is exactly as long as the "%PDF-1.7" it replaces, so the byte offsets in the
    // xref table stay right and a rebuild would not be excused by the edit.
    f.replace(f.find(c.from), c.from.size(), c.to);
    ErrorCapture ec;
    // The 300 junk bytes move every object while the table's offsets stay as written. The file can
    // then open without a repair only if offsets are counted from the header.
    auto doc = openBytes(c.prefix + f);
    ASSERT_TRUE(doc->isOk()) << c.name;
    EXPECT_EQ(doc->getNumPages(), 2) << c.name;
    EXPECT_DOUBLE_EQ(doc->getPDFVersion(), c.version) << c.name;
    if (c.warning) {
      EXPECT_TRUE(ec.contains(c.warning)) << c.name;
    } else {
      // A case without a warning must open in complete silence, not merely without one given
      // message.
      EXPECT_EQ(ec.count(), 0u) << c.name;
    }
    EXPECT_EQ(doc->getXRef()->isRepaired(), 0) << c.name;
  }
}

TEST(PDFDocOpen, DamagedTableIsRebuiltOnce) {
  ErrorCapture ec;
  auto doc = openBytes(breakStartXref(PdfBuilder::simpleDocument(4)));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getNumPages(), 4);
  EXPECT_EQ(doc->getXRef()->isRepaired(), 1);
  size_t warnings = 0;
  for (const auto &m : ec.messages()) {
    // Adds 1 for each message equal to the whole text, so a rebuild that ran or reported twice
    // would give 2.
    warnings += m.text == "PDF file is damaged - attempting to reconstruct xref table...";
  }
  EXPECT_EQ(warnings, 1u);
}

TEST(PDFDocOpen, FileCutBeforeItsXrefOpens) {
  std::string f = PdfBuilder::simpleDocument(3);
  ErrorCapture ec;
  // The leading newline in the search keeps it from matching the tail of "startxref". The + 1
  // keeps that newline, which ends the last object, and drops the table and all that follows it.
  auto doc = openBytes(f.substr(0, f.rfind("\nxref\n") + 1));
  ASSERT_TRUE(doc->isOk()) << ec.all();
  EXPECT_EQ(doc->getNumPages(), 3);
  EXPECT_EQ(doc->getXRef()->isRepaired(), 1);
  EXPECT_EQ(ec.count("PDF file is damaged - attempting to reconstruct xref table..."), 1);
  EXPECT_TRUE(ec.has("No trailer dictionary: object 1 is taken as the catalog"));

  // Nothing that is a catalog: the document cannot open.
  PdfBuilder b;
  // The only object is a page tree node, so the rebuild finds objects but none that can serve as
  // catalog. That gives code 3, where a catalog that is named but unreadable gives 2.
  b.addObject("<< /Type /Pages /Kids [] /Count 0 >>", 1);
  std::string g = b.finishClassic("/Root 1 0 R");
  ErrorCapture ec2;
  auto bad = openBytes(g.substr(0, g.rfind("\nxref\n") + 1));
  EXPECT_FALSE(bad->isOk());
  EXPECT_EQ(bad->getErrorCode(), 3);
  EXPECT_TRUE(ec2.has("Couldn't find trailer dictionary"));
}

TEST(PDFDocOpen, DamagedStreamFileWithObjectStreamsIsRebuilt) {
  PdfBuilder b;
  // Only the catalog is a plain object. The page tree and both pages are compressed, so a count of
  // 2 shows that the rebuild also finds objects held inside object streams.
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addCompressedObject("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", 2);
  b.addCompressedObject("<< /Type /Page /Parent 2 0 R >>", 3);
  b.addCompressedObject("<< /Type /Page /Parent 2 0 R >>", 4);
  ErrorCapture ec;
  auto doc = openBytes(breakStartXref(b.finishXRefStream("/Root 1 0 R")));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getNumPages(), 2);
  EXPECT_TRUE(ec.contains("PDF file is damaged"));
}

// The codes met here are 1 for a file that can't be opened, 2 for an unreadable catalog and 4 for
// refused encryption. The last block sets a code by hand instead.
TEST(PDFDocOpen, FailuresKeepTheirCodes) {
  {
    ErrorCapture ec;
    PDFDoc doc(new GString("/nonexistent/dir/file.pdf"));
    EXPECT_FALSE(doc.isOk());
    EXPECT_EQ(doc.getErrorCode(), 1);
    EXPECT_TRUE(ec.contains("Couldn't open file '/nonexistent/dir/file.pdf'"));
  }
  {
    // The catalog is unreadable even after a rebuild.
    PdfBuilder b;
    b.addObject("(not a catalog)", 1);
    ErrorCapture ec;
    auto doc = openBytes(b.finishClassic("/Root 1 0 R"));
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->getErrorCode(), 2);
    EXPECT_TRUE(ec.contains("Couldn't read page catalog"));
    EXPECT_TRUE(ec.contains("PDF file is damaged"));
    // A failed open leaves neither table nor catalog, so callers must check for null. A failed
    // reload differs: it keeps both objects, but they answer nothing.
    EXPECT_EQ(doc->getXRef(), nullptr);
    EXPECT_EQ(doc->getCatalog(), nullptr);
    EXPECT_EQ(doc->reopenWithPassword(nullptr, nullptr, nullptr, 0), 0) << "only a refused password allows a reopen";
  }
  {
    // No security handler for the /Filter: refused, no rebuild attempt.
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [] /Count 0 >>", 2);
    b.addObject("<< /Filter /NoSuchHandler >>", 3);
    ErrorCapture ec;
    auto doc = openBytes(b.finishClassic("/Root 1 0 R /Encrypt 3 0 R"));
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->getErrorCode(), 4);
    EXPECT_EQ(doc->getEncFilter(), nullptr);
    EXPECT_FALSE(ec.contains("PDF file is damaged"));
  }
  {
    auto doc = openBytes(PdfBuilder::simpleDocument(1));
    EXPECT_EQ(doc->setErrorCode(0), 0);
    EXPECT_TRUE(doc->isOk());
    // A nonzero code marks the xref as bad along with the document, though nothing failed to read.
    EXPECT_EQ(doc->setErrorCode(9), 9);
    EXPECT_FALSE(doc->isOk());
    EXPECT_FALSE(doc->getXRef()->isOk());
  }
}

TEST(PDFDocOpen, HugePageCountOpensWithoutHugeTables) {
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  ErrorCapture ec;
  auto doc = openBytes(b.finishClassic("/Root 1 0 R"));
  // Refusing the file and opening it are both accepted. If it opens, the count must come down from
  // the declared 2000000000 to at most the one page that exists.
  if (doc->isOk()) {
    EXPECT_LE(doc->getNumPages(), 1);
  }
}

TEST(PDFDocOpen, Linearized) {
  PdfBuilder b;
  // Added first despite its number 5, because a linearized file has this dictionary as its first
  // object.
  b.addObject("<< /Linearized 1 /L 1000 >>", 5);
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  auto doc = openBytes(b.finishClassic("/Root 1 0 R"));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->isLinearized(), 1);
}

TEST(PDFDocOpen, ResetFileMovesAMemoryDocumentToItsCopy) {
  // The memory stream and the file hold the same bytes, including 100 of junk, so the switch must
  // carry the header's position over to the new stream.
  std::string f = std::string(100, 'J') + PdfBuilder::simpleDocument(2);
  TempFile tmp;
  ASSERT_FALSE(tmp.path.empty());
  tmp.write(f);
  auto doc = openBytes(f);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->resetFile(nullptr), 0);
  EXPECT_EQ(doc->resetFile("/nonexistent/dir/copy.pdf"), 1);
  // Still no name: neither the null call nor the failed one, which returned 1, moved the document
  // off its memory stream.
  EXPECT_EQ(doc->getFileName(), nullptr);
  EXPECT_EQ(doc->resetFile(tmp.path.c_str()), 0);
  ASSERT_NE(doc->getFileName(), nullptr);
  EXPECT_EQ(doc->getBaseStream()->getKind(), strFile);
  Object o;
  doc->getXRef()->fetch(1, 0, &o);
  EXPECT_TRUE(o.isDict("Catalog")) << "offsets still count from the header";
  // Success is 1 for reload() but 0 for resetFile().
  EXPECT_EQ(doc->reload(), 1);
  EXPECT_EQ(doc->getNumPages(), 2);
}

TEST(PDFDocReload, UpdatedFileIsReadAgain) {
  TempFile tmp;
  ASSERT_FALSE(tmp.path.empty());
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  std::string base = b.finishClassic("/Root 1 0 R");
  tmp.write(base);
  PDFDoc doc(new GString(tmp.path.c_str()));
  ASSERT_TRUE(doc.isOk());
  EXPECT_EQ(doc.getNumPages(), 1);

  // Builds an incremental update on the first file: object 4 is a new page and object 2 is
  // replaced to list it. Objects 1 and 3 are not repeated, so they are reached through /Prev,
  // which must be the offset of the first builder's table.
  PdfBuilder u(base, 4);
  u.addObject("<< /Type /Page /Parent 2 0 R >>", 4);
  u.addObject("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", 2);
  tmp.write(u.finishClassic("/Root 1 0 R /Prev " + std::to_string(b.xrefOffset())));
  ASSERT_EQ(doc.reload(), 1);
  EXPECT_TRUE(doc.isOk());
  EXPECT_EQ(doc.getNumPages(), 2);
}

// A new file renamed over the open one: the document reads the bytes it
// opened until told the file was replaced, then the new one, whose header
// may sit elsewhere.
TEST(PDFDocReload, ReplacedFileIsOpenedAnew) {
  TempFile tmp;
  ASSERT_FALSE(tmp.path.empty());
  // The header starts at byte 100 here and at byte 0 in the replacement, so a header position kept
  // from the old file would make every lookup miss.
  tmp.write(std::string(100, 'J') + PdfBuilder::simpleDocument(1));
  PDFDoc doc(new GString(tmp.path.c_str()));
  ASSERT_TRUE(doc.isOk());
  EXPECT_FALSE(doc.isFileReplaced());
  const std::string next = tmp.path + ".next";
  FILE *f = fopen(next.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string three = PdfBuilder::simpleDocument(3);
  ASSERT_EQ(fwrite(three.data(), 1, three.size(), f), three.size());
  fclose(f);
  // The rename puts a different file at the path while the document still holds the old one open.
  // It also leaves no ".next" file behind, so removing tmp.path cleans up everything.
  ASSERT_EQ(std::rename(next.c_str(), tmp.path.c_str()), 0);

  ASSERT_EQ(doc.reload(), 1);
  EXPECT_EQ(doc.getNumPages(), 1) << "the opened bytes, as the table knows them";
  doc.noteFileReplaced();
  ASSERT_EQ(doc.reload(), 1);
  // The reload uses up the note, so a later one reads the same file again unless told otherwise.
  EXPECT_FALSE(doc.isFileReplaced());
  EXPECT_EQ(doc.getNumPages(), 3);
  Object o;
  doc.getXRef()->fetch(1, 0, &o);
  EXPECT_TRUE(o.isDict("Catalog")) << "offsets count from the new header";
}

// Page lookups of every kind, for page 1 of a document whose page 1 is
// object 3: "ok" when they all answer, "none" when they all fail.
std::string pageLookups(PDFDoc &doc) {
  Catalog *cat = doc.getCatalog();
  // Kept apart from "none", which requires a catalog that is still there and answers every lookup
  // with nothing.
  if (!cat) return "no catalog";
  bool all = doc.getNumPages() > 0 && cat->getPage(1) && cat->getPageRef(1) && cat->findPage(3, 0) == 1 &&
             cat->getPageMediaBox(1) && cat->getPageCropBox(1);
  // Rotation and cropping are tested only here, since 0 is also a normal answer for a good page
  // and would prove nothing in the "ok" check. An answer that fits neither set gives "mixed", the
  // sign of a half-cleared catalog.
  bool none = doc.getNumPages() == 0 && cat->getNumPages() == 0 && !cat->getPage(1) && !cat->getPageRef(1) &&
              cat->findPage(3, 0) == 0 && !cat->getPageMediaBox(1) && !cat->getPageCropBox(1) &&
              cat->getPageRotate(1) == 0 && !cat->isPageCropped(1);
  return all ? "ok" : none ? "none" : "mixed";
}

TEST(PDFDocReload, FailedReloadLeavesTheDocumentUnusable) {
  struct Case {
    const char *name;
    std::string (*newBytes)();
    int errCode;
    const char *message;
  } cases[] = {
      {"file that no longer reads", [] { return std::string("%PDF-1.7\nnothing usable here\n"); }, 3,
       "Couldn't read xref table"},
      {"table that reads, catalog that does not",
       [] {
         PdfBuilder bad;
         bad.addObject("(no catalog)", 1);
         return bad.finishClassic("/Root 1 0 R");
       },
       2, "Couldn't read page catalog"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempFile tmp;
    ASSERT_FALSE(tmp.path.empty());
    tmp.write(PdfBuilder::simpleDocument(2));
    PDFDoc doc(new GString(tmp.path.c_str()));
    ASSERT_TRUE(doc.isOk());
    // Shows that the lookups worked beforehand, so "none" later is the effect of the reload.
    ASSERT_EQ(pageLookups(doc), "ok");
    tmp.write(c.newBytes());
    // Created after the document opened, so it holds only what the reload reports.
    ErrorCapture ec;
    EXPECT_EQ(doc.reload(), 0);
    EXPECT_FALSE(doc.isOk());
    EXPECT_EQ(doc.getErrorCode(), c.errCode);
    EXPECT_TRUE(ec.has(c.message)) << ec.all();
    // No page of the old catalog is served any more.
    EXPECT_EQ(pageLookups(doc), "none");
    ASSERT_NE(doc.getXRef(), nullptr);
    Object o;
    // Object 3 was page 1 in the old file, and neither replacement defines it, so a page
    // dictionary here could only come from stale data.
    doc.getXRef()->fetch(3, 0, &o);
    EXPECT_FALSE(o.isDict("Page")) << "no object of the old table is served";
  }
}

} // namespace
