// Whole pages drawn by the raster device through the interpreter: small
// synthetic pages against golden pictures, the page geometry, the caches a
// second drawing uses, and hostile pages that must end with a message and a
// partial page in bounded time and memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ContentDoc.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "PngFile.h"
#include "RenderTestDoc.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/GfxOpList.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/GString.h"

using namespace rendertest;

namespace {

unsigned char white[3] = {255, 255, 255};

// The configuration a user's engine gets: the tree's resources and the
// installed fonts that stand in for the standard 14.
const std::string &userConfig() {
  static const std::string lines = [] {
    std::unique_ptr<GString> g(makeEngineConfig(ZZ_RESOURCE_DIR));
    return std::string(g->getCString(), (size_t)g->getLength());
  }();
  return lines;
}

struct Rendered {
  std::unique_ptr<RasterBitmap> bitmap;
  int errorCode = 0;
};

// Page 1 of the document at dpi, content and annotations, through display
// lists, anti-aliased, on white paper.
Rendered render(PDFDoc *doc, double dpi = 72, int rotate = 0, int (*abortCheck)(void *) = nullptr,
                void *abortData = nullptr) {
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc->getXRef());
  doc->getCatalog()->getPage(1)->display(&dev, dpi, dpi, rotate, 0, 1, 0, 1, 1, 1, abortCheck, abortData);
  Rendered r;
  r.errorCode = dev.getErrorCode();
  r.bitmap.reset(dev.takeBitmap());
  return r;
}

//------------------------------------------------------------------------
// Golden pictures
//------------------------------------------------------------------------

// A pixel is off when a component differs by more than a quarter of full
// scale: anti-aliasing differences stay below that, except on a few edge
// pixels; a moved glyph, a missing image or a wrong colour do not.
constexpr int offBy = 64;
constexpr int maxOffPixelsPerMillion = 200;

std::string goldenPath(const std::string &name) { return std::string(ZZ_TEST_DATA_DIR) + "/render/" + name + ".png"; }

// Empty when the bitmap matches the golden picture, else why not.
std::string compareWithGolden(RasterBitmap *b, const std::string &name) {
  zztest::RgbImage golden;
  std::string err;
  if (!zztest::readPng(goldenPath(name), &golden, &err)) return err;
  if (golden.width != b->getWidth() || golden.height != b->getHeight()) {
    return "size " + std::to_string(b->getWidth()) + " x " + std::to_string(b->getHeight()) + ", golden " +
           std::to_string(golden.width) + " x " + std::to_string(golden.height);
  }
  long long off = 0;
  for (int y = 0; y < golden.height; ++y) {
    const unsigned char *p = b->row(y), *q = golden.rgb.data() + (size_t)y * golden.width * 3;
    for (int i = 0; i < golden.width * 3; i += 3) {
      off += std::abs(p[i] - q[i]) > offBy || std::abs(p[i + 1] - q[i + 1]) > offBy ||
             std::abs(p[i + 2] - q[i + 2]) > offBy;
    }
  }
  long long allowed = (long long)golden.width * golden.height * maxOffPixelsPerMillion / 1000000;
  if (off <= allowed) return "";
  return std::to_string(off) + " pixels off (at most " + std::to_string(allowed) + ")";
}

// With ZZ_UPDATE_GOLDENS set the picture is written instead (to be checked
// by eye before it is committed).
void expectGolden(RasterBitmap *b, const std::string &name) {
  if (std::getenv("ZZ_UPDATE_GOLDENS")) {
    std::string err;
    ASSERT_TRUE(
        zztest::writePng(goldenPath(name), b->getWidth(), b->getHeight(), b->getDataPtr(), b->getRowStep(), &err))
        << err;
    return;
  }
  std::string why = compareWithGolden(b, name);
  EXPECT_EQ(why, "") << name;
}

