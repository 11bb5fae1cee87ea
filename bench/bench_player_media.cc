// The audio link player: a tap to "AudioPlay" and to the pipeline playing
// (GStreamer, not held to the clock), for a file and for embedded bytes;
// and the main loop's work for one second of a clip playing under its
// control bar (the scripted engine on the virtual clock: ten bar refreshes).
// A frame animation of 20 pictures of 640 x 480: the peak memory of opening
// and playing one pass in a floating popup, and the main loop's work for
// one animation step (a cut, or blinds with their snapshot and strips).
// A video link: a tap to its first frame shown (GStreamer). A GIF link: the
// memory of a 100-frame GIF whose delays repeat frames (one image each); a
// 3,000-frame APNG played through, within a stated memory bound.
// Captions read from a file and read along (at the end).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "ImageFixtures.h"
#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMAudioPlayerViewController.h"
#include "Lib/Control/Player/LMFrameAnimationPlayer.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerViewController.h"
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"
#include "Lib/Control/Player/LMVideoPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSRTParser.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/View/Player/LMGIFAnimationView.h"
#include "Lib/lumPDFPlayer.h"
#include "MediaFixtures.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "pdf/action/Rendition.h"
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

// 20 pictures of 640 x 480 in a ZIP with a frame list (0.1 s each, the
// transition given), written once to /tmp.
std::string frameAnimation(int transition) {
  const std::string path = "/tmp/bench_player_media/frames-" + std::to_string(transition) + ".zip";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories("/tmp/bench_player_media");
  std::vector<zztest::ArchiveItem> items;
  std::string list = "<ANIM><REPEAT_COUNT>0</REPEAT_COUNT><FRAME_LIST>";
  for (int i = 0; i < 20; ++i) {
    std::vector<std::uint8_t> rgba(std::size_t(640) * 480 * 4);
    for (std::size_t k = 0; k < rgba.size(); k += 4) {
      rgba[k] = std::uint8_t(i * 12);
      rgba[k + 1] = std::uint8_t(k / 4 % 640 / 3);
      rgba[k + 2] = std::uint8_t(k / 4 / 640 / 2);
      rgba[k + 3] = 255;
    }
    const std::string name = "f" + std::to_string(100 + i) + ".png";
    zztest::ArchiveItem item;
    item.name = name;
    item.data = zztest::pngFile(640, 480, rgba);
    items.push_back(std::move(item));
    list += "<F no='" + std::to_string(i + 1) + "' delay='100' filename='" + name + "' transition='" +
            std::to_string(transition) + "'/>";
  }
  zztest::ArchiveItem xml;
  xml.name = "list.xml";
  xml.data = list + "</FRAME_LIST></ANIM>";
  items.push_back(std::move(xml));
  std::ofstream(path, std::ios::binary) << zztest::writeArchive(zztest::ArchiveFormat::Zip, items);
  return path;
}

std::shared_ptr<LMFrameAnimationPlayer> framePlayer(MediaBench &b, const std::string &path) {
  b.link->setContentType("application/vnd.didaz.zip-animation");
  b.link->setDestURI(path);
  auto p = LMFrameAnimationPlayer::initWithPath(path, b.facade);
  p->setLink(b.link);
  p->setPageConfig(b.config);
  return p;
}

// Opening the archive and playing its 20 frames once in a floating popup.
void BM_FrameAnimationMemory(benchmark::State &state) {
  MediaBench b(false);
  const std::string path = frameAnimation(0);
  double peak = 0, before = 0;
  for (auto _ : state) {
    before = benchpeak::residentMegabytes();
    benchpeak::resetPeak();
    auto p = framePlayer(b, path);
    p->play();
    b.turn(20 * 0.11);
    peak = std::max(peak, benchpeak::peakMegabytes());
    p->close();
    b.turn(0.1);
  }
  state.counters["peak_MB"] = peak;
  state.counters["resident_before_MB"] = before;
}
BENCHMARK(BM_FrameAnimationMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// One step of the cycle: the wait's end, the transition and the 10 ms gap
// (a cut, or blinds down with their snapshot and eight strips).
void BM_FrameAnimationStep(benchmark::State &state) {
  const int transition = int(state.range(0));
  MediaBench b(false);
  auto p = framePlayer(b, frameAnimation(transition));
  p->play();
  const double step = 0.1 + (transition == 0 ? 0 : 0.3) + 0.01;
  for (auto _ : state) b.turn(step);
  p->close();
  state.SetLabel(transition == 0 ? "cut" : "blinds");
}
BENCHMARK(BM_FrameAnimationStep)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

} // namespace

