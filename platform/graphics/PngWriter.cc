// PNG through libpng's simplified writer; a pHYs chunk follows IHDR when the
// image's scale is not 1, so the density reads back.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat::codec {

// Gives nullopt when libpng fails in either pass; png_image_free then drops what libpng may still
// hold.
std::optional<std::string> writePng(const Image &image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.pixelWidth());
  png.height = static_cast<png_uint_32>(image.pixelHeight());
  png.format = image.isOpaque() ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels = image.copyPixels(image.isOpaque() ? PixelLayout::Rgb : PixelLayout::Rgba);
  png_alloc_size_t size = 0;
  // A first pass with no output buffer only measures, so the string can be sized for the second.
  if (!png_image_write_get_memory_size(png, size, 0, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  out.resize(size);
  if (image.scale() != 1 && out.size() > 33) {
    // 8-byte signature, then IHDR: 4 length, 4 type, 13 data, 4 CRC.
    std::uint32_t ppm = static_cast<std::uint32_t>(std::lround(image.scale() * 72 / 0.0254));
    // 21 bytes: 4 length, 4 type, 9 data, 4 CRC. The length field counts the data alone.
    unsigned char chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int i = 0; i < 2; ++i) {
      // PNG numbers are big-endian. Scale 2 gives 5669 pixels per metre, bytes 0, 0, 0x16, 0x25,
      // written once for x and once for y.
      chunk[8 + 4 * i] = ppm >> 24, chunk[9 + 4 * i] = ppm >> 16, chunk[10 + 4 * i] = ppm >> 8, chunk[11 + 4 * i] = ppm;
    }
    // Unit 1 is the metre.
    chunk[16] = 1;
    // The CRC covers type and data, not the length.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk + 4, 13));
    chunk[17] = crc >> 24, chunk[18] = crc >> 16, chunk[19] = crc >> 8, chunk[20] = crc;
    // pHYs must stand before the first IDAT, so it goes in right after IHDR.
    out.insert(33, reinterpret_cast<const char *>(chunk), sizeof chunk);
  }
  return out;
}

} // namespace plat::codec
