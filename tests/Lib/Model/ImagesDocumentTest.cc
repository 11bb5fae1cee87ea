// The image list document (a picture by path, by bytes, or a list of both
// and of decoded images) and the GIF and APNG document: bounds made even,
// thumbnails and the rendering range, the frames repeated by the common
// delay without anything stored per page, zero delays, loop counts, the
// animation test, and bad pictures.
#include <gtest/gtest.h>

#include <climits>

#include "ImageDocTestUtil.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMImagesPage.h"
#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Log.h"
#include "platform/graphics/AnimationFrames.h"
#include "platform/graphics/BitmapContext.h"

namespace {

using zztest::PictureDocTest;

class ImagesDocumentTest : public PictureDocTest {
protected:
  // Carries what the caller allows: the largest side, whether the page must lie in a range, and
  // that range. It starts at 0 by 0 because the thumbnail's size follows from the limit and the
  // page's shape; 1000 x 700 within 100 gives 100 x 70.
  static std::shared_ptr<LMImage> thumbnailRequest(double side, bool test = false, int minPageNo = 0,
                                                   int maxPageNo = 0) {
    auto request = std::make_shared<LMImage>(0, 0, 8, 24);
    request->setMaxSize({side, side});
    request->setValiedTest(test);
    request->setMinPageNo(minPageNo);
    request->setMaxPageNo(maxPageNo);
    return request;
  }
};

TEST_F(ImagesDocumentTest, BoundsAreEvenWholeNumbers) {
  const std::string jpeg = zztest::solidJpeg(1001, 700, 72);
  // Bounds are rounded down to even numbers, while pageWidth keeps the exact value. Only bytes
  // follow the screen's scale: 1001 pixels at scale 2 are 500.5 points, which gives bounds of 500,
  // whereas the same picture read from a file stays at 1000.
  struct Case {
    const char *name;
    bool bytes;
    double scale;
    plat::Rect bounds;
    double pageWidth;
  } cases[] = {
      {"file at scale 1", false, 1, {0, 0, 1000, 700}, 1001},
      {"file at scale 2", false, 2, {0, 0, 1000, 700}, 1001},
      {"bytes at scale 1", true, 1, {0, 0, 1000, 700}, 1001},
      {"bytes at scale 2", true, 2, {0, 0, 500, 350}, 500.5},
  };
  const std::string file = temp.write("p.jpg", jpeg);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the document is made, since the scale goes into the bounds of a picture given as
    // bytes.
    setScale(c.scale);
    auto doc = std::make_shared<LMImagesDocument>();
    if (c.bytes) {
      doc->setData(std::make_shared<const std::string>(jpeg));
    } else {
      doc->setPath(file);
    }
    doc->open();
    EXPECT_EQ(doc->getPageCount(), 1);
    EXPECT_EQ(doc->repeatCount(), 1);
    // The length a one-picture document reports when no duration was set; the next test shows that
    // a value set before opening is kept.
    EXPECT_EQ(doc->duration(), 3.0);
    auto page = std::dynamic_pointer_cast<LMImagesPage>(doc->page(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getBounds(), c.bounds);
    EXPECT_EQ(page->pageWidth(), c.pageWidth);
    EXPECT_EQ(page->pageAngle(), 0);
    EXPECT_EQ(doc->sourceZoom(), 0.0) << "an image list leaves its zoom unset";
  }
}

TEST_F(ImagesDocumentTest, AListMixesPathsBytesAndImages) {
  auto doc = std::make_shared<LMImagesDocument>();
  // Both are set before the list is opened, and opening must not put the defaults back.
  doc->setDuration(7);
  doc->setRepeatCount(4);
  const std::string path = temp.write("a.png", zztest::solidPng(10, 6));
  auto bytes = std::make_shared<const std::string>(zztest::solidPng(20, 8));
  plat::ImageRef image = shimkit::imageWithData(zztest::solidPng(30, 12));
  // The order of the list is the order of the pages, counted from 1, whatever form each entry has.
  doc->openWithArrayPassword(std::vector<LMImageObject>{path, bytes, image}, "");
  EXPECT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->getPageCount(), 3);
  EXPECT_EQ(doc->duration(), 7.0);
  EXPECT_EQ(doc->repeatCount(), 4);
  EXPECT_EQ(doc->page(1)->getBounds(), (plat::Rect{0, 0, 10, 6}));
  EXPECT_EQ(doc->page(2)->getBounds(), (plat::Rect{0, 0, 20, 8}));
  EXPECT_EQ(doc->page(3)->getBounds(), (plat::Rect{0, 0, 30, 12}));
  EXPECT_EQ(doc->page(3)->getPageImage(), image) << "an image is shown as it is";
  // One past the last page gives null, not the last page again.
  EXPECT_EQ(doc->page(4), nullptr);
}

