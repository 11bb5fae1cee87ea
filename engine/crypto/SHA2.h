// SHA-256, SHA-384 and SHA-512 message digests (FIPS 180), used by the
// AES-256 security handler.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA256_CONTEXT {
  uint32_t h[8];
  uint64_t nblocks; // completed 64-byte blocks
  unsigned char buf[64];
  int count; // bytes waiting in buf
};

// SHA-384 shares the SHA-512 state; only the start values and output length differ.
struct SHA512_CONTEXT {
  uint64_t h[8];
  uint64_t nblocks; // completed 128-byte blocks
  unsigned char buf[128];
  int count;
};

void SHA256_init(SHA256_CONTEXT *ctx);
void SHA256_write(SHA256_CONTEXT *ctx, const unsigned char *data, size_t len);
void SHA256_final(unsigned char digest[32], SHA256_CONTEXT *ctx);

void SHA384_init(SHA512_CONTEXT *ctx);
void SHA384_write(SHA512_CONTEXT *ctx, const unsigned char *data, size_t len);
void SHA384_final(unsigned char digest[48], SHA512_CONTEXT *ctx);

void SHA512_init(SHA512_CONTEXT *ctx);
void SHA512_write(SHA512_CONTEXT *ctx, const unsigned char *data, size_t len);
void SHA512_final(unsigned char digest[64], SHA512_CONTEXT *ctx);
