// zzpdf clip run as a program: pages cut to boxes and polygons, with and
// without removal, drawn afterwards; bad arguments refused; every file
// written passes qpdf.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "pdf/doc/PDFDoc.h"

namespace {

using ztest::zzpdf;

// A 200 by 300 page: a red square at the lower left, a blue one at the
// upper right.
std::string twoSquares() {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 3);
  b.addStream("", "1 0 0 rg 10 10 40 40 re f 0 0 1 rg 150 250 40 40 re f", 4);
  return b.finishClassic("/Root 1 0 R");
}

TEST(ZzpdfClip, BoxesAndPolygons) {
  struct Case {
    std::vector<std::string> args;
    bool blueInContent; // the far square stays in the content
  } cases[] = {
      {{"0,0,100,100"}, true},
      {{"0,0,100,100", "--remove"}, false},
      {{"0,0,100,100", "--margin", "5", "--remove"}, false},
      {{"--polygon", "0,0,100,0,0,100", "--remove"}, false},
      {{"0,0,100,100", "--polygon", "140,240,200,240,200,300", "--remove"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.size());
    zztest::TempDir dir;
    const std::string in = dir.write("in.pdf", twoSquares()), out = dir.file("out.pdf");
    std::vector<std::string> args = {"clip", in, "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-o");
    args.push_back(out);
    ASSERT_EQ(zzpdf(args), 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    const std::string content = stest::contentLayout(wtest::openBytes(bytes).get(), 1);
    EXPECT_EQ(content.find("150 250 40 40 re") != std::string::npos, c.blueInContent) << content;
    EXPECT_NE(content.find("10 10 40 40 re"), std::string::npos) << content;
  }
}

TEST(ZzpdfClip, Refusals) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", twoSquares());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"clip", in, "1"}, 2},                              // no region
      {{"clip", in, "1", "0,0,100"}, 2},                   // three numbers
      {{"clip", in, "1", "--polygon", "0,0,1,1"}, 2},      // two points
      {{"clip", in, "x", "0,0,100,100"}, 2},               // no page number
      {{"clip", in, "2", "0,0,100,100"}, 1},               // no such page
      {{"clip", dir.file("none.pdf"), "1", "0,0,1,1"}, 1}, // no file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(zzpdf(c.args), c.exitCode);
  }
  EXPECT_EQ(zztest::TempDir::read(in), twoSquares());
}

} // namespace
