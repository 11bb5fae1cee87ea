// The player registry and factory, the audio link player with its built-in
// controller and control bar, the screens and the host's hooks, on the
// scripted media engine and the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMAudioPlayerViewController.h"
#include "Lib/Control/Player/LMPlayerFactory.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/View/Player/LMPlaybackView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "Lib/lumPDFPlayer.h"
#include "PlatformFixture.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "TempDir.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaEngine.h"

namespace {

// A document whose media files lie in its folder (links find files there).
class FolderDocument : public zztest::SizedDocument {
public:
  // Fills the page sizes and folder directly, in place of SizedDocument's own make, because the
  // object has to be of this subclass for openedDir to answer.
  static std::shared_ptr<FolderDocument> make(const std::string &folder, std::shared_ptr<LMPageConfig> config) {
    auto d = std::make_shared<FolderDocument>();
    d->sizes = {{612, 792}};
    d->folder = folder;
    d->setPageConfig(std::move(config));
    return d;
  }
  std::optional<std::string> openedDir() const override { return folder; }
  std::string folder;
};

// One document of one 612 x 792 page under a façade whose root view is
// 800 x 600, a registry of its own, and the notifications heard, each with
// the virtual time it came at.
struct Stage {
  // The engine and the registry go into global slots, so they must be in place before a test
  // creates or plays a player. Members with initialisers, among them the temporary folder whose
  // path the document takes, already exist when this body runs.
  Stage() {
    plat::MediaEngine::install(engine);
    config = std::make_shared<LMPageConfig>();
    doc = FolderDocument::make(dir.path(), config);
    doc->setDocID("D1");
    facade = lumPDFPlayer::create();
    host = UIView::create({0, 0, 800, 600});
    facade->setRootView(host);
    LMPlayerManager::install(registry);
    // These names pass through the document's postName, so the stage hears them for D1 alone. A
    // player of a second document would not add to these events.
    for (const char *name :
         {"AudioPlay", "AudioPause", "AudioResume", "AudioStop", "PlayDidFinished", "AudioFinished"}) {
      std::string n = name;
      seen.push_back(
          centre().addObserver(doc->postName(n), nullptr, [this, n](const plat::Notification &) { note(n); }));
    }
    for (const char *name : {"popupedPlayer", "dismissedPlayer"}) {
      std::string n = name;
      seen.push_back(centre().addObserver(n, nullptr, [this, n](const plat::Notification &) { note(n); }));
    }
  }
  // Empties both global slots before the members go, so the next stage starts with neither this
  // engine nor this registry installed.
  ~Stage() {
    LMPlayerManager::install(nullptr);
    plat::MediaEngine::install(nullptr);
  }
  static plat::NotificationCenter &centre() { return plat::NotificationCenter::defaultCenter(); }
  static double now() { return plat::Clock::current().now(); }
  // Stores time and name as one text, such as "1.05 AudioPlay", with the time counted from the
  // stage's start. count() and the section test cut it at the first space, so the format must keep
  // that space.
  void note(const std::string &what) {
    char at[32];
    std::snprintf(at, sizeof at, "%.2f ", now() - start);
    events.push_back(at + what);
  }
  void advance(double seconds) { plat::Platform::virtualMainLoop()->advanceBy(seconds); }
  std::string eventsText() const {
    std::string all;
    for (const std::string &e : events) all += e + "\n";
    return all;
  }
  int count(const std::string &name) const {
    int n = 0;
    // Compares the whole name after the space and adds the result as 0 or 1. A name that merely
    // begins with the one asked for is not counted.
    for (const std::string &e : events) n += e.substr(e.find(' ') + 1) == name;
    return n;
  }

  // A file the engine plays for that long (an error script when given).
  std::string clip(const std::string &name, double duration, std::string error = {}) {
    std::string path = dir.path() + "/" + name;
    // The bytes are never decoded: the file is there so that a link can find it on disk, while
    // duration and failure come from the script registered with the engine.
    std::ofstream(path) << "clip " << name;
    plat::FakeMediaEngine::Script s;
    s.duration = duration;
    s.error = std::move(error);
    // Registered under the plain path and the file URL, so the engine knows the clip in whichever
    // of the two forms it is asked for.
    engine->addMedia(path, s);
    engine->addMedia("file://" + path, s);
    return path;
  }
  // An audio link of its own annotation on the page.
  std::shared_ptr<LMLink> audioLink(int clipNo, const std::string &path, int screenMode = 3) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Screen");
    // The annotation's number follows the clip's, 107 for clip 7, so links of different clips also
    // differ here. The clip number goes into the player's key, and two calls with the same one
    // lead to the same player.
    a->setRefNo(100 + clipNo);
    a->setBounds({100, 100, 200, 150});
    a->setPage(doc->page(1));
    auto l = std::make_shared<LMLink>();
    l->setAnnotation(a);
    l->setMediaClipRefNo(clipNo);
    l->setContentType("audio/mpeg");
    l->setDestURI(path);
    l->setScreenMode(screenMode);
    annotations.push_back(a);
    links.push_back(l);
    return l;
  }
  // Gives null if the link's player isn't an audio player. No superview is set: tests of inline
  // screens must call setSuperview before they play.
  std::shared_ptr<LMAudioPlayer> player(const std::shared_ptr<LMLink> &l) {
    auto p = std::dynamic_pointer_cast<LMAudioPlayer>(registry->playerWithLink(l, nullptr));
    if (p) {
      p->setRootPlayer(facade);
      p->setPageConfig(config);
    }
    return p;
  }
  std::shared_ptr<LMAudioPlayerViewController> controller(const std::shared_ptr<LMAudioPlayer> &p) {
    return std::dynamic_pointer_cast<LMAudioPlayerViewController>(p->audio());
  }

