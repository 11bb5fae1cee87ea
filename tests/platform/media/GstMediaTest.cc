// The GStreamer engine on files its own encoders and muxers made: durations,
// ends, the pitch at rate 2, accurate frames, tags in their key spaces, and
// bad input that fails once and never ends. The sinks run unsynchronised, so
// media plays as fast as it decodes; turns of the loop bound every wait (a
// hang guard, not a time).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "MediaFixtures.h"
#include "PlatformFixture.h"
#include "platform/base/MainLoop.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaKeys.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerView.h"
#include "platform/media/VideoOutput.h"

using namespace plat;

namespace {

// Allows 3000 turns of 0.01 s, about 30 s in total. The condition is asked once more at the end,
// so one met during the last turn still counts, and it must bear being called repeatedly.
bool runUntil(const std::function<bool()> &done, int turns = 3000) {
  while (!done() && turns-- > 0) MainLoop::main().runFor(0.01);
  return done();
}

// Returns encoded bytes because a tag carries artwork as bytes. The tag test uses unequal sides, 6
// by 4, so that swapped dimensions would show when it is decoded again.
std::string pngOf(int w, int h, std::uint32_t argb) {
  return *Image::adopt(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, argb), true)->pngData();
}

// SetUp installs an engine that does not keep real time, and play() then runs a source through it.
// The tests that listen to the sound install another engine with a tap, which the players they
// create afterwards use.
class GstMediaTest : public ::testing::Test {
protected:
  void SetUp() override {
    GstMediaEngine::Options o;
    o.realTime = false;
    engine = GstMediaEngine::create(o);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without an
    // engine.
    ASSERT_TRUE(engine);
    MediaEngine::install(engine);
  }

  struct Run {
    int ends = 0, loops = 0;
    std::vector<std::string> errors;
    double duration = 0;
  };
  // Plays to its end or failure, then some turns more to catch a second one.
  Run play(const MediaSource &source, double rate = 1, int loops = 0) {
    // Declared before the player, so the references its callbacks hold stay valid until the player
    // is gone.
    Run r;
    auto p = MediaPlayer::create(source);
    // EXPECT with a return, because the ASSERT macros work only in functions that return void.
    EXPECT_TRUE(p);
    if (!p) return r;
    p->onEnd = [&] { ++r.ends; };
    p->onLoop = [&] { ++r.loops; };
    p->onError = [&](const std::string &m) { r.errors.push_back(m); };
    p->setNumberOfLoops(loops);
    p->setRate(rate);
    p->play();
    // Either outcome stops the wait, so media that fails does not use up the whole turn limit.
    EXPECT_TRUE(runUntil([&] { return r.ends > 0 || !r.errors.empty(); }));
    MainLoop::main().runFor(0.2);
    // Read last, so that a duration corrected during playback is the one reported.
    r.duration = p->duration();
    return r;
  }

  // The platform comes first so that it is destroyed last, after the engine and the temporary
  // files. Its backing is the real one, since GStreamer decodes on threads of its own that a
  // virtual clock would not move.
  zztest::PlatformFixture platform{Options::Backing::Real};
  zztest::TempDir temp;
  std::shared_ptr<GstMediaEngine> engine;
};

TEST_F(GstMediaTest, EveryElementTheBuildReliesOnIsPresent) {
  // Comparing with an empty list, and not testing for emptiness, makes a failure print the names
  // of the missing elements.
  EXPECT_EQ(GstMediaEngine::missingElements(), std::vector<std::string>{});
}

TEST_F(GstMediaTest, AOneSecondWavLastsOneSecondAndEndsOnce) {
  std::string path = temp.file("tone.wav");
  // The writers return an empty string on success; any other text is shown by the failed
  // assertion.
  ASSERT_EQ(zztest::writeToneWav(path, 1.0), "");
  std::string bytes = zztest::TempDir::read(path);
  struct Case {
    const char *name;
    MediaSource source;
    int loops;
  };
  // The same sound comes by path and by bytes, with and without a hint, and must behave alike. Two
  // loops add two loop events but still a single end, and the reported duration stays that of one
  // pass.
  const Case cases[] = {
      {"file", MediaSource::fromURL(path), 0},
      {"bytes with a hint", MediaSource::fromBytes(bytes, "audio/x-wav"), 0},
      {"bytes without a hint", MediaSource::fromBytes(bytes), 0},
      {"two loops", MediaSource::fromURL(path), 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Run r = play(c.source, 1, c.loops);
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.loops, c.loops);
    // A millisecond is about 44 samples at 44100 Hz.
    EXPECT_NEAR(r.duration, 1.0, 0.001);
  }
  auto asset = MediaAsset::load(MediaSource::fromURL(path));
  ASSERT_TRUE(asset);
  EXPECT_NEAR(asset->duration(), 1.0, 0.001);
  ASSERT_EQ(asset->streams().size(), 1u);
  EXPECT_EQ(asset->streams()[0].sampleRate, 44100);
  EXPECT_EQ(asset->streams()[0].channels, 1);
}

