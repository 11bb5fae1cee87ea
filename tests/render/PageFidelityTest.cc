// Small pages drawn whole through the interpreter and the raster device,
// each showing one way a page can come out other than people expect it:
// the glyph row, Type 3 text under a soft mask or invisible, the page size
// in user units, image edges, masks and interpolation, soft-mask backdrops,
// knockout groups and stepped shadings. Every expectation is worked out by
// hand from the page's geometry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "RenderTestDoc.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"

using namespace rendertest;

namespace {

unsigned char white[3] = {255, 255, 255};

// Page 1 drawn at dpi, anti-aliased (or not), on white paper.
std::unique_ptr<RasterBitmap> render(PDFDoc *doc, double dpi = 72, int aa = 1) {
  RasterOutputDev dev(RGB8, 1, 0, white, 1, aa);
  dev.startDoc(doc->getXRef());
  doc->getCatalog()->getPage(1)->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  EXPECT_EQ(dev.getErrorCode(), 0);
  return std::unique_ptr<RasterBitmap>(dev.takeBitmap());
}

Rgb at(RasterBitmap *b, int x, int y) {
  const unsigned char *p = b->row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Rows (top first) of column x whose red component is below 128.
std::string inkedRows(RasterBitmap *b, int x) {
  std::string rows;
  int first = -1;
  for (int y = 0; y <= b->getHeight(); ++y) {
    bool ink = y < b->getHeight() && at(b, x, y).r < 128;
    if (ink && first < 0) first = y;
    if (!ink && first >= 0) {
      rows += (rows.empty() ? "" : " ") + std::to_string(first) + ".." + std::to_string(y - 1);
      first = -1;
    }
  }
  return rows;
}

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance = 2) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << got.r << " " << got.g << " " << got.b << ") instead of (" << want.r
                                       << " " << want.g << " " << want.b << ")";
}

PageSpec page(const std::string &content) {
  PageSpec p;
  p.content = content;
  return p;
}

} // namespace

//------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------

// The TrueType "A" is a bar 70 units high standing on the baseline: at size
// 100 on a 200-point page it covers the 70 rows above the baseline's row.
TEST(PageFidelity, GlyphBaselineGoesToTheNearestPixelRow) {
  struct Case {
    const char *y; // the baseline in user space
    const char *rows;
  } cases[] = {
      {"50", "80..149"},   // device y 150
      {"50.3", "80..149"}, // 149.7: rounded to 150, not down to 149
      {"50.6", "79..148"}, // 149.4: 149
      {"49.6", "80..149"}, // 150.4: 150
      {"49.4", "81..150"}, // 150.6: 151
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    RenderDoc doc("", page(std::string("BT /F10 100 Tf 20 ") + c.y + " Td (A) Tj ET"));
    auto b = render(doc.pdfDoc());
    EXPECT_EQ(inkedRows(b.get(), 55), c.rows);
  }
}

//------------------------------------------------------------------------
// Page geometry
//------------------------------------------------------------------------

// A page 10 x 5 units of 10 points each is 100 x 50 points: at 72 dpi a
// unit is 10 pixels, and the bar from (2, 1) to (5, 3) covers columns
// 20..49 and rows 20..39 (rows counted from the top edge at y 5).
TEST(PageFidelity, UserUnitScalesThePage) {
  struct Case {
    const char *entries;
    double dpi;
    double unit; // what the page reports
    int w, h;
    const char *rows; // of column x0 + 1
    int x0, x1;       // first and last inked column of row rowCheck
    int rowCheck;
  } cases[] = {
      {"/UserUnit 10", 72, 10, 100, 50, "20..39", 20, 49, 30}, {"/UserUnit 10", 36, 10, 50, 25, "10..19", 10, 24, 12},
      {"/UserUnit 1.5", 48, 1.5, 10, 5, "2..3", 2, 4, 3},      {"", 72, 1, 10, 5, "2..3", 2, 4, 3},
      {"/UserUnit 0", 72, 1, 10, 5, "2..3", 2, 4, 3},     // not a size: ignored
      {"/UserUnit -3", 72, 1, 10, 5, "2..3", 2, 4, 3},    // likewise
      {"/UserUnit /Big", 72, 1, 10, 5, "2..3", 2, 4, 3},  // likewise
      {"/UserUnit 1e300", 72, 1, 10, 5, "2..3", 2, 4, 3}, // beyond any page
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entries) + " at " + std::to_string(c.dpi));
    PageSpec p = page("0 g 2 1 3 2 re f");
    p.mediaBox = "[0 0 10 5]";
    p.pageEntries = c.entries;
    RenderDoc doc("", p);
    EXPECT_DOUBLE_EQ(doc.pdfDoc()->getCatalog()->getPage(1)->getUserUnit(), c.unit);
    auto b = render(doc.pdfDoc(), c.dpi);
    ASSERT_EQ(b->getWidth(), c.w);
    ASSERT_EQ(b->getHeight(), c.h);
    EXPECT_EQ(inkedRows(b.get(), c.x0 + 1), c.rows);
    for (int x = 0; x < c.w; ++x) EXPECT_EQ(at(b.get(), x, c.rowCheck).r < 128, x >= c.x0 && x <= c.x1) << x;
  }
}

