/*
 * Builds small GIF, PNG, APNG, JPEG and TIFF images in memory and returns each as a string of
 * bytes. The GIF and PNG writers assemble their formats by hand: gifFile feeds frame indices
 * through gifLzw and subBlocks, while the PNG functions wrap zlib data in pngChunk, which adds
 * length and CRC. The APNG writers add numbered control and data chunks to the same pieces. JPEG
 * goes through libjpeg into a memory buffer, and TIFF through a temporary file that is read back.
 * Pixel vectors are indexed by the given dimensions without a size check, so callers must supply
 * enough bytes.
 */
#include "ImageFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include "TempDir.h"

namespace zztest {

namespace {

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C 0x01. Bits above the sixteenth are
// dropped.
void le16(std::string *s, int v) {
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>((v >> 8) & 0xff));
}

// Each block starts with its length, which has to fit in one byte: 600 bytes become blocks of 255,
// 255 and 90. The closing zero is written even for empty data, because it ends the chain.
void subBlocks(std::string *s, const std::string &data) {
  for (std::size_t i = 0; i < data.size(); i += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - i);
    s->push_back(static_cast<char>(n));
    s->append(data, i, n);
  }
  s->push_back('\0');
}

// Smallest number of bits, from 1 to 8, that can index the colours: 5 colours give 3, while 0 or 1
// still give 1. More than 256 colours stay at 8.
int tableBits(std::size_t colors) {
  int bits = 1;
  while ((std::size_t(1) << bits) < colors && bits < 8) ++bits;
  return bits;
}

} // namespace

std::string gifLzw(const std::vector<std::uint8_t> &indices, int minSize) {
  const int clear = 1 << minSize, end = clear + 1, codeSize = minSize + 1;
  // For minSize 2 this is two literals per clear code. minSize must be at least 2, since 1 would
  // make this 0 and the modulo below would divide by zero.
  const int perClear = (1 << minSize) - 2; // the table never reaches the next code size
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    // Codes are packed from the low bit up. At most 7 bits wait here between calls, so a code
    // always fits in the 32-bit accumulator.
    acc |= std::uint32_t(code) << bits;
    bits += codeSize;
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % perClear == 0) put(clear);
    put(indices[i]);
  }
  put(end);
  // The last partial byte goes out with its unused high bits zero.
  if (bits > 0) out.push_back(static_cast<char>(acc & 0xff));
  return out;
}

