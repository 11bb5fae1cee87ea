// Images read from annotations and drawn into pages, and text boxes drawn
// into page 1, through the PDF page model: the encoded data handed back,
// hostile image entries refused, where a drawn image lands.
#include <gtest/gtest.h>

#include "AnnotTestUtil.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "facade/DiDAZZezevo_lib.h"
#include <array>

using namespace zztest;

namespace {

// 2 x 2 RGB: red, green / blue, white.
const std::string rgb2x2 = std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);

bool isPng(const std::optional<std::string> &d) { return d && d->size() > 8 && d->compare(0, 4, "\x89PNG") == 0; }
bool isJpeg(const std::optional<std::string> &d) { return d && d->size() > 2 && d->compare(0, 2, "\xff\xd8") == 0; }

// A stamp on page 1 whose attached image is object 20 (with its mask 21
// when given).
std::string stampWith(const std::string &imageDict, const std::string &imageData, const std::string &maskDict = "",
                      const std::string &maskData = "") {
  std::map<int, std::string> more;
  more[20] = PdfBuilder::streamBody(imageDict + (maskDict.empty() ? "" : " /SMask 21 0 R"), imageData);
  if (!maskDict.empty()) more[21] = PdfBuilder::streamBody(maskDict, maskData);
  return annotsDocument({"/Subtype /Stamp /Rect [10 10 50 50] /DIDAZ_IMAGE 20 0 R"}, more);
}

const std::string rgbDict = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /FlateDecode";

class PageContentTest : public AnnotReadTest {
protected:
  std::optional<std::string> appearanceOf(const std::string &bytes) {
    auto p = page(open(bytes, "stamp" + std::to_string(++opened) + ".pdf"));
    return p->getAppearance(p->getAnnotations().at(0));
  }
  int opened = 0;
};

} // namespace

TEST_F(PageContentTest, AttachedImagesComeBackEncoded) {
  plat::ImageRef picture =
      plat::Image::fromPixels(2, 2, plat::PixelLayout::Rgb, reinterpret_cast<const std::uint8_t *>(rgb2x2.data()), 6);
  const std::string jpeg = *picture->jpegData(1.0);
  // DCT: read as stored, decoded by the platform, handed back as PNG.
  EXPECT_TRUE(isPng(appearanceOf(stampWith("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                                           "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                           jpeg))));
  // Raw pixels without a mask: JPEG.
  EXPECT_TRUE(isJpeg(appearanceOf(stampWith(rgbDict, PdfBuilder::flate(rgb2x2)))));
  // With a mask of the same size: PNG with the mask as alpha.
  const std::string maskDict = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8";
  std::optional<std::string> masked =
      appearanceOf(stampWith(rgbDict, PdfBuilder::flate(rgb2x2), maskDict, std::string("\xff\x00\x80\x40", 4)));
  ASSERT_TRUE(isPng(masked));
  plat::ImageRef back = plat::Image::decode(*masked);
  ASSERT_TRUE(back);
  std::vector<std::uint8_t> px = back->copyPixels(plat::PixelLayout::Rgba);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[0], 0xff);  // red
  EXPECT_EQ(px[3], 0xff);  // opaque
  EXPECT_EQ(px[7], 0x00);  // the green pixel is transparent
  EXPECT_EQ(px[11], 0x80); // blue half
}

TEST_F(PageContentTest, HostileImageEntriesGiveNothingOrStayInBounds) {
  const std::string maskDict1 = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8";
  // A mask of another size is sampled, never read beyond its data.
  std::optional<std::string> small =
      appearanceOf(stampWith(rgbDict, PdfBuilder::flate(rgb2x2), maskDict1, std::string("\x80", 1)));
  ASSERT_TRUE(isPng(small));
  plat::ImageRef back = plat::Image::decode(*small);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 2);
  // A mask shorter than its rows is left out.
  const std::string maskDict4 = "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8";
  EXPECT_TRUE(isJpeg(appearanceOf(stampWith(rgbDict, PdfBuilder::flate(rgb2x2), maskDict4, "\x01\x02"))));
  // Pixels that do not fit the size, or no bits at all: nothing.
  EXPECT_FALSE(appearanceOf(stampWith(rgbDict, PdfBuilder::flate(rgb2x2.substr(0, 5)))));
  EXPECT_FALSE(appearanceOf(stampWith("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 0 /Filter /FlateDecode",
                                      PdfBuilder::flate(rgb2x2))));
  EXPECT_FALSE(appearanceOf(stampWith("/Type /XObject /Subtype /Image /Width 0 /Height 0 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /FlateDecode",
                                      PdfBuilder::flate(rgb2x2))));
  // No attached image.
  EXPECT_FALSE(appearanceOf(annotsDocument({"/Subtype /Stamp /Rect [10 10 50 50]"})));
}

