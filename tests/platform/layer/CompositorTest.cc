// The compositor's pixels, worked out by hand: scenes of axis-aligned
// rectangles and quarter turns, checked well inside each area at scale 1 and 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PlatformFixture.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/RecordingContext.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/TextLayer.h"

using namespace plat;

namespace {

// Builds small layer trees on a white root, renders them and compares single pixels with colours
// worked out by hand. The helpers make the root, coloured boxes and a stroked line; expectPixels
// then snapshots a tree at scales 1 and 2 and reads each Probe in points, so one list of probes
// serves both. Probes keep away from edges, where smoothing would mix colours. Blended results are
// judged by their green channel, because red over white changes only green and blue. Snapshots
// show running animations, while renderInContext draws the model. The constants hold alpha, red,
// green and blue from the high byte down.
constexpr std::uint32_t white = 0xffffffff, red = 0xffff0000, blue = 0xff0000ff, black = 0xff000000;

// The anchor at the top left puts the root's origin at the image's origin, so points in the root
// are points in the image. The opaque background gives every uncovered pixel a known colour.
std::shared_ptr<Layer> whiteRoot(double w = 100, double h = 100) {
  auto root = Layer::create();
  root->setAnchorPoint({0, 0});
  root->setBounds({0, 0, w, h});
  root->setBackgroundColor(Color::white());
  return root;
}

std::shared_ptr<Layer> box(Rect frame, const Color &c) {
  auto l = Layer::create();
  l->setFrame(frame);
  l->setBackgroundColor(c);
  return l;
}

// The pixel under a point, at the image's scale.
std::uint32_t at(const Image &image, double x, double y) {
  // At scale 2 the point (50, 32) is pixel (100, 64). Nothing is clamped, so the point has to lie
  // inside the image.
  return image.pixel(int(std::floor(x * image.scale())), int(std::floor(y * image.scale())));
}

// For red over white this measures how much white still shows: 0 under opaque red, about 128 under
// half red, 255 with none.
int green(std::uint32_t p) { return (p >> 8) & 0xff; }

struct Probe {
  Point p;
  std::uint32_t colour;
};

// A failed assertion leaves just this helper; the calling test carries on with its next statement.
void expectPixels(Layer &root, Size size, std::initializer_list<Probe> probes) {
  for (double scale : {1.0, 2.0}) {
    ImageRef image = Compositor::snapshot(root, size, scale);
    ASSERT_TRUE(image);
    for (const Probe &probe : probes) {
      EXPECT_EQ(at(*image, probe.p.x, probe.p.y), probe.colour)
          << "at (" << probe.p.x << ", " << probe.p.y << ") scale " << scale;
    }
  }
}

class CompositorTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform;
};

TEST_F(CompositorTest, RotationTurnsAboutTheAnchor) {
  // 40 × 20 at (50, 50), a quarter turn: about its centre it stands 20 × 40
  // over x 40..60, y 30..70; about its top left it hangs from (50, 50) to the left.
  {
    auto root = whiteRoot();
    auto bar = box({30, 40, 40, 20}, Color::rgb(1, 0, 0));
    // The anchor is left at its default, the centre, which for this frame is (50, 50).
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    root->addSublayer(bar);
    expectPixels(*root, {100, 100}, {{{50, 32}, red}, {{45, 68}, red}, {{35, 50}, white}, {{65, 50}, white}});
  }
  {
    auto root = whiteRoot();
    auto bar = box({50, 50, 40, 20}, Color::rgb(1, 0, 0));
    bar->setAnchorPoint({0, 0});
    // The position names where the anchor sits. With the anchor moved to the top left, it has to
    // be set again to put that corner at (50, 50).
    bar->setPosition({50, 50});
    // With y pointing down, a positive quarter turn sends the x axis down and the y axis left: the
    // bar covers x 30..50 and y 50..90.
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    root->addSublayer(bar);
    expectPixels(*root, {100, 100}, {{{40, 70}, red}, {{32, 88}, red}, {{70, 60}, white}, {{40, 45}, white}});
  }
}

