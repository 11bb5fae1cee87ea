#pragma once

#include "pdf/filter/EncoderStream.h"

// Passes at most `length` bytes of its source (no limit when negative).
class FixedLengthEncoder : public EncoderStream {
public:
  FixedLengthEncoder(Stream *strA, int lengthA);

  Stream *copy() override { return refuseCopy("FixedLengthEncoder"); }
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int isBinary(int last = 1) override;

private:
  int length;
  int count = 0;
};
