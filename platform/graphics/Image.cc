/*
 * Builds immutable images from raw pixels or encoded bytes and turns them back into byte layouts,
 * PNG or JPEG. Each new pixel buffer made here goes through adopt, which checks the size and wraps
 * the words in a Cairo surface without copying them. Image objects are thin views: a change of
 * scale makes a new view on the same shared Pixels, while reducing and trimming make new buffers.
 */
#include "platform/graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/ImageCodecInternal.h"
#include "platform/graphics/ImageSource.h"

namespace plat {

// The surface points into argb, and the destructor body runs before members are destroyed, so the
// surface goes first and the words after it.
Image::Pixels::~Pixels() {
  if (surface) cairo_surface_destroy(surface);
}

namespace {

// Both limits matter: 32767 × 4096 passes, while 32767 × 4097 has allowed sides but more than 2^27
// pixels.
bool sizeInRange(int width, int height) {
  return width > 0 && height > 0 && width <= Image::maxSide && height <= Image::maxSide &&
         std::uint64_t(width) * std::uint64_t(height) <= Image::maxPixels;
}

std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. The cap handles
  // colour larger than its alpha, which would otherwise wrap in the cast: c = 200 with a = 100
  // gives 510, stored as 255.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
}

} // namespace

ImageRef Image::adopt(int width, int height, std::vector<std::uint32_t> argb, bool opaque, double scale) {
  // The surface reads width × height words straight from the vector, so the count must match
  // exactly.
  if (!sizeInRange(width, height) || argb.size() != std::size_t(width) * std::size_t(height)) return nullptr;
  // Written as a negation so that NaN also becomes 1.
  if (!(scale > 0)) scale = 1;
  auto p = std::make_shared<Pixels>();
  p->argb = std::move(argb);
  if (opaque) {
    // Cairo ignores the top byte of RGB24, but readers of words() get it, so it is set to full
    // alpha.
    for (std::uint32_t &w : p->argb) w |= 0xff000000u;
  }
  // The surface borrows the vector's storage, so the words must already be in their final place,
  // and argb must not be resized or replaced afterwards.
  p->surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(p->argb.data()),
                                          opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height, width * 4);
  // Returning drops p, whose destructor releases the failed surface.
  if (cairo_surface_status(p->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return ImageRef(new Image(std::move(p), width, height, opaque, scale));
}

ImageRef Image::fromPixels(int width, int height, PixelLayout layout, const std::uint8_t *data, std::size_t stride,
                           double scale) {
  if (!sizeInRange(width, height) || !data) return nullptr;
  std::size_t bpp = layout == PixelLayout::Rgb ? 3 : layout == PixelLayout::Gray ? 1 : 4;
  // stride is in bytes and may include padding after each row, but never less than one full row.
  if (stride < bpp * std::size_t(width)) return nullptr;
  std::vector<std::uint32_t> argb(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t *row = data + stride * y;
    std::uint32_t *out = &argb[std::size_t(y) * width];
    for (int x = 0; x < width; ++x) {
      const std::uint8_t *p = row + bpp * x;
      switch (layout) {
      case PixelLayout::Rgb: out[x] = codec::premultiply(p[0], p[1], p[2], 255); break;
      case PixelLayout::Gray: out[x] = codec::premultiply(p[0], p[0], p[0], 255); break;
      case PixelLayout::Rgba: out[x] = codec::premultiply(p[0], p[1], p[2], p[3]); break;
      case PixelLayout::RgbaPremultiplied:
        // Already premultiplied, so the bytes are only reordered: 10 20 30 40 in hex becomes the
        // word 0x40102030.
        out[x] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        break;
      case PixelLayout::ArgbPremultiplied:
        out[x] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        break;
      }
    }
  }
  bool opaque = layout == PixelLayout::Rgb || layout == PixelLayout::Gray;
  return adopt(width, height, std::move(argb), opaque, scale);
}

ImageRef Image::decode(std::string_view bytes, double scale, std::string *error) {
  return decodeReduced(bytes, 1, scale, error);
}

ImageRef Image::decodeReduced(std::string_view bytes, int reduce, double scale, std::string *error) {
  codec::Wanted wanted;
  // The later frames of an animation or pages of a TIFF are checked, not decoded.
  wanted.firstOnly = true;
  wanted.reduce = std::clamp(reduce, 1, codec::RowReducer::maxFactor);
  codec::Decoded decoded;
  if (!codec::readAny(bytes, ImageSource::Limits(), wanted, &decoded, error)) return nullptr;
  ImageRef first = decoded.frames.front().image;
  // A reader that reduced keeps the scale of the file.
  const double fileScale = first->scale();
  // What the reader has not reduced is done here: with reduce 8 and a reader that managed 2, rest
  // is 4. A reduced value of 0 counts as 1.
  const int rest = wanted.reduce / std::max(1, decoded.reduced);
  if (rest > 1) {
    codec::RowReducer reducer(first->width, first->height, rest);
    for (int y = 0; y < first->height; ++y) reducer.addRow(first->words() + std::size_t(y) * first->width);
    const int w = reducer.width(), h = reducer.height();
    first = adopt(w, h, reducer.take(), first->opaque, first->imageScale);
    if (!first) {
      if (error) *error = "the reduced image could not be held";
      return nullptr;
    }
  }
  // Dividing by the whole factor keeps the size in points: 400 pixels at scale 2 are 200 points,
  // and reduced by 4 they are 100 pixels at scale 0.5.
  return first->withScale((scale > 0 ? scale : fileScale) / wanted.reduce);
}

ImageRef Image::withScale(double scale) const {
  if (!(scale > 0)) scale = 1;
  // Only the shared pointer is copied, so the pixels live until the last image using them is gone.
  return ImageRef(new Image(pixels, width, height, opaque, scale));
}

const std::uint32_t *Image::words() const { return pixels->argb.data(); }

cairo_surface_t *Image::cairoSurface() const { return pixels->surface; }

std::uint32_t Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  std::uint32_t w = pixels->argb[std::size_t(y) * width + x];
  return opaque ? (w | 0xff000000u) : w;
}