// Each font kind of the fixture document on a line of its own, in its own
// colour; the last line turned a quarter.
const char *const textContent = "BT /F10 12 Tf 0 0 1 rg 10 180 Td (ABAB) Tj\n"
                                "/F11 12 Tf 1 0 0 rg 0 -20 Td (ABAB) Tj\n"
                                "/F12 12 Tf 0 0.5 0 rg 0 -20 Td (ABAB) Tj\n"
                                "/F13 12 Tf 0 0 0 rg 0 -20 Td <0064 00C8 0064> Tj\n"
                                "/F14 12 Tf 0.5 0 0.5 rg 0 -20 Td <0001 0002 0001> Tj\n"
                                "/F15 12 Tf 0 0 1 rg 0 -20 Td (ABL) Tj\n"
                                "/F16 14 Tf 0 0 0 rg 0 -20 Td (Helvetica Hamburg) Tj\n"
                                "/F17 14 Tf 0 -20 Td (NARROW) Tj ET\n"
                                "BT /F10 12 Tf 1 0 0 rg 0 1 -1 0 190 20 Tm (ABBA) Tj ET\n";

PageSpec textPage(const std::string &content = textContent) {
  PageSpec p;
  p.content = content;
  return p;
}

PageSpec clipPage() {
  PageSpec p;
  // A circle of radius 40 round (60, 140) from four curves, an even-odd
  // clip of two overlapping squares, and text used as a clip.
  p.content = "q 100 140 m 100 162.09 82.09 180 60 180 c 37.91 180 20 162.09 20 140 c 20 117.91 37.91 100 60 100 c "
              "82.09 100 100 117.91 100 140 c W n 0 0 1 rg 0 0 200 200 re f Q\n"
              "q 110 110 60 60 re 130 130 60 60 re W* n 1 0 0 rg 100 100 100 100 re f Q\n"
              "q BT /F16 40 Tf 7 Tr 10 30 Td (Clip) Tj ET 0 0.6 0 rg 0 0 200 100 re f Q\n"
              "0 g 1 w 5 5 190 190 re S\n";
  return p;
}

PageSpec groupPage() {
  PageSpec p;
  // Half-transparent fills, an isolated knockout group whose two discs do
  // not show through each other, a Multiply group, and a luminosity soft
  // mask that lets the left half of a square through.
  p.resources = "/ExtGState << /Half 100 0 R /Mul 101 0 R /Mask 102 0 R >> /XObject << /Knock 103 0 R >>";
  p.objects[100] = "<< /ca 0.5 /CA 0.5 >>";
  p.objects[101] = "<< /BM /Multiply >>";
  p.objects[102] = "<< /SMask << /S /Luminosity /G 104 0 R >> >>";
  p.objects[103] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /I true /K true >> "
      "/Resources << /ExtGState << /Half 100 0 R >> >>",
      "/Half gs 0 0 1 rg 20 20 60 60 re f 0 1 0 rg 50 50 60 60 re f");
  p.objects[104] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>",
      "1 g 120 120 40 80 re f");
  p.content = "q /Half gs 1 0 0 rg 10 120 60 60 re f 0 0 1 rg 40 150 60 40 re f Q\n"
              "/Knock Do\n"
              "q /Mul gs 1 1 0 rg 120 20 60 60 re f 0 1 1 rg 150 40 40 60 re f Q\n"
              "q /Mask gs 0 0.5 0 rg 120 120 70 70 re f Q\n";
  return p;
}

PageSpec imagePage() {
  PageSpec p;
  // A 4 x 2 RGB image (Flate) stretched over 160 x 60 points, a gray
  // inline image, and a stencil mask painted red.
  std::string rgb;
  const int px[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                        {0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {0, 0, 0}};
  for (const auto &c : px) rgb += std::string{(char)c[0], (char)c[1], (char)c[2]};
  p.resources = "/XObject << /Im 100 0 R /Mask 101 0 R >>";
  p.objects[100] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 4 /Height 2 "
                                                  "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode",
                                                  zztest::PdfBuilder::flate(rgb));
  // An 8 x 8 checkerboard of 1-bit samples.
  p.objects[101] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                  "/ImageMask true /BitsPerComponent 1",
                                                  std::string("\xaa\x55\xaa\x55\xaa\x55\xaa\x55", 8));
  // The inline image's samples hold a zero byte: the content is pieced
  // together with lengths.
  p.content = "q 160 0 0 60 20 130 cm /Im Do Q\n"
              "q 80 0 0 80 20 30 cm BI /W 4 /H 1 /BPC 8 /CS /G ID ";
  p.content += std::string("\x00\x55\xaa\xff", 4);
  p.content += " EI Q\nq 1 0 0 rg 80 0 0 80 110 30 cm /Mask Do Q\n";
  return p;
}

