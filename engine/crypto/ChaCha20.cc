#include "crypto/ChaCha20.h"

#include <cstdint>
#include <cstring>

#include "util/SecureWipe.h"

namespace {

// Blocks side by side, one lane each: the rounds run on vectors without
// shuffles, and the compiler maps them to the SIMD unit.
typedef uint32_t Lanes4 __attribute__((vector_size(16)));
typedef uint32_t Lanes8 __attribute__((vector_size(32)));
constexpr size_t blockBytes = 64;

uint32_t leWord(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// In place: a vector passed by value would change the calling convention
// between the plain and the AVX2 builds of the rounds.
template <class T> __attribute__((always_inline)) inline void rotateLeft(T &v, int n) {
  v = (v << n) | (v >> (32 - n));
}

// One add, xor and rotate of the quarter round.
template <class T> __attribute__((always_inline)) inline void mix(T &x, const T &y, T &z, int n) {
  x += y;
  z ^= x;
  rotateLeft(z, n);
}

template <class T> __attribute__((always_inline)) inline void quarter(T &a, T &b, T &c, T &d) {
  mix(a, b, d, 16);
  mix(c, d, b, 12);
  mix(a, b, d, 8);
  mix(c, d, b, 7);
}

template <class T> __attribute__((always_inline)) inline void rounds(T *x) {
  for (int i = 0; i < 10; ++i) {
    quarter(x[0], x[4], x[8], x[12]);
    quarter(x[1], x[5], x[9], x[13]);
    quarter(x[2], x[6], x[10], x[14]);
    quarter(x[3], x[7], x[11], x[15]);
    quarter(x[0], x[5], x[10], x[15]);
    quarter(x[1], x[6], x[11], x[12]);
    quarter(x[2], x[7], x[8], x[13]);
    quarter(x[3], x[4], x[9], x[14]);
  }
}

// XORs the key stream words ks (n bytes of them) into out.
void xorWords(const uint32_t *ks, const unsigned char *in, unsigned char *out, size_t n) {
  unsigned char bytes[blockBytes];
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    memcpy(bytes, ks, blockBytes);
  } else {
    for (int i = 0; i < 16; ++i) {
      bytes[4 * i] = (unsigned char)ks[i];
      bytes[4 * i + 1] = (unsigned char)(ks[i] >> 8);
      bytes[4 * i + 2] = (unsigned char)(ks[i] >> 16);
      bytes[4 * i + 3] = (unsigned char)(ks[i] >> 24);
    }
  }
  if (n == blockBytes) {
    uint64_t a[8], b[8];
    memcpy(a, in, blockBytes);
    memcpy(b, bytes, blockBytes);
    for (int i = 0; i < 8; ++i) a[i] ^= b[i];
    memcpy(out, a, blockBytes);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ bytes[i];
}

void advance(uint32_t *s, uint64_t blocks) {
  const uint64_t c = ((uint64_t)s[13] << 32 | s[12]) + blocks;
  s[12] = (uint32_t)c;
  s[13] = (uint32_t)(c >> 32);
}

// Whole groups of L blocks from state s, which moves past them.
template <class V, int L>
__attribute__((always_inline)) inline void laneGroups(uint32_t *s, const unsigned char *&in, unsigned char *&out,
                                                      size_t &len) {
  while (len >= L * blockBytes) {
    V x[16], start[16];
    for (int i = 0; i < 16; ++i) {
      for (int l = 0; l < L; ++l) x[i][l] = s[i];
    }
    // Each lane's own counter, carried into the high word.
    for (int l = 0; l < L; ++l) {
      const uint64_t c = ((uint64_t)s[13] << 32 | s[12]) + (uint64_t)l;
      x[12][l] = (uint32_t)c;
      x[13][l] = (uint32_t)(c >> 32);
    }
    memcpy(start, x, sizeof x);
    rounds(x);
    for (int i = 0; i < 16; ++i) x[i] += start[i];
    uint32_t words[16][L];
    memcpy(words, x, sizeof words);
    for (int l = 0; l < L; ++l) {
      const unsigned char *ip = in + l * blockBytes;
      unsigned char *op = out + l * blockBytes;
      if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // Two words at a time, straight from the lanes into the output.
        for (int i = 0; i < 16; i += 2) {
          uint64_t v;
          memcpy(&v, ip + 4 * i, 8);
          v ^= (uint64_t)words[i][l] | (uint64_t)words[i + 1][l] << 32;
          memcpy(op + 4 * i, &v, 8);
        }
      } else {
        uint32_t ks[16];
        for (int i = 0; i < 16; ++i) ks[i] = words[i][l];
        xorWords(ks, ip, op, blockBytes);
      }
    }
    advance(s, L);
    in += L * blockBytes;
    out += L * blockBytes;
    len -= L * blockBytes;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void laneGroupsAvx2(uint32_t *s, const unsigned char *&in, unsigned char *&out,
                                                    size_t &len) {
  laneGroups<Lanes8, 8>(s, in, out, len);
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

} // namespace

void ChaCha20_xor(const unsigned char key[32], const unsigned char iv[16], const unsigned char *in, unsigned char *out,
                  size_t len) {
  uint32_t s[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) s[4 + i] = leWord(key + 4 * i);
  for (int i = 0; i < 4; ++i) s[12 + i] = leWord(iv + 4 * i);

#if defined(__x86_64__) && defined(__GNUC__)
  if (hasAvx2()) laneGroupsAvx2(s, in, out, len);
#endif
  laneGroups<Lanes4, 4>(s, in, out, len);
  while (len > 0) {
    uint32_t x[16];
    memcpy(x, s, sizeof x);
    rounds(x);
    for (int i = 0; i < 16; ++i) x[i] += s[i];
    const size_t n = len < blockBytes ? len : blockBytes;
    xorWords(x, in, out, n);
    advance(s, 1);
    in += n;
    out += n;
    len -= n;
  }
  // The state holds the key.
  secureWipe(s, sizeof s);
}