std::vector<std::uint8_t> Image::copyPixels(PixelLayout layout) const {
  std::size_t bpp = layout == PixelLayout::Rgb ? 3 : layout == PixelLayout::Gray ? 1 : 4;
  std::vector<std::uint8_t> out(bpp * std::size_t(width) * height);
  std::uint8_t *o = out.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, o += bpp) {
      std::uint32_t w = pixel(x, y);
      std::uint32_t a = w >> 24, r = (w >> 16) & 0xff, g = (w >> 8) & 0xff, b = w & 0xff;
      switch (layout) {
      // The premultiplied colour is written unchanged, which equals the image drawn over black:
      // half-transparent red 0x80800000 gives 128, 0, 0.
      case PixelLayout::Rgb: o[0] = r, o[1] = g, o[2] = b; break;
      // Luma weights of ITU-R BT.601, over black.
      case PixelLayout::Gray: o[0] = static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000); break;
      case PixelLayout::RgbaPremultiplied: o[0] = r, o[1] = g, o[2] = b, o[3] = a; break;
      case PixelLayout::ArgbPremultiplied: o[0] = a, o[1] = r, o[2] = g, o[3] = b; break;
      case PixelLayout::Rgba:
        o[0] = unpremultiply(r, a), o[1] = unpremultiply(g, a), o[2] = unpremultiply(b, a), o[3] = a;
        break;
      }
    }
  }
  return out;
}

ImageRef Image::trimmedOfTransparentBorder() const {
  if (opaque) return withScale(imageScale);
  // The box starts inside out, so the first visible pixel sets all four edges, and x1 stays -1
  // when there is none.
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t *row = &pixels->argb[std::size_t(y) * width];
    for (int x = 0; x < width; ++x) {
      // Any alpha above zero counts as visible, however faint.
      if (row[x] >> 24) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0 || (x0 == 0 && y0 == 0 && x1 == width - 1 && y1 == height - 1)) return withScale(imageScale);
  // The edges are inclusive, hence the + 1: visible columns 2 to 5 give a width of 4.
  int w = x1 - x0 + 1, h = y1 - y0 + 1;
  std::vector<std::uint32_t> argb(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    // Rows are packed into a new buffer because adopt takes no stride or offset and so cannot
    // point into the middle of the old one.
    std::memcpy(&argb[std::size_t(y) * w], &pixels->argb[std::size_t(y + y0) * width + x0], 4 * std::size_t(w));
  }
  return adopt(w, h, std::move(argb), false, imageScale);
}

std::optional<std::string> Image::pngData() const { return codec::writePng(*this); }

std::optional<std::string> Image::jpegData(double quality) const { return codec::writeJpeg(*this, quality); }

} // namespace plat
