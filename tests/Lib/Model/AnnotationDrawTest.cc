// Highlights painted into tiles (pixels worked out by hand, quads per path,
// tiles that share a quad, what paints nothing), the record that makes an
// annotation again, path moves, measurement labels, image sizes and the
// page's area queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/RecordingContext.h"

namespace {

using zztest::annotation;
using zztest::fakeDocument;
using zztest::FakeDocument;

// Tile pixels read as 0xAARRGGBB: alpha on top, then red, green and blue, so a yellow pixel has
// its low byte at zero. The shifts and masks further down rely on this layout.
constexpr std::uint32_t drawWhite = 0xffffffff;
constexpr std::uint32_t drawYellow = 0xffffff00;
constexpr std::uint32_t drawBlack = 0xff000000;

// One quad 44 wide and 24 high: P0 and P2 on the left side, P1 and P3 on
// the right, as text-markup quads come.
LMAnnotation::Path drawQuad(double x, double y, double w = 44, double h = 24) {
  // The points run in a Z, not around the outline: drawQuad(10, 20) gives (10,20), (54,20),
  // (10,44), (54,44). Joining them in list order would cross the quad, so whatever fills it must
  // reorder them.
  return {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
}

// The border colour is the one a highlight is filled with, so it is set here although no border is
// drawn. drawFills checks for exactly this yellow; a test that changes the colour has to read
// pixels instead.
std::shared_ptr<LMAnnotation> drawHighlight(LMAnnotation::PathList paths, const std::string &type = "Highlight") {
  auto a = annotation(type);
  a->setBorderColor(plat::Color::rgb(1, 1, 0));
  a->setPathList(std::move(paths));
  return a;
}

// A tile of paper: white, a black bar of "text" and a mid-grey patch, then
// the annotation painted over it; the tile covers rect of document space.
std::shared_ptr<plat::BitmapContext> drawPaperTile(LMAnnotation &a, plat::Rect rect) {
  auto context = plat::BitmapContext::create(rect.size, true, 1);
  // After this shift, drawing calls take document coordinates while pixel() still counts from the
  // tile's own corner. With rect {32, 0, 32, 64}, document x 52 lands in pixel column 20.
  context->translate(-rect.origin.x, -rect.origin.y);
  context->setFillColor(plat::Color::white());
  context->fillRect(rect);
  context->setFillColor(plat::Color::black());
  // The bar covers x 24 to 40 and y 28 to 36, and the grey patch x 44 to 50 in the same rows. Both
  // lie inside drawQuad(10, 20), so one highlight crosses white, black and grey.
  context->fillRect({24, 28, 16, 8});
  context->setFillColor(plat::Color::gray(128.0 / 255));
  context->fillRect({44, 28, 6, 8});
  // The annotation goes last because Multiply works on what is already there: white times yellow
  // is yellow, black stays black, and grey 0x80 keeps red and green at 0x80 while blue drops to 0.
  a.drawInContextBounds(*context, rect);
  return context;
}

// Counts quads by recording calls instead of painting: each quad that is painted shows up as one
// "fill". The colour and blend mode are checked on the state recorded with the call, since by the
// time drawing returns the context has been put back.
int drawFills(LMAnnotation &a, plat::Rect rect) {
  plat::RecordingContext context(rect);
  a.drawInContextBounds(context, rect);
  int fills = 0;
  for (const plat::RecordedCall &c : context.calls()) {
    if (c.name != "fill") continue;
    ++fills;
    EXPECT_EQ(c.state.blendMode, plat::BlendMode::Multiply);
    EXPECT_EQ(c.state.fillColor, plat::Color::rgb(1, 1, 0));
  }
  // Checked even when no fill was recorded, so an early return inside the drawing code must not
  // leave Multiply switched on for whatever is drawn next.
  EXPECT_EQ(context.state().blendMode, plat::BlendMode::Normal) << "the state is restored";
  return fills;
}

TEST(AnnotationDraw, AYellowQuadOverPaperAndText) {
  auto a = drawHighlight({drawQuad(10, 20)});
  auto tile = drawPaperTile(*a, {0, 0, 64, 64});
  struct Case {
    int x, y;
    std::uint32_t want;
    const char *what;
  };
  // The short sides bulge by 0.75 × 0.2357 × 24 = 4.24 at mid-height (x 5.76
  // and 58.24); near the top the left cap passes x 9.19 at y 20.9 and x 7.28
  // at y 24.1. A half circle would reach x -2 and cover the corner pixels.
  const Case cases[] = {
      {30, 24, drawYellow, "white paper under the quad turns yellow"},
      {30, 30, drawBlack, "text under the quad stays black"},
      {46, 30, 0xff808000, "grey under the quad: multiplied"},
      {30, 18, drawWhite, "above the quad"},
      {30, 45, drawWhite, "below the quad"},
      {6, 32, drawYellow, "inside the left cap"},
      {4, 32, drawWhite, "past the left cap"},
      {57, 32, drawYellow, "inside the right cap"},
      {59, 32, drawWhite, "past the right cap"},
      {8, 24, drawYellow, "the cap near its top"},
      {5, 24, drawWhite, "outside the cap near its top"},
      {6, 20, drawWhite, "the corner a round end would fill"},
  };
  // The probes sit clear of the edge to avoid blended pixels. At mid-height the left cap ends at x
  // 5.76: pixel 6 starts to the right of that and is full yellow, while pixel 4 ends at x 5 and
  // stays white. On the right the edge is 58.24, so 57 is inside and 59 outside.
  for (const Case &c : cases) EXPECT_EQ(tile->pixel(c.x, c.y), c.want) << c.what << " (" << c.x << "," << c.y << ")";
}

TEST(AnnotationDraw, OverlappingQuadsDarkenTwice) {
  // Half red over white: 0x80 where one quad lies, 0x40 where two overlap.
  auto a = drawHighlight({drawQuad(4, 10, 30, 20), drawQuad(20, 10, 30, 20)});
  // Green and blue are 1, so multiplying leaves them alone and the red channel by itself tells how
  // many quads cover a pixel. The quads span x 4 to 34 and 20 to 50, which puts x 27 under both
  // and x 10 and 45 under one.
  a->setBorderColor(plat::Color::rgb(0.5, 1, 1));
  auto tile = plat::BitmapContext::create({64, 64}, true, 1);
  tile->setFillColor(plat::Color::white());
  tile->fillRect({0, 0, 64, 64});
  a->drawInContextBounds(*tile, {0, 0, 64, 64});
  auto red = [&](int x, int y) { return static_cast<int>(tile->pixel(x, y) >> 16 & 0xff); };
  // One step of tolerance allows for rounding: 255 × 0.5 is 127.5, and a second pass brings it to
  // about 64.
  EXPECT_NEAR(red(10, 20), 0x80, 1);
  EXPECT_NEAR(red(27, 20), 0x40, 1);
  EXPECT_NEAR(red(45, 20), 0x80, 1);
  EXPECT_EQ(tile->pixel(27, 20) & 0xffff, 0xffffu) << "green and blue untouched";
}

TEST(AnnotationDraw, AQuadAcrossTwoTilesIsPaintedInBothClipped) {
  auto a = drawHighlight({drawQuad(10, 20)});
  // The single tile is the reference. The two halves must reproduce it pixel for pixel, caps and
  // edge blending included, so neither may treat the tile border at x 32 as an end of the quad.
  auto whole = drawPaperTile(*a, {0, 0, 64, 64});
  auto left = drawPaperTile(*a, {0, 0, 32, 64});
  auto right = drawPaperTile(*a, {32, 0, 32, 64});
  long differ = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The right tile counts its columns from its own left edge, so document x 32 is its column
      // 0.
      const std::uint32_t part = x < 32 ? left->pixel(x, y) : right->pixel(x - 32, y);
      differ += part != whole->pixel(x, y);
    }
  EXPECT_EQ(differ, 0);
  // Guards against three equally blank tiles passing the comparison. Column 20 of the right tile
  // is document x 52, still left of the quad's side at 54, and y 24 is above the black bar.
  EXPECT_EQ(left->pixel(20, 24), drawYellow);
  EXPECT_EQ(right->pixel(20, 24), drawYellow);
}

TEST(AnnotationDraw, QuadsPaintedPerGroupOfFour) {
  // Large enough to hold both quads of the two-quad cases, the lower of which ends at y 84. The
  // outside ones miss it entirely: one starts at (200, 200), the other spans x -100 to -56.
  const plat::Rect tile{0, 0, 100, 100};
  struct Case {
    const char *what;
    std::string type;
    LMAnnotation::PathList paths;
    int fills;
  };
  LMAnnotation::Path seven = drawQuad(10, 10);
  // Three extra points make 4 + 3: a full group and a remainder that is too short to be a quad.
  seven.insert(seven.end(), {{1, 1}, {2, 2}, {3, 3}});
  LMAnnotation::Path eight = drawQuad(10, 10);
  const LMAnnotation::Path second = drawQuad(10, 50);
  // Both quads sit in one path here, unlike the case with two paths. The fill count is 2 either
  // way, so grouping by four starts over in each path and carries on within it.
  eight.insert(eight.end(), second.begin(), second.end());
  const Case cases[] = {
      {"7 points: one quad, the rest ignored", "Highlight", {seven}, 1},
      {"3 points: nothing", "Highlight", {{{1, 1}, {2, 2}, {3, 3}}}, 0},
      {"8 points: two quads", "Highlight", {eight}, 2},
      {"two paths of one quad", "Highlight", {drawQuad(10, 10), drawQuad(10, 60)}, 2},
      {"a quad outside the tile", "Highlight", {drawQuad(200, 200)}, 0},
      {"one inside, one outside", "Highlight", {drawQuad(10, 10), drawQuad(-100, 10)}, 1},
      {"an Underline paints nothing", "Underline", {drawQuad(10, 10)}, 0},
      {"a StrikeOut paints nothing", "StrikeOut", {drawQuad(10, 10)}, 0},
      {"no paths", "Highlight", {}, 0},
      {"a point that is not a number",
       "Highlight",
       {{{10, 10}, {50, 10}, {10, std::numeric_limits<double>::quiet_NaN()}, {50, 30}}},
       0},
  };
  for (const Case &c : cases) {
    auto a = drawHighlight(c.paths, c.type);
    EXPECT_EQ(drawFills(*a, tile), c.fills) << c.what;
  }
  auto colourless = drawHighlight({drawQuad(10, 10)});
  colourless->setBorderColor(std::nullopt);
  EXPECT_EQ(drawFills(*colourless, tile), 0) << "no colour, nothing to paint";
  // Here setPathList is never called, which differs from the "no paths" case, where a list is set
  // but empty. Both must paint nothing.
  auto none = annotation("Highlight");
  EXPECT_EQ(drawFills(*none, tile), 0) << "no path list";
}

TEST(AnnotationDraw, MovingPaths) {
  const LMAnnotation::PathList four = {{{0, 0}, {10, 10}, {20, 20}, {30, 30}}};
  auto square = annotation("Square");
  // A square is defined by two corners, so just the first two of the four points are moved and
  // kept: (0,0) becomes (5,-1) and (10,10) becomes (15,9).
  EXPECT_EQ(square->moveEndPathList({5, -1}, four), (LMAnnotation::PathList{{{5, -1}, {15, 9}}}));
  auto ink = annotation("Ink");
  // Ink keeps all its points and the split into strokes; the offset is added to each point of both
  // paths.
  EXPECT_EQ(ink->moveEndPathList({1, 2}, {{{0, 0}, {1, 1}, {2, 2}}, {{3, 3}}}),
            (LMAnnotation::PathList{{{1, 2}, {2, 3}, {3, 4}}, {{4, 5}}}));
  ink->setLocked(true);
  // A refused move answers nullopt rather than the unmoved paths, so a caller can tell "not
  // allowed" from a move by zero.
  EXPECT_EQ(ink->moveEndPathList({1, 2}, four), std::nullopt);
  auto typewriter = annotation("FreeText");
  typewriter->setTypeWriter(true);
  EXPECT_EQ(typewriter->moveEndPathList({1, 2}, four), std::nullopt);
  EXPECT_EQ(annotation("Highlight")->moveEndPathList({1, 2}, four), std::nullopt) << "text markup stays on its text";
  // With fewer than two points the square moves what it has instead of reading past the end of the
  // path.
  EXPECT_EQ(square->moveEndPathList({1, 1}, {{{7, 7}}}), (LMAnnotation::PathList{{{8, 8}}})) << "a short path";
}

TEST(AnnotationDraw, DistancesLabelsAndSizes) {
  auto line = annotation("Line");
  line->setPathList(LMAnnotation::PathList{{{0, 0}, {3, 4}, {100, 100}}});
  // The distance runs from the first point to the second: a 3-4-5 triangle gives 5, and the third
  // point at (100, 100) adds nothing. With no path list, or a single point, the answer is 0.
  EXPECT_DOUBLE_EQ(line->lineDistance(), 5);
  EXPECT_EQ(annotation("Line")->lineDistance(), 0);
  line->setPathList(LMAnnotation::PathList{{{1, 1}}});
  EXPECT_EQ(line->lineDistance(), 0);

  auto measure = annotation("Measure");
  measure->setMeasureUnit("cm");
  // The label is the product of the two arguments with two decimals, 2 × 10.005 = 20.01, then a
  // space and the unit. The space stays even when the unit is empty.
  EXPECT_EQ(measure->measureText(2, 10.005), "20.01 cm");
  measure->setMeasureUnit("");
  EXPECT_EQ(measure->measureText(2, 10.005), "20.01 ");
  measure->setIsStandard(true);
  measure->setStandardValue(7.5);
  measure->setMeasureUnit("mm");
  EXPECT_EQ(measure->measureText(2, 10.005), "7.50 mm") << "the reference ignores both arguments";

  auto stamp = annotation("Stamp");
  stamp->setImageWidth(100);
  stamp->setImageHeight(50);
  // Four bytes per pixel: 100 × 50 × 4 = 20000. The larger stamp gives 2^20 × 2^20 × 4 = 2^42, so
  // the product has to be widened before multiplying; 32-bit arithmetic would lose it.
  EXPECT_EQ(stamp->imageSize(), 20000);
  stamp->setImageWidth(1 << 20);
  stamp->setImageHeight(1 << 20);
  EXPECT_EQ(stamp->imageSize(), 4LL << 40) << "no overflow";
}

// A document whose cache folder the test can set at will. It starts out unset, which stands for a
// document without a cache.
class DrawCacheDocument : public FakeDocument {
public:
  std::optional<std::string> pathAnnotationCache() const override { return cache; }
  std::optional<std::string> cache;
};

// Answers the area queries with fixed results and remembers the annotation it was asked about, so
// a test can tell that the call reached the page with the right argument.
class DrawAreaPage : public zztest::FakePage {
public:
  using FakePage::FakePage;
  std::optional<std::string> getAreaTextAnnotation(const std::shared_ptr<LMAnnotation> &a) override {
    asked = a;
    return std::string("under it");
  }
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>>
  getAreaAnnotations(const std::shared_ptr<LMAnnotation> &a) override {
    asked = a;
    return std::vector<std::shared_ptr<LMAnnotation>>{a};
  }
  std::shared_ptr<LMAnnotation> asked;
};

TEST(AnnotationDraw, CachePathAndAreaQueriesGoThroughThePage) {
  auto doc = std::make_shared<DrawCacheDocument>();
  auto page = std::make_shared<DrawAreaPage>(doc, 2);
  // Page 1 fills the first slot so that page number 2 sits in second place, keeping the list in
  // page order.
  doc->pages = {std::make_shared<zztest::FakePage>(doc, 1), page};
  auto a = annotation("Square", page, 17);
  EXPECT_EQ(a->pathImage(), std::nullopt) << "no cache folder";
  doc->cache = "/cache/annots";
  // The file name is the page number, a dash and the annotation's number: page 2 and annotation 17
  // give 2-17.png. The folder was set after the first call, so the path has to be worked out on
  // each call and the earlier nullopt not kept.
  EXPECT_EQ(a->pathImage(), "/cache/annots/2-17.png");
  EXPECT_EQ(a->getAreaText(), "under it");
  EXPECT_EQ(page->asked, a);
  auto inside = a->getAreaAnnotations();
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->size(), 1u);
  auto alone = annotation("Square");
  // Without a page there is nobody to ask and no page number to build a name from, so all three
  // calls answer nullopt.
  EXPECT_EQ(alone->getAreaText(), std::nullopt);
  EXPECT_EQ(alone->getAreaAnnotations(), std::nullopt);
  EXPECT_EQ(alone->pathImage(), std::nullopt);
}

