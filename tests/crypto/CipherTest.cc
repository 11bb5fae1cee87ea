// Published cipher vectors (RFC 6229, RFC 8439, FIPS-197, SP 800-38A, RFC 4269) and the
// modes, padding and return codes of the cipher objects.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HexUtil.h"
#include "crypto/ARC4.h"
#include "crypto/ChaCha20.h"
#include "crypto/Rijndael.h"
#include "crypto/SHA2.h"
#include "crypto/Seed.h"

namespace {

// ---- RC4 ----

TEST(ARC4, KeyStreamRfc6229) {
  // Key 0x0102030405: key stream at several offsets.
  const std::pair<size_t, const char *> samples[] = {
      {0, "b2396305f03dc027ccc3524a0a1118a8"},    {16, "6982944f18fc82d589c403a47a0d0919"},
      {240, "28cb1132c96ce286421dcaadb8b69eae"},  {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {496, "42b7d0cdd918a8a33dd51781c81f4041"},  {512, "6459844432a7da923cfb3eb4980661f6"},
      {1520, "3294f744d8f9790507e70f62e5bbceea"}, {1536, "d8729db41882259bee4f825325f5a130"},
      {3056, "f2e30f9bd102ecbf75aaade9bc35c43c"}, {3072, "ec0e11c479dc329dc8da7968fe965681"},
      {4080, "068326a2118416d21f9d04b2cd1ca050"}, {4096, "ff25b58995996707e51fbdf08b34d875"},
  };
  const uint8_t key[] = {1, 2, 3, 4, 5};
  // The key is scheduled afresh for each sample because ARC4 changes the state in k as it runs, so
  // an offset counts from the start of the stream and no sample depends on the one before.
  for (const auto &[offset, hex] : samples) {
    ARC4_KEY k;
    ARC4_set_key(&k, 5, key);
    // The skip discards exactly offset bytes, so for 240 the 16 bytes compared are key stream
    // bytes 240 to 255, and the 256 sample takes up where they end.
    do_skip_stream(&k, offset);
    uint8_t out[16] = {};
    ARC4(&k, 16, out, out); // in place over zeros gives the key stream
    EXPECT_EQ(toHex(out, 16), hex) << "offset " << offset;
  }
}

TEST(ARC4, ClassicVectorsAndChunking) {
  const struct {
    std::string key, plain;
    const char *cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto &c : cases) {
    ARC4_KEY k;
    // Setting the key is also what rewinds the stream. The split run below repeats it on the same
    // k, as otherwise it would go on from where the single call stopped.
    ARC4_set_key(&k, int(c.key.size()), bytes(c.key));
    std::vector<uint8_t> out(c.plain.size());
    ARC4(&k, out.size(), bytes(c.plain), out.data());
    EXPECT_EQ(toHex(out), c.cipher) << c.key;

    // The same stream in two calls: the indices carry over.
    ARC4_set_key(&k, int(c.key.size()), bytes(c.key));
    std::vector<uint8_t> split(c.plain.size());
    // The first part is 3 bytes long, so every plaintext in the table needs at least 3 bytes or
    // the size_t subtraction for the second part would wrap. The shortest, "pedia", leaves 2.
    ARC4(&k, 3, bytes(c.plain), split.data());
    ARC4(&k, split.size() - 3, bytes(c.plain) + 3, split.data() + 3);
    EXPECT_EQ(toHex(split), c.cipher) << c.key;
  }
}

// A zero length with a null key must be accepted without reading the key. No cipher text is
// compared; the test asks only that both calls return and that x ends between 0 and 255.
TEST(ARC4, EmptyKeyDoesNotCrash) {
  ARC4_KEY k;
  ARC4_set_key(&k, 0, nullptr);
  uint8_t buf[4] = {1, 2, 3, 4};
  ARC4(&k, 4, buf, buf);
  EXPECT_GE(k.x, 0);
  EXPECT_LT(k.x, 256);
}

// ---- ChaCha20 ----

std::string sha256Hex(const std::vector<uint8_t> &v) {
  // Hashing lets a key stream of up to 10240 bytes be checked against a 64-character literal. The
  // context has to go through init, write and final in that order, and final fills the 32 bytes of
  // d.
  SHA256_CONTEXT ctx;
  SHA256_init(&ctx);
  SHA256_write(&ctx, v.data(), v.size());
  uint8_t d[32];
  SHA256_final(d, &ctx);
  return toHex(d, 32);
}

TEST(ChaCha20, Rfc8439Vectors) {
  const std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The block function's vector: counter 1, the nonce after it.
  std::vector<uint8_t> block(64, 0);
  // The 16-byte vector opens with the block counter in little-endian order, so 01000000 is 1. The
  // RFC's 12-byte nonce fills the rest, and its first four bytes lie where this cipher keeps the
  // counter's high word. That agrees with the RFC as long as the low word does not overflow.
  // Enciphering zeros in place leaves the bare key stream in block.
  ChaCha20_xor(key.data(), fromHex("01000000000000090000004a00000000").data(), block.data(), block.data(), 64);
  EXPECT_EQ(toHex(block), "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                          "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
  // The encryption vector.
  const std::string plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                            "future, sunscreen would be it.";
  std::vector<uint8_t> out(plain.size());
  // The text is 114 bytes, one full block and 50 bytes of a second, so this also checks that the
  // counter steps from 1 to 2 and that a partial last block is handled.
  ChaCha20_xor(key.data(), fromHex("01000000000000000000004a00000000").data(), (const uint8_t *)plain.data(),
               out.data(), out.size());
  EXPECT_EQ(toHex(out), "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dab"
                        "cd62b3571639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806"
                        "818ce91ab77937365af90bbf74a35be6b40b8eedf2785e42874d");
}

TEST(ChaCha20, EveryLengthAndCounterCarry) {
  // Key streams from a counter of 2^32 - 3, so that every length past three
  // blocks carries into the counter's high word; lengths around the four-
  // and eight-block groups and the single blocks after them.
  const struct {
    size_t len;
    const char *sha256;
  } cases[] = {
      {1, "27abdeddfe8503496adeb623466caa47da5f63abd2bc6fa19f6cfcb73ecfed70"},
      {63, "a9d4663a6d92ca417a5215bde91b1a680cc70bebb365aac86c35c133a16f8438"},
      {64, "9409d8455ef45f25dd27dcad2ee7c25e58cabd06864e1698f7544aceb9908e29"},
      {65, "bceee1c2d3a6f81d316236cd6fa2ddfbbbbe0cdea24d5b420433612f553c2cc9"},
      {255, "dc5432e25f15c6de847045e1d7e4aa872cabe011408fe83f32a3f5cd5c176e36"},
      {256, "ed607f80765cc2c5dcc6b6d1b191988d1743c0a23e5578107a51b1390e6ed714"},
      {257, "adbdbadffaa5fa755ad368195babc9190b9056e1687f68a9451976459749179f"},
      {511, "9a4b45ab1e6eef7c44794941401387a112c80907a89aa8ca5554c3767290504c"},
      {512, "bc4ed0f0326937a8412012198be7e8b72005d41fac7136aab5de26e6798b72a8"},
      {513, "0bde49d482211e5c36bbad2840a96be1bac3437d5ecb46f542870f09908cdd27"},
      {1000, "938331627f821399ab5151506eadc6356442c1d1bae21e58f5875a79a614ffd1"},
      {1337, "5097bcef844024c8e99f7ad0280a6ee0e669dbd6fa97d467f706d1c6814e3239"},
      {10240, "56a646a27d4f1bdeaf261df2a5c16c144d714ef226bd31adab0838c263904a19"},
  };
  const std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The low counter word is fdffffff, or 0xfffffffd, and the high word is 0. Blocks 0 to 2 use up
  // fd, fe and ff; the block at byte 192 has low word 0 and high word 1. Lengths of 255 and more
  // therefore fail if the carry is lost, while those up to 65 never reach it.
  const std::vector<uint8_t> iv = fromHex("fdffffff000000000706050403020100");
  for (const auto &c : cases) {
    std::vector<uint8_t> out(c.len, 0);
    ChaCha20_xor(key.data(), iv.data(), out.data(), out.data(), out.size());
    EXPECT_EQ(sha256Hex(out), c.sha256) << c.len << " bytes";
    // Deciphering is the same call.
    std::vector<uint8_t> plain(c.len);
    // The factor 7 is odd, so the low byte takes all 256 values before it repeats, and misplaced
    // blocks within a 256-byte group show up as differences.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (uint8_t)(i * 7 + 3);
    std::vector<uint8_t> sealed(c.len), back(c.len);
    // Both calls get the same starting vector, so the second produces the same key stream and the
    // two XORs cancel. No state is kept between calls; a caller continuing a stream must pass an
    // advanced counter itself.
    ChaCha20_xor(key.data(), iv.data(), plain.data(), sealed.data(), sealed.size());
    ChaCha20_xor(key.data(), iv.data(), sealed.data(), back.data(), back.size());
    EXPECT_EQ(back, plain) << c.len << " bytes";
  }
}

// ---- AES ----

const std::string kFipsPlain = "00112233445566778899aabbccddeeff";

TEST(Rijndael, Fips197AppendixC) {
  const struct {
    const char *key;
    Rijndael::KeyLength len;
    const char *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", Rijndael::Key16Bytes, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", Rijndael::Key24Bytes, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", Rijndael::Key32Bytes,
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto &c : cases) {
    const auto key = fromHex(c.key);
    const auto plain = fromHex(kFipsPlain);
    Rijndael enc;
    // Init returns 0 on success. ASSERT is used rather than EXPECT because the later calls on an
    // object that failed to initialise would only add misleading failures.
    ASSERT_EQ(enc.init(Rijndael::ECB, Rijndael::Encrypt, key.data(), c.len), 0);
    uint8_t out[16];
    EXPECT_EQ(enc.blockEncrypt(plain.data(), 16, out), 16);
    EXPECT_EQ(toHex(out, 16), c.cipher) << c.key;

    // The direction is fixed at init, so deciphering needs an object of its own, or a new init.
    Rijndael dec;
    ASSERT_EQ(dec.init(Rijndael::ECB, Rijndael::Decrypt, key.data(), c.len), 0);
    EXPECT_EQ(dec.blockDecrypt(out, 16, out), 16); // in place
    EXPECT_EQ(toHex(out, 16), kFipsPlain) << c.key;
  }
}

// Four blocks, 64 bytes in all, shared by both key lengths. The output buffers and the split
// points in the CBC test count on this size.
const char *const kSp800Plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *const kSp800Iv = "000102030405060708090a0b0c0d0e0f";

// One CBC vector. The key reaches init as a bare pointer, so the hex in key must decode to the
// number of bytes that len names: 32 digits for Key16Bytes, 64 for Key32Bytes.
struct CbcCase {
  const char *key;
  Rijndael::KeyLength len;
  const char *cipher;
};

const CbcCase kCbcCases[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", Rijndael::Key16Bytes,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", Rijndael::Key32Bytes,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(Rijndael, CbcSp800_38A) {
  for (const CbcCase &c : kCbcCases) {
    const auto key = fromHex(c.key), iv = fromHex(kSp800Iv), plain = fromHex(kSp800Plain);
    Rijndael enc;
    ASSERT_EQ(enc.init(Rijndael::CBC, Rijndael::Encrypt, key.data(), c.len, iv.data()), 0);
    std::vector<uint8_t> out(64);
    // Two calls continue one chain.
    EXPECT_EQ(enc.blockEncrypt(plain.data(), 16, out.data()), 16);
    // The first block of this call must be XORed with the cipher block that the previous call
    // produced, not with the vector. The object therefore has to keep its last cipher block
    // between calls.
    EXPECT_EQ(enc.blockEncrypt(plain.data() + 16, 48, out.data() + 16), 48);
    EXPECT_EQ(toHex(out), c.cipher);

    Rijndael dec;
    ASSERT_EQ(dec.init(Rijndael::CBC, Rijndael::Decrypt, key.data(), c.len, iv.data()), 0);
    // Deciphering runs in place to test the harder case. Each plain block needs the cipher block
    // before it, which has already been overwritten by then. The second call starts at byte 32 and
    // needs the old bytes 16 to 31, which only the object still holds.
    std::vector<uint8_t> back = out;
    EXPECT_EQ(dec.blockDecrypt(back.data(), 32, back.data()), 32);
    EXPECT_EQ(dec.blockDecrypt(back.data() + 32, 32, back.data() + 32), 32);
    EXPECT_EQ(toHex(back), kSp800Plain);
  }
}

TEST(Rijndael, InitErrorsLeaveObjectUnusable) {
  const uint8_t key[32] = {};
  uint8_t buf[32] = {};
  // Each row spoils a single argument, so the code returned names it: -1 for the mode, -2 for the
  // direction, -3 for the key length and -4 for a null key. The fields are plain ints so that
  // values outside the enums can be cast in, and mode is tried both above and below its range.
  const struct {
    int mode, dir, keyLen;
    bool key;
    int expected;
  } cases[] = {
      {2, 0, 0, true, -1}, {0, 2, 0, true, -2}, {1, 0, 3, true, -3}, {1, 0, 0, false, -4}, {-1, 0, 0, true, -1},
  };
  for (const auto &c : cases) {
    Rijndael r;
    EXPECT_EQ(r.init(Rijndael::Mode(c.mode), Rijndael::Direction(c.dir), c.key ? key : nullptr,
                     Rijndael::KeyLength(c.keyLen)),
              c.expected);
    // After a failed init each of the four operations answers -5 and processes nothing.
    EXPECT_EQ(r.blockEncrypt(buf, 16, buf), -5);
    EXPECT_EQ(r.blockDecrypt(buf, 16, buf), -5);
    EXPECT_EQ(r.padEncrypt(buf, 16, buf), -5);
    EXPECT_EQ(r.padDecrypt(buf, 16, buf), -5);
  }
  // A good init after a failed one works; a failed re-init disables it again.
  Rijndael r;
  // The earlier key must not stay usable after a failed init, or a caller who missed the -4 would
  // go on enciphering under the old key.
  EXPECT_EQ(r.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key16Bytes), 0);
  EXPECT_EQ(r.blockEncrypt(buf, 16, buf), 16);
  EXPECT_EQ(r.init(Rijndael::CBC, Rijndael::Encrypt, nullptr, Rijndael::Key16Bytes), -4);
  EXPECT_EQ(r.blockEncrypt(buf, 16, buf), -5);
}

// Return values follow one scheme: a negative number for misuse or bad data, 0 when there is
// nothing to process, otherwise the count of bytes written.
TEST(Rijndael, WrongDirectionAndEmptyInput) {
  const uint8_t key[16] = {1};
  uint8_t buf[32] = {};
  Rijndael enc;
  ASSERT_EQ(enc.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key16Bytes), 0);
  EXPECT_EQ(enc.blockDecrypt(buf, 16, buf), -6);
  EXPECT_EQ(enc.padDecrypt(buf, 16, buf), -6);
  EXPECT_EQ(enc.blockEncrypt(nullptr, 16, buf), 0);
  EXPECT_EQ(enc.blockEncrypt(buf, 0, buf), 0);
  EXPECT_EQ(enc.blockEncrypt(buf, 31, buf), 16); // partial block ignored
  EXPECT_EQ(enc.padEncrypt(buf, -1, buf), 0);
  EXPECT_EQ(enc.padEncrypt(nullptr, 3, buf), 0);
  // A null input is accepted only together with length 0, which is a valid empty message and
  // yields 16 bytes of padding. With length 3, as just above, null gives 0.
  EXPECT_EQ(enc.padEncrypt(nullptr, 0, buf), 16); // just a padding block

  Rijndael dec;
  ASSERT_EQ(dec.init(Rijndael::CBC, Rijndael::Decrypt, key, Rijndael::Key16Bytes), 0);
  EXPECT_EQ(dec.blockEncrypt(buf, 16, buf), -6);
  // padEncrypt reports the wrong direction as -5, unlike the other three operations, which use -6.
  // A caller cannot tell this case from a missing init by the code alone.
  EXPECT_EQ(dec.padEncrypt(buf, 16, buf), -5);
  EXPECT_EQ(dec.padDecrypt(buf, 0, buf), 0);
  EXPECT_EQ(dec.padDecrypt(nullptr, 16, buf), 0);
  // Padded cipher text is always a whole number of blocks, so 20 bytes count as corrupted data.
  // blockEncrypt, by contrast, drops a partial block silently.
  EXPECT_EQ(dec.padDecrypt(buf, 20, buf), -7);
}

// Padding always adds 1 to 16 bytes: the first multiple of 16 above n.
int paddedLength(int n) {
  // For n of 0 or 15 the result is 16, and for 16 it is 32: an exact multiple gains a full block,
  // so that the last byte is always a padding count.
  int len = 16;
  while (len <= n) len += 16;
  return len;
}

TEST(Rijndael, PaddingRoundTripEveryLength) {
  // The array has the longest key size, so the shorter key lengths can use its leading bytes.
  const uint8_t key[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const uint8_t iv[16] = {0xaa, 0xbb};
  std::vector<uint8_t> plain(80);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
  for (auto mode : {Rijndael::ECB, Rijndael::CBC}) {
    for (auto len : {Rijndael::Key16Bytes, Rijndael::Key24Bytes, Rijndael::Key32Bytes}) {
      for (int n = 0; n <= 48; ++n) {
        Rijndael enc, dec;
        ASSERT_EQ(enc.init(mode, Rijndael::Encrypt, key, len, iv), 0);
        ASSERT_EQ(dec.init(mode, Rijndael::Decrypt, key, len, iv), 0);
        // Padding adds at most 16 bytes, so n + 16 holds any result. The 0xee filling marks
        // untouched output, and p[n] exists even for n of 0.
        std::vector<uint8_t> c(n + 16), p(n + 16, 0xee);
        const int clen = enc.padEncrypt(plain.data(), n, c.data());
        ASSERT_EQ(clen, paddedLength(n));
        ASSERT_EQ(dec.padDecrypt(c.data(), clen, p.data()), n);
        EXPECT_EQ(memcmp(p.data(), plain.data(), n), 0) << "mode " << mode << " n " << n;
        EXPECT_EQ(p[n], 0xee) << "padding bytes must not reach the output";
        // The chain is not written back: a second message encrypts alike.
        std::vector<uint8_t> c2(n + 16);
        // padEncrypt starts again from the stored vector on the same object, whereas blockEncrypt
        // moves the chain on. Whole buffers can be compared because any bytes beyond clen are
        // still zero in both.
        enc.padEncrypt(plain.data(), n, c2.data());
        EXPECT_EQ(c, c2);
      }
    }
  }
}

TEST(Rijndael, StreamedDecryptEqualsOneCall) {
  const uint8_t key[16] = {0x10, 0x20, 0x30};
  const uint8_t iv[16] = {7};
  std::vector<uint8_t> plain(4096 + 20);
  // Mixing in the high byte makes each 256-byte stretch differ from the next, so a block taken
  // from the wrong stretch is noticed.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i ^ (i >> 8));
  Rijndael enc;
  ASSERT_EQ(enc.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key16Bytes, iv), 0);
  std::vector<uint8_t> c(plain.size() + 16);
  const int clen = enc.padEncrypt(plain.data(), int(plain.size()), c.data());
  // The text is 4116 bytes, which is 257 blocks and 4 bytes, so 12 padding bytes bring it to 4128.
  ASSERT_EQ(clen, 4096 + 32);

  Rijndael whole;
  ASSERT_EQ(whole.init(Rijndael::CBC, Rijndael::Decrypt, key, Rijndael::Key16Bytes, iv), 0);
  std::vector<uint8_t> a(clen);
  ASSERT_EQ(whole.padDecrypt(c.data(), clen, a.data()), int(plain.size()));

  Rijndael parts;
  ASSERT_EQ(parts.init(Rijndael::CBC, Rijndael::Decrypt, key, Rijndael::Key16Bytes, iv), 0);
  std::vector<uint8_t> b(c); // in place, as a decrypting stream does
  ASSERT_EQ(parts.blockDecrypt(b.data(), 4096, b.data()), 4096);
  // The final piece must chain from the cipher block at bytes 4080 to 4095, which the in-place
  // call has already replaced with plain text. It works only if padDecrypt picks up the chain
  // blockDecrypt left. Of its 32 bytes, 12 are padding, leaving 20.
  ASSERT_EQ(parts.padDecrypt(b.data() + 4096, 32, b.data() + 4096), 20);
  EXPECT_EQ(memcmp(a.data(), b.data(), plain.size()), 0);
  EXPECT_EQ(memcmp(a.data(), plain.data(), plain.size()), 0);
}

TEST(Rijndael, BadPaddingIsCorruptedData) {
  const uint8_t key[16] = {};
  // Build last blocks with chosen plain endings and check padDecrypt's verdict.
  const struct {
    Rijndael::Mode mode;
    std::vector<uint8_t> tail; // last bytes of the plain block
    int expected;              // plain length or -7
  } cases[] = {
      {Rijndael::CBC, {0}, -7},       {Rijndael::CBC, {17}, -7},   {Rijndael::CBC, {3, 2, 3}, -7},
      {Rijndael::CBC, {3, 3, 3}, 13}, {Rijndael::ECB, {0}, 16},    {Rijndael::ECB, {17}, -7},
      {Rijndael::ECB, {1, 2, 2}, 14}, {Rijndael::ECB, {5, 2}, -7}, {Rijndael::CBC, std::vector<uint8_t>(16, 16), 0},
  };
  for (const auto &c : cases) {
    uint8_t block[16] = {};
    // The tail is aligned to the end of the block and the bytes before it stay zero.
    memcpy(block + 16 - c.tail.size(), c.tail.data(), c.tail.size());
    Rijndael enc, dec;
    ASSERT_EQ(enc.init(c.mode, Rijndael::Encrypt, key, Rijndael::Key16Bytes), 0);
    ASSERT_EQ(dec.init(c.mode, Rijndael::Decrypt, key, Rijndael::Key16Bytes), 0);
    uint8_t cipher[16], out[16];
    // blockEncrypt adds no padding of its own, so the chosen tail is exactly what padDecrypt
    // finds. Both objects leave out the vector, which keeps their chains alike.
    ASSERT_EQ(enc.blockEncrypt(block, 16, cipher), 16);
    EXPECT_EQ(dec.padDecrypt(cipher, 16, out), c.expected);
  }
}

TEST(Rijndael, ResetInitVectorRestartsChain) {
  const uint8_t key[16] = {1, 2, 3};
  const uint8_t iv[16] = {4, 5, 6};
  const uint8_t plain[16] = {'x'};
  Rijndael r;
  ASSERT_EQ(r.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key16Bytes, iv), 0);
  uint8_t a[16], b[16], z1[16], z2[16];
  r.blockEncrypt(plain, 16, a);
  // Without the reset the second block would be chained to a and would differ from it, although
  // the plain text is the same.
  EXPECT_EQ(r.resetInitVector(iv), 0);
  r.blockEncrypt(plain, 16, b);
  EXPECT_EQ(memcmp(a, b, 16), 0);
  // A null vector is a valid argument that sets the chain to zeros; it does not mean "keep the
  // current one".
  EXPECT_EQ(r.resetInitVector(nullptr), 0);
  r.blockEncrypt(plain, 16, z1);
  ASSERT_EQ(r.init(Rijndael::ECB, Rijndael::Encrypt, key, Rijndael::Key16Bytes), 0);
  r.blockEncrypt(plain, 16, z2);
  EXPECT_EQ(memcmp(z1, z2, 16), 0); // zero vector: first CBC block equals ECB
}

// ---- SEED ----

// The 128-bit key schedule, only to check the shared core against RFC 4269.
std::vector<uint32_t> seed128Schedule(const std::vector<uint8_t> &key) {
  // Reads word i of the key in big-endian order, as RFC 4269 does; key bytes 00 01 02 03 give
  // 0x00010203.
  auto w = [&](int i) {
    return uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 | uint32_t(key[4 * i + 2]) << 8 | key[4 * i + 3];
  };
  uint32_t a = w(0), b = w(1), c = w(2), d = w(3);
  std::vector<uint32_t> k;
  for (int i = 0; i < 16; ++i) {
    // The round constant is the base value rotated left by i; for i of 1 it is 0x3c6ef373. Round 0
    // is handled apart because shifting a 32-bit value right by 32 is undefined.
    const uint32_t kc = i ? (0x9e3779b9u << i) | (0x9e3779b9u >> (32 - i)) : 0x9e3779b9u;
    // Two subkeys are taken per round, 32 words in all, before the key words are rotated. The sums
    // wrap modulo 2^32, as the cipher requires.
    k.push_back(seed_detail::G(a + c - kc));
    k.push_back(seed_detail::G(b - d + kc));
    // Even rounds rotate the pair a, b right by 8 bits as one 64-bit value: 00010203 04050607
    // becomes 07000102 03040506. Odd rounds rotate c, d left by 8, so 08090a0b 0c0d0e0f becomes
    // 090a0b0c 0d0e0f08.
    if (i % 2 == 0) {
      const uint64_t ab = (uint64_t(a) << 32 | b);
      const uint64_t r = ab >> 8 | ab << 56;
      a = uint32_t(r >> 32);
      b = uint32_t(r);
    } else {
      const uint64_t cd = (uint64_t(c) << 32 | d);
      const uint64_t r = cd << 8 | cd >> 56;
      c = uint32_t(r >> 32);
      d = uint32_t(r);
    }
  }
  return k;
}

TEST(Seed, CoreMatchesRfc4269) {
  const struct {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f", "5ebac6e0054e166819aff1cc6d346cdb"},
      {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000", "c11f22f20140505084483597e4370f43"},
      {"4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d", "ee54d13ebcae706d226bc3142cd40d4a"},
      {"28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7", "9b9b7bfcd1813cb95d0b3618f40f5122"},
  };
  for (const auto &c : cases) {
    const auto rk = seed128Schedule(fromHex(c.key));
    auto block = fromHex(c.plain);
    // The 16 is the round count, which fits the 32 words of the schedule at two per round. The
    // last argument picks the direction; both directions use the same schedule.
    seed_detail::crypt(block.data(), rk.data(), 16, false);
    EXPECT_EQ(toHex(block), c.cipher) << c.key;
    seed_detail::crypt(block.data(), rk.data(), 16, true);
    EXPECT_EQ(toHex(block), c.plain) << c.key;
  }
}

TEST(Seed, Block256RoundTripAndKeySensitivity) {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
  uint32_t rk[48];
  SeedRoundKey(rk, key);
  uint8_t block[16], orig[16];
  for (int i = 0; i < 16; ++i) orig[i] = block[i] = uint8_t(0xf0 + i);
  SeedEncrypt(block, rk);
  // Without this check a cipher that did nothing would pass the round trip below.
  EXPECT_NE(memcmp(block, orig, 16), 0);
  uint8_t cipher[16];
  memcpy(cipher, block, 16);
  SeedDecrypt(block, rk);
  EXPECT_EQ(memcmp(block, orig, 16), 0);
  // Every key byte, including the second half, changes the result.
  for (int i = 0; i < 32; ++i) {
    uint8_t k2[32];
    memcpy(k2, key, 32);
    // One flipped bit per key byte is enough. The plain text is copied from orig each time, so the
    // key is the only thing that can change the result.
    k2[i] ^= 1;
    uint32_t rk2[48];
    SeedRoundKey(rk2, k2);
    uint8_t b2[16];
    memcpy(b2, orig, 16);
    SeedEncrypt(b2, rk2);
    EXPECT_NE(memcmp(b2, cipher, 16), 0) << "key byte " << i;
  }
}

TEST(Seed, CbcChainsPadsAndRejectsBadInput) {
  uint8_t key[32], iv[16];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(3 * i + 1);
  for (int i = 0; i < 16; ++i) iv[i] = uint8_t(100 + i);
  // Four whole blocks and 6 bytes over, so one buffer serves both the whole-block calls and the
  // partial-block rule.
  std::vector<uint8_t> plain(70);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);

  SEED_256_CBC_CONTEXT *enc = SEED_256_cbc_initWithUserKey(key, iv);
  ASSERT_NE(enc, nullptr);
  // The expanded key from enc is enough to build a deciphering context, so the schedule does not
  // depend on the direction. Each context made here has to be released with SEED_256_cbc_free.
  SEED_256_CBC_CONTEXT *dec = SEED_256_cbc_initWithRoundKey(enc->roundKey, iv);
  ASSERT_NE(dec, nullptr);

  // Whole blocks in two calls equal one call; the first block is plain CBC.
  std::vector<uint8_t> one(64), two(64);
  SEED_256_CBC_CONTEXT *ref = SEED_256_cbc_initWithUserKey(key, iv);
  // Of 70 bytes only the 64 in whole blocks are processed, so a 64-byte output is large enough.
  EXPECT_EQ(SEED_256_cbc_blockEncrypt(ref, plain.data(), 70, one.data()), 64);
  EXPECT_EQ(SEED_256_cbc_blockEncrypt(enc, plain.data(), 16, two.data()), 16);
  EXPECT_EQ(SEED_256_cbc_blockEncrypt(enc, plain.data() + 16, 48, two.data() + 16), 48);
  EXPECT_EQ(one, two);
  uint8_t first[16];
  // Rebuilds the first block by hand, plain text XOR vector and then the bare cipher, so the
  // chaining is checked against something other than the CBC code itself.
  for (int i = 0; i < 16; ++i) first[i] = plain[i] ^ iv[i];
  SeedEncrypt(first, enc->roundKey);
  EXPECT_EQ(memcmp(first, one.data(), 16), 0);

  std::vector<uint8_t> back(one);
  EXPECT_EQ(SEED_256_cbc_blockDecrypt(dec, back.data(), 32, back.data()), 32);
  EXPECT_EQ(SEED_256_cbc_blockDecrypt(dec, back.data() + 32, 32, back.data() + 32), 32);
  EXPECT_EQ(memcmp(back.data(), plain.data(), 64), 0);

  // Padding, for every length around block edges.
  for (int n = 0; n <= 33; ++n) {
    // New contexts for each length start both chains at iv.
    SEED_256_CBC_CONTEXT *e = SEED_256_cbc_initWithUserKey(key, iv);
    SEED_256_CBC_CONTEXT *d = SEED_256_cbc_initWithUserKey(key, iv);
    std::vector<uint8_t> c(n + 16), p(n + 16, 0xee);
    const int clen = SEED_256_cbc_padEncrypt(e, plain.data(), n, c.data());
    ASSERT_EQ(clen, paddedLength(n));
    ASSERT_EQ(SEED_256_cbc_padDecrypt(d, c.data(), clen, p.data()), n);
    EXPECT_EQ(memcmp(p.data(), plain.data(), n), 0);
    EXPECT_EQ(p[n], 0xee);
    // A damaged last block is refused (a bad count or unequal padding bytes).
    c[clen - 1] ^= 0x40;
    // Failure is reported as 0 here, not as a negative code, and a valid empty message also gives
    // 0. A damaged block could end in valid padding by chance, but the key, vector and text are
    // fixed, so the outcome is the same on every run.
    EXPECT_EQ(SEED_256_cbc_padDecrypt(d, c.data(), clen, p.data()), 0);
    SEED_256_cbc_free(e);
    SEED_256_cbc_free(d);
  }

  uint8_t buf[32] = {};
  // Null contexts, null or empty input, negative lengths and partial blocks all give 0, so the
  // SEED functions have no separate codes for misuse as Rijndael does.
  EXPECT_EQ(SEED_256_cbc_blockEncrypt(nullptr, buf, 16, buf), 0);
  EXPECT_EQ(SEED_256_cbc_blockDecrypt(dec, nullptr, 16, buf), 0);
  EXPECT_EQ(SEED_256_cbc_blockDecrypt(dec, buf, 0, buf), 0);
  EXPECT_EQ(SEED_256_cbc_padEncrypt(dec, buf, -1, buf), 0);
  EXPECT_EQ(SEED_256_cbc_padEncrypt(dec, nullptr, 2, buf), 0);
  EXPECT_EQ(SEED_256_cbc_padDecrypt(dec, buf, 20, buf), 0);
  EXPECT_EQ(SEED_256_cbc_padDecrypt(nullptr, buf, 16, buf), 0);
  SEED_256_cbc_free(nullptr);
  SEED_256_cbc_free(ref);
  SEED_256_cbc_free(enc);
  SEED_256_cbc_free(dec);
}

} // namespace
