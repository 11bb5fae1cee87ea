// Remote documents through the HTTP bridge over loopback: a 100 MB PDF
// downloaded whole into the download folder, opened by the player's model
// and its first page imaged; and byte ranges read through the bridge, from
// the server and from the process-wide range cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchPlatform.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr std::size_t remoteFillerBytes = 100u << 20;

// Two pages drawn with a few rectangles and an unused stream of 100 MB.
const std::string &largeDocument() {
  static const std::string doc = [] {
    std::map<int, std::string> objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R >>";
    objects[10] = zztest::PdfBuilder::streamBody("", "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f");
    objects[11] = zztest::PdfBuilder::streamBody("", std::string(remoteFillerBytes, 'f'));
    return zztest::PdfBuilder::documentWith(2, "", objects);
  }();
  return doc;
}

zztest::LoopbackHttpServer &remoteServer() {
  static zztest::LoopbackHttpServer server;
  static const bool ready = [] {
    zztest::ServerReply reply;
    reply.body = largeDocument();
    reply.headers = {{"Content-Type", "application/pdf"}};
    server.serve("/large.pdf", reply);
    return true;
  }();
  (void)ready;
  return server;
}

void BM_RemoteFirstPage(benchmark::State &state) {
  BenchHeadless platform("bench_remote");
  RWHttpBridgeImpl::registerClass();
  const std::string url = remoteServer().url("/large.pdf");
  const std::string dir = "/tmp/bench_remote/Download";
  LMHTTPConfig::defaultConfig()->setDownloadDir(dir);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    plat::UserDefaults::standard().remove(plat::text::sha256Hex(url));
    state.ResumeTiming();
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPath(url);
    doc->open();
    std::shared_ptr<LMPage> page = doc->isOpened() ? doc->page(1) : nullptr;
    if (!page || !page->getPageImage()) {
      state.SkipWithError("the remote document's first page was not imaged");
      return;
    }
    state.PauseTiming();
    doc->close();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * (std::int64_t)largeDocument().size());
}
BENCHMARK(BM_RemoteFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ranges of range(0) bytes across the file: fetched (the cache cleared
// first) or, with range(1), served from the cache.
void BM_RemoteRanges(benchmark::State &state) {
  BenchHeadless platform("bench_remote");
  const std::string url = remoteServer().url("/large.pdf");
  const std::int32_t size = (std::int32_t)state.range(0);
  const bool cached = state.range(1) != 0;
  const int ranges = 32;
  LMHTTPConfig::defaultConfig()->setFastOpenTotalCacheSize((std::int64_t)size * ranges * 2);
  std::vector<unsigned char> buffer((std::size_t)size);
  RWHttpBridgeImpl bridge;
  if (cached) {
    for (int i = 0; i < ranges; ++i)
      bridge.openFromOffsetToOffsetContentLength(url, i * size, i * size + size - 1, nullptr);
    while (bridge.readLength(buffer.data(), size) > 0) {
    }
  }
  for (auto _ : state) {
    if (!cached) DIDAZByteService::share().clear();
    for (int i = 0; i < ranges; ++i) {
      if (!bridge.openFromOffsetToOffsetContentLength(url, i * size, i * size + size - 1, nullptr) ||
          bridge.readLength(buffer.data(), size) != size) {
        state.SkipWithError("a range was not read");
        return;
      }
    }
  }
  DIDAZByteService::share().clear();
  state.SetBytesProcessed(state.iterations() * ranges * (std::int64_t)size);
}
BENCHMARK(BM_RemoteRanges)->ArgsProduct({{64 << 10, 1 << 20}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
