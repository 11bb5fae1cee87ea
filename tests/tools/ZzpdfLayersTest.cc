// zzpdf layers: the layer panel with states and the state context, layers
// switched by name, and page 1 drawn with the states set.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "PngFile.h"
#include "TempDir.h"
#include "ZzpdfTestUtil.h"

namespace {

// L0 (a red square over [50 50 150 150]) holding L1 (a blue one over [300
// 300 400 400]), a label "Group" holding L2, and a layer "Hidden" the
// panel leaves out; /OFF lists L1.
std::string layeredDoc() {
  std::map<int, std::string> objects;
  const char *names[] = {"L0", "L1", "L2", "Hidden"};
  for (int i = 0; i < 4; ++i) objects[200 + i] = std::string("<< /Type /OCG /Name (") + names[i] + ") >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R "
               "/Resources << /Properties << /P0 200 0 R /P1 201 0 R >> >> >>";
  objects[10] = zztest::PdfBuilder::streamBody(
      "", "/OC /P0 BDC 1 0 0 rg 50 50 100 100 re f EMC /OC /P1 BDC 0 0 1 rg 300 300 100 100 re f EMC");
  return zztest::PdfBuilder::documentWith(1,
                                          "/OCProperties << /OCGs [200 0 R 201 0 R 202 0 R 203 0 R] /D << /OFF [201 0 "
                                          "R] /Order [200 0 R [201 0 R] [(Group) 202 0 R]] >> >>",
                                          objects);
}

// The pixel of page point (x, y) in a picture of the 612 x 792 page.
const unsigned char *at(const zztest::RgbImage &img, int x, int y) {
  return &img.rgb[((size_t)(792 - y) * (size_t)img.width + (size_t)x) * 3];
}

TEST(ZzpdfLayers, PanelStatesAndContext) {
  zztest::TempDir dir;
  std::string doc = dir.write("layers.pdf", layeredDoc());
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"layers", doc}, &out)) << out;
  EXPECT_EQ("panel\n"
            "  L0\ton\n"
            "    L1\toff\n"
            "  Group\n"
            "    L2\ton\n"
            "layers 4\n"
            "  L0\ton\n"
            "  L1\toff\n"
            "  L2\ton\n"
            "  Hidden\ton\n"
            "context 1\n",
            out);

  ASSERT_EQ(0, ztest::zzpdf({"layers", doc, "--set", "L0=off", "--set", "L1=on", "--set", "Hidden=off", "-o",
                             dir.file("page.png")},
                            &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("  L0\toff\n    L1\ton\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  Hidden\toff\ncontext ")) << out;
  EXPECT_EQ(std::string::npos, out.find("context 1\n")) << out;
  zztest::RgbImage img;
  std::string err;
  ASSERT_TRUE(zztest::readPng(dir.file("page.png"), &img, &err)) << err;
  ASSERT_EQ(612, img.width);
  ASSERT_EQ(792, img.height);
  // The red square is gone, the blue one drawn.
  const unsigned char *red = at(img, 100, 100), *blue = at(img, 350, 350);
  EXPECT_EQ((std::vector<int>{255, 255, 255}), (std::vector<int>{red[0], red[1], red[2]}));
  EXPECT_EQ((std::vector<int>{0, 0, 255}), (std::vector<int>{blue[0], blue[1], blue[2]}));

  // Without changes, L1 stays off: no blue.
  ASSERT_EQ(0, ztest::zzpdf({"layers", doc, "-o", dir.file("default.png")}, &out)) << out;
  ASSERT_TRUE(zztest::readPng(dir.file("default.png"), &img, &err)) << err;
  EXPECT_EQ(255, at(img, 350, 350)[0]);
  EXPECT_EQ(0, at(img, 100, 100)[1]);
}

TEST(ZzpdfLayers, BadArgumentsAndMissingLayers) {
  zztest::TempDir dir;
  std::string doc = dir.write("layers.pdf", layeredDoc());
  std::string out;
  EXPECT_EQ(1, ztest::zzpdf({"layers", doc, "--set", "Nope=on"}, &out));
  EXPECT_NE(std::string::npos, out.find("no layer named Nope")) << out;
  EXPECT_EQ(2, ztest::zzpdf({"layers", doc, "--set", "L0=maybe"}, &out));
  EXPECT_EQ(2, ztest::zzpdf({"layers", doc, "--set", "=on"}, &out));
  EXPECT_EQ(2, ztest::zzpdf({"layers"}, &out));
  EXPECT_NE(0, ztest::zzpdf({"layers", dir.file("missing.pdf")}, &out));

  // A document without layers: an empty panel, context 0.
  std::string plain = dir.write("plain.pdf", zztest::PdfBuilder::documentWith(1, "", {}));
  ASSERT_EQ(0, ztest::zzpdf({"layers", plain}, &out)) << out;
  EXPECT_EQ("panel\nlayers 0\ncontext 0\n", out);
}

} // namespace
