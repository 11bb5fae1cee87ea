#pragma once

#include "pdf/filter/DecodeFilter.h"

class StreamPredictor;

// /LZWDecode: variable-width codes of 9 to 12 bits, MSB first, with the
// early-change option and an optional row predictor.
class LZWStream : public DecodeFilter {
public:
  LZWStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA, int earlyA);
  ~LZWStream() override;

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int getRawChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  struct Entry {
    int length;
    int head;
    unsigned char tail;
  };

  int processNextCode();
  void clearTable();
  int getCode();

  StreamPredictor *pred = nullptr;
  int predDropped = 0;                  // the predictor's parameters were out of range
  int predictor, columns, colors, bits; // kept for copy()
  int early;
  int eof = 1;
  unsigned inputBuf = 0;
  int inputBits = 0;
  Entry table[4097];
  int nextCode = 258;
  int nextBits = 9;
  int prevCode = 0;
  int newChar = 0;
  unsigned char seqBuf[4097];
  int seqLength = 0;
  int seqIndex = 0;
  int first = 1;
};