// Captions: a caption file of 1,000 cues read against a page of the corpus's
// 117-page 009-pdflatex-geotopo, with and without looking for each caption
// in the page's text; and the read-along work of one second of virtual time
// of a clip with 1,000 captions of 0.1 s (ten ticks, each a new caption).
namespace {

std::string geotopoCopy() {
  const std::string from = zztest::corpusDir() + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  const std::string to = "/tmp/bench_player_media/geotopo.pdf";
  std::filesystem::create_directories("/tmp/bench_player_media");
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return error ? std::string() : to;
}

void BM_SrtThousandCues(benchmark::State &state) {
  const bool searched = state.range(0) != 0;
  BenchHeadless platform("bench_player_media_srt");
  const std::string file = geotopoCopy();
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  if (file.empty() || (doc->open(file, ""), !doc->isOpened())) {
    state.SkipWithError("no corpus");
    return;
  }
  // Common words of the document: found one after another until the page
  // has no more of them.
  const char *words[] = {"der", "die", "und", "Geo", "Abbildung", "nicht vorhanden"};
  std::string srt;
  for (int k = 0; k < 1000; ++k) {
    const int s = k * 2;
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d\r\n00:%02d:%02d,000 --> 00:%02d:%02d,500\r\n", k + 1, s / 60 % 60, s % 60,
                  s / 60 % 60, s % 60);
    srt += stamp;
    srt += words[k % 6];
    srt += "\r\n\r\n";
  }
  std::size_t records = 0;
  for (auto _ : state) {
    RenditionSubtitles r =
        LMSRTParser::parseData(srt, doc->mainEngine(), 10, searched ? plat::Point{0, 0} : plat::Point{},
                               searched ? plat::Point{1, 0} : plat::Point{});
    records = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["records"] = double(records);
  state.SetLabel(searched ? "searched" : "times only");
  doc->close();
}
BENCHMARK(BM_SrtThousandCues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadAlongWorkPerSecond(benchmark::State &state) {
  MediaBench b(false);
  auto fake = std::dynamic_pointer_cast<plat::FakeMediaEngine>(b.engine);
  plat::FakeMediaEngine::Script s;
  s.duration = 100;
  fake->addMedia(b.clip, s);
  std::vector<std::shared_ptr<LMSubtitle>> captions;
  for (int k = 0; k < 1000; ++k) {
    auto c = std::make_shared<LMSubtitle>();
    c->pageNo = 1;
    c->startTime = k * 0.1;
    c->endTime = (k + 1) * 0.1;
    c->caption = "caption " + std::to_string(k);
    captions.push_back(c);
  }
  b.link->setSubtitles(captions);
  b.link->setScreenMode(2);
  auto start = [&] {
    auto p = std::make_shared<LMSubtileAudioPlayer>();
    p->setLink(b.link);
    p->setRootPlayer(b.facade);
    p->setPageConfig(b.config);
    p->load(b.clip);
    p->play();
    return p;
  };
  std::shared_ptr<LMSubtileAudioPlayer> p = start();
  for (auto _ : state) {
    b.turn(1.0);
    state.PauseTiming();
    if (!p->isPlaying().value_or(false)) {
      p->close();
      p = start();
    }
    state.ResumeTiming();
  }
  state.counters["caption"] = p->selectedNumber();
  p->close();
}
BENCHMARK(BM_ReadAlongWorkPerSecond)->Unit(benchmark::kMicrosecond);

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

// 3,000 frames of 256 x 256 (768 MB composed), a 25th of a second each,
// written once: one colour in three, so the file stays small.
std::string longApng() {
  const std::string path = "/tmp/bench_player_media/long-3000.png";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories("/tmp/bench_player_media");
  std::ofstream(path, std::ios::binary) << zztest::longApng(256, 3000);
  return path;
}

// Playing the 3,000-frame APNG through its animation view, every frame
// shown once in order, takes no more than 64 MB of resident memory above
// what the process held before (frames composed as they show, a few held).
constexpr double longApngPlayBoundMB = 64;

void BM_LongApngPlay(benchmark::State &state) {
  BenchHeadless platform("bench_player_media");
  const std::string path = longApng();
  double peak = 0;
  std::size_t shown = 0;
  for (auto _ : state) {
    const double base = benchpeak::residentMegabytes();
    benchpeak::resetPeak();
    auto doc = std::make_shared<LMGIFDocument>();
    doc->open(path, "");
    auto view = LMGIFAnimationView::initWithDocument(doc);
    view->play();
    shown = 0;
    // The middle of each frame's 25th of a second, in the layer's time.
    const double start = view->currentTime();
    for (int i = 0; i < doc->getPageCount(); ++i)
      if (view->layer()->presentationAtLocal(start + (i + 0.5) / 25).contents) ++shown;
    peak = std::max(peak, benchpeak::peakMegabytes() - base);
    view->stop();
    doc->close();
  }
  state.counters["peak_MB"] = peak;
  state.counters["frames_shown"] = double(shown);
  if (shown != 3000) state.SkipWithError("frames missing");
  if (peak > longApngPlayBoundMB) state.SkipWithError("playing took more memory than its bound");
}
BENCHMARK(BM_LongApngPlay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
