#pragma once

#include "pdf/filter/DecodeFilter.h"

// /ASCIIHexDecode: pairs of hex digits, white space ignored, '>' ends the data.
class ASCIIHexStream : public DecodeFilter {
public:
  explicit ASCIIHexStream(Stream *strA);

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  int getChar() override;
  int lookChar() override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  int readNonSpace();

  int buf = EOF; // look-ahead; EOF means empty
  int eof = 0;
};
