// Sink of an encoder chain: writes the bytes into an XBuffer (not owned).
#pragma once

#include "diDAZWriter/Encoder/CEncoder.h"

class XBuffer;

class CXBufferWriter : public CEncoder {
public:
  explicit CXBufferWriter(XBuffer *targetA) : target(targetA) {}

  // Error 1 when the buffer takes fewer bytes.
  long Encode(unsigned char *data, long len) override;
  XBuffer *GetTarget() const { return target; }

private:
  XBuffer *target;
};