  // Declared first, so the platform is set up before the other members are built and is torn down
  // after them.
  zztest::PlatformFixture platform;
  zztest::TempDir dir;
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<FolderDocument> doc;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<UIView> host;
  std::shared_ptr<LMPlayerRegistry> registry = std::make_shared<LMPlayerRegistry>();
  std::vector<std::shared_ptr<LMAnnotation>> annotations;
  std::vector<std::shared_ptr<LMLink>> links;
  std::vector<plat::Observation> seen;
  std::vector<std::string> events;
  // Declared after the platform fixture, so it reads the clock that the fixture has put in place.
  double start = now();
};

} // namespace

//----- factory

TEST(PlayerFactory, TablesChooseTheClass) {
  auto still = [] { return false; };
  auto animated = [] { return true; };
  // The rows also fix the finer rules. Types are matched by case, so "AUDIO/mpeg" gives none, but
  // extensions are not, so "a/b.MP3" gives audio. The dot in "a.d/b" belongs to the folder and
  // makes no extension. A delayed load has no animation callback, and there image/png goes to the
  // GIF player.
  struct Case {
    const char *table, *input;
    bool animation;
    const char *expected;
  } cases[] = {
      {"type", "subtitles_audio/mpeg", false, "LMSubtileAudioPlayer"},
      {"type", "subtitles_video/mp4", false, "LMVideoPlayer"},
      {"type", "subtitles_image/gif", false, "LMDocumentPlayer"},
      {"type", "Video/MP4", false, "none"},
      {"type", "application/x-shockwave-flash", false, "none"},
      {"type", "application/vnd.didaz.zip-slideshow", false, "LMFrameAnimationPlayer"},
      {"delay", "application/vnd.didaz.zip-slideshow", false, "LMDocumentPlayer"},
      {"data", "application/vnd.didaz.zip-slideshow", false, "LMDocumentPlayer"},
      {"type", "image/png", false, "LMDocumentPlayer"},
      {"type", "image/png", true, "LMGIFPlayer"},
      {"data", "image/png", false, "LMDocumentPlayer"},
      {"data", "image/apng", true, "LMGIFPlayer"},
      {"delay", "image/png", false, "LMGIFPlayer"},
      {"type", "audio/mpeg", false, "LMAudioPlayer"},
      {"type", "AUDIO/mpeg", false, "none"},
      {"type", "application/vnd.didaz.zip-html", false, "LMHTMLPlayer"},
      {"data", "application/pdf", false, "LMDocumentPlayer"},
      {"data", "video/mp4", false, "none"},
      {"type", "text/plain", false, "none"},
      {"path", "a/b.MP3", false, "LMAudioPlayer"},
      {"path", "a/b.cbz", false, "LMDocumentPlayer"},
      {"path", "a/b.png", false, "LMDocumentPlayer"},
      {"path", "a/b.png", true, "LMGIFPlayer"},
      {"path", "a/b.apng", false, "LMGIFPlayer"},
      {"path", "a.d/b", false, "none"},
  };
  for (const Case &c : cases) {
    // The two lambdas have different types, so one branch is spelled as std::function to give the
    // conditional a common type.
    const std::function<bool()> anim = c.animation ? std::function<bool()>(animated) : still;
    const std::string table = c.table;
    LMPlayerKind k = table == "type"    ? LMPlayerFactory::kindForContentsType(c.input, anim)
                     : table == "delay" ? LMPlayerFactory::kindForDelayLoad(c.input)
                     : table == "data"  ? LMPlayerFactory::kindForData(c.input, anim)
                                        : LMPlayerFactory::kindForPath(c.input, anim);
    EXPECT_STREQ(LMPlayerFactory::kindName(k), c.expected) << c.table << " " << c.input;
  }
}

TEST(PlayerFactory, ClassesNotBuiltMakeNoPlayer) {
  zztest::PlatformFixture platform;
  // The factory table gives no class for this type, and the caller then gets null rather than a
  // placeholder player.
  EXPECT_EQ(LMPlayerFactory::playerDelayLoadDataWithContentsType("application/x-shockwave-flash", "k", nullptr),
            nullptr);
  auto audio = LMPlayerFactory::playerDelayLoadDataWithContentsType("audio/mpeg", "D-3", nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->key(), "D-3");
  // A delayed load hands out the player with its key set before any media has been loaded.
  EXPECT_FALSE(audio->isLoaded());
}

//----- registry

