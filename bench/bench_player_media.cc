// The audio link player: a tap to "AudioPlay" and to the pipeline playing
// (GStreamer, not held to the clock), for a file and for embedded bytes;
// and the main loop's work for one second of a clip playing under its
// control bar (the scripted engine on the virtual clock: ten bar refreshes).
// A video link: a tap to its first frame shown (GStreamer). A GIF link: the
// memory of a 100-frame GIF whose delays repeat frames (one image each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BenchPlatform.h"
#include "ImageFixtures.h"
#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMAudioPlayerViewController.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerViewController.h"
#include "Lib/Control/Player/LMVideoPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/lumPDFPlayer.h"
#include "MediaFixtures.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaPlayer.h"

namespace {

// A document in /tmp with a 3-second tone and a floating popup host.
struct MediaBench {
  explicit MediaBench(bool gst) : platform("bench_player_media") {
    folder = "/tmp/bench_player_media";
    std::filesystem::create_directories(folder);
    clip = folder + "/tone.mp3";
    zztest::MediaTags tags;
    tags.title = "Tone";
    zztest::writeTaggedMp3(clip, 3.0, tags);
    std::ifstream in(clip, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (gst) {
      plat::GstMediaOptions o;
      o.realTime = false;
      engine = plat::GstMediaEngine::create(o);
    } else {
      auto fake = std::make_shared<plat::FakeMediaEngine>();
      plat::FakeMediaEngine::Script s;
      s.duration = 3;
      fake->addMedia(clip, s);
      fake->addMedia(bytes, s);
      engine = fake;
    }
    plat::MediaEngine::install(engine);
    config = std::make_shared<LMPageConfig>();
    doc = zztest::SizedDocument::make(zztest::SizedDocument::uniform(1, {612, 792}), config);
    doc->setDocID("B");
    facade = lumPDFPlayer::create();
    host = UIView::create({0, 0, 800, 600});
    facade->setRootView(host);
    annotation = std::make_shared<LMAnnotation>();
    annotation->setPage(doc->page(1));
    link = std::make_shared<LMLink>();
    link->setAnnotation(annotation);
    link->setMediaClipRefNo(1);
    link->setContentType("audio/mpeg");
    link->setDestURI(clip);
    link->setScreenMode(0);
    link->setHasRenditionController(true);
  }
  ~MediaBench() {
    plat::MediaEngine::install(nullptr);
    LMPlayerManager::install(nullptr);
  }
  std::shared_ptr<LMAudioPlayer> player(bool fromBytes) {
    auto p = std::make_shared<LMAudioPlayer>();
    p->setLink(link);
    p->setRootPlayer(facade);
    p->setPageConfig(config);
    if (fromBytes) p->loadDataPath(bytes, clip);
    else p->load(clip);
    return p;
  }
  void turn(double seconds) { plat::Platform::virtualMainLoop()->advanceBy(seconds); }

  BenchHeadless platform;
  std::string folder, clip, bytes;
  std::shared_ptr<plat::MediaEngine> engine;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<zztest::SizedDocument> doc;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<UIView> host;
  std::shared_ptr<LMAnnotation> annotation;
  std::shared_ptr<LMLink> link;
};

// Load and tap until "AudioPlay" is posted (scripted engine).
void BM_TapToAudioPlay(benchmark::State &state) {
  const bool fromBytes = state.range(0) != 0;
  MediaBench b(false);
  int played = 0;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      b.doc->postName("AudioPlay"), nullptr, [&](const plat::Notification &) { ++played; });
  for (auto _ : state) {
    auto p = b.player(fromBytes);
    p->play();
    benchmark::DoNotOptimize(played);
    state.PauseTiming();
    p->close();
    b.turn(0.01);
    state.ResumeTiming();
  }
  state.SetLabel(fromBytes ? "bytes" : "file");
}
BENCHMARK(BM_TapToAudioPlay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Load and tap until GStreamer's pipeline plays (its position moves).
void BM_TapToPipelinePlaying(benchmark::State &state) {
  const bool fromBytes = state.range(0) != 0;
  MediaBench b(true);
  if (!b.engine) {
    state.SkipWithError("no GStreamer");
    return;
  }
  for (auto _ : state) {
    auto p = b.player(fromBytes);
    p->play();
    auto c = std::dynamic_pointer_cast<LMAudioPlayerViewController>(p->audio());
    for (int budget = 0; budget < 200000 && c && c->platformPlayer() && c->platformPlayer()->currentTime() <= 0;
         ++budget)
      b.turn(0.0005);
    state.PauseTiming();
    p->close();
    b.turn(0.01);
    state.ResumeTiming();
  }
  state.SetLabel(fromBytes ? "bytes" : "file");
}
BENCHMARK(BM_TapToPipelinePlaying)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One second of virtual time of a clip playing in a floating popup under
// its bar: the ticks' refreshes, the notification and timer work.
void BM_MainLoopWorkPerSecondPlaying(benchmark::State &state) {
  MediaBench b(false);
  auto p = b.player(false);
  p->play();
  for (auto _ : state) {
    b.turn(1.0);
    state.PauseTiming();
    if (!p->isPlaying().value_or(false)) {
      p->close();
      p = b.player(false);
      p->play();
    }
    state.ResumeTiming();
  }
  p->close();
}
BENCHMARK(BM_MainLoopWorkPerSecondPlaying)->Unit(benchmark::kMicrosecond);

// Load and tap a video link until its player view shows a frame: GStreamer
// on the real backing, its frames reaching the view through the GLib loop.
void BM_TapToFirstVideoFrame(benchmark::State &state) {
  plat::Options options;
  options.backing = plat::Options::Backing::Real;
  options.root = "/tmp/bench_player_video";
  plat::Platform::initialize(options);
  const std::string movie = "/tmp/bench_player_video/colour.mp4";
  std::filesystem::create_directories("/tmp/bench_player_video");
  zztest::ColourVideo v;
  v.mp4 = true;
  std::shared_ptr<plat::GstMediaEngine> engine = plat::GstMediaEngine::create();
  if (!engine || !zztest::writeColourVideo(movie, v).empty()) {
    plat::Platform::shutdown();
    state.SkipWithError("no GStreamer or no MP4 encoder");
    return;
  }
  plat::MediaEngine::install(engine);
  {
    auto config = std::make_shared<LMPageConfig>();
    auto doc = zztest::SizedDocument::make(zztest::SizedDocument::uniform(1, {612, 792}), config);
    doc->setDocID("BV");
    auto facade = lumPDFPlayer::create();
    auto annotation = std::make_shared<LMAnnotation>();
    annotation->setPage(doc->page(1));
    auto link = std::make_shared<LMLink>();
    link->setAnnotation(annotation);
    link->setMediaClipRefNo(1);
    link->setContentType("video/mp4");
    link->setDestURI(movie);
    link->setScreenMode(3);
    int shown = 0;
    for (auto _ : state) {
      auto p = std::make_shared<LMVideoPlayer>();
      p->setLink(link);
      p->setRootPlayer(facade);
      p->setPageConfig(config);
      p->load(movie);
      p->play();
      auto c = std::dynamic_pointer_cast<LMPlayerViewController>(p->video());
      std::shared_ptr<AVideoPlayerView> view = c ? c->playerViewController()->playerView() : nullptr;
      for (int budget = 0; budget < 20000 && view && !view->currentFrame(); ++budget)
        plat::MainLoop::main().runFor(0.0005);
      shown += view && view->currentFrame() ? 1 : 0;
      state.PauseTiming();
      p->close();
      plat::MainLoop::main().runFor(0.01);
      state.ResumeTiming();
    }
    state.counters["shown"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
  }
  plat::MediaEngine::install(nullptr);
  LMPlayerManager::install(nullptr);
  plat::Platform::shutdown();
}
BENCHMARK(BM_TapToFirstVideoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100-frame GIF whose delays (10 and 30 cs in turn) make 200 pages: the
// animation's list repeats references, each frame held as one image.
void BM_GifRepeatedFramesMemory(benchmark::State &state) {
  BenchHeadless platform("bench_player_gif");
  zztest::GifSpec spec;
  spec.width = spec.height = 64;
  spec.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  spec.loopCount = 0;
  for (int i = 0; i < 100; ++i) {
    zztest::GifFrame f;
    f.width = f.height = 64;
    f.indices.assign(64 * 64, std::uint8_t(i % 4));
    f.delayCs = i % 2 ? 30 : 10;
    spec.frames.push_back(f);
  }
  auto bytes = std::make_shared<const std::string>(zztest::gifFile(spec));
  std::size_t pages = 0, images = 0, pixelBytes = 0;
  for (auto _ : state) {
    auto doc = std::make_shared<LMGIFDocument>();
    doc->openWithDataPassword(bytes, "");
    std::vector<plat::ImageRef> list = doc->getAnimationImages();
    std::vector<const plat::Image *> distinct;
    for (const plat::ImageRef &i : list) distinct.push_back(i.get());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    pages = list.size();
    images = distinct.size();
    pixelBytes = 0;
    for (const plat::Image *i : distinct) pixelBytes += std::size_t(i->pixelWidth()) * i->pixelHeight() * 4;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["pages"] = double(pages);
  state.counters["images"] = double(images);
  state.counters["pixelKiB"] = double(pixelBytes) / 1024;
  state.counters["listKiB"] = double(pages * sizeof(plat::ImageRef)) / 1024;
}
BENCHMARK(BM_GifRepeatedFramesMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