TEST_F(GstMediaTest, RateTwoEndsAtHalfTheDurationAndKeepsThePitch) {
  std::string path = temp.file("tone.wav");
  ASSERT_EQ(zztest::writeToneWav(path, 2.0, 440), "");
  for (double rate : {1.0, 2.0}) {
    SCOPED_TRACE(rate);
    // The tap can be called on a GStreamer thread, so the samples are shared under a lock. The
    // installed engine keeps references to these locals, so no player may outlive this round;
    // play() has destroyed its own by the time it returns.
    std::mutex mutex;
    std::vector<std::int16_t> heard;
    GstMediaEngine::Options o;
    o.realTime = false;
    o.audioTap = [&](const std::int16_t *s, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      heard.insert(heard.end(), s, s + n);
    };
    // Has to come before play(), which creates its player on the engine installed at that moment.
    MediaEngine::install(GstMediaEngine::create(o));
    Run r = play(MediaSource::fromURL(path), rate);
    ASSERT_EQ(r.ends, 1);
    std::lock_guard<std::mutex> lock(mutex);
    double seconds = double(heard.size()) / GstMediaEngine::tapRate;
    // Rate 1 must give 2 s within 0.04 s, rate 2 must give 1 s within 0.02 s.
    EXPECT_NEAR(seconds, 2.0 / rate, 0.02 * 2.0 / rate);
    // A 440 Hz tone crosses zero 880 times a second, whatever the rate.
    int crossings = 0;
    // Starts at 1 because a sample is compared with the one before it. Zero counts as positive, so
    // a wave that touches zero on its way through is counted once.
    for (std::size_t i = 1; i < heard.size(); ++i)
      if ((heard[i - 1] < 0) != (heard[i] < 0)) ++crossings;
    // Divided by the seconds heard, not by those of the medium. If rate 2 merely played the
    // samples faster, the tone would rise to 880 Hz and give 1760 crossings a second.
    EXPECT_NEAR(crossings / seconds, 880, 880 * 0.02);
  }
}

