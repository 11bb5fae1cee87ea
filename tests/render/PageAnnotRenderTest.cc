// Annotations on rendered pages: which ones each pass draws, NoZoom and
// NoRotate, hidden and print-only annotations, optional content, one
// annotation alone, and the two layers composed into the one-pass page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "AnnotDoc.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "RenderTestFonts.h"
#include "TempDir.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

using zztest::AnnotDoc;
using zztest::PdfBuilder;

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Rgb &c) { return os << c.r << "," << c.g << "," << c.b; }

const Rgb white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, cyan{0, 255, 255},
    magenta{255, 0, 255};

// An appearance filling its 10 x 10 box with one colour.
std::string filled(const char *rgb) {
  return PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                std::string(rgb) + " rg 0 0 10 10 re f");
}

// A 100 x 100 page: green content along the bottom (y 0 to 5); a red
// square (10 10 30 30); a link with a blue border 2 wide (40 10 60 30); a
// hidden magenta square (70 10 90 30); a cyan square only in print
// (10 40 30 60); a yellow square in a layer that is off (40 40 60 60); a red
// NoZoom square (70 40 90 60).
struct AnnotPage {
  explicit AnnotPage(const std::string &pageEntries = "")
      : d("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]",
          {{10, "<< /Subtype /Square /Rect [10 10 30 30] /F 4 /AP << /N 20 0 R >> >>"},
           {11, "<< /Subtype /Link /Rect [40 10 60 30] /Border [0 0 2] /C [0 0 1] /Dest [3 0 R /Fit] >>"},
           {12, "<< /Subtype /Square /Rect [70 10 90 30] /F 6 /AP << /N 21 0 R >> >>"},
           {13, "<< /Subtype /Square /Rect [10 40 30 60] /F 36 /AP << /N 22 0 R >> >>"},
           {14, "<< /Subtype /Square /Rect [40 40 60 60] /F 4 /OC 30 0 R /AP << /N 23 0 R >> >>"},
           {15, "<< /Subtype /Square /Rect [70 40 90 60] /F 12 /AP << /N 20 0 R >> >>"},
           {20, filled("1 0 0")},
           {21, filled("1 0 1")},
           {22, filled("0 1 1")},
           {23, filled("1 1 0")},
           {30, "<< /Type /OCG /Name (off) >>"}},
          options(pageEntries)) {}

  static AnnotDoc::Options options(const std::string &pageEntries) {
    AnnotDoc::Options o;
    o.pageEntries = "/MediaBox [0 0 100 100] " + pageEntries;
    o.catalogEntries = "/OCProperties << /OCGs [30 0 R] /D << /OFF [30 0 R] >> >>";
    o.contents = "0 1 0 rg 0 0 100 5 re f";
    return o;
  }

  std::unique_ptr<RasterOutputDev> device() {
    unsigned char paper[3] = {255, 255, 255};
    auto dev = std::make_unique<RasterOutputDev>(RGB8, 4, 0, paper, 1, 0);
    dev->startDoc(d.xref());
    return dev;
  }
  std::unique_ptr<RasterOutputDev> render(int drawContents, int annotMode, int printing = 0, double dpi = 72) {
    auto dev = device();
    d.page()->display(dev.get(), dpi, dpi, 0, 0, 1, printing, drawContents, annotMode, 1, nullptr, nullptr);
    return dev;
  }

  AnnotDoc d;
};

// The colour at page point (x, y) of a 72 dpi, unrotated rendering of a
// 100-point page (times scale for other resolutions).
Rgb at(RasterOutputDev *dev, double x, double y, double scale = 1) {
  unsigned char p[3];
  dev->getBitmap()->getPixel((int)(x * scale), (int)((100 - y) * scale), p);
  return {p[0], p[1], p[2]};
}

} // namespace

