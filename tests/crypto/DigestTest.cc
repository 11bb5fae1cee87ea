// Published digest vectors (RFC 1321, FIPS 180) and incremental hashing.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HexUtil.h"
#include "crypto/SHA1.h"
#include "crypto/SHA2.h"
#include "crypto/XMD5.h"

namespace {

// One streaming digest: init, write (called as often as the test likes), final.
struct Digest {
  // The key that digest() looks up and that the kVectors rows repeat; it also labels a failing
  // comparison.
  const char *name;
  size_t size;
  // Each element of parts becomes one write call, so the caller decides where the message is
  // split. The result is the digest in hex.
  std::function<std::string(const std::vector<std::string> &parts)> run;
};

// Only Ctx is named by the caller; the three function types are deduced. That lets SHA384 run its
// own functions on a SHA512_CONTEXT.
template <class Ctx, class Init, class Write, class Final>
std::string runDigest(const std::vector<std::string> &parts, size_t size, Init init, Write write, Final final) {
  // Nothing is set here, so init has to run before the first write.
  Ctx ctx;
  init(&ctx);
  for (const std::string &p : parts) write(&ctx, bytes(p), p.size());
  // Sized for the longest digest in the table, SHA-512 with 64 bytes.
  uint8_t out[64];
  final(out, &ctx);
  // Only the first size bytes are converted, because a shorter digest leaves the rest of out
  // unset.
  return toHex(out, size);
}

// The lambdas hide the differing context types behind one signature, so tests can loop over all
// digests. The number passed to runDigest must be the length that final writes.
const Digest kDigests[] = {
    {"MD5", 16,
     [](const std::vector<std::string> &p) {
       return runDigest<XMD5_CONTEXT>(p, 16, XMD5_init, XMD5_write, XMD5_final);
     }},
    {"SHA1", 20,
     [](const std::vector<std::string> &p) {
       return runDigest<SHA1_CONTEXT>(p, 20, SHA1_init, SHA1_write, SHA1_final);
     }},
    {"SHA256", 32,
     [](const std::vector<std::string> &p) {
       return runDigest<SHA256_CONTEXT>(p, 32, SHA256_init, SHA256_write, SHA256_final);
     }},
    {"SHA384", 48,
     [](const std::vector<std::string> &p) {
       // SHA-384 is SHA-512 with other starting values and a result cut to 48 bytes, hence the
       // shared context type.
       return runDigest<SHA512_CONTEXT>(p, 48, SHA384_init, SHA384_write, SHA384_final);
     }},
    {"SHA512", 64,
     [](const std::vector<std::string> &p) {
       return runDigest<SHA512_CONTEXT>(p, 64, SHA512_init, SHA512_write, SHA512_final);
     }},
};

// The reference points into the static table, so it stays valid while tests run.
const Digest &digest(const std::string &name) {
  for (const Digest &d : kDigests)
    if (name == d.name) return d;
  // An unknown name is a slip in a test table. It ends the process, as there is no entry to
  // return.
  abort();
}

struct Vector {
  const char *digest;
  std::string message;
  const char *expected;
};

// 56 bytes are one too many for a single 64-byte block: with the 0x80 byte and the 8-byte length
// they make 65, so the padding spills into a second block.
const std::string kAbc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for the 128-byte blocks of SHA-384 and SHA-512: 112 + 1 + 16 = 129.
const std::string kAbc112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu";

// Must stay below kAbc56 and kAbc112, which are copied in while globals are initialised in order
// of definition.
const Vector kVectors[] = {
    {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", kAbc56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", kAbc56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", kAbc112,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512", kAbc112,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
};

TEST(Digest, PublishedVectors) {
  // Each message goes in as a single piece; splitting is left to the tests below.
  for (const Vector &v : kVectors)
    EXPECT_EQ(digest(v.digest).run({v.message}), v.expected) << v.digest << " of \"" << v.message << '"';
}

TEST(Digest, MillionA) {
  const std::pair<const char *, const char *> expected[] = {
      {"MD5", "7707d6ae4e027c70eea2a935c2296f21"},
      {"SHA1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA384", "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {"SHA512", "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
                 "eb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  // Fed in uneven pieces so that the buffering is crossed at every offset.
  std::vector<std::string> parts;
  size_t total = 0;
  // The sizes run 1, 8, 15 up to 295 and 302, then start again at 9, 16 and so on. Each round is
  // shifted by one against the last, so the pieces do not settle into a fixed pattern.
  for (size_t n = 1; total < 1000000; n = n % 300 + 7) {
    // The last piece is cut so that the total is exactly 1000000.
    const size_t take = std::min(n, 1000000 - total);
    parts.emplace_back(take, 'a');
    total += take;
  }
  for (const auto &[name, hex] : expected) EXPECT_EQ(digest(name).run(parts), hex) << name;
}

// Splitting a message anywhere, including exactly at and around block edges,
// must not change the digest.
TEST(Digest, IncrementalAcrossBlockBoundaries) {
  std::string msg;
  // Keeping the low eight bits of a step of 37 gives 256 different bytes before the pattern
  // repeats, so a lost or swapped byte shows in the digest.
  for (int i = 0; i < 300; ++i) msg += char(i * 37 + 11);
  for (const Digest &d : kDigests) {
    // 55 is the longest message whose padding fits one 64-byte block (55 + 1 + 8) and 111 the
    // longest for 128-byte blocks (111 + 1 + 16). The neighbours fall on either side of those
    // edges and of the block ends.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200, 300}) {
      const std::string m = msg.substr(0, len);
      // The reference comes from the same code, so this test shows only that splitting is
      // harmless; the published vectors vouch for the value itself.
      const std::string whole = d.run({m});
      // Short messages are cut at every position, longer ones at every seventh. Cut 0 makes the
      // first piece empty.
      for (size_t cut = 0; cut <= len; cut += (len < 20 ? 1 : 7)) {
        ASSERT_EQ(d.run({m.substr(0, cut), m.substr(cut)}), whole) << d.name << " len " << len << " cut " << cut;
        // A write of length zero between two others must leave the buffered bytes alone.
        ASSERT_EQ(d.run({m.substr(0, cut), "", m.substr(cut)}), whole) << d.name;
      }
      // For length 0 this list stays empty, so final follows init without a write.
      std::vector<std::string> single;
      for (char c : m) single.emplace_back(1, c);
      ASSERT_EQ(d.run(single), whole) << d.name << " byte by byte, len " << len;
    }
  }
}

// The digests also run over passwords and keys: nothing of the message,
// nor of the chaining state, stays in the context after final.
template <class Ctx, class Init, class Write, class Final>
void expectContextClearedByFinal(const char *name, Init init, Write write, Final final) {
  // 100 bytes leave data behind in both kinds of context: 36 bytes after one full 64-byte block,
  // or all 100 still waiting in a 128-byte block.
  const std::string secret(100, 's');
  Ctx ctx;
  init(&ctx);
  write(&ctx, bytes(secret), secret.size());
  uint8_t out[64];
  final(out, &ctx);
  // Looking at the raw bytes takes in padding between the fields as well, so final has to clear
  // the whole struct.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(p[i], 0) << name << " byte " << i;
}

TEST(Digest, FinalClearsTheContext) {
  expectContextClearedByFinal<XMD5_CONTEXT>("MD5", XMD5_init, XMD5_write, XMD5_final);
  expectContextClearedByFinal<SHA1_CONTEXT>("SHA1", SHA1_init, SHA1_write, SHA1_final);
  expectContextClearedByFinal<SHA256_CONTEXT>("SHA256", SHA256_init, SHA256_write, SHA256_final);
  expectContextClearedByFinal<SHA512_CONTEXT>("SHA384", SHA384_init, SHA384_write, SHA384_final);
  expectContextClearedByFinal<SHA512_CONTEXT>("SHA512", SHA512_init, SHA512_write, SHA512_final);
}

// A NULL write only flushes a full buffer and must not change the result.
TEST(Digest, NullWriteOnlyFlushes) {
  // Exactly one block for both MD5 and SHA-1, so the buffer is full when the NULL write arrives.
  const std::string m(64, 'x');
  XMD5_CONTEXT md5;
  XMD5_init(&md5);
  XMD5_write(&md5, bytes(m), 64);
  XMD5_write(&md5, nullptr, 0);
  uint8_t a[16], b[16];
  XMD5_final(a, &md5);
  // The context was used up by final; init alone must make it ready again.
  XMD5_init(&md5);
  XMD5_write(&md5, bytes(m), 64);
  XMD5_final(b, &md5);
  EXPECT_EQ(toHex(a, 16), toHex(b, 16));

  SHA1_CONTEXT sha;
  SHA1_init(&sha);
  SHA1_write(&sha, bytes(m), 64);
  // The length is 5 on purpose: the null pointer decides, and no byte may be read or counted.
  SHA1_write(&sha, nullptr, 5);
  uint8_t c[20];
  SHA1_final(c, &sha);
  EXPECT_EQ(toHex(c, 20), digest("SHA1").run({m}));
}

} // namespace
