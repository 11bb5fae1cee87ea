// Checks the test-support PDF builder against the file layout it promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <zlib.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"

namespace {

using zztest::PdfBuilder;

// Searches from the end because an updated file has one startxref per revision and the last one
// counts. The 10 skips the keyword and its newline.
long startXRef(const std::string &pdf) {
  size_t p = pdf.rfind("startxref\n");
  return std::strtol(pdf.c_str() + p + 10, nullptr, 10);
}

// The 6 is the length of " 0 obj", so just the object header is compared, with generation 0.
bool objectAt(const std::string &pdf, long offset, int num) {
  return pdf.compare(static_cast<size_t>(offset), std::to_string(num).size() + 6, std::to_string(num) + " 0 obj") == 0;
}

TEST(PdfBuilderTest, ClassicTableOffsets) {
  PdfBuilder b;
  int cat = b.addObject("<< /Type /Catalog >>");
  int stm = b.addStream("/Filter /None", "abc\ndef");
  b.addObject("(skipped)", 5); // leaves 3 and 4 free
  std::string pdf = b.finishClassic("/Root 1 0 R");

  EXPECT_EQ(pdf.rfind("%PDF-1.7\n", 0), 0u);
  long xref = startXRef(pdf);
  EXPECT_EQ(xref, b.xrefOffset());
  // Six entries: the highest object number, 5, plus the entry for object 0.
  ASSERT_EQ(pdf.compare(static_cast<size_t>(xref), 9, "xref\n0 6\n"), 0);
  size_t rows = static_cast<size_t>(xref) + 9;
  // Every row is exactly 20 bytes long, so a row can be found by multiplication.
  auto row = [&](int i) { return pdf.substr(rows + 20 * static_cast<size_t>(i), 20); };
  // The free entries form a chain through their first field: 0 leads to 3, 3 to 4, and 4 back to
  // 0.
  EXPECT_EQ(row(0), "0000000003 65535 f\r\n");
  EXPECT_EQ(row(3), "0000000004 00001 f\r\n");
  EXPECT_EQ(row(4), "0000000000 00001 f\r\n");
  for (int num : {cat, stm, 5}) {
    long off = std::strtol(row(num).c_str(), nullptr, 10);
    EXPECT_EQ(off, b.offsetOf(num));
    EXPECT_TRUE(objectAt(pdf, off, num)) << num;
  }
  EXPECT_NE(pdf.find("<</Filter /None /Length 7 >>\nstream\nabc\ndef\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

// The builder goes on from the base text with 5 as the next free number: object 1 is replaced and
// "42" becomes object 5.
TEST(PdfBuilderTest, IncrementalUpdateListsOnlyItsObjects) {
  std::string base = PdfBuilder::simpleDocument(2);
  PdfBuilder up(base, 5);
  up.addObject("<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>", 1);
  up.addObject("42");
  std::string pdf = up.finishClassic("/Root 1 0 R /Prev " + std::to_string(startXRef(base)));
  // The base must stay unchanged at the front, since its own table and /Prev hold offsets from the
  // start of the file.
  EXPECT_EQ(pdf.compare(0, base.size(), base), 0);
  long xref = startXRef(pdf);
  // Objects 1 and 5 are not adjacent, so each gets its own subsection. The seven zeros begin a
  // ten-digit offset below 1000.
  const std::string head = "xref\n1 1\n0000000";
  EXPECT_EQ(pdf.compare(static_cast<size_t>(xref), head.size(), head), 0);
  EXPECT_NE(pdf.find("5 1\n", static_cast<size_t>(xref)), std::string::npos);
  EXPECT_TRUE(objectAt(pdf, up.offsetOf(5), 5));
}

TEST(PdfBuilderTest, XRefStreamWithObjectStream) {
  for (bool compress : {false, true}) {
    PdfBuilder b;
    // The padding pushes the following objects past offset 255, which makes two-byte offsets
    // necessary.
    b.addObject("<< /Type /Catalog /Pages 2 0 R /Pad (" + std::string(300, 'x') + ") >>");
    b.addCompressedObject("<< /Type /Pages /Kids [] /Count 0 >>");
    b.addCompressedObject("(in stream)");
    PdfBuilder::XRefStreamOptions opts;
    opts.flate = compress;
    std::string pdf = b.finishXRefStream("/Root 1 0 R", opts);
    long xref = startXRef(pdf);
    ASSERT_TRUE(objectAt(pdf, xref, 5)); // after the object stream (4)
    size_t dictEnd = pdf.find(">>\nstream\n", static_cast<size_t>(xref));
    std::string dict = pdf.substr(static_cast<size_t>(xref), dictEnd - static_cast<size_t>(xref));
    size_t wPos = dict.find("/Type /XRef /Size 6 /W [1 ");
    ASSERT_NE(wPos, std::string::npos) << dict;
    // The searched text is 26 characters long, so the two one-digit widths stand at 26 and 28.
    const int w2 = dict[wPos + 26] - '0', w3 = dict[wPos + 28] - '0';
    EXPECT_EQ(w2, 2); // offsets above 255 need two bytes
    EXPECT_EQ(w3, 2);
    ASSERT_TRUE(w2 > 0 && w3 > 0);
    const int rowSize = 1 + w2 + w3;
    // The 10 skips ">>\nstream\n". For compressed data this slice is only provisional and is
    // replaced below.
    std::string rows = pdf.substr(dictEnd + 10, static_cast<size_t>(6 * rowSize));
    if (compress) {
      uLongf len = static_cast<uLongf>(6 * rowSize);
      std::string raw(len, '\0');
      size_t lenPos = dict.find("/Length ");
      uLong inLen = static_cast<uLong>(std::strtol(dict.c_str() + lenPos + 8, nullptr, 10));
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(&raw[0]), &len,
                           reinterpret_cast<const Bytef *>(pdf.data() + dictEnd + 10), inLen),
                Z_OK);
      rows = raw;
    }
    // Reads an n-byte number, highest byte first, from the given row.
    auto field = [&](int row, int start, int n) {
      long v = 0;
      for (int i = 0; i < n; ++i) {
        v = v * 256 + static_cast<unsigned char>(rows[static_cast<size_t>(row * rowSize + start + i)]);
      }
      return v;
    };
    EXPECT_EQ(field(0, 0, 1), 0);
    // The value 65535 for object 0 just fills two bytes, which sets the width of the third field.
    EXPECT_EQ(field(0, 1 + w2, w3), 65535);
    EXPECT_EQ(field(1, 0, 1), 1);
    EXPECT_TRUE(objectAt(pdf, field(1, 1, w2), 1));
    EXPECT_EQ(field(2, 0, 1), 2); // object 2: object stream 4, index 0
    EXPECT_EQ(field(2, 1, w2), 4);
    EXPECT_EQ(field(2, 1 + w2, w3), 0);
    EXPECT_EQ(field(3, 1 + w2, w3), 1);
    EXPECT_TRUE(objectAt(pdf, field(4, 1, w2), 4));
    EXPECT_EQ(b.offsetOf(5), xref);
  }
}

TEST(PdfBuilderTest, ErrorCaptureCollects) {
  // The capture has to exist before the error is raised.
  zztest::ErrorCapture capture;
  error(errSyntaxWarning, 3, "odd {0:s}", "thing");
  EXPECT_TRUE(capture.contains("odd thing"));
  EXPECT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.messages()[0].pos, 3);
}

} // namespace
