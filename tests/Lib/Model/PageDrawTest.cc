// The PDF page drawn: tiles that assemble into the page image at every zoom
// and scale, the page image against the engine's own driver, tiles outside
// the rendering window or rejected by the engine (white, and drawn again),
// black and white, the background annotations under the tiles, printing,
// no renderer clone left behind, and every corpus and fault file drawn
// without a crash.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>

#include "Corpus.h"
#include "DocumentTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "RunProgram.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"

namespace {

using zztest::DocumentTest;

constexpr std::uint32_t white = 0xffffffff;

// A letter page: a grey square, a red bar along its left edge, a blue
// diagonal across the page and a hairline, so that misplaced or missing
// tiles show.
const char *const drawnContent = "0.5 g 100 100 200 200 re f 1 0 0 rg 0 0 20 792 re f "
                                 "0 0 1 RG 7 w -10 -10 m 700 900 l S 0 g 0.3 w 50 700 m 560 710 l S";

std::string drawnPage(const std::string &boxes = "/MediaBox [0 0 612 792]", const std::string &content = drawnContent) {
  return zztest::PdfBuilder::documentWith(1, "",
                                          {{3, "<< /Type /Page /Parent 2 0 R " + boxes + " /Contents 4 0 R >>"},
                                           {4, zztest::PdfBuilder::streamBody("", content)}});
}

class PageDrawTest : public DocumentTest {
protected:
  ~PageDrawTest() override { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
  std::shared_ptr<LMZPDFPage> openPage(const std::string &bytes, double scale = 1,
                                       std::shared_ptr<LMPageConfig> config = nullptr, int n = 1) {
    plat::Screen::setMain({0, 0, 1280, 800}, scale);
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config ? config : std::make_shared<LMPageConfig>());
    doc->open(temp.write("page" + std::to_string(++count) + ".pdf", bytes), "");
    EXPECT_TRUE(doc->isOpened());
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
  }
  // Tile after tile of tile device pixels into one bitmap, as the tiled
  // view draws a page magnified by zoomScale at the device scale.
  static plat::ImageRef mosaic(LMZPDFPage &page, double zoomScale, double scale, int tile) {
    const plat::Rect b = page.getBounds();
    auto context = plat::BitmapContext::create({b.size.width * zoomScale, b.size.height * zoomScale}, true, scale);
    if (!context) return nullptr;
    const plat::Rect t{0, 0, b.size.width * zoomScale, b.size.height * zoomScale};
    const double side = tile / scale / zoomScale;
    for (double y = 0; y < b.size.height; y += side) {
      for (double x = 0; x < b.size.width; x += side) {
        context->saveGState();
        context->scale(zoomScale, zoomScale);
        context->clipToRect({x, y, side, side});
        page.drawInContextBoundsTransformBounds(*context, b, t);
        context->restoreGState();
      }
    }
    return context->makeImage();
  }
  static long differing(const plat::Image &a, const plat::Image &b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    long n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
      for (int x = 0; x < a.pixelWidth(); ++x) {
        const bool d = (a.pixel(x, y) | 0xff000000) != (b.pixel(x, y) | 0xff000000);
        n += d;
      }
    return n;
  }
  void expectNoClones() {
    for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
      if (e) EXPECT_EQ(e->NumRendererClones(), 0);
  }
  std::shared_ptr<LMZPDFDocument> doc;
  int count = 0;
};

TEST_F(PageDrawTest, TilesAssembleIntoTheWholePage) {
  for (double scale : {1.0, 2.0}) {
    std::shared_ptr<LMZPDFPage> page = openPage(drawnPage(), scale);
    for (double zoom : {1.0, 2.0, 4.0}) {
      // The whole page from the engine at the tiles' resolution: zoom x 72 dpi.
      const int w = static_cast<int>(612 * zoom), h = static_cast<int>(792 * zoom);
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
      DiDAZZezevo_lib *engine = doc->mainEngine();
      const int clone =
          engine->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
      ASSERT_EQ(engine->RenderPage(1, zoom * 100, rgb.data(), w * 3, w, h, 0, 0, nullptr, nullptr, 0, clone), 1);
      engine->RemoveRendererClone(clone);
      plat::ImageRef whole = plat::Image::fromPixels(w, h, plat::PixelLayout::Rgb, rgb.data(), w * 3);
      plat::ImageRef tiles = mosaic(*page, zoom, scale, 256);
      ASSERT_TRUE(whole && tiles);
      EXPECT_EQ(differing(*whole, *tiles), 0) << "scale " << scale << ", zoom " << zoom;
      EXPECT_FALSE(page->needDisplayTile());
    }
    // The page image of the bounds is the page at the screen's scale.
    std::shared_ptr<LMImage> image = page->getPageImageWithBounds(page->getBounds());
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->width(), static_cast<std::uint64_t>(612 * scale));
    expectNoClones();
    doc->close();
  }
}