//------------------------------------------------------------------------
// Type 3 text
//------------------------------------------------------------------------

// The Type 3 "A" is a 500 x 700 bar at x 100 of a 1000-unit em, 700 wide:
// at size 100 from (20, 50) it covers columns 30..79, rows 80..149.
TEST(PageFidelity, InvisibleType3TextOnlyMovesThePen) {
  RenderDoc doc("", page("BT /F15 100 Tf 0 0 1 rg 20 50 Td 3 Tr (A) Tj 0 Tr (A) Tj ET"));
  auto b = render(doc.pdfDoc());
  // Only the second glyph, 70 points further on: columns 100..149.
  EXPECT_EQ(inkedRows(b.get(), 55), "");
  EXPECT_EQ(inkedRows(b.get(), 125), "80..149");
  EXPECT_TRUE(near(at(b.get(), 125, 100), {0, 0, 255}));
}

// A d1 glyph is a mask painted in the text's colour; a soft mask that lets
// everything through (a white group over the whole page), or half of it,
// must change only how much of that colour shows.
TEST(PageFidelity, Type3GlyphUnderASoftMaskKeepsItsColour) {
  struct Case {
    const char *maskGray;
    Rgb want; // inside the glyph
  } cases[] = {{"1", {0, 0, 255}}, {"0.5", {127, 127, 255}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maskGray);
    PageSpec p = page("q /M gs BT /F15 100 Tf 0 0 1 rg 20 50 Td (A) Tj ET Q");
    p.resources = "/ExtGState << /M << /SMask << /S /Luminosity /G 100 0 R >> >> >>";
    p.objects[100] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>",
        std::string(c.maskGray) + " g 0 0 200 200 re f");
    RenderDoc doc("", p);
    auto b = render(doc.pdfDoc());
    EXPECT_TRUE(near(at(b.get(), 55, 115), c.want));
    EXPECT_TRUE(near(at(b.get(), 100, 115), {255, 255, 255}));
  }
}

// A d1 glyph whose procedure paints through a soft mask of its own (the
// lower half of its em), and one that paints through a transparency group:
// the glyphs show in the text's colour where they paint, and what the page
// draws next keeps its colours.
TEST(PageFidelity, Type3GlyphsWithGroupsInsideKeepTheColours) {
  PageSpec p = page("BT /T3 60 Tf 0 0 1 rg 20 50 Td (ab) Tj ET 1 0 0 rg 150 10 30 30 re f");
  p.resources = "/Font << /T3 100 0 R >>";
  p.objects[100] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 101 0 R /b 103 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 "
                   "/LastChar 98 /Widths [1000 1000] /Resources << /ExtGState << /S << /SMask << /S /Luminosity "
                   "/G 102 0 R >> >> >> /XObject << /G 104 0 R >> >> >>";
  p.objects[101] = zztest::PdfBuilder::streamBody("", "1000 0 0 0 1000 1000 d1 /S gs 0 0 1000 1000 re f");
  p.objects[102] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency /CS /DeviceGray >>",
      "1 g 0 0 1000 500 re f");
  p.objects[103] = zztest::PdfBuilder::streamBody("", "1000 0 0 0 1000 1000 d1 /G Do");
  p.objects[104] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency >>", "0 0 1000 1000 re f");
  RenderDoc doc("", p);
  auto b = render(doc.pdfDoc());
  // "a" covers columns 20..79 and rows 90..149; its lower half (rows
  // 120..149) shows.
  EXPECT_TRUE(near(at(b.get(), 50, 135), {0, 0, 255}));
  EXPECT_TRUE(near(at(b.get(), 50, 105), {255, 255, 255}));
  // "b" covers columns 80..139 whole.
  EXPECT_TRUE(near(at(b.get(), 110, 105), {0, 0, 255}));
  EXPECT_TRUE(near(at(b.get(), 110, 135), {0, 0, 255}));
  // The square after the text: columns 150..179, rows 160..189.
  EXPECT_TRUE(near(at(b.get(), 165, 175), {255, 0, 0}));
}

