/*
 * Encrypts and decrypts data with AES in 16-byte blocks, either independently (ECB) or chained
 * (CBC), with optional padding. init checks its arguments, expands the key into m_roundKeys and
 * only then marks the object Valid; the block and pad methods refuse to run before that or in the
 * wrong direction. They walk the input block by block through encryptBlock or decryptBlock, which
 * use lookup tables built at compile time. blockEncrypt and blockDecrypt carry the chaining vector
 * from call to call in m_initVector, while padEncrypt and padDecrypt work on a copy and leave it
 * unchanged.
 */
#include "crypto/Rijndael.h"

#include <array>
#include <cstring>

#include "util/SecureWipe.h"

namespace {

// Doubles x in GF(2^8): a bit shifted out at the top is folded back in as 0x1b, so 0x80 gives
// 0x1b.
constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add product in GF(2^8), where adding is XOR: a doubles at each step and is added for
// each set bit of b.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

// te and td merge byte substitution with column mixing, so a round needs only lookups and XORs.
// Table k is table 0 rotated right by k bytes, one for each byte position in a word.
struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
};

constexpr uint32_t ror8(uint32_t x) { return (x >> 8) | (x << 24); }

constexpr Tables makeTables() {
  Tables t{};
  // Powers and logarithms of the generator 3 give every inverse in one pass
  // (a search per byte exceeds some compilers' constant-evaluation budget).
  uint8_t pow3[255] = {}, log3[256] = {};
  uint8_t p = 1;
  // Stops after 255 steps because p is then back at 1; a further step would overwrite log3[1],
  // which must stay 0.
  for (int i = 0; i < 255; ++i) {
    pow3[i] = p;
    log3[p] = uint8_t(i);
    p = gmul(p, 3);
  }
  // S-box: multiplicative inverse followed by the affine map.
  for (int x = 0; x < 256; ++x) {
    // The inverse of 3^n is 3^(255-n): x = 2 has logarithm 25, so its inverse is pow3[230] = 0x8d.
    // The modulo brings x = 1, with logarithm 0, back to index 0; zero has no inverse and maps to
    // itself.
    uint8_t invx = x ? pow3[(255 - log3[x]) % 255] : 0;
    uint8_t s = invx;
    // XORs in the byte rotated left by 1 to 4 bits. For x = 1 this gives 0x1f, and the constant
    // below turns it into 0x7c.
    for (int k = 1; k <= 4; ++k) s ^= uint8_t((invx << k) | (invx >> (8 - k)));
    s ^= 0x63;
    t.sbox[x] = s;
    t.inv[s] = uint8_t(x);
  }
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.sbox[x];
    // For x = 0, s is 0x63 and the word becomes 0xc66363a5.
    uint32_t e = uint32_t(gmul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | gmul(s, 3);
    const uint8_t i = t.inv[x];
    uint32_t d = uint32_t(gmul(i, 14)) << 24 | uint32_t(gmul(i, 9)) << 16 | uint32_t(gmul(i, 13)) << 8 | gmul(i, 11);
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = e;
      t.td[k][x] = d;
      e = ror8(e);
      d = ror8(d);
    }
  }
  return t;
}

constexpr Tables T = makeTables();

inline uint32_t load32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t subWord(uint32_t w) {
  return uint32_t(T.sbox[w >> 24]) << 24 | uint32_t(T.sbox[(w >> 16) & 0xff]) << 16 |
         uint32_t(T.sbox[(w >> 8) & 0xff]) << 8 | T.sbox[w & 0xff];
}

inline void xorBlock(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
  for (int i = 0; i < 16; ++i) dst[i] = a[i] ^ b[i];
}

} // namespace

Rijndael::Rijndael() = default;

// Do not leave key material behind in freed memory.
Rijndael::~Rijndael() { secureWipe(m_roundKeys, sizeof m_roundKeys); }

