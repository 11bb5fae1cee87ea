// The image archive document and its pages: which entries make pages and in
// what order, the failed open, the footer page, bounds from the picture's
// density and the screen's scale, thumbnails, tiles and printing, the
// background decode and clearMemory, the close while pages and decodes are
// still about, and hostile archives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DocumentTestUtil.h"
#include "ImageDocTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMFooter.h"
#include "Lib/Model/Page/LMFooterPage.h"
#include "Lib/Model/Page/LMZIPPage.h"
#include "PageTestAccess.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/graphics/BitmapContext.h"

namespace {

using zztest::ArchiveFormat;
using zztest::PictureDocTest;

// Image::pixel answers are compared as 0xAARRGGBB, while the PNG helpers take 0xRRGGBBAA, so
// 0x336699ff in a helper call is 0xff336699 here.
constexpr std::uint32_t opaqueWhite = 0xffffffff;
constexpr std::uint32_t opaqueCyan = 0xff00ffff;
constexpr std::uint32_t picture = 0xff336699; // solidPng's default colour, as ARGB

// Answers 40 whatever width it is given, so a footer page's height in these tests does not depend
// on the pictures.
class FixedFooter : public LMFooter {
public:
  double heightWithWidth(double) override { return 40; }
};

// Documents here are opened from a real file in the temporary folder, with the screen at scale 1
// unless a test calls setScale. Background work waits until runBackground, so a test can look at a
// page before and after its decode.
class ImageArchiveTest : public PictureDocTest {
protected:
  // The config and the path are set before open(). The document is returned whether or not the
  // open succeeded, so callers check isOpened() or the page count themselves. The extension in the
  // name should suit the bytes, since the kind of archive is not passed in any other way.
  std::shared_ptr<LMZIPDocument> openZip(const std::string &bytes, const std::string &name = "book.cbz",
                                         bool footer = false) {
    auto doc = std::make_shared<LMZIPDocument>();
    auto config = std::make_shared<LMPageConfig>();
    if (footer) config->setFooter(footerView);
    doc->setPageConfig(config);
    doc->setPath(temp.write(name, bytes));
    doc->open();
    return doc;
  }
  static std::vector<std::string> pageNames(LMZIPDocument &doc) {
    std::vector<std::string> names;
    for (const auto &e : doc.pageEntries()) names.push_back(e->name());
    return names;
  }
  // Draws the page into a rectangle of the given size at the origin. When the size equals the
  // page's bounds at scale 1, a pixel of the tile has the same coordinates as in the picture.
  static plat::ImageRef tile(LMPage &page, plat::Size size, double scale = 1) {
    auto context = plat::BitmapContext::create(size, true, scale);
    page.drawInContextBounds(*context, {0, 0, size.width, size.height});
    return context->makeImage();
  }
  std::shared_ptr<FixedFooter> footerView = std::make_shared<FixedFooter>();
};

// Nine entries give five pages. The resource fork, the text file, the path that climbs out and the
// absolute path are left out. Numbers sort by value, so 2.jpg comes before 10.jpg, where a plain
// string order would put 10.jpg first. The upper-case extension of Cover.PNG counts as a picture
// too.
TEST_F(ImageArchiveTest, PicturesMakePagesInNaturalOrder) {
  plat::LogCapture log;
  const std::string png = zztest::solidPng(2, 2);
  auto doc = openZip(zztest::zipOf({{"10.jpg", png},
                                    {"__MACOSX/._1.jpg", "resource fork"},
                                    {"2.jpg", png},
                                    {"notes.txt", "text"},
                                    {"Cover.PNG", png},
                                    {"1.jpg", png},
                                    {"../escape.png", png},
                                    {"/etc/absolute.png", png},
                                    {"sub/3.gif", png}}));
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(pageNames(*doc), (std::vector<std::string>{"1.jpg", "2.jpg", "10.jpg", "Cover.PNG", "sub/3.gif"}));
  EXPECT_EQ(doc->getPageCount(), 5);
  // Three for each page: 5 × 3 = 15. The footer test below shows that the footer counts as a page
  // as well, with 6 × 3 = 18.
  EXPECT_EQ(doc->duration(), 15.0);
  EXPECT_EQ(doc->repeatCount(), 1);
  EXPECT_FALSE(doc->openErrorCode().has_value());
  EXPECT_TRUE(doc->getPageConfig()->enableObjectPresenter());
  EXPECT_TRUE(log.contains("../escape.png skipped"));
  EXPECT_TRUE(log.contains("/etc/absolute.png skipped"));
  // Page numbers start at 1, so with five pages both 0 and 6 lie outside the range and answer
  // null.
  EXPECT_EQ(doc->page(0), nullptr);
  EXPECT_EQ(doc->page(6), nullptr);
  EXPECT_EQ(doc->page(2), doc->page(2)) << "one page model a number";
  // Page 3 has not been asked for yet, so the answer is null and no page is made for it.
  EXPECT_EQ(doc->pageCachedOnly(3, true), nullptr);
  EXPECT_EQ(*doc->getReadDirectionValue(), 1.0);
  EXPECT_FALSE(*doc->isSaveAble());
  EXPECT_TRUE(*doc->isPrintAble());
  EXPECT_EQ(*doc->outlineMoveCursor(""), -1);
}

TEST_F(ImageArchiveTest, AnArchiveWithoutPicturesFailsTheOpen) {
  for (bool footer : {false, true}) {
    SCOPED_TRACE(footer ? "footer" : "no footer");
    // Made before the document so that it is already listening when the open completes. A failed
    // open must still report its end exactly once, with the document as the object.
    zztest::OpenCompletions seen;
    auto doc = openZip(zztest::zipOf({{"a.txt", "x"}, {"b.xml", "<a/>"}}), "text.zip", footer);
    EXPECT_FALSE(doc->isOpened());
    EXPECT_EQ(doc->openErrorCode(), LMZIPDocument::openCodeNoPictures);
    ASSERT_EQ(seen.objects.size(), 1u);
    EXPECT_EQ(seen.objects[0].get(), static_cast<void *>(doc.get()));
    EXPECT_FALSE(doc->opening());
    // The footer still counts as a page after the failed open, yet page(1) answers null in both
    // rounds. A count above zero is therefore no proof that a page can be had.
    EXPECT_EQ(doc->getPageCount(), footer ? 1 : 0);
    EXPECT_EQ(doc->page(1), nullptr);
  }
}

TEST_F(ImageArchiveTest, AFooterFollowsThePictures) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 5; ++i) files.push_back({std::to_string(i) + ".png", zztest::solidPng(20, 10)});
  auto doc = openZip(zztest::zipOf(files), "book.cbz", true);
  EXPECT_EQ(doc->getPageCount(), 6);
  EXPECT_EQ(doc->duration(), 18.0);
  EXPECT_EQ(doc->repeatCount(), 1);
  auto footer = std::dynamic_pointer_cast<LMFooterPage>(doc->page(6));
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->prevPage(), doc->page(5));
  // The width of 20 is that of the 20 × 10 pictures, and the height of 40 comes from FixedFooter.
  EXPECT_EQ(footer->getBounds(), (plat::Rect{0, 0, 20, 40}));
  EXPECT_TRUE(std::dynamic_pointer_cast<LMZIPPage>(doc->page(5)));
}

