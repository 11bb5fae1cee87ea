#include "crypto/CryptKey.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "crypto/Codec.h"
#include "crypto/XMD5.h"
#include "util/Error.h"
#include "util/SecureWipe.h"
#include "util/XMem.h"

namespace {

// Our own padding for text keys; it must never change, or stored keys are lost.
const unsigned char kKeyPad[32] = {
    0x5a, 0x7a, 0x65, 0x56, 0x6f, 0x2d, 0x4b, 0x65, 0x79, 0x50, 0x61, 0x64, 0x13, 0x37, 0xc4, 0x9e,
    0x28, 0x61, 0xd0, 0x0b, 0x6e, 0xa5, 0x3f, 0x82, 0x91, 0x4c, 0xe7, 0x19, 0x5d, 0xb2, 0x06, 0xf8,
};

bool readFully(int fd, unsigned char *buf, size_t len) {
  while (len) {
    const ssize_t n = read(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    len -= size_t(n);
  }
  return true;
}

ssize_t kernelRandom(void *buf, size_t len) { return getrandom(buf, len, 0); }

// Fills buf from the kernel's generator; never falls back to anything
// predictable.
void systemRandom(unsigned char *buf, size_t len) {
  if (crypt_detail::fillRandom(buf, len, kernelRandom)) return;
  // Kernels without getrandom(2): the device reads the same generator.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const bool ok = readFully(fd, buf, len);
    close(fd);
    if (ok) return;
  }
  // Keys and identifiers made without randomness would be guessable: stop
  // like any other internal failure rather than hand out predictable bytes.
  error(errInternal, -1, "No system random source is available");
  fputs("No system random source is available\n", stderr);
  exit(1);
}

} // namespace

namespace crypt_detail {

bool fillRandom(unsigned char *buf, size_t len, RandomSource source) {
  while (len) {
    const ssize_t n = source(buf, len);
    if (n > 0) {
      // Short reads happen (signals, large requests): continue where it stopped.
      buf += n;
      len -= size_t(n) < len ? size_t(n) : len;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

} // namespace crypt_detail

void MakeKey16(const char *text, int len, unsigned char key[16]) {
  if (!text || len < 0) len = 0;
  unsigned char buf[32];
  const int n = len < 32 ? len : 32;
  if (n) memcpy(buf, text, n);
  memcpy(buf + n, kKeyPad, 32 - n);
  XMD5_CONTEXT ctx;
  XMD5_init(&ctx);
  XMD5_write(&ctx, buf, 32);
  XMD5_final(key, &ctx);
  secureWipe(buf, sizeof buf); // the text the key is made from
  for (int i = 0; i < 50; ++i) {
    XMD5_init(&ctx);
    XMD5_write(&ctx, key, 16);
    XMD5_final(key, &ctx);
  }
}

void Rand16(unsigned char out[16]) { systemRandom(out, 16); }

void RandString32(char out[33]) {
  unsigned char bytes[16];
  Rand16(bytes);
  char *hex = Data2Hex(bytes, 16);
  memcpy(out, hex, 32);
  out[32] = '\0';
  xfree(hex);
}