TEST_F(CompositorTest, AMaskUnderARotatedParentTurnsWithIt) {
  // The parent (60 × 60 about (50, 50)) turns a quarter; its child is red all
  // over and masked to its left half, which the turn brings to the top.
  auto root = whiteRoot();
  auto parent = Layer::create();
  parent->setFrame({20, 20, 60, 60});
  // Set after the frame, so the frame describes the parent before it turns.
  parent->setTransform(AffineTransform::rotation(M_PI / 2));
  auto child = box({0, 0, 60, 60}, Color::rgb(1, 0, 0));
  // The mask lies in the child's coordinates and only its alpha counts, so black lets the red
  // through unchanged. Its x 0..30 ends up at y 20..50 of the root.
  auto mask = box({0, 0, 30, 60}, Color::black());
  child->setMask(mask);
  parent->addSublayer(child);
  root->addSublayer(parent);
  expectPixels(*root, {100, 100},
               {{{50, 35}, red}, {{25, 25}, red}, {{75, 45}, red}, {{50, 65}, white}, {{75, 75}, white}});
  // Half the mask's alpha lets half the red through.
  mask->setBackgroundColor(Color::gray(0, 0.5));
  ImageRef image = Compositor::snapshot(*root, {100, 100}, 1);
  // Red stays full because both the layer and the white beneath have it; the share of white shows
  // in green.
  EXPECT_EQ(at(*image, 50, 35) >> 16 & 0xff, 0xffu);
  EXPECT_NEAR(green(at(*image, 50, 35)), 128, 1);
}

TEST_F(CompositorTest, GroupOpacityDoesNotDarkenOverlaps) {
  auto root = whiteRoot();
  auto group = Layer::create();
  group->setFrame({0, 0, 100, 100});
  // The group is put together first and then faded as one, so two opaque reds still make one red
  // where they overlap.
  group->setOpacity(0.5f);
  auto a = box({10, 10, 40, 40}, Color::rgb(1, 0, 0)), b = box({30, 30, 40, 40}, Color::rgb(1, 0, 0));
  group->addSublayer(a);
  group->addSublayer(b);
  root->addSublayer(group);
  for (double scale : {1.0, 2.0}) {
    ImageRef image = Compositor::snapshot(*root, {100, 100}, scale);
    std::uint32_t single = at(*image, 20, 20), overlap = at(*image, 40, 40);
    EXPECT_EQ(single, overlap);
    EXPECT_EQ(single >> 16 & 0xff, 0xffu);
    EXPECT_NEAR(green(single), 128, 1); // half red over white
    EXPECT_EQ(at(*image, 80, 20), white);
  }
  // Each child at half instead: the overlap is darker, a quarter of white left.
  group->setOpacity(1);
  // Faded one by one, each box halves the white beneath it: 255 × 0.5 × 0.5 is about 64.
  a->setOpacity(0.5f);
  b->setOpacity(0.5f);
  ImageRef image = Compositor::snapshot(*root, {100, 100}, 1);
  EXPECT_NEAR(green(at(*image, 40, 40)), 64, 1);
}

TEST_F(CompositorTest, ShapeFillRules) {
  const struct {
    FillRule rule;
    // The centre lies inside both rectangles. Its winding count is 2, which is filled under
    // non-zero and left empty under even-odd.
    std::uint32_t centre;
  } cases[] = {{FillRule::EvenOdd, white}, {FillRule::NonZero, blue}};
  for (const auto &c : cases) {
    auto root = whiteRoot();
    auto shape = ShapeLayer::create();
    shape->setFrame({0, 0, 100, 100});
    Path p;
    p.addRect({10, 10, 80, 80});
    p.addRect({30, 30, 40, 40}); // the same direction: a hole only even-odd
    shape->setPath(p);
    shape->setFillRule(c.rule);
    shape->setFillColor(Color::rgb(0, 0, 1));
    root->addSublayer(shape);
    expectPixels(*root, {100, 100}, {{{20, 20}, blue}, {{50, 50}, c.centre}, {{5, 5}, white}});
  }
}