PageSpec shadingPage() {
  PageSpec p;
  // An axial shading clipped to a square, and a radial one as a pattern
  // filling a disc-free rectangle, both extended.
  p.resources = "/Shading << /Ax 100 0 R >> /Pattern << /Rad 101 0 R >>";
  p.objects[100] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Extend [true true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  p.objects[101] = "<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceGray "
                   "/Coords [100 50 0 100 50 40] /Extend [false true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >>";
  p.content = "q 10 110 180 80 re W n /Ax sh Q\n"
              "/Pattern cs /Rad scn 10 10 180 90 re f\n";
  return p;
}

PageSpec rotatedPage() {
  PageSpec p;
  // An L of two bars and a glyph, on a page turned a quarter and cropped.
  p.pageEntries = "/Rotate 90 /CropBox [10 20 190 170]";
  p.content = "1 0 0 rg 20 30 20 120 re f 0 0 1 rg 20 30 150 20 re f\n"
              "BT /F10 24 Tf 0 g 100 100 Td (AB) Tj ET\n";
  return p;
}

struct GoldenCase {
  const char *name;
  PageSpec (*page)();
};

TEST(PageRenderGolden, SyntheticPagesMatchTheirGoldenPictures) {
  const GoldenCase cases[] = {
      {"text-fonts", [] { return textPage(); }}, {"clip", clipPage},    {"transparency-groups", groupPage},
      {"rotated-cropped", rotatedPage},          {"images", imagePage}, {"shadings", shadingPage},
  };
  for (const GoldenCase &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture ec;
    RenderDoc doc(userConfig(), c.page());
    Rendered r = render(doc.pdfDoc());
    EXPECT_EQ(r.errorCode, 0);
    // The font that names no installed font is the only thing said.
    EXPECT_EQ(ec.count(), (size_t)ec.countContaining("Substituting font")) << ec.all();
    expectGolden(r.bitmap.get(), c.name);
  }
}

// The tolerance lets a tiny sub-pixel shift through but neither a glyph
// moved by two points, a line in another colour nor a missing image.
TEST(PageRenderGolden, ToleranceAbsorbsAntialiasingOnly) {
  if (std::getenv("ZZ_UPDATE_GOLDENS")) GTEST_SKIP() << "goldens are being written";
  std::string text = textContent;
  auto replaced = [&text](const std::string &from, const std::string &to) {
    std::string s = text;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char *what;
    std::string content;
    bool matches;
  } cases[] = {
      {"unchanged", text, true},
      {"a twentieth of a pixel to the right", "1 0 0 1 0.05 0 cm " + text, true},
      {"one glyph moved by two points", replaced("(ABAB) Tj", "[(A) -166.7 (BAB)] TJ"), false},
      {"a line in another colour", replaced("0 0 1 rg 10 180 Td", "0 0 0.6 rg 10 180 Td"), false},
      {"a substituted font's line dropped", replaced("(Helvetica Hamburg) Tj", ""), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RenderDoc doc(userConfig(), textPage(c.content));
    Rendered r = render(doc.pdfDoc());
    EXPECT_EQ(compareWithGolden(r.bitmap.get(), "text-fonts").empty(), c.matches);
  }
  // Nor a missing image.
  PageSpec noImage = imagePage();
  noImage.content.replace(noImage.content.find("/Im Do"), 6, "");
  RenderDoc doc(userConfig(), noImage);
  EXPECT_FALSE(compareWithGolden(render(doc.pdfDoc()).bitmap.get(), "images").empty());
}

//------------------------------------------------------------------------
// Geometry and caches
//------------------------------------------------------------------------

TEST(PageRender, SizeFollowsTheCropBoxRotationAndResolution) {
  struct Case {
    const char *entries;
    double dpi;
    int rotate;
    int w, h;
  } cases[] = {
      {"", 72, 0, 200, 100},
      {"", 144, 0, 400, 200},
      {"", 72, 90, 100, 200},
      {"/Rotate 90", 72, 0, 100, 200},
      {"/Rotate 90", 72, 270, 200, 100}, // turned back to upright
      {"/Rotate -90", 72, 0, 100, 200},
      {"/CropBox [10 10 60 40]", 72, 0, 50, 30},
      {"/CropBox [10 10 60 40] /Rotate 270", 36, 0, 15, 25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entries) + " at " + std::to_string(c.dpi) + " dpi, turned " + std::to_string(c.rotate));
    PageSpec p;
    p.mediaBox = "[0 0 200 100]";
    p.pageEntries = c.entries;
    p.content = "0 g 0 0 10 10 re f";
    RenderDoc doc(userConfig(), p);
    Rendered r = render(doc.pdfDoc(), c.dpi, c.rotate);
    EXPECT_EQ(r.bitmap->getWidth(), c.w);
    EXPECT_EQ(r.bitmap->getHeight(), c.h);
  }
}

TEST(PageRender, UnrotatedPageDrawnTurnedMatchesTheRotatedPage) {
  // A quarter-turned page looks like the upright one drawn with a quarter
  // turn: the same pixels.
  PageSpec upright = textPage(), turned = textPage();
  turned.pageEntries = "/Rotate 90";
  RenderDoc a(userConfig(), upright), b(userConfig(), turned);
  Rendered ra = render(a.pdfDoc(), 72, 90), rb = render(b.pdfDoc());
  ASSERT_EQ(ra.bitmap->getWidth(), rb.bitmap->getWidth());
  ASSERT_EQ(ra.bitmap->getHeight(), rb.bitmap->getHeight());
  for (int y = 0; y < ra.bitmap->getHeight(); ++y) {
    ASSERT_EQ(memcmp(ra.bitmap->row(y), rb.bitmap->row(y), (size_t)ra.bitmap->getWidth() * 3), 0) << "row " << y;
  }
}

TEST(PageRender, SecondDrawingReplaysTheCachedListAndGivesTheSamePixels) {
  RenderDoc doc(userConfig(), groupPage());
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc.pdfDoc()->getXRef());
  Page *page = doc.pdfDoc()->getCatalog()->getPage(1);
  page->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  std::unique_ptr<RasterBitmap> first(dev.takeBitmap());
  Ref pageRef = *doc.pdfDoc()->getCatalog()->getPageRef(1);
  GfxOpList *list = doc.pdfDoc()->getXRef()->getOpListCache()->lookup(&pageRef);
  ASSERT_NE(list, nullptr);
  list->decRefCnt();
  page->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  RasterBitmap *second = dev.getBitmap();
  ASSERT_EQ(second->getWidth(), first->getWidth());
  for (int y = 0; y < second->getHeight(); ++y) {
    ASSERT_EQ(memcmp(first->row(y), second->row(y), (size_t)second->getWidth() * 3), 0) << "row " << y;
  }
}