TEST(AnnotationDraw, MarkupParamMakesTheAnnotationAgain) {
  auto doc = fakeDocument(3);
  // The annotation is tied to a page because the record takes its page number from there; no
  // setter below supplies it.
  auto a = annotation("Highlight", doc->page(3), 12);
  a->setNm(std::string("h-1"));
  a->setSubject("subject");
  a->setAuthor("me");
  a->setName("icon");
  a->setContents(std::string("note"));
  a->setOpacity(0.5);
  a->setBorderColor(plat::Color::rgb(1, 1, 0));
  a->setBorderStyle(6);
  a->setBorderWidth(2);
  a->setBorderEffectIntensity(1);
  a->setLineDashPattern({3, 1});
  a->setFontSize(11);
  a->setFontColor(plat::Color::rgb(0, 0, 1));
  a->setQuadding(2);
  a->setHead("Circle");
  a->setTail("OpenArrow");
  a->setBounds({1, 2, 3, 4});
  a->setPathList(LMAnnotation::PathList{drawQuad(1, 2)});
  a->setUserProperties({{"k", plat::Value::int32(4)}});
  std::shared_ptr<LMMarkupAnnotationParam> p = a->markupParam();
  EXPECT_EQ(p->type(), "Highlight");
  EXPECT_EQ(p->pageNo(), 3);
  EXPECT_EQ(p->frame(), (plat::Rect{1, 2, 3, 4}));
  EXPECT_EQ(p->nm(), "h-1");
  EXPECT_EQ(p->subject(), "subject");
  EXPECT_EQ(p->author(), "me");
  EXPECT_EQ(p->name(), "icon");
  EXPECT_EQ(p->contents(), "note");
  EXPECT_EQ(p->opacity(), 0.5);
  EXPECT_EQ(p->borderColor(), plat::Color::rgb(1, 1, 0));
  EXPECT_EQ(p->borderStyle(), 6);
  EXPECT_EQ(p->borderWidth(), 2);
  EXPECT_EQ(p->borderEffectIntensity(), 1);
  EXPECT_EQ(p->lineDashPattern(), (std::vector<double>{3, 1}));
  EXPECT_EQ(p->fillColor(), std::nullopt) << "the stored fill colour, not the getter's clear";
  EXPECT_EQ(p->fontSize(), 11);
  // Two properties change name on the way into the record: the font colour becomes the text
  // colour, and quadding becomes the text alignment.
  EXPECT_EQ(p->textColor(), plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(p->textAlignment(), 2);
  EXPECT_EQ(p->head(), "Circle");
  EXPECT_EQ(p->tail(), "OpenArrow");
  ASSERT_EQ(p->paths().size(), 1u);
  EXPECT_EQ(p->paths()[0], drawQuad(1, 2));
  EXPECT_EQ(p->userProperties().at("k"), plat::Value::int32(4));
  EXPECT_EQ(p->image(), nullptr);

  // Made again from the record: the same kind, geometry and style.
  auto again = LMAnnotation::makeWithParam(p);
  // The rebuilt annotation is compared with the original, not with literals, so a value lost in
  // either direction shows up here.
  EXPECT_EQ(again->type(), "Highlight");
  EXPECT_EQ(again->pathList(), a->pathList());
  EXPECT_EQ(again->borderColor(), a->borderColor());
  EXPECT_EQ(again->getBounds(), a->getBounds());

  auto typewriter = annotation("FreeText");
  typewriter->setTypeWriter(true);
  typewriter->setBorderColor(plat::Color::rgb(1, 0, 0));
  // Border and fill are recorded differently. The typewriter's red border is stored, yet the
  // record gets the clear colour its getter reports; the fill colour goes in as stored, which is
  // why an unset one is nullopt above.
  EXPECT_EQ(typewriter->markupParam()->borderColor(), plat::Color::clear()) << "as the getter answers it";
  EXPECT_TRUE(typewriter->markupParam()->typeWriter());

  auto stamp = annotation("Stamp");
  auto picture = std::make_shared<LMImage>(2, 2, 8, 32);
  picture->createImage();
  stamp->setImage(picture);
  ASSERT_NE(stamp->markupParam()->image(), nullptr);
  EXPECT_EQ(stamp->markupParam()->image()->pixelWidth(), 2);
}

} // namespace
