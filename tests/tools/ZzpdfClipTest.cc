// zzpdf clip run as a program: pages cut to boxes and polygons, with and
// without removal, drawn afterwards; bad arguments refused; every file
// written passes qpdf.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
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

// Page n drawn anti-aliased at 72 dpi, as a reader shows it (PPM bytes).
std::string smooth(const std::string &path, int n) {
  zztest::TempDir dir;
  const std::string out = dir.file("page.ppm");
  EXPECT_EQ(zzpdf({"render", path, "-f", std::to_string(n), "-l", std::to_string(n), "-o", out}), 0) << path;
  return zztest::TempDir::read(out);
}

// A 200 by 300 page whose drawing rounds badly: text set with kerning,
// character spacing and scaling at fractional sizes and positions, hairline
// and dashed strokes with stroke adjustment, colours and a matrix of many
// decimals, a curve.
std::string finelyDrawn() {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>/ExtGState<</G 6 0 R>>>>>>", 3);
  b.addStream("",
              "q .75 0 0 .75 10.3333337 20.6666669 cm /G gs .1234567 .4567891 .7890123 RG .66666669 w "
              "[3.3333 1.6667] .8333 d 0 0 m 150.3333333 .3333333 l S 0 10.1666667 m 40 80 90 5 150.123456 40.1 c S Q "
              "q 0 .2 .6 rg BT /F1 10.9091 Tf 1.0e-0 0 0 1 12.3456789 250.55555 Tm "
              "[(Kerning)-280(and)-266(sp)28(acing)]TJ 0 -13.549 Td 95.5 Tz .25 Tc [(Scaled)-333(line)]TJ "
              "0 -13.55 Td 0 Tc 100 Tz (plain)Tj ( more)Tj ET Q",
              4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  b.addObject("<</Type/ExtGState/SA true>>", 6);
  return b.finishClassic("/Root 1 0 R");
}

} // namespace

// Cutting a page to all of itself changes no pixel, also when what lies
// outside is removed: the rewrite keeps the page's text operators and
// numbers as they were. Cut to its upper half, the half keeps its pixels.
TEST(ZzpdfClip, TheWholePageDrawsAsBefore) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", finelyDrawn());
  const std::string before = smooth(in, 1);
  ASSERT_FALSE(before.empty());
  struct Case {
    std::vector<std::string> args;
    int fromRow; // rows of the picture compared from here down to the end
    int toRow;
  } cases[] = {
      {{"0,0,200,300"}, 0, 300},
      {{"0,0,200,300", "--remove"}, 0, 300},
      {{"-10,-10,210,310", "--remove"}, 0, 300},
      {{"0,200,200,300", "--remove"}, 0, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const std::string out = dir.file("out.pdf");
    std::vector<std::string> args = {"clip", in, "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out});
    ASSERT_EQ(zzpdf(args), 0);
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
    const std::string after = smooth(out, 1);
    int w = 0, h = 0;
    ztest::pixel(after, 0, 0, &w, &h);
    ASSERT_EQ(w, 200);
    // A page cut to its upper half is that half.
    ASSERT_EQ(h, c.toRow - c.fromRow);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) differing += !(ztest::pixel(after, x, y) == ztest::pixel(before, x, y + c.fromRow));
    }
    EXPECT_EQ(differing, 0);
  }
}

// The same on the real-world pages: each of the first three pages of every
// file cut to its own crop box with what lies outside removed.
TEST(ZzpdfClip, CorpusPagesCutToThemselvesDrawAsBefore) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  zztest::TempDir dir;
  int pages = 0;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    for (int page = 1; page <= std::min(f.pages, 3); ++page) {
      // The crop box from the first drawing calls: its size, and where the
      // default matrix puts its corner (upright pages only).
      std::string trace;
      if (zzpdf({"trace", f.path, std::to_string(page)}, &trace) != 0) continue;
      double w = 0, h = 0, m[6];
      const size_t at = trace.find("startPage "), ctm = trace.find("setDefaultCTM [");
      if (at == std::string::npos || ctm == std::string::npos ||
          std::sscanf(trace.c_str() + at, "startPage %*d %lf %lf", &w, &h) != 2 ||
          std::sscanf(trace.c_str() + ctm, "setDefaultCTM [%lf %lf %lf %lf %lf %lf]", &m[0], &m[1], &m[2], &m[3], &m[4],
                      &m[5]) != 6 ||
          m[0] != 1 || m[3] != -1) {
        continue;
      }
      char box[128];
      std::snprintf(box, sizeof box, "%.6f,%.6f,%.6f,%.6f", -m[4], m[5] - h, -m[4] + w, m[5]);
      const std::string out = dir.file("cut.pdf");
      std::string said;
      ASSERT_EQ(zzpdf({"clip", f.path, std::to_string(page), box, "--remove", "-o", out}, &said), 0) << f.path << said;
      ++pages;
      EXPECT_TRUE(smooth(out, page) == smooth(f.path, page)) << f.path << " page " << page;
    }
  }
  EXPECT_GT(pages, 20);
}
