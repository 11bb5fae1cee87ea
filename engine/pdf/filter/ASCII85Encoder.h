#pragma once

#include "pdf/filter/EncoderStream.h"

// Base-85 groups ('z' for four zero bytes), lines of 65 characters, "~>" at
// the end.
class ASCII85Encoder : public EncoderStream {
public:
  explicit ASCII85Encoder(Stream *strA);

  Stream *copy() override { return refuseCopy("ASCII85Encoder"); }
  void reset() override;
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
  int isBinary(int) override { return 0; }

private:
  int fillBuf();
  void put(char c);

  char buf[16];
  char *bufPtr = buf;
  char *bufEnd = buf;
  int lineLen = 0;
  int eof = 0;
};