std::string gifFile(const GifSpec &spec) {
  std::string s = "GIF89a";
  le16(&s, spec.width);
  le16(&s, spec.height);
  int bits = tableBits(spec.palette.size());
  // The low three bits hold the table size as bits - 1, so 5 colours give 0x82 and promise 8
  // entries. With no palette the whole byte is zero and no table follows.
  s.push_back(static_cast<char>(spec.palette.empty() ? 0 : 0x80 | (bits - 1)));
  s.push_back('\0');
  s.push_back('\0');
  if (!spec.palette.empty()) {
    // The flag byte promised exactly 1 << bits entries, so missing colours are filled with black;
    // colours past the 256th are left out.
    for (int i = 0; i < (1 << bits); ++i) {
      std::uint32_t c = i < int(spec.palette.size()) ? spec.palette[i] : 0;
      s.push_back(static_cast<char>(c >> 16));
      s.push_back(static_cast<char>(c >> 8));
      s.push_back(static_cast<char>(c));
    }
  }
  if (spec.loopCount) {
    // The literal contains no zero byte, so appending it as a C string keeps it whole. Zero bytes
    // are pushed one by one for that reason.
    s += "\x21\xff\x0bNETSCAPE2.0\x03\x01";
    le16(&s, *spec.loopCount);
    s.push_back('\0');
  }
  for (const GifFrame &f : spec.frames) {
    if (f.delayCs >= 0) {
      s += "\x21\xf9\x04";
      // The disposal method starts at bit 2 and bit 0 says that the transparent index counts:
      // disposal 2 with transparency gives 9.
      s.push_back(static_cast<char>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
      le16(&s, f.delayCs);
      s.push_back(static_cast<char>(f.transparent >= 0 ? f.transparent : 0));
      s.push_back('\0');
    }
    s.push_back(',');
    le16(&s, f.left);
    le16(&s, f.top);
    le16(&s, f.width);
    le16(&s, f.height);
    s.push_back(static_cast<char>(f.interlaced ? 0x40 : 0));
    // GIF needs a minimum code size of 2 even for a two-colour palette. When lzw is set, the
    // indices are ignored and codeSize is written as given, so a test can produce data that does
    // not match.
    int minSize = f.lzw.empty() ? std::max(2, bits) : f.codeSize;
    s.push_back(static_cast<char>(minSize));
    subBlocks(&s, f.lzw.empty() ? gifLzw(f.indices, minSize) : f.lzw);
  }
  if (spec.trailer) s.push_back(';');
  return s;
}

std::string bigEndian32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

std::string pngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string pngChunk(std::string_view type, std::string_view data) {
  // The CRC covers the type and the data but not the length, so those two are joined first. The
  // length counts the data alone: an empty IEND has length 0.
  std::string body = std::string(type) + std::string(data);
  return bigEndian32(static_cast<std::uint32_t>(data.size())) + body +
         bigEndian32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

std::string pngHeader(std::uint32_t width, std::uint32_t height, int colorType) {
  // The braces make a list of five single bytes, not a count and a fill character: bit depth 8,
  // the colour type, then zero for compression, filter and interlace.
  return pngChunk("IHDR",
                  bigEndian32(width) + bigEndian32(height) + std::string{8, static_cast<char>(colorType), 0, 0, 0});
}

std::string pngImageData(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t> &pixels,
                         int bytesPerPixel) {
  std::string raw;
  std::size_t row = std::size_t(width) * bytesPerPixel;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with its filter type, 0 for unfiltered, so the raw data is height bytes
    // longer than the pixels.
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char *>(pixels.data()) + y * row, row);
  }
  // compressBound gives the worst case, so the output has room even for data that does not shrink.
  // compress then stores the real length in size.
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
  out.resize(size);
  return out;
}

std::string pngPhys(std::uint32_t ppm) {
  return pngChunk("pHYs", bigEndian32(ppm) + bigEndian32(ppm) + std::string(1, '\1'));
}

std::string pngFile(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t> &rgba,
                    std::optional<std::uint32_t> ppm) {
  std::string s = pngSignature() + pngHeader(width, height);
  // pHYs has to come before the first IDAT.
  if (ppm) s += pngPhys(*ppm);
  return s + pngChunk("IDAT", pngImageData(width, height, rgba)) + pngChunk("IEND", "");
}

std::string solidPngFile(std::uint32_t width, std::uint32_t height, std::uint32_t rgba,
                         std::optional<std::uint32_t> ppm) {
  // Deflated a row at a time: the rows are never held together.
  std::string row(1 + std::size_t(width) * 4, '\0');
  // Byte 0 stays zero as the row's filter type. The colour is taken from its high byte down,
  // giving red, green, blue, alpha.
  for (std::size_t x = 0; x < width; ++x) {
    for (int c = 0; c < 4; ++c) row[1 + 4 * x + c] = static_cast<char>(rgba >> (24 - 8 * c));
  }
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string out;
  char buffer[1 << 16];
  // Runs height + 1 times: the extra pass supplies no input and finishes the zlib stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : reinterpret_cast<Bytef *>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef *>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // A completely filled buffer may mean more output is waiting, so deflate is called again
      // until it leaves space.
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string s = pngSignature() + pngHeader(width, height);
  if (ppm) s += pngPhys(*ppm);
  return s + pngChunk("IDAT", out) + pngChunk("IEND", "");
}

// Only the geometry, delay and the two mode bytes are read, not f.rgba, which lets longApng pass a
// frame without pixels. The delay parts are 16 bits each.
std::string fcTL(std::uint32_t sequence, const ApngFrame &f) {
  std::string d =
      bigEndian32(sequence) + bigEndian32(f.width) + bigEndian32(f.height) + bigEndian32(f.x) + bigEndian32(f.y);
  d +=
      std::string{static_cast<char>(f.delayNum >> 8), static_cast<char>(f.delayNum), static_cast<char>(f.delayDen >> 8),
                  static_cast<char>(f.delayDen),      static_cast<char>(f.dispose),  static_cast<char>(f.blend)};
  return pngChunk("fcTL", d);
}

