// zzpdf tiles: pages drawn in tiles through renderer clones of a page
// object equal zzpdf render's pages at the same resolution, at every
// rotation, with the cache and on several threads; encrypted files open
// with their password there too.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "PngFile.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

// Three pages with the same drawing, turned by 0, 90 and 180 degrees, so that differences between
// pages come from rotation alone. The long diagonal line crosses tile borders on each page, where
// a badly joined tile would show.
std::string tiledDoc() {
  std::map<int, std::string> objects;
  const char *content = "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f 0 0 0 RG 3 w 20 20 m 590 770 l S";
  for (int i = 0; i < 3; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(90 * i) +
                     " /Contents " + std::to_string(10 + i) + " 0 R >>";
    objects[10 + i] = zztest::PdfBuilder::streamBody("", content);
  }
  return zztest::PdfBuilder::documentWith(3, "", objects);
}

// A failed read marks the test as failed but still returns an image, so the comparisons after it
// run on whatever was read.
zztest::RgbImage png(const std::string &path) {
  zztest::RgbImage img;
  std::string err;
  EXPECT_TRUE(zztest::readPng(path, &img, &err)) << path << ": " << err;
  return img;
}

TEST(ZzpdfTiles, TilesEqualTheRenderedPages) {
  zztest::TempDir dir;
  std::string doc = dir.write("doc.pdf", tiledDoc());
  std::string out;
  // 36 dpi is half of 72, the same scale as -z 50 below: 612 x 792 becomes 306 x 396. These pages
  // are drawn once and serve as reference for both thread counts.
  ASSERT_EQ(0, ztest::zzpdf({"render", doc, "-r", "36", "--no-annots", "-o", dir.file("r%d.png")}, &out)) << out;
  for (const char *threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(0, ztest::zzpdf({"tiles", doc, "-z", "50", "-t", "200", "--threads", threads, "--cache", "-o",
                               dir.file("t%d.png")},
                              &out))
        << out;
    // 306 x 396 (and turned) in tiles of 200: 4 a page, drawn twice.
    EXPECT_NE(std::string::npos, out.find("tiles 24\n")) << out;
    // Three pages of 4 tiles make 12; the second drawing finds all 12 in the cache.
    EXPECT_NE(std::string::npos, out.find("cache hits 12\n")) << out;
    EXPECT_NE(std::string::npos, out.find("failed 0\n")) << out;
    for (int p = 1; p <= 3; ++p) {
      zztest::RgbImage r = png(dir.file("r" + std::to_string(p) + ".png"));
      zztest::RgbImage t = png(dir.file("t" + std::to_string(p) + ".png"));
      EXPECT_EQ(r.width, t.width) << p;
      EXPECT_EQ(r.height, t.height) << p;
      // The pixels must match exactly, with no tolerance.
      EXPECT_TRUE(r.rgb == t.rgb) << "page " << p;
    }
  }
}

TEST(ZzpdfTiles, UserPasswordFileAndBadArguments) {
  zztest::TempDir dir;
  std::string doc = dir.write("locked.pdf", wtest::encryptedCopy(tiledDoc(), 4, "owner", "user"));
  std::string out;
  EXPECT_EQ(0, ztest::zzpdf({"tiles", doc, "-p", "user", "-z", "20"}, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("failed 0")) << out;
  // Without the password the exit code is 4, distinct from the 2 for bad arguments.
  EXPECT_EQ(4, ztest::zzpdf({"tiles", doc, "-z", "20"}, &out)) << out;
  EXPECT_EQ(2, ztest::zzpdf({"tiles", doc, "--depth", "12"}, &out));
  EXPECT_EQ(2, ztest::zzpdf({"tiles", doc, "-t", "2"}, &out));
  // The document has three pages, and this name has no %d to tell their files apart.
  EXPECT_EQ(2, ztest::zzpdf({"tiles", doc, "-o", dir.file("no-number.png")}, &out));
}

} // namespace
