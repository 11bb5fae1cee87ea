// A tiling pattern on a real page: the interpreter hands the device the
// fill, and the device has the interpreter draw the cell through its hook.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

namespace {

TEST(PagePattern, TilingPatternCellsAreDrawnByTheInterpreter) {
  zztest::EngineParams params;
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] /Contents 4 0 R "
              "/Resources << /Pattern << /P0 5 0 R >> >> >>",
              3);
  b.addStream("", "/Pattern cs /P0 scn 0 0 40 40 re f", 4);
  // A 10 x 10 cell whose lower left quarter is red.
  b.addStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
              "/Resources << >>",
              "1 0 0 rg 0 0 5 5 re f", 5);
  PDFDoc doc(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  ASSERT_TRUE(doc.isOk());
  unsigned char paper[3] = {255, 255, 255};
  RasterOutputDev dev(RGB8, 4, 0, paper, 1, 0);
  dev.startDoc(doc.getXRef());
  zztest::ErrorCapture ec;
  doc.getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(ec.count(), 0u) << ec.all();
  RasterBitmap *bm = dev.getBitmap();
  ASSERT_EQ(bm->getWidth(), 40);
  // Top-down rows: page y 0..5 of each cell is device row 39..35.
  for (int tile = 0; tile < 4; ++tile) {
    unsigned char px[3];
    bm->getPixel(tile * 10 + 2, 37, px);
    EXPECT_EQ(px[0], 255) << "tile " << tile;
    EXPECT_EQ(px[1], 0) << "tile " << tile;
    bm->getPixel(tile * 10 + 7, 37, px);
    EXPECT_EQ(px[1], 255) << "tile " << tile << " right half";
    bm->getPixel(tile * 10 + 2, 32, px);
    EXPECT_EQ(px[1], 255) << "tile " << tile << " upper half";
  }
}

} // namespace