TEST_F(PageContentTest, AnImageIsFittedIntoItsRectangle) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
  auto doc = open(PdfBuilder::documentWith(1, "", objects), "fit.pdf");
  std::vector<std::uint8_t> red(200 * 100 * 3, 0);
  for (std::size_t i = 0; i < red.size(); i += 3) red[i] = 0xff;
  auto param = std::make_shared<LMImageMakeParam>();
  param->setPageNo(1);
  param->setImage(plat::Image::fromPixels(200, 100, plat::PixelLayout::Rgb, red.data(), 600));
  param->setBounds({0, 0, 100, 100});
  ASSERT_TRUE(doc->appendImage(param));
  EXPECT_TRUE(doc->modify());
  std::shared_ptr<LMImage> image = page(doc)->getPageImageWithBounds({0, 0, 100, 100});
  ASSERT_TRUE(image);
  const auto at = [&](int x, int y) {
    const std::uint8_t *p =
        image->buffer() + static_cast<std::size_t>(y) * image->bytesPerRow() + x * image->bytesPerPixel();
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const int w = static_cast<int>(image->width()), h = static_cast<int>(image->height());
  // Red from a quarter to three quarters of the height, white above and
  // below (the picture went in as JPEG: near, not exact).
  const auto isRed = [](std::array<int, 3> c) { return c[0] > 240 && c[1] < 20 && c[2] < 20; };
  const auto isWhite = [](std::array<int, 3> c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; };
  EXPECT_TRUE(isRed(at(w / 2, h / 2)));
  EXPECT_TRUE(isRed(at(w / 2, h * 3 / 10)));
  EXPECT_TRUE(isRed(at(w / 2, h * 7 / 10)));
  EXPECT_TRUE(isWhite(at(w / 2, h / 10)));
  EXPECT_TRUE(isWhite(at(w / 2, h * 9 / 10)));

  // Nothing to draw: nothing changes.
  auto again = open(PdfBuilder::documentWith(1, "", objects), "none.pdf");
  auto none = std::make_shared<LMImageMakeParam>();
  none->setPath(temp.write("broken.png", "\x89PNG broken"));
  EXPECT_FALSE(again->appendImage(none));
  EXPECT_FALSE(again->modify());
}

TEST_F(PageContentTest, ATextBoxGoesIntoPageOne) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  // Dark pixels of a page drawn at its size, in the band of the box.
  const auto inkIn = [](LMPage &page) {
    std::shared_ptr<LMImage> image = page.getPageImageWithBounds(page.getBounds());
    int dark = 0;
    if (!image) return -1;
    for (std::uint64_t y = 0; y < image->height(); ++y) {
      for (std::uint64_t x = 0; x < image->width(); ++x) {
        const std::uint8_t *p = image->buffer() + y * image->bytesPerRow() + x * image->bytesPerPixel();
        dark += p[0] < 128 && p[1] < 128 && p[2] < 128;
      }
    }
    return dark;
  };
  // Black, then invisible (a negative component), as the text layer of a
  // scan is.
  for (float red : {0.0f, -1.0f}) {
    SCOPED_TRACE(red);
    auto doc = open(PdfBuilder::documentWith(2, "", objects), "ocr" + std::to_string(static_cast<int>(red)) + ".pdf");
    ASSERT_TRUE(doc->appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2("Scanned words", 400, 20, "Helvetica",
                                                                                  red, 0, 0, 10, 150, 190, 170));
    EXPECT_TRUE(doc->modify());
    ASSERT_TRUE(doc->save().value_or(false));
    auto again = open(TempDir::read(doc->openedPath()), "ocr-again" + std::to_string(static_cast<int>(red)) + ".pdf");
    EXPECT_EQ(inkIn(*page(again, 2)), 0);
    if (red == 0) {
      EXPECT_GT(inkIn(*page(again, 1)), 20);
    } else {
      EXPECT_EQ(inkIn(*page(again, 1)), 0);
    }
  }
}