// The picture's size in points (its density) divided by the screen's scale
// once more.
TEST_F(ImageArchiveTest, BoundsFollowDensityAndScale) {
  // The scale counts twice in the bounds: 2000 pixels at 72 dpi are 2000 points, and at scale 2
  // they become 2000 / 2 / 2 = 500. At 144 dpi and scale 1 they are 2000 × 72 / 144 = 1000. A
  // picture without a density counts as 72 dpi, so 300 pixels at scale 2 give 75.
  struct Case {
    const char *name;
    std::string bytes;
    double scale;
    plat::Rect bounds;
  } cases[] = {
      {"72 dpi at scale 2", zztest::solidJpeg(2000, 1000, 72), 2, {0, 0, 500, 250}},
      {"72 dpi at scale 1", zztest::solidJpeg(2000, 1000, 72), 1, {0, 0, 2000, 1000}},
      {"144 dpi at scale 1", zztest::solidJpeg(2000, 1000, 144), 1, {0, 0, 1000, 500}},
      {"PNG without density at scale 2", zztest::solidPng(300, 100), 2, {0, 0, 75, 25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the document is made, because the document and its page are expected to report
    // this scale as their sourceZoom.
    setScale(c.scale);
    // Each case is stored as p.jpg, the PNG included, so the picture's format has to be found from
    // its bytes and not from its name.
    auto doc = openZip(zztest::zipOf({{"p.jpg", c.bytes}}));
    EXPECT_EQ(doc->sourceZoom(), c.scale);
    auto page = std::dynamic_pointer_cast<LMZIPPage>(doc->page(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getBounds(), c.bounds);
    EXPECT_EQ(page->sourceZoom(), c.scale);
    EXPECT_EQ(page->pageAngle(), 0);
    doc->close();
  }
}

TEST_F(ImageArchiveTest, ThumbnailsTilesAndPrint) {
  // Opaque left half, transparent right half: cyan shows through in tiles,
  // white in print.
  std::vector<std::uint8_t> rgba = zztest::solidRgba(500, 250, 0x336699ff);
  // Clears only the alpha byte, the last of each four, and leaves the colour bytes alone. Drawing
  // that ignored alpha would show the picture's colour on the right and fail the probes below.
  for (std::size_t y = 0; y < 250; ++y)
    for (std::size_t x = 250; x < 500; ++x) rgba[(y * 500 + x) * 4 + 3] = 0;
  auto doc = openZip(zztest::zipOf({{"p.png", zztest::pngFile(500, 250, rgba)}}));
  auto page = doc->page(1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->getBounds(), (plat::Rect{0, 0, 500, 250}));

  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  // The picture is fitted into the box with its proportions kept: 500 × 250 into 100 × 100 is a
  // factor of 0.2, which gives 100 × 50.
  request->setMaxSize({100, 100});
  std::shared_ptr<LMImage> thumb = page->getThumbnailImage(request);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 100u);
  EXPECT_EQ(thumb->height(), 50u);
  plat::ImageRef poster = doc->getPosterImage({100, 100});
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->pixelWidth(), 100);

  // The tile is as large as the bounds, so (10, 10) falls in the opaque left half and (400, 200)
  // in the transparent right half.
  plat::ImageRef t = tile(*page, {500, 250});
  EXPECT_EQ(t->pixel(10, 10), picture);
  EXPECT_EQ(t->pixel(400, 200), opaqueCyan);

  auto paper = plat::BitmapContext::create({600, 600}, true, 1);
  page->printInContextPaperSize(*paper, {600, 600});
  plat::ImageRef printed = paper->makeImage();
  // The page is enlarged to the paper's width and centred: 600 / 500 = 1.2 gives 600 × 300, with
  // (600 - 300) / 2 = 150 left above and below. The probes sit just on either side of the edges at
  // y = 150 and y = 450, and of the line at x = 300 where the transparent half begins.
  struct Probe {
    int x, y;
    std::uint32_t argb;
  } probes[] = {{10, 10, opaqueWhite},   {10, 148, opaqueWhite}, {10, 152, picture},     {290, 300, picture},
                {310, 300, opaqueWhite}, {10, 447, picture},     {10, 452, opaqueWhite}, {590, 590, opaqueWhite}};
  for (const Probe &p : probes) EXPECT_EQ(printed->pixel(p.x, p.y), p.argb) << p.x << "," << p.y;

  std::shared_ptr<LMImage> whole = page->getPageImageWithBounds({0, 0, 1, 1});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width(), 500u) << "the picture itself, whatever the rectangle";
}

