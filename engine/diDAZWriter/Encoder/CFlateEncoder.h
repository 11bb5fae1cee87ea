// zlib (Flate) compression stage: the /FlateDecode format, zlib header and
// Adler-32 included.
#pragma once

#include <memory>

#include "diDAZWriter/Encoder/CEncoder.h"

struct z_stream_s;

class CFlateEncoder : public CEncoder {
public:
  static constexpr int outSize = 10240;

  // Level 0, 1 or 9; anything else is zlib's default.
  CFlateEncoder(CEncoder *nextA, int levelA);
  ~CFlateEncoder() override;

  // Refused when already open.
  int Open() override;
  // Errors: 1 the next stage took fewer bytes, 2 deflate failed.
  long Encode(unsigned char *data, long len) override;
  // Errors: 3 the next stage took fewer bytes, 4 deflate failed to finish.
  int Close() override;

  int GetLevel() const { return level; }

private:
  void release();

  std::unique_ptr<z_stream_s> zs;
  std::unique_ptr<unsigned char[]> out;
  int level;
};
