// The page thumbnail view: the page image made off the main thread and
// shown, and the per-document thumbnail cache: its file names, one write
// when the view goes (whole, never over an existing file), nothing without
// the setting or for other document kinds, damaged files replaced, an
// unwritable folder, and the files dropped after a page edit.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/Model/Util/LMThreadCount.h"
#include "Lib/View/LMPageThumbView.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "SizedDocument.h"
#include "TempDir.h"
#include "facade/DiDAZRenderer.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/Image.h"
#include "render/RasterImageCache.h"

namespace {

// Pages of 200 x 100 points with a dark square.
std::string pagesDocument(int pages) {
  std::map<int, std::string> objects;
  const int content = pages + 3;
  objects[content] = zztest::PdfBuilder::streamBody("", "0.2 g 20 20 60 60 re f");
  for (int p = 0; p < pages; ++p)
    objects[3 + p] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(content) + " 0 R >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// One page of 200 x 100 points, heavy from a picture of 2100 x 2100 gray
// samples over the whole page (light without it: a dark square).
std::string onePageDocument(bool heavy) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R" +
               std::string(heavy ? " /Resources << /XObject << /X1 5 0 R >> >>" : "") + " >>";
  objects[4] = zztest::PdfBuilder::streamBody("", heavy ? "q 200 0 0 100 0 0 cm /X1 Do Q" : "0.2 g 20 20 60 60 re f");
  if (heavy) {
    objects[5] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Image /Width 2100 /Height 2100 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        zztest::PdfBuilder::flate(std::string(std::size_t(2100) * 2100, '\x60')));
  }
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

long long decodesOf(DiDAZZezevo_lib *engine) {
  RasterImageCache *cache = engine && engine->GetRenderer() ? engine->GetRenderer()->GetImageCache() : nullptr;
  return cache ? cache->getDecodeCount() : -1;
}

class ThumbViewTest : public ::testing::Test {
protected:
  ThumbViewTest() { disposeGlobalParams(); }
  ~ThumbViewTest() override {
    if (doc) doc->close();
    disposeGlobalParams();
  }
  std::shared_ptr<LMZPDFPage> open(bool cache, int pageNo = 12) {
    config = std::make_shared<LMPageConfig>();
    config->setCachePageThumbnails(cache);
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    doc->open(temp.write("doc.pdf", pagesDocument(14)), "");
    EXPECT_TRUE(doc->isOpened());
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(pageNo));
  }
  // A view of the page, loaded and shown as the page view does it.
  static std::shared_ptr<LMPageThumbView> shown(const std::shared_ptr<LMPage> &page) {
    auto view = LMPageThumbView::create(page);
    view->setFrame(page->getBounds());
    view->loadImage();
    view->display();
    return view;
  }
  static std::string read(const std::string &path) { return zztest::TempDir::read(path); }
  // The one page of onePageDocument.
  std::shared_ptr<LMZPDFPage> openOne(bool heavy, bool cache = false) {
    if (doc) doc->close();
    config = std::make_shared<LMPageConfig>();
    config->setCachePageThumbnails(cache);
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    doc->open(temp.write(heavy ? "heavy.pdf" : "light.pdf", onePageDocument(heavy)), "");
    EXPECT_TRUE(doc->isOpened());
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  }
  // Lets a view's redraw run and show its image.
  static void settle() {
    plat::Platform::stepExecutor()->runAll();
    plat::MainLoop::main().runFor(0);
  }

  zztest::PlatformFixture platform;
  zztest::TempDir temp;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<LMZPDFDocument> doc;
};

TEST_F(ThumbViewTest, WrittenOnceWhenTheViewGoesAndReadAfter) {
  std::shared_ptr<LMZPDFPage> page = open(true);
  ASSERT_TRUE(page);
  const std::optional<std::string> path = page->pathThumbnail();
  ASSERT_TRUE(path);
  EXPECT_EQ(plat::Paths::lastComponent(*path), "thumb_  12.jpg");
  EXPECT_EQ(*path,
            plat::Paths::join(plat::Paths::join(plat::Paths::join(plat::Paths::caches(), "docData"), doc->docID()),
                              "pageData/thumb_  12.jpg"));
  auto view = shown(page);
  ASSERT_TRUE(view->image());
  EXPECT_FALSE(plat::FileManager::exists(*path)) << "written when the view goes";
  view.reset();
  const std::string first = read(*path);
  plat::ImageRef decoded = plat::Image::decode(first);
  ASSERT_TRUE(decoded) << "a whole JPEG";
  EXPECT_EQ(decoded->pixelWidth(), 200);

  // The next view reads the file: the page is not rendered for it.
  const long renders = page->engineRenders();
  auto again = shown(page);
  EXPECT_TRUE(again->image());
  EXPECT_EQ(page->engineRenders(), renders);
  EXPECT_TRUE(again->imaging()) << "a view filled from its file does not load again";
  // An existing file is never written over.
  plat::FileManager::writeAtomically(*path, first + "kept");
  again.reset();
  EXPECT_EQ(read(*path), first + "kept");
}

