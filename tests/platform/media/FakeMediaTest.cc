// The player, its outputs, the player view and the asset on the scripted
// engine and the virtual clock: every end, loop and frame at its exact time.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/base/MainLoop.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Color.h"
#include "platform/layer/Compositor.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaKeys.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerView.h"
#include "platform/media/VideoOutput.h"

using namespace plat;

namespace {

// Widening w before the multiplication keeps the pixel count out of int arithmetic. The tests
// compare the references themselves, so a colour is built once per test and the same one is
// scripted and expected.
ImageRef solid(std::uint32_t argb, int w = 4, int h = 4) {
  return Image::adopt(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, argb), true);
}

// SetUp installs the engine before a test creates its first player. The platform is declared
// first, so it is built before the engine and the images and destroyed after them.
class FakeMediaTest : public ::testing::Test {
protected:
  void SetUp() override {
    MediaEngine::install(engine);
    // A frame holds from its own time until the next one starts: red covers 0 up to 1, blue covers
    // 1 up to the end at 2.
    FakeMediaEngine::Script s;
    s.duration = 2;
    s.frames = {{0, red}, {1, blue}};
    s.streams = {{MediaStreamInfo::Kind::Video, "video/x-vp8", 4, 4, 25, 0, 0}};
    engine->addMedia("file:///two-seconds.webm", s);
  }
  VirtualMainLoop &loop() { return *Platform::virtualMainLoop(); }
  double now() { return Clock::current().now(); }

