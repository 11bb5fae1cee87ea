// The pixel size and zoom of an annotation's image when its appearance is
// rendered alone, and the layout of an image stream read as raw pixels.
// Pure arithmetic, kept apart from the page so it is tested on its own.
//
// Every division is guarded: an empty or non-finite rectangle, an image
// size that shrinks to nothing, or a size beyond 2^24 pixels (an
// annotation's image is near the screen's resolution; more comes from
// sizes in the file) gives no plan rather than a zero divisor or a huge
// buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/graphics/Geometry.h"

struct LMAnnotImagePlan {
  int width = 0, height = 0;
  double zoom = 0; // per cent
  bool trim = false;
};

// The annotation's rectangle r (bounds space, normalised); its own pixel
// size when it carries an image (imageWidth and imageHeight above 0),
// else 0; its on-page width (getBounds); sourceZoom z and
// annotationImageScale a.
//
// With an image: its shape is corrected to the rectangle's when the two
// differ by more than a tenth, its width is held to boundsWidth · z² · a,
// and the zoom maps it onto the rectangle; not trimmed.
// Without: the rectangle at a · z points a pixel (less once its area passes
// 65536 · z), 1.1 times that in pixels at 90 per cent zoom, trimmed.
std::optional<LMAnnotImagePlan> LMAnnotImagePlanFor(plat::Rect r, int imageWidth, int imageHeight, double boundsWidth,
                                                    double z, double a);

// An image stream that no codec read, taken as packed pixels: bits per
// component = bitsPerPixel · width · height / byteCount, bytes per row =
// bitsPerPixel · width / bitsPerComponent. Only 8-bit RGB (24 bits a pixel)
// and RGB with a padding byte (32) make an image; anything else, a stream
// too long or too short for the size, or sizes that overflow give nothing.
struct LMRawImageLayout {
  int bitsPerComponent = 0;
  std::uint64_t bytesPerRow = 0;
  int bytesPerPixel = 0;
};
std::optional<LMRawImageLayout> LMRawImageLayoutFor(int width, int height, int bitsPerPixel, std::uint64_t byteCount);
