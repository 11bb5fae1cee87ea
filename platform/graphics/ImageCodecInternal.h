// The readers and writers behind ImageSource and Image: each takes the whole
// file in memory, checks every size against the limits before allocating,
// and answers false with a message naming what was wrong.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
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
  // The factor by which the reader already reduced the first frame's sides.
  int reduced = 1;
};

// What a caller wants beyond the checks: only the first image, and that one
// reduced (each side divided by reduce, rounded up). A reader may reduce by
// less, or not at all, and says so in Decoded::reduced; a reduction always
// divides the one asked for.
struct Wanted {
  bool firstOnly = false;
  int reduce = 1;
};

// Pixels per point from a density in dots per inch (none or nonsense: 1).
double scaleForDpi(double dpi);

// Checks a frame size against the limits and what the source decoded so far.
bool checkSize(std::uint64_t width, std::uint64_t height, const ImageSource::Limits &limits, std::uint64_t pixelsSoFar,
               const char *what, std::string *error);

bool readGif(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
             const Wanted &wanted = {});
bool readPng(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
             const Wanted &wanted = {});
bool readJpeg(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
              const Wanted &wanted = {});
bool readTiff(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
              const Wanted &wanted = {});

// The reader the first bytes name; false with a message for none, for no
// frames, or for a frame that could not be held.
bool readAny(std::string_view bytes, const ImageSource::Limits &limits, const Wanted &wanted, Decoded *out,
             std::string *error);

// An animation read for its frame list alone, each frame composed when
// asked: step composes frame i onto the canvas as it stands after frame
// i - 1's disposal (all transparent before frame 0) and leaves it as it
// stands after frame i's.
class FrameStepper {
public:
  virtual ~FrameStepper() = default;
  std::size_t count() const { return delays.size(); }
  virtual bool step(std::size_t i, std::vector<std::uint32_t> &canvas, ImageRef *frame, std::string *error) = 0;

  int width = 0, height = 0;
  double scale = 1;
  std::vector<std::optional<double>> delays;
  // Frames that replace the whole canvas: they need no frame before them.
  std::vector<bool> standsAlone;
  std::optional<int> loopCount;
};

// An APNG's frame list, every chunk and frame control checked; null with a
// message for a still PNG or a damaged file.
std::unique_ptr<FrameStepper> apngStepper(std::shared_ptr<const std::string> bytes, const ImageSource::Limits &limits,
                                          std::string *error);

// A GIF's frame list, every block checked and no pixel data decoded; null
// with a message for a damaged file.
std::unique_ptr<FrameStepper> gifStepper(std::shared_ptr<const std::string> bytes, const ImageSource::Limits &limits,
                                         std::string *error);

// The headers alone: the size and density the first image would have.
bool probePng(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error);
bool probeGif(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error);
bool probeJpeg(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error);
bool probeTiff(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error);

// Averages blocks of factor × factor premultiplied words (fewer at the right
// and bottom edges), fed one source row at a time, so that a large picture
// is never held whole.
class RowReducer {
public:
  // Sums of a block stay in 32 bits: maxFactor² × 255 < 2^32.
  static constexpr int maxFactor = 1024;
  RowReducer(int width, int height, int factor);
  int width() const { return outWidth; }
  int height() const { return outHeight; }
  void addRow(const std::uint32_t *row);
  // The reduced words, once every row was added.
  std::vector<std::uint32_t> take() { return std::move(out); }

private:
  void flush();
  int srcWidth, srcHeight, factor, outWidth, outHeight;
  int rowsIn = 0, rowsSeen = 0, outRow = 0;
  std::vector<std::uint32_t> sums; // four channels per reduced column
  std::vector<std::uint32_t> out;
};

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