TEST(PageAnnotRender, ModeContentAndPrinting) {
  zztest::EngineParams params;
  zztest::ErrorCapture ec;
  struct Case {
    int drawContents, annotMode, printing;
    Rgb content, square, linkBorder, printOnly, noZoom;
  } cases[] = {
      {1, 1, 0, green, red, blue, white, red},      {1, 0, 0, green, white, blue, white, white},
      {0, 1, 0, white, red, white, white, red},     {1, -1, 0, green, white, white, white, white},
      {0, 0, 0, white, white, white, white, white}, {1, 1, 1, green, red, white, cyan, red},
  };
  AnnotPage page;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "content " << c.drawContents << " mode " << c.annotMode << " printing "
                                    << c.printing);
    auto dev = page.render(c.drawContents, c.annotMode, c.printing);
    EXPECT_EQ(at(dev.get(), 50, 2), c.content);
    EXPECT_EQ(at(dev.get(), 20, 20), c.square);
    EXPECT_EQ(at(dev.get(), 40.5, 20), c.linkBorder);
    EXPECT_EQ(at(dev.get(), 50, 20), white); // inside the link
    EXPECT_EQ(at(dev.get(), 80, 20), white); // hidden
    EXPECT_EQ(at(dev.get(), 20, 50), c.printOnly);
    EXPECT_EQ(at(dev.get(), 50, 50), white); // its layer is off
    EXPECT_EQ(at(dev.get(), 80, 50), c.noZoom);
  }
  EXPECT_EQ(ec.count(), 0u) << ec.all();
}

TEST(PageAnnotRender, NoZoomKeepsItsSizeAtTheTopLeftCorner) {
  zztest::EngineParams params;
  AnnotPage page;
  auto dev = page.render(1, 1, 0, 144);
  // At 144 dpi the square keeps 20 x 20 device pixels from its top-left
  // corner (70, 60): it covers 70..80 x 50..60 of the page.
  EXPECT_EQ(at(dev.get(), 72, 58, 2), red);
  EXPECT_EQ(at(dev.get(), 78, 52, 2), red);
  EXPECT_EQ(at(dev.get(), 85, 55, 2), white);
  EXPECT_EQ(at(dev.get(), 75, 45, 2), white);
  // Printing scales it back by the resolution: the whole rectangle.
  auto printed = page.render(1, 1, 1, 144);
  EXPECT_EQ(at(printed.get(), 85, 45, 2), red);

  // Alone, a NoZoom annotation is drawn at 72 dpi unless asked otherwise.
  for (int ignore = 0; ignore < 2; ++ignore) {
    auto alone = page.device();
    page.d.page()->displayAnnot(alone.get(), 144, 144, 15, ignore, nullptr, nullptr);
    EXPECT_EQ(alone->getBitmap()->getWidth(), ignore ? 40 : 20) << ignore;
    EXPECT_EQ(at(alone.get(), 0, 100, 1), red);
  }
}

TEST(PageAnnotRender, NoRotateStaysUpright) {
  zztest::EngineParams params;
  // A rotated page; the annotation's appearance is red on its left half
  // and blue on its right.
  AnnotDoc d("[10 0 R 11 0 R]",
             {{10, "<< /Subtype /Stamp /Rect [20 20 60 40] /F 24 /AP << /N 20 0 R >> >>"},
              {11, "<< /Subtype /Stamp /Rect [20 60 60 80] /AP << /N 20 0 R >> >>"},
              {20, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 10]",
                                          "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 0 10 10 re f")}},
             {"/MediaBox [0 0 100 100] /Rotate 90", "", ""});
  unsigned char paper[3] = {255, 255, 255};
  // The colour at a fraction of the drawn bitmap's width and height.
  auto colour = [&](int num, double fx, double fy) {
    RasterOutputDev dev(RGB8, 4, 0, paper, 1, 0);
    dev.startDoc(d.xref());
    d.page()->displayAnnot(&dev, 72, 72, num, 0, nullptr, nullptr);
    unsigned char p[3];
    RasterBitmap *b = dev.getBitmap();
    b->getPixel((int)(fx * b->getWidth()), (int)(fy * b->getHeight()), p);
    return Rgb{p[0], p[1], p[2]};
  };
  // NoRotate: upright, red on the left, blue on the right.
  EXPECT_EQ(colour(10, 0.25, 0.5), red);
  EXPECT_EQ(colour(10, 0.75, 0.5), blue);
  // Without it the page's rotation turns the halves to the top and bottom.
  EXPECT_EQ(colour(11, 0.5, 0.25), red);
  EXPECT_EQ(colour(11, 0.5, 0.75), blue);
}

