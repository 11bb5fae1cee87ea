// Throughput of the primitives on the hot paths: AES-CBC decryption of
// document streams, RC4, MD5 and SHA-256.

#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/ARC4.h"
#include "crypto/Rijndael.h"
#include "crypto/SHA2.h"
#include "crypto/XMD5.h"

namespace {

// Runs two ciphers and two hashes over the same 1 MiB test buffer and reports bytes per second,
// counting kSize for each iteration. Every iteration builds a fresh cipher or hash state, so key
// setup is part of the time. The ciphers write over their input, so one iteration works on what
// the last one left, while the hashes read a constant buffer.
constexpr int kSize = 1 << 20;

std::vector<uint8_t> data() {
  std::vector<uint8_t> v(kSize);
  // The pattern begins 7, 138, 13 and repeats after 256 bytes, since 131 is odd.
  for (int i = 0; i < kSize; ++i) v[i] = uint8_t(i * 131 + 7);
  return v;
}

void BM_AesCbcDecrypt(benchmark::State &state) {
  const uint8_t key[32] = {1, 2, 3, 4};
  const uint8_t iv[16] = {5};
  std::vector<uint8_t> buf = data();
  const auto keyLen = state.range(0) == 128 ? Rijndael::Key16Bytes : Rijndael::Key32Bytes;
  for (auto _ : state) {
    Rijndael r;
    r.init(Rijndael::CBC, Rijndael::Decrypt, key, keyLen, iv);
    // Offsets run from 0 to 1044480, which makes 256 calls.
    for (int off = 0; off < kSize; off += 4096) r.blockDecrypt(buf.data() + off, 4096, buf.data() + off);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_AesCbcDecrypt)->Arg(128)->Arg(256);

void BM_RC4(benchmark::State &state) {
  const uint8_t key[16] = {9, 8, 7};
  std::vector<uint8_t> buf = data();
  for (auto _ : state) {
    ARC4_KEY k;
    // Setting the key again restarts the keystream, so every second iteration turns the buffer
    // back into its earlier contents.
    ARC4_set_key(&k, 16, key);
    ARC4(&k, buf.size(), buf.data(), buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_RC4);

void BM_MD5(benchmark::State &state) {
  const std::vector<uint8_t> buf = data();
  unsigned char out[16];
  for (auto _ : state) {
    XMD5_CONTEXT ctx;
    XMD5_init(&ctx);
    XMD5_write(&ctx, buf.data(), buf.size());
    XMD5_final(out, &ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_MD5);

void BM_SHA256(benchmark::State &state) {
  const std::vector<uint8_t> buf = data();
  unsigned char out[32];
  for (auto _ : state) {
    SHA256_CONTEXT ctx;
    SHA256_init(&ctx);
    SHA256_write(&ctx, buf.data(), buf.size());
    SHA256_final(out, &ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_SHA256);

} // namespace
