// Opening a file whose catalog, page tree and page sit in one object stream
// with many other objects, then fetching some of those others: time and the
// peak of heap bytes in use during the open and the fetches. Both with an intact
// cross-reference stream and with a broken "startxref", which makes the
// document rebuild its table by scanning the file.
//
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "BenchHeap.h"
#include "PdfBuilder.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Catalog 1, page tree 2 and page 3 plus filler objects, all in one object
// stream of n objects; returns the path of the file written.
std::string makeFile(int n, bool broken) {
  zztest::PdfBuilder b;
  b.addCompressedObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addCompressedObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addCompressedObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3);
  for (int i = 4; i <= n; ++i) {
    b.addCompressedObject("<< /Type /Annot /Subtype /Link /Rect [0 0 " + std::to_string(i % 600) +
                              " 20] /Border [0 0 0] /A << /S /URI /URI (http://example.com/" + std::to_string(i) +
                              ") >> >>",
                          i);
  }
  zztest::PdfBuilder::XRefStreamOptions opts;
  opts.flate = true;
  std::string pdf = b.finishXRefStream("/Root 1 0 R", opts);
  if (broken) {
    size_t p = pdf.rfind("startxref\n");
    pdf.replace(p, std::string::npos, "startxref\n0\n%%EOF\n");
  }
  std::string path = "/tmp/_bench_objstm_" + std::to_string(getpid()) + "_" + std::to_string(n) + (broken ? "b" : "");
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return "";
  fwrite(pdf.data(), 1, pdf.size(), f);
  fclose(f);
  return path;
}

// The files written, removed when the program ends.
struct Files {
  std::map<std::pair<int, bool>, std::string> paths;
  ~Files() {
    for (const auto &p : paths) {
      if (!p.second.empty()) unlink(p.second.c_str());
    }
  }
};

const std::string &fileFor(int n, bool broken) {
  static Files files;
  std::string &path = files.paths[{n, broken}];
  if (path.empty()) path = makeFile(n, broken);
  return path;
}

void quiet(void *, ErrorCategory, int, const char *) {}

void BM_OpenAndFetch(benchmark::State &state) {
  const int n = (int)state.range(0);
  const bool broken = state.range(1) != 0;
  const int fetched = (int)state.range(2);
  const std::string &path = fileFor(n, broken);
  if (path.empty()) {
    state.SkipWithError("cannot write the file");
    return;
  }
  ErrorCallbackToken token = setErrorCallback(quiet, nullptr);
  long long peak = 0;
  for (auto _ : state) {
    const long long base = benchheap::startPeak();
    {
      PDFDoc doc(new GString(path.c_str()));
      if (!doc.isOk()) {
        state.SkipWithError("document does not open");
        break;
      }
      int missing = 0;
      for (int i = 0; i < fetched; ++i) {
        Object obj;
        missing += !doc.getXRef()->fetch(n / 2 + i * 7 % (n / 2), 0, &obj)->isDict("Annot");
      }
      if (missing) {
        state.SkipWithError("object not found");
        break;
      }
    }
    peak = benchheap::peak() - base;
  }
  removeErrorCallback(token);
  state.counters["objects"] = n;
  state.counters["peak_heap_MB"] = (double)peak / 1048576.0;
}

} // namespace

BENCHMARK(BM_OpenAndFetch)
    ->ArgNames({"objects", "broken", "fetched"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {1, 1000}})
    ->Unit(benchmark::kMillisecond);