// An A4 page is not a whole number of points wide: its tiles are still the
// engine's page at the zoom, pixel for pixel, not a slightly smaller page
// stretched back over the tile, also zoomed in and at zooms whose tile edges
// fall on whole pixels only after rounding (1.5).
TEST_F(PageDrawTest, TilesOfAPageOfFractionalWidthAreTheWholePage) {
  for (double scale : {1.0, 2.0}) {
    std::shared_ptr<LMZPDFPage> page = openPage(drawnPage("/MediaBox [0 0 595.276 841.89]"), scale);
    for (double zoom : {1.0, 2.0, 1.5, 4.0}) {
      // The engine's page: 595.276 x 841.89 points rounded at zoom x 72 dpi.
      const int w = static_cast<int>(std::lround(595.276 * zoom)), h = static_cast<int>(std::lround(841.89 * zoom));
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
      DiDAZZezevo_lib *engine = doc->mainEngine();
      const int clone =
          engine->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
      ASSERT_EQ(engine->RenderPage(1, zoom * 100, rgb.data(), w * 3, w, h, 0, 0, nullptr, nullptr, 0, clone), 1);
      engine->RemoveRendererClone(clone);
      plat::ImageRef tiles = mosaic(*page, zoom, scale, 256);
      ASSERT_TRUE(tiles);
      // The mosaic's bitmap is the page's size cut down to whole pixels.
      ASSERT_EQ(tiles->pixelWidth(), static_cast<int>(595.276 * zoom));
      ASSERT_EQ(tiles->pixelHeight(), static_cast<int>(841.89 * zoom));
      plat::ImageRef whole = plat::Image::fromPixels(w, h, plat::PixelLayout::Rgb, rgb.data(), w * 3);
      long n = 0;
      for (int y = 0; y < std::min(h, tiles->pixelHeight()); ++y)
        for (int x = 0; x < std::min(w, tiles->pixelWidth()); ++x)
          n += (whole->pixel(x, y) | 0xff000000) != (tiles->pixel(x, y) | 0xff000000);
      EXPECT_EQ(n, 0) << "scale " << scale << ", zoom " << zoom;
    }
    doc->close();
  }
}

TEST_F(PageDrawTest, ThePageImageIsTheEngineDriversPicture) {
  const std::string file = temp.write("drawn.pdf", drawnPage());
  for (double scale : {1.0, 2.0}) {
    std::shared_ptr<LMZPDFPage> page = openPage(zztest::fileBytes(file), scale);
    std::shared_ptr<LMImage> image = page->getPageImageWithBounds(page->getBounds());
    ASSERT_TRUE(image && image->image());
    const std::string out = temp.path("zzpdf.png");
    std::string log;
    ASSERT_EQ(zztest::runProgram(
                  ZZPDF_PATH,
                  {"render", file, "-o", out, "--no-annots", "-r", std::to_string(static_cast<int>(72 * scale))}, &log),
              0)
        << log;
    plat::ImageRef expected = plat::Image::decode(zztest::fileBytes(out));
    ASSERT_TRUE(expected);
    EXPECT_EQ(differing(*image->image(), *expected), 0) << "scale " << scale;
    doc->close();
  }
}