TEST_F(ThumbViewTest, NothingWithoutTheSettingOrForOtherKinds) {
  std::shared_ptr<LMZPDFPage> page = open(false);
  auto view = shown(page);
  EXPECT_TRUE(view->image()) << "the page image still shows";
  view.reset();
  EXPECT_FALSE(plat::FileManager::exists(*page->pathThumbnail()));

  // A page kind without a thumbnail path: nothing read or written.
  auto cacheOn = std::make_shared<LMPageConfig>();
  cacheOn->setCachePageThumbnails(true);
  auto sized = zztest::SizedDocument::make(zztest::SizedDocument::uniform(2, {100, 100}), cacheOn);
  auto other = shown(sized->page(1));
  other.reset();
  EXPECT_FALSE(plat::FileManager::exists(plat::Paths::join(plat::Paths::caches(), "docData/sized")));
}

// A thumbnail file that could not be read used to leave its page without
// a thumbnail for good; it is drawn instead and the file replaced.
TEST_F(ThumbViewTest, DamagedFilesAreDrawnInsteadAndReplaced) {
  struct Case {
    const char *name;
    std::function<void(const std::string &path, const std::string &good)> damage;
    bool replaced;
  };
  const Case cases[] = {
      {"truncated",
       [](const std::string &p, const std::string &good) {
         plat::FileManager::writeAtomically(p, good.substr(0, good.size() / 3));
       },
       true},
      {"empty", [](const std::string &p, const std::string &) { plat::FileManager::writeAtomically(p, ""); }, true},
      {"garbage", [](const std::string &p, const std::string &) { plat::FileManager::writeAtomically(p, "GIF8"); },
       true},
      {"a folder", [](const std::string &p, const std::string &) { plat::FileManager::createDirectory(p, true); },
       false},
  };
  std::shared_ptr<LMZPDFPage> page = open(true);
  const std::string path = *page->pathThumbnail();
  shown(page).reset();
  const std::string good = read(path);
  ASSERT_TRUE(plat::Image::decode(good));
  for (const Case &c : cases) {
    plat::FileManager::remove(path);
    c.damage(path, good);
    plat::LogCapture log;
    const long renders = page->engineRenders();
    auto view = shown(page);
    EXPECT_TRUE(view->image()) << c.name;
    EXPECT_GT(page->engineRenders(), renders) << c.name << ": drawn";
    EXPECT_TRUE(log.contains("unreadable")) << c.name;
    view.reset();
    if (c.replaced) {
      EXPECT_TRUE(plat::Image::decode(read(path))) << c.name << ": replaced whole";
    } else {
      EXPECT_TRUE(plat::FileManager::isDirectory(path)) << c.name;
    }
  }
}

TEST_F(ThumbViewTest, AnUnwritableFolderLosesOnlyTheFile) {
  std::shared_ptr<LMZPDFPage> page = open(true);
  const std::string folder = *doc->pathPageCache();
  // A plain file where the folder should be: nothing can be written below it.
  plat::FileManager::remove(folder);
  plat::FileManager::writeAtomically(folder, "not a folder");
  plat::LogCapture log;
  auto view = shown(page);
  EXPECT_TRUE(view->image());
  view.reset();
  EXPECT_TRUE(log.contains("thumbnail not written"));
  EXPECT_EQ(read(folder), "not a folder");
}

// Views and pre-renders that held a page model across a page edit still
// had its old number: afterwards they wrote the old page's image under the
// number of the page that had moved there.
TEST_F(ThumbViewTest, AfterAPageEditKeptModelsWriteNoFileUnderTheirOldNumber) {
  std::shared_ptr<LMZPDFPage> moved = open(true, 4);
  auto before = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(2));
  auto view = shown(moved);
  ASSERT_TRUE(view->image());
  auto edit = std::make_shared<LMPageMakeParam>();
  edit->setPageNo(3);
  edit->setCount(1);
  ASSERT_TRUE(doc->removePage(edit));
  EXPECT_FALSE(moved->pathThumbnail());
  EXPECT_TRUE(before->pathThumbnail()) << "a page before the edit keeps its file";
  const std::string four = *doc->page(4)->pathThumbnail();
  view.reset();
  moved->reserveCacheRun();
  plat::Platform::stepExecutor()->runAll();
  plat::MainLoop::main().runFor(0);
  EXPECT_FALSE(plat::FileManager::exists(four));
  EXPECT_EQ(doc->loading(), 0);
  // The page now at 4 writes its own file.
  shown(doc->page(4)).reset();
  EXPECT_TRUE(plat::Image::decode(read(four)));
}

