// The readers and writers behind ImageSource and Image: each takes the whole
// file in memory, checks every size against the limits before allocating,
// and answers false with a message naming what was wrong.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/ImageSource.h"

namespace plat::codec {

// Words are read as B, G, R, A bytes where libjpeg and libpng meet them.
static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian machine");

struct Frame {
  ImageRef image;
  std::optional<double> delay; // seconds
};

struct Decoded {
  ImageSource::Type type = ImageSource::Type::Unknown;
  std::vector<Frame> frames;
  std::optional<int> loopCount;
};

// Pixels per point from a density in dots per inch (none or nonsense: 1).
double scaleForDpi(double dpi);

// Checks a frame size against the limits and what the source decoded so far.
bool checkSize(std::uint64_t width, std::uint64_t height, const ImageSource::Limits &limits, std::uint64_t pixelsSoFar,
               const char *what, std::string *error);

bool readGif(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error);
bool readPng(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error);
bool readJpeg(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error);
bool readTiff(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error);

std::optional<std::string> writePng(const Image &image);
std::optional<std::string> writeJpeg(const Image &image, double quality);

// Compose a sub-image into an animation canvas (premultiplied ARGB words):
// replacing the area, or drawing it over what is there.
void composeOnto(std::vector<std::uint32_t> &canvas, int canvasWidth, const std::uint32_t *frame, int x, int y,
                 int width, int height, bool over);
void clearArea(std::vector<std::uint32_t> &canvas, int canvasWidth, int x, int y, int width, int height);

inline std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 255) return 0xff000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
  auto mul = [a](std::uint8_t c) { return std::uint32_t((c * a + 127) / 255); };
  return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

} // namespace plat::codec