TEST_F(ImagesDocumentTest, ThumbnailsHonourTheRenderingRange) {
  plat::LogCapture log;
  std::vector<LMImageObject> list;
  for (int i = 0; i < 6; ++i) list.emplace_back(std::make_shared<const std::string>(zztest::solidJpeg(1000, 700, 72)));
  auto doc = std::make_shared<LMImagesDocument>();
  doc->openWithArrayPassword(list, "");
  std::shared_ptr<LMImage> thumb = doc->page(1)->getThumbnailImage(thumbnailRequest(100));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 100u);
  EXPECT_EQ(thumb->height(), 70u);

  // Cleared so that the entries counted below come from the refused request alone.
  log.clear();
  // Page 2 lies outside the range 3 to 5 that the request brings along. The refusal is a null
  // result and exactly one log entry, with no other sign to the caller.
  EXPECT_EQ(doc->page(2)->getThumbnailImage(thumbnailRequest(100, true, 3, 5)), nullptr);
  auto entries = log.entries();
  // An assertion, because the next line reads the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "getThumbnailImage isInValiedRanderingPage = 2");
  EXPECT_NE(doc->page(4)->getThumbnailImage(thumbnailRequest(100, true, 3, 5)), nullptr);
  EXPECT_NE(doc->page(2)->getThumbnailImage(thumbnailRequest(100, false, 3, 5)), nullptr) << "no test asked";
  // Another request's range does not reach this one.
  EXPECT_NE(doc->page(2)->getThumbnailImage(thumbnailRequest(100, true, 1, 2)), nullptr);
  // The test is asked for, but the range is still 0 to 0. A range that was never set refuses no
  // page.
  for (int n = 1; n <= 6; ++n) EXPECT_NE(doc->page(n)->getThumbnailImage(thumbnailRequest(50, true)), nullptr);

  // From here the range is the document's, not the request's, and it is the one that
  // getPageImageWithBounds obeys.
  doc->setRenderingRangeMinPageNo(2);
  doc->setRenderingRangeMaxPageNo(2);
  // Page 1 is next to the range and is still refused: no neighbouring page is added here, unlike
  // in the annotation-image cache, which keeps one on each side.
  EXPECT_EQ(doc->page(1)->getPageImageWithBounds({0, 0, 100, 70}), nullptr);
  std::shared_ptr<LMImage> pageImage = doc->page(2)->getPageImageWithBounds({0, 0, 100, 70});
  ASSERT_TRUE(pageImage);
  EXPECT_EQ(pageImage->width(), 100u);
  doc->readyClosing();
  // Page 2 was valid a moment ago and its range has not changed, so the closing alone turns it
  // away.
  EXPECT_FALSE(*doc->page(2)->isValiedRanderingPage());
  EXPECT_EQ(doc->page(2)->getPageImageWithBounds({0, 0, 100, 70}), nullptr);
}

