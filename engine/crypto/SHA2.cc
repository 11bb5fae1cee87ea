/*
 * Computes SHA-256, SHA-384 and SHA-512 digests incrementally: an init function sets the start
 * values, write calls feed data through writeBlocks into a block transform, and a final function
 * pads, outputs and wipes the context. SHA-384 and SHA-512 share one context type and one
 * transform, so the init and final calls must belong to the same variant. Padding is common to
 * both block sizes and lives in padBlocks. After a final call the context needs a new init.
 */
#include "crypto/SHA2.h"

#include <cstring>

#include "crypto/DigestBlocks.h"
#include "util/SecureWipe.h"

namespace {

inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One constant for each of the 64 rounds, paired with w[i] by index, so the order matters.
constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The upper 32 bits of the first 64 entries equal the entries of kK256, which helps when checking
// the table.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// Mixes one 64-byte block into h. p may point into ctx->buf or straight into the caller's data,
// since writeBlocks passes full blocks without copying them.
void transform256(SHA256_CONTEXT *ctx, const unsigned char *p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] =
        uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
  // Each further word depends on the words 2, 7, 15 and 16 places back, so the expansion must run
  // in ascending order.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
  uint32_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
  for (int i = 0; i < 64; ++i) {
    // (e & f) ^ (~e & g) picks the bit of f where e is 1 and the bit of g where it is 0. The sums
    // wrap modulo 2^32 by design.
    const uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kK256[i] + w[i];
    // (a & b) ^ (a & c) ^ (b & c) is the majority of the three bits.
    const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move down one place, so this order matters: each one is read before it is
    // overwritten, and e needs the old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t v[8] = {a, b, c, d, e, f, g, h};
  // Adding to the previous state instead of replacing it chains the blocks together.
  for (int i = 0; i < 8; ++i) ctx->h[i] += v[i];
}

// Same structure as transform256, but with 64-bit words, 128-byte blocks, 80 rounds and its own
// rotation counts; the two sets of counts are not interchangeable.
void transform512(SHA512_CONTEXT *ctx, const unsigned char *p) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) {
    uint64_t x = 0;
    // Shifting in one byte at a time reads the word big-endian on any host.
    for (int j = 0; j < 8; ++j) x = x << 8 | p[8 * i + j];
    w[i] = x;
  }
  for (int i = 16; i < 80; ++i) {
    const uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
  uint64_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
  for (int i = 0; i < 80; ++i) {
    const uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kK512[i] + w[i];
    const uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint64_t v[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) ctx->h[i] += v[i];
}

// Pads and appends the big-endian bit length in a field of lenBytes bytes.
template <class Ctx, void (*Transform)(Ctx *, const unsigned char *)> void padBlocks(Ctx *ctx, int lenBytes) {
  // Selects the geometry at compile time: 64 for SHA-256, 128 for the other two.
  constexpr int kBlock = int(sizeof ctx->buf);
  writeBlocks<Ctx, Transform>(ctx, nullptr, 0);
  // The bit count fits in 128 bits; its top 3 bits come from the block count's top bits.
  const uint64_t bytesLo = ctx->nblocks * uint64_t(kBlock) + uint64_t(ctx->count);
  // Multiplying by 8 drops the top 3 bits of bytesLo; bitsHi below recovers what is lost.
  const uint64_t bitsLo = bytesLo << 3;
  // The bit length is nblocks * 2^9 for 64-byte blocks and nblocks * 2^10 for 128-byte ones, so
  // the part above 64 bits is nblocks shifted right by 55 or 54. The waiting bytes add less than
  // one block and cannot carry into it.
  const uint64_t bitsHi = (ctx->nblocks >> (64 - (kBlock == 64 ? 6 : 7) - 3));
  ctx->buf[ctx->count++] = 0x80;
  // The marker byte must leave lenBytes free at the end. With 128-byte blocks, 111 waiting bytes
  // become 112 and fit, while 112 become 113 and force an extra block.
  if (ctx->count > kBlock - lenBytes) {
    memset(ctx->buf + ctx->count, 0, kBlock - ctx->count);
    Transform(ctx, ctx->buf);
    ctx->count = 0;
  }
  // Clears the length field as well, so only its nonzero part has to be written afterwards.
  memset(ctx->buf + ctx->count, 0, kBlock - ctx->count);
  for (int i = 0; i < 8; ++i) ctx->buf[kBlock - 1 - i] = (unsigned char)(bitsLo >> (8 * i));
  // Only the 16-byte field has room for the high half; with 8 bytes, bitsHi is left out.
  if (lenBytes > 8)
    for (int i = 0; i < 8; ++i) ctx->buf[kBlock - 9 - i] = (unsigned char)(bitsHi >> (8 * i));
  Transform(ctx, ctx->buf);
}

void init512(SHA512_CONTEXT *ctx, const uint64_t iv[8]) {
  memcpy(ctx->h, iv, sizeof ctx->h);
  ctx->nblocks = 0;
  ctx->count = 0;
}

// Writes the first words of the state big-endian, so 6 words give 48 bytes and 8 give 64.
void output512(unsigned char *digest, int words, const SHA512_CONTEXT *ctx) {
  for (int i = 0; i < words; ++i)
    for (int j = 0; j < 8; ++j) digest[8 * i + j] = (unsigned char)(ctx->h[i] >> (56 - 8 * j));
}

} // namespace

void SHA256_init(SHA256_CONTEXT *ctx) {
  static constexpr uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(ctx->h, iv, sizeof ctx->h);
  ctx->nblocks = 0;
  ctx->count = 0;
}

void SHA256_write(SHA256_CONTEXT *ctx, const unsigned char *data, size_t len) {
  writeBlocks<SHA256_CONTEXT, transform256>(ctx, data, len);
}

void SHA256_final(unsigned char digest[32], SHA256_CONTEXT *ctx) {
  padBlocks<SHA256_CONTEXT, transform256>(ctx, 8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (unsigned char)(ctx->h[i] >> (24 - 8 * j));
  secureWipe(ctx, sizeof *ctx);
}

void SHA384_init(SHA512_CONTEXT *ctx) {
  static constexpr uint64_t iv[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                     0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                     0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
  init512(ctx, iv);
}

void SHA384_write(SHA512_CONTEXT *ctx, const unsigned char *data, size_t len) {
  writeBlocks<SHA512_CONTEXT, transform512>(ctx, data, len);
}

void SHA384_final(unsigned char digest[48], SHA512_CONTEXT *ctx) {
  padBlocks<SHA512_CONTEXT, transform512>(ctx, 16);
  // The last two state words are left out, which makes the digest 48 bytes long.
  output512(digest, 6, ctx);
  secureWipe(ctx, sizeof *ctx);
}

void SHA512_init(SHA512_CONTEXT *ctx) {
  static constexpr uint64_t iv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                     0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                     0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
  init512(ctx, iv);
}

void SHA512_write(SHA512_CONTEXT *ctx, const unsigned char *data, size_t len) {
  // Does the same work as SHA384_write; the variants differ only in init and final.
  writeBlocks<SHA512_CONTEXT, transform512>(ctx, data, len);
}

void SHA512_final(unsigned char digest[64], SHA512_CONTEXT *ctx) {
  padBlocks<SHA512_CONTEXT, transform512>(ctx, 16);
  output512(digest, 8, ctx);
  secureWipe(ctx, sizeof *ctx);
}