// Rate 2 halves what is heard in every container the tests make, video ones
// included (MJPEG with PCM in AVI among them), whether it is set before
// playing or after a seek while paused. Lossless audio keeps its pitch: a
// 440 Hz tone crosses zero 880 times a second at any rate.
TEST_F(GstMediaTest, RateTwoHalvesWhatIsHeardInEveryContainer) {
  zztest::ColourVideo av; // a second
  av.frames = 25;
  av.changeAt = 10;
  av.tone = true;
  // Copied after the length and the tone are set, so the three videos differ in container and
  // codec settings alone.
  zztest::ColourVideo raw = av, mjpeg = av;
  raw.rawAvi = true;
  mjpeg.mjpegAvi = true;
  // lossless decides whether the pitch is checked; the other files are judged by the length of
  // what is heard.
  struct Case {
    const char *file;
    bool lossless;
    std::function<std::string(const std::string &)> write;
  } cases[] = {
      {"tone.wav", true, [](const std::string &p) { return zztest::writeToneWav(p, 1.0); }},
      {"tone.mp3", false, [](const std::string &p) { return zztest::writeTaggedMp3(p, 1.0, {}); }},
      {"tone.m4a", false, [](const std::string &p) { return zztest::writeTaggedMp4(p, 1.0, {}); }},
      {"tone.webm", false, [&](const std::string &p) { return zztest::writeColourVideo(p, av); }},
      {"raw.avi", true, [&](const std::string &p) { return zztest::writeColourVideo(p, raw); }},
      {"mjpeg.avi", true, [&](const std::string &p) { return zztest::writeColourVideo(p, mjpeg); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = temp.file(c.file);
    ASSERT_EQ(c.write(path), "");
    std::mutex mutex;
    std::vector<std::int16_t> heard;
    GstMediaEngine::Options o;
    o.realTime = false;
    o.audioTap = [&](const std::int16_t *s, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      heard.insert(heard.end(), s, s + n);
    };
    MediaEngine::install(GstMediaEngine::create(o));
    // This and pitchOk take the mutex themselves, and it is not recursive, so neither may be
    // called while the lock is held.
    auto seconds = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return double(heard.size()) / GstMediaEngine::tapRate;
    };
    // Judges the samples from index from on, so that a part heard earlier can be left out. The 3 %
    // allowed is about 26 crossings a second.
    auto pitchOk = [&](std::size_t from) {
      std::lock_guard<std::mutex> lock(mutex);
      int crossings = 0;
      for (std::size_t k = from + 1; k < heard.size(); ++k)
        if ((heard[k - 1] < 0) != (heard[k] < 0)) ++crossings;
      double length = double(heard.size() - from) / GstMediaEngine::tapRate;
      return std::fabs(crossings / length - 880) <= 880 * 0.03;
    };
    // At 1, then at 2 from the start.
    double whole[2];
    // The buffer is emptied before a pass, when the player of the previous one is already gone, so
    // whole[i] measures a single pass.
    for (int i = 0; i < 2; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        heard.clear();
      }
      Run r = play(MediaSource::fromURL(path), i ? 2.0 : 1.0);
      ASSERT_EQ(r.ends, 1);
      EXPECT_EQ(r.errors, std::vector<std::string>{});
      whole[i] = seconds();
      if (c.lossless) EXPECT_TRUE(pitchOk(0)) << "at rate " << (i ? 2 : 1);
    }
    EXPECT_NEAR(whole[0], 1.0, 0.1);
    // Compared with what was heard at rate 1 and not with the nominal second, so padding added by
    // a codec does not count against the rate. If 1.04 s were heard at rate 1, this would expect
    // 0.52 s within about 0.03 s.
    EXPECT_NEAR(whole[1], whole[0] / 2, 0.03 * whole[0]);

    // Sought to half a second while paused, then set: the rest plays at 2.
    {
      std::lock_guard<std::mutex> lock(mutex);
      heard.clear();
    }
    auto p = MediaPlayer::create(MediaSource::fromURL(path));
    int ends = 0;
    p->onEnd = [&] { ++ends; };
    // Readiness comes first, so the seek meets a player that has its medium open and is still
    // paused.
    ASSERT_TRUE(runUntil([&] { return p->isReady(); }));
    p->setCurrentTime(0.5);
    MainLoop::main().runFor(0.05);
    // What reached the tap while the player got ready and sought is measured here and subtracted
    // later, leaving the part heard from the rate change on.
    double before = seconds();
    p->setRate(2);
    MainLoop::main().runFor(0.05);
    p->play();
    ASSERT_TRUE(runUntil([&] { return ends > 0; }));
    double after = seconds() - before;
    // With a full second heard at rate 1, (1.0 - 0.5) / 2 = 0.25 s is expected. A player that
    // forgot either the seek or the rate would give about 0.5 s and fail.
    EXPECT_NEAR(after, (whole[0] - 0.5) / 2, 0.03);
    // Turns the seconds back into a sample index. Rounding down can start the check a sample
    // early, which does not matter to the count.
    if (c.lossless) EXPECT_TRUE(pitchOk(std::size_t(before * GstMediaEngine::tapRate)));
  }
}

// An MP3 that states no length (no Xing header) is measured as it plays:
// whatever the player knew when ready, the duration it ends with is the
// stream's, and each change reached onDurationChange.
TEST_F(GstMediaTest, AnMp3sDurationLearnedWhilePlayingReachesThePlayer) {
  std::string path = temp.file("plain.mp3");
  ASSERT_EQ(zztest::writeTaggedMp3(path, 3.0, {}), "");
  std::string bytes = zztest::TempDir::read(path);
  for (const MediaSource &source : {MediaSource::fromURL(path), MediaSource::fromBytes(bytes, "mp3")}) {
    SCOPED_TRACE(source.isBytes() ? "bytes" : "file");
    auto p = MediaPlayer::create(source);
    std::vector<double> heard;
    int ends = 0;
    // No real duration is -1, so if onReady never came, the check below would demand a change
    // event.
    double atReady = -1;
    p->onReady = [&] { atReady = p->duration(); };
    p->onDurationChange = [&] { heard.push_back(p->duration()); };
    p->onEnd = [&] { ++ends; };
    p->play();
    ASSERT_TRUE(runUntil([&] { return ends > 0; }));
    MainLoop::main().runFor(0.1);
    // (The encoder pads the last frame.)
    EXPECT_NEAR(p->duration(), 3.0, 0.1);
    // Both courses are accepted: the final length was known when ready and no change was
    // announced, or it was not and at least one was. In the second case the last value announced
    // must be the final one.
    if (atReady == p->duration()) EXPECT_TRUE(heard.empty());
    else EXPECT_FALSE(heard.empty());
    if (!heard.empty()) EXPECT_EQ(heard.back(), p->duration());
  }
}

