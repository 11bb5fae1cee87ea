/*
 * Makes encoded test data in memory and reads streams back in two ways, by byte and by block. The
 * zlib, JPEG and fax builders drive the real libraries, while the LZW and predictor encoders are
 * written out here. Each builder takes raw bytes and returns the encoded ones as a string, so a
 * test can wrap them in a stream, decode them and compare with the input. The builders keep no
 * state between calls; faxEncode alone goes through a temporary file.
 */
#include "FilterFixtures.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace filtertest {

std::string readByChar(Stream *str) {
  std::string out;
  str->reset();
  for (;;) {
    int look = str->lookChar();
    int c = str->getChar();
    // The comparison comes before the end test, so a stream whose two calls disagree about EOF is
    // caught as well.
    if (look != c) {
      throw std::runtime_error("lookChar and getChar disagree");
    }
    if (c == EOF) {
      break;
    }
    out += (char)c;
  }
  return out;
}

std::string readByBlock(Stream *str, int blockSize) {
  std::string out;
  std::vector<char> buf(blockSize);
  str->reset();
  for (;;) {
    int n = str->getBlock(buf.data(), blockSize);
    // A short block does not end the loop, since a decoder may return fewer bytes than asked for
    // before its end.
    if (n <= 0) {
      break;
    }
    out.append(buf.data(), n);
  }
  return out;
}

std::string zlibCompress(const std::string &data) {
  // n goes in as the worst-case capacity and comes back as the length written, which the resize
  // then uses.
  uLongf n = compressBound(data.size());
  std::string out(n, '\0');
  compress2((Bytef *)out.data(), &n, (const Bytef *)data.data(), data.size(), 6);
  out.resize(n);
  return out;
}

std::string rawDeflate(const std::string &data) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  // Negative window bits ask zlib for bare deflate data with a 32K window, without header or
  // checksum. The zeroed struct selects zlib's default allocators.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings made by deflateInit2, so it is asked for afterwards. With
  // that much room one Z_FINISH call completes the stream.
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = (Bytef *)data.data();
  zs.avail_in = (uInt)data.size();
  zs.next_out = (Bytef *)out.data();
  zs.avail_out = (uInt)out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

namespace {

class BitWriter {
public:
  void put(unsigned code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      cur = (cur << 1) | ((code >> i) & 1);
      if (++bits == 8) {
        out += (char)cur;
        cur = 0;
        bits = 0;
      }
    }
  }
  std::string finish() {
    if (bits) {
      // Left-aligns the last bits and pads with zeros: 101 becomes 10100000.
      out += (char)(cur << (8 - bits));
    }
    return out;
  }

private:
  std::string out;
  unsigned cur = 0;
  int bits = 0;
};

} // namespace

std::string lzwEncode(const std::string &data, int early) {
  BitWriter w;
  // (code, next byte) -> code, -1 for none; a flat table, as the tests
  // encode megabytes with this at -O0.
  std::vector<int> table(4096 * 256, -1);
  // Clearing the recorded slots avoids refilling about a million table entries at each reset.
  std::vector<std::size_t> set; // the entries to clear at a reset
  int nextEntry = 258;
  int codesSinceClear = 0;
  int width = 9;
  w.put(256, 9);
  size_t pos = 0;
  while (pos < data.size()) {
    int code = (unsigned char)data[pos];
    size_t end = pos + 1;
    for (; end < data.size(); ++end) {
      const int next = table[static_cast<std::size_t>(code) * 256 + (unsigned char)data[end]];
      if (next < 0) break;
      code = next;
    }
    w.put(code, width);
    ++codesSinceClear;
    if (end < data.size()) {
      const std::size_t at = static_cast<std::size_t>(code) * 256 + (unsigned char)data[end];
      table[at] = nextEntry;
      set.push_back(at);
    }
    ++nextEntry;
    // The decoder's next free code after this code, and its width rule.
    int decNext = 258 + codesSinceClear - 1;
    // The decoder adds its first entry at the second code, so it runs one entry behind nextEntry.
    // With early = 1 the width becomes 10 after 254 codes: decNext is 258 + 254 - 1 = 511, and 511
    // + 1 reaches 512. With early = 0 it takes one code more.
    width = decNext + early >= 2048 ? 12 : decNext + early >= 1024 ? 11 : decNext + early >= 512 ? 10 : 9;
    pos = end;
    // Resets before codes outgrow 12 bits. The clear code still uses the old width; codes after it
    // start again at 9.
    if (nextEntry >= 4095) {
      w.put(256, width);
      for (std::size_t at : set) table[at] = -1;
      set.clear();
      nextEntry = 258;
      codesSinceClear = 0;
      width = 9;
    }
  }
  w.put(257, width);
  return w.finish();
}

