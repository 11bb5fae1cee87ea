/*
 * Draws a layer tree into a graphics context. display walks the tree and refreshes layers that
 * need it at their device scale; renderLayer recurses from the root, drawing a layer's own content
 * before its sublayers. A Walk carries the context, the pass and the choice of model or
 * presentation values through the recursion, while local time, depth and top-pass membership go
 * down as arguments. With Cairo, a translucent or masked layer is drawn into a group that
 * paintGroup blends back; other contexts get neither groups nor masks. snapshot repeats both steps
 * while tiles are outstanding.
 */
#include "platform/layer/Compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/TilePool.h"

namespace plat {

namespace {

// Snapshot rounds of drawing, waiting for tiles and drawing again.
constexpr int maxTileRounds = 64;

bool usable(const AffineTransform &m) {
  double det = m.determinant();
  return std::isfinite(det) && det != 0 && std::isfinite(m.tx) && std::isfinite(m.ty);
}

bool finite(const AffineTransform &m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.tx) &&
         std::isfinite(m.ty);
}

// The longer of the two transformed axis vectors: a scale of 2 by 3 gives 3, and a rotation
// applied after it leaves that at 3.
double deviceScaleOf(const AffineTransform &m) { return std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d)); }

Path boundsPath(const Rect &r, double radius) {
  Path p;
  if (radius > 0) {
    p.addRoundedRect(r, radius, radius);
  } else {
    p.addRect(r);
  }
  return p;
}

// Where the contents image goes in the bounds.
Rect placeContents(ContentsGravity gravity, const Rect &b, Size image) {
  double w = image.width, h = image.height;
  // Written as !(w > 0) so that NaN sizes fall back to the bounds along with zero and negative
  // ones.
  if (gravity == ContentsGravity::Resize || !(w > 0) || !(h > 0)) return b;
  if (gravity == ContentsGravity::ResizeAspect || gravity == ContentsGravity::ResizeAspectFill) {
    double sx = b.width() / w, sy = b.height() / h;
    // For a 200 by 100 image in 100 by 100 bounds, sx is 0.5 and sy is 1: ResizeAspect takes 0.5
    // and gives 100 by 50, centred; ResizeAspectFill takes 1 and hangs over by 50 on the left and
    // right.
    double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    w *= s, h *= s;
    return {b.minX() + (b.width() - w) / 2, b.minY() + (b.height() - h) / 2, w, h};
  }
  double x = b.minX() + (b.width() - w) / 2, y = b.minY() + (b.height() - h) / 2;
  switch (gravity) {
  case ContentsGravity::Top: y = b.minY(); break;
  case ContentsGravity::Bottom: y = b.maxY() - h; break;
  case ContentsGravity::Left: x = b.minX(); break;
  case ContentsGravity::Right: x = b.maxX() - w; break;
  case ContentsGravity::TopLeft: x = b.minX(), y = b.minY(); break;
  case ContentsGravity::TopRight: x = b.maxX() - w, y = b.minY(); break;
  case ContentsGravity::BottomLeft: x = b.minX(), y = b.maxY() - h; break;
  case ContentsGravity::BottomRight: x = b.maxX() - w, y = b.maxY() - h; break;
  default: break;
  }
  return {x, y, w, h};
}

struct Walk {
  GraphicsContext &ctx;
  cairo_t *cr;       // null: no groups (a context that does not draw through Cairo)
  bool presentation; // false: the model
  Compositor::Pass pass = Compositor::Pass::All;
};