TEST_F(GstMediaTest, TheFrameAtOneSecondIsTheSecondColour) {
  std::string path = temp.file("colours.webm");
  ASSERT_EQ(zztest::writeColourVideo(path, {}), "");
  auto asset = MediaAsset::load(MediaSource::fromURL(path));
  ASSERT_TRUE(asset);
  EXPECT_NEAR(asset->duration(), 2.0, 0.05);
  ASSERT_TRUE(asset->hasVideo());
  EXPECT_EQ(asset->streams()[0].width, 64);
  EXPECT_EQ(asset->streams()[0].height, 48);
  // Red before frame 25, blue from it (colours through the codec: by channel).
  struct Case {
    double at;
    bool blue;
  };
  // At 25 frames a second, 0.96 is the time of frame 24, the last red one, and 1.0 that of frame
  // 25, the first blue one. 9.0 lies past the end and gets the last frame.
  for (Case c : {Case{0.0, false}, Case{0.96, false}, Case{1.0, true}, Case{1.5, true}, Case{9.0, true}}) {
    SCOPED_TRACE(c.at);
    std::string error;
    ImageRef f = asset->frameAt(c.at, &error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->pixelWidth(), 64);
    std::uint32_t p = f->pixel(32, 24);
    // Pixels are 0xAARRGGBB: red is in bits 16 to 23, blue in the lowest eight.
    int r = (p >> 16) & 0xff, b = p & 0xff;
    // The two checks together demand one clear colour. A purple pixel is neither red nor blue by
    // these limits and fails one of them whichever was expected.
    EXPECT_EQ(b > 200 && r < 60, c.blue) << std::hex << p;
    EXPECT_EQ(r > 200 && b < 60, !c.blue) << std::hex << p;
  }
  // The same from bytes.
  auto fromBytes = MediaAsset::load(MediaSource::fromBytes(zztest::TempDir::read(path), "video/webm"));
  ASSERT_TRUE(fromBytes);
  ImageRef f = fromBytes->frameAt(1.0);
  ASSERT_TRUE(f);
  EXPECT_GT(f->pixel(32, 24) & 0xff, 200u);
}

TEST_F(GstMediaTest, APausedPlayerShowsTheFrameItWasSeekedTo) {
  std::string path = temp.file("colours.webm");
  ASSERT_EQ(zztest::writeColourVideo(path, {}), "");
  auto p = MediaPlayer::create(MediaSource::fromURL(path));
  auto view = PlayerView::create({0, 0, 64, 48});
  view->setPlayer(p);
  // Waits for the frame as well as for readiness, because the lines below dereference it.
  ASSERT_TRUE(runUntil([&] { return p->isReady() && view->currentFrame(); }));
  EXPECT_GT((view->currentFrame()->pixel(32, 24) >> 16) & 0xff, 200u); // red at 0
  p->setCurrentTime(1.0);
  // The seek completes while the loop turns, so the view is polled. The condition relies on the
  // view keeping its old frame until the new one arrives.
  ASSERT_TRUE(runUntil([&] { return (view->currentFrame()->pixel(32, 24) & 0xff) > 200; }));
  EXPECT_NEAR(p->currentTime(), 1.0, 0.001);
}

