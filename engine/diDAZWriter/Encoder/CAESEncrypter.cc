/*
 * Encrypts a stream in areas of 4096 bytes, whatever the sizes of the pieces it arrives in. Encode
 * completes a partly filled area first, then encrypts whole areas straight from the caller's
 * memory and keeps the rest. Close pads and encrypts that rest.
 */
#include "diDAZWriter/Encoder/CAESEncrypter.h"

#include <cstring>

#include "diDAZWriter/Encoder/AESKey.h"
#include "util/SecureWipe.h"

CAESEncrypter::CAESEncrypter(CEncoder *nextA, int mode, const unsigned char *key, int keyLen, const unsigned char *iv)
    : CEncoder(nextA) {
  initStageCipher(aes, Rijndael::Encrypt, mode, key, keyLen, iv);
}

CAESEncrypter::~CAESEncrypter() {
  secureWipe(in, sizeof in);
  secureWipe(out, sizeof out);
}

int CAESEncrypter::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  held = 0;
  open = true;
  return 1;
}

long CAESEncrypter::Encode(unsigned char *data, long len) {
  if (!open || err || len <= 0) return 0;
  long pos = 0;
  // With 4000 bytes held and 5000 given, 96 complete the area, 4096 are encrypted directly and 808
  // are kept.
  if (held > 0 || len < areaSize) {
    long take = areaSize - held < len ? areaSize - held : len;
    memcpy(in + held, data, (size_t)take);
    held += (int)take;
    pos = take;
    if (held == areaSize) {
      aes.blockEncrypt(in, areaSize, out);
      held = 0;
      if (!passOn(out, areaSize)) {
        err = 1;
        return 0;
      }
    }
  }
  while (len - pos >= areaSize) {
    aes.blockEncrypt(data + pos, areaSize, out);
    pos += areaSize;
    if (!passOn(out, areaSize)) {
      err = 2;
      return 0;
    }
  }
  if (pos < len) {
    memcpy(in + held, data + pos, (size_t)(len - pos));
    held += (int)(len - pos);
  }
  count += len;
  return len;
}

int CAESEncrypter::Close() {
  if (!open) return 0;
  if (!err) {
    // held is below 4096 here and may be 0; PKCS#7 then makes one block of padding alone.
    int n = aes.padEncrypt(in, held, out);
    if (n <= 0 || !passOn(out, n)) err = 3;
  }
  held = 0;
  open = false;
  int r = next ? next->Close() : 1;
  return err ? 0 : r;
}
