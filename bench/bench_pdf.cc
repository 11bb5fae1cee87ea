// Block cache spill: 100 MB written through a CachedBlockStream whose cache
// holds 2 MiB in memory, then read back and compared, for every cipher
// mode of the spill file (0 none, 1 RC4, 2 AES-128, 3 AES-256, 4 SEED); and
// opening a large document for its first page; fetching small objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "BenchDamaged.h"
#include "BenchHeap.h"
#include "BenchPeak.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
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

// Opening a large document: open, page 1, close, for a flat two-level tree
// (nodes of 100 pages) of 1,000 and 20,000 pages read from a file. Reports
// the minor page faults of the process's first opening of the file (later
// ones reuse the heap it grew) and the resident peak.
namespace {

// bytes written to a file of the temporary folder named after kind and n.
std::string writeTempPdf(const char *kind, int n, const std::string &bytes) {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zz_bench_" + kind + "_" + std::to_string(getpid()) +
                     "_" + std::to_string(n) + ".pdf";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

// The generated files by page count, removed at exit.
struct TreeFiles {
  std::map<int, std::string> paths;
  ~TreeFiles() {
    for (auto &p : paths) std::remove(p.second.c_str());
  }
};

const std::string &treeFile(int pages) {
  static TreeFiles files;
  std::string &path = files.paths[pages];
  if (!path.empty()) return path;
  const int perNode = 100, nodes = (pages + perNode - 1) / perNode;
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  std::string rootKids;
  int next = 3 + nodes;
  for (int k = 0; k < nodes; ++k) {
    const int node = 3 + k, count = std::min(perNode, pages - k * perNode);
    std::string kids;
    for (int p = 0; p < count; ++p, next += 2) {
      b.addObject("<< /Type /Page /Parent " + std::to_string(node) + " 0 R /Contents " + std::to_string(next + 1) +
                      " 0 R /Resources << >> >>",
                  next);
      b.addStream("", "0 0 m 10 10 l S", next + 1);
      kids += std::to_string(next) + " 0 R ";
    }
    b.addObject("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(count) + " >>", node);
    rootKids += std::to_string(node) + " 0 R ";
  }
  b.addObject(
      "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>", 2);
  path = writeTempPdf("opentree", pages, b.finishClassic("/Root 1 0 R"));
  return path;
}

long minorFaults() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

} // namespace

static void BM_OpenFirstPage(benchmark::State &state) {
  const int pages = (int)state.range(0);
  const std::string &path = treeFile(pages);
  benchpeak::resetPeak();
  static std::map<int, long> firstFaults;
  for (auto _ : state) {
    const long before = minorFaults();
    auto doc = std::make_unique<PDFDoc>(new GString(path.c_str()));
    Page *page = doc->isOk() ? doc->getCatalog()->getPage(1) : nullptr;
    if (!page || doc->getNumPages() != pages) {
      state.SkipWithError("document not read");
      return;
    }
    benchmark::DoNotOptimize(page->getMediaBox());
    doc.reset();
    firstFaults.emplace(pages, minorFaults() - before);
  }
  state.counters["faults"] = (double)firstFaults[pages];
  state.counters["peakMB"] = benchpeak::peakMegabytes();
}
BENCHMARK(BM_OpenFirstPage)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Fetching small objects: a document of n small annotation dictionaries,
// opened outside the timing, each object then fetched once by reference.
// Reports ns per object, heap allocations per object and the heap peak of
// the fetches. Instruction counts come from callgrind on fetchEach alone:
//   valgrind --tool=callgrind --toggle-collect='*fetchEach*' bench_pdf
//   --benchmark_filter=BM_FetchSmallObjects/1000 --benchmark_min_time=0
namespace {

const std::string &smallObjectsFile(int n) {
  static TreeFiles files;
  std::string &path = files.paths[n];
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3);
  for (int i = 0; i < n; ++i) {
    b.addObject("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>", 4 + i);
  }
  path = writeTempPdf("smallobjs", n, b.finishClassic("/Root 1 0 R"));
  return path;
}

// Kept out of line so that callgrind can count it alone.
[[gnu::noinline]] int fetchEach(XRef *xref, int first, int n) {
  int dicts = 0;
  for (int i = 0; i < n; ++i) {
    Object ref, obj;
    ref.initRef(first + i, 0);
    if (ref.fetch(xref, &obj)->isDict("Annot")) ++dicts;
  }
  return dicts;
}

} // namespace

static void BM_FetchSmallObjects(benchmark::State &state) {
  const int n = (int)state.range(0);
  const std::string &path = smallObjectsFile(n);
  long long allocs = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<PDFDoc>(new GString(path.c_str()));
    if (!doc->isOk()) {
      state.SkipWithError("document not read");
      return;
    }
    const long long base = benchheap::startPeak();
    const long long before = benchheap::allocations();
    state.ResumeTiming();
    const int dicts = fetchEach(doc->getXRef(), 4, n);
    state.PauseTiming();
    allocs += benchheap::allocations() - before;
    peak = std::max(peak, benchheap::peak() - base);
    if (dicts != n) {
      state.SkipWithError("objects not read");
      return;
    }
    doc.reset();
    state.ResumeTiming();
  }
  const double objects = (double)state.iterations() * n;
  state.counters["ns/object"] = benchmark::Counter(objects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/object"] = (double)allocs / objects;
  state.counters["peakKB"] = (double)peak / 1024.0;
}
BENCHMARK(BM_FetchSmallObjects)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A damaged document (its startxref points past the end, so the whole file
// is scanned to rebuild the table) opened from its file and from a block
// stream as the reader opens bytes: 16 KiB blocks, an enciphered spill file
// and MiB of memory as the argument (64: all of it in memory; 8: most of it
// spilled). Reports both CPU times and their ratio.
namespace {

const std::string &damagedFile() {
  static TreeFiles files;
  std::string &path = files.paths[0];
  if (!path.empty()) return path;
  const int pages = 4000;
  const std::string out = damagedPdfBytes(pages);
  path = writeTempPdf("damaged", pages, out);
  return path;
}

std::string fileBytes(const std::string &path) {
  std::string bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  std::fclose(f);
  return bytes;
}

// Opens the document and reads its page count; the CPU seconds it took.
double timedOpen(const std::function<PDFDoc *()> &open, int *pages) {
  const double t0 = threadCpuSeconds();
  std::unique_ptr<PDFDoc> doc(open());
  *pages = doc->isOk() ? doc->getNumPages() : -1;
  doc.reset();
  return threadCpuSeconds() - t0;
}

} // namespace

static void BM_DamagedOpen(benchmark::State &state) {
  const int memMB = (int)state.range(0);
  const int blockSize = 16384;
  const std::string &path = damagedFile();
  const std::string bytes = fileBytes(path);
  CFileBlockCache::s_nDefaultEncrypt = 1;
  double fileSec = 0, streamSec = 0;
  for (auto _ : state) {
    int filePages = 0, streamPages = 0;
    fileSec += timedOpen([&] { return new PDFDoc(new GString(path.c_str())); }, &filePages);
    state.PauseTiming();
    Object none;
    auto *str = new CachedBlockStream(nullptr, 0, "_bench_damaged", &none, 1, (memMB << 20) / blockSize, blockSize,
                                      nullptr, nullptr);
    str->write(bytes.data(), (long)bytes.size());
    state.ResumeTiming();
    streamSec += timedOpen([&] { return new PDFDoc(str); }, &streamPages);
    if (filePages != 4000 || streamPages != 4000) {
      state.SkipWithError("document not rebuilt");
      return;
    }
  }
  state.counters["file_ms"] = fileSec * 1000 / (double)state.iterations();
  state.counters["stream_ms"] = streamSec * 1000 / (double)state.iterations();
  state.counters["ratio"] = fileSec > 0 ? streamSec / fileSec : 0;
}
BENCHMARK(BM_DamagedOpen)->Arg(64)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
