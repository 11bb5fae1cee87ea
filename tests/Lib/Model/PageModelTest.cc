// The PDF page model: its rectangle from the page boxes, the conversions
// between bounds and page space, pages handed out once each (the footer
// page after the last), labels, permissions, thumbnails and their file,
// the pre-render on the virtual clock, and scraps.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corpus.h"
#include "DocumentTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFooter.h"
#include "Lib/Model/Page/LMFooterPage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Screen.h"

namespace {

using zztest::DocumentTest;

// A document whose pages are given by their dictionaries' entries (boxes,
// rotation), all drawing one grey square.
std::string pagesWith(const std::vector<std::string> &entries) {
  // Object numbers from 3 up go to the pages, and the one content stream they share takes the
  // number after the last page. With two pages, 3 and 4 are the pages and 5 is the content, so
  // adding entries never collides with it.
  std::map<int, std::string> objects;
  const int pages = static_cast<int>(entries.size());
  const int content = pages + 3;
  objects[content] = zztest::PdfBuilder::streamBody("", "0.5 g 100 100 200 200 re f");
  for (int p = 0; p < pages; ++p)
    objects[3 + p] = "<< /Type /Page /Parent 2 0 R " + entries[static_cast<std::size_t>(p)] + " /Contents " +
                     std::to_string(content) + " 0 R >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

class PageModelTest : public DocumentTest {
protected:
  // The main screen is global to the process and open() changes its scale, so it is put back here.
  // A destructor does this even when a failed ASSERT leaves the test body early.
  ~PageModelTest() override { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
  // Sets the screen's scale before the document exists, since page bounds are expected in units of
  // that scale, and hands over the configuration and password before opening. Each call writes a
  // newly numbered file, so one test can open several documents without overwriting an earlier
  // one. A failed open is only an EXPECT because ASSERT cannot be used in a function that returns
  // a value; the caller still gets the document.
  std::shared_ptr<LMZPDFDocument> open(const std::string &bytes, double scale = 1, const std::string &password = "",
                                       std::shared_ptr<LMPageConfig> config = nullptr) {
    plat::Screen::setMain({0, 0, 1280, 800}, scale);
    auto doc = std::make_shared<LMZPDFDocument>();
    if (config) doc->setPageConfig(config);
    doc->setPassword(password);
    doc->open(temp.write("doc" + std::to_string(++count) + ".pdf", bytes), password);
    EXPECT_TRUE(doc->isOpened());
    return doc;
  }
  // Gives null both when the document has no page n and when that page is not a PDF page, so
  // callers ASSERT on the result before using it where that could happen.
  static std::shared_ptr<LMZPDFPage> pdfPage(const std::shared_ptr<LMZPDFDocument> &doc, int n) {
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
  }
  int count = 0;
};

TEST_F(PageModelTest, BoundsComeFromTheVisibleBox) {
  struct Case {
    const char *name;
    std::string entries;
    double scale;
    plat::Rect bounds;
  };
  // The expected bounds are the crop box cut to the media box, divided by the screen scale. The
  // crop [-50 100 700 900] inside [0 0 612 792] leaves x 0 to 612 and y 100 to 792, hence 612 by
  // 692; a letter page at scale 2 gives 612 / 2 = 306 by 792 / 2 = 396.
  const Case cases[] = {
      {"letter at scale 2", "/MediaBox [0 0 612 792]", 2, {0, 0, 306, 396}},
      {"letter at scale 1", "/MediaBox [0 0 612 792]", 1, {0, 0, 612, 792}},
      {"crop beyond media", "/MediaBox [0 0 612 792] /CropBox [-50 100 700 900]", 1, {0, 0, 612, 692}},
      {"turned a quarter", "/MediaBox [0 0 612 792] /Rotate 90", 1, {0, 0, 792, 612}},
  };
  for (const Case &c : cases) {
    auto doc = open(pagesWith({c.entries}), c.scale);
    auto page = pdfPage(doc, 1);
    ASSERT_TRUE(page) << c.name;
    const plat::Rect b = page->getBounds();
    EXPECT_EQ(b.origin.x, c.bounds.origin.x) << c.name;
    EXPECT_EQ(b.size.width, c.bounds.size.width) << c.name;
    EXPECT_EQ(b.size.height, c.bounds.size.height) << c.name;
    EXPECT_EQ(page->isFooter(), false);
    doc->close();
  }
  auto crop = open(pagesWith({"/MediaBox [0 0 612 792] /CropBox [-50 100 700 900]"}));
  // The offset is the lower edge of the visible box, 100, which the bounds themselves do not show
  // because their origin is zero.
  EXPECT_EQ(pdfPage(crop, 1)->pageOffsetY(), 100);
  crop->close();
}

TEST_F(PageModelTest, ARotatedCorpusPageSwapsItsSides) {
  const std::string file = zztest::corpusDir() + "/015-arabic/habibi-rotated.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->open(file, "");
  ASSERT_TRUE(doc->isOpened());
  auto upright = pdfPage(doc, 1);
  ASSERT_TRUE(upright);
  // Which page lies on its side is not fixed here: one page after the first whose width and height
  // are exactly the first page's height and width is enough.
  bool swapped = false;
  for (int n = 2; n <= doc->getPageCount(); ++n) {
    const plat::Rect b = pdfPage(doc, n)->getBounds();
    if (b.size.width == upright->getBounds().size.height && b.size.height == upright->getBounds().size.width)
      swapped = true;
  }
  EXPECT_TRUE(swapped);
  doc->close();
}

TEST_F(PageModelTest, ConversionsBetweenBoundsAndPageSpace) {
  auto doc = open(pagesWith({"/MediaBox [0 0 612 792]"}), 2);
  auto page = pdfPage(doc, 1);
  // Bounds run down from the top and page space runs up from the bottom, with two points to a unit
  // at scale 2: x is 10 * 2 = 20 and y is 792 - 20 * 2 = 752.
  const plat::Point d = *page->documentPoint({10, 20});
  EXPECT_DOUBLE_EQ(d.x, 20);
  EXPECT_DOUBLE_EQ(d.y, 752);
  const plat::Point back = *page->boundsPoint({20, 752});
  EXPECT_DOUBLE_EQ(back.x, 10);
  EXPECT_DOUBLE_EQ(back.y, 20);
  // The origin in page space is the rectangle's lower edge, not its upper one: the bottom lies at
  // 20 + 40 = 60 in bounds, so y is 792 - 60 * 2 = 672.
  const plat::Rect r = *page->documentRect({10, 20, 30, 40});
  EXPECT_DOUBLE_EQ(r.origin.x, 20);
  EXPECT_DOUBLE_EQ(r.origin.y, 672);
  EXPECT_DOUBLE_EQ(r.size.width, 60);
  EXPECT_DOUBLE_EQ(r.size.height, 80);
  // A page rectangle with a negative height comes back with a positive one.
  const plat::Rect b = *page->boundsRect({20, 752, 60, -80});
  // The input spans y 752 down to 672. Its top edge becomes (792 - 752) / 2 = 20 and its height 80
  // / 2 = 40, which undoes the flip as well as the sign.
  EXPECT_DOUBLE_EQ(b.origin.x, 10);
  EXPECT_DOUBLE_EQ(b.origin.y, 20);
  EXPECT_DOUBLE_EQ(b.size.width, 30);
  EXPECT_DOUBLE_EQ(b.size.height, 40);
  // At 100 per cent the result is in pixels at one per point, so bounds of 306 by 396 come back as
  // 612 by 792.
  const plat::Rect all = page->boundsAccuracyRectZoom(page->getBounds(), 100);
  EXPECT_EQ(all.origin.x, 0);
  EXPECT_EQ(all.size.width, 612);
  EXPECT_EQ(all.size.height, 792);
  doc->close();
  // Closed: zero geometry.
  EXPECT_EQ(page->documentPoint({10, 20})->x, 0);
  // The test still holds the page after its document has closed. The geometry calls must then
  // answer with zeros instead of reaching for an engine.
  EXPECT_EQ(page->boundsAccuracyRectZoom({0, 0, 10, 10}, 100).size.width, 0);
}

// A unit of bounds space is sourceZoom points and the engine takes its zoom
// in thousandths of a per cent: whatever the source zoom, a page drawn at Z
// per cent is its size in points times Z / 100 pixels.
TEST_F(PageModelTest, ZoomUnitsMeetInTheEngine) {
  struct Case {
    double sourceZoom, zoomPercent;
    double width, height;
    const char *why;
  };
  // The source zoom cancels out: at scale 2 and 50 per cent the bounds are 306 wide, and 306 * 2 *
  // 0.5 is 306 pixels. At 12.5 per cent 612 gives 76.5, which is cut to 76, while 792 gives
  // exactly 99.
  const Case cases[] = {
      {1, 100, 612, 792, "actual size"},
      {1, 200, 1224, 1584, "twice"},
      {1, 12.5, 76, 99, "an eighth, the half pixel truncated"},
      {2, 100, 612, 792, "a double-density screen draws the same pixels at 100 %"},
      {2, 50, 306, 396, "half on a double-density screen"},
      {2, 300, 1836, 2376, "three times on a double-density screen"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    auto doc = open(pagesWith({"/MediaBox [0 0 612 792]"}), c.sourceZoom);
    auto page = pdfPage(doc, 1);
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->getBounds().size.width, 612 / c.sourceZoom);
    const plat::Rect pixels = page->boundsAccuracyRectZoom(page->getBounds(), c.zoomPercent);
    EXPECT_EQ(pixels.size.width, c.width);
    EXPECT_EQ(pixels.size.height, c.height);
    // A bounds point and back goes through the same milli-percent zoom.
    const plat::Point d = *page->documentPoint({10 / c.sourceZoom, 20 / c.sourceZoom});
    // The input was divided by the source zoom, so the same page point, x 10 and y 792 - 20 = 772,
    // is expected in each case. The tolerance leaves room for a zoom rounded to thousandths of a
    // per cent.
    EXPECT_NEAR(d.x, 10, 1e-3);
    EXPECT_NEAR(d.y, 772, 1e-3);
    const plat::Point back = *page->boundsPoint(d);
    EXPECT_NEAR(back.x, 10 / c.sourceZoom, 1e-3);
    EXPECT_NEAR(back.y, 20 / c.sourceZoom, 1e-3);
    doc->close();
  }
}

TEST_F(PageModelTest, PagesAreHandedOutOnceEachInsideTheDocument) {
  auto doc = open(zztest::PdfBuilder::simpleDocument(3));
  // Pages count from 1, so zero, a negative number and the number after the last all give null.
  EXPECT_EQ(doc->page(0), nullptr);
  EXPECT_EQ(doc->page(4), nullptr);
  EXPECT_EQ(doc->page(-1), nullptr);
  std::shared_ptr<LMPage> first = doc->page(1);
  ASSERT_TRUE(first);
  // This compares pointers: a second request must return the very same object, or state kept on a
  // page would be split between copies.
  EXPECT_EQ(doc->page(1), first);
  EXPECT_EQ(first->pageNo(), 1);
  EXPECT_EQ(first->doc(), doc);
  // Page 2 has not been requested before this line, so a page here must have been made by the
  // call. Asking for page(2) first would make the check prove nothing.
  EXPECT_EQ(doc->pageCachedOnly(2, true) != nullptr, true) << "made unless the document opens fast";
  EXPECT_EQ(first->pageLabel(), "1");
  EXPECT_EQ(doc->page(2)->pageLabel(), "2");
  doc->close();
  // Closing ends the handing out of pages, even of page 1, which the test still holds.
  EXPECT_EQ(doc->page(1), nullptr);
}

// A footer of fixed height that records the width it was asked about. The record starts at -1,
// which no page width can be, so a test can tell whether the footer was asked at all.
class FixedFooter : public LMFooter {
public:
  double asked = -1;
  double heightWithWidth(double width) override {
    asked = width;
    return 123;
  }
};

TEST_F(PageModelTest, AFooterPageFollowsTheLastPage) {
  auto config = std::make_shared<LMPageConfig>();
  auto footer = std::make_shared<FixedFooter>();
  config->setFooter(footer);
  // The last page is 500 wide and the others 612, so the footer page's width shows which page it
  // was taken from.
  std::vector<std::string> entries(10, "/MediaBox [0 0 612 792]");
  entries[9] = "/MediaBox [0 0 500 300]";
  auto doc = open(pagesWith(entries), 1, "", config);
  // The footer counts as a page: ten from the file and one more.
  EXPECT_EQ(doc->getPageCount(), 11);
  EXPECT_EQ(config->doc(), doc);
  std::shared_ptr<LMPage> last = doc->page(11);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isFooter());
  auto footerPage = std::dynamic_pointer_cast<LMFooterPage>(last);
  ASSERT_TRUE(footerPage);
  EXPECT_EQ(footerPage->prevPage(), doc->page(10));
  const plat::Rect b = last->getBounds();
  EXPECT_EQ(b.size.width, 500);
  EXPECT_EQ(b.size.height, 123);
  EXPECT_EQ(footer->asked, 500);
  // A footer page has no picture to offer, neither thumbnail nor page image, so callers must
  // accept null from a page that does exist.
  EXPECT_EQ(last->getThumbnailImage(std::make_shared<LMImage>(0, 0, 8, 24)), nullptr);
  EXPECT_EQ(last->getPageImageWithBounds(b), nullptr);
  EXPECT_EQ(last->isLoadAnnotations(), true);
  doc->close();
}

TEST_F(PageModelTest, AFooterWithoutAPreviousPageIsComputedAgain) {
  auto config = std::make_shared<LMPageConfig>();
  auto footer = std::make_shared<FixedFooter>();
  config->setFooter(footer);
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  // With no previous page there is no width to take, so the rectangle is 0 wide, but the footer
  // still supplies its height of 123.
  LMFooterPage alone(doc, 1, nullptr);
  EXPECT_EQ(alone.getBounds().size.width, 0);
  EXPECT_EQ(alone.getBounds().size.height, 123);
  // Resetting the record makes a new question visible: if getBounds() asked the footer again, this
  // would become 0.
  footer->asked = -1;
  alone.getBounds();
  EXPECT_EQ(footer->asked, -1) << "a rectangle with a height is kept";
}

TEST_F(PageModelTest, PermissionsFollowThePassword) {
  const std::string file = zztest::corpusDir() + "/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  for (const char *password : {"openpassword", "permissionpassword"}) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->open(file, password);
    ASSERT_TRUE(doc->isOpened()) << password;
    // The expected values come from the engine, not from constants, so the test does not depend on
    // which permissions the file grants its user.
    DiDAZZezevo_lib *engine = doc->mainEngine();
    const bool owner = std::string(password) == "permissionpassword";
    // The owner grants all; the user gets the file's permission bits.
    EXPECT_EQ(doc->isPrintAble(), owner || engine->OkToPrint(1)) << password;
    EXPECT_EQ(doc->isCopyAble(), owner || engine->OkToCopy(1)) << password;
    EXPECT_EQ(doc->isChangeAble(), owner || engine->OkToChange(1)) << password;
    EXPECT_EQ(doc->isAddAble(), owner || engine->OkToAddNotes(1)) << password;
    EXPECT_EQ(doc->isSaveAble(), true);
    doc->close();
    // A closed document grants no printing, even after it was opened with the owner's password.
    EXPECT_EQ(doc->isPrintAble(), false);
  }
}

TEST_F(PageModelTest, ThumbnailsFitTheirBox) {
  auto doc = open(pagesWith({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 792 612]"}), 2);
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  // The box is in screen units, so at scale 2 its sides allow 200 pixels. The longer side fills it
  // and the other follows: 612 / 792 * 200 is 154.5, cut to 154.
  request->setMaxSize({100, 100});
  std::shared_ptr<LMImage> portrait = pdfPage(doc, 1)->getThumbnailImage(request);
  ASSERT_TRUE(portrait);
  EXPECT_EQ(portrait->height(), 200u);
  EXPECT_EQ(portrait->width(), 154u) << "612 / 792 of 200";
  std::shared_ptr<LMImage> landscape = pdfPage(doc, 2)->getThumbnailImage(request);
  ASSERT_TRUE(landscape);
  EXPECT_EQ(landscape->width(), 200u);
  // Outside the request's range with the test on: none.
  request->setValiedTest(true);
  // Page 1 lies below the range 5 to 9, so the same request that has just succeeded must now be
  // refused.
  request->setMinPageNo(5);
  request->setMaxPageNo(9);
  EXPECT_EQ(pdfPage(doc, 1)->getThumbnailImage(request), nullptr);
  for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
    EXPECT_EQ(e->NumRendererClones(), 0);
  doc->close();
}

TEST_F(PageModelTest, TheThumbnailFileIsNamedByItsPage) {
  auto doc = open(zztest::PdfBuilder::simpleDocument(12));
  const std::string folder = plat::Paths::caches() + "/docData/" + doc->docID() + "/pageData";
  // The page number is padded with spaces to four characters, so the names keep one length up to
  // page 9999. Code that looks for a thumbnail must pad in the same way.
  EXPECT_EQ(pdfPage(doc, 12)->pathThumbnail(), folder + "/thumb_  12.jpg");
  EXPECT_EQ(pdfPage(doc, 7)->pathThumbnail(), folder + "/thumb_   7.jpg");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  doc->close();
}

TEST_F(PageModelTest, PreRenderRunsOnceThreeSecondsAfterTheLastCall) {
  auto config = std::make_shared<LMPageConfig>();
  config->setCachePageThumbnails(true);
  auto doc = open(pagesWith({"/MediaBox [0 0 612 792]"}), 1, "", config);
  auto page = pdfPage(doc, 1);
  plat::VirtualMainLoop *loop = plat::Platform::virtualMainLoop();
  // The calls fall at 0, 0.2, 0.4, 0.6 and 0.8 s and the loop ends at 1.0 s. The next advance
  // stops at 3.7999 s, past the 3.0 s at which the first call alone would have fired, so finding
  // nothing run there proves that each call restarts the wait.
  for (int i = 0; i < 5; ++i) {
    page->reserveCache();
    loop->advanceBy(0.2);
  }
  // 2.9999 s after the last call nothing has run.
  loop->advanceBy(2.9999 - 0.2);
  EXPECT_EQ(doc->loading(), 0);
  EXPECT_FALSE(page->isRendered());
  loop->advanceBy(0.0001);
  // The page counts as rendered once the render is queued, before the engine has drawn anything.
  // The file and the engine's count are therefore checked only after the step executor has run.
  EXPECT_TRUE(page->isRendered());
  EXPECT_EQ(doc->loading(), 1) << "the render waits on the background queue";
  plat::Platform::stepExecutor()->runAll();
  EXPECT_EQ(doc->loading(), 0);
  EXPECT_EQ(page->engineRenders(), 1);
  const std::string file = *page->pathThumbnail();
  ASSERT_TRUE(std::filesystem::exists(file));
  plat::ImageRef jpeg = plat::Image::decode(zztest::fileBytes(file));
  ASSERT_TRUE(jpeg) << "a whole file";
  EXPECT_EQ(jpeg->pixelWidth(), 612);
  // The folder must hold the thumbnail alone; a temporary file left by the writer would make the
  // count 2.
  EXPECT_EQ(zztest::TempDir::names(std::filesystem::path(file).parent_path()).size(), 1u) << "nothing left over";
  // Rendered: nothing more.
  page->reserveCache();
  // Five seconds is well past the three-second wait, so a second render would have been queued by
  // now.
  loop->advanceBy(5);
  plat::Platform::stepExecutor()->runAll();
  EXPECT_EQ(page->engineRenders(), 1);
  doc->close();
}

TEST_F(PageModelTest, AScrapWithoutPointsAsksNothingOfTheEngine) {
  auto doc = open(zztest::PdfBuilder::simpleDocument(1));
  auto page = pdfPage(doc, 1);
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  param->setScrapPath(temp.path("scrap.pdf"));
  EXPECT_EQ(page->getScrap(param), false);
  // Here a list of paths is set but holds no points, a different case from the paths never being
  // set above; both must fail before a file is written.
  param->setPaths({{}});
  EXPECT_EQ(page->getScrap(param), false);
  EXPECT_FALSE(std::filesystem::exists(temp.path("scrap.pdf")));
  doc->close();
}

TEST_F(PageModelTest, AScrapCutsTheCircledRegionOut) {
  for (bool parseOnly : {false, true}) {
    plat::Screen::setMain({0, 0, 1280, 800}, 1);
    auto doc = std::make_shared<LMZPDFDocument>();
    auto config = std::make_shared<LMPageConfig>();
    doc->setPageConfig(config);
    doc->setParseOnlyOpen(parseOnly);
    doc->open(temp.write("scrapped.pdf", pagesWith({"/MediaBox [0 0 612 792]"})), "");
    ASSERT_TRUE(doc->isOpened());
    auto page = pdfPage(doc, 1);
    auto param = std::make_shared<LMMarkupAnnotationParam>();
    // Each pass has its own output file, since a file left by the first pass would satisfy the
    // existence check of the second.
    const std::string out = temp.path(parseOnly ? "scrap2.pdf" : "scrap1.pdf");
    param->setScrapPath(out);
    // The first path is an open line reaching left to x 50, the second a closed loop from 90 to
    // 410 and 480 to 700. The expected box is the loop's alone, 410 - 90 = 320 by 700 - 480 = 220;
    // the line must not widen it.
    param->setPaths({{{50, 600}, {400, 600}}, {{90, 480}, {410, 480}, {410, 700}, {90, 700}, {90, 480}}});
    std::shared_ptr<void> posted;
    // The observer is added after opening, because the notification's name carries the document's
    // ID, and before getScrap(), because the result is checked as soon as that call returns.
    plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
        "DidScrap" + doc->docID(), nullptr, [&](const plat::Notification &n) { posted = n.object; });
    EXPECT_EQ(page->getScrap(param), true) << parseOnly;
    EXPECT_TRUE(std::filesystem::exists(out));
    // The notification carries the caller's own parameter object, so a listener can read the
    // scrap's path and bounds from it. The types differ, hence the comparison by address.
    EXPECT_EQ(posted.get(), static_cast<void *>(param.get()));
    const plat::Rect box = param->scrapBounds();
    EXPECT_EQ(box.origin.x, 90);
    EXPECT_EQ(box.origin.y, 480);
    EXPECT_EQ(box.size.width, 320);
    EXPECT_EQ(box.size.height, 220);
    EXPECT_EQ(config->doc(), doc) << "the configuration stays the document's";
    doc->close();
  }
}

} // namespace