TEST_F(ImageArchiveTest, DecodesInTheBackgroundAndAgainAfterClearMemory) {
  auto doc = openZip(zztest::zipOf({{"p.png", zztest::solidPng(40, 20)}}));
  EXPECT_EQ(pendingBackground(), 0u) << "the open decodes nothing";
  auto page = std::dynamic_pointer_cast<LMZIPPage>(doc->page(1));
  ASSERT_TRUE(page);
  // Asking for the page is what queues its decode. It stays queued until runBackground, so the
  // count of 1 is exact.
  EXPECT_EQ(pendingBackground(), 1u);
  runBackground();
  EXPECT_TRUE(page->hasImage());
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*page), 1);
  EXPECT_EQ(page->getBounds(), (plat::Rect{0, 0, 40, 20}));
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*page), 1) << "bounds use the decoded picture";

  page->clearMemory();
  EXPECT_EQ(page->getPageImage(), nullptr) << "known bounds decode nothing";
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*page), 1);
  // Drawing needs the pixels, so it decodes at once in the calling thread. The count rises to 2
  // without runBackground being called.
  tile(*page, {40, 20});
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*page), 2);
  EXPECT_NE(page->getPageImage(), nullptr);
}

// A small comic book of large pictures: twelve 11,000 × 11,000 PNGs of one
// colour (484 MB each once decoded, under the pixel limit) in an archive of
// a few megabytes. Every page's bounds come from the header with nothing
// decoded; thumbnails decode at the size they show; the decoded pictures
// held never pass the cache's budget, here 16 MiB, where holding every
// picture whole would take 5.8 GB.
TEST_F(ImageArchiveTest, ALargePictureBookOpensWithinItsMemoryBound) {
  constexpr int side = 11000, pictures = 12;
  constexpr std::size_t budget = std::size_t(16) << 20;
  LMPictureCache &cache = LMPictureCache::shared();
  const std::size_t before = cache.byteLimit();
  cache.setByteLimit(budget);
  // A peak left by earlier tests would otherwise be held against this test's budget.
  cache.resetPeak();
  const std::string png = zztest::solidPng11000();
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= pictures; ++i) files.push_back({std::to_string(i) + ".png", png});
  auto doc = openZip(zztest::zipOf(files));
  ASSERT_EQ(doc->getPageCount(), pictures);
  std::vector<std::shared_ptr<LMZIPPage>> pages;
  // The background is not run in this loop, so a decode counted here could only come from
  // getBounds itself. The pages are kept in the vector for the thumbnails below.
  for (int n = 1; n <= pictures; ++n) {
    auto page = std::dynamic_pointer_cast<LMZIPPage>(doc->page(n));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getBounds(), (plat::Rect{0, 0, side, side})) << "page " << n;
    EXPECT_EQ(LMZIPPageTestAccess::decodes(*page), 0) << "page " << n << ": bounds read the header alone";
    pages.push_back(page);
  }
  EXPECT_EQ(cache.bytesHeld(), 0u);

  // A 100-point thumbnail needs 1/64 of the pixels each way: 172 × 172.
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize({100, 100});
  for (int n : {1, 2}) {
    std::shared_ptr<LMImage> thumb = pages[n - 1]->getThumbnailImage(request);
    ASSERT_TRUE(thumb) << "page " << n;
    EXPECT_EQ(thumb->width(), 100u);
    plat::ImageRef held = pages[n - 1]->getPageImage();
    ASSERT_TRUE(held) << "page " << n;
    // Rounded up: 11000 / 64 = 171.9 gives 172. Halving once more would leave about 86 pixels, too
    // few for a thumbnail 100 wide.
    EXPECT_EQ(held->pixelWidth(), (side + 63) / 64);
    EXPECT_EQ(held->pixel(50, 50), picture);
  }
  EXPECT_LE(cache.peakBytesHeld(), budget);
  // Two pictures of 172 × 172 at four bytes a pixel are 236,672 bytes, far below the 16 MiB
  // budget, so neither pushes the other out.
  EXPECT_EQ(cache.bytesHeld(), 2 * LMPictureCache::bytesOf(*pages[0]->getPageImage()));
  // A page out of view gives its picture back.
  pages[0]->clearMemory();
  EXPECT_FALSE(pages[0]->hasImage());
  EXPECT_TRUE(pages[1]->hasImage());
  doc->close();
  // The vector keeps the pages alive past the close, so it has to be emptied before the cache can
  // be expected to hold nothing.
  pages.clear();
  EXPECT_EQ(cache.bytesHeld(), 0u) << "pages that go away give their pictures back";
  // The cache is shared by the whole process, so the earlier limit goes back for the tests that
  // follow.
  cache.setByteLimit(before);
}

