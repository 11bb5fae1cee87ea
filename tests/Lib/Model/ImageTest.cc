// The image record and the annotation-image cache: buffer sizes, the bitmap
// and the display copy (which frees the buffer, yet hit tests still read
// pixels the image keeps), black and white, the class-wide page range, and
// the cache's keys, pages and rendering window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DocumentTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMImages.h"
#include "platform/base/Log.h"
#include "platform/graphics/Screen.h"

namespace {

using zztest::DocumentTest;

// Rows carry no padding here: 100 pixels at 24 bits take 300 bytes, and 50 such rows 15000; at 32
// bits it is 400 and 20000. The buffer has to start zeroed, since tests further down write only
// some of the pixels and count on the rest being transparent or black.
TEST(LMImage, SizesFollowTheDepth) {
  struct Case {
    std::uint64_t bpp, bytesPerRow, size;
  };
  for (const Case &c : {Case{24, 300, 15000}, Case{32, 400, 20000}}) {
    LMImage image(100, 50, 8, c.bpp);
    EXPECT_EQ(image.bytesPerRow(), c.bytesPerRow) << c.bpp;
    EXPECT_EQ(image.size(), c.size) << c.bpp;
    EXPECT_EQ(image.bytesPerPixel(), c.bpp / 8);
    ASSERT_NE(image.buffer(), nullptr);
    EXPECT_TRUE(std::all_of(image.buffer(), image.buffer() + image.size(), [](std::uint8_t b) { return b == 0; }));
  }
  // Beyond what a bitmap may hold: no buffer, nothing allocated.
  LMImage huge(1u << 20, 1u << 20, 8, 24);
  // At three bytes a pixel this would be 3 TiB. The constructor does not fail, it leaves the
  // buffer null, so a caller has to check buffer() before writing, and createImage has to cope
  // with having no buffer.
  EXPECT_EQ(huge.buffer(), nullptr);
  huge.createImage();
  EXPECT_EQ(huge.image(), nullptr);
}

TEST_F(DocumentTest, AnImageOfNoSizeIsLogged) {
  plat::LogCapture log;
  LMImage none(0, 10, 8, 24);
  none.createImage();
  EXPECT_TRUE(log.contains("invalid image size"));
  EXPECT_EQ(none.image(), nullptr);
  // Cleared so that the message found below can only come from createBlankImage, not from the
  // createImage call above.
  log.clear();
  LMImage blank(0, 3, 8, 24);
  blank.createBlankImage();
  EXPECT_TRUE(log.contains("invalid image size"));
}

// A 32-bit image whose left half is transparent and right half opaque red.
std::shared_ptr<LMImage> halfRed() {
  // Only the right half is written; the left half is transparent because a new buffer is zero. A
  // row is 8 pixels of 4 bytes, hence the stride of 32, with red in byte 0 and alpha in byte 3.
  auto image = std::make_shared<LMImage>(8, 4, 8, 32);
  std::uint8_t *p = image->buffer();
  for (int y = 0; y < 4; ++y) {
    for (int x = 4; x < 8; ++x) {
      std::uint8_t *px = p + y * 32 + x * 4;
      px[0] = 255, px[3] = 255;
    }
  }
  return image;
}

TEST_F(DocumentTest, HitTestsReadPixelsTheImageKeeps) {
  std::shared_ptr<LMImage> image = halfRed();
  const plat::Size view{80, 40}; // ten view points a pixel
  // The view point is scaled down to a pixel and that pixel's alpha decides. (15, 15) falls on
  // pixel (1, 1), which is clear, and (55, 15) on (5, 1), which is red. (80, 40) would be pixel
  // (8, 4), one past the last column and row, so the far edges do not belong to the image.
  auto check = [&](const char *when) {
    EXPECT_FALSE(image->isInImageViewSize({15, 15}, view)) << when;
    EXPECT_TRUE(image->isInImageViewSize({55, 15}, view)) << when;
    EXPECT_FALSE(image->isInImageViewSize({80, 40}, view)) << when << ": the bottom-right corner";
    EXPECT_FALSE(image->isInImageViewSize({-1, 5}, view)) << when;
  };
  // The same four points are tried in each state the image goes through, because the pixels move
  // from the buffer to the bitmap and then to the display copy, and the answers must not change
  // with them.
  check("buffer");
  image->createImage();
  check("bitmap");
  ASSERT_TRUE(image->copyImage());
  EXPECT_EQ(image->buffer(), nullptr) << "the display copy frees the buffer";
  EXPECT_EQ(image->image(), nullptr);
  check("display copy");
  // False therefore does not prove that something is drawn: once copyImage has run, even an empty
  // picture can no longer be recognised as blank.
  EXPECT_FALSE(image->isBlank()) << "no buffer left";
}

TEST_F(DocumentTest, BlankImages) {
  LMImage empty(4, 4, 8, 32);
  EXPECT_TRUE(empty.isBlank());
  EXPECT_TRUE(empty.blank());
  EXPECT_FALSE(halfRed()->isBlank());
  LMImage page(4, 4, 8, 24);
  page.createBlankImage();
  // The request was for 24 bits, but a blank page is made with 32 so that it can be transparent.
  // The size follows, 4 x 4 x 4 = 64 bytes instead of 48, so a size read before createBlankImage
  // no longer holds after it.
  EXPECT_EQ(page.bitsPerPixel(), 32u);
  EXPECT_EQ(page.size(), 64u);
  ASSERT_TRUE(page.image());
  EXPECT_EQ(page.image()->pixel(1, 1), 0u);
}

TEST_F(DocumentTest, TheDisplayCopyTakesTheScreensScaleAndIsMadeOnce) {
  plat::Screen::setMain({0, 0, 1280, 800}, 2);
  LMImage image(20, 10, 8, 24);
  std::memset(image.buffer(), 0x80, static_cast<std::size_t>(image.size()));
  image.createImage();
  plat::ImageRef copy = image.copyImage();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->scale(), 2);
  EXPECT_EQ(copy->pixelWidth(), 20);
  // The pixels stay as they are and the scale divides the size in points: 20 pixels at scale 2 are
  // 10 points.
  EXPECT_EQ(copy->size().width, 10);
  EXPECT_EQ(image.copyImage(), copy);
  ASSERT_TRUE(image.data());
  ASSERT_TRUE(image.jpgData());
  EXPECT_EQ(plat::Image::decode(*image.jpgData())->pixelWidth(), 20);
  // The main screen is shared state, so the scale goes back to 1 before the next image is made.
  plat::Screen::setMain({0, 0, 1280, 800}, 1);