//------------------------------------------------------------------------
// Opaque pages
//------------------------------------------------------------------------

// A page is drawn straight onto the paper, without an alpha plane, unless
// something on it could see the page's alpha; the transparency that needs
// the plane still gets it, wherever its resources hide.
TEST(PageRender, OnlyPagesWithTransparencyGetAnAlphaPlane) {
  zztest::EngineParams params;
  using zztest::ContentDoc;
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
  const std::string gsMultiply = "/ExtGState << /G << /BM /Multiply >> >>";
  struct Case {
    const char *what;
    std::string resources;
    std::vector<ContentDoc::Obj> objects;
    std::string pageEntries;
    bool alpha;
  } cases[] = {
      {"nothing", "<< >>", {}, "", false},
      {"an array of blend modes (taken as needing the plane)",
       "<< /ExtGState << /H << /BM [/Compatible] >> >> >>",
       {},
       "",
       true},
      {"a Normal blend mode", "<< /ExtGState << /G << /BM /Normal /SMask /None /ca 0.5 >> >> >>", {}, "", false},
      {"a blend mode", "<< " + gsMultiply + " >>", {}, "", true},
      {"a soft mask", "<< /ExtGState << /G << /SMask << /S /Luminosity /G 10 0 R >> >> >> >>", {}, "", true},
      {"a transparency group",
       "<< /XObject << /X 10 0 R >> >>",
       {ContentDoc::stream(form + " /Group << /S /Transparency >>", "0 g 0 0 9 9 re f")},
       "",
       true},
      {"a blend mode in a form's resources",
       "<< /XObject << /X 10 0 R >> >>",
       {ContentDoc::stream(form + " /Resources << " + gsMultiply + " >>", "/G gs 0 0 9 9 re f")},
       "",
       true},
      {"a plain form that draws itself",
       "<< /XObject << /X 10 0 R >> >>",
       {ContentDoc::stream(form + " /Resources << /XObject << /X 10 0 R >> >>", "0 0 9 9 re f")},
       "",
       false},
      {"a blend mode in a pattern's resources",
       "<< /Pattern << /P 10 0 R >> >>",
       {ContentDoc::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                           "/Resources << " +
                               gsMultiply + " >>",
                           "/G gs 0 0 5 5 re f")},
       "",
       true},
      {"a blend mode in a Type 3 font's resources",
       "<< /Font << /T 10 0 R >> >>",
       {ContentDoc::object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                           "/CharProcs << >> /Resources << " +
                           gsMultiply + " >> >>")},
       "",
       true},
      {"a page group", "<< >>", {}, "/Group << /S /Transparency >>", true},
      {"a blend mode in an annotation's appearance",
       "<< >>",
       {ContentDoc::stream(form + " /Resources << " + gsMultiply + " >>", "/G gs 0 0 9 9 re f"),
        ContentDoc::object("<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 10 0 R >> >>")},
       "/Annots [11 0 R]",
       true},
      {"a plain annotation appearance",
       "<< >>",
       {ContentDoc::stream(form, "0 0 9 9 re f"),
        ContentDoc::object("<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N << /On 10 0 R >> >> >>")},
       "/Annots [11 0 R]",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ContentDoc doc("0 0 1 rg 10 10 50 50 re f", c.resources, c.objects, c.pageEntries);
    ASSERT_NE(doc.page(), nullptr);
    EXPECT_EQ(RasterOutputDev::pageNeedsAlpha(doc.page()), c.alpha);
    RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
    dev.startDoc(doc.xref());
    doc.display(&dev, -1);
    EXPECT_EQ(dev.getBitmap()->alpha != nullptr, c.alpha);
    // Blue wherever the square is, however the page was drawn.
    unsigned char px[3];
    dev.getBitmap()->getPixel(30, 170, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
  }
}

