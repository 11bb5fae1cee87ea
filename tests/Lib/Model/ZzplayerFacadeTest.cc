// zzplayer nav's render: a page the view does not show, drawn through the
// player façade, is the page zzpdf render draws at 72 dpi, pixel for pixel
// and at the same size, also for a page that is not a whole number of
// points wide or high. The page model draws the content (annotations have
// views of their own), so zzpdf draws without annotations.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Corpus.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "platform/graphics/Image.h"

namespace zzplayer_facade_test {

// Three A4 pages of Times text and a hairline, the text different on each.
std::string a4Document() {
  std::map<int, std::string> o;
  o[100] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
  for (int i = 0; i < 3; ++i) {
    o[101 + i] = zztest::PdfBuilder::streamBody(
        "", "BT /F1 11 Tf 72.3 760.7 Td (Page " + std::to_string(i + 1) +
                ": the quick brown fox jumps over the lazy dog) Tj 0 -14 Td (again, a little lower) Tj ET "
                "0.3 w 60 700.5 m 530.2 702 l S 0.2 0.4 0.8 rg 100.5 300.25 200 120.3 re f");
    o[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Resources << /Font << /F1 100 0 R >> "
               ">> /Contents " +
               std::to_string(101 + i) + " 0 R >>";
  }
  return zztest::PdfBuilder::documentWith(3, "", o);
}

class ZzplayerFacadeTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }

  // Renders the page both ways and counts the differing colour samples.
  void expectSameRender(const std::string &file, int pageNo, const std::string &size) {
    const std::string n = std::to_string(pageNo);
    const std::string player = temp.path("player" + n + ".png"), zzpdf = temp.path("zzpdf" + n + ".png");
    std::string out;
    ASSERT_EQ(
        zztest::runProgram(ZZPLAYER_PATH, {"nav", file, temp.write("render.txt", "render " + n + " " + player)}, &out),
        0)
        << out;
    EXPECT_NE(out.find("render " + n + ": drawn " + size + ", rendering-range test kept\n"), std::string::npos) << out;
    ASSERT_EQ(zztest::runProgram(ZZPDF_PATH, {"render", file, "-o", zzpdf, "-f", n, "-l", n, "-r", "72", "--no-annots"},
                                 &out),
              0)
        << out;
    plat::ImageRef a = plat::Image::decode(temp.read(player)), b = plat::Image::decode(temp.read(zzpdf));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
    ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
    long differing = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
      for (int x = 0; x < a->pixelWidth(); ++x)
        differing += (a->pixel(x, y) | 0xff000000) != (b->pixel(x, y) | 0xff000000);
    EXPECT_EQ(differing, 0) << file << " page " << pageNo;
  }

  zztest::TempDir temp;
};

TEST_F(ZzplayerFacadeTest, RenderOfAPageNotShownIsZzpdfRender) {
  expectSameRender(temp.write("a4.pdf", a4Document()), 3, "595 x 842");
  const std::string corpus = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (zztest::corpusDir().empty() || !std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  expectSameRender(corpus, 2, "595 x 842");
}

} // namespace zzplayer_facade_test