TEST(PlayerRegistry, LinksOfOneClipShareAPlayerAndCloseKeepsOtherDocuments) {
  Stage t;
  const std::string path = t.clip("a.mp3", 5);
  auto l1 = t.audioLink(7, path);
  auto l2 = t.audioLink(7, path);
  auto p1 = t.registry->playerWithLink(l1, nullptr);
  auto p2 = t.registry->playerWithLink(l2, nullptr);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1, p2);
  // The key joins the document's ID and the clip number. The annotation plays no part in it, which
  // is why two links with annotations of their own meet in one player.
  EXPECT_EQ(p1->key(), "D1-7");
  EXPECT_EQ(t.registry->playerWithLinkInCache(l2), p1);

  // A second document with a player of its own.
  auto other = FolderDocument::make(t.dir.path(), t.config);
  other->setDocID("D2");
  auto a = std::make_shared<LMAnnotation>();
  a->setPage(other->page(1));
  auto lo = std::make_shared<LMLink>();
  lo->setAnnotation(a);
  // The same clip number as in the first document: the ID alone separates D2-7 from D1-7, so a
  // close that went by clip number would take both.
  lo->setMediaClipRefNo(7);
  lo->setContentType("audio/mpeg");
  lo->setDestURI(path);
  auto po = t.registry->playerWithLink(lo, nullptr);
  ASSERT_NE(po, nullptr);
  EXPECT_EQ(t.registry->count(), 2u);

  t.registry->close(t.doc);
  // The mark is set during the call itself, while the entry stays in the map until the main queue
  // runs.
  EXPECT_TRUE(p1->isRemoving());
  t.advance(0.01); // removal comes in a later turn of the main queue
  EXPECT_EQ(t.registry->count(), 1u);
  EXPECT_EQ(t.registry->playerForKey("D2-7"), po);
  EXPECT_FALSE(p1->isRemoving()) << "a removed player can be registered and removed again";

  // Nothing, an unknown key, a player whose key holds another: nothing goes.
  t.registry->removePlayer(nullptr);
  auto stray = std::make_shared<LMAudioPlayer>();
  stray->setKey("D9-1");
  t.registry->removePlayer(stray);
  // The impostor carries a key that is in use, but is a different object. Removal must compare the
  // player itself, or D2-7 would lose its rightful holder.
  auto impostor = std::make_shared<LMAudioPlayer>();
  impostor->setKey("D2-7");
  t.registry->removePlayer(impostor);
  t.advance(0.01);
  EXPECT_EQ(t.registry->playerForKey("D2-7"), po);
  t.registry->close(nullptr);
  EXPECT_EQ(t.registry->count(), 1u);
}

TEST(PlayerRegistry, AReRegisteredPlayerIsNeitherDroppedNorLeaked) {
  Stage t;
  auto l = t.audioLink(3, t.clip("a.mp3", 5));
  auto p = t.registry->playerWithLink(l, nullptr);
  t.registry->removePlayer(p);
  t.registry->removePlayer(p); // marked already: once
  t.advance(0.01);
  EXPECT_EQ(t.registry->count(), 0u);
  // Puts the removed player back by hand. Had its removing mark stayed set, the next removePlayer
  // would be taken for a repeat and ignored, and the entry would remain.
  t.registry->setObject(p, p->key());
  t.registry->removePlayer(p);
  t.advance(0.01);
  EXPECT_EQ(t.registry->count(), 0u) << "a player registered again is removed again";
  // A removal of an old player does not take the new one of its key.
  auto fresh = t.registry->playerWithLink(l, nullptr);
  ASSERT_NE(fresh, p);
  t.registry->removePlayer(p);
  t.advance(0.01);
  EXPECT_EQ(t.registry->playerForKey(l->key()), fresh);
}

TEST(PlayerRegistry, RemovalFromAnotherThreadWaitsForTheMainQueueAndReadsAreLocked) {
  Stage t;
  auto l = t.audioLink(4, t.clip("a.mp3", 5));
  auto p = t.registry->playerWithLink(l, nullptr);
  // The virtual loop moves only when the test advances it, so the removal queued from this thread
  // cannot run before the advance at the end, however the threads interleave.
  std::thread other([&] {
    t.registry->removePlayer(p);
    // Registrations beside the main thread's reads of the map.
    for (int i = 0; i < 2000; ++i)
      t.registry->setObject(std::make_shared<LMAudioPlayer>(), "T-" + std::to_string(i % 7));
  });
  // Reads the map while the other thread writes to it. The result stays false because the players
  // registered there are never started; the overlap of the calls is what matters.
  for (int i = 0; i < 2000; ++i) EXPECT_FALSE(t.registry->isAudioPlaying());
  other.join();
  EXPECT_EQ(t.registry->playerForKey(l->key()), p) << "not removed off the main thread";
  t.advance(0.01);
  EXPECT_EQ(t.registry->playerForKey(l->key()), nullptr);
}

TEST(PlayerRegistry, PlayingAudioLeavesBackgroundMusicOut) {
  Stage t;
  auto music = t.audioLink(1, t.clip("m.mp3", 50));
  // Has to be set before play, since the loop count checked below belongs to the controller made
  // for the clip.
  music->annotation()->setIsBGM(true);
  auto voice = t.audioLink(2, t.clip("v.mp3", 50));
  auto pm = t.player(music);
  auto pv = t.player(voice);
  pm->play();
  EXPECT_FALSE(t.registry->isAudioPlaying());
  EXPECT_EQ(t.controller(pm)->numberOfLoops(), LMAudioPlayer::backgroundLoops);
  pv->play();
  EXPECT_TRUE(t.registry->isAudioPlaying());
  EXPECT_EQ(t.registry->playingAudioPlayer(), pv);
  // Stops the voice and leaves the music running, by the same distinction that isAudioPlaying
  // makes.
  t.registry->stopAudio();
  EXPECT_FALSE(pv->isPlaying().value_or(true));
  EXPECT_TRUE(pm->isPlaying().value_or(false));
}

//----- repeats, auto play, sections