  // Trimmed of its transparent border when asked.
  std::shared_ptr<LMImage> trimmed = halfRed();
  trimmed->setNeedImageTrim(true);
  trimmed->createImage();
  // Columns 0 to 3 of the 8 are clear, which leaves the 4 red ones.
  EXPECT_EQ(trimmed->copyImage()->pixelWidth(), 4);
}

TEST_F(DocumentTest, BlackAndWhiteIsGreyAndDarkened) {
  auto config = std::make_shared<LMPageConfig>();
  config->setBlackAndWhite(true);
  // One config object serves both rounds, so the darkness is set before each image is created and
  // copied.
  for (double darkness : {0.0, 0.5}) {
    config->setDarkness(darkness);
    LMImage image(4, 4, 8, 24);
    // Stepping by 3 hits the first byte of each pixel because the rows have no padding: 4 pixels
    // make 12 bytes.
    for (std::uint64_t i = 0; i < image.size(); i += 3) image.buffer()[i] = 255; // red
    image.setConfig(config);
    image.createImage();
    plat::ImageRef bw = image.copyImage();
    ASSERT_TRUE(bw);
    const std::uint32_t p = bw->pixel(1, 1);
    // pixel() packs alpha, red, green and blue from the top byte down, whatever the order in the
    // buffer.
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    EXPECT_EQ(r, g) << darkness;
    EXPECT_EQ(g, b) << darkness;
    // Red's luminance is about 30 % white; the darkening halves what is left.
    if (darkness == 0) EXPECT_NEAR(r, 77, 25);
    if (darkness == 0.5) EXPECT_NEAR(r, 38, 15);
  }
}

TEST(LMImage, EachRequestKeepsItsOwnPageRange) {
  LMImage a(1, 1, 8, 24), b(1, 1, 8, 24);
  a.setMinPageNo(3);
  a.setMaxPageNo(9);
  b.setMinPageNo(40);
  b.setMaxPageNo(70);
  // Image b was set last, so a range shared by the class would make a report 40 and 70 here.
  EXPECT_EQ(a.getMinPageNo(), 3);
  EXPECT_EQ(a.getMaxPageNo(), 9);
  EXPECT_EQ(b.getMinPageNo(), 40);
  EXPECT_EQ(b.getMaxPageNo(), 70);
}

TEST(LMImage, ImageFilesByExtension) {
  // Case does not matter, and only the last extension counts: e.jpg.txt below is no image.
  for (const char *yes : {"a.jpg", "b.JPEG", "c.tiff", "d.tif", "e.png", "f.apng", "g.gif"})
    EXPECT_TRUE(LMImage::IsImageFile(yes)) << yes;
  for (const char *no : {"a.pdf", "b.zip", "c", "d.mp4", "e.jpg.txt"}) EXPECT_FALSE(LMImage::IsImageFile(no)) << no;
}

