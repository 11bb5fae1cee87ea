/*
 * Checks how images are made from bitmaps, encoded data and files, how they are written back as
 * PNG and JPEG, and how one is drawn at a point. Size in points is what most cases turn on: pixels
 * are divided by the scale, and for encoded data by the stored density first. Input is built in
 * memory, and expected values are compared as whole pixel words or exact sizes. The drawing test
 * opens its own image context and closes it again, so nothing stays on the context stack.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"
#include "TempDir.h"
#include "platform/base/Log.h"

namespace {

using zztest::pngFile;

// A 200 × 100 bitmap, one point a pixel.
plat::ImageRef bitmap200x100() {
  // Three bytes a pixel with no padding, so a row is 200 × 3 = 600 bytes, the stride passed below.
  std::vector<std::uint8_t> rgb(200 * 100 * 3, 0x80);
  return plat::Image::fromPixels(200, 100, plat::PixelLayout::Rgb, rgb.data(), 600);
}

// Copies the pixels out so that two images can be compared with one vector equality. The width is
// widened before multiplying so the count is worked out in size_t. The image must exist, so
// callers check it first.
std::vector<std::uint32_t> words(const plat::Image &image) {
  const std::uint32_t *w = image.words();
  return std::vector<std::uint32_t>(w, w + std::size_t(image.pixelWidth()) * image.pixelHeight());
}

TEST(ImageCategory, BitmapsBecomeImagesOfTheirPixelsDividedByTheScale) {
  plat::ImageRef bitmap = bitmap200x100();
  // Scale 0 counts as 1. At scale 2 the 200 × 100 pixels measure 100 × 50 points, while the pixel
  // width stays 200.
  const struct {
    double scale;
    plat::Size size;
  } cases[] = {{0, {200, 100}}, {1, {200, 100}}, {2, {100, 50}}};
  for (const auto &c : cases) {
    plat::ImageRef image = shimkit::imageWithCGImage(bitmap, c.scale, UIImageOrientationLeft);
    ASSERT_TRUE(image) << c.scale;
    EXPECT_EQ(image->size(), c.size) << c.scale;
    EXPECT_EQ(image->pixelWidth(), 200) << c.scale;
    // The orientation is not kept, nor the pixels turned.
    EXPECT_EQ(shimkit::imageOrientation(*image), UIImageOrientationUp);
    EXPECT_EQ(words(*image), words(*bitmap));
  }
  // A null bitmap gives a null image, with or without a scale.
  EXPECT_EQ(shimkit::imageWithCGImage(nullptr, 2, 0), nullptr);
  EXPECT_EQ(shimkit::imageWithCGImage(nullptr), nullptr);

  // A bitmap has no scale: its image is one point a pixel, and an image's
  // bitmap is its pixels.
  plat::ImageRef half = shimkit::imageWithCGImage(bitmap, 2, 0);
  // The image measures 100 × 50 points, but its bitmap goes back to one point a pixel, 200 × 100.
  plat::ImageRef back = shimkit::CGImage(*half);
  EXPECT_EQ(back->size(), (plat::Size{200, 100}));
  EXPECT_EQ(shimkit::imageWithCGImage(back)->size(), (plat::Size{200, 100}));
  // Setting a scale changes nothing: the size stays as it was made, and the scale reads 1 even for
  // an image made at 2.
  shimkit::setScale(*half, 3);
  EXPECT_EQ(half->size(), (plat::Size{100, 50}));
  EXPECT_EQ(shimkit::scale(*half), 1.0);
}

TEST(ImageCategory, DataIsSizedByItsDensityThenTheScale) {
  std::vector<std::uint8_t> pixels(100 * 50 * 4, 0xff);
  // 144 dpi is 5669.29 pixels per metre; writers store 5669.
  std::string at144 = pngFile(100, 50, pixels, 5669), at72 = pngFile(100, 50, pixels);
  // Density comes first: 100 pixels at 144 dpi, twice 72, are 50 points. The scale then divides
  // that, so scale 2 gives 25 × 12.5, and half points are not rounded. Without a stored density a
  // pixel is a point.
  const struct {
    const std::string *bytes;
    double scale;
    plat::Size size;
  } cases[] = {
      {&at72, 0, {100, 50}}, {&at72, 1, {100, 50}},   {&at72, 2, {50, 25}},
      {&at144, 0, {50, 25}}, {&at144, 2, {25, 12.5}},
  };
  for (const auto &c : cases) {
    plat::ImageRef image = shimkit::imageWithData(*c.bytes, c.scale);
    ASSERT_TRUE(image) << c.scale;
    EXPECT_EQ(image->size(), c.size) << c.scale;
    EXPECT_EQ(image->pixelWidth(), 100);
  }
  EXPECT_EQ(shimkit::imageWithData(at144)->size(), (plat::Size{50, 25}));
}

TEST(ImageCategory, DamagedDataGivesNoImage) {
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x40);
  std::string png = pngFile(16, 16, pixels);
  std::string jpeg = zztest::jpegFile(16, 16, std::vector<std::uint8_t>(16 * 16 * 3, 0x40));
  // A PNG opens with an 8-byte signature and a 25-byte header chunk, 33 in all, and closes with a
  // 12-byte end chunk. What lies between is the image data, reused below behind a header that
  // claims far more pixels than it holds.
  std::string idat = png.substr(33, png.size() - 33 - 12);
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "not an image at all"},
      {"PNG cut in the signature", png.substr(0, 5)},
      {"PNG cut in the header", png.substr(0, 20)},
      {"PNG cut in the image data", png.substr(0, png.size() / 2)},
      {"PNG cut before its end", png.substr(0, png.size() - 12)},
      {"PNG of 65535 x 65535",
       zztest::pngSignature() + zztest::pngHeader(65535, 65535) + idat + png.substr(png.size() - 12)},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
  };
  for (const auto &c : cases) {
    // A fresh capture for each case, so a message logged by an earlier one cannot satisfy the
    // check.
    plat::LogCapture log;
    EXPECT_EQ(shimkit::imageWithData(c.bytes), nullptr) << c.name;
    EXPECT_EQ(shimkit::imageWithData(c.bytes, 2), nullptr) << c.name;
    // Every failure but an empty one says why.
    EXPECT_EQ(log.contains("no image"), !c.bytes.empty()) << c.name;
  }
}

TEST(ImageCategory, FilesAreReadWhenThereIsAPath) {
  zztest::TempDir dir;
  std::vector<std::uint8_t> pixels(4 * 2 * 4, 0xff);
  std::string good = dir.write("good.png", pngFile(4, 2, pixels, 5669));
  std::string bad = dir.write("bad.png", "no image");
  // The density applies to files too: 4 × 2 pixels at 144 dpi are 2 × 1 points.
  plat::ImageRef image = shimkit::imageWithContentsOfFile(good);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (plat::Size{2, 1}));
  // An empty path, a missing file, a directory and a file that holds no image each give null.
  EXPECT_EQ(shimkit::imageWithContentsOfFile(""), nullptr);
  EXPECT_EQ(shimkit::imageWithContentsOfFile(dir.file("missing.png")), nullptr);
  EXPECT_EQ(shimkit::imageWithContentsOfFile(dir.path()), nullptr);
  EXPECT_EQ(shimkit::imageWithContentsOfFile(bad), nullptr);
}

TEST(ImageEncoding, PngKeepsAlphaAndDecodesToTheSamePixels) {
  // Every alpha from 0 to 255 under changing colours, premultiplied.
  std::vector<std::uint8_t> rgba;
  // 256 pixels fill the 16 × 16 image, 64 bytes a row. The third channel wraps at 256, so i = 40
  // gives 280 − 256 = 24.
  for (int i = 0; i < 256; ++i) {
    rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), std::uint8_t(i)});
  }
  plat::ImageRef image = plat::Image::fromPixels(16, 16, plat::PixelLayout::Rgba, rgba.data(), 64, 2);
  ASSERT_TRUE(image);
  std::optional<std::string> png = UIImagePNGRepresentation(image);
  ASSERT_TRUE(png);
  plat::ImageRef back = shimkit::imageWithData(*png);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->isOpaque());
  // No scale is passed when reading back, so the 8 × 8 points must come from a density written
  // into the PNG.
  EXPECT_EQ(back->size(), (plat::Size{8, 8}));
  EXPECT_EQ(words(*back), words(*image));
  EXPECT_EQ(UIImagePNGRepresentation(nullptr), std::nullopt);
}

TEST(ImageEncoding, JpegIsWrittenAtFullQualityWhateverIsAsked) {
  // A gradient, which lower qualities would write differently.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) rgb.insert(rgb.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), 128});
  }
  plat::ImageRef image = plat::Image::fromPixels(32, 32, plat::PixelLayout::Rgb, rgb.data(), 96);
  const std::optional<std::string> full = image->jpegData(1.0);
  ASSERT_TRUE(full);
  // Guards the loop below: if 0.9 gave the same bytes as 1.0, the loop could not tell whether the
  // quality was ignored.
  ASSERT_NE(image->jpegData(0.9), full);
  for (double quality : {0.0, 0.1, 0.5, 0.9, 1.0})
    EXPECT_EQ(UIImageJPEGRepresentation(image, quality), full) << quality;
  plat::ImageRef back = shimkit::imageWithData(*full);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (plat::Size{32, 32}));
  EXPECT_EQ(UIImageJPEGRepresentation(nullptr, 1.0), std::nullopt);
}

TEST(ImageCategory, DrawAtPointDrawsOverWhateverTheContextsMode) {
  // A 2 × 2 pixel image at scale 2 is one point: one pixel of a scale-1 context.
  std::vector<std::uint8_t> rgba(2 * 2 * 4);
  // Green and blue keep the zeros the vector starts with. Alpha 153 is 0.6 × 255.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 3] = 153; // red at alpha 0.6
  plat::ImageRef image = plat::Image::fromPixels(2, 2, plat::PixelLayout::Rgba, rgba.data(), 8, 2);
  UIGraphicsBeginImageContext({4, 4});
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  context->setFillColor(plat::Color::white());
  context->fillRect({0, 0, 4, 4});
  // Copy would replace the white with the translucent red, so the blended pixel checked below
  // shows that drawing does not follow this mode.
  context->setBlendMode(plat::BlendMode::Copy);
  shimkit::drawAtPoint(*image, {1, 2});
  // The image has to be taken while the context is still open.
  plat::ImageRef out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(out);
  // Source over white, as worked out for the fills: (255, 102, 102).
  EXPECT_EQ(out->pixel(1, 2), 0xffff6666u);
  // The neighbours to the right and above stay white, so the image covered just the one pixel.
  EXPECT_EQ(out->pixel(2, 2), 0xffffffffu);
  EXPECT_EQ(out->pixel(1, 1), 0xffffffffu);
}

} // namespace
