// Sink of an encoder chain: appends the bytes to a block stream (not owned).
#pragma once

#include "diDAZWriter/Encoder/CEncoder.h"

class CachedBlockStream;

class CBlockCacheWriter : public CEncoder {
public:
  explicit CBlockCacheWriter(CachedBlockStream *targetA) : target(targetA) {}

  // Error 1 when the stream takes fewer bytes.
  long Encode(unsigned char *data, long len) override;
  CachedBlockStream *GetTarget() const { return target; }

private:
  CachedBlockStream *target;
};
