// RC4 stream cipher.
#pragma once

#include <cstddef>

struct ARC4_KEY {
  int x, y; // kept below 256
  unsigned char data[256];
};

// A key length below 1 (or no key) leaves the identity permutation.
void ARC4_set_key(ARC4_KEY *key, int len, const unsigned char *data);
// XORs len bytes of key stream into out; in and out may be the same buffer.
void ARC4(ARC4_KEY *key, size_t len, const unsigned char *in, unsigned char *out);
// Advances the key stream by count bytes without output.
void do_skip_stream(ARC4_KEY *key, size_t count);