TEST(PictureCache, TheLeastRecentGoesFirstAndTheBudgetHolds) {
  LMPictureCache cache;
  // Pictures one pixel high at four bytes a pixel, so a width of w costs 4w bytes and the limit of
  // 40 bytes has room for ten pixels.
  auto picture = [](int w) { return plat::Image::adopt(w, 1, std::vector<std::uint32_t>(w, 0xff000000u), true); };
  cache.setByteLimit(4 * 10);
  const std::uint64_t a = LMPictureCache::newKey(), b = LMPictureCache::newKey(), c = LMPictureCache::newKey();
  cache.store(a, picture(4));
  cache.store(b, picture(4));
  ASSERT_TRUE(cache.find(a)); // a is now more recent than b
  // Pictures a and b take 16 bytes each. A third would make 48, over the limit of 40, so one has
  // to go, and the find above has made that b.
  cache.store(c, picture(4));
  EXPECT_TRUE(cache.find(a));
  EXPECT_FALSE(cache.find(b)) << "the least recent went to make room";
  EXPECT_TRUE(cache.find(c));
  EXPECT_EQ(cache.bytesHeld(), 32u);
  // 11 pixels are 44 bytes, more than the limit of 40. The store must not empty the cache in a
  // vain try to make room, so a and c keep their 32 bytes.
  cache.store(b, picture(11));
  EXPECT_FALSE(cache.find(b)) << "larger than the whole budget: handed out, not kept";
  EXPECT_EQ(cache.bytesHeld(), 32u);
  // A coarser picture does not replace a finer one of the same key.
  cache.store(a, picture(2));
  EXPECT_EQ(cache.find(a)->pixelWidth(), 4);
  int decodes = 0;
  // Stands for a picture 8 pixels wide decoded at 1/reduce of its size: reduce 2 gives 4 pixels
  // and reduce 1 gives 8. The counter shows whether the cache called it at all.
  auto decode = [&](int reduce) {
    ++decodes;
    return picture(8 / reduce);
  };
  // At reduce 2 a width of 8 / 2 = 4 is wanted, and the held picture has just that. At reduce 1
  // all 8 are wanted, so the held one is too coarse.
  EXPECT_EQ(cache.picture(a, 8, 2, decode)->pixelWidth(), 4) << "fine enough: no decode";
  EXPECT_EQ(decodes, 0);
  EXPECT_EQ(cache.picture(a, 8, 1, decode)->pixelWidth(), 8) << "a closer look decodes finer";
  EXPECT_EQ(decodes, 1);
  // The finer a takes 32 bytes, and c's 16 would not fit beside it under the old limit either.
  // Lowering the limit must hold for what is already in the cache, not just for later stores.
  cache.setByteLimit(4 * 8);
  EXPECT_LE(cache.bytesHeld(), 32u);
  // The 44-byte picture was refused and not stored for a moment first, or the peak would have
  // passed 40.
  EXPECT_LE(cache.peakBytesHeld(), 40u);
  // Key b was not kept after its eviction, so removing a and c must empty the cache, whichever of
  // them is still held.
  cache.remove(a);
  cache.remove(c);
  EXPECT_EQ(cache.bytesHeld(), 0u);
}

