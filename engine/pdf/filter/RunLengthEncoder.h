#pragma once

#include "pdf/filter/EncoderStream.h"

// PDF run-length encoding: runs of 2 to 128 equal bytes and literal spans of
// up to 128 bytes; no end-of-data byte.
class RunLengthEncoder : public EncoderStream {
public:
  explicit RunLengthEncoder(Stream *strA);

  Stream *copy() override { return refuseCopy("RunLengthEncoder"); }
  void reset() override;
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
  int isBinary(int) override { return 1; }

private:
  int fillBuf();
  int next();

  char buf[131];
  char *bufPtr = buf;
  char *bufEnd = buf;
  int pending = -1; // a byte taken from the source that starts the next unit
  int eof = 0;
};
