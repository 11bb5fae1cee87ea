/*
 * Prepares a Rijndael object from a key of arbitrary length, rounding it up to 16, 24 or 32 bytes.
 */
#include "diDAZWriter/Encoder/AESKey.h"

#include <cstring>

#include "util/SecureWipe.h"

void initStageCipher(Rijndael &aes, Rijndael::Direction dir, int mode, const unsigned char *key, int keyLen,
                     const unsigned char *iv) {
  Rijndael::KeyLength kl = Rijndael::Key16Bytes;
  int bytes = 16;
  if (keyLen > 16 && keyLen <= 24) {
    kl = Rijndael::Key24Bytes;
    bytes = 24;
  } else if (keyLen > 24 && keyLen <= 32) {
    kl = Rijndael::Key32Bytes;
    bytes = 32;
  }
  // A short key is padded with zero bytes.
  unsigned char k[32] = {};
  // Extra bytes are cut off; a length above 32 selects the 16-byte size and uses the first 16
  // bytes.
  if (key && keyLen > 0) memcpy(k, key, (size_t)(keyLen < bytes ? keyLen : bytes));
  aes.init(mode == 1 ? Rijndael::CBC : Rijndael::ECB, dir, k, kl, mode == 1 ? iv : nullptr);
  secureWipe(k, sizeof k);
}