// Closing drops the archive while pages, entries and decodes are still
// about: none of them reads freed memory, and requests answer nothing.
TEST_F(ImageArchiveTest, RequestsAfterTheCloseAnswerNothing) {
  auto doc = openZip(zztest::zipOf({{"1.png", zztest::solidPng(40, 20)}, {"2.png", zztest::solidPng(40, 20)}}));
  auto first = std::dynamic_pointer_cast<LMZIPPage>(doc->page(1));
  auto second = std::dynamic_pointer_cast<LMZIPPage>(doc->page(2));
  ASSERT_TRUE(first && second);
  // Taken before the close, because pageEntry answers null afterwards.
  std::shared_ptr<LMCompressDataEntry> entry = doc->pageEntry(2);
  EXPECT_EQ(pendingBackground(), 2u);
  doc->close();
  EXPECT_FALSE(doc->closing());
  EXPECT_FALSE(doc->isOpened());
  EXPECT_EQ(doc->page(1), nullptr);
  EXPECT_EQ(doc->pageEntry(1), nullptr);
  // Both decodes were queued before the close and run only now, after it. They have to notice the
  // closed document and leave without decoding.
  runBackground();
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*first) + LMZIPPageTestAccess::decodes(*second), 0)
      << "the decodes found the document closed";
  // The bounds were not asked for before the close, so there is no known size to answer with and
  // the rectangle is empty.
  EXPECT_EQ(first->getBounds(), plat::Rect{});
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize({100, 100});
  EXPECT_EQ(first->getThumbnailImage(request), nullptr);
  EXPECT_EQ(first->getPageImageWithBounds({0, 0, 40, 20}), nullptr);
  tile(*first, {40, 20});
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*first), 0);
  // The entry still reads: it holds its archive.
  EXPECT_EQ(entry->data().value_or(""), zztest::solidPng(40, 20));

  // A page made just before a close and its decode, with the document gone.
  doc = openZip(zztest::zipOf({{"1.png", zztest::solidPng(4, 2)}}));
  auto orphan = std::dynamic_pointer_cast<LMZIPPage>(doc->page(1));
  // The document is let go without a call to close(), while its page lives on and the page's
  // decode is still queued. The page must cope with a document that no longer exists.
  doc.reset();
  runBackground();
  EXPECT_EQ(LMZIPPageTestAccess::decodes(*orphan), 0);
  EXPECT_EQ(orphan->getBounds(), plat::Rect{});
}