TEST_F(PageDrawTest, TilesOutsideTheWindowAreWhiteAndDrawnAgain) {
  std::shared_ptr<LMZPDFPage> page = openPage(drawnPage());
  doc->setRenderingRangeMinPageNo(3);
  doc->setRenderingRangeMaxPageNo(5);
  plat::ImageRef outside = mosaic(*page, 1, 1, 512);
  EXPECT_TRUE(page->needDisplayTile());
  EXPECT_EQ(outside->pixel(5, 100), white);
  EXPECT_EQ(page->engineRenders(), 0);

  // Flagged: white, and the engine is not asked even inside the window.
  doc->setRenderingRangeMinPageNo(1);
  plat::ImageRef flagged = mosaic(*page, 1, 1, 512);
  EXPECT_EQ(page->engineRenders(), 0);
  EXPECT_EQ(flagged->pixel(5, 100), white);

  // Cleared by the view: drawn.
  page->setNeedDisplayTile(false);
  plat::ImageRef drawn = mosaic(*page, 1, 1, 512);
  EXPECT_GT(page->engineRenders(), 0);
  EXPECT_NE(drawn->pixel(5, 100), white) << "the red bar";
  // Without the range test, the window does not matter.
  doc->getPageConfig()->setValiedRanderingPageTest(false);
  doc->setRenderingRangeMinPageNo(3);
  EXPECT_EQ(page->isValiedRanderingPage(), true);
  expectNoClones();
  doc->close();
}

// A page that leaves the rendering window while its slice draws: its
// checks before the render pass, the engine's abort test during it fails.
class LeavingPage : public LMZPDFPage {
public:
  using LMZPDFPage::LMZPDFPage;
  std::optional<bool> isValiedRanderingPage() override { return ++checks <= 2; }
  int checks = 0;
};

TEST_F(PageDrawTest, AnAbortedSliceIsWhiteNotBlack) {
  openPage(drawnPage());
  auto page = std::make_shared<LeavingPage>(doc, 1);
  plat::ImageRef tile = mosaic(*page, 1, 1, 1024);
  EXPECT_EQ(page->engineRenders(), 1);
  EXPECT_GT(page->checks, 2) << "the engine asked during the render";
  // Neither the red bar nor black: the tile stays white and is drawn again.
  EXPECT_EQ(tile->pixel(5, 100), white);
  EXPECT_EQ(tile->pixel(300, 300), white);
  EXPECT_TRUE(page->needDisplayTile());
  expectNoClones();
  doc->close();
}

TEST_F(PageDrawTest, BlackAndWhiteTilesAreGreyAndDarkened) {
  auto config = std::make_shared<LMPageConfig>();
  config->setBlackAndWhite(true);
  config->setDarkness(0.5);
  std::shared_ptr<LMZPDFPage> page = openPage(drawnPage(), 1, config);
  plat::ImageRef tiles = mosaic(*page, 1, 1, 256);
  const std::uint32_t bar = tiles->pixel(5, 100), paper = tiles->pixel(400, 400);
  EXPECT_EQ((bar >> 16) & 0xff, bar & 0xff) << "grey";
  EXPECT_EQ((bar >> 8) & 0xff, bar & 0xff) << "grey";
  EXPECT_LT(bar & 0xff, 60u) << "red's luminance, darkened";
  EXPECT_NEAR(static_cast<int>(paper & 0xff), 128, 2) << "white paper at half darkness";
  doc->close();
}

// An annotation that notes where it was drawn.
class NotingAnnotation : public LMAnnotation {
public:
  NotingAnnotation(bool background, std::vector<int> *order, int id) : bg(background), seen(order), me(id) {}
  bool isBackgroundLayer() const override { return bg; }
  void drawInContextBounds(plat::GraphicsContext &context, plat::Rect) override {
    seen->push_back(me);
    context.setFillColor(plat::Color::rgb(0, 1, 0));
    context.fillRect({200, 300, 50, 50});
  }

private:
  bool bg;
  std::vector<int> *seen;
  int me;
};