// The thread counter moved without a lock on background threads; each load
// of imageDisplay now raises and lowers it once.
TEST_F(ThumbViewTest, ImageDisplayShowsTheImageAndBalancesTheThreadCounter) {
  std::shared_ptr<LMZPDFPage> page = open(false);
  const std::int64_t start = inThreadsCount() - 1;
  outThreadsCount();
  plat::LogCapture log;
  auto view = LMPageThumbView::create(page);
  view->setFrame(page->getBounds());
  view->imageDisplay();
  EXPECT_EQ(doc->loading(), 1);
  plat::Platform::stepExecutor()->runAll();
  plat::MainLoop::main().runFor(0);
  EXPECT_TRUE(view->image());
  EXPECT_EQ(doc->loading(), 0);
  EXPECT_TRUE(log.contains("PageThumbView thread out pageNo = 12 getThreadsCount=" + std::to_string(start)));
  // needDisplay shows the same image again without asking the page.
  const long renders = page->engineRenders();
  view->needDisplay();
  plat::Platform::stepExecutor()->runAll();
  plat::MainLoop::main().runFor(0);
  EXPECT_TRUE(view->image());
  EXPECT_EQ(page->engineRenders(), renders);
  // close without a superview changes nothing.
  view->close();
  EXPECT_TRUE(view->image());
}

// A page is heavy from what it names: pictures of four megapixels and
// more, or long content (its own or a form's); damaged sizes and lengths
// count for nothing. A heavy page's image comes at a quarter of the view's
// size, a light page's at the full size; a view whose page went renders
// nothing.
TEST_F(ThumbViewTest, AHeavyPageComesFirstAtLowResolution) {
  const std::string longContent = [] {
    std::string ops;
    while (ops.size() < 300 * 1024) ops += "q Q\n";
    return ops;
  }();
  const std::string bigPicture = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 4100 /Height 1024 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /FlateDecode",
      zztest::PdfBuilder::flate(std::string(std::size_t(4100 / 8 + 1) * 1024, '\x55')));
  struct Case {
    const char *name;
    std::string content;
    std::string xobject; // object 5, named /X1 (none when empty)
    bool heavy;
  };
  const std::vector<Case> cases = {
      {"a square", "0.2 g 20 20 60 60 re f", "", false},
      {"a large picture", "q 200 0 0 100 0 0 cm /X1 Do Q", bigPicture, true},
      {"a small picture", "q 200 0 0 100 0 0 cm /X1 Do Q",
       zztest::PdfBuilder::streamBody(
           "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
           std::string(64 * 64, '\x80')),
       false},
      {"long content", longContent, "", true},
      {"a long form", "/X1 Do",
       zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 100]", longContent), true},
      {"a picture of absurd size", "0 g 0 0 10 10 re f",
       "<< /Type /XObject /Subtype /Image /Width 99999999999 /Height 99999999999 /Length 0 >>\nstream\n\nendstream",
       false},
      {"a negative length", "0 g 0 0 10 10 re f",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length -999999999 >>\nstream\n\nendstream", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R" +
                 std::string(c.xobject.empty() ? "" : " /Resources << /XObject << /X1 5 0 R >> >>") + " >>";
    objects[4] = zztest::PdfBuilder::streamBody("", c.content);
    if (!c.xobject.empty()) objects[5] = c.xobject;
    if (doc) doc->close();
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(temp.write("weighed.pdf", zztest::PdfBuilder::documentWith(1, "", objects)), "");
    ASSERT_TRUE(doc->isOpened());
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->isHeavy(), c.heavy);

    auto view = LMPageThumbView::create(page);
    view->setFrame(page->getBounds());
    std::shared_ptr<LMImage> full = page->getPageImageWithBounds(page->getBounds());
    ASSERT_TRUE(full);
    view->loadImage();
    std::shared_ptr<LMImage> first = view->imageSrc();
    ASSERT_TRUE(first);
    if (c.heavy) {
      EXPECT_NEAR(double(first->width()), double(full->width()) * LMPageThumbView::heavyImageScale, 2);
      EXPECT_NEAR(double(first->height()), double(full->height()) * LMPageThumbView::heavyImageScale, 2);
    } else {
      EXPECT_EQ(first->width(), full->width());
      EXPECT_EQ(first->height(), full->height());
    }

    auto gone = LMPageThumbView::create(page);
    gone->setFrame(page->getBounds());
    gone->clearMemory();
    const long renders = page->engineRenders();
    gone->loadImage();
    EXPECT_FALSE(gone->imageSrc());
    EXPECT_EQ(page->engineRenders(), renders) << "a view that moved on draws nothing";
  }
}

