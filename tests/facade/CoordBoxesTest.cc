// Coordinates between device pixels and page space at the four rotations,
// fitting zooms, page boxes and the display override of crop boxes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Page 1 to 4: 612 x 792 with crop box origin (10, 20) at rotation 0, 90,
// 180, 270.
std::string rotatedDoc() {
  std::vector<PageSpec> pages;
  for (int r : {0, 90, 180, 270}) {
    pages.push_back({"", "[0 0 700 900]", "/CropBox [10 20 622 812] /Rotate " + std::to_string(r)});
  }
  return facadetest::documentOf(pages);
}

TEST(Coordinates, FourRotations) {
  Engine e;
  ASSERT_EQ(1, e.open(rotatedDoc()));
  struct Case {
    int page;
    int w100, h100, w501, h501;
    double topLeftX, topLeftY; // page point at device (0, 0)
    double dev10x, dev10y;     // page point at device (10, 20), zoom 100
  } cases[] = {
      {1, 612, 792, 307, 397, 10, 812, 20, 792},
      {2, 792, 612, 397, 307, 10, 20, 30, 30},
      {3, 612, 792, 307, 397, 622, 20, 612, 40},
      {4, 792, 612, 397, 307, 622, 812, 602, 802},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.w100, e->GetZoomedPageWidth(c.page, 100));
    EXPECT_EQ(c.h100, e->GetZoomedPageHeight(c.page, 100));
    EXPECT_EQ(c.w501, e->GetZoomedPageWidth(c.page, 50.1));
    EXPECT_EQ(c.h501, e->GetZoomedPageHeight(c.page, 50.1));
    TFPoint tl = e->DP2PG(c.page, 100, GPoint{0, 0});
    EXPECT_DOUBLE_EQ(c.topLeftX, tl.x);
    EXPECT_DOUBLE_EQ(c.topLeftY, tl.y);
    TFPoint p = e->DP2PG(c.page, 100, GPoint{10, 20});
    EXPECT_DOUBLE_EQ(c.dev10x, p.x);
    EXPECT_DOUBLE_EQ(c.dev10y, p.y);
    // Back to the device: the double form keeps the half pixel.
    double in[2] = {p.x, p.y}, out[2];
    ASSERT_EQ(1, e->PG2DP(c.page, 100, in, out, 1));
    EXPECT_DOUBLE_EQ(10.5, out[0]);
    EXPECT_DOUBLE_EQ(20.5, out[1]);
    GPoint back = e->PG2DP(c.page, 100, p);
    EXPECT_EQ(10, back.x);
    EXPECT_EQ(20, back.y);
  }
  // The page's top-left corner maps to (0.5, 0.5), truncated to (0, 0).
  double corner[2] = {10, 812}, d[2];
  ASSERT_EQ(1, e->PG2DP(1, 100, corner, d, 1));
  EXPECT_DOUBLE_EQ(0.5, d[0]);
  EXPECT_DOUBLE_EQ(0.5, d[1]);
  // Left of the crop box: -0.4 truncates toward zero.
  GPoint left = e->PG2DP(1, 100, TFPoint{9.1, 812});
  EXPECT_EQ(0, left.x);
  GPoint further = e->PG2DP(1, 100, TFPoint{8, 812});
  EXPECT_EQ(-1, further.x);
}

TEST(Coordinates, FittingZoomAndPagesOutside) {
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf({PageSpec{""}})));
  EXPECT_DOUBLE_EQ(50, e->GetFittingZoom(1, 0, 306, 792));
  EXPECT_DOUBLE_EQ(100, e->GetFittingZoom(1, 1, 306, 792));
  EXPECT_DOUBLE_EQ(50, e->GetFittingZoom(1, 2, 306, 792));
  for (int page : {0, 2}) {
    EXPECT_EQ(0, e->GetFittingZoom(page, 0, 306, 792));
    EXPECT_EQ(0, e->GetZoomedPageWidth(page, 100));
    TFPoint p = e->DP2PG(page, 100, GPoint{5, 5});
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(0, p.y);
    int in[2] = {1, 1};
    double out[2] = {7, 7};
    EXPECT_EQ(0, e->DP2PG(page, 100, in, out, 1));
    EXPECT_EQ(7, out[0]);
  }
}

