/*
 * Holds the graphics state of a drawing context and a per-thread stack of current contexts, and
 * leaves the drawing itself to hooks of a derived class. Plain setters change only the state,
 * which a hook can read through state(). Save, restore and clip change the state first and then
 * call their hook, so a backing can keep its own stack in step.
 */
#include "platform/graphics/GraphicsContext.h"

#include <string>

#include "platform/base/Log.h"

namespace plat {

namespace {

thread_local std::vector<std::shared_ptr<GraphicsContext>> contextStack;

} // namespace

GraphicsContext *GraphicsContext::current() { return contextStack.empty() ? nullptr : contextStack.back().get(); }

void GraphicsContext::push(std::shared_ptr<GraphicsContext> context) { contextStack.push_back(std::move(context)); }

void GraphicsContext::pop() {
  if (!contextStack.empty()) contextStack.pop_back();
}

GraphicsContext::GraphicsContext(const Rect &deviceBounds, const AffineTransform &base) {
  gstate.ctm = base;
  gstate.clipDeviceBox = deviceBounds.standardized();
}

void GraphicsContext::saveGState() {
  saved.push_back(gstate);
  onSave();
}

void GraphicsContext::restoreGState() {
  // The hook is skipped too, so a backing never sees more restores than saves.
  if (saved.empty()) return;
  gstate = std::move(saved.back());
  saved.pop_back();
  onRestore();
}

// t acts on user coordinates first, the old transform after it: translate(10, 0) following
// scale(2, 2) shifts drawing by 20 units, not 10.
void GraphicsContext::concatCTM(const AffineTransform &t) { gstate.ctm = t.then(gstate.ctm); }

void GraphicsContext::setLineDash(double phase, std::vector<double> lengths) {
  gstate.dashPhase = phase;
  gstate.dashes = std::move(lengths);
}

bool GraphicsContext::isKnownBlendMode(int mode) {
  // PlusDarker has no Cairo operator.
  return mode >= 0 && mode <= static_cast<int>(BlendMode::PlusLighter) &&
         mode != static_cast<int>(BlendMode::PlusDarker);
}

void GraphicsContext::setBlendMode(int mode) {
  if (!isKnownBlendMode(mode)) {
    log::warning("unknown blend mode " + std::to_string(mode) + ", drawn as normal");
    // Replaced before the cast, so the state holds only modes that isKnownBlendMode accepts.
    mode = 0;
  }
  gstate.blendMode = static_cast<BlendMode>(mode);
}

void GraphicsContext::clipToRect(const Rect &r) {
  Path p;
  p.addRect(r);
  clip(p, FillRule::NonZero);
}

void GraphicsContext::clip(const Path &path, FillRule rule) {
  // The bounds are mapped, not the outline, so under rotation this box can be larger than the real
  // clip.
  Rect box = gstate.ctm.applyToRect(path.bounds());
  gstate.clipDeviceBox = path.isEmpty() ? Rect() : gstate.clipDeviceBox.intersection(box);
  onClip(path, rule);
}

Rect GraphicsContext::clipBoundingBox() const { return gstate.ctm.inverted().applyToRect(gstate.clipDeviceBox); }

void GraphicsContext::fillRect(const Rect &r) {
  Path p;
  p.addRect(r);
  onFill(p, FillRule::NonZero);
}

void GraphicsContext::strokeRect(const Rect &r) {
  Path p;
  p.addRect(r);
  onStroke(p);
}

void GraphicsContext::clearRect(const Rect &r) { onClear(r); }

void GraphicsContext::fillPath(const Path &path, FillRule rule) { onFill(path, rule); }

void GraphicsContext::strokePath(const Path &path) { onStroke(path); }

void GraphicsContext::drawImage(const Image &image, const Rect &r, ImageOrigin origin) {
  onDrawImage(image, r, origin);
}

void GraphicsContext::drawText(const TextLayout &layout, Point topLeft) { onDrawText(layout, topLeft); }

} // namespace plat