TEST(PageAnnotRender, OneAnnotationAloneAndWhatLiesUnderIt) {
  zztest::EngineParams params;
  AnnotPage page;
  auto alone = page.device();
  page.d.page()->displayAnnot(alone.get(), 72, 72, 10, 0, nullptr, nullptr);
  EXPECT_EQ(alone->getBitmap()->getWidth(), 20);
  EXPECT_EQ(alone->getBitmap()->getHeight(), 20);
  EXPECT_EQ(at(alone.get(), 10, 90), red);
  // Hidden ones only when asked.
  auto hidden = page.device();
  page.d.page()->displayAnnot(hidden.get(), 72, 72, 12, 0, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(at(hidden.get(), 10, 90), magenta);
  auto notShown = page.device();
  page.d.page()->displayAnnot(notShown.get(), 72, 72, 12, 0, nullptr, nullptr);
  EXPECT_EQ(at(notShown.get(), 10, 90), white);
  // A missing number draws nothing and starts no page.
  auto missing = page.device();
  page.d.page()->displayAnnot(missing.get(), 72, 72, 77, 0, nullptr, nullptr);
  EXPECT_EQ(missing->getBitmap()->getWidth(), 1);

  // Under the link: the page's content there (nothing) and the square
  // beside it stays out of the link's rectangle.
  auto under = page.device();
  page.d.page()->displayAnnotBackground(under.get(), 72, 72, 11, 0, nullptr, nullptr);
  EXPECT_EQ(under->getBitmap()->getWidth(), 20);
  EXPECT_EQ(at(under.get(), 10, 90), white);
  // A slice of it: the right half.
  auto slice = page.device();
  page.d.page()->displayAnnotSlice(slice.get(), 72, 72, 10, 10, 0, 10, 20, 0, nullptr, nullptr);
  EXPECT_EQ(slice->getBitmap()->getWidth(), 10);
  EXPECT_EQ(at(slice.get(), 5, 90), red);
}

TEST(PageAnnotRender, TheTwoLayersComposeToTheOnePassPage) {
  zztest::EngineParams params;
  for (double dpi : {72.0, 150.0}) {
    AnnotPage page;
    auto whole = page.render(1, 1, 0, dpi);
    auto background = page.render(1, 0, 0, dpi);
    auto layered = page.device();
    layered->setBitmap(background->takeBitmap(), 0);
    page.d.page()->display(layered.get(), dpi, dpi, 0, 0, 1, 0, 0, 1, 1, nullptr, nullptr);
    RasterBitmap *a = whole->getBitmap(), *b = layered->getBitmap();
    ASSERT_EQ(a->getWidth(), b->getWidth());
    ASSERT_EQ(a->getHeight(), b->getHeight());
    int differ = 0;
    for (int y = 0; y < a->getHeight(); ++y)
      differ += std::memcmp(a->row(y), b->row(y), (size_t)a->getWidth() * 3) != 0;
    EXPECT_EQ(differ, 0) << dpi;
  }
}

namespace {

const Rgb black{0, 0, 0}, yellow{255, 255, 0};

// How many pixels of the page area x0..x1, y0..y1 (72 dpi, 100-point page)
// have the colour.
int countColour(RasterOutputDev *dev, double x0, double y0, double x1, double y1, Rgb colour) {
  int n = 0;
  for (int y = (int)(100 - y1); y < (int)(100 - y0); ++y) {
    for (int x = (int)x0; x < (int)x1; ++x) {
      unsigned char p[3];
      dev->getBitmap()->getPixel(x, y, p);
      n += Rgb{p[0], p[1], p[2]} == colour;
    }
  }
  return n;
}

std::unique_ptr<RasterOutputDev> renderAt72(AnnotDoc &d) {
  unsigned char paper[3] = {255, 255, 255};
  auto dev = std::make_unique<RasterOutputDev>(RGB8, 4, 0, paper, 1, 0);
  dev->startDoc(d.xref());
  d.page()->display(dev.get(), 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  return dev;
}

} // namespace

// A link without an appearance shows a border only when the file asks for
// one, and never wider than a quarter of its shorter side: a width of 40 on
// a link 20 high keeps to 5, and the middle stays clear for the text.
TEST(PageAnnotRender, LinksShowOnlyTheBorderTheFileAsksFor) {
  zztest::EngineParams params;
  AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R]",
             {{10, "<< /Subtype /Link /Rect [10 10 40 30] /C [0 0 1] >>"},
              {11, "<< /Subtype /Link /Rect [50 10 90 30] /Border [0 0 0] /C [0 0 1] >>"},
              {12, "<< /Subtype /Link /Rect [10 50 90 70] /Border [0 0 40] /C [0 0 1] >>"},
              {13, "<< /Subtype /Link /Rect [10 80 90 95] /BS << /W 1 >> /C [0 0 1] >>"}},
             {"/MediaBox [0 0 100 100]", "", ""});
  auto dev = renderAt72(d);
  EXPECT_EQ(countColour(dev.get(), 0, 0, 100, 40, white), 100 * 40);
  // The wide border: bands 10..15 and 85..90 across, 50..55 and 65..70 up
  // (give or take the pixel an edge on a pixel boundary takes).
  for (double x : {10.5, 13.5, 86.5, 89.5}) EXPECT_EQ(at(dev.get(), x, 60), blue) << x;
  for (double y : {50.5, 53.5, 66.5, 69.5}) EXPECT_EQ(at(dev.get(), 50, y), blue) << y;
  EXPECT_EQ(countColour(dev.get(), 16, 56, 84, 64, white), 68 * 8);
  // One pixel wide where asked for.
  EXPECT_EQ(at(dev.get(), 10.5, 87), blue);
  EXPECT_EQ(at(dev.get(), 50, 80.5), blue);
  EXPECT_EQ(countColour(dev.get(), 12, 82, 88, 93, white), 76 * 11);
}

