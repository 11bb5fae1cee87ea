/*
 * Computes SHA-1 digests of data that arrives in pieces. SHA1_init must come first, then
 * SHA1_write as often as needed, then SHA1_final, which pads the message and outputs the state.
 * The final call wipes the context, so it needs SHA1_init before it is used again.
 */
#include "crypto/SHA1.h"

#include <cstring>

#include "crypto/DigestBlocks.h"
#include "util/SecureWipe.h"

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into h. The words are read big-endian, and the old state is added at the
// end.
void transform(SHA1_CONTEXT *ctx, const unsigned char *p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] =
        uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3], e = ctx->h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  ctx->h[0] += a;
  ctx->h[1] += b;
  ctx->h[2] += c;
  ctx->h[3] += d;
  ctx->h[4] += e;
}

} // namespace

void SHA1_init(SHA1_CONTEXT *ctx) {
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xefcdab89;
  ctx->h[2] = 0x98badcfe;
  ctx->h[3] = 0x10325476;
  ctx->h[4] = 0xc3d2e1f0;
  ctx->nblocks = 0;
  ctx->count = 0;
}

void SHA1_write(SHA1_CONTEXT *ctx, const unsigned char *data, size_t len) {
  writeBlocks<SHA1_CONTEXT, transform>(ctx, data, len);
}

void SHA1_final(unsigned char digest[20], SHA1_CONTEXT *ctx) {
  SHA1_write(ctx, nullptr, 0);
  const uint64_t bits = (uint64_t(ctx->nblocks) * 64 + uint64_t(ctx->count)) * 8;
  ctx->buf[ctx->count++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting the marker still fits before them;
  // with 56 an extra block is processed.
  if (ctx->count > 56) {
    memset(ctx->buf + ctx->count, 0, 64 - ctx->count);
    transform(ctx, ctx->buf);
    ctx->count = 0;
  }
  memset(ctx->buf + ctx->count, 0, 56 - ctx->count);
  // Stores the bit count big-endian: a 3-byte message ends in 0x18.
  for (int i = 0; i < 8; ++i) ctx->buf[63 - i] = (unsigned char)(bits >> (8 * i));
  transform(ctx, ctx->buf);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (unsigned char)(ctx->h[i] >> (24 - 8 * j));
  secureWipe(ctx, sizeof *ctx);
}