TEST(AudioPlayer, RepeatsGiveExactSequences) {
  // The clip lasts 1 s and a replay starts 0.05 s after an end. With repeat 3 the plays begin at
  // 0.00, 1.05 and 2.10, and the last ends at 3.10. A dismissal between plays bears the time of
  // the restart; the final one bears that of the end.
  struct Case {
    int repeat;
    double run;
    const char *expected;
  } cases[] = {
      {1, 3, "0.00 AudioPlay\n1.00 dismissedPlayer\n1.00 PlayDidFinished\n1.00 AudioFinished\n"},
      {3, 5,
       "0.00 AudioPlay\n1.05 dismissedPlayer\n1.05 AudioPlay\n2.10 dismissedPlayer\n2.10 AudioPlay\n"
       "3.10 dismissedPlayer\n3.10 PlayDidFinished\n3.10 AudioFinished\n"},
  };
  for (const Case &c : cases) {
    Stage t;
    auto l = t.audioLink(1, t.clip("a.mp3", 1));
    l->setRepeatCount(c.repeat);
    auto p = t.player(l);
    p->play();
    t.advance(c.run);
    EXPECT_EQ(t.eventsText(), c.expected) << "repeat " << c.repeat;
    // After the final end the player has left the registry without the test closing it.
    EXPECT_EQ(t.registry->count(), 0u);
  }
  // Repeat 0 plays on until closed.
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 1));
  auto p = t.player(l);
  p->play();
  // Plays begin at 0, 1.05, 2.10, 3.15 and 4.20, which makes five by 4.3 s. The sixth would begin
  // at 5.25, inside the 3 s that follow the close, so a surviving replay would be counted.
  t.advance(4.3);
  EXPECT_EQ(t.count("AudioPlay"), 5);
  EXPECT_EQ(t.count("AudioFinished"), 0);
  p->close();
  t.advance(3);
  EXPECT_EQ(t.count("AudioPlay"), 5);
  EXPECT_FALSE(p->isLoaded());
}

TEST(AudioPlayer, AutoPlayEndsEveryClipAfterOnePlay) {
  Stage t;
  t.config->setEnableAudioesAutoPlay(true);
  auto l = t.audioLink(1, t.clip("a.mp3", 1));
  // The link asks for three plays, and auto play overrides it: one play, then the finish.
  l->setRepeatCount(3);
  t.player(l)->play();
  t.advance(3);
  EXPECT_EQ(t.count("AudioPlay"), 1);
  EXPECT_EQ(t.count("AudioFinished"), 1);
}

TEST(AudioPlayer, SectionPlaysFromItsStartAndEndsAtTheFirstTickAfterItsEnd) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 30));
  l->setStartTime(10);
  l->setEndTime(20);
  l->setRepeatCount(1);
  auto p = t.player(l);
  EXPECT_TRUE(p->hasSectionTime().value_or(false));
  EXPECT_EQ(p->startTime(), 10);
  EXPECT_EQ(p->endTime(), 20);
  p->play();
  t.advance(0.5);
  // The position is counted in the whole clip, not from the section's start: 10 s plus the half
  // second played.
  EXPECT_NEAR(p->currentTime().value_or(0), 10.5, 1e-6);
  t.advance(10);
  ASSERT_EQ(t.count("AudioFinished"), 1);
  // The end was seen at the first tick past 20 s (0.1 s ticks).
  const std::string last = t.events.back();
  // The section is 10 s long and the playback began at 0, so the event's time is also the time
  // played. An end seen at the next 0.1 s tick falls after 10.0 and no later than 10.1.
  const double at = std::stod(last.substr(0, last.find(' ')));
  EXPECT_GT(at, 10.0);
  EXPECT_LE(at, 10.1 + 1e-6);
}

//----- fades

TEST(AudioPlayer, FadeInTakesTwentyTicksAndFadeOutStartsWithinItsLength) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 10));
  // The duration is in milliseconds: 2000 means 2 s, or twenty ticks of 0.1 s, hence a volume step
  // of 1 / 20 = 0.05.
  l->annotation()->setFadingDuration(2000);
  l->setRepeatCount(1);
  auto p = t.player(l);
  p->play();
  EXPECT_NEAR(p->fadingStepVolume(), 0.05, 1e-6);
  auto c = t.controller(p);
  EXPECT_EQ(c->volume(), 0.0f);
  // Stops halfway between two ticks, so rounding cannot decide whether the tenth has run: 10 x
  // 0.05 = 0.5. A second later twenty ticks have brought the volume to 1.
  t.advance(1.05);
  EXPECT_NEAR(c->volume().value_or(0), 0.5, 1e-4);
  t.advance(1.0);
  EXPECT_EQ(c->volume(), 1.0f);
  EXPECT_EQ(p->fadeState(), 0u);
  t.advance(6.0); // 8.05 s: the fade-out began at the tick at 8.0
  // State 2 is the fade-out, and 0 above meant that no fade was under way. For a 10 s clip with a
  // 2 s fade the fade-out is due at 10 - 2 = 8 s.
  EXPECT_EQ(p->fadeState(), 2u);
  t.advance(5);
  EXPECT_EQ(t.count("AudioPlay"), 1);
}

TEST(AudioPlayer, StopOnAFadedClipFadesOutAndEndsWithoutReplay) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 60));
  l->annotation()->setFadingDuration(1000);
  l->setRepeatCount(0); // would replay after a natural end
  auto p = t.player(l);
  p->play();
  t.advance(3);
  // The stop doesn't end the sound yet: it starts the 1 s fade-out, and the AudioStop comes when
  // that is done. The player has to remember that it was stopped, or repeat 0 would start the clip
  // anew.
  p->stop();
  EXPECT_EQ(p->fadeState(), 2u);
  t.advance(2);
  EXPECT_EQ(t.count("AudioStop"), 1);
  EXPECT_EQ(t.count("AudioPlay"), 1);
  EXPECT_FALSE(p->isLoaded());
  t.advance(2);
  EXPECT_EQ(t.count("AudioPlay"), 1);
}

