#pragma once

#include "pdf/filter/DecodeFilter.h"

struct DCTState;

// /DCTDecode through libjpeg.
class DCTStream : public DecodeFilter {
public:
  // libjpeg may use at most this much for whole-image buffers (progressive
  // and multi-scan data), whatever dimensions the JPEG header claims.
  static const long maxDecoderMemory = 1L << 30;

  DCTStream(Stream *strA, int colorXformA);
  ~DCTStream() override;

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  void close() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  int fillRow();
  int readRowInto(unsigned char *row);

  int colorXform;
  DCTState *st = nullptr;
};
