// MQ arithmetic decoder of JBIG2 (and its context tables).
#pragma once

#include <cstdint>
#include <vector>

class Stream;

// One table of adaptive contexts: (state index << 1) | MPS per context.
class JArithmeticDecoderStats {
public:
  explicit JArithmeticDecoderStats(int contextSizeA);

  JArithmeticDecoderStats *copy() const;
  void reset();
  // Same length required; a table of another length is left alone.
  void copyFrom(const JArithmeticDecoderStats *stats);
  int getContextSize() const { return contextSize; }

private:
  friend class JArithmeticDecoder;
  int contextSize;
  std::vector<uint8_t> cxTab;
};

class JArithmeticDecoder {
public:
  JArithmeticDecoder();

  void setStream(Stream *strA) { str = strA; }
  // INITDEC: takes the first two bytes of the coded data.
  void start();

  int decodeBit(unsigned context, JArithmeticDecoderStats *stats);
  // Returns 1 with the value, 0 for out-of-band (the value is then unchanged).
  int decodeInt(int *x, JArithmeticDecoderStats *stats);
  unsigned decodeIAID(unsigned codeLen, JArithmeticDecoderStats *stats);

  void resetByteCounter() { nBytesRead = 0; }
  unsigned getByteCounter() const { return nBytesRead; }
  // Bytes the decoder had to invent (1-bits) after the coded data ended.
  unsigned getPastEndCounter() const { return nPastEnd; }

private:
  int readByte();
  void byteIn();
  int decodeIntBit(JArithmeticDecoderStats *stats);

  Stream *str = nullptr;
  uint32_t c = 0, a = 0;
  int ct = 0;
  unsigned buf0 = 0, buf1 = 0;
  unsigned prev = 0;
  unsigned nBytesRead = 0;
  unsigned nPastEnd = 0;
};