TEST(AudioPlayer, StopOnAPausedFadedClipStopsAtOnce) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 60));
  l->annotation()->setFadingDuration(1000);
  auto p = t.player(l);
  p->play();
  t.advance(3);
  p->pause();
  EXPECT_FALSE(p->isFadeTicking());
  EXPECT_FALSE(t.controller(p)->isTicking());
  // A paused player has no running ticks to carry a fade-out to its end, so the stop takes effect
  // inside the call. The checks follow without advancing the clock.
  p->stop();
  EXPECT_EQ(t.count("AudioStop"), 1);
  EXPECT_FALSE(p->isLoaded());
}

TEST(AudioPlayer, TicksStopOnPauseStopAndClose) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 60));
  l->annotation()->setFadingDuration(1000);
  auto p = t.player(l);
  p->play();
  auto c = t.controller(p);
  EXPECT_TRUE(c->isTicking());
  EXPECT_TRUE(p->isFadeTicking());
  p->pause();
  EXPECT_FALSE(c->isTicking());
  EXPECT_FALSE(p->isFadeTicking());
  p->resume();
  EXPECT_TRUE(c->isTicking());
  EXPECT_TRUE(p->isFadeTicking());
  std::weak_ptr<LMAudioPlayerViewController> weak = c;
  // The test's own reference must go first, or the weak pointer could not expire whatever the
  // player does.
  c.reset();
  p->close();
  EXPECT_FALSE(p->isFadeTicking());
  EXPECT_TRUE(weak.expired()) << "nothing holds the controller after close";
}

//----- taps and play-once

TEST(AudioPlayer, TapRules) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 60));
  auto p = t.player(l);
  p->play();
  t.advance(2);
  t.events.clear();
  // Playing for more than 0.001 s: closed and started afresh.
  p->play();
  EXPECT_EQ(t.eventsText(), "2.00 dismissedPlayer\n2.00 AudioPlay\n");
  EXPECT_NEAR(p->currentTime().value_or(-1), 0, 1e-9);
  // Paused: resumed where it was.
  t.advance(1);
  p->pause();
  t.events.clear();
  t.advance(1);
  p->play();
  EXPECT_EQ(t.eventsText(), "4.00 AudioResume\n");
  EXPECT_NEAR(p->currentTime().value_or(-1), 1, 1e-9);
  // Just started: paused and resumed, not restarted.
  p->close();
  t.events.clear();
  p->play();
  p->play();
  // No AudioPause appears between the two, although the second tap pauses the clip on its way to
  // resuming it.
  EXPECT_EQ(t.eventsText(), "4.00 AudioPlay\n4.00 AudioResume\n");
}

TEST(AudioPlayer, PlayOnceIsMarkedOnlyInTheLastSecond) {
  // The clip is 10 s long, so its last second begins at 9: a stop at 8.5 leaves the annotation
  // unmarked and one at 9.5 marks it.
  for (double at : {8.5, 9.5}) {
    Stage t;
    auto l = t.audioLink(1, t.clip("a.mp3", 10));
    l->annotation()->setPlayOnlyOnce(true);
    auto p = t.player(l);
    p->play();
    t.advance(at);
    p->stop();
    EXPECT_EQ(l->annotation()->oncePlayed(), at > 9) << at;
  }
}

//----- screens and the bar

TEST(AudioPlayer, FloatPopupGeometryAndCloseButton) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 10), 0);
  l->setHasRenditionController(true);
  auto p = t.player(l);
  p->play();
  auto background = p->backgroundView();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->frame(), (plat::Rect{0, 0, 800, 600}));
  // The order is relied on below: first the view holding the media, then the close button, which
  // thereby lies above it.
  ASSERT_EQ(background->subviews().size(), 2u);
  plat::Rect box = background->subviews()[0]->frame();
  // The middle two thirds of 800 x 600: a sixth is left free on every side, giving x = 133.3, y =
  // 100 and a size of 533.3 x 400.
  EXPECT_EQ(box, (plat::Rect{800.0 / 6, 100, 800 * 2.0 / 3, 400}));
  auto quit = std::dynamic_pointer_cast<LMQuitButton>(background->subviews()[1]);
  ASSERT_NE(quit, nullptr);
  // Puts the button over the box's top right corner: the box ends at x = 666.7 and starts at y =
  // 100, so the button sits at about (660.7, 67).
  EXPECT_EQ(quit->frame(), (plat::Rect{box.maxX() + 44 - 50, box.minY() - 66 + 33, 44, 44}));
  EXPECT_EQ(quit->normalTitle().empty() ? quit->title() : quit->normalTitle(), "\u00d7");
  EXPECT_EQ(quit->font().size(), 22);
  EXPECT_TRUE(quit->staysAboveNativeViews());
  EXPECT_TRUE(p->isPopup().value_or(false));
  EXPECT_EQ(t.count("popupedPlayer"), 1);
  // The façade keeps its own count of open popups, which must return to 0 on close, as checked at
  // the end.
  EXPECT_EQ(t.facade->presenterPopupCount(), 1u);
  // The bar: 66 points at the bottom of the popup's view.
  auto c = t.controller(p);
  auto bar = std::dynamic_pointer_cast<LMPlaybackView>(c->controlls());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->frame().height(), 66);
  // loadScreen again builds nothing more.
  p->loadScreen();
  EXPECT_EQ(t.host->subviews().size(), 1u);
  // The close button closes.
  quit->sendAction();
  // Checked without advancing the clock: the button's action unloads the player and takes down the
  // screen before it returns.
  EXPECT_FALSE(p->isLoaded());
  EXPECT_TRUE(t.host->subviews().empty());
  EXPECT_EQ(t.count("dismissedPlayer"), 1);
  EXPECT_EQ(t.facade->presenterPopupCount(), 0u);
}