namespace {

// Red samples: an RGB image of w x h for an image XObject's stream.
std::string redSamples(int w, int h) {
  std::string s;
  for (int i = 0; i < w * h; ++i) s += std::string("\xff\x00\x00", 3);
  return s;
}

// The box and count of pixels whose green component is below 128 (red or
// black, on white paper).
InkBox redBox(RasterBitmap *b) {
  InkBox box{b->getWidth(), b->getHeight(), -1, -1, 0};
  for (int y = 0; y < b->getHeight(); ++y) {
    for (int x = 0; x < b->getWidth(); ++x) {
      if (at(b, x, y).g >= 128) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
      ++box.count;
    }
  }
  return box;
}

} // namespace

// An image covers the pixels it reaches into, and no more: 1 x 1 point at
// integer coordinates is one pixel, not the 2 x 2 its edges touch. On a
// 40-point page, user (x, y) is device column x and row 40 - y.
TEST(PageFidelity, ImageCoversThePixelsItReachesInto) {
  struct Case {
    const char *what;
    const char *draw; // the content
    int x0, y0, x1, y1;
  } cases[] = {
      {"1 x 1 point", "1 0 0 1 10 10 cm /Im1 Do", 10, 29, 10, 29},
      {"4 x 4 points", "4 0 0 4 10 10 cm /Im1 Do", 10, 26, 13, 29},
      {"upside down", "4 0 0 -4 10 14 cm /Im1 Do", 10, 26, 13, 29},
      {"large image, 20 x 20 points", "20 0 0 20 10 10 cm /Im40 Do", 10, 10, 29, 29},
      {"large image, upside down", "20 0 0 -20 10 30 cm /Im40 Do", 10, 10, 29, 29},
      {"large image, fractional edges", "20.5 0 0 20.5 9.7 9.7 cm /Im40 Do", 9, 9, 30, 30},
      {"fractional edges", "4 0 0 4 10.4 10.4 cm /Im1 Do", 10, 25, 14, 29}, // x 10.4..14.4, rows 25.6..29.6
      {"fractional edges, further on", "4 0 0 4 10.6 10.6 cm /Im1 Do", 10, 25, 14, 29},
      {"less than a pixel", "0.3 0 0 0.3 10.6 10.6 cm /Im1 Do", 10, 29, 10, 29},
      {"inline", "4 0 0 4 10 10 cm BI /W 1 /H 1 /BPC 8 /CS /RGB ID \xff\x00\x00 EI", 10, 26, 13, 29},
      {"stencil mask", "1 0 0 rg 4 0 0 4 10 10 cm /Mask Do", 10, 26, 13, 29},
      {"large stencil mask", "1 0 0 rg 20 0 0 20 10 10 cm /Mask40 Do", 10, 10, 29, 29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageSpec p = page(std::string("q ") + c.draw + " Q");
    p.mediaBox = "[0 0 40 40]";
    p.resources = "/XObject << /Im1 100 0 R /Im40 101 0 R /Mask 102 0 R /Mask40 103 0 R >>";
    const std::string image = "/Type /XObject /Subtype /Image /BitsPerComponent 8 /ColorSpace /DeviceRGB ";
    const std::string mask = "/Type /XObject /Subtype /Image /ImageMask true /BitsPerComponent 1 ";
    p.objects[100] = zztest::PdfBuilder::streamBody(image + "/Width 1 /Height 1", redSamples(1, 1));
    p.objects[101] = zztest::PdfBuilder::streamBody(image + "/Width 40 /Height 40", redSamples(40, 40));
    p.objects[102] = zztest::PdfBuilder::streamBody(mask + "/Width 1 /Height 1 /Decode [1 0]", std::string(1, '\x80'));
    p.objects[103] =
        zztest::PdfBuilder::streamBody(mask + "/Width 40 /Height 40 /Decode [1 0]", std::string(5 * 40, '\xff'));
    RenderDoc doc("", p);
    for (int aa : {1, 0}) {
      auto b = render(doc.pdfDoc(), 72, aa);
      InkBox box = redBox(b.get());
      EXPECT_EQ(box.x0, c.x0) << "aa " << aa;
      EXPECT_EQ(box.y0, c.y0) << "aa " << aa;
      EXPECT_EQ(box.x1, c.x1) << "aa " << aa;
      EXPECT_EQ(box.y1, c.y1) << "aa " << aa;
      EXPECT_EQ(box.count, (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1)) << "aa " << aa;
    }
  }
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

// An image whose /SMask is /None is drawn as if it had none: the 4 x 4
// point red square at (10, 10) covers columns 10..13 and rows 26..29.
TEST(PageFidelity, ImageWithSMaskNoneIsDrawnWithoutAMask) {
  PageSpec p = page("q 4 0 0 4 10 10 cm /Im Do Q");
  p.mediaBox = "[0 0 40 40]";
  p.resources = "/XObject << /Im 100 0 R >>";
  p.objects[100] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                  "/BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask /None",
                                                  redSamples(1, 1));
  zztest::ErrorCapture errors;
  RenderDoc doc("", p);
  auto b = render(doc.pdfDoc());
  InkBox box = redBox(b.get());
  EXPECT_EQ(box.x0, 10);
  EXPECT_EQ(box.y0, 26);
  EXPECT_EQ(box.count, 16);
  EXPECT_TRUE(near(at(b.get(), 11, 27), {255, 0, 0}));
  EXPECT_EQ(errors.countContaining("Bad image parameters"), 0u) << errors.all();
}

namespace {

std::string jpxFile(const char *name) {
  std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string box(const char *type, const std::string &data) {
  uint32_t n = (uint32_t)data.size() + 8;
  std::string b{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
  return b + type + data;
}

// gray8.jp2 with a palette of its own in its header (index i -> (255 - i,
// 255, 0)), as a writer of indexed JPEG 2000 makes it.
std::string withJp2Palette(const std::string &jp2) {
  // Boxes: signature 12, ftyp 20, jp2h 45 (ihdr 22, colr 15), jp2c.
  std::string ihdr = jp2.substr(40, 22), codestream = jp2.substr(12 + 20 + 45);
  std::string colr = box("colr", std::string("\x01\x00\x00\x00\x00\x00\x10", 7)); // sRGB
  std::string pclr = std::string("\x01\x00\x03\x07\x07\x07", 6);                  // 256 entries, 3 columns
  for (int i = 0; i < 256; ++i) pclr += std::string{(char)(255 - i), (char)255, 0};
  std::string cmap;
  for (int k = 0; k < 3; ++k) cmap += std::string{0, 0, 1, (char)k};
  return jp2.substr(0, 32) + box("jp2h", ihdr + colr + box("pclr", pclr) + box("cmap", cmap)) + codestream;
}

std::string indexedRGB(int hival, const std::function<Rgb(int)> &colour) {
  std::string s = "[/Indexed /DeviceRGB " + std::to_string(hival) + " <";
  char hex[8];
  for (int i = 0; i <= hival; ++i) {
    Rgb c = colour(i);
    snprintf(hex, sizeof hex, "%02x%02x%02x", c.r, c.g, c.b);
    s += hex;
  }
  return s + ">]";
}

// A page of w x h points showing the image 1:1.
PageSpec jpxPage(int w, int h, const std::string &dictEntries, const std::string &data) {
  PageSpec p = page("q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im Do Q");
  p.mediaBox = "[0 0 " + std::to_string(w) + " " + std::to_string(h) + "]";
  p.resources = "/XObject << /Im 100 0 R >>";
  p.objects[100] =
      zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                         std::to_string(h) + " /Filter /JPXDecode " + dictEntries,
                                     data);
  return p;
}

// Counts pixels off by more than 2 in some component, and names the first.
std::string offPixels(RasterBitmap *b, const std::function<Rgb(int, int)> &want) {
  int off = 0;
  std::string first;
  for (int y = 0; y < b->getHeight(); ++y) {
    for (int x = 0; x < b->getWidth(); ++x) {
      ::testing::AssertionResult r = near(at(b, x, y), want(x, y));
      if (r) continue;
      if (!off++) first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + r.message();
    }
  }
  return off ? std::to_string(off) + " pixels off," + first : "";
}

} // namespace

// rgba.jp2 (30 x 20) holds R = 8x, G = 12y, B = 90 and an opacity channel
// A = 3xy (each mod 256). /SMaskInData 1 draws the colour through that
// opacity over the white page, 2 takes the colour as premultiplied by it
// (divided by the opacity first, at most 255); without it the opacity is
// ignored.
TEST(PageFidelity, Jpeg2000OpacityIsTheSoftMaskWhenSMaskInDataSaysSo) {
  auto colour = [](int x, int y) { return Rgb{(x * 8) & 255, (y * 12) & 255, 90}; };
  auto over = [&](int x, int y, bool premultiplied) {
    Rgb c = colour(x, y);
    int a = (x * y * 3) & 255;
    auto mix = [a, premultiplied](int v) {
      if (premultiplied) v = a ? std::min(255, v * 255 / a) : 0;
      return (v * a + 255 * (255 - a) + 127) / 255;
    };
    return Rgb{mix(c.r), mix(c.g), mix(c.b)};
  };
  struct Case {
    const char *entries;
    int mode; // the /SMaskInData that applies
  } cases[] = {{"", 0}, {"/SMaskInData 0", 0}, {"/SMaskInData 1", 1}, {"/SMaskInData 2", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entries);
    RenderDoc doc("", jpxPage(30, 20, c.entries, jpxFile("rgba.jp2")));
    auto b = render(doc.pdfDoc());
    EXPECT_EQ(offPixels(b.get(), [&](int x, int y) { return c.mode ? over(x, y, c.mode == 2) : colour(x, y); }), "");
  }
  // An image without an opacity channel is drawn whole.
  RenderDoc doc("", jpxPage(41, 29, "/SMaskInData 1", jpxFile("rgb8.jp2")));
  auto b = render(doc.pdfDoc());
  EXPECT_EQ(offPixels(b.get(), [](int x, int y) { return Rgb{(x * 6) & 255, (y * 8) & 255, (x * y) & 255}; }), "");
}

// gray8.jp2 (37 x 23) holds one 8-bit component v = 7x + 11y + (xy mod 13)
// (mod 256); gray4.jp2 (24 x 16) one 4-bit component (x + y) mod 16. With
// an /Indexed colour space they are palette indexes.
TEST(PageFidelity, Jpeg2000WithAnIndexedColourSpaceUsesItsPalette) {
  auto palette = [](int i) { return Rgb{i, 0, 255 - i}; };
  auto palette16 = [](int i) { return Rgb{17 * i, 255, 0}; };
  std::string gray8 = jpxFile("gray8.jp2");
  struct Case {
    const char *what;
    int w, h;
    std::string entries, data;
    std::function<Rgb(int, int)> want;
  } cases[] = {
      {"8-bit indexes", 37, 23, "/ColorSpace " + indexedRGB(255, palette), gray8,
       [&](int x, int y) { return palette((x * 7 + y * 11 + (x * y) % 13) & 255); }},
      {"4-bit indexes", 24, 16, "/ColorSpace " + indexedRGB(15, palette16), jpxFile("gray4.jp2"),
       [&](int x, int y) { return palette16((x + y) % 16); }},
      {"the file's palette set aside for the dictionary's", 37, 23, "/ColorSpace " + indexedRGB(255, palette),
       withJp2Palette(gray8), [&](int x, int y) { return palette((x * 7 + y * 11 + (x * y) % 13) & 255); }},
      {"the file's palette without a colour space in the dictionary", 37, 23, "", withJp2Palette(gray8),
       [&](int x, int y) {
         return Rgb{255 - ((x * 7 + y * 11 + (x * y) % 13) & 255), 255, 0};
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RenderDoc doc("", jpxPage(c.w, c.h, c.entries, c.data));
    auto b = render(doc.pdfDoc());
    EXPECT_EQ(offPixels(b.get(), c.want), "");
  }
}

// A 2 x 1 gray image, black then white, drawn 100 x 10 points: asked to
// interpolate, each device pixel mixes the two samples by where its centre
// falls between their centres (at x 25 and 75): black up to column 24, then
// a ramp, white from column 75; otherwise a hard step at column 50.
TEST(PageFidelity, InterpolatedImagesAreEnlargedSmoothly) {
  const int ramp[][2] = {{0, 0}, {24, 0}, {25, 1}, {37, 63}, {50, 129}, {62, 191}, {74, 252}, {75, 255}, {99, 255}};
  const std::string samples("\x00\xff", 2);
  struct Case {
    const char *what;
    std::string draw;
    bool smooth;
    int aa;
  } cases[] = {
      {"/Interpolate true", "/Smooth Do", true, 1},
      {"/Interpolate true, no anti-aliasing", "/Smooth Do", true, 0},
      {"no /Interpolate", "/Plain Do", false, 1},
      {"inline, /I true", "BI /W 2 /H 1 /BPC 8 /CS /G /I true ID " + samples + " EI", true, 1},
      {"inline", "BI /W 2 /H 1 /BPC 8 /CS /G ID " + samples + " EI", false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageSpec p = page("q 100 0 0 10 0 0 cm " + c.draw + " Q");
    p.mediaBox = "[0 0 100 10]";
    p.resources = "/XObject << /Smooth 100 0 R /Plain 101 0 R >>";
    const std::string dict = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                             "/ColorSpace /DeviceGray";
    p.objects[100] = zztest::PdfBuilder::streamBody(dict + " /Interpolate true", samples);
    p.objects[101] = zztest::PdfBuilder::streamBody(dict, samples);
    RenderDoc doc("", p);
    auto b = render(doc.pdfDoc(), 72, c.aa);
    for (const auto &r : ramp) {
      int want = c.smooth ? r[1] : r[0] < 50 ? 0 : 255;
      EXPECT_NEAR(at(b.get(), r[0], 5).r, want, 2) << "column " << r[0];
    }
    // Every row alike, and no step wider than the ramp's.
    for (int x = 1; x < 100 && c.smooth; ++x) EXPECT_LE(at(b.get(), x, 5).r - at(b.get(), x - 1, 5).r, 6) << x;
    EXPECT_EQ(at(b.get(), 40, 0).r, at(b.get(), 40, 9).r);
  }
}

//------------------------------------------------------------------------
// Transparency
//------------------------------------------------------------------------

// In a knockout group each element is composited over the group's initial
// backdrop, so a later element knocks out the earlier ones where they
// overlap, also when it is a group of its own. Red square x 20..80, then a
// half-transparent blue square x 50..110 (plain, or in a nested group) on a
// white page: the overlap shows blue over white, not blue over red.
TEST(PageFidelity, KnockoutGroupKnocksOutItsNestedGroups) {
  const Rgb blueOverWhite{127, 127, 255}, blueOverRed{127, 0, 127}, red{255, 0, 0};
  struct Case {
    const char *what;
    const char *group; // /Group entries of the outer group
    const char *second;
    Rgb overlap;
  } cases[] = {
      {"plain fill", "/I false /K true", "/Half gs 0 0 1 rg 50 50 60 60 re f", blueOverWhite},
      {"plain fill, outer isolated", "/I true /K true", "/Half gs 0 0 1 rg 50 50 60 60 re f", blueOverWhite},
      {"nested non-isolated group", "/I false /K true", "/N Do", blueOverWhite},
      {"nested group, outer isolated", "/I true /K true", "/N Do", blueOverWhite},
      {"nested group, no knockout", "/I false /K false", "/N Do", blueOverRed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageSpec p = page("/K Do");
    p.resources = "/XObject << /K 100 0 R >>";
    const std::string res = "/Resources << /ExtGState << /Half << /ca 0.5 >> >> /XObject << /N 101 0 R >> >>";
    p.objects[100] =
        zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency " +
                                           std::string(c.group) + " >> " + res,
                                       std::string("1 0 0 rg 20 50 60 60 re f ") + c.second);
    p.objects[101] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /I false >> " + res,
        "/Half gs 0 0 1 rg 50 50 60 60 re f");
    RenderDoc doc("", p);
    auto b = render(doc.pdfDoc());
    // Rows 90..149; columns 20..49 red only, 50..79 both, 80..109 blue only.
    EXPECT_TRUE(near(at(b.get(), 35, 120), red));
    EXPECT_TRUE(near(at(b.get(), 65, 120), c.overlap));
    EXPECT_TRUE(near(at(b.get(), 95, 120), blueOverWhite));
    EXPECT_TRUE(near(at(b.get(), 150, 120), {255, 255, 255}));
  }
}

// A luminosity soft mask whose group covers the left half of the page (and
// paints it black) over a green page: outside the group's box the mask is
// the backdrop colour's luminosity, through the transfer function.
TEST(PageFidelity, LuminositySoftMaskOutsideItsGroupTakesTheBackdrop) {
  const Rgb green{0, 255, 0}, white{255, 255, 255}, halfGreen{127, 255, 127};
  struct Case {
    const char *entries; // of the soft mask dictionary
    Rgb left, right;
  } cases[] = {
      {"", white, white},
      {"/BC [0]", white, white},
      {"/BC [1]", white, green},
      {"/BC [0.5]", white, halfGreen},
      {"/BC [0] /TR 102 0 R", green, green}, // f(x) = 1 - x
      {"/BC [1] /TR 102 0 R", green, white},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entries);
    PageSpec p = page("q /M gs 0 1 0 rg 0 0 200 200 re f Q");
    p.resources = "/ExtGState << /M << /SMask << /S /Luminosity /G 101 0 R " + std::string(c.entries) + " >> >> >>";
    p.objects[101] = zztest::PdfBuilder::streamBody(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 200] /Group << /S /Transparency /CS /DeviceGray >>",
        "0 g 0 0 100 200 re f");
    p.objects[102] = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
    RenderDoc doc("", p);
    auto b = render(doc.pdfDoc());
    EXPECT_TRUE(near(at(b.get(), 50, 100), c.left));
    EXPECT_TRUE(near(at(b.get(), 150, 100), c.right));
  }
}

//------------------------------------------------------------------------
// Shadings
//------------------------------------------------------------------------

// An axial shading along a 200-point page whose function steps between red
// and blue at every sixth of the axis: six stripes, each 33 1/3 points wide,
// not three (the ends of the first bands it is cut into are all red or all
// blue).
TEST(PageFidelity, AxialShadingKeepsEveryStripeOfASteppedFunction) {
  std::string functions, bounds, encode;
  for (int m = 0; m < 6; ++m) {
    const char *c = m % 2 ? "0 0 1" : "1 0 0";
    functions += std::string(" << /FunctionType 2 /Domain [0 1] /C0 [") + c + "] /C1 [" + c + "] /N 1 >>";
    if (m) bounds += " " + std::to_string(m / 6.0);
    encode += " 0 1";
  }
  PageSpec p = page("/Sh sh");
  p.mediaBox = "[0 0 200 20]";
  p.resources = "/Shading << /Sh 100 0 R >>";
  p.objects[100] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 3 "
                   "/Domain [0 1] /Functions [" +
                   functions + "] /Bounds [" + bounds + "] /Encode [" + encode + "] >> >>";
  RenderDoc doc("", p);
  auto b = render(doc.pdfDoc());
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  const int centres[6] = {16, 50, 83, 116, 150, 183};
  for (int m = 0; m < 6; ++m) EXPECT_TRUE(near(at(b.get(), centres[m], 10), m % 2 ? blue : red)) << "stripe " << m;
}