int Rijndael::init(Mode mode, Direction dir, const uint8_t *key, KeyLength keyLen, const uint8_t *initVector) {
  // Stays Invalid on every early return, so a failed init also disables a key set by an earlier
  // one.
  m_state = Invalid;
  if (int(mode) < 0 || int(mode) > 1) return RIJNDAEL_UNSUPPORTED_MODE;
  m_mode = mode;
  if (int(dir) < 0 || int(dir) > 1) return RIJNDAEL_UNSUPPORTED_DIRECTION;
  m_direction = dir;
  resetInitVector(initVector);
  if (int(keyLen) < 0 || int(keyLen) > 2) return RIJNDAEL_UNSUPPORTED_KEY_LENGTH;
  if (!key) return RIJNDAEL_BAD_KEY;

  const int nk = 4 + 2 * int(keyLen); // key words: 4, 6 or 8
  m_rounds = nk + 6;
  // One 4-word key before the first round and one for each round: 44, 52 or 60 words, the last
  // filling m_roundKeys exactly.
  const int total = 4 * (m_rounds + 1);
  uint32_t *w = m_roundKeys;
  for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      // At every nk-th word the previous word is rotated left by one byte, substituted and XORed
      // with a round constant that doubles each time.
      t = subWord((t << 8) | (t >> 24)) ^ (uint32_t(rcon) << 24);
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 8-word keys get this extra substitution, halfway through each group of eight.
      t = subWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }

  if (dir == Decrypt) {
    // Equivalent inverse cipher: reverse the round order and run InvMixColumns
    // over every round key except the first and the last.
    for (int i = 0, j = total - 4; i < j; i += 4, j -= 4)
      for (int k = 0; k < 4; ++k) {
        const uint32_t tmp = w[i + k];
        w[i + k] = w[j + k];
        w[j + k] = tmp;
      }
    for (int i = 4; i < total - 4; ++i) {
      const uint32_t v = w[i];
      // td already contains the inverse substitution; going through sbox first cancels it, which
      // leaves InvMixColumns alone.
      w[i] = T.td[0][T.sbox[v >> 24]] ^ T.td[1][T.sbox[(v >> 16) & 0xff]] ^ T.td[2][T.sbox[(v >> 8) & 0xff]] ^
             T.td[3][T.sbox[v & 0xff]];
    }
  }
  m_state = Valid;
  return RIJNDAEL_SUCCESS;
}

int Rijndael::resetInitVector(const uint8_t *initVector) {
  if (initVector) memcpy(m_initVector, initVector, 16);
  else memset(m_initVector, 0, 16);
  return RIJNDAEL_SUCCESS;
}

// The whole input is loaded into s0 to s3 before anything is stored, so in and out may be the same
// buffer.
void Rijndael::encryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  const uint32_t *rk = m_roundKeys;
  uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
  uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
  for (int r = 1; r < m_rounds; ++r) {
    rk += 4;
    // Each output word takes its four bytes from four successive columns, which performs ShiftRows
    // inside the lookups.
    const uint32_t t0 =
        T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 0xff] ^ T.te[2][(s2 >> 8) & 0xff] ^ T.te[3][s3 & 0xff] ^ rk[0];
    const uint32_t t1 =
        T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 0xff] ^ T.te[2][(s3 >> 8) & 0xff] ^ T.te[3][s0 & 0xff] ^ rk[1];
    const uint32_t t2 =
        T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 0xff] ^ T.te[2][(s0 >> 8) & 0xff] ^ T.te[3][s1 & 0xff] ^ rk[2];
    const uint32_t t3 =
        T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 0xff] ^ T.te[2][(s1 >> 8) & 0xff] ^ T.te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint32_t s[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; ++c) {
    // The last round has no column mixing, so it uses the plain S-box instead of te.
    const uint32_t v = uint32_t(T.sbox[s[c] >> 24]) << 24 | uint32_t(T.sbox[(s[(c + 1) & 3] >> 16) & 0xff]) << 16 |
                       uint32_t(T.sbox[(s[(c + 2) & 3] >> 8) & 0xff]) << 8 | T.sbox[s[(c + 3) & 3] & 0xff];
    store32(out + 4 * c, v ^ rk[c]);
  }
}

// Has the same shape as encryptBlock because init has reversed and converted the round keys. Rows
// shift the other way, so the source columns run s0, s3, s2, s1.
void Rijndael::decryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  const uint32_t *rk = m_roundKeys;
  uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
  uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
  for (int r = 1; r < m_rounds; ++r) {
    rk += 4;
    const uint32_t t0 =
        T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 0xff] ^ T.td[2][(s2 >> 8) & 0xff] ^ T.td[3][s1 & 0xff] ^ rk[0];
    const uint32_t t1 =
        T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 0xff] ^ T.td[2][(s3 >> 8) & 0xff] ^ T.td[3][s2 & 0xff] ^ rk[1];
    const uint32_t t2 =
        T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 0xff] ^ T.td[2][(s0 >> 8) & 0xff] ^ T.td[3][s3 & 0xff] ^ rk[2];
    const uint32_t t3 =
        T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 0xff] ^ T.td[2][(s1 >> 8) & 0xff] ^ T.td[3][s0 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint32_t s[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; ++c) {
    const uint32_t v = uint32_t(T.inv[s[c] >> 24]) << 24 | uint32_t(T.inv[(s[(c + 3) & 3] >> 16) & 0xff]) << 16 |
                       uint32_t(T.inv[(s[(c + 2) & 3] >> 8) & 0xff]) << 8 | T.inv[s[(c + 1) & 3] & 0xff];
    store32(out + 4 * c, v ^ rk[c]);
  }
}