TEST(AudioPlayer, FloatPopupTakesTheCoversAspect) {
  Stage t;
  const std::string path = t.clip("cover.mp3", 10);
  // A wide cover (4 : 1) in the clip's tags.
  plat::FakeMediaEngine::Script s;
  s.duration = 10;
  plat::MediaTag art;
  art.commonKey = "artwork";
  art.keySpace = "id3";
  art.data = plat::Image::adopt(40, 10, std::vector<std::uint32_t>(400, 0xff336699), true)->pngData().value();
  art.mimeType = "image/png";
  s.tags = {art};
  // Scripts the file URL a second time, now with the cover among its tags; clip() had registered
  // it without any.
  t.engine->addMedia("file://" + path, s);
  auto l = t.audioLink(1, path, 0);
  auto p = t.player(l);
  p->play();
  auto background = p->backgroundView();
  ASSERT_NE(background, nullptr);
  const plat::Rect box = background->subviews()[0]->frame();
  // The middle two thirds (533.3 x 400) hold a 4 : 1 rectangle, centred.
  EXPECT_NEAR(box.width(), 800 * 2.0 / 3, 1e-9);
  // The width limits the fit: 533.3 / 4 = 133.3 points of height, far below the 400 available,
  // which leaves equal room above and below.
  EXPECT_NEAR(box.height(), 800 * 2.0 / 3 / 4, 1e-9);
  EXPECT_NEAR(box.minY() + box.height() / 2, 300, 1e-9);
  EXPECT_NEAR(box.minX() + box.width() / 2, 400, 1e-9);
}

TEST(AudioPlayer, ScreenModes) {
  // Mode 2 has a view over the root and yet is no popup, because the fixed bar doesn't count as
  // one. That is why hostViews and popup are separate columns.
  struct Case {
    int mode;
    bool rendition;
    std::size_t hostViews; // views over the root view
    bool popup;
  } cases[] = {{0, false, 1, true}, {1, false, 1, true}, {2, true, 1, false}, {3, false, 0, false}};
  // Mode 2 with a rendition controller: the fixed bar of the host view only
  // (the page configuration asks for it by default); mode 3 without one:
  // nothing at all.
  for (const Case &c : cases) {
    Stage t;
    auto l = t.audioLink(1, t.clip("a.mp3", 10), c.mode);
    l->setHasRenditionController(c.rendition);
    auto p = t.player(l);
    EXPECT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    EXPECT_EQ(t.host->subviews().size(), c.hostViews) << "mode " << c.mode;
    EXPECT_EQ(p->isPopup().value_or(false), c.popup) << "mode " << c.mode;
    EXPECT_TRUE(p->isPlaying().value_or(false));
  }
}

TEST(AudioPlayer, InlineStripAndBarHeight) {
  Stage t;
  // With the fixed bar switched on, the controls would go to the bottom of the host view and no
  // inline strip could be measured.
  t.config->setShowFixedFloatControllerForEmbedMediaView(false);
  plat::Screen::setMain({0, 0, 1600, 900}, 1);
  auto page = UIView::create({0, 0, 612, 792});
  auto annotationView = UIView::create({100, 100, 200, 50});
  page->addSubview(annotationView);
  auto l = t.audioLink(1, t.clip("a.mp3", 10), 3);
  l->setHasRenditionController(true);
  auto p = t.player(l);
  p->setSuperview(annotationView);
  p->play();
  auto strip = p->backgroundView();
  ASSERT_NE(strip, nullptr);
  // The bar's 44 points are scaled by the page's width over the screen's 900: 44 x 612 / 900 is
  // about 29.92, and the strip is four times as wide, about 119.7.
  const double h = 44 * 612.0 / 900;
  EXPECT_NEAR(strip->frame().height(), h, 1e-9);
  EXPECT_NEAR(strip->frame().width(), 4 * h, 1e-9);
  // The strip hangs directly below the annotation, whose view begins at 100 and is 50 high.
  EXPECT_EQ(strip->frame().minY(), 150);
  auto bar = std::dynamic_pointer_cast<LMPlaybackView>(t.controller(p)->controlls());
  ASSERT_NE(bar, nullptr);
  EXPECT_NEAR(bar->frame().height(), 612.0 * 44 / 900, 0.05); // about 29.9
}

TEST(PlaybackView, TimeText) {
  // Below a minute the text shows tenths; from there on minutes and seconds take two digits, and
  // an hour is put in front without padding. 36123 s is 10 x 3600 + 2 x 60 + 3, so "10:02:03".
  // 3599 and 3600 stand on either side of the hour.
  struct Case {
    double seconds;
    const char *text;
  } cases[] = {{7.5, "7.5"}, {65, "01:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {36123, "10:02:03"}, {0, "0.0"}};
  for (const Case &c : cases) EXPECT_EQ(LMPlaybackView::stringElapsedTime(c.seconds), c.text) << c.seconds;
}

TEST(PlaybackView, BarShowsTimeAndItsStopStops) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 65), 0);
  l->setHasRenditionController(true);
  l->setStartTime(5);
  l->setEndTime(60);
  auto p = t.player(l);
  p->play();
  auto bar = std::dynamic_pointer_cast<LMPlaybackView>(t.controller(p)->controlls());
  ASSERT_NE(bar, nullptr);
  t.advance(2.5);
  // Both figures refer to the whole clip: 5 s of offset plus 2.5 s played, over the full 65 s
  // rather than the section's end at 60.
  EXPECT_EQ(bar->durationLabel()->text(), "7.5 / 01:05");
  EXPECT_EQ(bar->nameLabel()->text(), l->destURI());
  EXPECT_TRUE(bar->playButton()->isSelected());
  ASSERT_NE(bar->startTimeView(), nullptr);
  // The section's marks lie along the bar in the order of their times, 5 s to the left of 60 s.
  EXPECT_LT(bar->startTimeView()->frame().minX(), bar->endTimeView()->frame().minX());
  bar->stop(*bar->stopButton());
  t.advance(0.01);
  EXPECT_EQ(t.count("AudioStop"), 1);
  EXPECT_FALSE(p->isLoaded());
}