TEST_F(PageDrawTest, BackgroundAnnotationsAreDrawnOverTheTileInListOrder) {
  std::shared_ptr<LMZPDFPage> page = openPage(drawnPage());
  std::vector<int> order;
  page->setAnnotations({std::make_shared<NotingAnnotation>(true, &order, 1),
                        std::make_shared<NotingAnnotation>(false, &order, 2),
                        std::make_shared<NotingAnnotation>(true, &order, 3)});
  plat::ImageRef one = mosaic(*page, 1, 1, 1024);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(one->pixel(220, 320), 0xff00ff00u);
  // Dropping memory drops the annotations' images.
  for (const auto &a : page->getAnnotations()) a->setImage(std::make_shared<LMImage>(1, 1, 8, 32));
  page->clearMemory();
  for (const auto &a : page->getAnnotations()) EXPECT_EQ(a->image(), nullptr);
  doc->close();
}

// Black bars of "text" on a 200-point page and a yellow Highlight (with no
// appearance of its own) over the upper one, from x 20 to 180 and y 130 to
// 150 in page space: y 50 to 70 in the page view.
std::string highlightedPage(const std::string &extra = "") {
  return zztest::PdfBuilder::documentWith(
      1, "",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] >>"},
       {4, zztest::PdfBuilder::streamBody("", "0 g 60 135 40 10 re f 60 105 40 10 re f")},
       {5, "<< /Type /Annot /Subtype /Highlight /Rect [10 128 190 152] /QuadPoints [20 150 180 150 20 130 180 130] "
           "/C [1 1 0]" +
               extra + " >>"}});
}

// The channels of a pixel, 0 to 255.
std::array<int, 3> rgbOf(std::uint32_t argb) {
  return {static_cast<int>(argb >> 16 & 0xff), static_cast<int>(argb >> 8 & 0xff), static_cast<int>(argb & 0xff)};
}

TEST_F(PageDrawTest, AHighlightIsPaintedUnderItsTextInEveryTile) {
  std::shared_ptr<LMZPDFPage> page = openPage(highlightedPage());
  plat::ImageRef small = mosaic(*page, 1, 1, 64);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixel(40, 60) | 0xff000000, 0xffffff00u) << "paper under the highlight";
  EXPECT_EQ(small->pixel(80, 60) | 0xff000000, 0xff000000u) << "text under the highlight stays black";
  EXPECT_EQ(small->pixel(40, 40), white) << "above it";
  EXPECT_EQ(small->pixel(80, 90) | 0xff000000, 0xff000000u) << "text elsewhere";
  EXPECT_EQ(small->pixel(40, 90), white);
  // Tiles of 64 cut the quad four times; one tile of 256 holds it whole.
  plat::ImageRef large = mosaic(*page, 1, 1, 256);
  ASSERT_TRUE(large);
  EXPECT_EQ(differing(*small, *large), 0);
  doc->close();
}

TEST_F(PageDrawTest, AHighlightKeepsItsOpacityAsTheEngineDoes) {
  // Half opaque: the paper under it tinted half as much as the engine's
  // render tints it, the text under it still black.
  std::shared_ptr<LMZPDFPage> page = openPage(highlightedPage(" /CA 0.5"));
  plat::ImageRef tile = mosaic(*page, 1, 1, 256);
  ASSERT_TRUE(tile);
  const std::array<int, 3> paper = rgbOf(tile->pixel(40, 60));
  EXPECT_EQ(paper[0], 255);
  EXPECT_EQ(paper[1], 255);
  EXPECT_NEAR(paper[2], 128, 2) << "half the yellow's tint";
  EXPECT_EQ(tile->pixel(80, 60) | 0xff000000, 0xff000000u) << "text under the highlight stays black";
  doc->close();
}

