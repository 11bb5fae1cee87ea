// SHA-1 message digest (FIPS 180).
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1_CONTEXT {
  uint32_t h[5];
  uint32_t nblocks; // completed 64-byte blocks
  unsigned char buf[64];
  int count; // bytes waiting in buf
};

void SHA1_init(SHA1_CONTEXT *ctx);
// Appends len bytes; with data NULL it only flushes a full buffer.
void SHA1_write(SHA1_CONTEXT *ctx, const unsigned char *data, size_t len);
void SHA1_final(unsigned char digest[20], SHA1_CONTEXT *ctx);