// A link that has a normal appearance draws it, as any annotation does, and
// no border; one without keeps the border its dictionary asks for. Each link
// asks for a red border 1 wide.
TEST(PageAnnotRender, LinksWithAnAppearanceDrawItInsteadOfABorder) {
  zztest::EngineParams params;
  const std::string border = "/Subtype /Link /Border [0 0 1] /C [1 0 0] ";
  AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R]",
             {{10, "<< " + border + "/Rect [10 10 40 30] /AP << /N 20 0 R >> >>"},
              {11, "<< " + border + "/Rect [50 10 90 30] /AP << /N 21 0 R >> >>"},
              {12, "<< " + border + "/Rect [10 50 40 70] /AP << /N << /On 21 0 R /Off 20 0 R >> >> /AS /On >>"},
              {13, "<< " + border + "/Rect [50 50 90 70] >>"},
              {20, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")},
              {21, filled("0 1 0")}},
             {"/MediaBox [0 0 100 100]", "", ""});
  auto dev = renderAt72(d);
  struct Case {
    const char *name;
    double x0, y0, x1, y1;
    Rgb edge, inside;
  } cases[] = {
      {"empty appearance", 10, 10, 40, 30, white, white},
      {"filled appearance", 50, 10, 90, 30, green, green},
      {"appearance state", 10, 50, 40, 70, green, green},
      {"no appearance", 50, 50, 90, 70, red, white},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(at(dev.get(), c.x0 + 0.5, (c.y0 + c.y1) / 2), c.edge);
    EXPECT_EQ(at(dev.get(), (c.x0 + c.x1) / 2, c.y1 - 0.5), c.edge);
    EXPECT_EQ(at(dev.get(), (c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2), c.inside);
    if (!(c.edge == red)) EXPECT_EQ(countColour(dev.get(), c.x0 - 1, c.y0 - 1, c.x1 + 1, c.y1 + 1, red), 0);
  }
}