void drawLayerContent(Walk &w, Layer &layer, const LayerValues &v) {
  GraphicsContext &ctx = w.ctx;
  const Rect &b = v.bounds;
  if (!(b.size.width > 0) || !(b.size.height > 0)) return;
  Path outline = boundsPath(b, layer.cornerRadius());
  if (const auto &bg = layer.backgroundColor()) {
    ctx.setFillColor(*bg);
    ctx.fillPath(outline, FillRule::NonZero);
  }
  if (v.contents) {
    Rect r = placeContents(layer.contentsGravity(), b, v.contents->size());
    bool overflows = layer.contentsGravity() == ContentsGravity::ResizeAspectFill;
    if (overflows) {
      ctx.saveGState();
      ctx.clipToRect(b);
    }
    ctx.drawImage(*v.contents, r);
    if (overflows) ctx.restoreGState();
  }
  if (const ImageRef &backing = layer.backingImage()) ctx.drawImage(*backing, b);
  Layer::DrawInfo info{ctx.clipBoundingBox().intersection(b), deviceScaleOf(ctx.ctm())};
  ctx.saveGState();
  layer.drawOwnContent(ctx, v, info);
  ctx.restoreGState();
  if (layer.borderWidth() > 0) {
    double bw = layer.borderWidth();
    // A stroke is centred on its path, so the path is inset by half the width to keep the border
    // inside the bounds: a border 4 wide runs 2 in and covers 0 to 4. The corner radius shrinks by
    // the same half.
    Rect inner{b.minX() + bw / 2, b.minY() + bw / 2, b.width() - bw, b.height() - bw};
    if (inner.size.width >= 0 && inner.size.height >= 0) {
      ctx.setStrokeColor(layer.borderColor());
      ctx.setLineWidth(bw);
      ctx.setLineDash(0, {});
      ctx.strokePath(boundsPath(inner, std::max(0.0, layer.cornerRadius() - bw / 2)));
    }
  }
}

void renderLayer(Walk &w, Layer &layer, double parentTime, int depth, bool ownGeometry, bool inTop = false);