std::string pngPredict(const std::string &raw, int rowBytes, int bpp, const std::vector<int> &types) {
  std::string out;
  // The row above the first one counts as zeros.
  std::string prev(rowBytes, '\0');
  int rows = (int)(raw.size() / rowBytes);
  for (int r = 0; r < rows; ++r) {
    std::string cur = raw.substr((size_t)r * rowBytes, rowBytes);
    int t = types[r % types.size()];
    out += (char)t;
    for (int i = 0; i < rowBytes; ++i) {
      int a = i >= bpp ? (unsigned char)cur[i - bpp] : 0;
      int b = (unsigned char)prev[i];
      int c = i >= bpp ? (unsigned char)prev[i - bpp] : 0;
      int pred = 0;
      switch (t) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: {
        int p = a + b - c;
        int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, then c. With a = 10, b = 20, c = 15, p is 15 and the distances are
        // 5, 5 and 0, so c is chosen.
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      default: break;
      }
      // The difference wraps modulo 256. Predictions use raw neighbours, which the decoder has
      // already restored at this point.
      out += (char)((unsigned char)cur[i] - pred);
    }
    prev = cur;
  }
  return out;
}

std::string tiffPredict(const std::string &raw, int width, int comps, int bits) {
  int rowBytes = (width * comps * bits + 7) / 8;
  std::string out;
  int rows = (int)(raw.size() / rowBytes);
  for (int r = 0; r < rows; ++r) {
    const unsigned char *in = (const unsigned char *)raw.data() + (size_t)r * rowBytes;
    std::string row(rowBytes, '\0');
    std::vector<unsigned> prev(comps, 0);
    long long bitPos = 0;
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < comps; ++k) {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i, ++bitPos) {
          v = (v << 1) | ((in[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
        }
        // Wraps within the sample size: with 4 bits, 2 after 14 gives 4. This needs bits below 32.
        unsigned d = (v - prev[k]) & ((1u << bits) - 1);
        prev[k] = v;
        for (int i = bits - 1; i >= 0; --i) {
          // bitPos is already past the sample, so bit i of the difference lands where bit i of the
          // sample was read.
          long long p = bitPos - 1 - i;
          if ((d >> i) & 1) {
            row[p >> 3] = (char)(row[p >> 3] | (0x80 >> (p & 7)));
          }
        }
      }
    }
    out += row;
  }
  return out;
}

std::string faxEncode(FaxKind kind, int width, int height, const std::string &bits, bool byteAlign) {
  char path[] = "/tmp/zz_faxXXXXXX";
  int fd = mkstemp(path);
  close(fd);
  TIFF *tif = TIFFOpen(path, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // One strip holds the whole image, so reading raw strip 0 returns all the coded data.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  switch (kind) {
  case faxG3OneD:
  case faxG3TwoD: {
    // The compression is set before its options, because libtiff registers those tags with the
    // codec.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    uint32_t opts = (kind == faxG3TwoD ? GROUP3OPT_2DENCODING : 0) | (byteAlign ? GROUP3OPT_FILLBITS : 0);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, opts);
    break;
  }
  case faxG4:
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    if (byteAlign) {
      TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_BYTEALIGN);
    }
    break;
  case faxModifiedHuffman: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE); break;
  }
  int rowBytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string row = bits.substr((size_t)y * rowBytes, rowBytes);
    TIFFWriteScanline(tif, (void *)row.data(), y, 0);
  }
  // Closing flushes the strip and directory to disk before the file is opened again for reading.
  TIFFClose(tif);
  tif = TIFFOpen(path, "r");
  tmsize_t size = TIFFRawStripSize(tif, 0);
  std::string out(size, '\0');
  tmsize_t n = TIFFReadRawStrip(tif, 0, out.data(), size);
  out.resize(n > 0 ? n : 0);
  TIFFClose(tif);
  unlink(path);
  return out;
}

std::string jpegEncode(int width, int height, int comps, int inSpace, int jpegSpace, const std::string &pixels,
                       bool adobe, bool jfif, bool progressive, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *mem = nullptr;
  unsigned long memSize = 0;
  // libjpeg allocates the buffer and sets mem and memSize when compression finishes; the caller
  // must free it.
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = comps;
  cinfo.in_color_space = (J_COLOR_SPACE)inSpace;
  jpeg_set_defaults(&cinfo);
  // Follows jpeg_set_defaults, which picks a colour space itself, and precedes the marker flags,
  // which this call resets.
  jpeg_set_colorspace(&cinfo, (J_COLOR_SPACE)jpegSpace);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
  if (progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = (JSAMPROW)(pixels.data() + (size_t)cinfo.next_scanline * width * comps);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out((const char *)mem, memSize);
  std::free(mem);
  return out;
}

} // namespace filtertest
