// Encoded images read whole from memory: PNG (with its density) and APNG,
// GIF, JPEG (with its JFIF density), TIFF (every page). An animation's frames
// come composed onto its canvas, each a full canvas image, with the delay the
// file stores (seconds; 0 stays 0) and the loop count (0 is forever; none when
// the file names none). Every reader checks sizes against the limits before
// allocating and refuses a damaged file with a message: a cut file, sizes out
// of range, LZW codes past the table, APNG sequence gaps, frames outside the
// canvas, no frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat {

class ImageSource {
public:
  enum class Type { Unknown, Png, Apng, Gif, Jpeg, Tiff };

  struct Limits {
    std::size_t maxBytes = std::size_t(1) << 30;
    // Pixels of one frame (or canvas) and of all frames together.
    std::uint64_t maxPixels = Image::maxPixels;
    std::uint64_t maxTotalPixels = std::uint64_t(1) << 28;
    std::size_t maxFrames = 10000;
  };

  // What the headers tell without decoding any pixel: the type, the size in
  // pixels of the first image (an animation's canvas, a TIFF's first page)
  // and the scale its density gives, as the first image read would have
  // them. Sizes the reader would refuse are refused here too.
  struct Header {
    Type type = Type::Unknown;
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
  };
  static std::optional<Header> probe(std::string_view bytes, std::string *error = nullptr);

  static std::optional<ImageSource> read(std::string_view bytes, std::string *error = nullptr);
  static std::optional<ImageSource> read(std::string_view bytes, const Limits &limits, std::string *error = nullptr);
  // The type the first bytes name; Unknown when none.
  static Type sniff(std::string_view bytes);

  Type type() const { return sourceType; }
  std::size_t count() const { return frames.size(); }
  // Null past the end.
  ImageRef image(std::size_t index) const;
  // Seconds; none for a still image or a frame without one.
  std::optional<double> delay(std::size_t index) const;
  std::optional<int> loopCount() const { return loops; }

private:
  struct Frame {
    ImageRef image;
    std::optional<double> delay;
  };
  Type sourceType = Type::Unknown;
  std::vector<Frame> frames;
  std::optional<int> loops;
};

} // namespace plat