Rect united(const Rect &a, const Rect &b) {
  double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

LayerValues valuesAt(const Walk &w, const Layer &layer, double t) {
  return w.presentation && layer.hasAnimations() ? layer.presentationAtLocal(t) : layer.modelValues();
}

// Where a layer and its sublayers may draw, in its bounds coordinates; t is
// its local time. Nothing when that cannot be told (non-finite geometry).
std::optional<Rect> extentOf(const Walk &w, const Layer &layer, const LayerValues &v, double t, int depth) {
  Rect extent = layer.drawnExtent(v);
  if (depth < Compositor::maxDepth) {
    for (const auto &child : layer.sublayers()) {
      if (child->isHidden()) continue;
      // The same mapping of parent to local time as in renderLayer, so the extent is measured for
      // the frame being drawn: at parent time 5, a child with begin 2, speed 2 and offset 1 is at
      // (5 - 2) * 2 + 1 = 7.
      double ct = (t - child->beginTime()) * child->speed() + child->timeOffset();
      LayerValues cv = valuesAt(w, *child, ct);
      AffineTransform m = cv.toSuperlayer();
      if (!usable(m)) continue; // not drawn
      std::optional<Rect> inner = extentOf(w, *child, cv, ct, depth + 1);
      if (!inner) return std::nullopt;
      extent = united(extent, m.applyToRect(*inner));
    }
  }
  if (layer.masksToBounds()) extent = extent.intersection(v.bounds.standardized());
  if (const auto &mask = layer.mask()) {
    double mt = (t - mask->beginTime()) * mask->speed() + mask->timeOffset();
    LayerValues mv = valuesAt(w, *mask, mt);
    std::optional<Rect> m = extentOf(w, *mask, mv, mt, depth + 1);
    // A mask can only narrow the extent, so one that cannot be measured is ignored and the larger
    // extent stays.
    if (m && usable(mv.toSuperlayer())) extent = extent.intersection(mv.toSuperlayer().applyToRect(*m));
  }
  if (!extent.isFinite()) return std::nullopt;
  return extent;
}

// Limits the next group to the device pixels the layer may touch, so a small
// layer at half opacity does not cost a window-sized surface. False when it
// touches none.
bool clipGroupToExtent(const Walk &w, const Layer &layer, const LayerValues &v, double t, int depth) {
  std::optional<Rect> extent = extentOf(w, layer, v, t, depth);
  if (!extent) return true;
  Rect device = w.ctx.ctm().applyToRect(*extent);
  if (!device.isFinite()) return true;
  // Rounded outward so that edge pixels stay whole: 10.2 to 20.7 becomes 10 to 21.
  double x0 = std::floor(device.minX()), y0 = std::floor(device.minY());
  double x1 = std::ceil(device.maxX()), y1 = std::ceil(device.maxY());
  // Whole pixels in device space: the clip itself blends nothing.
  cairo_identity_matrix(w.cr);
  cairo_new_path(w.cr);
  cairo_rectangle(w.cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(w.cr);
  return x1 > x0 && y1 > y0;
}

void paintGroup(cairo_t *cr, cairo_pattern_t *content, cairo_pattern_t *mask, double opacity) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (mask && opacity < 1) {
    // cairo_mask takes no opacity, so content and mask are first combined in a group of their own,
    // which is then painted with the alpha.
    cairo_push_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
  } else if (mask) {
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
  } else {
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
}

void renderLayer(Walk &w, Layer &layer, double parentTime, int depth, bool ownGeometry, bool inTop) {
  if (layer.isHidden()) return;
  bool top = inTop || layer.isDrawnInTopPass();
  // A top-pass layer is skipped here with its whole subtree. The Top pass, in contrast, still
  // walks through layers outside it to reach those in it, applying their transforms, clips and
  // opacity on the way.
  if (w.pass == Compositor::Pass::BelowTop && top) return;
  if (depth > Compositor::maxDepth) {
    layer.noteSkipped("deeper than the compositor draws");
    return;
  }
  double t = (parentTime - layer.beginTime()) * layer.speed() + layer.timeOffset();
  LayerValues animated;
  bool animatedNow = w.presentation && layer.hasAnimations();
  if (animatedNow) animated = layer.presentationAtLocal(t);
  const LayerValues &v = animatedNow ? animated : layer.modelValues();
  // NaN counts as opaque and values above 1 are cut to 1; zero and below draw nothing, sublayers
  // included.
  double opacity = std::isnan(v.opacity) ? 1 : std::min(1.0, v.opacity);
  if (!(opacity > 0)) return;
  // Without its own geometry the layer's bounds origin lands on the context's origin, whatever its
  // position and transform.
  AffineTransform m =
      ownGeometry ? v.toSuperlayer() : AffineTransform::translation(-v.bounds.origin.x, -v.bounds.origin.y);
  GraphicsContext &ctx = w.ctx;
  if (!usable(m) || !usable(m.then(ctx.ctm()))) {
    if (finite(m)) {
      layer.noteSkipped("its transform has no inverse", false);
    } else {
      layer.noteSkipped("its geometry is not finite");
    }
    return;
  }
  ctx.saveGState();
  ctx.concatCTM(m);
  std::shared_ptr<Layer> mask = w.cr ? layer.mask() : nullptr;
  // Opacity has to apply to the finished subtree: two overlapping opaque sublayers under opacity
  // 0.5 must not show through each other, so they are drawn in full into a group that is blended
  // once.
  bool group = w.cr && (opacity < 1 || mask);
  if (group) {
    // Lets the later cairo_restore undo the matrix reset and the clip that clipGroupToExtent
    // makes.
    cairo_save(w.cr);
    if (!clipGroupToExtent(w, layer, v, t, depth)) {
      cairo_restore(w.cr);
      ctx.restoreGState();
      return;
    }
    cairo_push_group(w.cr);
  } else if (opacity < 1) {
    // With no groups, opacity multiplies into the alpha of each draw instead: 0.5 inside 0.5 gives
    // 0.25.
    ctx.setAlpha(ctx.state().alpha * opacity);
  }
  ctx.saveGState();
  if (layer.masksToBounds()) ctx.clip(boundsPath(v.bounds, layer.cornerRadius()), FillRule::NonZero);
  if (w.pass != Compositor::Pass::Top || top) drawLayerContent(w, layer, v);
  const auto &children = layer.sublayers();
  for (std::size_t i = 0; i < children.size(); ++i) {
    std::shared_ptr<Layer> child = children[i];
    renderLayer(w, *child, t, depth + 1, true, top);
  }
  // The clip to the bounds ends here, before the mask is drawn, so it shapes the content alone.
  ctx.restoreGState();
  if (group) {
    cairo_pattern_t *content = cairo_pop_group(w.cr);
    cairo_pattern_t *maskPattern = nullptr;
    if (mask) {
      cairo_push_group(w.cr);
      // A mask shapes whatever the pass drew of the layer: all of it counts.
      Walk whole = w;
      whole.pass = Compositor::Pass::All;
      renderLayer(whole, *mask, t, depth + 1, true);
      maskPattern = cairo_pop_group(w.cr);
    }
    paintGroup(w.cr, content, maskPattern, opacity);
    if (maskPattern) cairo_pattern_destroy(maskPattern);
    cairo_pattern_destroy(content);
    cairo_restore(w.cr);
  }
  ctx.restoreGState();
}

} // namespace

// Walks the model tree with an explicit stack, handing each layer's matrix to the device down to
// its mask and sublayers: under a device scale of 2, a layer scaled by 1.5 is displayed at 3.
void Compositor::display(Layer &root, double deviceScale) {
  PLAT_ASSERT_MAIN();
  if (!(deviceScale > 0) || !std::isfinite(deviceScale)) deviceScale = 1;
  struct Item {
    std::shared_ptr<Layer> keep; // null for the root, which the caller holds
    Layer *layer;
    AffineTransform toDevice;
    int depth;
  };
  std::vector<Item> stack{{nullptr, &root, AffineTransform::scaling(deviceScale, deviceScale), 0}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    Layer &layer = *item.layer;
    if (layer.isHidden() || item.depth > maxDepth) continue;
    AffineTransform toDevice = layer.modelValues().toSuperlayer().then(item.toDevice);
    double scale = deviceScaleOf(toDevice);
    if (layer.needsDisplay()) layer.display(std::isfinite(scale) && scale > 0 ? scale : deviceScale);
    // Delegates may change the tree while they draw: each item holds its layer.
    if (const auto &mask = layer.mask()) stack.push_back({mask, mask.get(), toDevice, item.depth + 1});
    const auto &children = layer.sublayers();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({*it, it->get(), toDevice, item.depth + 1});
  }
}

// Draws presentation values and does not refresh stale content; display has to run first for that,
// as in snapshot.
void Compositor::render(Layer &root, CairoContext &ctx, double mediaTime, Pass pass) {
  PLAT_ASSERT_MAIN();
  Walk w{ctx, ctx.cairo(), true, pass};
  // The root's parent time is the media time.
  renderLayer(w, root, mediaTime, 0, true);
}

// Hidden layers cut off their subtrees, as in renderLayer. Masks are not searched, because
// renderLayer draws a mask whole whichever pass its layer is in.
bool Compositor::hasTopPass(const Layer &root) {
  std::vector<std::pair<const Layer *, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [layer, depth] = stack.back();
    stack.pop_back();
    if (layer->isHidden() || depth > maxDepth) continue;
    if (layer->isDrawnInTopPass()) return true;
    for (const auto &child : layer->sublayers()) stack.push_back({child.get(), depth + 1});
  }
  return false;
}

