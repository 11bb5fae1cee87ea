/*
 * Sets up the RC4 permutation from a key, then steps through it to produce or skip key stream. The
 * indices and the permutation live in the key record, so successive calls continue one stream: 10
 * bytes and then 6 equal 16 at once.
 */
#include "crypto/ARC4.h"

void ARC4_set_key(ARC4_KEY *key, int len, const unsigned char *data) {
  key->x = 0;
  key->y = 0;
  unsigned char *s = key->data;
  for (int i = 0; i < 256; ++i) s[i] = (unsigned char)i;
  if (len < 1 || !data) return;
  unsigned j = 0;
  int k = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + s[i] + data[k]) & 0xff;
    // Short keys repeat; bytes beyond the first 256 are not used.
    if (++k == len) k = 0;
    const unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

void ARC4(ARC4_KEY *key, size_t len, const unsigned char *in, unsigned char *out) {
  unsigned x = unsigned(key->x) & 0xff, y = unsigned(key->y) & 0xff;
  unsigned char *s = key->data;
  for (size_t i = 0; i < len; ++i) {
    x = (x + 1) & 0xff;
    const unsigned char sx = s[x];
    y = (y + sx) & 0xff;
    const unsigned char sy = s[y];
    s[x] = sy;
    s[y] = sx;
    // The sum is the same before and after the swap, so the saved bytes serve as the index.
    out[i] = in[i] ^ s[(sx + sy) & 0xff];
  }
  key->x = int(x);
  key->y = int(y);
}

void do_skip_stream(ARC4_KEY *key, size_t count) {
  unsigned x = unsigned(key->x) & 0xff, y = unsigned(key->y) & 0xff;
  unsigned char *s = key->data;
  for (size_t i = 0; i < count; ++i) {
    x = (x + 1) & 0xff;
    const unsigned char sx = s[x];
    y = (y + sx) & 0xff;
    // The swap still has to happen, since later output depends on it.
    s[x] = s[y];
    s[y] = sx;
  }
  key->x = int(x);
  key->y = int(y);
}
