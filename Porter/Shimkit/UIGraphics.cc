/*
 * Runs the toolkit's drawing calls on the platform's context stack, with imageScales beside it
 * holding the scale of each open image context. Begin pushes onto both and end pops both, so a
 * context pushed by hand inside an image context must be popped before that image context ends.
 * Fetching the image combines the current context's pixels with the innermost scale.
 */
#include "Porter/Shimkit/UIGraphics.h"

#include <cmath>
#include <vector>

#include "Porter/Shimkit/UIImage.h"
#include "platform/base/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"

namespace {

// The image contexts open on this thread, innermost last: the scale each was
// opened at, in single precision as its image reads it back.
thread_local std::vector<float> imageScales;

// An image context without pixels: whatever is drawn into it goes nowhere.
class NoPixelsContext : public plat::GraphicsContext {
public:
  // Empty bounds and empty hooks: callers get a real context to draw into and need no null test
  // after a begin that had no pixels.
  NoPixelsContext() : GraphicsContext(plat::Rect(), plat::AffineTransform()) {}

protected:
  void onSave() override {}
  void onRestore() override {}
  void onClip(const plat::Path &, plat::FillRule) override {}
  void onFill(const plat::Path &, plat::FillRule) override {}
  void onStroke(const plat::Path &) override {}
  void onClear(const plat::Rect &) override {}
  void onDrawImage(const plat::Image &, const plat::Rect &, plat::ImageOrigin) override {}
  void onDrawText(const plat::TextLayout &, plat::Point) override {}
};

// Below one pixel a side is an empty drawing; anything else without pixels
// (negative, NaN, beyond the image limits) is the caller's mistake.
bool isEmptyDrawing(plat::Size size, double scale) {
  // A size of 0.5 by 10 at scale 1 gives w = 0.5 and counts as empty. A negative side fails the
  // first tests, and NaN fails every comparison, so both answer false and lead to the warning.
  double w = size.width * scale, h = size.height * scale;
  return w >= 0 && h >= 0 && (w < 1 || h < 1);
}

} // namespace

void UIGraphicsPushContext(std::shared_ptr<plat::GraphicsContext> context) {
  plat::GraphicsContext::push(std::move(context));
}

void UIGraphicsPopContext() { plat::GraphicsContext::pop(); }

plat::GraphicsContext *UIGraphicsGetCurrentContext() { return plat::GraphicsContext::current(); }

void UIGraphicsBeginImageContextWithOptions(plat::Size size, bool opaque, double scale) {
  // Resolved before anything else, so the scale remembered for the image is the screen's, not 0.
  if (scale == 0) scale = plat::Screen::main().backingScale();
  std::shared_ptr<plat::GraphicsContext> context;
  // Negative and NaN scales fail the first test and infinity the second; no bitmap is attempted
  // for them.
  if (scale > 0 && std::isfinite(scale)) context = plat::BitmapContext::create(size, opaque, scale);
  if (!context) {
    if (!isEmptyDrawing(size, scale)) {
      plat::log::printf(plat::LogLevel::Warning,
                        "image context of %g x %g points at scale %g has no pixels: nothing drawn", size.width,
                        size.height, scale);
    }
    context = std::make_shared<NoPixelsContext>();
  }
  imageScales.push_back(static_cast<float>(scale));
  UIGraphicsPushContext(std::move(context));
}

void UIGraphicsBeginImageContext(plat::Size size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

plat::ImageRef UIGraphicsGetImageFromCurrentImageContext() {
  if (imageScales.empty()) return nullptr;
  // The cast gives null both when no context is current and when the current one is not a bitmap,
  // as with NoPixelsContext.
  auto *bitmap = dynamic_cast<plat::BitmapContext *>(plat::GraphicsContext::current());
  if (!bitmap) return nullptr;
  // The scale turns pixels back into points: 200 pixels at scale 2 read as 100 points.
  return shimkit::imageWithCGImage(bitmap->makeImage(), imageScales.back(), UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
  // Without this test, an unmatched end would pop a context that someone pushed with
  // UIGraphicsPushContext.
  if (imageScales.empty()) return;
  imageScales.pop_back();
  UIGraphicsPopContext();
}

void UIRectFillUsingBlendMode(const plat::Rect &rect, plat::BlendMode mode) {
  plat::GraphicsContext *context = plat::GraphicsContext::current();
  if (!context) return;
  // Saved and restored around the fill so the blend mode does not carry over into the caller's
  // later drawing.
  context->saveGState();
  context->setBlendMode(mode);
  context->fillRect(rect);
  context->restoreGState();
}

void UIRectFill(const plat::Rect &rect) { UIRectFillUsingBlendMode(rect, plat::BlendMode::Copy); }

void UIRectFrame(const plat::Rect &rect) {
  if (plat::GraphicsContext *context = plat::GraphicsContext::current()) context->strokeRect(rect);
}

extern "C" void createChair(float, float, float, float, float, float) {}