void Compositor::render(Layer &root, CairoContext &ctx) { render(root, ctx, Clock::current().now()); }

// Null when the bitmap cannot be made. With drainTiles it draws until no tiles are outstanding;
// the limit is checked after drawing, so rounds 0 to 64 make at most 65 draws.
ImageRef Compositor::snapshot(Layer &root, Size size, double scale, bool drainTiles) {
  auto ctx = BitmapContext::create(size, false, scale);
  if (!ctx) return nullptr;
  for (int round = 0;; ++round) {
    display(root, ctx->scale());
    // Each round draws the whole tree again, so translucent parts would otherwise build up over
    // the previous round's.
    ctx->clearRect({0, 0, size.width, size.height});
    render(root, *ctx);
    if (!drainTiles || round >= maxTileRounds || TilePool::shared().outstanding() == 0) break;
    TilePool::shared().drain();
    MainLoop::main().runFor(0);
  }
  return ctx->makeImage();
}

void Compositor::renderInContext(Layer &layer, GraphicsContext &ctx) {
  PLAT_ASSERT_MAIN();
  display(layer, deviceScaleOf(ctx.ctm()));
  auto *cairoContext = dynamic_cast<CairoContext *>(&ctx);
  Walk w{ctx, cairoContext ? cairoContext->cairo() : nullptr, false};
  // The time of 0 has no effect, since this walk reads model values only.
  renderLayer(w, layer, 0, 0, false);
}

} // namespace plat