TEST(PlaybackView, DurationZeroShowsNoTime) {
  Stage t;
  auto l = t.audioLink(1, t.clip("a.mp3", 0), 0);
  l->setHasRenditionController(true);
  l->setEndTime(3);
  auto p = t.player(l);
  // Builds the screen without starting the clip, so the refresh is called directly below instead
  // of being awaited from a tick.
  p->popup();
  auto bar = std::dynamic_pointer_cast<LMPlaybackView>(t.controller(p)->controlls());
  ASSERT_NE(bar, nullptr);
  bar->updateState();
  EXPECT_TRUE(bar->durationLabel()->text().empty());
  // A mark's place is a share of the duration, and with a duration of 0 there is none to compute,
  // even though an end time is set.
  EXPECT_EQ(bar->startTimeView(), nullptr);
}

//----- host hooks

namespace {

// A host whose two hooks can be switched on separately through the respondsTo answers. It counts
// the calls and remembers the path it was given, so a test can see whether the player asked at
// all.
struct PlayHost : LMUserPlayControl {
  bool controllers = false, screens = false;
  int asked = 0, shown = 0;
  std::string path;
  bool respondsToPlaybackController() const override { return controllers; }
  std::shared_ptr<LMPlaybackController> playbackController(const LMPlaybackControlParam &param) override {
    ++asked;
    path = param.path;
    // Declines to supply a controller, which makes the player fall back on its built-in one even
    // though the host was asked.
    return nullptr;
  }
  bool respondsToLoadScreen() const override { return screens; }
  void loadScreen(const std::shared_ptr<LMPlaybackController> &) override { ++shown; }
};

} // namespace

TEST(AudioPlayer, HostHooks) {
  for (bool controllers : {false, true}) {
    // The hooks are independent, so the four combinations are run, with a fresh stage for each to
    // keep the counts apart.
    for (bool screens : {false, true}) {
      Stage t;
      auto host = std::make_shared<PlayHost>();
      host->controllers = controllers;
      host->screens = screens;
      t.config->setUserPlayControl(host);
      const std::string path = t.clip("a.mp3", 10);
      auto l = t.audioLink(1, path, 0);
      auto p = t.player(l);
      p->play();
      EXPECT_EQ(host->asked, controllers ? 1 : 0);
      if (controllers) {
        EXPECT_EQ(host->path, path);
      }
      EXPECT_EQ(host->shown, screens ? 1 : 0);
      EXPECT_NE(t.controller(p), nullptr) << "the built-in controller when the host gives none";
      // With the screen hook on, the player must add nothing to the root view itself; with it off,
      // the popup is found there.
      EXPECT_EQ(t.host->subviews().empty(), screens) << "the host shows the screen itself";
    }
  }
}

TEST(AudioPlayer, FixedBarMovesToTheNextInlineMedium) {
  Stage t;
  t.config->setShowFixedFloatControllerForEmbedMediaView(true);
  auto l1 = t.audioLink(1, t.clip("a.mp3", 10), 3);
  auto l2 = t.audioLink(2, t.clip("b.mp3", 10), 3);
  l1->setHasRenditionController(true);
  l2->setHasRenditionController(true);
  auto annotationView = UIView::create({0, 0, 10, 10});
  auto p1 = t.player(l1);
  p1->setSuperview(annotationView);
  p1->play();
  auto c1 = t.controller(p1);
  EXPECT_TRUE(c1->showFixedFloatController());
  // The façade's record of who holds the fixed bar. It is the link between players: the second one
  // finds the bar through the same façade.
  EXPECT_EQ(lmplayerhost::popupedPlaybackController(t.facade), c1);
  auto bar = std::dynamic_pointer_cast<LMPlaybackView>(c1->controlls());
  ASSERT_NE(bar, nullptr);
  // The bar spans the root view and rests on its lower edge: 600 - 66 = 534 down, 66 high.
  EXPECT_EQ(bar->frame(), (plat::Rect{0, 600 - 66, 800, 66}));
  auto p2 = t.player(l2);
  p2->setSuperview(annotationView);
  p2->play();
  auto c2 = t.controller(p2);
  EXPECT_EQ(lmplayerhost::popupedPlaybackController(t.facade), c2);
  // The very same bar object passes on. The first controller must let go of it and stop ticking,
  // or two controllers would keep updating one bar.
  EXPECT_EQ(c2->controlls(), bar);
  EXPECT_EQ(c1->controlls(), nullptr);
  EXPECT_FALSE(c1->isTicking());
  EXPECT_EQ(bar->playBack(), p2);

  // A floating link never takes the bar; it takes the popup colour.
  t.config->setFloatingPopupBackgroundColor(plat::Color::rgb(0, 0, 1, 0.5));
  auto l3 = t.audioLink(3, t.clip("c.mp3", 10), 0);
  auto p3 = t.player(l3);
  p3->play();
  EXPECT_FALSE(t.controller(p3)->showFixedFloatController());
  EXPECT_EQ(p3->floatingPopupBackgroundColor(), t.config->floatingPopupBackgroundColor());
  // The third clip has started since, but a floating screen brings its own controls, so the record
  // still names the second controller.
  EXPECT_EQ(lmplayerhost::popupedPlaybackController(t.facade), c2);
}

