/*
 * Compresses a byte stream by following the longest known sequence through a tree of codes and
 * queueing its code as bits, which the reading calls take out eight at a time.
 */
#pragma once

#include "pdf/filter/EncoderStream.h"

// LZW with 9- to 12-bit codes, MSB first, early change 1.
class LZWEncoder : public EncoderStream {
public:
  explicit LZWEncoder(Stream *strA);

  Stream *copy() override { return refuseCopy("LZWEncoder"); }
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int isBinary(int) override { return 1; }

private:
  struct Node {
    unsigned char byte;
    short firstChild;  // -1: none
    short nextSibling; // -1: none
  };

  void clearTable();
  int peekByte();
  void putCode(int code, int width);
  int fillBuf();

  Node table[4096];
  int nextSeq = 258;
  int codeLen = 9;
  unsigned char inBuf[4096];
  int inBufLen = 0;
  int inBufPos = 0;
  // Holds at most 31 bits: up to 7 left over, a 12-bit code and a 12-bit clear code.
  unsigned long long outBuf = 0;
  int outBufLen = 0;
  int needEOD = 0;
  int eof = 1;
};
