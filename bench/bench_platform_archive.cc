// The archive reader: listing a 10,000-entry ZIP, and extracting every
// entry of a ZIP (deflated), a 7z (solid LZMA) and a RAR (stored) in MB/s,
// on one thread and on four at once (each extract runs its own reader).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "RarBuilder.h"
#include "TempDir.h"
#include "platform/archive/Archive.h"

using namespace plat;

namespace {

// Eight entries divide evenly over one or four threads, so each thread of a run has the same work:
// 8 entries of 4 MiB alone, or 2 each among four.
constexpr int kEntries = 8;
constexpr std::size_t kEntryBytes = 4 << 20;

// Text-like bytes: compressible, though not trivially.
std::string content(unsigned seed) {
  std::string s(kEntryBytes, ' ');
  std::uint32_t x = seed + 1;
  for (char &c : s) {
    // A linear congruential step that relies on unsigned wrap-around. The letter comes from the
    // bits above 16 because the low bits of such a generator repeat after short cycles; the
    // remainder by 23 gives 'a' to 'w'.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 23);
  }
  return s;
}

struct Archives {
  // Declared first, so destroyed last, after the archives opened from its files.
  zztest::TempDir dir;
  std::shared_ptr<Archive> zip, sevenZip, rar;
  std::string listing; // the 10,000-entry ZIP's path
  Archives() {
    std::vector<zztest::ArchiveItem> items;
    std::vector<zztest::RarEntry> rarItems;
    for (int k = 0; k < kEntries; ++k) {
      std::string name = "page" + std::to_string(k) + ".png";
      items.push_back({name, content(k), zztest::ArchiveItem::Kind::File, {}});
      zztest::RarEntry e;
      e.name = name;
      // The RAR entry takes the same bytes as the item just added, so the three formats are
      // compared on equal content.
      e.data = items.back().data;
      rarItems.push_back(e);
    }
    zip = Archive::openFile(dir.write("a.zip", zztest::writeArchive(zztest::ArchiveFormat::Zip, items)), false);
    sevenZip =
        Archive::openFile(dir.write("a.7z", zztest::writeArchive(zztest::ArchiveFormat::SevenZip, items)), false);
    rar = Archive::openFile(dir.write("a.rar", zztest::buildRar5(rarItems)), false);
    std::vector<zztest::ArchiveItem> many;
    // One byte per entry keeps the weight on the entry records, not on the data.
    for (int k = 0; k < 10000; ++k)
      many.push_back({"pages/" + std::to_string(k) + ".jpg", "x", zztest::ArchiveItem::Kind::File, {}});
    listing = dir.write("many.zip", zztest::writeArchive(zztest::ArchiveFormat::Zip, many));
  }
};

Archives &archives() {
  // The first caller builds all archives; other threads arriving meanwhile wait for it. Benchmarks
  // call this before their timed loop, so the building is not measured.
  static Archives a;
  return a;
}

void BM_List10000EntryZip(benchmark::State &state) {
  const std::string &path = archives().listing;
  for (auto _ : state) {
    std::shared_ptr<Archive> a = Archive::openFile(path, false);
    if (!a || a->count() != 10000) state.SkipWithError("listing failed");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_List10000EntryZip)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each thread extracts its share of the entries per iteration.
void extractAll(benchmark::State &state, Archive &archive) {
  int threads = state.threads();
  for (auto _ : state) {
    // Threads stride through the entries without overlap: of four, thread 1 takes entries 1 and 5.
    for (int k = state.thread_index(); k < kEntries; k += threads) {
      std::string error;
      std::optional<std::string> bytes = archive.extract(static_cast<std::size_t>(k), kEntryBytes, &error);
      if (!bytes || bytes->size() != kEntryBytes) state.SkipWithError(error.c_str());
    }
  }
  // Counts the entries the loop above visits, rounding up: thread 3 of 4 gets (8 - 3 + 3) / 4 = 2.
  // The library adds up the threads' bytes, so each reports its own share.
  int mine = (kEntries - state.thread_index() + threads - 1) / threads;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mine * kEntryBytes));
}

void BM_ExtractZip(benchmark::State &state) { extractAll(state, *archives().zip); }
void BM_Extract7z(benchmark::State &state) { extractAll(state, *archives().sevenZip); }
void BM_ExtractRar(benchmark::State &state) { extractAll(state, *archives().rar); }
// Rates use wall time, so the four-thread figure shows the combined throughput of readers sharing
// one archive.
BENCHMARK(BM_ExtractZip)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract7z)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractRar)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
