#pragma once

#include "pdf/filter/DecodeFilter.h"

// /RunLengthDecode: length byte L, then L + 1 literal bytes (L < 128) or one
// byte repeated 257 - L times (L > 128); 128 ends the data.
class RunLengthStream : public DecodeFilter {
public:
  explicit RunLengthStream(Stream *strA);

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  int fillBuf();
  void truncated();

  char buf[128];
  char *bufPtr = buf;
  char *bufEnd = buf;
  int eof = 0;
};