  // The virtual times of each end and loop of a player.
  struct Times {
    std::vector<double> ends, loops, errors;
  };
  // The callbacks hold references into times, so a Times has to outlive its player; the tests
  // declare it first for that reason. Events that are due arrive when the loop runs, which leaves
  // room to set loops, rate or further callbacks after this returns.
  std::shared_ptr<MediaPlayer> make(Times &times, const std::string &url = "file:///two-seconds.webm") {
    auto p = MediaPlayer::create(MediaSource::fromURL(url));
    p->onEnd = [&] { times.ends.push_back(now()); };
    p->onLoop = [&] { times.loops.push_back(now()); };
    p->onError = [&](const std::string &) { times.errors.push_back(now()); };
    return p;
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<FakeMediaEngine> engine = std::make_shared<FakeMediaEngine>();
  ImageRef red = solid(0xffff0000), blue = solid(0xff0000ff);
};

TEST_F(FakeMediaTest, EndsAndLoopsComeAtExactTimes) {
  // loops counts the repeats after the first pass, so the end is expected at 2 * (loops + 1) /
  // rate. Two loops at rate 1 give 2 * 3 / 1 = 6; one loop at rate 0.5 gives 2 * 2 / 0.5 = 8, with
  // the loop at 4.
  struct Case {
    const char *name;
    int loops;
    double rate;
    std::vector<double> ends, loopTimes;
  };
  const Case cases[] = {
      {"one pass", 0, 1, {2}, {}},
      {"two loops: three passes", 2, 1, {6}, {2, 4}},
      {"rate 2 ends at half the duration", 0, 2, {1}, {}},
      {"rate 0.5 with a loop", 1, 0.5, {8}, {4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Platform::virtualClock()->advanceToNanos(toNanos(100));
    Times t;
    auto p = make(t);
    p->setNumberOfLoops(c.loops);
    p->setRate(c.rate);
    loop().runDue();
    // Taken after the ready event has run and subtracted below, so a case does not depend on where
    // the previous one left the clock.
    double start = now();
    p->play();
    // 20 s is well past the longest case, 8 s, so a second end or a loop too many would be
    // recorded as well.
    loop().advanceBy(20);
    for (auto &e : t.ends) e -= start;
    for (auto &l : t.loops) l -= start;
    EXPECT_EQ(t.ends, c.ends);
    EXPECT_EQ(t.loops, c.loopTimes);
    EXPECT_TRUE(t.errors.empty());
    EXPECT_FALSE(p->isPlaying());
    // The position rests at the duration after the last pass; it does not wrap to 0.
    EXPECT_EQ(p->currentTime(), 2);
  }
}

TEST_F(FakeMediaTest, PauseFreezesThePositionAndASeekPastTheEndClamps) {
  Times t;
  auto p = make(t);
  loop().runDue();
  EXPECT_TRUE(p->isReady());
  EXPECT_EQ(p->duration(), 2);
  p->play();
  loop().advanceBy(0.5);
  p->pause();
  EXPECT_EQ(p->currentTime(), 0.5);
  // Longer than the whole medium: an end still scheduled from before the pause would fire here.
  loop().advanceBy(10);
  EXPECT_EQ(p->currentTime(), 0.5);
  EXPECT_TRUE(t.ends.empty());

  // Playing on from 0.5 ends 1.5 s later; just before, it has not.
  double resumed = now();
  p->play();
  // 1.4999 and the 0.0001 below add up to the 1.5 s that remain, which pins the end from both
  // sides.
  loop().advanceBy(1.4999);
  EXPECT_TRUE(t.ends.empty());
  loop().advanceBy(0.0001);
  EXPECT_EQ(t.ends, std::vector<double>{resumed + 1.5});

  // A seek past the end clamps to the duration; playing from there ends at once.
  Times t2;
  auto q = make(t2);
  loop().runDue();
  // The clamp shows at once, before the loop runs again.
  q->setCurrentTime(7);
  EXPECT_EQ(q->currentTime(), 2);
  double at = now();
  q->play();
  loop().runDue();
  EXPECT_EQ(t2.ends, std::vector<double>{at});
  // Playing after the end starts from 0.
  q->play();
  loop().advanceBy(1);
  EXPECT_EQ(q->currentTime(), 1);
}

TEST_F(FakeMediaTest, ADurationLearnedWhilePlayingReachesThePlayerOnce) {
  // Until the duration is learned, the player is ready but reports 0.
  FakeMediaEngine::Script s;
  s.duration = 3;
  s.durationKnownAfter = 0.5;
  engine->addMedia("file:///stream.mp3", s);
  Times t;
  auto p = make(t, "file:///stream.mp3");
  std::vector<std::pair<double, double>> heard; // (time, duration)
  // p is captured by reference, not copied: a copy inside the player's own callback would keep the
  // player alive for good.
  p->onDurationChange = [&] { heard.push_back({now(), p->duration()}); };
  double start = now();
  loop().runDue();
  EXPECT_TRUE(p->isReady());
  EXPECT_EQ(p->duration(), 0);
  p->play();
  loop().advanceBy(0.4999);
  EXPECT_TRUE(heard.empty());
  p->pause(); // a pause does not lose it
  // 0.4999 s playing and 0.0001 s paused make 0.5, so the wait follows the clock and not the play
  // position.
  loop().advanceBy(0.0001);
  EXPECT_EQ(heard, (std::vector<std::pair<double, double>>{{start + 0.5, 3}}));
  loop().advanceBy(10);
  EXPECT_EQ(heard.size(), 1u);
  p->play();
  // 3 - 0.4999 = 2.5001 s are left to play, so the end falls within these 10 s.
  loop().advanceBy(10);
  EXPECT_EQ(t.ends.size(), 1u);
  EXPECT_EQ(heard.size(), 1u);
  // A player gone before it learns hears nothing.
  Times t2;
  auto q = make(t2, "file:///stream.mp3");
  bool called = false;
  q->onDurationChange = [&] { called = true; };
  q.reset();
  loop().advanceBy(1);
  EXPECT_FALSE(called);
}

TEST_F(FakeMediaTest, FramesReachOutputsAndThePlayerViewAtTheirTimes) {
  Times t;
  auto p = make(t);
  auto out = VideoOutput::create();
  std::vector<std::pair<double, ImageRef>> seen;
  out->onFrame = [&](const ImageRef &f, double at) { seen.push_back({at, f}); };
  p->addOutput(out);
  auto view = PlayerView::create({0, 0, 8, 4});
  view->setPlayer(p);
  // The first frame comes with readiness; nothing has been played yet.
  loop().runDue();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, red);
  EXPECT_EQ(view->currentFrame(), red);
  p->play();
  loop().advanceBy(0.9999);
  EXPECT_EQ(seen.size(), 1u);
  loop().advanceBy(0.0001);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, 1);
  EXPECT_EQ(seen[1].second, blue);
  // The frame stays new until takeFrame hands it over, which clears the flag.
  EXPECT_TRUE(out->hasNewFrame());
  EXPECT_EQ(out->takeFrame(), blue);
  EXPECT_FALSE(out->hasNewFrame());

  // The view fits the 4 × 4 frame into 8 × 4: black bars left and right.
  ImageRef shot = Compositor::snapshot(*view->layer(), {8, 4}, 1);
  // The frame keeps its size and sits centred, covering columns 2 to 5; column 4 is inside it, 0
  // and 7 are in the bars.
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixel(0, 2), 0xff000000u);
  EXPECT_EQ(shot->pixel(4, 2), 0xff0000ffu);
  EXPECT_EQ(shot->pixel(7, 2), 0xff000000u);

  // Seeking back shows the first frame again; a removed output gets nothing.
  p->removeOutput(out.get());
  // 0.2 lies before blue starts at 1, so red is the frame to show.
  p->setCurrentTime(0.2);
  loop().runDue();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(view->currentFrame(), red);

