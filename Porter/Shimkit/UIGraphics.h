// The touch toolkit's drawing functions: current contexts, image contexts
// and rectangle fills, on the platform's per-thread context stack.
//
// Every stack here belongs to the calling thread, so threads that render
// images at the same time never see each other's contexts; begin and end of
// one image context run on one thread. Each begin pushes one entry that its
// end pops, whatever the size: a size with no pixels (below one pixel, zero,
// negative, NaN, or beyond the image limits) pushes a context that draws
// nothing and whose image is null, so drawing never lands in the enclosing
// context and the following end never closes it.
#pragma once

#include <memory>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

// Makes the context current on this thread; the one current before comes
// back with the matching pop (none when there was none).
void UIGraphicsPushContext(std::shared_ptr<plat::GraphicsContext> context);
// Nothing when nothing was pushed.
void UIGraphicsPopContext();
// Null when none is current on this thread.
plat::GraphicsContext *UIGraphicsGetCurrentContext();

// A bitmap context of size × scale pixels (each side truncated), y down with
// one unit a point; scale 0 is the main screen's. Opaque contexts have no
// alpha and start black; others start transparent.
void UIGraphicsBeginImageContextWithOptions(plat::Size size, bool opaque, double scale);
// Not opaque, scale 1.
void UIGraphicsBeginImageContext(plat::Size size);
// The current context's pixels as an image of the image context's scale (its
// size is the context's size in points); null when no image context is open
// or the context has no pixels.
plat::ImageRef UIGraphicsGetImageFromCurrentImageContext();
// Closes the innermost image context; nothing when none is open.
void UIGraphicsEndImageContext();

// Fills with the current fill colour under the blend mode, the state kept.
void UIRectFillUsingBlendMode(const plat::Rect &rect, plat::BlendMode mode);
// Copy: the fill replaces the pixels, alpha included.
void UIRectFill(const plat::Rect &rect);
// Strokes with the current stroke settings.
void UIRectFrame(const plat::Rect &rect);

extern "C" {
// A corner and three extents. Kept for the symbol only: nothing calls it and
// there is no OpenGL, so it draws nothing.
void createChair(float x, float y, float z, float width, float height, float depth);
}
