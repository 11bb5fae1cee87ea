/*
 * Puts a Cairo image surface over a block of 32-bit pixels, either a vector the context owns or a
 * caller's buffer, and hands it to CairoContext for the drawing. Both factories check the size
 * first, since the surface and the later row arithmetic rely on it. Reading goes straight to the
 * surface's memory, so pixel and makeImage flush Cairo before they look.
 */
#include "platform/graphics/BitmapContext.h"

#include <cairo.h>

#include <cstring>

namespace plat {

std::shared_ptr<BitmapContext> BitmapContext::create(Size points, bool opaque, double scale) {
  // Written as a negation so that NaN also becomes 1.
  if (!(scale > 0)) scale = 1;
  double w = points.width * scale, h = points.height * scale;
  // NaN fails these comparisons too, and the casts below only see values an int can hold. A width
  // of 10.5 points at scale 1.5 is 15.75, hence 15 pixels.
  if (!(w >= 1 && h >= 1 && w <= Image::maxSide && h <= Image::maxSide)) return nullptr;
  int width = static_cast<int>(w), height = static_cast<int>(h);
  if (std::uint64_t(width) * std::uint64_t(height) > Image::maxPixels) return nullptr;
  std::vector<std::uint32_t> pixels(std::size_t(width) * height);
  // The surface keeps this address; moving the vector into the context hands over the same buffer,
  // so it stays valid. Copying or resizing it would not.
  std::uint32_t *data = pixels.data();
  cairo_surface_t *surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(data),
                                          opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t *cr = cairo_create(surface);
  auto context = std::shared_ptr<BitmapContext>(
      new BitmapContext(cr, surface, std::move(pixels), width, height, std::size_t(width) * 4, opaque, scale));
  // The base constructor took its own reference, so the one from cairo_create is given back here.
  cairo_destroy(cr);
  return context;
}

std::shared_ptr<BitmapContext> BitmapContext::wrap(std::uint32_t *pixels, int width, int height,
                                                   std::size_t strideBytes, bool opaque, double scale) {
  // Rows must hold the full width and start on whole pixels, and the stride must fit the int that
  // Cairo takes.
  if (!pixels || width < 1 || height < 1 || width > Image::maxSide || height > Image::maxSide ||
      strideBytes < std::size_t(width) * 4 || strideBytes % 4 != 0 || strideBytes > 0x7fffffff) {
    return nullptr;
  }
  if (!(scale > 0)) scale = 1;
  cairo_surface_t *surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels),
                                                                 opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                                 width, height, static_cast<int>(strideBytes));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t *cr = cairo_create(surface);
  auto context =
      std::shared_ptr<BitmapContext>(new BitmapContext(cr, surface, {}, width, height, strideBytes, opaque, scale));
  cairo_destroy(cr);
  return context;
}

BitmapContext::BitmapContext(cairo_t *cr, cairo_surface_t *s, std::vector<std::uint32_t> pixels, int w, int h,
                             std::size_t strideBytes, bool opaque, double scale)
    : CairoContext(cr, Rect(0, 0, w, h), AffineTransform::scaling(scale, scale)), surface(s), owned(std::move(pixels)),
      width(w), height(h), stride(strideBytes), opaque(opaque), bitmapScale(scale) {}

BitmapContext::~BitmapContext() { cairo_surface_destroy(surface); }

std::uint32_t BitmapContext::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Cairo may still hold back drawing; the flush brings the memory up to date.
  cairo_surface_flush(surface);
  const unsigned char *row = cairo_image_surface_get_data(surface) + stride * y;
  std::uint32_t w;
  std::memcpy(&w, row + 4 * std::size_t(x), 4);
  // The top byte of an xRGB pixel means nothing to Cairo, so it is filled in here.
  return opaque ? (w | 0xff000000u) : w;
}

ImageRef BitmapContext::makeImage() const {
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  // The copy is packed, width pixels per row, so any padding in a wrapped buffer's stride is left
  // behind row by row.
  std::vector<std::uint32_t> copy(std::size_t(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&copy[std::size_t(y) * width], data + stride * y, 4 * std::size_t(width));
  return Image::adopt(width, height, std::move(copy), opaque, bitmapScale);
}

} // namespace plat
