// Incremental saves through the exporter: one small change saved into
// generated 10 MB and 100 MB documents, in place and to another path; and
// in place with more and more changed objects. The in-place time should
// follow the update, not the file; a save to another path copies the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

// An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps two runs at the
// same time from overwriting each other's files.
std::string tempPath(const std::string &name) {
  const char *dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zz_bench_save_" + std::to_string(getpid()) + "_" + name;
}

// Gives 0 when the file cannot be opened, so a caller cannot tell a missing file from an empty
// one.
long fileSize(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

// Generated sources by size in MB, removed at the end.
std::map<int, std::string> sources;

// Pages with 40 KB content streams, each with five annotations (objects
// 10 + 7p + 2 ... 10 + 7p + 6), and an /Info dictionary: about mb MB.
const std::string &document(int mb) {
  // An empty path means this size has not been generated yet, so the file is built once per
  // process and later calls reuse it. The reference stays good when other sizes are added, because
  // std::map does not move its elements.
  std::string &path = sources[mb];
  if (!path.empty()) return path;
  zztest::PdfBuilder b;
  // At about 40 KB of content a page, 25 pages make 1 MB: mb = 100 gives 2,500 pages and 12,500
  // annotations.
  const int pages = 25 * mb;
  std::string content;
  while (content.size() < 40000) {
    content += "BT /F1 12 Tf 72 720 Td (The quick brown fox jumps over the lazy dog) Tj ET\n";
    content += "0.25 0.5 0.75 rg 10 20 300 400 re f 1 0 0 1 12.5 -3.25 cm\n";
  }
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Title(bench)/Producer(PdfBuilder)>>", 3);
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    // Each page takes seven object numbers: page 0 is object 10, its contents 11 and its
    // annotations 12 to 16, and page 1 starts at 17. Edited::change computes the same numbers, so
    // the two must be altered together.
    const int page = 10 + 7 * p, contents = page + 1;
    std::string annots;
    for (int a = 0; a < 5; ++a) {
      const int n = page + 2 + a;
      annots += std::to_string(n) + " 0 R ";
      b.addObject("<</Type/Annot/Subtype/Square/Rect[0 0 50 50]/Contents(note " + std::to_string(a) + ")/P " +
                      std::to_string(page) + " 0 R>>",
                  n);
    }
    b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " + std::to_string(contents) +
                    " 0 R/Annots[" + annots + "]>>",
                page);
    b.addStream("", content, contents);
    kids += std::to_string(page) + " 0 R ";
  }
  // Added after the loop because /Kids needs the number of every page.
  b.addObject("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>", 2);
  const std::string bytes = b.finishClassic("/Root 1 0 R/Info 3 0 R");
  path = tempPath("source" + std::to_string(mb) + ".pdf");
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// A private copy of a source, opened for editing as the façade opens it.
class Edited {
public:
  // Any failure returns early with ok still false. Callers must test ok before change(), which
  // uses writer without a check.
  explicit Edited(int mb) : path(tempPath("edited" + std::to_string(mb) + ".pdf")) {
    const std::string &src = document(mb);
    std::string cmd = "cp '" + src + "' '" + path + "'";
    if (system(cmd.c_str()) != 0) return;
    doc = new PDFDoc(new GString(path.c_str()));
    writer = new XDiDAZIncrementalWriter((unsigned long)fileSize(path));
    if (!doc->isOk() || writer->AttachPDFDoc(doc) != 0) return;
    exporter.Init(writer, 0, 1);
    ok = true;
  }
  ~Edited() {
    // The order matters: the exporter lets go of the writer before it is deleted, and the writer
    // detaches from the document while both still exist.
    exporter.Close();
    exporter.Init(nullptr, 0, 1);
    if (writer) writer->DetachPDFDoc();
    delete writer;
    delete doc;
    remove(path.c_str());
  }
  // Changes the /Contents text of n annotations and the /Info title.
  void change(int n) {
    Object v;
    writer->TouchObject(3, 0)->GetObj()->dictSet("Title", v.initString(new GString("saved")));
    for (int i = 0; i < n; ++i) {
      // Five annotations a page: i = 7 falls on page 1 (object 17), third annotation, so 10 + 7 +
      // 2 + 2 = 21.
      const int num = 10 + 7 * (i / 5) + 2 + i % 5;
      if (XPDObj *rec = writer->TouchObject(num, 0)) {
        rec->GetObj()->dictSet("Contents", v.initString(new GString("changed")));
      }
    }
  }

  std::string path;
  PDFDoc *doc = nullptr;
  XDiDAZIncrementalWriter *writer = nullptr;
  PDFExporter exporter{nullptr, nullptr, 0, 1};
  bool ok = false;
};

void BM_SaveSmallChange(benchmark::State &state) {
  const int mb = (int)state.range(0);
  const bool inPlace = state.range(1) == 0;
  Edited e(mb);
  if (!e.ok) {
    state.SkipWithError("the document did not open");
    return;
  }
  // With 0 no annotation is touched, so the /Info title is the whole change.
  e.change(0);
  // Taken before the first save, so update_B is the growth left after all iterations together.
  const long opened = fileSize(e.path);
  const std::string other = tempPath("other.pdf");
  for (auto _ : state) {
    if (!e.exporter.SaveIncremental(inPlace ? nullptr : other.c_str(), 0)) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  const long saved = fileSize(inPlace ? e.path : other);
  state.counters["file_MB"] = (double)opened / 1e6;
  state.counters["update_B"] = (double)(saved - opened);
  state.SetLabel(inPlace ? "in place" : "to another path");
  remove(other.c_str());
}
BENCHMARK(BM_SaveSmallChange)
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SaveInPlaceChangedObjects(benchmark::State &state) {
  const int n = (int)state.range(0);
  // The largest argument, 12288, needs this size: its last annotation lies on page 2457 of 0 to
  // 2499.
  Edited e(100);
  if (!e.ok) {
    state.SkipWithError("the document did not open");
    return;
  }
  e.change(n);
  const long opened = fileSize(e.path);
  for (auto _ : state) {
    if (!e.exporter.SaveIncremental(nullptr, 0)) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.counters["update_KB"] = (double)(fileSize(e.path) - opened) / 1e3;
  state.SetComplexityN(n);
}
// Runs 16, 64, 256, 1024, 4096 and 12288 changed annotations, then fits the times to a straight
// line in that count.
BENCHMARK(BM_SaveInPlaceChangedObjects)
    ->RangeMultiplier(4)
    ->Range(16, 12288)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

// Written out in place of the library's own main so that the sources, shared between cases, are
// removed only after the last one has run.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto &s : sources) remove(s.second.c_str());
  return 0;
}
