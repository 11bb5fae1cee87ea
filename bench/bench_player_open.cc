// A document opened through a document player into an 800 x 600 headless
// host view, to its "openCompletion" (the initial page loaded): the 4-page
// pdflatex file at page 1 and GeoTopo (117 pages) at pages 1 and 100; the
// close of an edited document (the will-close writer, views removed, the
// edit saved in place); and the resident memory one open document holds,
// from five opened side by side. Through the player façade: an open to its
// completion by each road (path, input stream, data provider, ready model),
// a 50 MB document downloaded over loopback through the HTTP bridge and
// opened by the façade, and 20 page thumbnails asked for at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "Lib/lumPDFWriter.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/view/View.h"

namespace {

// Work budget of a wait for the open (turns of the loop, never a time).
constexpr int maxTurns = 20000;

// Gives an empty string when there is no corpus directory, which the benchmarks test to skip
// themselves. Whether the file itself exists is not looked at here. A directory "/c" with
// "a/b.pdf" gives "/c/a/b.pdf".
std::string corpus(const char *relative) {
  const std::string dir = zztest::corpusDir();
  return dir.empty() ? "" : dir + "/" + relative;
}
std::string fourPages() { return corpus("004-pdflatex-4-pages/pdflatex-4-pages.pdf"); }
std::string geoTopo() { return corpus("009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"); }

// One host view and the completions of its opens.
struct OpenHost {
  OpenHost() {
    view = plat::View::create({0, 0, 800, 600});
    // The observer captures this, so a host has to stay at the address it was built at for as long
    // as it is watched.
    watch = plat::NotificationCenter::defaultCenter().addObserver(
        "openCompletion", nullptr, [this](const plat::Notification &) { ++completions; });
  }
  // One round of progress: background steps first, then the loop, so what those steps post can be
  // handled in the same turn, then a layout pass over the scroll views directly under the host
  // view. The loop gets 0.01 s a turn, so a full budget of 20000 turns is 200 s of loop time.
  void turn() {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    for (const auto &v : view->subviews()) {
      if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
  // Lets the other pages' loads end (the headless queues run only when
  // turned), so that a close finds no work in flight.
  void settle(const std::shared_ptr<LMDocumentPlayer> &player) {
    for (int i = 0; i < maxTurns; ++i) {
      // Read again each turn; a null player or document counts as having nothing to load.
      std::shared_ptr<LMDocument> d = player ? player->doc() : nullptr;
      const bool pending = plat::Platform::stepExecutor() && plat::Platform::stepExecutor()->pending();
      // Both conditions are needed: a document may report no loads while the executor still holds
      // steps, and the reverse. When the budget runs out the function returns all the same,
      // without telling the caller.
      if ((!d || d->loading() <= 0) && !pending) return;
      turn();
    }
  }
  // Opens the file at the page; null when no completion came.
  std::shared_ptr<LMDocumentPlayer> open(const std::string &path, int pageNo, bool noSave = true) {
    auto config = std::make_shared<LMPageConfig>();
    config->setInitPageNo(pageNo);
    // True by default, for benchmarks that just read; the edited close passes false because its
    // save is part of what is measured.
    config->setNoSave(noSave);
    // The counter is never reset, so an open is judged by the change: a second open on the same
    // host starts from 1 and ends its wait at 2.
    const int before = completions;
    auto player = LMDocumentPlayer::initWithPath(path, nullptr);
    player->loadView(view, config, -1);
    for (int i = 0; i < maxTurns && completions == before; ++i) turn();
    return completions > before ? player : nullptr;
  }

  std::shared_ptr<plat::View> view;
  plat::Observation watch;
  // Grows for the life of the host, over all its opens; compare it with an earlier reading rather
  // than with zero.
  int completions = 0;
};

// Times the open alone. The first argument picks the file (0 the four pages, otherwise GeoTopo)
// and the second the initial page; settling and closing happen after the end time is taken.
void BM_OpenToCompletion(benchmark::State &state) {
  const bool geo = state.range(0) != 0;
  const int pageNo = static_cast<int>(state.range(1));
  const std::string file = geo ? geoTopo() : fourPages();
  if (file.empty()) return state.SkipWithError("no corpus");
  // Declared before the host, so it is destroyed after it and the host's view and observer never
  // outlive it.
  BenchHeadless platform("bench_player_open");
  OpenHost host;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<LMDocumentPlayer> player = host.open(file, pageNo);
    const auto end = std::chrono::steady_clock::now();
    if (!player) return state.SkipWithError("the open did not complete");
    // Manual time is given in seconds: an open of 250 ms is passed as 0.25 and shown as 250 in the
    // millisecond unit.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    host.settle(player);
    player->close(false);
    // Lets what the close posted run now, rather than inside the next pass's timed open.
    host.turn();
  }
}
// Page 100 is paired with GeoTopo alone, as the other file has four pages.
BENCHMARK(BM_OpenToCompletion)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 100})
    ->ArgNames({"geotopo", "page"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Times the close of a document that carries one edit. Copying, opening, editing and settling are
// all done before the clock starts.
void BM_CloseEdited(benchmark::State &state) {
  const std::string source = fourPages();
  if (source.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_open");
  lumPDFWriter::installCloseWriter();
  const std::string file = "/tmp/bench_player_open/edited.pdf";
  // Read once, before the loop, so every pass can restore the same original bytes. A read without
  // a value becomes an empty string here.
  const std::string bytes = plat::FileManager::read(source, 64u << 20).value_or("");
  OpenHost host;
  auto willClose = std::make_shared<LMDocumentPlayer::WillCloseDocument>(
      [](const std::shared_ptr<lumPDFWriter> &w) { benchmark::DoNotOptimize(w); });
  for (auto _ : state) {
    // The close saves into this same file, so it is rewritten on each pass; otherwise later passes
    // would open a document that already holds the edit.
    if (!plat::FileManager::writeAtomically(file, bytes)) return state.SkipWithError("no copy");
    std::shared_ptr<LMDocumentPlayer> player = host.open(file, 1, false);
    // The null test comes first, so a failed open never reaches doc(). An edit that returns no
    // value counts as refused, like one that returns false.
    if (!player || !player->doc()->putUserKey("an edit", "bench").value_or(false)) {
      return state.SkipWithError("no edit");
    }
    player->setWillCloseDocument(willClose);
    // Loads of the other pages must be over before the clock starts, or their work would be mixed
    // into the cost of the close.
    host.settle(player);
    const auto start = std::chrono::steady_clock::now();
    player->close();
    // The interval spans the close() call and no turn of the loop, so work it leaves on the loop
    // is not counted.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_CloseEdited)->Unit(benchmark::kMillisecond)->UseManualTime();

// The result is the counter, not the time. All five players share one host view and are held open
// together until the second reading is taken.
void BM_MemoryPerOpenDocument(benchmark::State &state) {
  const std::string file = geoTopo();
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_open");
  constexpr int documents = 5;
  double perDocument = 0;
  for (auto _ : state) {
    OpenHost host;
    // Taken after the host exists, so its view is not charged to the documents. Readings of 100
    // before and 350 after would give (350 - 100) / 5 = 50 MB each.
    const double before = benchpeak::residentMegabytes();
    std::vector<std::shared_ptr<LMDocumentPlayer>> players;
    for (int i = 0; i < documents; ++i) {
      if (auto p = host.open(file, 1)) players.push_back(p);
    }
    // Every document finishes its loads before the reading, so the figure covers loaded pages and
    // not a half-done state.
    for (auto &p : players) host.settle(p);
    perDocument = (benchpeak::residentMegabytes() - before) / documents;
    for (auto &p : players) p->close(false);
    host.turn();
  }
  // Each pass overwrites the value, so with three iterations the third one is reported.
  state.counters["MB_per_document"] = perDocument;
}
BENCHMARK(BM_MemoryPerOpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The façade's host: a toolkit view, turned and laid out as OpenHost does.
struct FacadeHost {
  // No notification is watched here, unlike in OpenHost: the façade reports the end of an open
  // through the handler passed to it.
  std::shared_ptr<UIView> view = UIView::create({0, 0, 800, 600});
  void turn() {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    for (const auto &v : view->subviews()) {
      if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
  // Same rule as OpenHost::settle, but the player is fetched from the façade on each turn. The
  // façade itself must not be null.
  void settle(const std::shared_ptr<lumPDFPlayer> &facade) {
    for (int i = 0; i < maxTurns; ++i) {
      std::shared_ptr<LMDocumentPlayer> p = facade->player();
      std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
      const bool pending = plat::Platform::stepExecutor() && plat::Platform::stepExecutor()->pending();
      if ((!d || d->loading() <= 0) && !pending) return;
      turn();
    }
  }
};

// The values are the benchmark's "road" argument, 0 to 3 in this order, so reordering them changes
// what a reported number means.
enum FacadeRoad { roadPath, roadStream, roadProvider, roadModel };

void BM_FacadeOpenByRoad(benchmark::State &state) {
  const auto road = static_cast<FacadeRoad>(state.range(0));
  const std::string file = state.range(1) != 0 ? geoTopo() : fourPages();
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_open");
  FacadeHost host;
  // Read before the loop, so the stream road is not charged for reading the file; the copy into
  // the string stream is still inside its time.
  const std::string bytes = plat::FileManager::read(file, 64u << 20).value_or("");
  for (auto _ : state) {
    auto facade = lumPDFPlayer::create();
    // -1 stands for no answer yet. The wait goes on while the code is negative: 0 ends it as a
    // success, and a positive code ends it at once and skips the benchmark.
    int code = -1;
    auto done = [&code](const std::shared_ptr<lumPDFPlayer> &, int c) { code = c; };
    const auto start = std::chrono::steady_clock::now();
    switch (road) {
    case roadPath: facade->openWithPath(file, host.view, done); break;
    case roadStream:
      facade->openWithPathInputStream(file, std::make_shared<std::istringstream>(bytes), host.view, nullptr, done,
                                      nullptr);
      break;
    case roadProvider:
      // The provider, like the ready model below, is built inside the timed interval, so its
      // construction is part of the road's cost.
      facade->openWithDataProvider(std::make_shared<LMDataProvider>(file), host.view, nullptr, done);
      break;
    case roadModel:
      facade->openWithDocument(LMDocumentFactory::documentWithPath(file), host.view, nullptr, done);
      break;
    }
    for (int i = 0; i < maxTurns && code < 0; ++i) host.turn();
    const auto end = std::chrono::steady_clock::now();
    if (code != 0) return state.SkipWithError("the open did not complete");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    host.settle(facade);
    facade->closeDocument(false);
    host.turn();
  }
}
BENCHMARK(BM_FacadeOpenByRoad)
    ->ArgsProduct({{roadPath, roadStream, roadProvider, roadModel}, {0, 1}})
    ->ArgNames({"road", "geotopo"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Two pages of a few rectangles and an unused stream of 50 MB, served on
// loopback.
zztest::LoopbackHttpServer &facadeRemoteServer() {
  static zztest::LoopbackHttpServer server;
  // A local static, so the 50 MB body is built and registered on the first call and later calls
  // just return the server.
  static const bool ready = [] {
    std::map<int, std::string> objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R >>";
    objects[10] = zztest::PdfBuilder::streamBody("", "1 0 0 rg 50 50 200 300 re f");
    // 50u << 20 is 52,428,800 bytes. No page refers to object 11, so it adds to the download
    // without adding anything to draw.
    objects[11] = zztest::PdfBuilder::streamBody("", std::string(50u << 20, 'f'));
    zztest::ServerReply reply;
    reply.body = zztest::PdfBuilder::documentWith(2, "", objects);
    reply.headers = {{"Content-Type", "application/pdf"}};
    server.serve("/fifty.pdf", reply);
    return true;
  }();
  (void)ready;
  return server;
}

void BM_FacadeOpenRemote(benchmark::State &state) {
  BenchHeadless platform("bench_player_open");
  RWHttpBridgeImpl::registerClass();
  // Fetched outside the loop, so building the large body is not part of a timed open.
  const std::string url = facadeRemoteServer().url("/fifty.pdf");
  const std::string dir = "/tmp/bench_player_open/Download";
  LMHTTPConfig::defaultConfig()->setDownloadDir(dir);
  FacadeHost host;
  for (auto _ : state) {
    // Each pass must download anew: the files of the pass before and the defaults entry kept under
    // the hash of the URL are both removed before the clock starts.
    std::filesystem::remove_all(dir);
    plat::UserDefaults::standard().remove(plat::text::sha256Hex(url));
    auto facade = lumPDFPlayer::create();
    int code = -1;
    const auto start = std::chrono::steady_clock::now();
    facade->openWithPath(url, host.view, [&code](const std::shared_ptr<lumPDFPlayer> &, int c) { code = c; });
    for (int i = 0; i < maxTurns && code < 0; ++i) host.turn();
    const auto end = std::chrono::steady_clock::now();
    if (code != 0) return state.SkipWithError("the remote open did not complete");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    host.settle(facade);
    facade->closeDocument(false);
    host.turn();
  }
}
BENCHMARK(BM_FacadeOpenRemote)->Unit(benchmark::kMillisecond)->UseManualTime();

// The document is opened and settled once, outside the timing, and stays open over all passes;
// what is timed runs from the first request to the last answer.
void BM_FacadeTwentyThumbnails(benchmark::State &state) {
  const std::string file = geoTopo();
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_player_open");
  FacadeHost host;
  auto facade = lumPDFPlayer::create();
  int code = -1;
  facade->openWithPath(file, host.view, [&code](const std::shared_ptr<lumPDFPlayer> &, int c) { code = c; });
  for (int i = 0; i < maxTurns && code < 0; ++i) host.turn();
  if (code != 0) return state.SkipWithError("the open did not complete");
  host.settle(facade);
  constexpr int thumbnails = 20;
  for (auto _ : state) {
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    // All twenty requests are made before the loop is turned. Pages 1 to 20 exist, since the file
    // has 117.
    for (int pageNo = 1; pageNo <= thumbnails; ++pageNo) {
      auto request = std::make_shared<LMImage>(plat::ImageRef());
      request->setPageNo(pageNo);
      request->setMaxSize({160, 160});
      // Any callback counts as an answer, whatever its code, so the count shows that requests were
      // answered and not how.
      facade->createPageThumbnailImage(request, [&answered](const std::shared_ptr<LMImage> &, int) { ++answered; });
    }
    for (int i = 0; i < maxTurns && answered < thumbnails; ++i) host.turn();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (answered < thumbnails) return state.SkipWithError("thumbnails unanswered");
  }
  facade->closeDocument(false);
}
BENCHMARK(BM_FacadeTwentyThumbnails)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
