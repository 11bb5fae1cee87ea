// The full-rewrite writer on a generated 100 MB document: MB/s and peak
// memory written plain, with object streams and compaction, and encrypted
// with AES-256; and touching up to 2 x 10^5 objects, which should grow
// linearly with their number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PdfBuilder.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

namespace {

// Measures rewriting a PDF from one file to another, and touching objects in an open one without
// writing it. The large source is generated on first use, shared by the three modes and removed by
// main; the document of many small objects is kept as bytes and written to a file by each
// benchmark that needs it. A single rewrite function serves both the timed loops and the child
// process that measures peak memory, so all run the same steps: attach, set options, write. It
// returns zero for success.
constexpr long documentBytes = 100L * 1000 * 1000;

std::string tempPath(const char *name) {
  // An empty TMPDIR counts as unset. The process id keeps runs at the same time apart, as in
  // /tmp/zz_bench_write_1234_out.pdf.
  const char *dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zz_bench_write_" + std::to_string(getpid()) + "_" + name;
}

// The generated source, removed at the end.
std::string generatedPath;

// Pages with 40 KB content streams (text and drawing), each with its own
// font and five small annotations: about 100 MB, made once.
const std::string &document() {
  // The path is also the mark that the file has been made: it is empty until then, and main
  // removes the file only when it is set.
  std::string &path = generatedPath;
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  const int pages = 2500;
  std::string kids;
  // Numbers 1 and 2 are kept for the catalog and the page tree. Each page then takes eight: the
  // first has page 3, contents 4, font 5 and annotations 6 to 10, and the second starts at 11.
  int next = 3;
  std::string content;
  // At least 40,000 bytes for each of 2,500 pages gives the 100,000,000 of documentBytes.
  while (content.size() < 40000) {
    content += "BT /F1 12 Tf 72 720 Td (The quick brown fox jumps over the lazy dog) Tj ET\n";
    content += "0.25 0.5 0.75 rg 10 20 300 400 re f 1 0 0 1 12.5 -3.25 cm\n";
  }
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  for (int p = 0; p < pages; ++p) {
    const int page = next++, contents = next++, font = next++;
    std::string annots;
    for (int a = 0; a < 5; ++a) {
      const int n = next++;
      annots += std::to_string(n) + " 0 R ";
      b.addObject("<</Type/Annot/Subtype/Square/Rect[" + std::to_string(a * 10) + " 0 50 50]/Contents(note " +
                      std::to_string(a) + ")/P " + std::to_string(page) + " 0 R>>",
                  n);
    }
    b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " + std::to_string(contents) +
                    " 0 R/Resources<</Font<</F1 " + std::to_string(font) + " 0 R>>>>/Annots[" + annots + "]>>",
                page);
    b.addStream("", content, contents);
    b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>", font);
    kids += std::to_string(page) + " 0 R ";
  }
  // The page tree comes last because its list of kids is complete only after the loop.
  b.addObject("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>", 2);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  path = tempPath("source.pdf");
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// A file that cannot be opened counts as 0 bytes, which the size test in BM_Rewrite100MB turns
// into a skip.
long fileSize(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

enum Mode { plainMode = 0, objStreamMode = 1, aes256Mode = 2 };

int rewrite(const std::string &in, const std::string &out, int mode) {
  XDiDAZWriter w;
  int r = w.AttachPDFDoc(new PDFDoc(new GString(in.c_str())));
  if (r) return r;
  // Set in every mode, so the modes differ only in the options below.
  w.SetCleanOption(1);
  if (mode == objStreamMode) {
    w.SetXRefStreamOption(1);
    w.SetObjStreamOption(1);
    w.SetCompactOption(1);
  }
  if (mode == aes256Mode && (r = w.SetPasswd(256, (unsigned)-3904, "owner", "user", 6, true, nullptr))) return r;
  return w.WriteToFile(out.c_str());
}

// Peak resident memory of one rewrite, in a child process of its own.
double peakMegabytes(const std::string &in, const std::string &out, int mode) {
  // The peak of a process never falls during its life, so the parent's own figure would reflect
  // the largest run so far. wait4 reports the usage of this child alone.
  pid_t pid = fork();
  // _exit leaves alone the output buffers inherited from the parent, which exit would print a
  // second time. Any error becomes 1 because only the low eight bits of a status survive: 256
  // would read as 0.
  if (pid == 0) _exit(rewrite(in, out, mode) ? 1 : 0);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) return -1;
  return (double)usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void BM_Rewrite100MB(benchmark::State &state) {
  const int mode = (int)state.range(0);
  const std::string &in = document();
  const std::string out = tempPath("out.pdf");
  const long size = fileSize(in);
  if (size < documentBytes * 9 / 10) {
    state.SkipWithError("the generated document is too small");
    return;
  }
  for (auto _ : state) {
    if (rewrite(in, out, mode)) {
      state.SkipWithError("the rewrite failed");
      return;
    }
  }
  // The rate is based on the input size, so the modes compare even when their outputs differ in
  // length.
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["in_MB"] = (double)size / 1e6;
  state.counters["out_MB"] = (double)fileSize(out) / 1e6;
  // This writes the output file once more, so the file is removed only afterwards.
  state.counters["peak_MB"] = peakMegabytes(in, out, mode);
  remove(out.c_str());
  state.SetLabel(mode == plainMode ? "plain" : mode == objStreamMode ? "object streams" : "AES-256");
}
BENCHMARK(BM_Rewrite100MB)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

// A document of 2 x 10^5 small objects; touching the first n of them, and
// rewriting it whole (the cost of reading each object).
const std::string &manyObjects() {
  static std::string bytes;
  if (!bytes.empty()) return bytes;
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 3);
  // Object numbers run from 10 to 200009, which is why both loops of BM_TouchObjects start at 10.
  for (int i = 0; i < 200000; ++i) b.addObject("<</N " + std::to_string(i) + ">>", 10 + i);
  bytes = b.finishClassic("/Root 1 0 R");
  return bytes;
}

void BM_TouchObjects(benchmark::State &state) {
  const int n = (int)state.range(0);
  const std::string path = tempPath("many.pdf");
  {
    const std::string &bytes = manyObjects();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  for (auto _ : state) {
    // Opening the document and destroying the writer are kept off the clock; only the touches and
    // lookups are timed.
    state.PauseTiming();
    auto w = std::make_unique<XDiDAZWriter>();
    if (w->AttachPDFDoc(new PDFDoc(new GString(path.c_str())))) {
      state.SkipWithError("the document did not open");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      XPDObj *rec = w->TouchObject(10 + i, 0);
      benchmark::DoNotOptimize(rec);
    }
    // Each touched object is found again through the writer.
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(w->FindPDObj(10 + i, 0, w->GetDoc(), 0));
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
void BM_RewriteManyObjects(benchmark::State &state) {
  const std::string path = tempPath("many.pdf"), out = tempPath("many-out.pdf");
  {
    const std::string &bytes = manyObjects();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  for (auto _ : state) {
    if (rewrite(path, out, plainMode)) {
      state.SkipWithError("the rewrite failed");
      return;
    }
  }
  // The 200,000 small objects plus the catalog, the page tree and the page.
  state.SetItemsProcessed(state.iterations() * 200003);
  remove(path.c_str());
  remove(out.c_str());
}
BENCHMARK(BM_RewriteManyObjects)->Unit(benchmark::kMillisecond);

// Range keeps both ends and adds the powers of two between them: 25000, 32768, 65536, 131072 and
// 200000.
BENCHMARK(BM_TouchObjects)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!generatedPath.empty()) remove(generatedPath.c_str());
  return 0;
}
