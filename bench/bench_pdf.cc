// Block cache spill: 100 MB written through a CachedBlockStream whose cache
// holds 2 MiB in memory, then read back and compared, for every cipher
// mode of the spill file (0 none, 1 RC4, 2 AES-128, 3 AES-256, 4 SEED).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"

static void BM_BlockCacheSpill(benchmark::State &state) {
  const int mode = (int)state.range(0);
  const long total = 100L * 1000 * 1000;
  CFileBlockCache::s_nDefaultEncrypt = mode ? mode : 1;
  std::string chunk(1 << 16, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (char)(i * 131 + 7);
  std::string got(chunk.size(), '\0');
  for (auto _ : state) {
    Object dict;
    dict.initNull();
    CachedBlockStream s(nullptr, 0, "_bench_spill", &dict, mode ? 1 : 0, 2 * 1048576 / 10240, 10240, nullptr, nullptr);
    for (long off = 0; off < total; off += (long)chunk.size()) {
      chunk[0] = (char)(off >> 16);
      if (s.write(chunk.data(), (long)chunk.size()) != (long)chunk.size()) {
        state.SkipWithError("short write");
        return;
      }
    }
    s.seek(0);
    for (long off = 0; off < total; off += (long)chunk.size()) {
      chunk[0] = (char)(off >> 16);
      if (s.read(&got[0], (long)got.size()) != (long)got.size() || got != chunk) {
        state.SkipWithError("data differs");
        return;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * total * 2);
}
BENCHMARK(BM_BlockCacheSpill)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);