// A horizontal black line along y = 50, 4 wide, butt caps.
std::shared_ptr<ShapeLayer> line(Layer &root) {
  auto shape = ShapeLayer::create();
  // The frame starts at the root's origin, so the path's coordinates are also the root's.
  shape->setFrame({0, 0, 100, 100});
  Path p;
  p.moveTo({0, 50});
  p.lineTo({100, 50});
  shape->setPath(p);
  // No fill colour turns the fill off, leaving just the stroke, which covers y 48..52.
  shape->setFillColor(std::nullopt);
  shape->setStrokeColor(Color::black());
  shape->setLineWidth(4);
  root.addSublayer(shape);
  return shape;
}

TEST_F(CompositorTest, DashesStartAtTheirPhase) {
  {
    auto root = whiteRoot();
    auto shape = line(*root);
    shape->setLineDashPattern({10, 10});
    shape->setLineDashPhase(5); // on 0..5, off 5..15, on 15..25 …
    expectPixels(*root, {100, 100},
                 {{{2, 50}, black}, {{10, 50}, white}, {{20, 50}, black}, {{30, 50}, white}, {{40, 50}, black}});
  }
  {
    auto root = whiteRoot();
    auto shape = line(*root);
    // With the phase left alone the pattern starts with a whole dash: on 0..10, off 10..20, on
    // 20..30.
    shape->setLineDashPattern({10, 10});
    expectPixels(*root, {100, 100}, {{{2, 50}, black}, {{12, 50}, white}, {{22, 50}, black}});
  }
}

TEST_F(CompositorTest, StrokeStartAndEndKeepAShareOfTheLength) {
  // The line is 100 long, so the shares read directly as x: 0.2 to 0.8 keeps 20..80, which holds
  // both probes. Equal start and end keep nothing.
  const struct {
    double start, end;
    std::uint32_t at25, at75;
  } cases[] = {{0, 0.5, black, white}, {0.5, 1, white, black}, {0.2, 0.8, black, black}, {0.4, 0.4, white, white}};
  for (const auto &c : cases) {
    auto root = whiteRoot();
    auto shape = line(*root);
    shape->setStrokeStart(c.start);
    shape->setStrokeEnd(c.end);
    expectPixels(*root, {100, 100}, {{{25, 50}, c.at25}, {{75, 50}, c.at75}});
  }
  // The dashes stay where they lie on the whole line: from 25 the stroke
  // shows the end of the dash at 20..30, then the one at 40..50.
  auto root = whiteRoot();
  auto shape = line(*root);
  shape->setLineDashPattern({10, 10});
  // The point at 22 lies in a dash of the whole line but before the start at 25, so it stays
  // white. A pattern restarted at 25 would instead colour 35 differently from the gap expected
  // there.
  shape->setStrokeStart(0.25);
  expectPixels(*root, {100, 100}, {{{22, 50}, white}, {{27, 50}, black}, {{35, 50}, white}, {{45, 50}, black}});
}

TEST_F(CompositorTest, ContentsFollowTheirGravity) {
  // Twice as wide as high, so that stretching to the square layer and keeping the proportions give
  // different pictures.
  auto ctx = BitmapContext::create({20, 10}, true, 1);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->fillRect({0, 0, 20, 10});
  ImageRef image = ctx->makeImage();
  const struct {
    ContentsGravity gravity;
    std::uint32_t top, middle, corner;
  } cases[] = {
      {ContentsGravity::Resize, red, red, red},           // stretched over 40 × 40
      {ContentsGravity::ResizeAspect, white, red, white}, // 40 × 20 across the middle
      {ContentsGravity::Center, white, red, white},       // 20 × 10 at (10, 15)
      {ContentsGravity::TopLeft, red, white, red},        // 20 × 10 at the origin
  };
  for (const auto &c : cases) {
    auto root = whiteRoot(40, 40);
    auto layer = Layer::create();
    layer->setFrame({0, 0, 40, 40});
    layer->setContents(image);
    layer->setContentsGravity(c.gravity);
    root->addSublayer(layer);
    // (10, 5) lies above the band that ResizeAspect fills at y 10..30 but inside the image placed
    // at the top left. (20, 20) lies outside that last one.
    expectPixels(*root, {40, 40}, {{{10, 5}, c.top}, {{20, 20}, c.middle}, {{2, 2}, c.corner}});
  }
}

