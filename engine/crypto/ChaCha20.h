// ChaCha20 stream cipher: 20 rounds, 256-bit key, a 64-bit block counter
// followed by a 64-bit nonce.
#pragma once

#include <cstddef>

// XORs len bytes of key stream into out; in and out may be the same buffer.
// iv holds the first block's counter (8 bytes, little-endian) and then the
// nonce; the counter runs on through all 64 bits.
void ChaCha20_xor(const unsigned char key[32], const unsigned char iv[16], const unsigned char *in, unsigned char *out,
                  size_t len);
