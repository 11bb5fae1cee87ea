/*
 * Turns encoded bytes into frames, or into a header alone, by picking a reader from the first
 * bytes. ImageSource::read goes through readAny, which checks the byte count, dispatches on sniff
 * and then rejects an empty frame list or a null image; probe takes the same path to the
 * header-only functions. Error text reaches the caller's pointer only on failure, and only when
 * that pointer is not null. The size check, canvas composition and row reduction are arithmetic on
 * 32-bit words that does no decoding itself.
 */
#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat {

namespace codec {

// 144 dpi gives 2 and 72 gives 1. The test is written as a negated range so that NaN, which fails
// both comparisons, also gives 1.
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
  // The product is formed only once both sides are known to be within Image::maxSide, so raw
  // header values are never multiplied.
  std::uint64_t pixels = width * height;
  if (pixels > limits.maxPixels || pixels > Image::maxPixels) {
    return fail("size " + std::to_string(width) + " x " + std::to_string(height) + " larger than the limit");
  }
  // pixelsSoFar is the caller's running sum: this function does not update it, so a reader with
  // several frames must add each one itself.
  if (pixelsSoFar + pixels > limits.maxTotalPixels) return fail("frames larger than the limit together");
  return true;
}

// The caller must have checked that the area lies inside the canvas, because nothing is clipped
// here. With over false even transparent source words replace what was there.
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
        // Alpha goes through the same formula as the colours. For example 0x80400000 over
        // 0xffffffff has sa = 128: red becomes 64 + 127 = 191, green and blue 0 + 127, alpha 128 +
        // 127 = 255, giving 0xffbf7f7f. The min guards against source words whose colour exceeds
        // their alpha.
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

// The parameter is called f so that the later initialisers read the clamped member factor, which
// is declared, and so set, before the output sizes. A width of 10 with factor 4 gives (10 + 3) / 4
// = 3 columns.
RowReducer::RowReducer(int width, int height, int f)
    : srcWidth(width), srcHeight(height), factor(std::clamp(f, 1, maxFactor)), outWidth((width + factor - 1) / factor),
      outHeight((height + factor - 1) / factor), sums(std::size_t(outWidth) * 4, 0),
      out(std::size_t(outWidth) * outHeight) {}

void RowReducer::addRow(const std::uint32_t *row) {
  // Rows beyond the source height are ignored, since flush would otherwise write past the end of
  // out.
  if (outRow >= outHeight) return;
  for (int x = 0; x < srcWidth; ++x) {
    const std::uint32_t w = row[x];
    std::uint32_t *s = &sums[std::size_t(x / factor) * 4];
    s[0] += w >> 24, s[1] += (w >> 16) & 0xff, s[2] += (w >> 8) & 0xff, s[3] += w & 0xff;
  }
  ++rowsSeen;
  // The last block may be short: 10 rows with factor 4 flush after rows 4, 8 and 10.
  if (++rowsIn == factor || rowsSeen == srcHeight) flush();
}

void RowReducer::flush() {
  if (rowsIn == 0) return;
  // The last column covers what is left of the source: for width 10 and factor 4 that is 10 - 2 *
  // 4 = 2 pixels, so its divisor n is smaller.
  const int lastColumns = srcWidth - (outWidth - 1) * factor;
  std::uint32_t *dst = &out[std::size_t(outRow) * outWidth];
  for (int x = 0; x < outWidth; ++x) {
    const std::uint64_t n = std::uint64_t(rowsIn) * (x == outWidth - 1 ? lastColumns : factor);
    std::uint32_t *s = &sums[std::size_t(x) * 4];
    // Rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2. Alpha and colours share n
    // and the rounding, so a premultiplied colour stays no larger than its alpha.
    auto avg = [n](std::uint32_t v) { return std::uint32_t((v + n / 2) / n); };
    dst[x] = (avg(s[0]) << 24) | (avg(s[1]) << 16) | (avg(s[2]) << 8) | avg(s[3]);
    s[0] = s[1] = s[2] = s[3] = 0;
  }
  rowsIn = 0;
  ++outRow;
}

bool readAny(std::string_view bytes, const ImageSource::Limits &limits, const Wanted &wanted, Decoded *out,
             std::string *error) {
  std::string message;
  if (bytes.size() > limits.maxBytes) {
    if (error) *error = "image data larger than " + std::to_string(limits.maxBytes) + " bytes";
    return false;
  }
  bool ok = false;
  switch (ImageSource::sniff(bytes)) {
  case ImageSource::Type::Png:
  case ImageSource::Type::Apng: ok = readPng(bytes, limits, out, &message, wanted); break;
  case ImageSource::Type::Gif: ok = readGif(bytes, limits, out, &message, wanted); break;
  case ImageSource::Type::Jpeg: ok = readJpeg(bytes, limits, out, &message, wanted); break;
  case ImageSource::Type::Tiff: ok = readTiff(bytes, limits, out, &message, wanted); break;
  case ImageSource::Type::Unknown: message = "not an image this program reads"; break;
  }
  if (ok && out->frames.empty()) ok = false, message = "no frames";
  // A reader may push a frame whose image is null, as readJpeg does with whatever Image::adopt
  // returns. The ok test keeps an earlier message from being overwritten.
  for (const Frame &f : out->frames) {
    if (ok && !f.image) ok = false, message = "a frame could not be held as an image";
  }
  if (!ok && error) *error = message;
  return ok;
}

} // namespace codec

// An animated PNG has the same signature as a still one, so both are reported as Png here and Apng
// is never returned.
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

std::optional<ImageSource::Header> ImageSource::probe(std::string_view bytes, std::string *error) {
  const Limits limits;
  if (bytes.size() > limits.maxBytes) {
    if (error) *error = "image data larger than " + std::to_string(limits.maxBytes) + " bytes";
    return std::nullopt;
  }
  Header header;
  std::string message;
  bool ok = false;
  switch (sniff(bytes)) {
  case Type::Png:
  case Type::Apng: ok = codec::probePng(bytes, limits, &header, &message); break;
  case Type::Gif: ok = codec::probeGif(bytes, limits, &header, &message); break;
  case Type::Jpeg: ok = codec::probeJpeg(bytes, limits, &header, &message); break;
  case Type::Tiff: ok = codec::probeTiff(bytes, limits, &header, &message); break;
  case Type::Unknown: message = "not an image this program reads"; break;
  }
  if (!ok) {
    if (error) *error = message;
    return std::nullopt;
  }
  return header;
}

std::optional<ImageSource> ImageSource::read(std::string_view bytes, const Limits &limits, std::string *error) {
  codec::Decoded decoded;
  if (!codec::readAny(bytes, limits, {}, &decoded, error)) return std::nullopt;
  ImageSource s;
  // The type comes from the reader and not from sniff, which cannot tell an APNG from a PNG.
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
