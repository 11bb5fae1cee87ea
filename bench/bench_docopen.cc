// Opening PDF models: the largest corpus file and a generated 1000-page
// document, by path, bytes, input stream and data provider (an open makes
// the page and thumbnail objects too; the close is not timed), and the
// throughput of one data provider read by the three engine objects of a
// document at once, each through its own copy of the document's stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "PdfBuilder.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"

namespace {

// Times the opening of a document model from four kinds of source, and the reading of one provider
// by three threads. The benchmark argument, 0 to 3, is cast to a Road and also indexes roadNames,
// so the enum, the names and the DenseRange limits must change together. openBench reads the file
// once before the loop, then openBy builds and opens a new model in each iteration.
enum Road { byPath, byBytes, byStream, byProvider };
const char *const roadNames[] = {"path", "bytes", "stream", "provider"};

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::shared_ptr<LMZPDFDocument> openBy(Road road, const std::string &file, const std::string &bytes) {
  auto doc = std::make_shared<LMZPDFDocument>();
  switch (road) {
  case byPath: doc->setPath(file); break;
  // Here and in the stream case the bytes are copied for each document, and that copy falls inside
  // the timed part.
  case byBytes: doc->setData(std::make_shared<const std::string>(bytes)); break;
  case byStream: doc->setInputStream(std::make_shared<std::istringstream>(bytes)); break;
  case byProvider: {
    auto provider = std::make_shared<LMDataProvider>(file);
    provider->setDoc(doc);
    doc->setDataProvider(provider);
    break;
  }
  }
  doc->open();
  return doc;
}

// The largest corpus file that opens (one of them cannot be read at all).
std::string largestCorpusFile() {
  std::vector<std::pair<std::uintmax_t, std::string>> files;
  // Encrypted files are left out, since openBy supplies no password.
  for (const zztest::CorpusFile &f : zztest::corpusFiles())
    if (f.present && !f.encrypted) files.emplace_back(std::filesystem::file_size(f.path), f.path);
  // Sorting through reverse iterators puts the largest file first; equal sizes fall back to the
  // path.
  std::sort(files.rbegin(), files.rend());
  for (const auto &[size, path] : files) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->open(path, "");
    const bool opened = doc->isOpened();
    doc->close();
    if (opened) return path;
  }
  // On an empty path openBench skips the case, while BM_ProviderThreeReaders turns to the
  // generated file.
  return "";
}

std::string generatedFile() {
  const std::string path = "/tmp/bench_docopen-1000.pdf";
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    out << zztest::PdfBuilder::simpleDocument(1000);
  }
  return path;
}

void openBench(benchmark::State &state, const std::string &file) {
  BenchHeadless platform("bench_docopen");
  if (file.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  const Road road = static_cast<Road>(state.range(0));
  // Read for the path and provider roads too, because the throughput below needs the size.
  const std::string bytes = readAll(file);
  int pages = 0;
  for (auto _ : state) {
    std::shared_ptr<LMZPDFDocument> doc = openBy(road, file, bytes);
    pages = doc->getPageCount();
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.SetLabel(std::string(roadNames[road]) + ", " + std::to_string(pages) + " pages");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_OpenLargestCorpusFile(benchmark::State &state) { openBench(state, largestCorpusFile()); }
BENCHMARK(BM_OpenLargestCorpusFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenGenerated1000Pages(benchmark::State &state) { openBench(state, generatedFile()); }
BENCHMARK(BM_OpenGenerated1000Pages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Reads a whole copy of the engine object's document stream.
std::int64_t readThrough(DiDAZZezevo_lib *engine) {
  // The copy is owned here and has its own read position, so threads can each call this for their
  // own engine object.
  std::unique_ptr<Stream> copy(engine->GetDoc()->getBaseStream()->copy());
  copy->reset();
  std::vector<char> piece(65536);
  std::int64_t total = 0;
  for (int n; (n = copy->getBlock(piece.data(), static_cast<int>(piece.size()))) > 0;) total += n;
  return total;
}

void BM_ProviderThreeReaders(benchmark::State &state) {
  BenchHeadless platform("bench_docopen");
  const std::string file = largestCorpusFile().empty() ? generatedFile() : largestCorpusFile();
  std::shared_ptr<LMZPDFDocument> doc = openBy(byProvider, file, "");
  // The threads dereference all three engine objects, so a missing one has to end the case here.
  if (!doc->isOpened() || !doc->pageEngine() || !doc->thumbEngine()) {
    state.SkipWithError("the document did not open");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::int64_t> read(3);
    std::vector<std::thread> readers;
    DiDAZZezevo_lib *engines[] = {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()};
    // i is captured by value because the loop goes on changing it; each thread writes only its own
    // element of read, which needs no lock, and the joins come before the sums.
    for (int i = 0; i < 3; ++i) readers.emplace_back([&, i] { read[i] = readThrough(engines[i]); });
    for (std::thread &t : readers) t.join();
    for (std::int64_t n : read) bytes += n;
  }
  doc->close();
  // Counts the bytes of all three readers together, about three times the file size per iteration.
  state.SetBytesProcessed(bytes);
}
// Wall time is needed because the reading happens in other threads, whose CPU time the main
// thread's clock does not include.
BENCHMARK(BM_ProviderThreeReaders)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