// Markup annotations that carry their geometry and colour but no appearance
// are drawn as the appearance generator would draw them, without any change
// to the file; an annotation with an appearance of its own keeps it.
TEST(PageAnnotRender, AnnotationsWithoutAppearanceAreDrawnFromTheirDictionary) {
  zztest::EngineParams params;
  AnnotDoc::Options o;
  o.pageEntries = "/MediaBox [0 0 100 100]";
  o.contents = "0 g 52 73 6 4 re f"; // a word under the highlight
  AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R "
             "<< /Subtype /Square /Rect [40 85 60 95] /IC [0 0 1] >>]",
             {{10, "<< /Subtype /Square /Rect [10 10 30 30] /C [1 0 0] /IC [0 0 1] /BS << /W 2 >> >>"},
              {11, "<< /Subtype /Circle /Rect [40 10 60 30] /IC [0 1 0] >>"},
              {12, "<< /Subtype /Line /Rect [0 40 100 60] /L [10 50 90 50] /C [1 0 0] /BS << /W 4 >> >>"},
              // Its /Rect holds none of its points: it is drawn where they are.
              {13, "<< /Subtype /Ink /Rect [0 95 5 100] /InkList [[70 20 90 20]] /C [0 0 1] /BS << /W 3 >> >>"},
              {14, "<< /Subtype /Highlight /Rect [40 70 80 80] /QuadPoints [40 80 80 80 40 70 80 70] /C [1 1 0] >>"},
              {15, "<< /Subtype /StrikeOut /Rect [10 80 30 90] /QuadPoints [10 90 30 90 10 80 30 80] /C [1 0 0] >>"},
              // No colour: an ink stroke in nothing.
              {16, "<< /Subtype /Ink /Rect [0 60 40 70] /InkList [[10 65 30 65]] /BS << /W 3 >> >>"},
              // Its own (empty) appearance stands.
              {17, "<< /Subtype /Square /Rect [70 85 90 95] /IC [1 0 0] /AP << /N 20 0 R >> >>"},
              // Hidden.
              {18, "<< /Subtype /Square /Rect [70 60 90 70] /F 2 /IC [1 0 0] >>"},
              {20, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")}},
             o);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "drawn again" : "first drawing");
    auto dev = renderAt72(d);
    // Square: a red border 2 wide (10..12) round a blue inside.
    EXPECT_EQ(at(dev.get(), 10.5, 20), red);
    EXPECT_EQ(at(dev.get(), 11.5, 20), red);
    EXPECT_EQ(at(dev.get(), 20, 20), blue);
    EXPECT_EQ(at(dev.get(), 28.5, 28.5), red);
    // Circle: a green disc of radius 9.5 round (50, 20), filled only.
    EXPECT_EQ(at(dev.get(), 50, 20), green);
    EXPECT_EQ(at(dev.get(), 50, 12), green);
    EXPECT_EQ(at(dev.get(), 41, 11), white);
    // Line: red from 48 to 52 at y 50.
    EXPECT_EQ(at(dev.get(), 50, 50.5), red);
    EXPECT_EQ(at(dev.get(), 50, 48.5), red);
    EXPECT_EQ(at(dev.get(), 50, 54), white);
    EXPECT_EQ(at(dev.get(), 5, 50), white);
    // Ink: blue, 3 wide.
    EXPECT_EQ(at(dev.get(), 80, 20), blue);
    EXPECT_EQ(at(dev.get(), 80, 24), white);
    // Highlight: yellow over the paper, the word under it still black.
    EXPECT_EQ(at(dev.get(), 45, 75), yellow);
    EXPECT_EQ(at(dev.get(), 55, 75), black);
    // Strike-out: a thin red line at 4.4 of the 10 points' height.
    EXPECT_GT(countColour(dev.get(), 10, 83, 30, 86, red), 15);
    EXPECT_EQ(countColour(dev.get(), 10, 86, 30, 90, red), 0);
    // The direct dictionary's square: blue.
    EXPECT_EQ(at(dev.get(), 50, 90), blue);
    // Nothing from the uncoloured ink, the own appearance or the hidden one.
    EXPECT_EQ(countColour(dev.get(), 0, 60, 40, 70, white), 40 * 10);
    EXPECT_EQ(countColour(dev.get(), 70, 85, 90, 95, white), 20 * 10);
    EXPECT_EQ(countColour(dev.get(), 70, 60, 90, 70, white), 20 * 10);
  }
  // The file is as it was: no appearance, the same rectangle.
  for (int num : {10, 14, 15}) {
    Object obj, ap, rect;
    ASSERT_TRUE(d.xref()->fetch(num, 0, &obj)->isDict());
    EXPECT_TRUE(obj.dictLookup("AP", &ap)->isNull()) << num;
    EXPECT_EQ(d.annot(num)->hasAppearance(), 0) << num;
  }
  Object highlight, rect, x;
  d.xref()->fetch(14, 0, &highlight);
  highlight.dictLookup("Rect", &rect);
  ASSERT_TRUE(rect.isArray());
  EXPECT_EQ(rect.arrayGet(0, &x)->getNum(), 40);
  EXPECT_EQ(rect.arrayGet(3, &x)->getNum(), 80);
}