TEST_F(CompositorTest, BackgroundBorderAndBoundsToFrameScale) {
  auto root = whiteRoot();
  // Bounds of 10 shown at 40: a sublayer at 5..10 lands at 20..40.
  auto zoomed = Layer::create();
  zoomed->setAnchorPoint({0, 0});
  zoomed->setBounds({0, 0, 10, 10});
  // Changes the frame's size while the bounds stay at 10, so everything inside is shown four times
  // as large.
  zoomed->setFrameSize(Size{40, 40});
  zoomed->addSublayer(box({5, 5, 5, 5}, Color::rgb(1, 0, 0)));
  root->addSublayer(zoomed);
  auto framed = box({50, 50, 40, 40}, Color::white());
  // The border lies inside the frame: on the left it covers x 50..54 and at the bottom y 86..90.
  framed->setBorderWidth(4);
  framed->setBorderColor(Color::rgb(0, 0, 1));
  root->addSublayer(framed);
  expectPixels(*root, {100, 100},
               {{{30, 30}, red}, {{18, 18}, white}, {{51, 70}, blue}, {{70, 88}, blue}, {{70, 70}, white}});
}

TEST_F(CompositorTest, MasksToBoundsClipsSublayers) {
  auto root = whiteRoot();
  auto clip = Layer::create();
  clip->setFrame({20, 20, 20, 20});
  // In the root this box covers 30..70, well past the clip's 20..40.
  clip->addSublayer(box({10, 10, 40, 40}, Color::rgb(1, 0, 0)));
  root->addSublayer(clip);
  // Without the clipping flag a sublayer shows beyond its superlayer's bounds.
  expectPixels(*root, {100, 100}, {{{35, 35}, red}, {{50, 50}, red}});
  clip->setMasksToBounds(true);
  expectPixels(*root, {100, 100}, {{{35, 35}, red}, {{50, 50}, white}});
}

TEST_F(CompositorTest, TheTopPassDrawsOnlyItsLayersThroughTheirSuperlayers) {
  // A clip at (20, 20, 40, 40) holds a red box and a blue layer drawn in the
  // top pass; the blue layer reaches past the clip.
  auto root = whiteRoot();
  auto clip = Layer::create();
  clip->setFrame({20, 20, 40, 40});
  clip->setMasksToBounds(true);
  clip->addSublayer(box({0, 0, 40, 40}, Color::rgb(1, 0, 0)));
  auto top = box({10, 10, 60, 60}, Color::rgb(0, 0, 1));
  top->setDrawnInTopPass(true);
  // In the root the blue layer covers 30..90, of which the clip's 20..60 leaves 30..60.
  clip->addSublayer(top);
  root->addSublayer(clip);
  EXPECT_TRUE(Compositor::hasTopPass(*root));
  // Hiding the superlayer hides its top-pass layers too, so the tree then has nothing for that
  // pass.
  clip->setHidden(true);
  EXPECT_FALSE(Compositor::hasTopPass(*root));
  clip->setHidden(false);
  // The bitmap starts clear and has alpha, so a pixel the pass leaves alone reads as 0.
  auto render = [&](Compositor::Pass pass, double scale) {
    auto ctx = BitmapContext::create({100, 100}, false, scale);
    // Drawn contents are brought up to date before rendering, at the same scale as the bitmap.
    Compositor::display(*root, scale);
    Compositor::render(*root, *ctx, 0, pass);
    return ctx->makeImage();
  };
  for (double scale : {1.0, 2.0}) {
    ImageRef below = render(Compositor::Pass::BelowTop, scale), above = render(Compositor::Pass::Top, scale),
             all = render(Compositor::Pass::All, scale);
    ASSERT_TRUE(below && above && all);
    EXPECT_EQ(at(*below, 25, 25), red);
    // The blue layer belongs here in the full picture; the lower pass leaves it out and shows the
    // box beneath.
    EXPECT_EQ(at(*below, 40, 40), red);
    EXPECT_EQ(at(*below, 10, 10), white);
    EXPECT_EQ(at(*above, 25, 25), 0u); // neither the clip's box nor the root's background
    EXPECT_EQ(at(*above, 40, 40), blue);
    // Inside the blue layer but outside the clip: the top pass skips its superlayers' drawing yet
    // keeps their clipping.
    EXPECT_EQ(at(*above, 70, 70), 0u); // clipped by its superlayer
    EXPECT_EQ(at(*above, 10, 10), 0u);
    EXPECT_EQ(at(*all, 40, 40), blue);
    EXPECT_EQ(at(*all, 70, 70), white);
  }
}

