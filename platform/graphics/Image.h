// An immutable bitmap image, shared by reference: pixels in Cairo's layout
// (32 bits per pixel in native byte order, premultiplied ARGB, or xRGB for an
// opaque image), a scale (pixels per point) and so a size in points. Safe to
// read and draw from any thread. Encoders answer nothing when the image
// cannot be written; factories answer null for sizes out of range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class Image;
using ImageRef = std::shared_ptr<const Image>;

// Byte layouts for pixels that come from or go to other code.
enum class PixelLayout {
  Rgb,               // 3 bytes: r, g, b
  RgbaPremultiplied, // 4 bytes: r, g, b, alpha last, colour premultiplied
  ArgbPremultiplied, // 4 bytes: alpha first, then r, g, b premultiplied
  Rgba,              // 4 bytes: r, g, b, a, colour not premultiplied
  Gray,              // 1 byte
};

class Image {
public:
  // Largest side (Cairo's limit) and pixel count an image may have: larger
  // ones are refused before anything is allocated.
  static constexpr int maxSide = 32767;
  static constexpr std::uint64_t maxPixels = std::uint64_t(1) << 27;

  // Copies the pixels. Opaque layouts (Rgb, Gray) give an opaque image.
  static ImageRef fromPixels(int width, int height, PixelLayout layout, const std::uint8_t *data, std::size_t stride,
                             double scale = 1);
  // Takes premultiplied ARGB words, width × height of them, row after row.
  static ImageRef adopt(int width, int height, std::vector<std::uint32_t> argb, bool opaque, double scale = 1);
  // The first image of encoded data (PNG, APNG, GIF, JPEG, TIFF); scale 0
  // takes the density the file states (72 dpi is 1), any other replaces it.
  static ImageRef decode(std::string_view bytes, double scale = 0, std::string *error = nullptr);
  // The first image with each side divided by reduce (rounded up) and its
  // scale divided alike, so its size in points stays; a PNG or JPEG is
  // reduced while it is read, never held whole. reduce 1 is decode.
  static ImageRef decodeReduced(std::string_view bytes, int reduce, double scale = 0, std::string *error = nullptr);

  int pixelWidth() const { return width; }
  int pixelHeight() const { return height; }
  double scale() const { return imageScale; }
  // Pixels divided by the scale.
  Size size() const { return {width / imageScale, height / imageScale}; }
  bool isOpaque() const { return opaque; }
  // The same pixels at another scale (a scale of 0 or less counts as 1).
  ImageRef withScale(double scale) const;

  // Premultiplied ARGB of one pixel (alpha 0xff in an opaque image); 0 outside.
  std::uint32_t pixel(int x, int y) const;
  const std::uint32_t *words() const;
  std::vector<std::uint8_t> copyPixels(PixelLayout layout) const;
  // Without its fully transparent border rows and columns; the same image
  // when there are none or when every pixel is transparent.
  ImageRef trimmedOfTransparentBorder() const;

  // PNG, with a pHYs chunk when the scale is not 1, so the scale reads back.
  std::optional<std::string> pngData() const;
  // JPEG (alpha dropped onto black) at quality 0 to 1, with the density of the scale.
  std::optional<std::string> jpegData(double quality) const;

  // For drawing through Cairo: the surface stays valid as long as the image.
  cairo_surface_t *cairoSurface() const;

  struct Pixels; // shared between images of different scale

private:
  Image(std::shared_ptr<const Pixels> p, int w, int h, bool opaque, double scale)
      : pixels(std::move(p)), width(w), height(h), opaque(opaque), imageScale(scale) {}
  std::shared_ptr<const Pixels> pixels;
  int width, height;
  bool opaque;
  double imageScale;
};

struct Image::Pixels {
  std::vector<std::uint32_t> argb;
  cairo_surface_t *surface = nullptr;
  Pixels() = default;
  Pixels(const Pixels &) = delete;
  Pixels &operator=(const Pixels &) = delete;
  ~Pixels();
};

} // namespace plat
