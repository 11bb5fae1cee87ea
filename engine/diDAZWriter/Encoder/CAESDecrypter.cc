/*
 * Decrypts a stream that arrives in pieces of any size and holds back its tail, since only Close
 * knows which block is the last. Encode fills a 4112-byte area and decrypts 4096 bytes of it when
 * more input follows. Close decrypts what is left and strips the padding.
 */
#include "diDAZWriter/Encoder/CAESDecrypter.h"

#include <cstring>

#include "diDAZWriter/Encoder/AESKey.h"
#include "util/SecureWipe.h"

CAESDecrypter::CAESDecrypter(CEncoder *nextA, int mode, const unsigned char *key, int keyLen, const unsigned char *iv)
    : CEncoder(nextA) {
  initStageCipher(aes, Rijndael::Decrypt, mode, key, keyLen, iv);
}

CAESDecrypter::~CAESDecrypter() {
  secureWipe(in, sizeof in);
  secureWipe(out, sizeof out);
}

int CAESDecrypter::Open() {
  if (open) return 0;
  if (next && !next->Open()) return 0;
  held = 0;
  open = true;
  return 1;
}

long CAESDecrypter::Encode(unsigned char *data, long len) {
  if (!open || err || len <= 0) return 0;
  long pos = 0;
  // At least 16 bytes stay held, so that Close sees the padded last block.
  while (pos < len) {
    long take = (long)sizeof in - held;
    if (take > len - pos) take = len - pos;
    memcpy(in + held, data + pos, (size_t)take);
    held += (int)take;
    pos += take;
    // A full area with no input after it waits, as its end may be the padded block. One more byte
    // makes 4096 of the 4112 go out and 16 move to the front.
    if (held == (int)sizeof in && pos < len) {
      aes.blockDecrypt(in, areaSize, out);
      memmove(in, in + areaSize, (size_t)(held - areaSize));
      held -= areaSize;
      if (!passOn(out, areaSize)) {
        err = 1;
        return 0;
      }
    }
  }
  count += len;
  return len;
}

int CAESDecrypter::Close() {
  if (!open) return 0;
  if (!err) {
    if (held == (int)sizeof in) {
      aes.blockDecrypt(in, areaSize, out);
      memmove(in, in + areaSize, (size_t)(held - areaSize));
      held -= areaSize;
      if (!passOn(out, areaSize)) err = 3;
    }
    if (!err) {
      // A stream without a single byte has no padded block and ends in error 3.
      int n = held > 0 ? aes.padDecrypt(in, held, out) : -1;
      if (n < 0 || !passOn(out, n)) err = 3;
    }
  }
  held = 0;
  open = false;
  int r = next ? next->Close() : 1;
  return err ? 0 : r;
}
