// Small pages drawn whole through the interpreter and the raster device,
// each showing one way a page can come out other than people expect it:
// the glyph row, Type 3 text under a soft mask or invisible, the page size
// in user units, image edges, masks and interpolation, soft-mask backdrops,
// knockout groups and stepped shadings. Every expectation is worked out by
// hand from the page's geometry.
#include <cstdlib>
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