TEST_F(ImagesDocumentTest, PicturesThatDoNotLoad) {
  auto doc = std::make_shared<LMImagesDocument>();
  // With neither a path nor data the open does nothing that can be used: the document stays
  // closed, with a duration of 0 and not the 3 seconds of an opened picture.
  doc->open();
  EXPECT_FALSE(doc->isOpened());
  EXPECT_EQ(doc->repeatCount(), 1);
  EXPECT_EQ(doc->duration(), 0.0);

  // The document whose first open failed is used again. Its entries are a file that is no picture,
  // a path with no file, and bytes that stop inside the PNG signature.
  doc->openWithArrayPassword(std::vector<LMImageObject>{temp.write("x.png", "not a picture"), temp.path("absent.jpg"),
                                                        std::make_shared<const std::string>("\x89PNG\r\n")},
                             "");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto page = doc->page(n);
    // A picture that fails still has its page, so the entries after it keep their page numbers.
    // Such a page has empty bounds and no thumbnail.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getBounds(), plat::Rect{});
    EXPECT_EQ(page->getThumbnailImage(thumbnailRequest(100)), nullptr);
    auto context = plat::BitmapContext::create({8, 8}, true, 1);
    // Drawing a page without a picture must neither fail nor leave the area as it was: the cyan
    // ground is painted, and the pixel in the middle shows that nothing came on top of it.
    page->drawInContextBounds(*context, {0, 0, 8, 8});
    EXPECT_EQ(context->makeImage()->pixel(4, 4), 0xff00ffffu) << "only the cyan fill";
  }
}

//------------------------------------------------------------------------
// GIF and APNG
//------------------------------------------------------------------------

// A GIF of 2 x 2 frames, each of its own colour, with these delays.
std::string gifOf(const std::vector<int> &delays, std::optional<int> loops = std::nullopt) {
  // Frame i has the single colour i % 4 of the palette, so one pixel tells which frame a page
  // shows, as long as no more than four frames are compared. Delays are in hundredths of a second,
  // and a negative one stands for a frame without a delay.
  zztest::GifSpec spec;
  spec.width = spec.height = 2;
  spec.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  spec.loopCount = loops;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    zztest::GifFrame f;
    f.width = f.height = 2;
    f.indices.assign(4, static_cast<std::uint8_t>(i % 4));
    f.delayCs = delays[i];
    spec.frames.push_back(f);
  }
  return zztest::gifFile(spec);
}

// open() gives no result, so callers have to look at isOpened(). The bytes need not be a GIF: PNG
// and APNG data come through here as well.
std::shared_ptr<LMGIFDocument> openGif(const std::string &bytes) {
  auto doc = std::make_shared<LMGIFDocument>();
  doc->setData(std::make_shared<const std::string>(bytes));
  doc->open();
  return doc;
}