// The verdict is kept on the page: an edit the page is not told of goes
// unseen until noteChanged, while new resources or contents are seen at once.
TEST(PageRender, AlphaVerdictIsKeptUntilThePageChanges) {
  zztest::EngineParams params;
  zztest::ContentDoc doc("0 0 1 rg 10 10 50 50 re f", "<< >>");
  Page *page = doc.page();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(RasterOutputDev::pageNeedsAlpha(page));
  Object gs;
  zztest::parseObject("<< /G << /BM /Multiply >> >>", doc.xref(), &gs);
  page->getResourceDict()->set("ExtGState", &gs);
  EXPECT_FALSE(RasterOutputDev::pageNeedsAlpha(page)) << "judged again without being told";
  page->noteChanged();
  EXPECT_TRUE(RasterOutputDev::pageNeedsAlpha(page));

  Object plain;
  zztest::parseObject("<< >>", doc.xref(), &plain);
  page->getAttrs()->setResources(&plain, doc.xref());
  EXPECT_FALSE(RasterOutputDev::pageNeedsAlpha(page));
  Object blended;
  zztest::parseObject("<< /ExtGState << /G << /BM /Screen >> >> >>", doc.xref(), &blended);
  page->getAttrs()->setResources(&blended, doc.xref());
  EXPECT_TRUE(RasterOutputDev::pageNeedsAlpha(page));
}

// A blend mode still blends with the page's own (transparent) backdrop,
// not with the paper: Difference over nothing keeps the source colour.
TEST(PageRender, BlendModesSeeTheTransparentPageNotThePaper) {
  zztest::EngineParams params;
  zztest::ContentDoc doc("/G gs 1 0 0 rg 0 0 100 100 re f", "<< /ExtGState << /G << /BM /Difference >> >> >>");
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc.xref());
  doc.display(&dev, -1);
  unsigned char px[3];
  dev.getBitmap()->getPixel(50, 150, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
}

//------------------------------------------------------------------------
// Hostile pages, through zzpdf render as a user runs it
//------------------------------------------------------------------------

// Many megabytes of small fills: content that, for a reader, never ends.
std::string endlessContent() {
  std::string ops = "1 0 0 rg\n";
  while (ops.size() < (32u << 20)) ops += "0 0 1 1 re f\n";
  return ops;
}

