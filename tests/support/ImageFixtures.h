// Image files built byte by byte for the platform's image tests and
// benchmarks: GIF (plain LZW, so the codes are known), PNG and APNG chunk by
// chunk, JPEG and TIFF through libjpeg and libtiff with a chosen density.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zztest {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> indices; // width × height, row by row
  int delayCs = -1;                  // no graphic control extension when negative
  int disposal = 0;
  int transparent = -1;
  bool interlaced = false; // indices are then given in the file's row order
  std::string lzw;         // when set, the image data as it stands, after a code size of codeSize
  int codeSize = 0;
};

struct GifSpec {
  int width = 0, height = 0;
  std::vector<std::uint32_t> palette; // 0xRRGGBB, padded to a power of two
  std::optional<int> loopCount;       // a NETSCAPE2.0 block when set
  std::vector<GifFrame> frames;
  bool trailer = true;
};

std::string gifFile(const GifSpec &spec);
// The LZW data of the indices: one clear code, then literals (code size
// minSize + 1, a clear code before the table would grow), then the end code.
std::string gifLzw(const std::vector<std::uint8_t> &indices, int minSize);

// PNG pieces: a chunk with its length and CRC, an IHDR for 8-bit RGBA (colour
// type 6) or RGB (2), and zlib image data of rows with filter 0.
std::string pngChunk(std::string_view type, std::string_view data);
std::string pngSignature();
std::string pngHeader(std::uint32_t width, std::uint32_t height, int colorType = 6);
// rgba: width × height × 4 bytes (or × 3 for colour type 2).
std::string pngImageData(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t> &pixels,
                         int bytesPerPixel = 4);
std::string pngPhys(std::uint32_t pixelsPerMetre);
std::string bigEndian32(std::uint32_t v);
// A whole PNG: IHDR, optional pHYs, one IDAT, IEND.
std::string pngFile(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t> &rgba,
                    std::optional<std::uint32_t> pixelsPerMetre = std::nullopt);

// A PNG of one colour (0xRRGGBBAA), however large, made without holding its
// pixels: a big picture that deflates to almost nothing.
std::string solidPngFile(std::uint32_t width, std::uint32_t height, std::uint32_t rgba,
                         std::optional<std::uint32_t> pixelsPerMetre = std::nullopt);

struct ApngFrame {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  int delayNum = 1, delayDen = 10;
  int dispose = 0, blend = 0;
};
// The first frame is the default image (its fcTL before IDAT).
std::string apngFile(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrame> &frames,
                     std::uint32_t plays);
std::string fcTL(std::uint32_t sequence, const ApngFrame &f);
std::string fdAT(std::uint32_t sequence, std::string_view zdata);
// A long animation kept small: count frames of side x side, one second in
// four each, red, green and blue by turn, every frame the same deflated data
// of its colour.
std::string longApng(std::uint32_t side, std::uint32_t count);

// densityUnit 0 (none), 1 (per inch), 2 (per centimetre).
std::string jpegFile(int width, int height, const std::vector<std::uint8_t> &rgb, int densityUnit = 0, int density = 72,
                     int quality = 95);
std::string tiffFile(int width, int height, const std::vector<std::uint8_t> &rgba, float dpi = 0, int pages = 1);

} // namespace zztest
