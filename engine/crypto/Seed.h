// SEED block cipher (KISA), 256-bit key form with 24 rounds, and CBC mode.
#pragma once

#include <cstdint>

// Round-key schedule: 48 words.
void SeedRoundKey(uint32_t roundKey[48], const uint8_t key[32]);
// Encrypt or decrypt one 16-byte block in place.
void SeedEncrypt(uint8_t block[16], const uint32_t roundKey[48]);
void SeedDecrypt(uint8_t block[16], const uint32_t roundKey[48]);

struct SEED_256_CBC_CONTEXT {
  uint8_t iv[16];
  uint32_t roundKey[48];
};

// NULL when no memory is available.
SEED_256_CBC_CONTEXT *SEED_256_cbc_initWithUserKey(const uint8_t key[32], const uint8_t iv[16]);
SEED_256_CBC_CONTEXT *SEED_256_cbc_initWithRoundKey(const uint32_t roundKey[48], const uint8_t iv[16]);
void SEED_256_cbc_free(SEED_256_CBC_CONTEXT *ctx);

int SEED_256_cbc_blockEncrypt(SEED_256_CBC_CONTEXT *ctx, const uint8_t *in, int len, uint8_t *out);
int SEED_256_cbc_blockDecrypt(SEED_256_CBC_CONTEXT *ctx, const uint8_t *in, int len, uint8_t *out);
int SEED_256_cbc_padEncrypt(SEED_256_CBC_CONTEXT *ctx, const uint8_t *in, int len, uint8_t *out);
int SEED_256_cbc_padDecrypt(SEED_256_CBC_CONTEXT *ctx, const uint8_t *in, int len, uint8_t *out);

namespace seed_detail {
// The round function shared by every key size; exposed so that the core can be
// checked against the published 128-bit vectors.
uint32_t G(uint32_t x);
void crypt(uint8_t block[16], const uint32_t *roundKey, int rounds, bool decrypt);
} // namespace seed_detail
