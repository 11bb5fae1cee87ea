// Pages the exporter imports, moves and duplicates draw like their
// sources, as zzpdf render draws both: forms of pages in every rotation,
// page content with inherited boxes and rotation, a page moved below
// another parent, a duplicated page.
#include <string>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "pdf/doc/PDFDoc.h"

namespace {

using ztest::render;
using zztest::PdfBuilder;

// Three coloured rectangles, so that a turn or a shift shows.
const std::string art = "0 0 1 rg 10 10 40 80 re f 1 0 0 rg 150 250 30 30 re f 0 1 0 rg 60 200 20 20 re f";

TEST(ZzpdfSurgery, FormsOfPagesDrawLikeThePages) {
  // Upright, a quarter turn each way, a cropped half turn, and a page whose
  // resources come from its node.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R 7 0 R]/Count 5/MediaBox[0 0 200 300]"
              "/Resources<</XObject<</Im 11 0 R>>>>>>",
              2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 10 0 R>>", 3);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 10 0 R/Rotate 90>>", 4);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 10 0 R/Rotate 270>>", 5);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 10 0 R/Rotate 180/CropBox[5 5 195 295]>>", 6);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 12 0 R>>", 7);
  b.addStream("", art, 10);
  b.addStream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
              std::string("\x00\xff\xff\x00", 4), 11);
  b.addStream("", "q 100 0 0 100 20 20 cm /Im Do Q", 12);
  const std::string source = b.finishClassic("/Root 1 0 R");
  // The destination's pages have the size each form shows.
  PdfBuilder d;
  d.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  d.addObject("<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R 7 0 R]/Count 5>>", 2);
  d.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]>>", 3);
  d.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]>>", 4);
  d.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]>>", 5);
  d.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 190 290]>>", 6);
  d.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]>>", 7);
  stest::Edited dst(d.finishClassic("/Root 1 0 R"));
  std::string srcPath = dst.dir().write("src.pdf", source);
  for (int n = 1; n <= 5; ++n) {
    const int num = dst.ex().ImportPDFPageAsXForm(srcPath.data(), n, 1, nullptr, nullptr, nullptr);
    ASSERT_GT(num, 0);
    stest::placeForm(dst, n, num);
  }
  dst.save();
  const std::string saved = dst.dir().file("saved1.pdf");
  for (int n = 1; n <= 5; ++n) {
    const std::string want = render(srcPath, n);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(render(saved, n), want) << "page " << n;
  }
}

TEST(ZzpdfSurgery, ImportedContentDrawsLikeItsSource) {
  // Page 1 inherits its box and /Rotate 90 from its node; page 2 has boxes
  // of its own.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[7 0 R]/Count 2/MediaBox[0 0 200 300]/Rotate 90>>", 2);
  b.addObject("<</Type/Pages/Parent 2 0 R/Kids[3 0 R 4 0 R]/Count 2>>", 7);
  b.addObject("<</Type/Page/Parent 7 0 R/Contents 10 0 R>>", 3);
  b.addObject("<</Type/Page/Parent 7 0 R/Contents[10 0 R 10 0 R]/MediaBox[0 0 400 500]/CropBox[10 10 390 490]"
              "/Rotate 0>>",
              4);
  b.addStream("", art, 10);
  stest::Edited dst(stest::pagesDocument(2));
  const std::string srcPath = dst.dir().write("src.pdf", b.finishClassic("/Root 1 0 R"));
  auto src = stest::openFile(srcPath);
  for (int n = 1; n <= 2; ++n) ASSERT_EQ(dst.ex().ImportPDFPageContents(n, src.get(), n, nullptr, nullptr), 1);
  dst.save();
  const std::string saved = dst.dir().file("saved1.pdf");
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(render(saved, n), render(srcPath, n)) << "page " << n;
}

TEST(ZzpdfSurgery, MovedAndDuplicatedPagesDrawAsBefore) {
  // Page 1 leaves a node with /Rotate 90 and a crop box for one without.
  stest::Edited e(stest::nestedDocument("/Rotate 90/CropBox[10 10 150 250]", ""));
  const std::string before = render(e.path(), 1);
  ASSERT_EQ(stest::movePage(e, 1, 3), 1);
  ASSERT_EQ(stest::duplicatePage(e, 3, 3), 1);
  e.save();
  const std::string saved = e.dir().file("saved1.pdf");
  EXPECT_EQ(render(saved, 3), before);
  EXPECT_EQ(render(saved, 4), before);
}

} // namespace
