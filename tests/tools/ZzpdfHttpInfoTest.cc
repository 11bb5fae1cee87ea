// zzpdf info over http: the progressive stream against the loopback server.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "SortedLayoutBuilder.h"
#include "ZzpdfTestUtil.h"

namespace {

using zztest::LoopbackHttpServer;
using zztest::ServerReply;

// The body is taken by value and moved into the reply, so a caller can hand over a temporary or
// keep its own string, as the test does with doc, which it serves under two paths.
ServerReply answer(std::string body, bool ranges = true) {
  ServerReply r;
  r.body = std::move(body);
  r.honourRanges = ranges;
  return r;
}

// A one-page document whose header carries the sorted-layout keys, /LN
// being its own length.
std::string sortedDocument() {
  zztest::PdfBuilder b;
  b.addRaw("%/Sorted 1 /N 1 /L0 30000 /LN 0000000000 /P2 9 xref\n");
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", 3);
  std::string doc = b.finishClassic("/Root 1 0 R");
  std::string length = std::to_string(doc.size());
  // The ten zeros hold the place of the length. The digits are padded to ten as well, so the file
  // keeps its size and the offsets in its xref table stay right: 612 bytes would give 0000000612.
  // The header line was added first, so find meets its zeros before a like run in the xref table.
  doc.replace(doc.find("0000000000"), 10, std::string(10 - length.size(), '0') + length);
  return doc;
}

TEST(ZzpdfHttpInfo, ReadsARemoteDocumentRangeByRange) {
  LoopbackHttpServer server;
  // Three pages and a filler stream that the answers never need.
  std::string doc =
      zztest::PdfBuilder::documentWith(3, "", {{300, zztest::PdfBuilder::streamBody("", std::string(200000, 'f'))}});
  server.serve("/doc.pdf", answer(doc));
  std::string sorted = "%PDF-1.7\n%/Sorted 1 /N 3 /L0 30000 /LN 100000 /P2 500 xref\n";
  // Spaces fill the bytes up to the 100000 that /LN claims. The length then agrees with the
  // header, and what makes the open fail is the lack of objects.
  sorted.resize(100000, ' ');
  server.serve("/sorted.pdf", answer(sorted));
  server.serve("/plain.txt", answer(std::string(5000, 't')));
  server.serve("/noranges.pdf", answer(doc, false));

  server.serve("/really-sorted.pdf", answer(sortedDocument()));

  zztest::SortedLayoutSpec spec;
  spec.pages = 4;
  spec.filler = 60000;
  const zztest::SortedLayoutFile layout = zztest::buildSortedLayout(spec);
  server.serve("/layout.pdf", answer(layout.bytes));

  std::string text;
  ASSERT_EQ(0, ztest::zzpdf({"info", server.url("/really-sorted.pdf")}, &text)) << text;
  EXPECT_NE(std::string::npos, text.find("pages: 1\n")) << text;
  EXPECT_NE(std::string::npos, text.find("sorted: yes\n")) << text;

  // A file with its page table: the pages after the first stay unread.
  ASSERT_EQ(0, ztest::zzpdf({"info", server.url("/layout.pdf")}, &text)) << text;
  EXPECT_NE(std::string::npos, text.find("pages: 4\n")) << text;
  EXPECT_NE(std::string::npos, text.find("sorted: yes\n")) << text;
  const size_t fetched = text.find("fetched: ");
  ASSERT_NE(std::string::npos, fetched) << text;
  // The number starts 9 characters on, after "fetched: ", and stol stops at the first character
  // that is no digit. The ASSERT before it is needed: npos + 9 would wrap to 8 and read some other
  // text.
  EXPECT_LT(std::stol(text.substr(fetched + 9)), (long)layout.bytes.size() / 2) << text;

  ASSERT_EQ(0, ztest::zzpdf({"info", server.url("/doc.pdf")}, &text)) << text;
  EXPECT_NE(std::string::npos, text.find("pages: 3\n")) << text;
  EXPECT_NE(std::string::npos, text.find("sorted: no\n")) << text;
  const size_t at = text.find("fetched: ");
  ASSERT_NE(std::string::npos, at) << text;
  // The filler stream alone holds 200000 bytes, so a count below 100000 shows that it was not read
  // whole.
  EXPECT_LT(std::stol(text.substr(at + 9)), 100000) << text;
  EXPECT_NE(std::string::npos, text.find("of " + std::to_string(doc.size()) + " bytes")) << text;

  struct Case {
    const char *path;
    const char *says;
  } failures[] = {
      {"/noranges.pdf", "no byte ranges"},
      {"/plain.txt", "not a PDF"},
      {"/missing.pdf", "no byte ranges"},
      // The header says sorted, but the bytes are no document.
      {"/sorted.pdf", "cannot be opened"},
  };
  // The checks in the loop are EXPECTs, so one failing path does not hide the others.
  for (const Case &c : failures) {
    SCOPED_TRACE(c.path);
    EXPECT_NE(0, ztest::zzpdf({"info", server.url(c.path)}, &text));
    EXPECT_NE(std::string::npos, text.find(c.says)) << text;
  }
}

} // namespace
