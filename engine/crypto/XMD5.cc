/*
 * Computes MD5 digests of data that arrives in pieces. XMD5_init sets the start state, XMD5_write
 * passes full blocks to the transform and keeps the remainder in the context, and XMD5_final pads,
 * outputs 16 bytes and wipes the context. Words, length and digest are all little-endian, unlike
 * in the SHA digests.
 */
#include "crypto/XMD5.h"

#include <cstring>

#include "crypto/DigestBlocks.h"
#include "util/SecureWipe.h"

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load32le(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One additive constant per step, used in index order.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation counts, four per group of 16 steps, repeated in turn.
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

void transform(XMD5_CONTEXT *ctx, const unsigned char *block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32le(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Visits the 16 words in another order: steps 16 and 17 read words 1 and 6. Each group of 16
      // steps reads every word once.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // d is saved first because it becomes the new a, while b must still use the old a.
    const uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kT[i] + x[g], kShift[i]);
    a = tmp;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

} // namespace

int XMD5_init(XMD5_CONTEXT *ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->nblocks = 0;
  ctx->count = 0;
  return 0;
}

void XMD5_write(XMD5_CONTEXT *ctx, const unsigned char *data, size_t len) {
  writeBlocks<XMD5_CONTEXT, transform>(ctx, data, len);
}

void XMD5_final(unsigned char digest[16], XMD5_CONTEXT *ctx) {
  XMD5_write(ctx, nullptr, 0);
  const uint64_t bits = (uint64_t(ctx->nblocks) * 64 + uint64_t(ctx->count)) * 8;
  ctx->buf[ctx->count++] = 0x80;
  // The length takes the last 8 bytes, so 56 or more waiting bytes need an extra block.
  if (ctx->count > 56) {
    memset(ctx->buf + ctx->count, 0, 64 - ctx->count);
    transform(ctx, ctx->buf);
    ctx->count = 0;
  }
  memset(ctx->buf + ctx->count, 0, 56 - ctx->count);
  // The low byte goes first: a 3-byte message stores 0x18 at buf[56].
  for (int i = 0; i < 8; ++i) ctx->buf[56 + i] = (unsigned char)(bits >> (8 * i));
  transform(ctx, ctx->buf);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (unsigned char)(ctx->state[i] >> (8 * j));
  secureWipe(ctx, sizeof *ctx);
}