// The page image is drawn at the size the view is shown at (the zoom times
// the screen's scale, never past the page's own size on the screen); it
// used to be drawn at the page's full size whatever the zoom. A heavy
// page's quick image has a quarter of that side.
TEST_F(ThumbViewTest, TheImageIsDrawnAtTheSizeItIsShown) {
  struct Case {
    const char *why;
    bool heavy;
    double zoom, screen;
    int width, height; // expected pixels
  };
  const Case cases[] = {
      {"not set: the page's size", false, 0, 1, 200, 100},
      {"fitted below full size", false, 0.84, 1, 168, 84},
      {"a screen of scale 2", false, 0.5, 2, 200, 100},
      {"a zoom past full size", false, 3, 1, 200, 100},
      {"past full size on a screen of scale 2", false, 3, 2, 400, 200},
      {"a heavy page fitted", true, 0.84, 1, 42, 21},
      {"a heavy page on a screen of scale 2", true, 0.5, 2, 50, 25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::shared_ptr<LMZPDFPage> page = openOne(c.heavy);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->isHeavy(), c.heavy);
    auto view = LMPageThumbView::create(page);
    view->setFrame(page->getBounds());
    if (c.zoom > 0) view->setShownScale(c.zoom, c.screen);
    view->loadImage();
    std::shared_ptr<LMImage> image = view->imageSrc();
    ASSERT_TRUE(image);
    // The page model rounds the bounds it draws to whole points.
    EXPECT_NEAR(double(image->width()), c.width, 2);
    EXPECT_NEAR(double(image->height()), c.height, 2);
  }
}

// A zoom that settles at another scale draws the image again and shows the
// old one until then; an image read from the cache file stays.
TEST_F(ThumbViewTest, AZoomThatSettlesAtAnotherScaleDrawsTheImageAgain) {
  std::shared_ptr<LMZPDFPage> page = openOne(false, true);
  auto view = shown(page);
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelWidth(), 200);
  view->setShownScale(0.5, 1);
  EXPECT_EQ(view->image()->pixelWidth(), 200) << "the old image shows until the new one comes";
  settle();
  ASSERT_TRUE(view->image());
  EXPECT_NEAR(view->image()->pixelWidth(), 100, 2);
  EXPECT_EQ(std::uint64_t(view->image()->pixelWidth()), view->imageSrc()->width());
  EXPECT_FALSE(view->imaging());
  EXPECT_EQ(doc->loading(), 0);
  // The same scale again draws nothing.
  const long renders = page->engineRenders();
  view->setShownScale(0.5, 1);
  settle();
  EXPECT_EQ(page->engineRenders(), renders);

  // The file the view leaves is read by the next view and kept at any zoom.
  view.reset();
  auto again = shown(page);
  ASSERT_TRUE(again->image());
  const long before = page->engineRenders();
  again->setShownScale(0.25, 1);
  settle();
  EXPECT_EQ(page->engineRenders(), before);
  EXPECT_NEAR(again->image()->pixelWidth(), 100, 2);
}

// A heavy page's quick image used to fill the page object's decoded-image
// cache with its large picture at the quick image's size: the tiles waited
// for that decode and then decoded the picture again at theirs. The quick
// image now decodes through the thumbnail object, and the tiles once.
TEST_F(ThumbViewTest, AHeavyPagesPictureIsDecodedOnceForItsQuickImageAndOnceForItsTiles) {
  std::shared_ptr<LMZPDFPage> page = openOne(true);
  ASSERT_TRUE(page && page->isHeavy());
  ASSERT_NE(doc->pageEngine(), doc->thumbEngine());
  auto view = LMPageThumbView::create(page);
  view->setFrame(page->getBounds());
  view->loadImage();
  ASSERT_TRUE(view->imageSrc());
  EXPECT_EQ(decodesOf(doc->thumbEngine()), 1);
  EXPECT_EQ(decodesOf(doc->pageEngine()), 0) << "the quick image left the tiles' cache alone";
  // The tiles' render at the full size decodes the picture once, and a
  // second tile reuses it.
  ASSERT_TRUE(page->getPageImageWithBounds(page->getBounds()));
  ASSERT_TRUE(page->getPageImageWithBounds(page->getBounds()));
  EXPECT_EQ(decodesOf(doc->pageEngine()), 1);
  // A thumbnail of the page reuses the quick image's decode.
  auto request = std::make_shared<LMImage>(std::uint64_t(40), std::uint64_t(20), 8, 24);
  request->setMaxSize({40, 20});
  page->getThumbnailImage(request);
  EXPECT_EQ(decodesOf(doc->thumbEngine()), 1);
}

} // namespace