TEST_F(ImagesDocumentTest, FramesRepeatByTheirCommonDelay) {
  // Each frame gets its delay divided by the greatest common divisor of all delays. 10, 20 and 30
  // share 10, which makes 1 + 2 + 3 = 6 pages of 0.1 s. A zero among other delays makes no page,
  // and zeros alone make one page of a second. A loop count of 0 in the file is reported as
  // 2147483647, a missing one as repeatForever.
  struct Case {
    const char *name;
    std::string bytes;
    int pages;
    double duration;
    long repeat;
    std::vector<int> framesOfPages; // the frame each page shows, by its colour index
  } cases[] = {
      {"0.1, 0.2, 0.3 s", gifOf({10, 20, 30}), 6, 0.6, LMGIFDocument::repeatForever, {0, 1, 1, 2, 2, 2}},
      {"four of 0.05 s, loop 0", gifOf({5, 5, 5, 5}, 0), 4, 0.2, 2147483647, {0, 1, 2, 3}},
      {"loop count 3", gifOf({10, 10}, 3), 2, 0.2, 3, {0, 1}},
      {"zero delays only", gifOf({0, 0, 0}), 1, 1.0, LMGIFDocument::repeatForever, {0}},
      {"a zero among others", gifOf({0, 10, 20}), 3, 0.3, LMGIFDocument::repeatForever, {1, 2, 2}},
      {"no delay at all", gifOf({-1, -1}), 1, 1.0, LMGIFDocument::repeatForever, {0}},
      {"delay 1 and 65535", gifOf({1, 65535}), 65536, 655.36, LMGIFDocument::repeatForever, {0, 1}},
      {"still PNG", zztest::solidPng(2, 2), 1, 1.0, LMGIFDocument::repeatForever, {}},
  };
  // In the order of the palette in gifOf, with the opaque alpha in the top byte, so a frame's
  // colour index picks the expected pixel.
  const std::uint32_t colours[] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openGif(c.bytes);
    ASSERT_TRUE(doc->isOpened());
    EXPECT_EQ(doc->getPageCount(), c.pages);
    EXPECT_DOUBLE_EQ(doc->duration(), c.duration);
    EXPECT_EQ(doc->repeatCount(), c.repeat);
    EXPECT_EQ(doc->sourceZoom(), 0.0);
    // True only for bytes that begin with GIF; the still PNG is left out of these two checks.
    if (c.bytes.rfind("GIF", 0) == 0) {
      ASSERT_TRUE(doc->animationFrames());
      // Has to be read before any page is asked for its picture, because that composes frames.
      EXPECT_EQ(doc->animationFrames()->composed(), 0u) << "the open decodes no frame";
    }
    // Goes through the pages listed in the case, not all of them: for the file of 65536 pages only
    // the first two are drawn.
    for (std::size_t n = 0; n < c.framesOfPages.size(); ++n) {
      auto page = doc->page(static_cast<int>(n + 1));
      ASSERT_TRUE(page);
      // The picture first: once the bounds are known a frame composed when
      // asked is drawn, not handed out.
      plat::ImageRef image = page->getPageImage();
      ASSERT_TRUE(image) << "page " << n + 1;
      EXPECT_EQ(image->pixel(1, 1), colours[c.framesOfPages[n]]) << "page " << n + 1;
      EXPECT_EQ(page->getBounds(), (plat::Rect{0, 0, 2, 2}));
    }
    EXPECT_LE(doc->frames().size(), 4u) << "frames once each, not once a page";
    // The list has one entry for each page, so it is not built for the case with 65536 of them.
    if (c.pages < 100) EXPECT_EQ(doc->getAnimationImages().size(), static_cast<std::size_t>(c.pages));
  }
  // Pages of one frame show that frame; the page object is its picture.
  auto doc = openGif(gifOf({10, 20, 30}));
  // Pages count from 1 and frames from 0. With 10, 20 and 30 the frames hold page 1, pages 2 and
  // 3, and pages 4 to 6, so page 7 is past the end and gives -1.
  EXPECT_EQ(doc->frameOfPage(2), 1);
  EXPECT_EQ(doc->frameOfPage(3), 1);
  EXPECT_EQ(doc->frameOfPage(1), 0);
  EXPECT_EQ(doc->frameOfPage(7), -1);
  // The cast is not checked at run time; it is right only because the page object of this document
  // is a plat::Image.
  auto object = std::static_pointer_cast<plat::Image>(doc->getPageObject(3));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->pixel(0, 0), colours[1]);
  EXPECT_EQ(doc->getPageObject(7), nullptr);
  auto coprime = openGif(gifOf({1, 65535}));
  // Holds the first page of each frame. Page 65536 belongs to the last frame that starts at or
  // before it, the one starting at page 2, so two numbers describe 65536 pages.
  EXPECT_EQ(coprime->framePageStarts(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(coprime->page(65536)->getPageImage()->pixel(0, 0), colours[1]);
  // A frame of delay 0 makes no page but keeps its number in the file.
  auto skipping = openGif(gifOf({10, 0, 20}));
  EXPECT_EQ(skipping->framePageStarts(), (std::vector<std::uint64_t>{1, 2}));
  // The starts and the numbers run side by side: the second entry starts at page 2 and is frame 2
  // of the file. Without the numbers, page 2 would show frame 1, which has no page.
  EXPECT_EQ(skipping->frameNumbers(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(skipping->page(2)->getPageImage()->pixel(0, 0), colours[2]);
}

TEST_F(ImagesDocumentTest, PagesOfDelays) {
  // For 0, 6 and 9 the common delay is 3, which gives 0, 2 and 3 pages and 15 hundredths. Zeros
  // alone give one page for the first frame and 100 hundredths. 6553500 and 6553499 share only 1
  // and would need 13106999 pages; they fall back to one page each, and the full duration is kept.
  struct Case {
    std::vector<std::uint64_t> delays;
    std::vector<std::uint64_t> perFrame;
    std::uint64_t hundredths;
  } cases[] = {
      {{10, 20, 30}, {1, 2, 3}, 60},
      {{0}, {1}, 100},
      {{0, 0}, {1, 0}, 100},
      {{0, 6, 9}, {0, 2, 3}, 15},
      {{7}, {1}, 7},
      {{6553500, 6553499}, {1, 1}, 13106999}, // past the page limit: one page a frame
      {{}, {}, 0},
  };
  for (const Case &c : cases) {
    const LMGIFDocument::Pages p = LMGIFDocument::pagesOfDelays(c.delays);
    EXPECT_EQ(p.perFrame, c.perFrame);
    EXPECT_EQ(p.hundredths, c.hundredths);
    // Added up here independently, so a total that no longer matches the entries is noticed, also
    // in the fallback and for the empty list.
    std::uint64_t sum = 0;
    for (std::uint64_t n : p.perFrame) sum += n;
    EXPECT_EQ(p.total, sum) << "as many pages as entries made";
  }
}

TEST_F(ImagesDocumentTest, ApngFramesComeComposed) {
  std::vector<zztest::ApngFrame> frames(3);
  // Each frame gives its place, its size and its pixels. Red fills the 4 x 4 canvas, blue covers
  // the top left quarter and green the bottom right one. solidRgba takes the alpha last, while
  // pixel() returns it first.
  frames[0] = {0, 0, 4, 4, zztest::solidRgba(4, 4, 0xff0000ff)};
  frames[1] = {0, 0, 2, 2, zztest::solidRgba(2, 2, 0x0000ffff)};
  frames[2] = {2, 2, 2, 2, zztest::solidRgba(2, 2, 0x00ff00ff)};
  auto doc = openGif(zztest::apngFile(4, 4, frames, 2));
  ASSERT_EQ(doc->getPageCount(), 3);
  EXPECT_DOUBLE_EQ(doc->duration(), 0.3);
  EXPECT_EQ(doc->repeatCount(), 2);
  // Page 3 is asked for without pages 1 and 2, so the frames it builds on have to be composed on
  // the way. All three colours must show: blue at (0, 0), green at (3, 3) and the red of the first
  // frame at (3, 0).
  plat::ImageRef third = doc->page(3)->getPageImage();
  EXPECT_EQ(third->pixel(0, 0), 0xff0000ffu) << "frame 2's blue stays";
  EXPECT_EQ(third->pixel(3, 3), 0xff00ff00u);
  EXPECT_EQ(third->pixel(3, 0), 0xffff0000u);
}

// 3,000 frames of 256 × 256 (768 MB together once decoded, more than a
// GIF may hold) in three colours by turn, every frame the same deflated
// data of its colour, so the file is small.
std::string longApng() { return zztest::longApng(256, 3000); }

// A long APNG opens with its frame list alone, composes a frame when a page
// draws it, and holds a few: pages keep theirs in the picture cache, whose
// budget (here 4 MiB, 16 frames) bounds what is held however many are drawn.
TEST_F(ImagesDocumentTest, ALongApngDecodesItsFramesWhenAsked) {
  LMPictureCache &cache = LMPictureCache::shared();
  // The cache is shared by the whole process, so its limit is remembered here and put back at the
  // end.
  const std::size_t before = cache.byteLimit();
  constexpr std::size_t budget = std::size_t(4) << 20;
  cache.setByteLimit(budget);
  // The peak is restarted once the small budget is in force; otherwise it could report what was
  // held before this document.
  cache.resetPeak();
  auto doc = openGif(longApng());
  ASSERT_TRUE(doc->isOpened());
  ASSERT_EQ(doc->getPageCount(), 3000);
  // 3000 pages in 120 s are 0.04 s each.
  EXPECT_DOUBLE_EQ(doc->duration(), 120.0);
  std::shared_ptr<plat::AnimationFrames> frames = doc->animationFrames();
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->composed(), 0u) << "the open composes nothing";
  const std::uint32_t argb[] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
  // The jumps go forwards, to the very end and back again, so drawing cannot rely on the frame
  // before having just been composed.
  for (int n : {1, 2, 1500, 2999, 3000, 40, 41}) {
    auto page = doc->page(n);
    ASSERT_TRUE(page) << n;
    EXPECT_EQ(page->getBounds(), (plat::Rect{0, 0, 256, 256})) << n;
    auto context = plat::BitmapContext::create({64, 64}, true, 1);
    page->drawInContextBounds(*context, {0, 0, 64, 64});
    // The colours repeat every three frames and pages count from 1: page 1500 is frame 1499, and
    // 1499 % 3 = 2, which is blue.
    EXPECT_EQ(context->makeImage()->pixel(30, 30), argb[(n - 1) % 3]) << "page " << n << " draws its frame";
  }
  // Every frame replaces the whole canvas: none needs those before it.
  EXPECT_EQ(frames->composed(), 7u);
  // A canvas is 256 x 256 pixels of 4 bytes. This budget belongs to the frame reader and is
  // separate from that of the picture cache checked next.
  EXPECT_LE(frames->keptCanvases() * 256 * 256 * 4, plat::AnimationFrames::defaultCanvasBudget);
  EXPECT_LE(cache.peakBytesHeld(), budget);
  doc->close();
  // Closing must give back everything the document's pages had put into the shared cache.
  EXPECT_EQ(cache.bytesHeld(), 0u);
  cache.setByteLimit(before);
}

TEST_F(ImagesDocumentTest, WhichFilesAnimate) {
  const std::string still = zztest::solidPng(2, 2);
  std::vector<zztest::ApngFrame> frames(2);
  frames[0] = {0, 0, 2, 2, zztest::solidRgba(2, 2, 0xff0000ff)};
  frames[1] = {0, 0, 2, 2, zztest::solidRgba(2, 2, 0x00ff00ff)};
  const std::string moving = zztest::apngFile(2, 2, frames, 0);
  // In these cases only the name a.png is decided by the bytes, being an animation when they hold
  // several frames. The others are taken as animations from the name alone, a.PNG and a.gif
  // without bytes included.
  struct Case {
    const char *name;
    const std::string *bytes;
    bool animation;
  } cases[] = {{"a.png", &still, false}, {"a.PNG", &still, true},  {"a.apng", &still, true},
               {"a.gif", &still, true},  {"a.png", &moving, true}, {"a.gif", nullptr, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const LMBytes bytes = c.bytes ? std::make_shared<const std::string>(*c.bytes) : nullptr;
    EXPECT_EQ(LMGIFDocument::isAnimationData(c.name, bytes), c.animation);
    // Without bytes the function has to read the file at the path, and must come to the same
    // answer as it does from memory.
    if (c.bytes) EXPECT_EQ(LMGIFDocument::isAnimationData(temp.write(c.name, *c.bytes), nullptr), c.animation);
  }
}

TEST_F(ImagesDocumentTest, BadAnimations) {
  plat::LogCapture log;
  // All delays are 2, so the common delay is 2 and each frame makes exactly one page: many frames
  // alone are no reason to refuse a file.
  std::vector<int> thousands(3000, 2);
  struct Case {
    const char *name;
    std::string bytes;
    bool opened;
    int pages;
  } cases[] = {
      {"not a picture", "GIF89a garbage", false, 0},
      {"no bytes", "", false, 0},
      {"cut GIF", gifOf({10, 20}).substr(0, 40), false, 0},
      {"thousands of frames", gifOf(thousands), true, 3000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openGif(c.bytes);
    EXPECT_EQ(doc->isOpened(), c.opened);
    EXPECT_EQ(doc->getPageCount(), c.pages);
    if (!c.opened) {
      // A document that could not be read still answers: it repeats for ever, has no pages and
      // gives null for page 1.
      EXPECT_EQ(doc->repeatCount(), LMGIFDocument::repeatForever);
      EXPECT_EQ(doc->page(1), nullptr);
    }
  }
  EXPECT_TRUE(log.contains("animation not read"));
  // A file past the frame limit is refused, not read in part.
  auto tooMany = openGif(gifOf(std::vector<int>(LMGIFDocument::maxFrames + 1, 1)));
  EXPECT_FALSE(tooMany->isOpened());
}

} // namespace
