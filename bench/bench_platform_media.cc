// Media on GStreamer: 1080p frames from the decoder's appsink to images on
// the main queue (milliseconds per frame, against the 40 ms of 25 fps),
// accurate frames at times of a 10-minute video, and the tags and artwork of
// an MP3 with a 2 MB cover.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "TempDir.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaKeys.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoOutput.h"

using namespace plat;

namespace {

struct Media {
  zztest::TempDir dir;
  std::string hd, tenMinutes, mp3;
  Media() {
    // The platform comes up before the engine is installed, and both precede the first use of the
    // fixtures. The benchmarks reach them through media(), which builds this once.
    Platform::initialize({});
    GstMediaEngine::Options o;
    // Time per frame is elapsed play time over frames, so playback paced at 25 fps would read
    // about 40 ms however fast the decoder was.
    o.realTime = false;
    MediaEngine::install(GstMediaEngine::create(o));
    zztest::ColourVideo hdVideo;
    hdVideo.width = 1920;
    hdVideo.height = 1080;
    hdVideo.frames = 100;
    hdVideo.changeAt = 50;
    hdVideo.keyframeDistance = 25;
    hd = dir.file("hd.webm");
    zztest::writeColourVideo(hd, hdVideo);
    zztest::ColourVideo longVideo;
    // 15,000 frames at 25 fps last 600 s, and the colour changes at frame 7,500, which is 300 s
    // in.
    longVideo.frames = 25 * 600;
    longVideo.changeAt = 25 * 300;
    longVideo.keyframeDistance = 250; // a key frame every 10 s
    tenMinutes = dir.file("ten-minutes.webm");
    zztest::writeColourVideo(tenMinutes, longVideo);
    // A cover of noise, so its PNG stays near 2 MB.
    int side = 840;
    std::vector<std::uint32_t> noise(std::size_t(side) * side);
    std::uint32_t x = 1;
    for (auto &p : noise) {
      x = x * 1103515245u + 12345u;
      // The shift leaves 24 random bits for the colour and the top byte is set to opaque. As noise
      // hardly compresses, the PNG stays near 840 × 840 × 3 = 2,116,800 bytes.
      p = 0xff000000u | (x >> 8);
    }
    zztest::MediaTags tags{"Title", "Artist", "Album", *Image::adopt(side, side, noise, true)->pngData(), "image/png"};
    mp3 = dir.file("cover.mp3");
    zztest::writeTaggedMp3(mp3, 2, tags);
  }
};

Media &media() {
  static Media m;
  return m;
}

void BM_FramesToMainQueue1080p(benchmark::State &state) {
  Media &m = media();
  std::int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto player = MediaPlayer::create(MediaSource::fromURL(m.hd));
    auto out = VideoOutput::create();
    int delivered = 0;
    bool ended = false;
    // The output and all handlers are in place before play(), so no frame or end is missed. They
    // refer to locals of this iteration.
    out->onFrame = [&](const ImageRef &, double) { ++delivered; };
    player->addOutput(out);
    player->onEnd = [&] { ended = true; };
    // An error also ends the wait; the frames delivered up to then still count.
    player->onError = [&](const std::string &) { ended = true; };
    auto start = std::chrono::steady_clock::now();
    player->play();
    // Turning the main loop lets the callbacks run. The cap on turns keeps a player that reports
    // neither end nor error from hanging the run.
    for (int turns = 0; !ended && turns < 100000; ++turns) MainLoop::main().runFor(0.001);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += delivered;
  }
  state.counters["frames"] = double(frames) / double(state.iterations());
  // Uses the time from play() to the end, without creating the player: 300 frames in 1.5 s give 5
  // ms. With no frames it reports 0 instead of dividing by zero.
  state.counters["ms_per_frame"] = frames ? 1000 * seconds / double(frames) : 0;
  state.counters["budget_ms"] = 40;
}
BENCHMARK(BM_FramesToMainQueue1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FrameAtInTenMinutes(benchmark::State &state) {
  Media &m = media();
  // Loaded once, so the loop times only the frame requests.
  auto asset = MediaAsset::load(MediaSource::fromURL(m.tenMinutes));
  if (!asset) return state.SkipWithError("no asset");
  // Key frames are 10 s apart, so the cost depends on the distance from the last one. 299.96 is
  // frame 7,499, the last before the colour change and far from its key frame; 300.0 is frame
  // 7,500, on a key frame.
  const double times[] = {7.3, 299.96, 300.0, 451.5, 599.0};
  std::size_t i = 0;
  for (auto _ : state) {
    ImageRef f = asset->frameAt(times[i++ % 5]);
    if (!f) return state.SkipWithError("no frame");
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FrameAtInTenMinutes)->Unit(benchmark::kMillisecond);

void BM_TagsAndArtworkOfAnMp3With2MbCover(benchmark::State &state) {
  Media &m = media();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Loading is inside the loop, so each iteration covers opening the MP3 as well as fetching its
    // cover.
    auto asset = MediaAsset::load(MediaSource::fromURL(m.mp3));
    if (!asset) return state.SkipWithError("no asset");
    auto art = asset->tagsWithCommonKey(mediakeys::commonKeyArtwork);
    if (art.empty()) return state.SkipWithError("no artwork");
    bytes = art[0].data.size();
  }
  state.counters["cover_bytes"] = double(bytes);
}
BENCHMARK(BM_TagsAndArtworkOfAnMp3With2MbCover)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main(), so nothing else linked into the same program may define one.
BENCHMARK_MAIN();
