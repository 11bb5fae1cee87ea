// Compaction and revert: a generated 500-page file in which 10 pages hold
// content under a layer that is off (the others are only counted) compacted
// in the writer, and then written whole; a 100 MB file (and a 1 MB one, for
// comparison) reverted to its previous revision, which reads only the
// file's tail (counter "readKB": bytes the process read during a run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "PdfBuilder.h"
#include "maker/DiDAZMaker.h"

namespace {

using benchedit::Edited;

constexpr int pageCount = 500;
constexpr int hiddenEvery = 50;

// Pages 1, 51, 101, ... draw an image and text under layer L, which is
// off; every page draws text and a fill and lists a font it never uses.
const std::string &fiveHundredPages() {
  static std::string path;
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  const int first = 10;
  std::string kids;
  for (int i = 0; i < pageCount; ++i) kids += std::to_string(first + 2 * i) + " 0 R ";
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[3 0 R]/D<</OFF[3 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pageCount) + "/MediaBox[0 0 612 792]>>", 2);
  b.addObject("<</Type/OCG/Name(L)>>", 3);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Courier>>", 5);
  b.addStream("/Type/XObject/Subtype/Image/Width 100/Height 100/BitsPerComponent 8/ColorSpace/DeviceGray",
              std::string(10000, '\x60'), 6);
  for (int i = 0; i < pageCount; ++i) {
    const int page = first + 2 * i;
    std::string content;
    for (int line = 0; line < 40; ++line) {
      content += "BT /F1 10 Tf 40 " + std::to_string(40 + line * 18) + " Td (Line " + std::to_string(line) +
                 " of page " + std::to_string(i + 1) + ") Tj ET 0 0 1 rg 400 " + std::to_string(40 + line * 18) +
                 " 100 10 re f\n";
    }
    if (i % hiddenEvery == 0)
      content += "/OC /L BDC q 200 0 0 200 100 100 cm /Im Do Q BT /F1 30 Tf 100 50 Td (x) Tj ET EMC\n";
    b.addObject("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(page + 1) +
                    " 0 R/Resources<</Font<</F1 4 0 R/F2 5 0 R>>/XObject<</Im 6 0 R>>/Properties<</L 3 0 R>>>>>>",
                page);
    b.addStream("", content, page + 1);
  }
  path = benchedit::tempFile("compact", "pages.pdf");
  benchedit::writeFile(path, b.finishClassic("/Root 1 0 R"));
  return path;
}

void BM_CompactPages500(benchmark::State &state) {
  const std::string &src = fiveHundredPages();
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    if (m.CompactPages(nullptr, 0, 1, 1, 0, 1) != 1) state.SkipWithError("compaction failed");
  }
  state.counters["peakMB"] = (double)(benchheap::peak() - base) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * pageCount);
}
BENCHMARK(BM_CompactPages500)->Unit(benchmark::kMillisecond);

void BM_CompactPagesAndFile500(benchmark::State &state) {
  const std::string &src = fiveHundredPages();
  const std::string out = benchedit::tempFile("compact", "out.pdf");
  for (auto _ : state) {
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    if (m.CompactPages(nullptr, 0, 1, 1, 0, 1) != 1 || m.Compact(out.c_str()) <= 0) {
      state.SkipWithError("compaction failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * pageCount);
}
BENCHMARK(BM_CompactPagesAndFile500)->Unit(benchmark::kMillisecond);

// Bytes this process has read so far (/proc/self/io, "rchar").
long long bytesRead() {
  FILE *f = fopen("/proc/self/io", "r");
  if (!f) return -1;
  char line[128];
  long long n = -1;
  while (fgets(line, sizeof line, f)) {
    if (!strncmp(line, "rchar:", 6)) n = atoll(line + 6);
  }
  fclose(f);
  return n;
}

// A file of size bytes: a first revision holding one large stream, and an
// update after it, which each run cuts and the next puts back.
void revert(benchmark::State &state, long size) {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 3);
  b.addStream("", std::string((size_t)size, ' '), 4);
  const std::string first = b.finishClassic("/Root 1 0 R");
  zztest::PdfBuilder u(first, 5);
  u.addObject("<</Title(update)>>", 5);
  const std::string whole = u.finishClassic("/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(b.xrefOffset()));
  const std::string update = whole.substr(first.size());
  const std::string path = benchedit::tempFile("compact", "revert" + std::to_string(size) + ".pdf");
  benchedit::writeFile(path, whole);
  long long read = 0;
  for (auto _ : state) {
    const long long before = bytesRead();
    if (DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, 0) != 1) state.SkipWithError("revert failed");
    read += bytesRead() - before;
    state.PauseTiming();
    FILE *f = fopen(path.c_str(), "ab");
    if (!f || fwrite(update.data(), 1, update.size(), f) != update.size()) state.SkipWithError("restore failed");
    if (f) fclose(f);
    state.ResumeTiming();
  }
  state.counters["readKB"] = (double)read / 1024.0 / (double)state.iterations();
}

void BM_RevertTail100MB(benchmark::State &state) { revert(state, 100L << 20); }
BENCHMARK(BM_RevertTail100MB)->Unit(benchmark::kMicrosecond);

void BM_RevertTail1MB(benchmark::State &state) { revert(state, 1L << 20); }
BENCHMARK(BM_RevertTail1MB)->Unit(benchmark::kMicrosecond);

} // namespace
