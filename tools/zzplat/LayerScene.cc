/*
 * Builds a fixed tree of layers that exercises transforms, masks, group opacity, shapes,
 * animations, tiling and text. makeLayerScene creates the root and passes it to one helper after
 * another, each of which places its own part at fixed coordinates and adds it as a sublayer. The
 * tiles helper also records its layer and delegate in the returned scene. That delegate is the one
 * part with drawing code of its own, called when the tiled layer needs content. The stroke and
 * frame helpers attach animations, so what they show depends on the time of rendering.
 */
#include "LayerScene.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/TextLayer.h"

namespace zzplat {

namespace {

constexpr double pi = 3.14159265358979323846;

using plat::Color;
using plat::Layer;
using plat::Path;
using plat::Rect;
using plat::ShapeLayer;

std::shared_ptr<Layer> box(Rect frame, const Color &c) {
  auto l = Layer::create();
  l->setFrame(frame);
  l->setBackgroundColor(c);
  return l;
}

// A bar turned by 30 degrees about a point a fifth of the way along it, with
// a dot where the anchor sits.
void rotation(Layer &root) {
  auto bar = box({20, 20, 120, 26}, Color::rgb(0.85, 0.2, 0.15));
  // The anchor lies 0.2 * 120 = 24 along and 0.5 * 26 = 13 down the bar. Putting it at (44, 60)
  // moves the unturned bar's origin to (20, 47), so the frame's y of 20 no longer counts and only
  // its size remains.
  bar->setAnchorPoint({0.2, 0.5});
  bar->setPosition({44, 60});
  bar->setTransform(plat::AffineTransform::rotation(pi / 6));
  bar->setCornerRadius(6);
  root.addSublayer(bar);
  // Centred on the bar's position: 41 + 3 = 44 and 57 + 3 = 60. Move both together, or the dot no
  // longer marks the pivot.
  root.addSublayer(box({41, 57, 6, 6}, Color::black()));
}

// Three stripes in a parent turned by -20 degrees, masked to an ellipse.
void maskedStripes(Layer &root) {
  auto parent = Layer::create();
  parent->setFrame({160, 20, 130, 100});
  parent->setTransform(plat::AffineTransform::rotation(-pi / 9));
  parent->setBorderWidth(1);
  parent->setBorderColor(Color::gray(0.5));
  auto stripes = Layer::create();
  stripes->setFrame({0, 0, 130, 100});
  const Color colours[] = {Color::rgb(0.9, 0.7, 0.1), Color::rgb(0.2, 0.6, 0.9), Color::rgb(0.5, 0.2, 0.7)};
  // The floating-point thirds start at 0, 33.3 and 66.7, so the stripes fill the height of 100
  // without a gap.
  for (int i = 0; i < 3; ++i) stripes->addSublayer(box({0, i * 100.0 / 3, 130, 100.0 / 3}, colours[i]));
  auto mask = ShapeLayer::create();
  mask->setFrame({0, 0, 130, 100});
  Path ellipse;
  ellipse.addEllipse({10, 5, 110, 90});
  mask->setPath(ellipse);
  // The mask belongs to the stripes and not to the parent, so the parent's border stays whole
  // around the ellipse.
  stripes->setMask(mask);
  parent->addSublayer(stripes);
  root.addSublayer(parent);
}

// Two overlapping squares in a group at 0.6: the overlap is not darker.
void groupOpacity(Layer &root) {
  auto group = Layer::create();
  group->setFrame({320, 20, 140, 100});
  // Set on the group and not on the squares: they are first combined at full strength, so where
  // they overlap, from (50, 20) to (80, 80), only the green one shows through at 0.6.
  group->setOpacity(0.6f);
  group->addSublayer(box({0, 0, 80, 80}, Color::rgb(0.1, 0.3, 0.9)));
  group->addSublayer(box({50, 20, 80, 80}, Color::rgb(0.1, 0.7, 0.3)));
  root.addSublayer(group);
}

void ring(Layer &root) {
  auto shape = ShapeLayer::create();
  shape->setFrame({20, 140, 100, 100});
  Path p;
  p.addEllipse({0, 0, 100, 100});
  p.addEllipse({25, 25, 50, 50});
  shape->setPath(p);
  // The centre lies inside both ellipses, an even count, and stays empty; a point 10 in from the
  // left edge at mid height lies inside one and is filled. The band is 25 wide.
  shape->setFillRule(plat::FillRule::EvenOdd);
  shape->setFillColor(Color::rgb(0.95, 0.5, 0.1));
  root.addSublayer(shape);
}

void dashes(Layer &root) {
  auto shape = ShapeLayer::create();
  shape->setFrame({140, 150, 120, 80});
  Path p;
  // Inset by 4 so that the outer half of the stroke, 1.5 wide, stays within the 120 by 80 frame.
  p.addRoundedRect({4, 4, 112, 72}, 14, 14);
  shape->setPath(p);
  shape->setFillColor(std::nullopt);
  shape->setStrokeColor(Color::rgb(0.5, 0.1, 0.6));
  shape->setLineWidth(3);
  shape->setLineDashPattern({12, 6});
  // Starts 4 into the pattern, so the first dash is 12 - 4 = 8 long before the first gap of 6.
  shape->setLineDashPhase(4);
  root.addSublayer(shape);
}

// A circle drawn out over two seconds.
void strokeEnd(Layer &root) {
  auto shape = ShapeLayer::create();
  shape->setFrame({280, 150, 80, 80});
  Path p;
  // A full turn, from -pi/2 to 3pi/2. Radius 34 plus half the line width of 8 reaches 38, inside
  // the 40 available from the centre.
  p.addArc({40, 40}, 34, -pi / 2, 3 * pi / 2, false);
  shape->setPath(p);
  shape->setFillColor(std::nullopt);
  shape->setStrokeColor(Color::rgb(0.1, 0.5, 0.2));
  shape->setLineWidth(8);
  shape->setLineCap(plat::LineCap::Round);
  plat::BasicAnimation draw("strokeEnd");
  draw.setFromValue(0.0);
  draw.setToValue(1.0);
  draw.setDuration(2);
  // Together with not being removed on completion, this holds the end value of 1.0, so the circle
  // stays complete after the two seconds.
  draw.setFillMode(plat::FillMode::Forwards);
  draw.setRemovedOnCompletion(false);
  shape->addAnimation(draw, "strokeEnd");
  root.addSublayer(shape);
}

// The index picks both colour and shape: 0 a disc, 1 a square, 2 a triangle. It is not checked, so
// it must be from 0 to 2.
plat::ImageRef frameImage(int i) {
  auto ctx = plat::BitmapContext::create({40, 40}, false, 2);
  const Color colours[] = {Color::rgb(0.9, 0.1, 0.1), Color::rgb(0.1, 0.7, 0.2), Color::rgb(0.1, 0.2, 0.9)};
  ctx->setFillColor(colours[i]);
  Path p;
  if (i == 0) p.addEllipse({4, 4, 32, 32});
  if (i == 1) p.addRect({6, 6, 28, 28});
  if (i == 2) {
    p.moveTo({20, 4});
    p.lineTo({36, 34});
    p.lineTo({4, 34});
    p.close();
  }
  ctx->fillPath(p);
  return ctx->makeImage();
}

// Three frames of 0.3 s each, over and over.
void frames(Layer &root) {
  auto layer = Layer::create();
  layer->setFrame({380, 150, 80, 80});
  layer->setBorderWidth(1);
  layer->setBorderColor(Color::gray(0.6));
  layer->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  plat::KeyframeAnimation a("contents");
  // Discrete switches from one image to the next without blending; three values share the 0.9 s
  // equally.
  a.setCalculationMode(plat::KeyframeAnimation::CalculationMode::Discrete);
  a.setValues({frameImage(0), frameImage(1), frameImage(2)});
  a.setDuration(0.9);
  a.setRepeatCount(plat::Animation::repeatForever);
  layer->addAnimation(a, "contents");
  root.addSublayer(layer);
}

// Each tile paints a checkerboard and its own number, as a page would.
class Checkers : public plat::LayerDelegate {
public:
  void drawLayer(Layer &layer, plat::GraphicsContext &ctx) override {
    Rect clip = ctx.clipBoundingBox();
    ctx.setFillColor(Color::rgb(0.92, 0.92, 0.85));
    ctx.fillRect(clip);
    ctx.setFillColor(Color::rgb(0.3, 0.35, 0.5));
    const double cell = 10;
    Rect b = layer.bounds();
    // Starting at a multiple of the cell size keeps the pattern continuous across tiles. A clip
    // beginning at x = 64 starts at floor(6.4) * 10 = 60, which is the same square the tile to its
    // left ends in.
    for (double y = std::floor(clip.minY() / cell) * cell; y < clip.maxY(); y += cell) {
      for (double x = std::floor(clip.minX() / cell) * cell; x < clip.maxX(); x += cell) {
        // The parity comes from the layer's coordinates, not the tile's: x = 60, y = 0 gives 6 and
        // is filled, x = 70 gives 7 and is not.
        if (int(std::floor(x / cell) + std::floor(y / cell)) % 2 == 0) ctx.fillRect({x, y, cell, cell});
      }
    }
    char label[32];
    // Labels the clip by its offset from the layer's origin, so one starting at (64, 0) reads
    // "64,0".
    std::snprintf(label, sizeof label, "%.0f,%.0f", clip.minX() - b.minX(), clip.minY() - b.minY());
    plat::TextLayout text(label, plat::Font::systemFont(9), Color::rgb(0.8, 0.1, 0.1));
    ctx.drawText(text, {clip.minX() + 2, clip.minY() + 2});
  }
};

void tiles(Layer &root, LayerScene &scene) {
  auto tiled = plat::TiledLayer::create();
  tiled->setFrame({20, 255, 300, 50});
  tiled->setTileSize({64, 64});
  tiled->setLevelsOfDetail(2);
  tiled->setLevelsOfDetailBias(1);
  auto delegate = std::make_shared<Checkers>();
  tiled->setDelegate(delegate);
  root.addSublayer(tiled);
  // Both locals end with this function, so the scene carries the layer and its delegate back to
  // the caller.
  scene.tiled = tiled;
  scene.tileDelegate = delegate;
}

void label(Layer &root) {
  auto text = plat::TextLayer::create();
  // Level with the tiled strip and 20 to the right of its end at 320.
  text->setFrame({340, 255, 130, 50});
  text->setString("Layers, scene 1");
  text->setFont(plat::Font::systemFont(16));
  text->setFontSize(16);
  text->setForegroundColor(Color::rgb(0.1, 0.1, 0.3));
  text->setWrapped(true);
  root.addSublayer(text);
}

} // namespace

LayerScene makeLayerScene() {
  LayerScene scene;
  scene.root = Layer::create();
  // With the anchor in the corner, the root's position refers to its origin and not to its centre,
  // whatever the scene's size.
  scene.root->setAnchorPoint({0, 0});
  scene.root->setBounds({0, 0, layerSceneSize.width, layerSceneSize.height});
  scene.root->setBackgroundColor(Color::white());
  // Sublayers are added in call order, so a later part would lie in front of an earlier one where
  // they meet.
  rotation(*scene.root);
  maskedStripes(*scene.root);
  groupOpacity(*scene.root);
  ring(*scene.root);
  dashes(*scene.root);
  strokeEnd(*scene.root);
  frames(*scene.root);
  tiles(*scene.root, scene);
  label(*scene.root);
  return scene;
}

} // namespace zzplat
