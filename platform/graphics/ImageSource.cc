#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat {

namespace codec {

double scaleForDpi(double dpi) {
  // Densities below 1 dpi or absurdly high ones are treated as unset.
  if (!(dpi >= 1 && dpi <= 100000)) return 1;
  return dpi / 72.0;
}

bool checkSize(std::uint64_t width, std::uint64_t height, const ImageSource::Limits &limits, std::uint64_t pixelsSoFar,
               const char *what, std::string *error) {
  auto fail = [&](const std::string &m) {
    if (error) *error = std::string(what) + ": " + m;
    return false;
  };
  if (width == 0 || height == 0) return fail("zero width or height");
  if (width > std::uint64_t(Image::maxSide) || height > std::uint64_t(Image::maxSide)) {
    return fail("size " + std::to_string(width) + " x " + std::to_string(height) + " out of range");
  }
  std::uint64_t pixels = width * height;
  if (pixels > limits.maxPixels || pixels > Image::maxPixels) {
    return fail("size " + std::to_string(width) + " x " + std::to_string(height) + " larger than the limit");
  }
  if (pixelsSoFar + pixels > limits.maxTotalPixels) return fail("frames larger than the limit together");
  return true;
}

void composeOnto(std::vector<std::uint32_t> &canvas, int canvasWidth, const std::uint32_t *frame, int x, int y,
                 int width, int height, bool over) {
  for (int j = 0; j < height; ++j) {
    std::uint32_t *dst = &canvas[std::size_t(y + j) * canvasWidth + x];
    const std::uint32_t *src = frame + std::size_t(j) * width;
    for (int i = 0; i < width; ++i) {
      std::uint32_t s = src[i], sa = s >> 24;
      if (!over || sa == 255) {
        dst[i] = s;
      } else if (sa != 0) {
        // Premultiplied source over: d = s + d·(1 − αs), per channel.
        std::uint32_t d = dst[i], out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          std::uint32_t sc = (s >> shift) & 0xff, dc = (d >> shift) & 0xff;
          out |= std::min<std::uint32_t>(255, sc + (dc * (255 - sa) + 127) / 255) << shift;
        }
        dst[i] = out;
      }
    }
  }
}

void clearArea(std::vector<std::uint32_t> &canvas, int canvasWidth, int x, int y, int width, int height) {
  for (int j = 0; j < height; ++j) {
    std::fill_n(&canvas[std::size_t(y + j) * canvasWidth + x], width, 0u);
  }
}

} // namespace codec

ImageSource::Type ImageSource::sniff(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") return Type::Png;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Type::Gif;
  if (b.size() >= 3 && b.substr(0, 3) == "\xff\xd8\xff") return Type::Jpeg;
  if (b.size() >= 4 && (b.substr(0, 4) == std::string_view("II*\0", 4) || b.substr(0, 4) == "MM\0*")) {
    return Type::Tiff;
  }
  return Type::Unknown;
}

std::optional<ImageSource> ImageSource::read(std::string_view bytes, std::string *error) {
  return read(bytes, Limits(), error);
}

std::optional<ImageSource> ImageSource::read(std::string_view bytes, const Limits &limits, std::string *error) {
  std::string message;
  if (bytes.size() > limits.maxBytes) {
    if (error) *error = "image data larger than " + std::to_string(limits.maxBytes) + " bytes";
    return std::nullopt;
  }
  codec::Decoded decoded;
  bool ok = false;
  switch (sniff(bytes)) {
  case Type::Png:
  case Type::Apng: ok = codec::readPng(bytes, limits, &decoded, &message); break;
  case Type::Gif: ok = codec::readGif(bytes, limits, &decoded, &message); break;
  case Type::Jpeg: ok = codec::readJpeg(bytes, limits, &decoded, &message); break;
  case Type::Tiff: ok = codec::readTiff(bytes, limits, &decoded, &message); break;
  case Type::Unknown: message = "not an image this program reads"; break;
  }
  if (ok && decoded.frames.empty()) ok = false, message = "no frames";
  for (const codec::Frame &f : decoded.frames) {
    if (ok && !f.image) ok = false, message = "a frame could not be held as an image";
  }
  if (!ok) {
    if (error) *error = message;
    return std::nullopt;
  }
  ImageSource s;
  s.sourceType = decoded.type;
  s.loops = decoded.loopCount;
  for (codec::Frame &f : decoded.frames) s.frames.push_back({std::move(f.image), f.delay});
  return s;
}

ImageRef ImageSource::image(std::size_t index) const { return index < frames.size() ? frames[index].image : nullptr; }

std::optional<double> ImageSource::delay(std::size_t index) const {
  return index < frames.size() ? frames[index].delay : std::nullopt;
}

} // namespace plat