TEST_F(PageDrawTest, ThumbnailsShowTheAnnotationsAsThePageIsDrawn) {
  // A yellow highlight with no appearance of its own, over black bars.
  std::shared_ptr<LMZPDFPage> page = openPage(highlightedPage());
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize({200, 200});
  std::shared_ptr<LMImage> thumbnail = page->getThumbnailImage(request);
  ASSERT_TRUE(thumbnail);
  plat::ImageRef image = thumbnail->copyImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixelWidth(), 200);
  const std::array<int, 3> paper = rgbOf(image->pixel(40, 60));
  EXPECT_GT(paper[0], 230);
  EXPECT_GT(paper[1], 230);
  EXPECT_LT(paper[2], 40) << "the paper under the highlight is yellow";
  const std::array<int, 3> text = rgbOf(image->pixel(80, 60));
  EXPECT_LT(text[0] + text[1] + text[2], 60) << "the text under it stays black";
  EXPECT_EQ(image->pixel(40, 90) | 0xff000000, white) << "the paper elsewhere";
  // The page's picture under its tiles has the highlight as the tiles do.
  std::shared_ptr<LMImage> under = page->getPageImageWithBounds(page->getBounds());
  ASSERT_TRUE(under);
  plat::ImageRef shown = under->copyImage();
  plat::ImageRef tiles = mosaic(*page, 1, 1, 256);
  ASSERT_TRUE(shown && tiles);
  EXPECT_EQ(differing(*shown, *tiles), 0);
  expectNoClones();
  doc->close();
}

// Writes the page of the highlight window check where ZZ_WINDOW_HIGHLIGHT names.
TEST(PageDrawFixture, WindowHighlightPage) {
  const char *target = std::getenv("ZZ_WINDOW_HIGHLIGHT");
  if (!target) GTEST_SKIP() << "run by the window check";
  const std::string bytes = highlightedPage();
  FILE *out = std::fopen(target, "wb");
  ASSERT_TRUE(out);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
}

TEST_F(PageDrawTest, PrintingFitsTheWidthAndCentresTheHeight) {
  std::shared_ptr<LMZPDFPage> page = openPage(drawnPage("/MediaBox [0 0 792 612]"));
  auto paper = plat::BitmapContext::create({300, 500}, true, 1);
  page->printInContextPaperSize(*paper, {300, 500});
  plat::ImageRef printed = paper->makeImage();
  // 792 x 612 fitted to 300 wide: about 232 high, 134 above and below.
  auto rowIsWhite = [&](int y) {
    for (int x = 0; x < 300; ++x)
      if (printed->pixel(x, y) != white) return false;
    return true;
  };
  int top = 0, bottom = 499;
  while (top < 500 && rowIsWhite(top)) ++top;
  while (bottom >= 0 && rowIsWhite(bottom)) --bottom;
  EXPECT_NEAR(top, 134, 3);
  EXPECT_NEAR(499 - bottom, 134, 3);
  EXPECT_NE(printed->pixel(1, 250), white) << "the red bar reaches the left edge";
  expectNoClones();
  doc->close();
}

