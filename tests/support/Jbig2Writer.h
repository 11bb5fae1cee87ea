// Builders of small JBIG2 streams for tests: an MQ arithmetic encoder, an MMR
// (T.6) coder, Huffman coding with the standard tables, region encoders and
// segment writers. Written independently of the engine's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbig2w {

using Bytes = std::vector<uint8_t>;

// A bilevel image, one byte per pixel (1 = black).
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;

  Image() = default;
  Image(int wA, int hA, uint8_t fill = 0) : w(wA), h(hA), px((size_t)wA * hA, fill) {}
  int get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[(size_t)y * w + x]; }
  void set(int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
      px[(size_t)y * w + x] = (uint8_t)(v & 1);
    }
  }
  // Draws src at (x, y) with a JBIG2 combination operator (0 OR .. 4 REPLACE).
  void draw(const Image &src, int x, int y, int op);
  Image slice(int x, int y, int wA, int hA) const;
  bool operator==(const Image &o) const { return w == o.w && h == o.h && px == o.px; }

  // Pseudo-random image with roughly `density` percent black, from a seed.
  static Image random(int w, int h, unsigned seed, int density = 30);
  // Blobs and lines: compresses the way scanned text does.
  static Image shapes(int w, int h, unsigned seed);
  // A printed page: lines of words set from a small alphabet of stroke
  // glyphs (about 17 x 25 pixels, a 10-point face at 300 dpi) inside margins,
  // with paragraph breaks.
  static Image textPage(int w, int h, unsigned seed);
  // The rows of a page as the JBIG2 filter hands them out (set pixel = 0 bit).
  Bytes filterBytes() const;
};

// Image from rows of '.' and 'X'.
Image imageFromText(const std::vector<std::string> &rows);

void putU32(Bytes &b, uint32_t v);
void putU16(Bytes &b, uint32_t v);
void putU8(Bytes &b, uint32_t v);
void append(Bytes &b, const Bytes &more);

class MQEncoder {
public:
  MQEncoder();
  void encode(unsigned cx, int bit, std::vector<uint8_t> &stats);
  // Integer (value, or out-of-band) and symbol ID procedures.
  void encodeInt(int value, std::vector<uint8_t> &stats);
  void encodeOOB(std::vector<uint8_t> &stats);
  void encodeIAID(unsigned codeLen, unsigned value, std::vector<uint8_t> &stats);
  // Ends the data with the 0xFF 0xAC marker.
  Bytes finish();

private:
  void encodeIntBits(int sign, uint64_t magnitude, std::vector<uint8_t> &stats);
  void intBit(int bit, std::vector<uint8_t> &stats);
  void renorm();
  void byteOut();
  void emit(unsigned byte);

  uint32_t a, c;
  int ct;
  int b; // last byte written, -1 before the first
  unsigned prev = 1;
  Bytes out;
};

// Stats tables sized like the decoder's (2^n contexts).
inline std::vector<uint8_t> stats(unsigned bits) { return std::vector<uint8_t>(size_t(1) << bits, 0); }

class BitWriter {
public:
  void put(uint64_t value, unsigned n);
  void align();
  Bytes bytes = {};
  unsigned nBits = 0;
};

// Standard Huffman tables, by the letter of their decoder name (A = B.1).
enum class HuffTable { A, B, D, F, H, K };
void huffEncode(BitWriter &bw, HuffTable table, int value);
void huffEncodeOOB(BitWriter &bw, HuffTable table);

// T.6 coding of an image; with eofb the end-of-block code follows.
Bytes mmrEncode(const Image &img, bool eofb);

struct AT {
  int x[4] = {0, 0, 0, 0};
  int y[4] = {0, 0, 0, 0};
  static AT nominal(int templ);
};

// Generic region coding onto an encoder; skip marks pixels left out.
void encodeGeneric(MQEncoder &enc, std::vector<uint8_t> &st, const Image &img, int templ, const AT &at, bool tpgdon,
                   const Image *skip = nullptr);
