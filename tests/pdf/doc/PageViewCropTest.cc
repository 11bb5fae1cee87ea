// A view crop beside a page's own crop box: what the page is shown with
// changes, what the document holds does not.
#include <thread>

#include <gtest/gtest.h>

#include "pdf/doc/Page.h"

namespace {

void expectBox(const PDFRectangle &want, const PDFRectangle *got) {
  EXPECT_DOUBLE_EQ(want.x1, got->x1);
  EXPECT_DOUBLE_EQ(want.y1, got->y1);
  EXPECT_DOUBLE_EQ(want.x2, got->x2);
  EXPECT_DOUBLE_EQ(want.y2, got->y2);
}

TEST(PageViewCrop, AViewCropIsShownButNotOwned) {
  PageAttrs a;
  a.setMediaBox(PDFRectangle(0, 0, 300, 400));
  expectBox({0, 0, 300, 400}, a.getCropBox());
  a.setViewCropBox(PDFRectangle(10, 20, 60, 80));
  EXPECT_TRUE(a.hasViewCropBox());
  EXPECT_EQ(0, a.isCropped());
  expectBox({10, 20, 60, 80}, a.getCropBox());
  expectBox({0, 0, 300, 400}, a.getFileCropBox());

  // Edits reach the page's own boxes and leave the view shown.
  a.setMediaBox(PDFRectangle(0, 0, 200, 250));
  expectBox({0, 0, 200, 250}, a.getFileCropBox());
  a.setCropBox(PDFRectangle(5, 5, 100, 100));
  EXPECT_EQ(1, a.isCropped());
  expectBox({10, 20, 60, 80}, a.getCropBox());
  // With a crop box of its own the page keeps it when the media box moves.
  a.setMediaBox(PDFRectangle(0, 0, 500, 500));
  expectBox({5, 5, 100, 100}, a.getFileCropBox());

  a.clearViewCropBox();
  EXPECT_FALSE(a.hasViewCropBox());
  expectBox({5, 5, 100, 100}, a.getCropBox());
  // Put back as the document had it: no crop box of its own.
  a.setCropBox(PDFRectangle(0, 0, 500, 500), 0);
  EXPECT_EQ(0, a.isCropped());
}

TEST(PageViewCrop, InsideAFileBoxScopeOnlyThisThreadSeesTheFilesBox) {
  PageAttrs a;
  a.setMediaBox(PDFRectangle(0, 0, 300, 400));
  a.setViewCropBox(PDFRectangle(10, 20, 60, 80));
  {
    PageAttrs::FileBoxScope outer;
    {
      PageAttrs::FileBoxScope inner;
      expectBox({0, 0, 300, 400}, a.getCropBox());
    }
    expectBox({0, 0, 300, 400}, a.getCropBox());
    PDFRectangle seen;
    std::thread other([&] { seen = *a.getCropBox(); });
    other.join();
    expectBox({10, 20, 60, 80}, &seen);
  }
  expectBox({10, 20, 60, 80}, a.getCropBox());
}

TEST(PageViewCrop, BoxesCopiedFromAnotherPageKeepTheView) {
  PageAttrs from, to;
  from.setMediaBox(PDFRectangle(0, 0, 100, 100));
  from.setCropBox(PDFRectangle(10, 10, 90, 90));
  from.setViewCropBox(PDFRectangle(0, 0, 5, 5));
  to.setViewCropBox(PDFRectangle(1, 1, 7, 7));
  to.setBoxes(&from);
  EXPECT_EQ(1, to.isCropped());
  expectBox({10, 10, 90, 90}, to.getFileCropBox());
  expectBox({1, 1, 7, 7}, to.getCropBox());
}

} // namespace
