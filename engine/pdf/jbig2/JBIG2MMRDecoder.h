// Reader of the T.6 (MMR) code words of JBIG2 generic regions.
#pragma once

#include <cstdint>

class Stream;

class JBIG2MMRDecoder {
public:
  JBIG2MMRDecoder();

  void setStream(Stream *strA) { str = strA; }
  void reset();

  // Mode: 0 pass, 1 horizontal, 2 V0, 3 VR1, 4 VL1, 5 VR2, 6 VL2, 7 VR3,
  // 8 VL3; EOF (-1) for an invalid code, which is not consumed.
  int get2DCode();
  // Run lengths: 0..63 terminate, 64 and up are make-up codes.
  int getWhiteCode();
  int getBlackCode();
  // The next 24 bits, not consumed.
  uint32_t get24Bits();
  void skipTo(unsigned length);
  // Whether codes were taken from beyond the end of the data (the 1-bits
  // read there).
  bool readPastEnd() const { return bufLen < 8 * nFill; }
  // Whether the data has ended (the buffer holds bits read beyond it).
  bool atEnd() const { return nFill > 0; }
  // With quiet set, a bad code met once the data has ended is not reported:
  // data decoded only as far as it goes breaks off there.
  void setQuietAtEnd(bool q) { quietAtEnd = q; }
  // The last code error since the last reset, or NULL.
  const char *getError() const { return lastError; }

  void resetByteCounter() { byteCounter = 0; }
  unsigned getByteCounter() const { return byteCounter; }

private:
  void pullByte();
  // Code lookup with the buffered bits padded to n bits.
  uint32_t peekBits(unsigned n) const;
  int getRunCode(bool black);

  // Reports at most a few messages per bitmap: damaged data could repeat
  // one for every bit.
  void report(const char *msg);

  Stream *str = nullptr;
  unsigned nErrors = 0;
  const char *lastError = nullptr;
  uint64_t buf = 0;
  unsigned bufLen = 0;
  unsigned nBytesRead = 0;
  unsigned byteCounter = 0;
  unsigned nFill = 0; // bytes read beyond the end of the data
  bool quietAtEnd = false;
};
