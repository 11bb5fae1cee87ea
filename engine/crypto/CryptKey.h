// Key derivation from text and random keys, vectors and identifiers.
#pragma once

#include <cstddef>
#include <sys/types.h>

// 16-byte key from text: MD5 of the text padded to 32 bytes, then 50 more MD5
// passes over the digest.
void MakeKey16(const char *text, int len, unsigned char key[16]);
// 16 bytes from the system's cryptographic random generator.
void Rand16(unsigned char out[16]);
// 32 upper-case hexadecimal digits of Rand16 and a terminating NUL.
void RandString32(char out[33]);

namespace crypt_detail {
// Reads len bytes from source (a getrandom-like call), retrying on EINTR and
// continuing after short reads; false when the source fails.
typedef ssize_t (*RandomSource)(void *buf, size_t len);
bool fillRandom(unsigned char *buf, size_t len, RandomSource source);
} // namespace crypt_detail