//----- bad input

TEST(AudioPlayer, BadClipsEndOnceAndOthersPlayOn) {
  // The repeats vary because 0 and 3 would replay a healthy clip. A clip that can't be played has
  // to finish once whatever its count, or it would be tried over and over.
  struct Case {
    const char *name;
    int repeat;
  } cases[] = {{"random", 0}, {"truncated", 1}, {"lying-wav", 3}, {"missing", 0}, {"empty", 0}};
  for (const Case &c : cases) {
    Stage t;
    // A healthy clip on the same registry and engine, started before the bad one, to show that the
    // failure touches only its own player.
    auto good = t.player(t.audioLink(1, t.clip("good.mp3", 30)));
    good->play();
    const std::string name = c.name;
    std::string path;
    // This path is neither on disk nor scripted in the engine; the other names exist as files
    // whose scripts report an error.
    if (name == "missing") path = t.dir.path() + "/none.mp3";
    else if (name == "empty") path = t.clip("empty.mp3", 0, "zero-length stream");
    else path = t.clip(name + ".mp3", 0, "could not determine type of stream");
    auto l = t.audioLink(2, path);
    l->setRepeatCount(c.repeat);
    auto p = t.player(l);
    ASSERT_NE(p, nullptr);
    p->play();
    t.advance(2);
    EXPECT_EQ(t.count("AudioFinished"), 1) << c.name;
    EXPECT_EQ(t.count("PlayDidFinished"), 1) << c.name;
    EXPECT_TRUE(good->isPlaying().value_or(false)) << c.name;
    // A failed player leaves the registry as a finished one does, so a later request for the link
    // would not meet the dead player.
    EXPECT_EQ(t.registry->playerForKey(l->key()), nullptr) << c.name;
    t.advance(2);
    EXPECT_EQ(t.count("AudioFinished"), 1) << c.name << ": no retry";
  }
}

TEST(AudioPlayerViewController, BytesGetATypeHintFromTheExtension) {
  // The extension is matched without regard to case, and one that isn't known gives an empty hint
  // instead of a guess.
  EXPECT_EQ(LMAudioPlayerViewController::typeHintForPath("x/A.WAV"), "audio/x-wav");
  EXPECT_EQ(LMAudioPlayerViewController::typeHintForPath("x/a.mp3"), "audio/mpeg");
  EXPECT_EQ(LMAudioPlayerViewController::typeHintForPath("x/a.xyz"), "");
  Stage t;
  plat::FakeMediaEngine::Script s;
  s.duration = 4;
  // The scripted engine finds its media by the text registered, so the bytes themselves serve as
  // the key where other tests use a path.
  t.engine->addMedia("RIFFbytes", s);
  auto c = LMAudioPlayerViewController::initWithData("RIFFbytes", "clip.wav");
  EXPECT_TRUE(c->hasData());
  ASSERT_TRUE(c->load());
  EXPECT_FALSE(c->hasData()) << "the bytes are released once the player holds them";
  c->play();
  t.advance(1.5);
  c->pause();
  t.advance(1);
  // The clock stands at 2.5 s here, but the second spent paused must not count towards the
  // position, which resume then keeps.
  EXPECT_NEAR(c->currentTime().value_or(0), 1.5, 1e-9);
  c->resume();
  EXPECT_NEAR(c->currentTime().value_or(0), 1.5, 1e-9);
}

// A floating screen sits in the root's middle two thirds, the media scaled to
// fit and centred there; media without a usable size takes the whole area.
TEST(PlayerHostTest, FloatScreenFitsMediaInTheMiddleTwoThirds) {
  // For the 600 x 300 root the area is (100, 50, 400, 200). Media of 800 x 100 shrinks by half to
  // 400 x 50 and sits at y = 50 + (200 - 50) / 2 = 125. Small media grows as well: 10 x 40 in the
  // area (80, 160, 200, 400) becomes 100 x 400 at x = 80 + 50 = 130.
  struct Case {
    const char *why;
    plat::Rect root;
    plat::Size media;
    plat::Rect expected;
  };
  const Case cases[] = {
      {"no media size: the whole area", {0, 0, 600, 300}, {0, 0}, {100, 50, 400, 200}},
      {"square media in a wide area: centred across", {0, 0, 600, 300}, {200, 200}, {200, 50, 200, 200}},
      {"wide media: scaled down, centred down", {0, 0, 600, 300}, {800, 100}, {100, 125, 400, 50}},
      {"tall media in an offset root", {30, 60, 300, 600}, {10, 40}, {130, 160, 100, 400}},
      {"a negative width is no size", {0, 0, 600, 300}, {-5, 10}, {100, 50, 400, 200}},
      {"a zero height is no size", {0, 0, 600, 300}, {100, 0}, {100, 50, 400, 200}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // Two steps that can be read apart: floatArea takes the middle of the root and keeps its
    // offset, then fitInArea scales and centres the media within that.
    const plat::Rect r = lmplayerhost::fitInArea(lmplayerhost::floatArea(c.root), c.media);
    EXPECT_DOUBLE_EQ(r.minX(), c.expected.minX());
    EXPECT_DOUBLE_EQ(r.minY(), c.expected.minY());
    EXPECT_DOUBLE_EQ(r.width(), c.expected.width());
    EXPECT_DOUBLE_EQ(r.height(), c.expected.height());
  }
}