int Rijndael::blockEncrypt(const uint8_t *input, int inputLen, uint8_t *outBuffer) {
  if (m_state != Valid) return RIJNDAEL_NOT_INITIALIZED;
  if (m_direction != Encrypt) return RIJNDAEL_BAD_DIRECTION;
  if (!input || inputLen <= 0) return 0;
  // Bytes after the last full block are ignored: 35 input bytes give 2 blocks and a return value
  // of 32.
  const int blocks = inputLen / 16;
  for (int i = 0; i < blocks; ++i, input += 16, outBuffer += 16) {
    if (m_mode == CBC) {
      uint8_t block[16];
      xorBlock(block, input, m_initVector);
      encryptBlock(block, outBuffer);
      // The ciphertext becomes the next block's vector and stays in the object, so a long message
      // can be encrypted over several calls.
      memcpy(m_initVector, outBuffer, 16);
    } else {
      encryptBlock(input, outBuffer);
    }
  }
  return 16 * blocks;
}

// Pads the input to the next block boundary, so outBuffer needs room for 16 * (inputOctets / 16 +
// 1) bytes. Empty input is valid, even with a null pointer, and yields one block of padding.
int Rijndael::padEncrypt(const uint8_t *input, int inputOctets, uint8_t *outBuffer) {
  // Unlike blockEncrypt, this reports a wrong direction as not initialized too.
  if (m_state != Valid || m_direction != Encrypt) return RIJNDAEL_NOT_INITIALIZED;
  if (inputOctets < 0 || (!input && inputOctets != 0)) return 0;
  uint8_t iv[16];
  memcpy(iv, m_initVector, 16);
  const int blocks = inputOctets / 16;
  uint8_t block[16];
  for (int i = 0; i < blocks; ++i, input += 16, outBuffer += 16) {
    if (m_mode == CBC) {
      xorBlock(block, input, iv);
      encryptBlock(block, outBuffer);
      memcpy(iv, outBuffer, 16);
    } else {
      encryptBlock(input, outBuffer);
    }
  }
  const int rest = inputOctets - 16 * blocks;
  // The pad value is its own length, from 1 to 16: 20 bytes leave rest = 4 and pad = 12, giving 32
  // bytes of output. With 32 bytes rest is 0, and a whole block of 16s is added so that the
  // padding can always be recognized.
  const uint8_t pad = uint8_t(16 - rest);
  if (rest) memcpy(block, input, rest);
  memset(block + rest, pad, pad);
  if (m_mode == CBC) xorBlock(block, block, iv);
  encryptBlock(block, outBuffer);
  return 16 * (blocks + 1);
}

int Rijndael::blockDecrypt(const uint8_t *input, int inputLen, uint8_t *outBuffer) {
  if (m_state != Valid) return RIJNDAEL_NOT_INITIALIZED;
  if (m_direction != Decrypt) return RIJNDAEL_BAD_DIRECTION;
  if (!input || inputLen <= 0) return 0;
  const int blocks = inputLen / 16;
  for (int i = 0; i < blocks; ++i, input += 16, outBuffer += 16) {
    if (m_mode == CBC) {
      uint8_t cipher[16];
      memcpy(cipher, input, 16); // input and output may coincide
      decryptBlock(cipher, outBuffer);
      xorBlock(outBuffer, outBuffer, m_initVector);
      // The saved ciphertext is needed here because outBuffer may already have overwritten the
      // input.
      memcpy(m_initVector, cipher, 16);
    } else {
      decryptBlock(input, outBuffer);
    }
  }
  return 16 * blocks;
}

// Returns the plain length without the padding. The earlier blocks are written before the padding
// is checked, so outBuffer may hold data even when RIJNDAEL_CORRUPTED_DATA is returned.
int Rijndael::padDecrypt(const uint8_t *input, int inputOctets, uint8_t *outBuffer) {
  if (m_state != Valid) return RIJNDAEL_NOT_INITIALIZED;
  if (m_direction != Decrypt) return RIJNDAEL_BAD_DIRECTION;
  if (!input || inputOctets <= 0) return 0;
  if (inputOctets % 16) return RIJNDAEL_CORRUPTED_DATA;
  uint8_t iv[16];
  memcpy(iv, m_initVector, 16);
  const int blocks = inputOctets / 16;
  uint8_t cipher[16];
  for (int i = 0; i < blocks - 1; ++i, input += 16, outBuffer += 16) {
    memcpy(cipher, input, 16);
    decryptBlock(cipher, outBuffer);
    if (m_mode == CBC) {
      xorBlock(outBuffer, outBuffer, iv);
      memcpy(iv, cipher, 16);
    }
  }
  // The last block goes through a local buffer so that only the plain bytes
  // reach the output.
  uint8_t last[16];
  decryptBlock(input, last);
  if (m_mode == CBC) xorBlock(last, last, iv);
  const int pad = last[15];
  // ECB also accepts a final byte of 0 as no padding: the check loop then does not run and all 16
  // bytes are copied.
  const int minPad = m_mode == CBC ? 1 : 0;
  if (pad < minPad || pad > 16) return RIJNDAEL_CORRUPTED_DATA;
  for (int i = 16 - pad; i < 16; ++i)
    if (last[i] != pad) return RIJNDAEL_CORRUPTED_DATA;
  memcpy(outBuffer, last, 16 - pad);
  return inputOctets - pad;
}