TEST_F(GstMediaTest, TagsAndArtworkReadBackInTheirKeySpaces) {
  zztest::MediaTags tags{"A Title", "An Artist", "An Album", pngOf(6, 4, 0xff00ff00), "image/png"};
  // Both writers have the same signature, so a plain function pointer is enough to choose between
  // them.
  struct Case {
    const char *file;
    std::string (*write)(const std::string &, double, const zztest::MediaTags &);
    const char *keySpace;
    const char *titleKey;
  };
  const Case cases[] = {
      {"tagged.mp3", zztest::writeTaggedMp3, mediakeys::keySpaceID3, "TIT2"},
      {"tagged.m4a", zztest::writeTaggedMp4, mediakeys::keySpaceiTunes, "\xC2\xA9nam"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = temp.file(c.file);
    ASSERT_EQ(c.write(path, 0.5, tags), "");
    std::string error;
    auto asset = MediaAsset::load(MediaSource::fromURL(path), &error);
    ASSERT_TRUE(asset) << error;
    // Gives a marker when the tag is absent, so that a missing tag fails the comparison and does
    // not index an empty list.
    auto text = [&](const char *common) {
      auto found = asset->tagsWithCommonKey(common, c.keySpace);
      return found.empty() ? std::string("<none>") : found[0].text;
    };
    EXPECT_EQ(text(mediakeys::commonKeyTitle), "A Title");
    EXPECT_EQ(text(mediakeys::commonKeyArtist), "An Artist");
    EXPECT_EQ(text(mediakeys::commonKeyAlbumName), "An Album");
    // Looks the title up by its native key too, and a count of 1 also rules out a duplicate.
    EXPECT_EQ(asset->tagsWithKey(c.titleKey, c.keySpace).size(), 1u);
    auto art = asset->tagsWithCommonKey(mediakeys::commonKeyArtwork, c.keySpace);
    ASSERT_EQ(art.size(), 1u);
    ImageRef image = Image::decode(art[0].data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 6);
    EXPECT_EQ(image->pixelHeight(), 4);
    // PNG is lossless, so the exact colour is expected here, unlike the video frames, which are
    // judged by channel.
    EXPECT_EQ(image->pixel(0, 0), 0xff00ff00u);
  }
}

TEST_F(GstMediaTest, AHintNarrowsWhatTheBytesMayBe) {
  std::string wav = temp.file("tone.wav"), mp3 = temp.file("tagged.mp3");
  ASSERT_EQ(zztest::writeToneWav(wav, 0.1), "");
  // The title gives the file an ID3 tag at its start, so the type found is application/x-id3 and
  // not audio/mpeg. The MP3 hints must accept that type all the same.
  ASSERT_EQ(zztest::writeTaggedMp3(mp3, 0.1, {"T", "", "", "", ""}), "");
  std::string wavBytes = zztest::TempDir::read(wav), mp3Bytes = zztest::TempDir::read(mp3);
  struct Case {
    const std::string *bytes;
    const char *hint;
    const char *type; // the media type found, or empty
    const char *error;
  };
  // A hint may be an extension in either case, a file name, a media type or a uniform type
  // identifier. A known hint that disagrees with the content yields no type and an error naming
  // both.
  const Case cases[] = {
      {&wavBytes, "", "audio/x-wav", ""},
      {&wavBytes, "wav", "audio/x-wav", ""},
      {&wavBytes, "WAV", "audio/x-wav", ""},
      {&wavBytes, "song.wav", "audio/x-wav", ""},
      {&wavBytes, "audio/x-wav", "audio/x-wav", ""},
      {&wavBytes, "com.microsoft.waveform-audio", "audio/x-wav", ""},
      {&wavBytes, "com.example.unknown", "audio/x-wav", ""}, // an unknown hint narrows nothing
      {&wavBytes, "com.apple.quicktime-movie", "",
       "the media is audio/x-wav, not of the type hinted (com.apple.quicktime-movie)"},
      {&wavBytes, "mp3", "", "the media is audio/x-wav, not of the type hinted (mp3)"},
      {&wavBytes, "video/mp4", "", "the media is audio/x-wav, not of the type hinted (video/mp4)"},
      {&mp3Bytes, "audio/mpeg", "application/x-id3", ""},
      {&mp3Bytes, "public.mp3", "application/x-id3", ""},
      {&mp3Bytes, "wav", "", "the media is application/x-id3, not of the type hinted (wav)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.hint) + " " + c.type);
    std::string error;
    std::string caps = GstMediaEngine::typefind(*c.bytes, c.hint, error);
    // The media type is the part of the caps before the first comma. Without a comma find returns
    // npos and substr keeps the whole string, so empty caps compare as an empty type.
    EXPECT_EQ(caps.substr(0, caps.find(',')), c.type);
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // Empty input has an error of its own, even when a hint is given.
  EXPECT_EQ(GstMediaEngine::typefind("", "wav", error), "");
  EXPECT_EQ(error, "empty media");
}

TEST_F(GstMediaTest, BadMediaFailsOnceAndNeverEnds) {
  std::string wav = temp.file("tone.wav"), avi = temp.file("colours.avi");
  ASSERT_EQ(zztest::writeToneWav(wav, 1.0), "");
  zztest::ColourVideo raw;
  raw.rawAvi = true;
  ASSERT_EQ(zztest::writeColourVideo(avi, raw), "");
  std::string wavBytes = zztest::TempDir::read(wav);
  std::string noise(4096, '\0');
  // Computed from the index and not drawn at random, so the bytes are the same on every run and a
  // failure can be repeated.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  // A VP8 stream header, then a frame that claims 2 GB.
  std::string hugeIvfFrame("DKIF\0\0\x20\0VP80\x40\0\x30\0\x19\0\0\0\x01\0\0\0\x0a\0\0\0\0\0\0\0"
                           "\xff\xff\xff\x7f\0\0\0\0\0\0\0\0frame",
                           49);
  struct Case {
    const char *name;
    MediaSource source;
  };
  // A plain WAV needs 12 + 8 + 16 = 36 bytes before its data chunk starts, so the cut at 30 falls
  // inside the format description. The wrong hint is paired with sound bytes, so there the hint
  // alone is the cause of the failure.
  const Case cases[] = {
      {"empty bytes", MediaSource::fromBytes("")},
      {"a header only", MediaSource::fromBytes(wavBytes.substr(0, 30))},
      {"a wrong type hint", MediaSource::fromBytes(wavBytes, "mp3")},
      {"an unknown container", MediaSource::fromBytes(noise)},
      {"a missing file", MediaSource::fromURL(temp.file("absent.wav"))},
      {"an IVF frame of 2 GB", MediaSource::fromBytes(hugeIvfFrame)},
      {"frames of 0 x 0", MediaSource::fromBytes(zztest::zeroSizedAvi(zztest::TempDir::read(avi)), "avi")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Run r = play(c.source);
    // play() keeps the loop turning for 0.2 s after the first error, so a second report or a late
    // end would be counted.
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.ends, 0);
    std::string error;
    // Loading an asset does not go through the player, so it has to refuse the same source
    // separately, and with a message.
    EXPECT_EQ(MediaAsset::load(c.source, &error), nullptr);
    EXPECT_NE(error, "");
  }
}

TEST_F(GstMediaTest, AHugeTagIsDroppedAndTheMediaStillPlays) {
  std::string path = temp.file("huge.mp3");
  // 10 << 20 is 10,485,760 bytes of artwork. The title sits in the same tag and must survive when
  // the artwork is dropped.
  zztest::MediaTags tags{"Title", "", "", std::string(10 << 20, 'x'), "image/png"};
  ASSERT_EQ(zztest::writeTaggedMp3(path, 0.5, tags), "");
  std::string error;
  auto asset = MediaAsset::load(MediaSource::fromURL(path), &error);
  ASSERT_TRUE(asset) << error;
  EXPECT_EQ(asset->tagsWithCommonKey(mediakeys::commonKeyTitle).size(), 1u);
  EXPECT_TRUE(asset->tagsWithCommonKey(mediakeys::commonKeyArtwork).empty());
  Run r = play(MediaSource::fromURL(path));
  EXPECT_EQ(r.errors, std::vector<std::string>{});
  EXPECT_EQ(r.ends, 1);
}

TEST_F(GstMediaTest, MessagesOfAPlayerThatIsGoneAreDropped) {
  std::string path = temp.file("tone.wav");
  ASSERT_EQ(zztest::writeToneWav(path, 0.2), "");
  int calls = 0;
  for (int i = 0; i < 5; ++i) {
    // Its pipeline posts while it prerolls; the player goes before any turn.
    auto p = MediaPlayer::create(MediaSource::fromURL(path));
    p->onReady = [&] { ++calls; };
    p->onEnd = [&] { ++calls; };
    p->play();
    // Waits up to about a second for something to be queued, without turning the loop. What the
    // first player posted stays pending, so later rounds can pass straight through and drop their
    // players sooner after play().
    for (int wait = 0; wait < 1000 && MainLoop::main().pendingCount() == 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Shows that there was something to drop; with an empty queue the check on calls would prove
  // nothing.
  EXPECT_GT(MainLoop::main().pendingCount(), 0u);
  MainLoop::main().runFor(0.5);
  EXPECT_EQ(calls, 0);
}

} // namespace
