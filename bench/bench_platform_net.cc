// The HTTP client against the loopback server: 64 KiB ranged reads per
// second (the road of block-wise reading of a remote document), whole
// downloads in MB/s into memory and into a file, and the time to the first
// byte (an answer's header section).
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "platform/net/HttpClient.h"

using namespace plat;

namespace {

// A whole number of kBlock (33554432 / 65536 = 512), so the ranged reads tile the document without
// a short last block.
constexpr std::size_t kDocument = 32 << 20;
constexpr std::uint64_t kBlock = 64 * 1024;

// The server is declared before the client, so on destruction the client goes first, while the
// server still exists.
struct Fixture {
  zztest::LoopbackHttpServer server;
  HttpClient client{std::make_shared<CookieStore>()};
  Fixture() {
    zztest::ServerReply doc;
    doc.body.resize(kDocument);
    // A varying pattern instead of zeros: the product is shifted, then cut to its low byte, so i =
    // 1 gives 131 >> 7 = 1 and i = 100 gives 13100 >> 7 = 102.
    for (std::size_t i = 0; i < kDocument; ++i) doc.body[i] = static_cast<char>(i * 131 >> 7);
    server.serve("/doc.pdf", doc);
    zztest::ServerReply small;
    small.body = "%PDF-1.7";
    server.serve("/small", small);
  }
};

// Built on the first call and shared by the benchmarks, which call it ahead of their loops, so
// filling the document is not timed.
Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_RangedRead64K(benchmark::State &state) {
  Fixture &f = fixture();
  HttpRequest request(f.server.url("/doc.pdf"));
  std::uint64_t offset = 0;
  for (auto _ : state) {
    // The range's end is inclusive: offset 0 asks for bytes 0 to 65535, exactly kBlock of them.
    request.setRange(offset, offset + kBlock - 1);
    HttpResponse r = f.client.send(request);
    // The size is checked too, since an answer with the whole document would measure another
    // thing.
    if (!r.ok() || r.body.size() != kBlock) state.SkipWithError(r.message.c_str());
    // After the last block, at 33488896, the sum equals kDocument and the offset wraps to 0.
    offset = (offset + kBlock) % kDocument;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
// Rates are taken from wall time, because CPU time would leave out the waiting for the answer.
BENCHMARK(BM_RangedRead64K)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WholeDownloadToMemory(benchmark::State &state) {
  Fixture &f = fixture();
  HttpRequest request(f.server.url("/doc.pdf"));
  request.setMaxBytes(kDocument);
  for (auto _ : state) {
    HttpResponse r = f.client.send(request);
    if (!r.ok() || r.body.size() != kDocument) state.SkipWithError(r.message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}
BENCHMARK(BM_WholeDownloadToMemory)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs completions on the client's thread, so the benchmark can wait on them.
class InlineQueue : public Queue {
public:
  // The task has finished when this returns; nothing is queued, so no loop has to run while the
  // benchmark blocks on its future.
  void async(Task task) override { task(); }
};

void BM_WholeDownloadToFile(benchmark::State &state) {
  Fixture &f = fixture();
  zztest::TempDir dir;
  std::string path = dir.file("doc.pdf");
  auto inline_ = std::make_shared<InlineQueue>();
  for (auto _ : state) {
    // A promise takes one value only, so each download needs a new one.
    std::promise<HttpResponse> done;
    std::future<HttpResponse> result = done.get_future();
    f.client.downloadToFile(HttpRequest(f.server.url("/doc.pdf")), path, inline_,
                            [&done](const HttpResponse &r) { done.set_value(r); });
    HttpResponse r = result.get();
    if (!r.ok()) state.SkipWithError(r.message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}
BENCHMARK(BM_WholeDownloadToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TimeToFirstByte(benchmark::State &state) {
  Fixture &f = fixture();
  HttpRequest request(f.server.url("/doc.pdf"));
  request.setHeadersOnly(true);
  for (auto _ : state) {
    HttpResponse r = f.client.send(request);
    if (!r.ok()) state.SkipWithError(r.message.c_str());
  }
}
BENCHMARK(BM_TimeToFirstByte)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