TEST(PageBoxes, SizesAndRectangles) {
  Engine e;
  std::vector<PageSpec> pages = {{"", "[0 0 700 900]", "/Rotate 90 /CropBox [10 20 622 812]"},
                                 {"", "[0 0 400 300]", "/CropBox [300 0 100 200]"}};
  ASSERT_EQ(1, e.open(facadetest::documentOf(pages)));
  float x = -1, y = -1, w = -1, h = -1;
  ASSERT_EQ(1, e->GetCropRect(1, x, y, w, h));
  EXPECT_EQ(20, x);
  EXPECT_EQ(10, y);
  EXPECT_EQ(792, w);
  EXPECT_EQ(612, h);
  ASSERT_EQ(1, e->GetCropSize(2, w, h));
  EXPECT_EQ(200, w); // given with x2 < x1: still positive
  EXPECT_EQ(200, h);
  x = y = w = h = -7;
  EXPECT_EQ(0, e->GetMediaRect(0, x, y, w, h));
  EXPECT_EQ(-7, x);
  EXPECT_EQ(-7, h);
  EXPECT_EQ(90, e->GetRotationAngle(1));
  EXPECT_EQ(0, e->GetRotationAngle(3));
  EXPECT_DOUBLE_EQ(400, e->GetMediaWidth(9)); // clamped to the last page
  EXPECT_DOUBLE_EQ(700, e->GetMediaWidth(-3));
  EXPECT_DOUBLE_EQ(612, e->GetCorpWidth(1));
}

TEST(PageBoxes, CropOverride) {
  Engine e;
  ASSERT_EQ(1, e.open(facadetest::documentOf(std::vector<PageSpec>(3, PageSpec{""}))));
  EXPECT_FALSE(e->IsCrop(2));
  EXPECT_EQ(0, e->ReleaseCrop(2));
  ASSERT_EQ(1, e->SetCrop(2, 0, 0, 100, 200));
  EXPECT_TRUE(e->IsCrop(2));
  EXPECT_FALSE(e->IsCrop(1));
  EXPECT_DOUBLE_EQ(100, e->GetCorpWidth(2));
  EXPECT_DOUBLE_EQ(612, e->GetOrignWidth(2));
  // The converter and the cache keys follow the override.
  EXPECT_EQ(100, e->GetZoomedPageWidth(2, 100));
  facadetest::Picture pic(100, 200, 24);
  ASSERT_EQ(1, e->RenderPage(2, 100, pic.data(), pic.rowBytes, 100, 200, 1, 0, nullptr, nullptr, 0, 0));
  EXPECT_TRUE(e->LookupRenderedPage(2, 100, 0));
  EXPECT_EQ(1, e->ReleaseCrop(2));
  EXPECT_FALSE(e->IsCrop(2));
  EXPECT_FALSE(e->LookupRenderedPage(2, 100, 0));
  EXPECT_DOUBLE_EQ(612, e->GetCorpWidth(2));
  // A page above the count is the last page; page 0 all pages.
  ASSERT_EQ(1, e->SetCrop(9, 0, 0, 50, 50));
  EXPECT_TRUE(e->IsCrop(3));
  ASSERT_EQ(1, e->SetCrop(0, 0, 0, 100, 100));
  EXPECT_DOUBLE_EQ(100, e->GetCorpWidth(1));
  EXPECT_DOUBLE_EQ(612, e->GetOrignWidth(1));
  EXPECT_EQ(1, e->ReleaseCrop(0));
  EXPECT_FALSE(e->IsCrop(1));
  EXPECT_DOUBLE_EQ(612, e->GetCorpWidth(3));
}

} // namespace
