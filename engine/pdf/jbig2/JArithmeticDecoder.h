// MQ arithmetic decoder of JBIG2 (and its context tables).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pdf/stream/Stream.h"

// One table of adaptive contexts: (state index << 1) | MPS per context.
class JArithmeticDecoderStats {
public:
  explicit JArithmeticDecoderStats(int contextSizeA);

  JArithmeticDecoderStats *copy() const;
  void reset();
  // Same length required; a table of another length is left alone.
  void copyFrom(const JArithmeticDecoderStats *stats);
  int getContextSize() const { return contextSize; }
  // The raw entries, for the region loops that decode many bits in a row.
  uint8_t *getTable() { return cxTab.data(); }

private:
  friend class JArithmeticDecoder;
  int contextSize;
  std::vector<uint8_t> cxTab;
};

namespace jarith {

// Probability estimation (Qe, next index after MPS, after LPS, MPS switch).
struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

inline constexpr QeEntry qeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// The same per context entry value ((index << 1) | MPS), for a decoder that
// holds its interval register in the upper half of a 32-bit word like the
// code register: Qe << 16, the MPS, and the entry values after an MPS and
// after an LPS (with the switch applied). A decision needs one lookup and no
// test of the switch flag.
struct State {
  uint32_t qe;
  uint8_t mps, nmps, nlps, unused;
};

constexpr std::array<State, 94> makeStates() {
  std::array<State, 94> s{};
  for (unsigned i = 0; i < 47; ++i) {
    for (unsigned mps = 0; mps < 2; ++mps) {
      const QeEntry &e = qeTable[i];
      unsigned lpsMps = e.sw ? 1 - mps : mps;
      s[(i << 1) | mps] = {(uint32_t)e.qe << 16, (uint8_t)mps, (uint8_t)((e.nmps << 1) | mps),
                           (uint8_t)((e.nlps << 1) | lpsMps), 0};
    }
  }
  return s;
}

inline constexpr std::array<State, 94> states = makeStates();

} // namespace jarith

// The decoding step is inline: it is the innermost operation of every region.
// A region loop that decodes many bits runs on a local copy of the decoder
// (and copies it back) so that the registers stay in machine registers.
class JArithmeticDecoder {
public:
  JArithmeticDecoder() = default;

  void setStream(Stream *strA) { str = strA; }
  // INITDEC: takes the first two bytes of the coded data.
  void start();

  int decodeBit(unsigned context, JArithmeticDecoderStats *stats) { return decodeBit(context, stats->cxTab.data()); }
  // The same on the raw entries of a table (JArithmeticDecoderStats::getTable).
  inline __attribute__((always_inline)) int decodeBit(unsigned context, uint8_t *cxTab);
  // Returns 1 with the value, 0 for out-of-band (the value is then unchanged).
  int decodeInt(int *x, JArithmeticDecoderStats *stats);
  unsigned decodeIAID(unsigned codeLen, JArithmeticDecoderStats *stats);

  void resetByteCounter() { nBytesRead = 0; }
  unsigned getByteCounter() const { return nBytesRead; }
  // Bytes the decoder had to invent (1-bits) after the coded data ended.
  unsigned getPastEndCounter() const { return nPastEnd; }
  // Far more invented bytes than the end of any real coded data needs: what
  // is still decoded from here on comes from nothing but the fill, however
  // large the region claims to be.
  static constexpr unsigned maxPastEnd = 256;
  bool exhausted() const { return nPastEnd > pastEndLimit; }
  // Lowers (or restores) the bound of exhausted() for data that is decoded
  // only as far as it goes.
  void setPastEndLimit(unsigned n) { pastEndLimit = n; }

private:
  // End of data reads as 0xFF and is not counted.
  int readByte() {
    int x = str ? str->getChar() : EOF;
    if (x == EOF) {
      return 0xFF;
    }
    ++nBytesRead;
    return x;
  }
  inline __attribute__((always_inline)) void byteIn();
  int decodeIntBit(JArithmeticDecoderStats *stats);

  Stream *str = nullptr;
  // C, and A shifted left by 16 (the comparisons with C then need no shift)
  uint32_t c = 0, a = 0;
  int ct = 0;
  unsigned buf0 = 0, buf1 = 0;
  unsigned prev = 0;
  unsigned nBytesRead = 0;
  unsigned nPastEnd = 0;
  unsigned pastEndLimit = maxPastEnd;
};

inline void JArithmeticDecoder::byteIn() {
  if (buf0 == 0xFF) {
    if (buf1 > 0x8F) {
      // a marker: feed 1-bits without consuming anything
      c += 0xFF00;
      ct = 8;
      ++nPastEnd;
    } else {
      buf0 = buf1;
      buf1 = readByte();
      c += buf0 << 9;
      ct = 7;
    }
  } else {
    buf0 = buf1;
    buf1 = readByte();
    c += buf0 << 8;
    ct = 8;
  }
}

inline int JArithmeticDecoder::decodeBit(unsigned context, uint8_t *cxTab) {
  uint8_t &cx = cxTab[context];
  const jarith::State &s = jarith::states[cx];
  const uint32_t qe = s.qe;
  int d;
  a -= qe;
  if (c < qe) {
    // the lower subinterval: the LPS, unless the two were exchanged
    if (a < qe) {
      d = s.mps;
      cx = s.nmps;
    } else {
      d = 1 - s.mps;
      cx = s.nlps;
    }
    a = qe;
  } else {
    c -= qe;
    if (a & 0x80000000) {
      return s.mps;
    }
    if (a < qe) {
      d = 1 - s.mps;
      cx = s.nlps;
    } else {
      d = s.mps;
      cx = s.nmps;
    }
  }
  do {
    if (ct == 0) {
      byteIn();
    }
    a <<= 1;
    c <<= 1;
    --ct;
  } while (!(a & 0x80000000));
  return d;
}