// Records how it was called as well as drawing, so the tests can count redraws and check the
// context they came with.
class FillDelegate : public LayerDelegate {
public:
  int draws = 0;
  double lastScale = 0;
  bool wasCurrent = false;
  void drawLayer(Layer &layer, GraphicsContext &ctx) override {
    ++draws;
    wasCurrent = GraphicsContext::current() == &ctx;
    // Holds only while the layer draws into a bitmap, as it does for a backing image; with another
    // kind of context the cast would be wrong.
    lastScale = static_cast<BitmapContext &>(ctx).scale();
    ctx.setFillColor(Color::rgb(1, 0, 0));
    // Drawing is in the layer's own coordinates, so the bounds cover the whole backing image.
    ctx.fillRect(layer.bounds());
  }
};

TEST_F(CompositorTest, TheDisplayPassDrawsMarkedLayersOnceAtTheirDeviceScale) {
  auto root = whiteRoot();
  auto delegate = std::make_shared<FillDelegate>();
  auto drawn = Layer::create();
  drawn->setFrame({10, 10, 20, 20});
  drawn->setDelegate(delegate);
  root->addSublayer(drawn);
  // Without drawsContent no backing image is drawn.
  ImageRef image = Compositor::snapshot(*root, {100, 100}, 2);
  // A delegate alone is not enough to have a layer drawn.
  EXPECT_EQ(delegate->draws, 0);
  EXPECT_EQ(at(*image, 20, 20), white);

  drawn->setDrawsContent(true);
  // Grows the layer about its centre (20, 20) from 20 to 30 points a side, so the probe there
  // stays inside.
  drawn->setTransform(AffineTransform::scaling(1.5, 1.5));
  image = Compositor::snapshot(*root, {100, 100}, 2);
  EXPECT_EQ(delegate->draws, 1);
  EXPECT_TRUE(delegate->wasCurrent);
  EXPECT_EQ(delegate->lastScale, 3); // device scale 2 times the layer's 1.5
  EXPECT_EQ(at(*image, 20, 20), red);
  // The context is current just for the delegate's call and is taken away afterwards.
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  // Nothing changed, so the earlier image is used again and the count stays at 1.
  Compositor::snapshot(*root, {100, 100}, 2);
  EXPECT_EQ(delegate->draws, 1);
  drawn->setNeedsDisplay();
  Compositor::snapshot(*root, {100, 100}, 2);
  EXPECT_EQ(delegate->draws, 2);
  // Contents replace what was drawn, until the next display.
  drawn->setContents(nullptr);
  EXPECT_EQ(drawn->backingImage(), nullptr);
}

