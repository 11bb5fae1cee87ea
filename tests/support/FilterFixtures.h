#pragma once

// Builders of encoded test data (zlib, libjpeg, libtiff's fax coder and small
// encoders of our own) and helpers to read streams in several ways.

#include <string>
#include <utility>
#include <vector>

#include "pdf/stream/Stream.h"

class Object;

namespace filtertest {

// Presents another stream (owned) as embedded data and reads it without
// decoding: a decoder over it must not read past the end of its data.
class EmbeddedView : public FilterStream {
public:
  explicit EmbeddedView(Stream *s) : FilterStream(s) {}
  ~EmbeddedView() override { delete str; }
  Stream *copy() override { return nullptr; }
  int getKind() override { return strWeird; }
  int isEmbedStream() override { return 1; }
  void reset() override {}
  int getChar() override { return str->getChar(); }
  int lookChar() override { return str->lookChar(); }
  int isBinary(int last) override { return last; }
};

// All bytes after a reset, through getChar (checking lookChar on the way).
std::string readByChar(Stream *str);
// All bytes after a reset, through getBlock calls of the given size.
std::string readByBlock(Stream *str, int blockSize);

std::string zlibCompress(const std::string &data);
// Raw deflate data (no zlib header).
std::string rawDeflate(const std::string &data);

// LZW with codes of 9 to 12 bits, MSB first, the given early change.
std::string lzwEncode(const std::string &data, int early);

// PNG predictor rows: types[row % size] is the filter type (0..4) of a row.
std::string pngPredict(const std::string &raw, int rowBytes, int bytesPerPixel, const std::vector<int> &types);
// TIFF predictor 2 over rows of width pixels of comps samples of bits each.
std::string tiffPredict(const std::string &raw, int width, int comps, int bits);

enum FaxKind { faxG3OneD, faxG3TwoD, faxG4, faxModifiedHuffman };
// libtiff-encoded fax data of a width x height bitmap given as packed rows
// with 1 = black (min-is-white), MSB first.
std::string faxEncode(FaxKind kind, int width, int height, const std::string &bits, bool byteAlign);

// libjpeg-encoded JPEG of interleaved 8-bit pixels. jpegSpace is the
// J_COLOR_SPACE of the stored data; adobe/jfif choose the markers written.
std::string jpegEncode(int width, int height, int comps, int inSpace, int jpegSpace, const std::string &pixels,
                       bool adobe, bool jfif, bool progressive = false, int quality = 95);

} // namespace filtertest
