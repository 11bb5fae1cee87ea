// JPEG 2000 fixtures of tests/data/jpx and their expected samples.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jpxtest {

inline std::vector<unsigned char> readFile(const std::string &name) {
  std::ifstream f(std::string(ZZ_TEST_DATA_DIR) + "/jpx/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// How the expected raw samples (as opj_decompress wrote them) become bytes.
enum class Conv {
  Byte,     // 8-bit unsigned: as is
  Deep12,   // 12-bit, 16-bit little-endian in the file: top 8 bits
  Shallow4, // 4-bit: scaled so that 15 is 255
  Signed8,  // 8-bit signed: offset by 128
};

struct Fixture {
  const char *file;
  const char *raw; // expected planes, each full-size (upsampled by opj_decompress)
  uint32_t width, height;
  int rawComps; // planes in the raw file
  int comps;    // components delivered (alpha dropped)
  Conv conv;
  // opj_decompress -upsample zero-fills the columns and rows of a subsampled
  // component that lie before its first sample (image offset not a multiple
  // of the subsampling); the stream repeats the first sample there instead.
  int marginComp = -1, marginCols = 0, marginRows = 0;
};

inline const Fixture kFixtures[] = {
    {"gray8.jp2", "gray8.raw", 37, 23, 1, 1, Conv::Byte},
    {"rgb8.j2k", "rgb8.raw", 41, 29, 3, 3, Conv::Byte},
    {"rgb8.jp2", "rgb8.raw", 41, 29, 3, 3, Conv::Byte},
    {"tiles.j2k", "tiles.raw", 41, 29, 3, 3, Conv::Byte},
    {"rgba.jp2", "rgba.raw", 30, 20, 4, 3, Conv::Byte},
    {"gray12.j2k", "gray12.raw", 24, 16, 1, 1, Conv::Deep12},
    {"gray4.jp2", "gray4.raw", 24, 16, 1, 1, Conv::Shallow4},
    {"signed8.j2k", "signed8.raw", 20, 12, 1, 1, Conv::Signed8},
    {"subsamp.j2k", "subsamp.raw", 32, 24, 2, 2, Conv::Byte},
    {"suboff.j2k", "suboff.raw", 32, 24, 2, 2, Conv::Byte, 1, 1, 1},
    {"offset.j2k", "offset.raw", 41, 29, 3, 3, Conv::Byte},
};

// Expected interleaved samples of a fixture: width * height * comps bytes.
inline std::vector<unsigned char> expectedPixels(const Fixture &f) {
  std::vector<unsigned char> raw = readFile(f.raw);
  size_t n = (size_t)f.width * f.height;
  size_t bytesPer = f.conv == Conv::Deep12 ? 2 : 1;
  std::vector<unsigned char> out;
  if (raw.size() != n * f.rawComps * bytesPer) {
    return out;
  }
  out.resize(n * f.comps);
  for (int c = 0; c < f.comps; ++c) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char *s = raw.data() + (c * n + i) * bytesPer;
      int v = s[0];
      switch (f.conv) {
      case Conv::Byte: v = s[0]; break;
      case Conv::Deep12: v = ((s[1] << 8) | s[0]) >> 4; break;
      case Conv::Shallow4: v = s[0] * 17; break;
      case Conv::Signed8: v = (signed char)s[0] + 128; break;
      }
      out[i * f.comps + c] = (unsigned char)v;
    }
  }
  if (f.marginComp >= 0) {
    auto at = [&](uint32_t x, uint32_t y) -> unsigned char & {
      return out[((size_t)y * f.width + x) * f.comps + f.marginComp];
    };
    for (uint32_t y = f.marginRows; y < f.height; ++y) {
      for (int x = f.marginCols - 1; x >= 0; --x) at(x, y) = at(f.marginCols, y);
    }
    for (int y = f.marginRows - 1; y >= 0; --y) {
      for (uint32_t x = 0; x < f.width; ++x) at(x, y) = at(x, f.marginRows);
    }
  }
  return out;
}

// A bare codestream of a blank (mid-grey) image of any size, written by hand:
// one tile, 8-bit unsigned components, `levels` reversible decomposition
// levels, one layer, and every packet empty (all coefficients are zero after
// the level shift), so the size costs no data: SOC, SIZ, COD, QCD, one tile
// part of (levels + 1) x comps one-byte packets, EOC.
inline std::vector<unsigned char> blankCodestream(uint32_t width, uint32_t height, int comps, int levels) {
  std::vector<unsigned char> b;
  auto u8 = [&](unsigned v) { b.push_back((unsigned char)v); };
  auto u16 = [&](unsigned v) {
    u8(v >> 8);
    u8(v & 255);
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xffff);
  };
  u16(0xff4f); // SOC
  u16(0xff51); // SIZ
  u16(38 + 3 * comps);
  u16(0); // capabilities
  u32(width);
  u32(height);
  u32(0); // image offset
  u32(0);
  u32(width); // one tile
  u32(height);
  u32(0); // tile offset
  u32(0);
  u16(comps);
  for (int i = 0; i < comps; ++i) {
    u8(7); // 8 bits, unsigned
    u8(1); // no subsampling
    u8(1);
  }
  u16(0xff52); // COD
  u16(12);
  u8(0);  // default precincts
  u8(0);  // layer-resolution-component-position order
  u16(1); // layers
  u8(0);  // no component transform
  u8(levels);
  u8(4); // 64 x 64 code-blocks
  u8(4);
  u8(0);       // code-block style
  u8(1);       // 5-3 reversible wavelet
  u16(0xff5c); // QCD
  u16(3 + 3 * levels + 1);
  u8(0x40); // no quantisation, 2 guard bits
  for (int band = 0; band < 3 * levels + 1; ++band) {
    u8((band == 0 ? 8 : band % 3 == 0 ? 10 : 9) << 3); // exponents: LL 8, HL and LH 9, HH 10
  }
  const uint32_t packets = (uint32_t)(levels + 1) * comps;
  u16(0xff90); // SOT
  u16(10);
  u16(0);                // tile 0
  u32(12 + 2 + packets); // tile-part length from SOT to its end
  u8(0);                 // tile-part 0 of 1
  u8(1);
  u16(0xff93); // SOD
  for (uint32_t i = 0; i < packets; ++i) {
    u8(0); // empty packet
  }
  u16(0xffd9); // EOC
  return b;
}

inline uint64_t fnv1a(const std::vector<unsigned char> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

} // namespace jpxtest