TEST_F(CompositorTest, TextLayersDrawTheirStringIntoTheirBackingImage) {
  auto root = whiteRoot(200, 60);
  auto text = TextLayer::create();
  text->setFrame({0, 0, 200, 60});
  text->setString("MMMM");
  text->setFont(Font("sans-serif", 10));
  // Set after the font, whose own size is 10: the layer's font size is the one meant to count.
  text->setFontSize(40);
  text->setForegroundColor(Color::black());
  // A scale set on the layer decides the backing image's scale, even though the snapshot below is
  // taken at 1.
  text->setContentsScale(3);
  root->addSublayer(text);
  ImageRef image = Compositor::snapshot(*root, {200, 60}, 1);
  EXPECT_EQ(text->backingImage()->scale(), 3);
  // Dark ink in the left part of the first line, none at the far right.
  int ink = 0;
  for (int y = 0; y < 50; ++y) {
    // Adds one for each pixel darker than half, so the total does not hang on the exact shape of
    // the letters.
    for (int x = 0; x < 120; ++x) ink += green(image->pixel(x, y)) < 128;
    EXPECT_EQ(image->pixel(195, y), white);
  }
  EXPECT_GT(ink, 500);
  // Centred, the ink moves right: none in the first 20 points.
  text->setAlignmentMode(TextLayer::Alignment::Center);
  image = Compositor::snapshot(*root, {200, 60}, 1);
  for (int y = 0; y < 60; ++y) EXPECT_EQ(image->pixel(10, y), white);
}

TEST_F(CompositorTest, RenderInContextDrawsTheModelInTheLayersOwnCoordinates) {
  auto layer = box({60, 60, 20, 20}, Color::rgb(1, 0, 0));
  // Neither this transform nor the frame's offset may show, since the layer is drawn in its own
  // coordinates: 20 points at scale 2 fill the bitmap's 40 pixels.
  layer->setTransform(AffineTransform::scaling(3, 3));
  BasicAnimation fade("opacity");
  // Holds the presented opacity at 0, so red pixels prove that the model was drawn.
  fade.setFromValue(0.0);
  fade.setToValue(0.0);
  fade.setDuration(10);
  layer->addAnimation(fade, "fade");
  auto ctx = BitmapContext::create({20, 20}, false, 2);
  Compositor::renderInContext(*layer, *ctx);
  EXPECT_EQ(ctx->pixel(5, 5), red);
  // The last pixel each way, so the layer fills the bitmap right to its corner.
  EXPECT_EQ(ctx->pixel(39, 39), red);
  // Without Cairo groups the opacity goes into each drawing's alpha.
  layer->setOpacity(0.5f);
  RecordingContext recording({0, 0, 20, 20});
  Compositor::renderInContext(*layer, recording);
  auto fill = std::find_if(recording.calls().begin(), recording.calls().end(),
                           [](const RecordedCall &c) { return c.name == "fill"; });
  // Stops the test before the iterator is used when no fill was recorded.
  ASSERT_NE(fill, recording.calls().end());
  EXPECT_DOUBLE_EQ(fill->state.alpha, 0.5);
}

TEST_F(CompositorTest, SnapshotsShowTheAnimationAtTheClocksTime) {
  auto root = whiteRoot();
  auto moving = box({0, 0, 20, 20}, Color::rgb(1, 0, 0));
  root->addSublayer(moving);
  BasicAnimation slide("position");
  // The position is the box's centre, so this is where its frame already puts it.
  slide.setFromValue(Point{10, 10});
  slide.setToValue(Point{90, 10});
  slide.setDuration(1);
  moving->addAnimation(slide, "slide");
  // Half way the centre is at x 50 and the box covers 40..60, leaving its first place white. The
  // snapshot is given no time and takes it from the clock.
  Platform::virtualMainLoop()->advanceBy(0.5);
  ImageRef image = Compositor::snapshot(*root, {100, 100}, 1);
  EXPECT_EQ(at(*image, 50, 10), red);
  EXPECT_EQ(at(*image, 10, 10), white);
}

} // namespace
