/*
 * Pins colour component access and hex text, then text metrics. The colour tests are plain value
 * checks, while the text tests share a fixture that sets up the fonts before each body runs.
 * Layout sizes are compared with each other and with the font's own line height, not with stored
 * numbers, and the last test measures drawn ink at two scales to tie those metrics to pixels.
 */
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/TextLayout.h"

using namespace plat;

namespace {

TEST(Color, GetRGBAReadsGreyAsThreeEqualComponents) {
  // The -1 lies outside the component range, so an output that getRGBA failed to write shows up.
  double r = -1, g = -1, b = -1, a = -1;
  Color::gray(0.25, 0.5).getRGBA(&r, &g, &b, &a);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(b, 0.25);
  EXPECT_EQ(a, 0.5);
  // A null output is left alone; the others are still written.
  g = b = a = -1;
  Color::gray(0.25, 0.5).getRGBA(nullptr, &g, &b, &a);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(b, 0.25);
  EXPECT_EQ(a, 0.5);
  // Exact comparison needs the components kept as the doubles passed in: 0.1 taken through a float
  // or a byte would not come back equal.
  Color::rgb(0.1, 0.2, 0.3, 0.4).getRGBA(&r, &g, &b, &a);
  EXPECT_EQ(r, 0.1);
  EXPECT_EQ(b, 0.3);
}

TEST(Color, HexText) {
  EXPECT_EQ(Color::rgb(1, 0.5, 0).hexText(), "ff7f00"); // 127.5 truncates
  // 0.2 · 255 = 51 = 0x33, the same in each channel.
  EXPECT_EQ(Color::gray(0.2).hexText(), "333333");
  // Three digits are doubled, so a becomes aa = 170; eight digits carry alpha last, 80 = 128.
  const struct {
    const char *text;
    std::optional<Color> color;
  } cases[] = {
      {"#00ff00", Color::rgb(0, 1, 0)},
      {"0x00FF00", Color::rgb(0, 1, 0)},
      {"f0a", Color::rgb(1, 0, 170 / 255.0)},
      {"00ff0080", Color::rgb(0, 1, 0, 128 / 255.0)},
      {"00ff0", std::nullopt},
      {"#gg0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(Color::fromHexText(c.text), c.color) << c.text;
}

class Text : public ::testing::Test {
protected:
  zztest::PlatformFixture platform; // headless: fontconfig pinned
};

TEST_F(Text, TheSystemFontIsDejaVuAndHelveticaBoldIsABaseThirtyFiveTwin) {
  Font::Face system = Font::systemFont(12).face();
  EXPECT_EQ(system.family, "DejaVu Sans");
  EXPECT_NE(system.file.find("/dejavu/"), std::string::npos) << system.file;
  // The family asked for and the font found are separate: family() keeps Helvetica, face() reports
  // the installed match.
  Font helvetica = Font::named("Helvetica-Bold", 12);
  EXPECT_EQ(helvetica.family(), "Helvetica");
  EXPECT_TRUE(helvetica.isBold());
  Font::Face face = helvetica.face();
  EXPECT_EQ(face.family, "Nimbus Sans");
  EXPECT_TRUE(face.bold);
  EXPECT_FALSE(face.italic);
  EXPECT_NE(face.file.find("urw-base35/NimbusSans-Bold"), std::string::npos) << face.file;
  Font::Face italic = Font::italicSystemFont(12).face();
  EXPECT_TRUE(italic.italic) << italic.style;
  EXPECT_FALSE(Font::named("-Bold", 12).isBold()); // a suffix alone is a family name
  EXPECT_EQ(Font("No Such Family", 12).face().family, "DejaVu Sans");
}

TEST_F(Text, TwoLinesAreTwoLineHeightsPlusTheSpacing) {
  Font font = Font::systemFont(20);
  TextLayout one("Zezevo", font);
  TextLayout two("Zezevo\nZezevo", font);
  // The spacing goes between lines, so two lines add 7 once.
  two.setLineSpacing(7);
  EXPECT_EQ(one.lineCount(), 1);
  EXPECT_EQ(two.lineCount(), 2);
  EXPECT_NEAR(one.size().height, font.lineHeight(), 0.01) << font.ascent() << " " << font.descent();
  EXPECT_NEAR(two.size().height, 2 * one.size().height + 7, 0.01);
  EXPECT_DOUBLE_EQ(two.size().width, one.size().width);
  // A width limit breaks at word boundaries.
  TextLayout wrapped("one two three four", font);
  wrapped.setWidth(one.size().width);
  EXPECT_GT(wrapped.lineCount(), 1);
}

TEST_F(Text, MetricsDoNotChangeWithTheScale) {
  // Drawn at scale 1 and 2, the ink of a line covers the same points.
  TextLayout layout("HHHH", Font::systemFont(20));
  std::vector<Rect> ink;
  for (double scale : {1.0, 2.0}) {
    auto ctx = BitmapContext::create({100, 40}, false, scale);
    ctx->drawText(layout, {5, 5});
    // The minima start above every pixel index and the maxima below, so the first inked pixel sets
    // all four.
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    for (int y = 0; y < ctx->pixelHeight(); ++y) {
      for (int x = 0; x < ctx->pixelWidth(); ++x) {
        if ((ctx->pixel(x, y) >> 24) > 128)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    // The last inked pixel is inclusive, hence the + 1; dividing by the scale gives points.
    ink.push_back({x0 / scale, y0 / scale, (x1 + 1 - x0) / scale, (y1 + 1 - y0) / scale});
  }
  EXPECT_NEAR(ink[0].minX(), ink[1].minX(), 1.0);
  EXPECT_NEAR(ink[0].maxX(), ink[1].maxX(), 1.0);
  EXPECT_NEAR(ink[0].minY(), ink[1].minY(), 1.0);
  EXPECT_NEAR(ink[0].maxY(), ink[1].maxY(), 1.0);
  // The H stands on the baseline: its ink ends there.
  EXPECT_NEAR(ink[1].maxY(), 5 + layout.baseline(), 1.0);
}

} // namespace
