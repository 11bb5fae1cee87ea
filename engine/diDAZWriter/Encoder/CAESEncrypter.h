// AES encryption stage with PKCS#7 padding: the output of a whole stream is
// the AES encryption of its input (the initial vector is not written).
#pragma once

#include "crypto/Rijndael.h"
#include "diDAZWriter/Encoder/CEncoder.h"

class CAESEncrypter : public CEncoder {
public:
  static constexpr int areaSize = 4096;

  // mode 1: CBC with the 16-byte vector iv; anything else ECB. A key of up
  // to 16 bytes gives AES-128, 17 to 24 AES-192, 25 to 32 AES-256, more
  // than 32 AES-128 (its first 16 bytes).
  CAESEncrypter(CEncoder *nextA, int mode, const unsigned char *key, int keyLen, const unsigned char *iv);
  ~CAESEncrypter() override;

  int Open() override;
  // Errors: 1 or 2 the next stage took fewer bytes.
  long Encode(unsigned char *data, long len) override;
  // Error 3: the next stage took fewer bytes.
  int Close() override;

private:
  Rijndael aes;
  unsigned char in[areaSize];
  unsigned char out[areaSize + 16];
  int held = 0;
};