// Refinement coding of img against ref (reference pixel of (x, y) is
// (x - dx, y - dy)).
void encodeRefinement(MQEncoder &enc, std::vector<uint8_t> &st, const Image &img, const Image &ref, int dx, int dy,
                      int templ, const int *atx, const int *aty, bool tpgron);

// Segment header: retention flags are zero; long form for more than 4
// references or when forced.
Bytes segmentHeader(uint32_t segNum, unsigned type, const std::vector<uint32_t> &refs, uint32_t dataLength,
                    uint32_t page = 1, bool longForm = false);
Bytes segment(uint32_t segNum, unsigned type, const std::vector<uint32_t> &refs, const Bytes &data);
Bytes pageInfo(uint32_t segNum, uint32_t w, uint32_t h, int defPixel = 0, uint32_t striping = 0);
// Region segment information field.
Bytes regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, unsigned combOp);

// Data of a generic region segment (after the region info).
Bytes genericArithData(const Image &img, int templ, const AT &at, bool tpgdon);
Bytes genericMMRData(const Image &img, bool eofb);

// Symbol dictionary data, arithmetic coding, no refinement: one height class
// per distinct height in the order given; exports every symbol.
Bytes symbolDictArith(const std::vector<Image> &symbols, int templ, bool retain = false, bool useContext = false);
// Same with Huffman coding (tables B.4, B.2, B.1); raw or MMR class bitmaps.
Bytes symbolDictHuffman(const std::vector<Image> &symbols, bool mmr);

struct Instance {
  unsigned sym;
  int s, t; // top-left corner (reference corner 1, not transposed)
};

// Text region data (after the region info) with strips of size 1, reference
// corner top-left; instances in one strip per distinct t, in order.
Bytes textRegionArith(const std::vector<Image> &symbols, const std::vector<Instance> &instances, int combOp,
                      int defPixel);
Bytes textRegionHuffman(const std::vector<Image> &symbols, const std::vector<Instance> &instances);

// Sample content: an image whose rows repeat in runs (typical prediction has
// work to do), an image with about 4% of its pixels flipped, glyphs of
// several heights with a two-line layout of them, and n 4 x 4 patterns of
// increasing density.
Image repeatedRows(int w, int h, unsigned seed);
Image perturbed(const Image &img, unsigned seed);
std::vector<Image> sampleGlyphs();
std::vector<Instance> sampleTextLayout();
std::vector<Image> ditherPatterns(int n);

// Generic refinement region data (after the region info) of target against
// ref, reference offsets 0.
Bytes refinementRegionData(const Image &target, const Image &ref, int templ, bool tpgron, const int *atx,
                           const int *aty);

// Pattern dictionary segment, arithmetic coding with the given template.
Bytes patternDictSegment(uint32_t segNum, const std::vector<Image> &patterns, int templ);

struct Halftone {
  std::vector<Image> patterns;
  int gridW, gridH, gridX, gridY, stepX, stepY;
  std::vector<uint32_t> gray; // row by row
  int templ;
  bool skip;
  int combOp;
  int w, h;
  // With a single pattern no gray plane is coded; this still writes the end
  // of the (empty) arithmetic data, which some decoders start on anyway.
  bool endEmptyData = false;

  // Top-left corner of the pattern of grid cell (column n, row m).
  int64_t cellX(int m, int n) const { return ((int64_t)gridX + m * stepY + n * stepX) >> 8; }
  int64_t cellY(int m, int n) const { return ((int64_t)gridY + m * stepX - n * stepY) >> 8; }
};
// Immediate halftone region segment at (x, y) over the pattern dictionary
// segment dictSeg, arithmetic coding.
Bytes halftoneSegment(uint32_t segNum, uint32_t dictSeg, const Halftone &ht, int x, int y);

} // namespace jbig2w
