#pragma once

#include "pdf/filter/DecodeFilter.h"

// /ASCII85Decode: groups of five base-85 digits, 'z' for four zero bytes,
// "~>" ends the data.
class ASCII85Stream : public DecodeFilter {
public:
  explicit ASCII85Stream(Stream *strA);

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  int getChar() override;
  int lookChar() override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  int readNonSpace();
  void decodeGroup();

  int c[5] = {0, 0, 0, 0, 0};
  int b[4] = {0, 0, 0, 0};
  int index = 0;
  int n = 0;
  int eof = 0;
};
