// A CairoContext over a bitmap: 32 bits per pixel, premultiplied ARGB, or
// xRGB when opaque (then it has no alpha at all). Its transform starts at
// scale × scale with the origin at the top left, so one unit is one point.
// create owns its pixels, zero-filled (transparent, or black when opaque);
// wrap draws into a caller's buffer, which must outlive the context.
// makeImage copies the pixels into an Image of the same scale.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/CairoContext.h"

namespace plat {

class BitmapContext : public CairoContext {
public:
  // The pixel size is each side × scale truncated; null when either is 0 or
  // the size is out of range. A scale of 0 or less counts as 1.
  static std::shared_ptr<BitmapContext> create(Size points, bool opaque, double scale);
  static std::shared_ptr<BitmapContext> wrap(std::uint32_t *pixels, int width, int height, std::size_t strideBytes,
                                             bool opaque, double scale);

  int pixelWidth() const { return width; }
  int pixelHeight() const { return height; }
  using GraphicsContext::scale;
  double scale() const { return bitmapScale; }
  bool isOpaque() const { return opaque; }
  // The drawn pixels so far (premultiplied ARGB; opaque ones with alpha 0xff).
  std::uint32_t pixel(int x, int y) const;
  ImageRef makeImage() const;

  ~BitmapContext() override;

private:
  BitmapContext(cairo_t *cr, cairo_surface_t *surface, std::vector<std::uint32_t> owned, int w, int h,
                std::size_t stride, bool opaque, double scale);
  cairo_surface_t *surface;
  std::vector<std::uint32_t> owned;
  int width, height;
  std::size_t stride;
  bool opaque;
  double bitmapScale;
};

} // namespace plat