// A one-page document: its media box, resources and content stream (whole
// stream object body), and objects from 10 on.
std::string hostileFile(const std::string &mediaBox, const std::string &resources, const std::string &contents,
                        const std::map<int, std::string> &objects = {}) {
  std::map<int, std::string> all = objects;
  all[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources << " + resources + " >> /Contents 4 0 R >>";
  all[4] = contents;
  return zztest::PdfBuilder::documentWith(1, "", all);
}

std::string tilingPattern(const char *step) {
  return zztest::PdfBuilder::streamBody(std::string("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                                    "/XStep ") +
                                            step + " /YStep " + step + " /Resources << >>",
                                        "0 g 0 0 5 5 re f");
}

TEST(PageRenderHostile, MessageAndPartialPageInBoundedTime) {
  using zztest::PdfBuilder;
  const std::string page = "[0 0 200 200]";
  struct Case {
    const char *what;
    std::string file;
    const char *message; // what the run must say
    int exitCode;
    int width; // of the picture written; 0: none
  } cases[] = {
      {"a huge media box", hostileFile("[0 0 1000000 1000000]", "", PdfBuilder::streamBody("", "0 0 9 9 re f")),
       "exceeds the renderer's limit", 1, 0},
      {"content that never ends",
       hostileFile(page, "", PdfBuilder::streamBody("/Filter /FlateDecode", PdfBuilder::flate(endlessContent()))),
       "drawing stopped after 1 s; the page is partial", 1, 200},
      {"a form that draws itself",
       hostileFile(page, "/XObject << /Me 10 0 R >>", PdfBuilder::streamBody("", "/Me Do"),
                   {{10, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                                "/Resources << /XObject << /Me 10 0 R >> >>",
                                                "0 g 0 0 5 5 re f /Me Do")}}),
       "Loop in content streams", 0, 200},
      {"a Type 3 font whose resources hold the font",
       hostileFile(page, "/Font << /T3 10 0 R >>", PdfBuilder::streamBody("", "BT /T3 12 Tf 10 10 Td (a) Tj ET"),
                   {{10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                         "/CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                         "/Widths [600] /Resources << /Font << /T3 10 0 R >> >> >>"},
                    {11, PdfBuilder::streamBody("", "600 0 0 0 500 700 d1 0 0 500 700 re f")}}),
       "Loop detected in Type 3 font resources", 0, 200},
      {"a pattern with a zero step",
       hostileFile(page, "/Pattern << /P 10 0 R >>", PdfBuilder::streamBody("", "/Pattern cs /P scn 0 0 200 200 re f"),
                   {{10, tilingPattern("0")}}),
       "Zero or infinite step in tiling pattern fill", 0, 200},
      // A cell too large to stamp, at a step far finer than the cell: every
      // tile drew the image over the whole page, without end.
      {"large image cells at a fine step",
       hostileFile(page, "/Pattern << /P 10 0 R >>", PdfBuilder::streamBody("", "/Pattern cs /P scn 0 0 200 200 re f"),
                   {{10, PdfBuilder::streamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8000 8000] "
                                                "/XStep 20 /YStep 20 /Resources << /XObject << /I 11 0 R >> >>",
                                                "q 8000 0 0 8000 0 0 cm /I Do Q")},
                    {11, PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1 "
                                                "/ColorSpace [/Indexed /DeviceRGB 1 <ff0000 0000ff>]",
                                                std::string("\x40\x80", 2))}}),
       "Tiling pattern tiles overlap too much; the rest of the fill is skipped", 0, 200},
      {"a pattern with a tiny step",
       hostileFile(page, "/Pattern << /P 10 0 R >>", PdfBuilder::streamBody("", "/Pattern cs /P scn 0 0 200 200 re f"),
                   {{10, tilingPattern("0.000001")}}),
       "Too many tiles in tiling pattern fill", 0, 200},
  };
  zztest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = dir.write("in.pdf", c.file), out = dir.file("out.png");
    std::remove(out.c_str());
    std::string said;
    // The renderer's own limits end each page, and the message says which
    // one did. Only endless content meets the deadline: the others get one
    // a loaded machine cannot reach, or they would end on it instead.
    const bool endless = c.exitCode != 0 && c.width > 0;
    int code = zztest::runProgram(ZZPDF_PATH, {"render", in, "-o", out, "-t", endless ? "1" : "600"}, &said);
    EXPECT_EQ(code, c.exitCode) << said;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    zztest::RgbImage img;
    std::string err;
    EXPECT_EQ(zztest::readPng(out, &img, &err), c.width > 0) << err;
    EXPECT_EQ(img.width, c.width);
  }
}

} // namespace
