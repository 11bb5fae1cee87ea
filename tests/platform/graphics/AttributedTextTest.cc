// Attributed text: runs split and joined by range, each run drawn in its own
// colour and font, and paragraph styles that bound line heights and space
// paragraphs, placed line by line yet drawn as Pango draws when they change
// nothing.
#include <gtest/gtest.h>

#include <limits>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"

using namespace plat;

namespace {

class AttributedText : public ::testing::Test {
protected:
  zztest::PlatformFixture platform; // headless: fontconfig pinned
};

TextAttributes colour(const Color &c) {
  TextAttributes a;
  a.foregroundColor = c;
  return a;
}

TextAttributes sized(double size) {
  TextAttributes a;
  a.font = Font::systemFont(size);
  return a;
}

// The runs as "location+length:colour" with r, g, b for the colours used here.
std::string runs(const AttributedString &s) {
  std::string out;
  for (const auto &r : s.runs()) {
    std::string c = !r.attributes.foregroundColor                          ? "-"
                    : *r.attributes.foregroundColor == Color::rgb(1, 0, 0) ? "r"
                    : *r.attributes.foregroundColor == Color::rgb(0, 1, 0) ? "g"
                                                                           : "b";
    out += std::to_string(r.range.location) + "+" + std::to_string(r.range.length) + ":" + c +
           (r.attributes.font ? "f" : "") + " ";
  }
  return out;
}

TEST_F(AttributedText, RangesSplitAndJoinRuns) {
  AttributedString s("abcdef", colour(Color::rgb(1, 0, 0)));
  EXPECT_EQ(runs(s), "0+6:r ");
  s.setAttributes({2, 2}, colour(Color::rgb(0, 1, 0)));
  EXPECT_EQ(runs(s), "0+2:r 2+2:g 4+2:r ");
  s.addAttributes({1, 2}, sized(20)); // the font goes over, the colours stay
  EXPECT_EQ(runs(s), "0+1:r 1+1:rf 2+1:gf 3+1:g 4+2:r ");
  s.setAttributes({0, 100}, colour(Color::rgb(0, 0, 1))); // cut to the text
  EXPECT_EQ(runs(s), "0+6:b ");
  s.append(" gh", colour(Color::rgb(0, 0, 1)));
  EXPECT_EQ(runs(s), "0+9:b "); // equal neighbours are one run
  s.append(AttributedString("!"));
  EXPECT_EQ(runs(s), "0+9:b 9+1:- ");
  EXPECT_EQ(s.string(), "abcdef gh!");
  EXPECT_EQ(s.attributesAt(9), TextAttributes{});
  EXPECT_EQ(s.attributesAt(50), TextAttributes{});
  s.setAttributes({20, 3}, colour(Color::rgb(1, 0, 0))); // past the end: nothing
  EXPECT_EQ(runs(s), "0+9:b 9+1:- ");

  // UTF-16 units: the emoji is two, and a bound inside it moves before it.
  AttributedString e("a\U0001F600b");
  EXPECT_EQ(e.length(), 4u);
  e.setAttributes({2, 2}, colour(Color::rgb(1, 0, 0)));
  EXPECT_EQ(runs(e), "0+1:- 1+3:r ");

  LogCapture log;
  AttributedString bad("a\xff");
  EXPECT_TRUE(bad.empty());
  EXPECT_TRUE(log.contains("not UTF-8"));
}

// Columns where a colour shows (a channel above 200, the others below 80).
std::pair<int, int> columnsOf(const Image &image, int channel) {
  int first = -1, last = -1;
  for (int x = 0; x < image.pixelWidth(); ++x) {
    for (int y = 0; y < image.pixelHeight(); ++y) {
      std::uint32_t p = image.pixel(x, y);
      int c[3] = {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
      bool match = (p >> 24) == 0xff && c[channel] > 200 && c[(channel + 1) % 3] < 80 && c[(channel + 2) % 3] < 80;
      if (match) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST_F(AttributedText, EachRunIsDrawnInItsColourAndFont) {
  AttributedString s("HHH", colour(Color::rgb(1, 0, 0)));
  s.append("HHH", colour(Color::rgb(0, 0, 1)));
  TextLayout layout(s, Font::boldSystemFont(30));
  auto ctx = BitmapContext::create({200, 50}, true, 1);
  ctx->setFillColor(Color::white());
  ctx->fillRect({0, 0, 200, 50});
  ctx->drawText(layout, {0, 0});
  ImageRef image = ctx->makeImage();
  auto [redFirst, redLast] = columnsOf(*image, 0);
  auto [blueFirst, blueLast] = columnsOf(*image, 2);
  ASSERT_GE(redFirst, 0);
  ASSERT_GE(blueFirst, 0);
  // Three red H's, then three blue ones, as wide as the plain text says.
  double half = TextLayout("HHH", Font::boldSystemFont(30)).size().width;
  EXPECT_LT(redLast, blueFirst);
  EXPECT_NEAR(blueFirst, half, 6);
  EXPECT_NEAR(blueLast, 2 * half, 6);

  // A run in a larger font makes its line that font's height.
  AttributedString mixed("small ");
  mixed.append("LARGE", sized(40));
  TextLayout big(mixed, Font::systemFont(12));
  EXPECT_NEAR(big.size().height, TextLayout("LARGE", Font::systemFont(40)).size().height, 0.5);
  EXPECT_GT(big.size().width, TextLayout("small LARGE", Font::systemFont(12)).size().width * 2);
}

TEST_F(AttributedText, ParagraphStylesBoundLinesAndSpaceParagraphs) {
  Font font = Font::systemFont(12);
  double natural = TextLayout("A", font).size().height;
  double plainBaseline = TextLayout("A", font).baseline();
  ASSERT_GT(natural, 10);
  struct Case {
    const char *what;
    ParagraphStyle style;
    const char *text;
    double height;
    double firstBaseline;
  } cases[] = {
      {"a minimum raises each line, the text on its bottom",
       {TextAlignment::Left, 0, 30, 0},
       "a\nb\nc",
       90,
       30 - (natural - plainBaseline)},
      {"a maximum lowers them", {TextAlignment::Left, 0, 0, 8}, "a\nb\nc", 24, 8 - (natural - plainBaseline)},
      {"minimum and maximum fix them", {TextAlignment::Left, 0, 15, 15}, "a\nb", 30, 15 - (natural - plainBaseline)},
      {"paragraph spacing between paragraphs only",
       {TextAlignment::Left, 7, 0, 0},
       "a\nb\nc",
       3 * natural + 14,
       plainBaseline},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TextLayout t(AttributedString(c.text), font);
    t.setParagraphStyle(c.style);
    EXPECT_NEAR(t.size().height, c.height, 0.01);
    EXPECT_NEAR(t.baseline(), c.firstBaseline, 0.01);
    EXPECT_EQ(t.lineCount(), int(std::string(c.text).size() / 2 + 1));
  }
  // The height of the first lines, placed by hand or by Pango.
  TextLayout three(AttributedString("a\nb\nc"), font);
  EXPECT_NEAR(three.heightOfLines(2), 2 * natural, 0.01);
  EXPECT_NEAR(three.heightOfLines(9), 3 * natural, 0.01);
  EXPECT_EQ(three.heightOfLines(0), 0);
  three.setParagraphStyle({TextAlignment::Left, 5, 30, 0});
  EXPECT_NEAR(three.heightOfLines(2), 65, 0.01); // 30, 5 between, 30
  // Paragraph spacing comes after paragraphs, not after wrapped lines.
  TextLayout wrapped(AttributedString("one two three four"), font);
  wrapped.setWidth(TextLayout("one two three", font).size().width + 1);
  ParagraphStyle spaced;
  spaced.paragraphSpacing = 7;
  wrapped.setParagraphStyle(spaced);
  ASSERT_EQ(wrapped.lineCount(), 2);
  EXPECT_NEAR(wrapped.size().height, 2 * natural, 0.01);
  // The text's first paragraph style is the layout's.
  TextAttributes styled;
  styled.paragraphStyle = ParagraphStyle{TextAlignment::Center, 0, 20, 0};
  TextLayout fromText(AttributedString("x\ny", styled), font);
  EXPECT_EQ(fromText.alignment(), TextAlignment::Center);
  EXPECT_NEAR(fromText.size().height, 40, 0.01);
}

TEST_F(AttributedText, LinesPlacedByHandLandWherePangoPutsThem) {
  // A minimum below the font's height changes nothing, yet takes the path
  // that places each line: the pixels must be Pango's own.
  AttributedString s("Left line one\nand a second line\n", colour(Color::rgb(0.2, 0.3, 0.7)));
  s.append("third", sized(18));
  for (TextAlignment align : {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right}) {
    for (double scale : {1.0, 2.0}) {
      ImageRef shots[2];
      for (int i = 0; i < 2; ++i) {
        TextLayout t(s, Font::systemFont(13));
        t.setWidth(150);
        t.setLineSpacing(3);
        ParagraphStyle style;
        style.alignment = align;
        style.minimumLineHeight = i ? 1 : 0;
        t.setParagraphStyle(style);
        auto ctx = BitmapContext::create({160, 80}, false, scale);
        ctx->drawText(t, {4, 2});
        shots[i] = ctx->makeImage();
      }
      ASSERT_EQ(shots[0]->pixelWidth(), shots[1]->pixelWidth());
      int differ = 0;
      for (int y = 0; y < shots[0]->pixelHeight(); ++y)
        for (int x = 0; x < shots[0]->pixelWidth(); ++x) differ += shots[0]->pixel(x, y) != shots[1]->pixel(x, y);
      EXPECT_EQ(differ, 0) << int(align) << " at " << scale;
    }
  }
}

TEST_F(AttributedText, TruncatingCutsEachParagraphToOneLineWithAnEllipsis) {
  Font font = Font::systemFont(12);
  TextLayout t("a rather long line of text that cannot fit\nsecond", font);
  t.setWidth(80);
  EXPECT_GT(t.lineCount(), 2);
  EXPECT_FALSE(t.isTruncated());
  t.setTruncatesTail(true);
  EXPECT_EQ(t.lineCount(), 2);
  EXPECT_TRUE(t.isTruncated());
  EXPECT_LE(t.size().width, 80);
  TextLayout fits("short", font);
  fits.setWidth(80);
  fits.setTruncatesTail(true);
  EXPECT_FALSE(fits.isTruncated());
}

TEST_F(AttributedText, ALongUnbrokenWordWrapsIntoPlacedLinesPastTheIntRange) {
  // 256 KB with no break opportunity: once a cost of the square of its
  // length. 200-point lines place it far past 2^31 Pango units.
  const std::string word(std::size_t(1) << 18, 'x');
  Font font = Font::systemFont(12);
  const double wide = TextLayout(word, font).size().width;
  TextLayout t(word, font);
  t.setWidth(100);
  t.setParagraphStyle({TextAlignment::Left, 200, 200, 0});
  const int lines = t.lineCount();
  EXPECT_GE(lines, int(wide / 100));
  EXPECT_LE(lines, int(wide / 100 * 1.2) + 1);
  EXPECT_DOUBLE_EQ(t.size().height, 200.0 * lines);
  EXPECT_GT(t.size().height, double(std::numeric_limits<int>::max()) / 1024);
  EXPECT_DOUBLE_EQ(t.heightOfLines(lines), t.size().height);
}

} // namespace
