#pragma once

#include <cstdint>

#include "pdf/filter/DecodeFilter.h"
#include "pdf/filter/SourceBits.h"

class StreamPredictor;

// /LZWDecode: variable-width codes of 9 to 12 bits, MSB first, with the
// early-change option and an optional row predictor. Codes are decoded in
// runs into an output window that the reading calls serve from.
class LZWStream : public DecodeFilter {
public:
  LZWStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA, int earlyA);
  ~LZWStream() override;

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  void close() override;
  int getChar() override;
  int lookChar() override;
  int getRawChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  // A code's sequence: for up to shortSeq bytes, the bytes themselves
  // (the first in the lowest byte); for longer ones, where it last stood
  // whole in the window (see decodeCodes; 0: not in the current window).
  // Then the code of the sequence without its last byte, the length, the
  // last and the first byte, and for a long one whether all its bytes are
  // equal. Codes below 256 are their byte.
  struct Entry {
    uint64_t posOrBytes;
    uint16_t head;
    uint16_t length;
    unsigned char tail;
    unsigned char first;
    unsigned char repeated;
  };

  // Sequences of up to this many bytes are kept in their entry.
  static const int shortSeq = 8;
  // Room that must follow the point where decoding stops: the longest
  // sequence (4096 - 258 + 1 bytes) and 16 bytes of slack.
  static const int seqRoom = 4096 + 16;
  // Decoded bytes the window is refilled with, at most.
  static const int windowFill = 65536;
  static const int windowSize = windowFill + seqRoom;
  // Reads of this size or more are decoded straight into the caller's block.
  static const int directMin = 4 * seqRoom;

  int fillWindow(int fill);
  int decodeCodes(unsigned char *out, int fill);
  int nextWidening(int code) const;
  int nextEvent(int code) const;
  int widthAt(int code) const;
  void writeSequence(unsigned char *dst, const Entry *e) const;

  StreamPredictor *pred = nullptr;
  int predDropped = 0;                  // the predictor's parameters were out of range
  int predictor, columns, colors, bits; // kept for copy()
  int early;
  int eof = 1;
  SourceBits input;
  Entry table[4098]; // codes 0 to 4096, and room for the position stored
                     // ahead for the entry after a full table
  int nextCode = 258;
  int nextBits = 9;
  int prevCode = 0;
  int first = 1;         // the next code is the first after a clear
  uint64_t produced = 0; // bytes decoded since the decoder was made
  unsigned char *window = nullptr;
  int winPos = 0; // next byte to deliver
  int winEnd = 0; // end of the decoded bytes
};
