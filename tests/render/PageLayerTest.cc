// Optional content on a rendered page: the content of a layer that is off
// is not drawn, and the layer's state can be switched before drawing.
#include <gtest/gtest.h>

#include <string>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

namespace {

// A 40 x 40 page: a red square in layer 5 (lower left) and a blue one
// outside any layer (upper right).
std::string layeredPage(const char *state) {
  zztest::PdfBuilder b;
  b.addObject(std::string("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /Order [5 0 R] ") +
                  state + " [5 0 R] >> >> >>",
              1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] /Contents 4 0 R "
              "/Resources << /Properties << /L1 5 0 R >> >> >>",
              3);
  b.addStream("", "/OC /L1 BDC 1 0 0 rg 0 0 20 20 re f EMC 0 0 1 rg 20 20 20 20 re f", 4);
  b.addObject("<< /Type /OCG /Name (Layer) >>", 5);
  return b.finishClassic("/Root 1 0 R");
}

// The colour of device pixel (x, y) after drawing page 1.
struct Drawn {
  unsigned char lowerLeft[3], upperRight[3];
};

// opListMode: -1 draws directly, 1 through the page's cached display list.
Drawn draw(PDFDoc &doc, int opListMode = -1) {
  unsigned char paper[3] = {255, 255, 255};
  RasterOutputDev dev(RGB8, 4, 0, paper, 1, 0);
  dev.startDoc(doc.getXRef());
  doc.getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, opListMode, nullptr, nullptr);
  Drawn d;
  dev.getBitmap()->getPixel(5, 35, d.lowerLeft);
  dev.getBitmap()->getPixel(35, 5, d.upperRight);
  return d;
}

TEST(PageLayer, ContentOfALayerThatIsOffIsNotDrawn) {
  zztest::EngineParams params;
  struct Case {
    const char *state;
    bool redShown;
  } cases[] = {{"/ON", true}, {"/OFF", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    zztest::ErrorCapture ec;
    PDFDoc doc(zztest::memStream(layeredPage(c.state)));
    ASSERT_TRUE(doc.isOk());
    Drawn d = draw(doc);
    EXPECT_EQ(ec.count(), 0u) << ec.all();
    if (c.redShown) {
      EXPECT_EQ(d.lowerLeft[0], 255);
      EXPECT_EQ(d.lowerLeft[1], 0);
    } else {
      EXPECT_EQ(d.lowerLeft[1], 255) << "paper where the hidden layer was";
    }
    // Content outside the layer is drawn either way.
    EXPECT_EQ(d.upperRight[2], 255);
    EXPECT_EQ(d.upperRight[0], 0);
  }
}

TEST(PageLayer, SwitchingALayerOffRemovesItsContent) {
  zztest::EngineParams params;
  // Directly, and through a display list recorded while the layer was on.
  for (int opListMode : {-1, 1}) {
    SCOPED_TRACE(opListMode);
    PDFDoc doc(zztest::memStream(layeredPage("/ON")));
    ASSERT_TRUE(doc.isOk());
    EXPECT_EQ(draw(doc, opListMode).lowerLeft[1], 0);
    OptionalContent *oc = doc.getOptionalContent();
    ASSERT_NE(oc, nullptr);
    ASSERT_EQ(oc->getNumOCGs(), 1);
    oc->getOCG(0)->setState(0);
    EXPECT_EQ(draw(doc, opListMode).lowerLeft[1], 255);
    oc->getOCG(0)->setState(1);
    EXPECT_EQ(draw(doc, opListMode).lowerLeft[1], 0);
  }
}

} // namespace