// What a print shows of each annotation is the file's say: its Print flag,
// never a hidden one, whatever the screen shows; a field prints its value.
TEST_F(PageDrawTest, PrintingDrawsTheAnnotationsTheFileMarksForPrint) {
  struct Case {
    const char *what;
    const char *entries; // the annotation's own entries
    bool printed;
  } cases[] = {
      {"Print", "/Subtype /Ink /F 4", true},
      {"no flags", "/Subtype /Square /F 0", false},
      {"Hidden and Print", "/Subtype /Square /F 6", false},
      {"NoView and Print: off the screen, on paper", "/Subtype /Square /F 36", true},
      {"Invisible and Print (a known kind)", "/Subtype /Circle /F 5", true},
      {"a text field's value with Print", "/Subtype /Widget /FT /Tx /T (name) /V (Ann) /F 4", true},
      {"a text field without Print", "/Subtype /Widget /FT /Tx /T (other) /V (Bob) /F 0", false},
  };
  const int n = static_cast<int>(std::size(cases));
  std::map<int, std::string> objects;
  std::string annots, fields;
  for (int i = 0; i < n; ++i) {
    // Each annotation is an 80-point square of its appearance's red, at
    // x = 20 + 80 i, y 600 to 680.
    const int annot = 10 + 2 * i, form = annot + 1, x = 20 + 80 * i;
    objects[annot] = std::string("<< /Type /Annot ") + cases[i].entries + " /Rect [" + std::to_string(x) + " 600 " +
                     std::to_string(x + 80) + " 680] /AP << /N " + std::to_string(form) + " 0 R >> >>";
    objects[form] =
        zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 80 80]", "1 0 0 rg 0 0 80 80 re f");
    annots += std::to_string(annot) + " 0 R ";
    if (std::string(cases[i].entries).find("/Widget") != std::string::npos) fields += std::to_string(annot) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  std::shared_ptr<LMZPDFPage> page =
      openPage(zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [" + fields + "] >>", objects));
  ASSERT_TRUE(page);
  auto paper = plat::BitmapContext::create({612, 792}, true, 1);
  ASSERT_TRUE(paper);
  ASSERT_TRUE(page->printInContextPaperSize(*paper, {612, 792}));
  plat::ImageRef printed = paper->makeImage();
  ASSERT_TRUE(printed);
  for (int i = 0; i < n; ++i) {
    // The square's middle, on paper running down from the top.
    const std::uint32_t at = printed->pixel(60 + 80 * i, 792 - 640) | 0xff000000;
    EXPECT_EQ(at, cases[i].printed ? 0xffff0000u : white) << cases[i].what;
  }
  expectNoClones();
  doc->close();
}

TEST_F(PageDrawTest, EveryCorpusAndFaultFileDraws) {
  std::vector<std::string> files;
  for (const zztest::CorpusFile &f : zztest::corpusFiles())
    if (f.present && !f.encrypted) files.push_back(f.path);
  for (const std::string &f : zztest::faultFiles()) files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &file : files) {
    plat::Screen::setMain({0, 0, 1280, 800}, 1);
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(file, "");
    if (!doc->isOpened()) continue;
    const int pages = std::min(doc->getPageCount(), 2);
    for (int n = 1; n <= pages; ++n) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
      ASSERT_TRUE(page) << file;
      for (double zoom : {0.25, 0.5}) mosaic(*page, zoom, 1, 256);
      auto request = std::make_shared<LMImage>(0, 0, 8, 24);
      request->setMaxSize({64, 64});
      page->getThumbnailImage(request);
      auto paper = plat::BitmapContext::create({100, 140}, true, 1);
      page->printInContextPaperSize(*paper, {100, 140});
    }
    expectNoClones();
    doc->close();
  }
}

TEST_F(PageDrawTest, PagesOfNoOrHugeSizeDrawNothing) {
  for (const char *boxes : {"/MediaBox [0 0 0 0]", "/MediaBox [0 0 1e30 1e30]",
                            "/MediaBox [0 0 612 792] /CropBox "
                            "[700 800 900 900]",
                            "/MediaBox [0 0 -612 -792]"}) {
    std::shared_ptr<LMZPDFPage> page = openPage(drawnPage(boxes));
    ASSERT_TRUE(page) << boxes;
    const plat::Rect b = page->getBounds();
    EXPECT_TRUE(std::isfinite(b.size.width) && b.size.width >= 0) << boxes;
    EXPECT_TRUE(std::isfinite(b.size.height) && b.size.height >= 0) << boxes;
    auto context = plat::BitmapContext::create({64, 64}, true, 1);
    page->drawInContextBounds(*context, b);
    auto request = std::make_shared<LMImage>(0, 0, 8, 24);
    request->setMaxSize({64, 64});
    if (std::shared_ptr<LMImage> thumbnail = page->getThumbnailImage(request)) {
      EXPECT_LE(thumbnail->width(), 64u) << boxes;
      EXPECT_LE(thumbnail->height(), 64u) << boxes;
    }
    // A page image of the bounds: none rather than a giant buffer.
    if (plat::ImageRef image = page->getPageImage()) EXPECT_LE(image->pixelWidth(), plat::Image::maxSide) << boxes;
    page->printInContextPaperSize(*context, {64, 64});
    page->boundsAccuracyRectZoom(page->getBounds(), 100);
    expectNoClones();
    doc->close();
  }
}

} // namespace