TEST_F(ImageArchiveTest, OpensFromBytesByTheirExtension) {
  const std::string png = zztest::solidPng(8, 4);
  // The extension alone decides whether the bytes are opened as an archive. The last two cases
  // hold a good ZIP archive, but under pdf or no extension they give no pages.
  struct Case {
    const char *extension;
    std::string bytes;
    int pages;
  } cases[] = {{"cbr", zztest::buildRar5({zztest::rarItem("b.png", png), zztest::rarItem("a.png", png)}), 2},
               {"cbz", zztest::zipOf({{"a.png", png}}), 1},
               {"cbt", zztest::zipOf({{"a.png", png}, {"c.png", png}, {"b.png", png}}, ArchiveFormat::Tar), 3},
               {"pdf", zztest::zipOf({{"a.png", png}}), 0},
               {"", zztest::zipOf({{"a.png", png}}), 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    auto doc = std::make_shared<LMZIPDocument>();
    // The bytes and the extension must both be set before open().
    doc->setData(std::make_shared<const std::string>(c.bytes));
    doc->setPathExtension(c.extension);
    doc->open();
    EXPECT_EQ(doc->getPageCount(), c.pages);
    EXPECT_EQ(doc->data(), nullptr) << "the bytes are let go after the open";
    // Without a path the document's ID is the SHA-256 of its bytes, also for the cases that give
    // no pages.
    EXPECT_EQ(doc->docID(), plat::text::sha256Hex(c.bytes));
    if (c.pages) EXPECT_EQ(doc->page(1)->getBounds(), (plat::Rect{0, 0, 8, 4}));
  }
}

// Hostile archives: fewer or no pages, a log line, nothing else harmed.
TEST_F(ImageArchiveTest, HostileArchives) {
  plat::LogCapture log;
  const std::string png = zztest::solidPng(6, 4);
  // This document stays open through all the cases, with its page already decoded, and is checked
  // again at the end to show that the bad archives did not disturb it.
  auto good = openZip(zztest::zipOf({{"ok.png", png}}), "good.cbz");
  auto goodPage = good->page(1);
  runBackground();

  std::vector<zztest::ArchiveItem> encrypted = {zztest::fileItem("a.png", png), zztest::fileItem("b.png", png)};
  // The header states 30000 × 30000, which at four bytes a pixel would be 3.6 GB, while the data
  // chunk holds just 64 zero bytes. The stated size must be refused before memory is set aside for
  // it.
  std::string hugePng = zztest::pngSignature() + zztest::pngHeader(30000, 30000) +
                        zztest::pngChunk("IDAT", std::string(64, '\0')) + zztest::pngChunk("IEND", "");
  // The boundsEmpty value is read only for cases that have a page.
  struct Case {
    const char *name;
    std::string bytes;
    int pages;
    bool boundsEmpty;
  } cases[] = {
      // What comes before the cut is listed; its bytes are cut short.
      {"truncated", zztest::zipOf({{"a.png", png}, {"b.png", png}}, ArchiveFormat::ZipStored).substr(0, 60), 1, true},
      {"encrypted", zztest::writeArchive(ArchiveFormat::Zip, encrypted, "secret"), 0, true},
      {"nested", zztest::zipOf({{"inner.cbz", zztest::zipOf({{"a.png", png}})}}), 0, true},
      // A size past the archive's end ends the listing.
      {"stated gigabytes", zztest::buildRar4({zztest::rarItem("a.png", png, false, 3ull << 30)}), 0, true},
      {"huge dimensions", zztest::zipOf({{"a.png", hugePng}}), 1, true},
      {"not a picture inside", zztest::zipOf({{"a.png", "garbage"}}), 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the check for a log line further down cannot pass on a line
    // from an earlier one.
    log.clear();
    // Of these names only "stated gigabytes" begins with an s, and it is the one RAR archive. A
    // new case whose name begins with s would be opened as cbr.
    auto doc = openZip(c.bytes, std::string("hostile.") + (c.name[0] == 's' ? "cbr" : "cbz"));
    EXPECT_EQ(doc->getPageCount(), c.pages);
    EXPECT_EQ(pendingBackground(), 0u);
    if (c.pages) {
      auto page = doc->page(1);
      ASSERT_TRUE(page);
      runBackground();
      EXPECT_EQ(page->getBounds().size.width == 0, c.boundsEmpty);
      auto request = std::make_shared<LMImage>(0, 0, 8, 24);
      request->setMaxSize({50, 50});
      EXPECT_EQ(page->getThumbnailImage(request), nullptr);
    }
    EXPECT_FALSE(log.entries().empty());
    doc->close();
    // Runs whatever is still queued after the close, so that the next case starts from an empty
    // queue and its check for 0 holds.
    runBackground();
  }
  EXPECT_EQ(goodPage->getBounds(), (plat::Rect{0, 0, 6, 4}));
  EXPECT_EQ(good->getPageCount(), 1);
}

// A hundred thousand entries: listed, sorted and counted at open, with
// nothing read or decoded until a page asks.
TEST_F(ImageArchiveTest, AHundredThousandEntries) {
  std::vector<zztest::ArchiveItem> items;
  // Written from the highest number down, so the listing has to be sorted. Plain string order
  // would end with 99999.png, so finding 100000.png last shows that numbers are compared by value.
  for (int i = 100000; i > 0; --i) items.push_back(zztest::fileItem(std::to_string(i) + ".png", ""));
  auto doc = openZip(zztest::writeArchive(ArchiveFormat::ZipStored, items));
  EXPECT_EQ(doc->getPageCount(), 100000);
  EXPECT_EQ(pendingBackground(), 0u);
  // Entries are asked for here and not pages, since making a page would queue a decode.
  EXPECT_EQ(doc->pageEntry(1)->name(), "1.png");
  EXPECT_EQ(doc->pageEntry(100000)->name(), "100000.png");
  doc->close();
}

} // namespace

namespace {

// On the real platform: pages made (their decodes start on the pool), tiles
// drawn from three threads, and the document closed while decodes and
// tiles are still running. Under the address sanitizer any read of a freed
// archive or page fails the test.
TEST(ImageArchiveThreads, CloseWhileDecodesAndTilesRun) {
  // With the real backing, decodes run on other threads as soon as pages are made, so this test
  // does without the step-by-step fixture used above.
  zztest::PlatformFixture platform(plat::Options::Backing::Real);
  zztest::TempDir temp;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 24; ++i) files.push_back({std::to_string(i) + ".png", zztest::solidPng(64, 48)});
  for (int round = 0; round < 4; ++round) {
    auto doc = std::make_shared<LMZIPDocument>();
    doc->setPath(temp.write("book" + std::to_string(round) + ".cbz", zztest::zipOf(files)));
    doc->open();
    ASSERT_EQ(doc->getPageCount(), 24);
    std::vector<std::shared_ptr<LMPage>> pages;
    // The test holds the pages itself, so they outlive the close and the drawers can go on using
    // them.
    for (int n = 1; n <= 24; ++n) pages.push_back(doc->page(n));
    std::atomic<bool> stop{false};
    std::vector<std::thread> drawers;
    for (int t = 0; t < 3; ++t) {
      // The thread number is copied because the loop changes it. The rest is captured by
      // reference, so the threads must be joined before the document or the pages are let go.
      drawers.emplace_back([&, t] {
        auto context = plat::BitmapContext::create({32, 24}, true, 1);
        for (int i = 0; !stop; ++i) {
          // Each thread draws its own eight pages: thread 0 takes 0, 3, 6 up to 21, and thread 1
          // takes 1, 4, 7 up to 22. The threads meet on the same pages through the lookup by
          // number below.
          std::shared_ptr<LMPage> page = pages[static_cast<std::size_t>((i * 3 + t) % 24)];
          page->drawInContextBounds(*context, {0, 0, 32, 24});
          // Dropping the picture now and then makes later draws decode again, so decodes go on
          // until the close and not just at the start.
          if (i % 5 == 0) page->clearMemory();
          // Once the document is closed page() answers null, so the result is tested before use.
          if (std::shared_ptr<LMPage> again = doc->page(1 + i % 24)) again->getBounds();
        }
      });
    }
    // Closes after 0, 20, 40 and 60 ms in the four rounds, to meet the decodes at different
    // stages.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    // The close comes before stop is set, so the drawers are still at work while it runs.
    doc->close();
    stop = true;
    for (std::thread &t : drawers) t.join();
    EXPECT_EQ(doc->page(1), nullptr);
    // The document goes first and the pages after it, so for a moment the pages exist without
    // their document.
    doc.reset();
    pages.clear();
  }
}

} // namespace
