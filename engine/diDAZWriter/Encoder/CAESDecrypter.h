// AES decryption stage: the inverse of CAESEncrypter, removing the padding.
#pragma once

#include "crypto/Rijndael.h"
#include "diDAZWriter/Encoder/CEncoder.h"

class CAESDecrypter : public CEncoder {
public:
  static constexpr int areaSize = 4096;

  // The arguments of CAESEncrypter.
  CAESDecrypter(CEncoder *nextA, int mode, const unsigned char *key, int keyLen, const unsigned char *iv);
  ~CAESDecrypter() override;

  int Open() override;
  // Error 1: the next stage took fewer bytes.
  long Encode(unsigned char *data, long len) override;
  // Error 3: the next stage took fewer bytes or the data were no whole,
  // well padded blocks.
  int Close() override;

private:
  Rijndael aes;
  unsigned char in[areaSize + 16];
  unsigned char out[areaSize + 16];
  int held = 0;
};