class ImagesTest : public DocumentTest {
protected:
  // Must stay declared before the cache, whose initialiser reads it; members are initialised in
  // the order of their declaration.
  std::shared_ptr<LMZPDFDocument> doc = std::make_shared<LMZPDFDocument>();
  std::shared_ptr<LMImages> cache = [this] {
    auto c = std::make_shared<LMImages>();
    c->setDoc(doc);
    return c;
  }();
  // A new object on each call, so comparing pointers tells which image the cache kept.
  static std::shared_ptr<LMImage> image() { return std::make_shared<LMImage>(1, 1, 8, 32); }
};

TEST_F(ImagesTest, AKeyKeepsItsFirstImageAndListsEveryPage) {
  auto first = image(), second = image();
  cache->setImageKeyPageNo(first, 7, 1);
  cache->setImageKeyPageNo(second, 7, 2);
  EXPECT_EQ(cache->imageWithKeyPageNo(7, 1), first);
  // The second image was dropped and only its page number was added to key 7. A lookup needs both
  // the key and a page listed under it, which is why page 3 finds nothing.
  EXPECT_EQ(cache->imageWithKeyPageNo(7, 2), first);
  EXPECT_EQ(cache->imageWithKeyPageNo(7, 3), nullptr);
  EXPECT_EQ(cache->imageWithKeyPageNo(0, 1), nullptr);
  EXPECT_EQ(cache->pageMap().at(7), (std::vector<int>{1, 2}));
  EXPECT_TRUE(cache->addPagePageNoKey(nullptr, 2, 7)) << "listed already";
}

TEST_F(ImagesTest, TheRenderingWindowKeepsOnePageEachSide) {
  for (int page = 8; page <= 14; ++page) cache->setImageKeyPageNo(image(), 100 + page, page);
  doc->setRenderingRangeMinPageNo(10);
  doc->setRenderingRangeMaxPageNo(12);
  // The range 10 to 12 is widened to 9 to 13, so pages 8 and 14 go. Each page has its own key, 100
  // plus its number, so the image of key 114 goes with page 14.
  cache->removeInvaliedRanderingPage(0);
  std::vector<int> kept;
  for (const auto &[key, pages] : cache->pageMap()) kept.insert(kept.end(), pages.begin(), pages.end());
  // Sorted because the order in which the map hands out its keys is not part of what is tested.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{9, 10, 11, 12, 13}));
  EXPECT_EQ(cache->imageMap().count(114), 0u) << "an image goes with its last page";
  EXPECT_EQ(cache->imageMap().count(109), 1u);

  // Closing: nothing is valid.
  doc->readyClosing();
  // Page 11 lies inside the range set above, so only the closing can make it invalid.
  EXPECT_FALSE(cache->isValiedRanderingPage(11));
}

TEST_F(ImagesTest, EditsDropThePageAndTheOnesAfter) {
  for (int page = 1; page <= 7; ++page) cache->setImageKeyPageNo(image(), 1, page);
  cache->setImageKeyPageNo(image(), 2, 6);
  // Page 5 itself goes too, along with those after it. Key 1 keeps pages 1 to 4; key 2 had only
  // page 6, so its list and its image both disappear.
  cache->removeRanderingBeforePage(5);
  EXPECT_EQ(cache->pageMap().at(1), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(cache->pageMap().count(2), 0u);
  EXPECT_EQ(cache->imageMap().count(2), 0u);
}

TEST_F(ImagesTest, TheDocumentsCacheIsMadeOnFirstUse) {
  const std::string file = temp.write("a.pdf", zztest::PdfBuilder::simpleDocument(2));
  doc->open(file, "");
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->imageCache(), nullptr);
  // Asking for an image creates the cache even when nothing is found, while imageCache() only
  // reports it. The order of these three checks matters for that reason.
  EXPECT_EQ(doc->imagePageNo(5, 1), nullptr);
  ASSERT_NE(doc->imageCache(), nullptr);
  auto kept = image();
  doc->setImageRefNoPageNo(kept, 5, 1);
  EXPECT_EQ(doc->imagePageNo(5, 1), kept);
  // Key 0 is never stored, so an image without an object number is not found again.
  doc->setImageRefNoPageNo(image(), 0, 1);
  EXPECT_EQ(doc->imagePageNo(0, 1), nullptr);
  doc->close();

  auto parseOnly = std::make_shared<LMZPDFDocument>();
  parseOnly->setParseOnlyOpen(true);
  parseOnly->open(file, "");
  // The same lookup that made the cache above must leave a parse-only document without one.
  EXPECT_EQ(parseOnly->imagePageNo(5, 1), nullptr);
  EXPECT_EQ(parseOnly->imageCache(), nullptr) << "no annotation images for a parse-only open";
  parseOnly->close();
}

} // namespace
