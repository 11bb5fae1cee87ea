#pragma once

#include "pdf/filter/EncoderStream.h"

// Two lower-case hex digits per byte, lines of 64 characters, '>' at the end.
class ASCIIHexEncoder : public EncoderStream {
public:
  explicit ASCIIHexEncoder(Stream *strA);

  Stream *copy() override { return refuseCopy("ASCIIHexEncoder"); }
  void reset() override;
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
  int isBinary(int) override { return 0; }

private:
  int fillBuf();

  char buf[4];
  char *bufPtr = buf;
  char *bufEnd = buf;
  int lineLen = 0;
  int eof = 0;
};
