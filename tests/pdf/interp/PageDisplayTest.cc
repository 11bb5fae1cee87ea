// Pages drawn through the interpreter: slice boxes, rotation, crop
// clipping, pages without contents, and the display-list modes.
#include <gtest/gtest.h>

#include "InterpTestUtil.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

using namespace interptest;

TEST(PageDisplay, SliceBoxes) {
  // Crop box 0 0 200 100; slice x 10, y 20, w 30, h 40 at 144 dpi (half a
  // point per pixel).
  ContentDoc d("", "<< >>", {}, "/MediaBox [0 0 200 100]");
  struct Case {
    int rotate, upsideDown;
    PDFRectangle box;
  } cases[] = {
      {0, 1, {5, 70, 20, 90}},      {0, 0, {5, 10, 20, 30}},      {90, 1, {10, 5, 30, 20}},
      {90, 0, {170, 5, 190, 20}},   {180, 1, {180, 10, 195, 30}}, {180, 0, {180, 70, 195, 90}},
      {270, 1, {170, 80, 190, 95}}, {270, 0, {10, 80, 30, 95}},
  };
  for (const Case &c : cases) {
    PDFRectangle box;
    int crop = 1;
    d.page()->makeBox(144, 144, c.rotate, 0, c.upsideDown, 10, 20, 30, 40, &box, &crop);
    EXPECT_DOUBLE_EQ(box.x1, c.box.x1) << c.rotate << " " << c.upsideDown;
    EXPECT_DOUBLE_EQ(box.y1, c.box.y1) << c.rotate << " " << c.upsideDown;
    EXPECT_DOUBLE_EQ(box.x2, c.box.x2) << c.rotate << " " << c.upsideDown;
    EXPECT_DOUBLE_EQ(box.y2, c.box.y2) << c.rotate << " " << c.upsideDown;
    EXPECT_EQ(crop, 1);
  }
  // The whole page: the crop box, which then needs no clip of its own;
  // the media box keeps the flag.
  PDFRectangle box;
  int crop = 1;
  d.page()->makeBox(72, 72, 0, 0, 1, -1, -1, -1, -1, &box, &crop);
  EXPECT_EQ(crop, 0);
  crop = 1;
  d.page()->makeBox(72, 72, 0, 1, 1, 0, 0, -1, 10, &box, &crop);
  EXPECT_EQ(crop, 1);
  EXPECT_DOUBLE_EQ(box.x2, 200);
}

TEST(PageDisplay, RotationAndCropClip) {
  ContentDoc d("", "<< >>", {}, "/Rotate 90 /CropBox [10 10 190 190]");
  RecordingOutputDev dev;
  // 90 of the page and 270 more: drawn upright.
  d.page()->display(&dev, 72, 72, 270, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(dev.lines()[1], "startPage 1 180 180");
  EXPECT_EQ(dev.lines()[2], "setDefaultCTM [1 0 0 -1 -10 190]");
  EXPECT_EQ(dev.count("clip"), 0);
  // Drawing the media box keeps the crop box as a clip.
  RecordingOutputDev media;
  d.page()->display(&media, 72, 72, 270, 1, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(media.only({"clip"}), Lines{"clip m 10 10 l 190 10 l 190 190 l 10 190 l 10 10 h"});
  double ctm[6];
  d.page()->getDefaultCTM(ctm, 72, 72, 0, 0, 1);
  EXPECT_EQ(RecordingOutputDev::num(ctm[1]), "1");
  EXPECT_EQ(RecordingOutputDev::num(ctm[2]), "1");
}

TEST(PageDisplay, PagesWithoutContents) {
  ContentDoc d("1 w");
  // A page whose contents are null makes the device dump and nothing else.
  Page empty(d.doc(), 1);
  RecordingOutputDev dev;
  empty.display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(dev.count("dump"), 1);
  EXPECT_EQ(dev.count("saveState"), 0);
  EXPECT_EQ(dev.lines().back(), "endPage");
  // Without drawing the contents, only the page start and end.
  RecordingOutputDev none;
  d.page()->display(&none, 72, 72, 0, 0, 1, 0, 0, -1, 1, nullptr, nullptr);
  EXPECT_EQ(none.count("updateLineWidth"), 1); // the state's, from updateAll
  EXPECT_EQ(none.count("dump"), 0);
}

// Fault mended: a page that gives no display list while the mode asks for
// one (here, a page the catalog has no reference for, so its list has no
// key) drew nothing; it is drawn directly.
TEST(PageDisplay, APageWithoutAListIsDrawnDirectly) {
  ContentDoc d("0 0 5 5 re f");
  Object pageObj;
  d.xref()->fetch(3, 0, &pageObj);
  ASSERT_TRUE(pageObj.isDict());
  Page unlisted(d.doc(), 7, pageObj.getDict(), new PageAttrs(nullptr, pageObj.getDict()));
  for (int mode : {-1, 0, 1}) {
    RecordingOutputDev dev;
    unlisted.display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, mode, nullptr, nullptr);
    EXPECT_EQ(dev.contentLines(), Lines{"fill m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h"}) << mode;
  }
  EXPECT_EQ(d.xref()->getOpListCache()->getCount(), 0);
}