std::string fdAT(std::uint32_t sequence, std::string_view zdata) {
  return pngChunk("fdAT", bigEndian32(sequence) + std::string(zdata));
}

std::string longApng(std::uint32_t side, std::uint32_t count) {
  std::string z[3];
  for (std::uint32_t c = 0; c < 3; ++c) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    // Sets channel c and alpha to full, which makes c = 0, 1, 2 red, green and blue.
    for (std::size_t p = 0; p < rgba.size(); p += 4) rgba[p + c] = rgba[p + 3] = 0xff;
    z[c] = pngImageData(side, side, rgba);
  }
  std::string s = pngSignature() + pngHeader(side, side) + pngChunk("acTL", bigEndian32(count) + bigEndian32(0));
  // fcTL and fdAT share one count, and IDAT takes no number. Three frames give fcTL 0, IDAT, fcTL
  // 1, fdAT 2, fcTL 3, fdAT 4.
  std::uint32_t sequence = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    s += fcTL(sequence++, ApngFrame{0, 0, side, side, {}, 1, 25});
    s += i == 0 ? pngChunk("IDAT", z[0]) : fdAT(sequence++, z[i % 3]);
  }
  return s + pngChunk("IEND", "");
}

std::string apngFile(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrame> &frames,
                     std::uint32_t plays) {
  std::string s = pngSignature() + pngHeader(width, height);
  s += pngChunk("acTL", bigEndian32(static_cast<std::uint32_t>(frames.size())) + bigEndian32(plays));
  std::uint32_t seq = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The first frame's data becomes IDAT, which is read with the header's dimensions, so that
    // frame has to be the size of the canvas.
    const ApngFrame &f = frames[i];
    s += fcTL(seq++, f);
    std::string z = pngImageData(f.width, f.height, f.rgba);
    if (i == 0) {
      s += pngChunk("IDAT", z);
    } else {
      s += fdAT(seq++, z);
    }
  }
  return s + pngChunk("IEND", "");
}

namespace {

struct JpegSink {
  std::jmp_buf jump;
  jpeg_error_mgr mgr;
};

// libjpeg expects error_exit not to return, and its default handler ends the process. The jump
// hands control back to jpegFile, which returns an empty string.
void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegSink *>(c->client_data)->jump, 1); }

} // namespace

std::string jpegFile(int width, int height, const std::vector<std::uint8_t> &rgb, int densityUnit, int density,
                     int quality) {
  jpeg_compress_struct c;
  JpegSink sink;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // The error handler and client_data are set before the compressor is created, so an error during
  // creation also reaches jpegFail.
  c.err = jpeg_std_error(&sink.mgr);
  sink.mgr.error_exit = jpegFail;
  c.client_data = &sink;
  if (setjmp(sink.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // These follow jpeg_set_defaults, which would otherwise overwrite the density fields.
  c.write_JFIF_header = TRUE;
  c.density_unit = static_cast<UINT8>(densityUnit);
  c.X_density = c.Y_density = static_cast<UINT16>(density);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char *>(buffer), size);
  std::free(buffer);
  return out;
}

std::string tiffFile(int width, int height, const std::vector<std::uint8_t> &rgba, float dpi, int pages) {
  TempDir dir;
  std::string path = dir.path() + "/image.tif";
  TIFF *t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  for (int p = 0; p < pages; ++p) {
    // Tags belong to one directory, so they are set again for each page; TIFFWriteDirectory below
    // closes the page and starts an empty one.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    if (dpi > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    for (int y = 0; y < height; ++y) {
      TIFFWriteScanline(t, const_cast<std::uint8_t *>(&rgba[std::size_t(y) * width * 4]), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  // Closing writes out what libtiff still holds, so it must happen before the path is read back.
  TIFFClose(t);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

} // namespace zztest