  // A view given the paused player later shows its frame at once; one given
  // no player, or a player yet to show one, shows nothing.
  EXPECT_EQ(p->latestFrame(), red);
  auto later = PlayerView::create({0, 0, 8, 4});
  later->setPlayer(p);
  EXPECT_EQ(later->currentFrame(), red);
  later->setPlayer(nullptr);
  EXPECT_EQ(later->currentFrame(), nullptr);
  Times t2;
  auto fresh = make(t2);
  later->setPlayer(fresh);
  EXPECT_EQ(later->currentFrame(), nullptr);
  loop().runDue();
  EXPECT_EQ(later->currentFrame(), red);
}

TEST_F(FakeMediaTest, AFailureIsReportedOnceAndNothingFollowsIt) {
  FakeMediaEngine::Script broken;
  broken.duration = 1;
  broken.error = "truncated media";
  engine->addMedia("file:///broken.wav", broken);
  for (const char *url : {"file:///broken.wav", "file:///unknown.wav"}) {
    SCOPED_TRACE(url);
    Times t;
    std::vector<std::string> messages;
    auto p = make(t, url);
    // Replaces the handler that make set, so t.errors stays empty here and the messages are
    // counted instead.
    p->onError = [&](const std::string &m) { messages.push_back(m); };
    p->play();
    loop().advanceBy(5);
    // Playing and seeking after the failure must neither report it again nor start anything.
    p->play();
    p->setCurrentTime(0.5);
    loop().advanceBy(5);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(t.ends.empty());
    EXPECT_TRUE(p->hasFailed());
    EXPECT_FALSE(p->isPlaying());
  }
}

TEST_F(FakeMediaTest, EventsOfAPlayerThatIsGoneAreDropped) {
  int calls = 0;
  {
    auto p = MediaPlayer::create(MediaSource::fromURL("file:///two-seconds.webm"));
    p->onReady = [&] { ++calls; };
    p->onEnd = [&] { ++calls; };
    p->play(); // ready, a frame and the end are queued
    EXPECT_EQ(engine->livePlayers(), 1);
  }
  // The count drops as soon as the block ends: the queued events do not keep the player alive.
  EXPECT_EQ(engine->livePlayers(), 0);
  loop().advanceBy(5);
  EXPECT_EQ(calls, 0);
}

TEST_F(FakeMediaTest, AssetsAnswerTagsByCommonKeyAndKeySpace) {
  FakeMediaEngine::Script s;
  s.duration = 3;
  s.streams = {{MediaStreamInfo::Kind::Audio, "audio/mpeg", 0, 0, 0, 44100, 2}};
  // Two of the three tags have a common key, hence the 2 expected from commonMetadata; TXXX has
  // none and is found by its own key.
  s.tags = {{mediakeys::keySpaceID3, "TIT2", mediakeys::commonKeyTitle, "Song", {}, {}},
            {mediakeys::keySpaceID3, "TXXX", "", "extra", {}, {}},
            {mediakeys::keySpaceID3, "APIC", mediakeys::commonKeyArtwork, {}, "PNGDATA", "image/png"}};
  engine->addMedia("ID3-bytes", s);
  std::string error;
  // The fake engine finds a script by the bytes themselves, just as it does by URL.
  auto asset = MediaAsset::load(MediaSource::fromBytes("ID3-bytes", "mp3"), &error);
  ASSERT_TRUE(asset) << error;
  EXPECT_EQ(asset->duration(), 3);
  EXPECT_TRUE(asset->hasAudio());
  EXPECT_FALSE(asset->hasVideo());
  EXPECT_EQ(asset->commonMetadata().size(), 2u);
  auto art = asset->tagsWithCommonKey(mediakeys::commonKeyArtwork);
  ASSERT_EQ(art.size(), 1u);
  EXPECT_EQ(art[0].keySpace, mediakeys::keySpaceID3);
  EXPECT_EQ(art[0].data, "PNGDATA");
  // The same artwork asked for in another key space must not be found.
  EXPECT_TRUE(asset->tagsWithCommonKey(mediakeys::commonKeyArtwork, mediakeys::keySpaceiTunes).empty());
  EXPECT_EQ(asset->tagsWithKey("TXXX", mediakeys::keySpaceID3).at(0).text, "extra");
  EXPECT_EQ(asset->frameAt(1, &error), nullptr);
  EXPECT_EQ(error, "the media has no video");

  auto video = MediaAsset::load(MediaSource::fromURL("file:///two-seconds.webm"));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->frameAt(0.99), red);
  EXPECT_EQ(video->frameAt(1), blue);
  EXPECT_EQ(video->frameAt(99), blue); // clamped into the media

  EXPECT_EQ(MediaAsset::load(MediaSource::fromURL("file:///nothing"), &error), nullptr);
  EXPECT_EQ(error, "unknown media");
}

} // namespace
