/*
 * Declares a filter that inflates one window at a time and serves reads from it, directly or
 * through a predictor; FlateState stays incomplete here, which keeps zlib.h out of the including
 * files.
 */
#pragma once

#include "pdf/filter/DecodeFilter.h"

class StreamPredictor;
struct FlateState;

// /FlateDecode through zlib, with an optional row predictor.
class FlateStream : public DecodeFilter {
public:
  FlateStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA);
  ~FlateStream() override;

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
  static const int windowSize = 32768;
  // Wraps an index because windowSize is a power of two: 32768 & 32767 is 0.
  static const int windowMask = windowSize - 1;

  void readSome();
  void releaseState();
  int ended() const { return endOfBlock && eof; }

  StreamPredictor *pred = nullptr;
  int predDropped = 0;                  // the predictor's parameters were out of range
  int predictor, columns, colors, bits; // kept for copy()
  unsigned char *window = nullptr;
  int index = 0;
  // Unread bytes starting at index.
  int remain = 0;
  int endOfBlock = 1;
  int eof = 1;
  // Null before the first reset, after close and when inflateInit failed.
  FlateState *zst = nullptr;
};