// Free text without an appearance is drawn from its dictionary: /Contents in
// the /DA font, size and colour, aligned by /Q inside /Rect less /RD, on the
// /C fill and inside a border in the text colour; /CA 0 draws nothing. Each
// annotation fills the page's band y 50..90 (RD 5: inside x 15..185 and
// y 55..85).
TEST(PageAnnotRender, FreeTextWithoutAppearanceIsDrawnFromItsDictionary) {
  zztest::TempDir dir;
  zztest::EngineParams params("fontFile Helvetica " + dir.write("sans.ttf", rendertest::testTrueType()) + "\n");
  struct Case {
    const char *name;
    std::string entries;
    Rgb fill, border;
    double inkFrom, inkTo; // where along x the text lies
  } cases[] = {
      {"left", "/Q 0 /C [1 1 0] /BS << /W 2 >>", yellow, blue, 15, 70},
      {"centred", "/Q 1 /C [1 1 0] /BS << /W 2 >>", yellow, blue, 75, 125},
      {"right", "/Q 2 /C [1 1 0] /BS << /W 2 >>", yellow, blue, 130, 185},
      {"no fill, no border", "/Q 0 /BS << /W 0 >>", white, white, 15, 70},
      {"form font from the default resources", "/Q 0 /C [1 1 0] /BS << /W 2 >> /DA (/F9 12 Tf 0 0 1 rg)", yellow, blue,
       15, 70},
      {"transparent", "/Q 0 /C [1 1 0] /BS << /W 2 >> /CA 0", white, white, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AnnotDoc::Options o;
    o.pageEntries = "/MediaBox [0 0 200 100]";
    o.catalogEntries = "/AcroForm << /Fields [] /DR << /Font << /F9 20 0 R >> >> >>";
    AnnotDoc d("[10 0 R]",
               {{10, "<< /Subtype /FreeText /Rect [10 50 190 90] /RD [5 5 5 5] /Contents (ABAB) "
                     "/DA (/Helv 12 Tf 0 0 1 rg) " +
                         c.entries + " >>"},
                {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}},
               o);
    auto dev = renderAt72(d);
    // Nothing in the RD margin; the border on the inner box's edge.
    EXPECT_EQ(countColour(dev.get(), 10, 50, 190, 53, white), 180 * 3);
    EXPECT_EQ(countColour(dev.get(), 187, 50, 190, 90, white), 3 * 40);
    EXPECT_EQ(at(dev.get(), 15.5, 60), c.border);
    EXPECT_EQ(at(dev.get(), 100, 84.5), c.border);
    EXPECT_EQ(at(dev.get(), 100, 60), c.fill);
    // The text: ink (anything but the fill) in its stretch of the lines'
    // height, none elsewhere.
    auto ink = [&](double x0, double x1) {
      return (int)((x1 - x0) * 14) - countColour(dev.get(), x0, 68, x1, 82, c.fill);
    };
    if (c.inkTo > c.inkFrom) {
      EXPECT_GT(ink(c.inkFrom + 2, c.inkTo - 2), 40);
      if (c.inkFrom > 20) EXPECT_EQ(ink(18, c.inkFrom - 2), 0);
      if (c.inkTo < 180) EXPECT_EQ(ink(c.inkTo + 2, 182), 0);
    } else {
      EXPECT_EQ(countColour(dev.get(), 0, 0, 200, 100, white), 200 * 100);
    }
  }
}

// Long text wraps at spaces and is cut at the bottom of its box; a line
// end starts a new line.
TEST(PageAnnotRender, FreeTextWithoutAppearanceWrapsInsideItsBox) {
  zztest::TempDir dir;
  zztest::EngineParams params("fontFile Helvetica " + dir.write("sans.ttf", rendertest::testTrueType()) + "\n");
  AnnotDoc::Options o;
  o.pageEntries = "/MediaBox [0 0 200 100]";
  AnnotDoc d("[10 0 R]",
             {{10, "<< /Subtype /FreeText /Rect [10 20 110 90] /BS << /W 0 >> /DA (/Helv 10 Tf 1 0 0 rg) "
                   "/Contents (AB BA ABBA BAB AB BA ABBA BAB AB BA ABBA BAB AB BA ABBA BAB AB BA ABBA BAB AB BA ABBA "
                   "BAB AB BA ABBA BAB AB BA ABBA BAB\\nAB) >>"}},
             o);
  auto dev = renderAt72(d);
  // Red ink on several lines down the box, none right of it or below it.
  int inkedLines = 0;
  for (double y = 84; y > 22; y -= 12) inkedLines += countColour(dev.get(), 10, y - 12, 110, y, white) < 100 * 12;
  EXPECT_GE(inkedLines, 4);
  EXPECT_EQ(countColour(dev.get(), 110, 0, 200, 100, white), 90 * 100);
  EXPECT_EQ(countColour(dev.get(), 0, 0, 200, 20, white), 200 * 20);
}

// Odd free text dictionaries draw what they can: a /DA without a size or
// font takes Helvetica at 10 points in black, a font the form lacks is
// Helvetica under that name, characters Helvetica cannot code show as "?",
// and no text or empty text leaves the box alone.
TEST(PageAnnotRender, FreeTextWithoutAppearanceFromOddDictionaries) {
  zztest::TempDir dir;
  zztest::EngineParams params("fontFile Helvetica " + dir.write("sans.ttf", rendertest::testTrueType()) + "\n");
  struct Case {
    const char *name;
    std::string entries;
    int inked; // 1 ink, 0 none, -1 either ("?" is the test font's box)
  } cases[] = {
      {"no DA", "/Contents (ABAB)", 1},
      {"DA without font or size", "/Contents (ABAB) /DA (0 g)", 1},
      {"DA of size 0", "/Contents (ABAB) /DA (/Helv 0 Tf 0 g)", 1},
      {"DA of a huge size", "/Contents (ABAB) /DA (/Helv 1e300 Tf 0 g)", 1},
      {"font the form lacks", "/Contents (ABAB) /DA (/Nowhere 12 Tf 0 g)", 1},
      {"characters Helvetica cannot code", "/Contents <FEFF4E2D6587> /DA (/Helv 12 Tf 0 g)", -1},
      {"empty contents", "/Contents () /DA (/Helv 12 Tf 0 g)", 0},
      {"contents not a string", "/Contents 7 /DA (/Helv 12 Tf 0 g)", 0},
      {"RD of odd entries", "/Contents (ABAB) /RD [1 (x)] /DA (/Helv 12 Tf 0 g)", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture ec;
    AnnotDoc::Options o;
    o.pageEntries = "/MediaBox [0 0 200 100]";
    AnnotDoc d("[10 0 R]", {{10, "<< /Subtype /FreeText /Rect [10 50 190 90] /BS << /W 0 >> " + c.entries + " >>"}}, o);
    auto dev = renderAt72(d);
    // The test font draws "A" and "B" as bars and has no "?".
    const int ink = 180 * 40 - countColour(dev.get(), 10, 50, 190, 90, white);
    if (c.inked == 1) EXPECT_GT(ink, 40);
    if (c.inked == 0) EXPECT_EQ(ink, 0);
    EXPECT_EQ(countColour(dev.get(), 0, 0, 200, 50, white), 200 * 50);
  }
}

// Characters beyond the fallback Helvetica's WinAnsi codes: a no-break
// space is a space; a character a face has (here "中", which the CJK
// fallback draws as a 12 x 6 point bar) is drawn from it; one no face has
// (Thai ko kai) is a gap as wide as a space; none is ever "?" (in this
// Helvetica a tall bar).
TEST(PageAnnotRender, FreeTextWithoutAppearanceDrawsWhatHelveticaCannotCode) {
  std::vector<zztest::OutlineGlyph> sans = rendertest::testGlyphs();
  sans.push_back({"question", {{0, -200, 200, 1200}}, 500});
  std::map<int, int> sansCodes = rendertest::testCodes();
  sansCodes['?'] = 4;
  zztest::TempDir dir;
  const std::string cjk =
      dir.write("cjk.ttf", zztest::trueTypeOutlineFont({{".notdef", {}, 1000}, {"zhong", {{0, 0, 1000, 500}}, 1000}},
                                                       {{0x4E2D, 1}}));
  zztest::EngineParams params("fontFile Helvetica " +
                              dir.write("sans.ttf", zztest::trueTypeOutlineFont(sans, sansCodes)) +
                              "\nfontFile DroidSansFallback " + cjk + "\n");
  auto render = [](const std::string &contents) {
    AnnotDoc::Options o;
    o.pageEntries = "/MediaBox [0 0 200 100]";
    AnnotDoc d("[10 0 R]",
               {{10, "<< /Subtype /FreeText /Rect [10 50 190 90] /BS << /W 0 >> /DA (/Helv 12 Tf 0 g) /Contents " +
                         contents + " >>"}},
               o);
    return renderAt72(d);
  };
  auto ink = [](RasterOutputDev *dev) { return 200 * 100 - countColour(dev, 0, 0, 200, 100, white); };
  auto same = [](RasterOutputDev *a, RasterOutputDev *b) {
    int differ = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) differ += !(at(a, x + 0.5, y + 0.5) == at(b, x + 0.5, y + 0.5));
    }
    return differ;
  };
  struct Case {
    const char *name;
    std::string contents, reference; // drawn alike, but for extraInk
    int extraInk;
  } cases[] = {
      {"no-break spaces",
       "<FEFF0041" +
           [] {
             std::string s;
             for (int i = 0; i < 9; ++i) s += "00A0";
             return s;
           }() +
           "0042>",
       "(A         B)", 0},
      {"a character no face has", "<FEFF00410E010042>", "(A B)", 0},
      {"a character of the CJK fallback", "<FEFF00414E2D>", "(A)", 72},
      {"the fallback's character among spaces", "<FEFF004100A04E2D00A00042>", "(A  B)", 72},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto got = render(c.contents), want = render(c.reference);
    if (c.extraInk == 0) {
      EXPECT_EQ(same(got.get(), want.get()), 0);
    } else {
      EXPECT_NEAR(ink(got.get()) - ink(want.get()), c.extraInk, 12);
    }
  }
}
