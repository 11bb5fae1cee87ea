// The video link player with its built-in controller, and the GIF link
// player with its animation view, on the scripted media engine and the
// virtual clock: repeats, sections, screens, frames at their times, the end
// of each link and bad media.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Lib/Control/Player/LMGIFPlayer.h"
#include "Lib/Control/Player/LMPlayerFactory.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerViewController.h"
#include "Lib/Control/Player/LMVideoPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/View/Player/LMGIFAnimationView.h"
#include "Lib/lumPDFPlayer.h"
#include "PlatformFixture.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "TempDir.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/Timer.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/AnimationFrames.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaEngine.h"
#include "platform/media/MediaPlayer.h"
#include "platform/view/Event.h"

namespace {

// Plays video and GIF links against scripted media in virtual time, and checks the position or
// frame shown, the notifications posted and the moment a link ends. A test builds a VisualStage,
// which makes the media files and links, installs its own engine and player registry globally and
// notes what it hears. Players come from that registry, and the test moves the clock forward
// before it looks at the result. Stages must not overlap, because the destructor clears the global
// engine and registry. The document class gives the stage's temporary folder as the directory it
// was opened from.
class MediaFolderDocument : public zztest::SizedDocument {
public:
  std::optional<std::string> openedDir() const override { return folder; }
  std::string folder;
};

// One 612 x 792 page under a façade whose root view is 800 x 600, a registry
// of its own, and the notifications heard with their virtual times.
struct VisualStage {
  VisualStage() {
    plat::MediaEngine::install(engine);
    config = std::make_shared<LMPageConfig>();
    doc = std::make_shared<MediaFolderDocument>();
    doc->sizes = {{612, 792}};
    doc->folder = dir.path();
    doc->setPageConfig(config);
    doc->setDocID("V1");
    facade = lumPDFPlayer::create();
    host = UIView::create({0, 0, 800, 600});
    facade->setRootView(host);
    LMPlayerManager::install(registry);
    // The finish is heard under the name postName makes for this document but noted under its
    // short name, the one count() is asked for.
    seen.push_back(centre().addObserver(doc->postName("PlayDidFinished"), nullptr,
                                        [this](const plat::Notification &) { note("PlayDidFinished"); }));
    for (const char *name : {"popupedPlayer", "dismissedPlayer"}) {
      std::string n = name;
      seen.push_back(centre().addObserver(n, nullptr, [this, n](const plat::Notification &) { note(n); }));
    }
  }
  // Clears the globals before the members are destroyed, so that neither still points to this
  // stage's engine or registry when the next stage is built.
  ~VisualStage() {
    LMPlayerManager::install(nullptr);
    plat::MediaEngine::install(nullptr);
  }
  static plat::NotificationCenter &centre() { return plat::NotificationCenter::defaultCenter(); }
  // Seconds since this stage was built, so a test that builds a stage per case starts each case at
  // 0.
  double now() const { return plat::Clock::current().now() - start; }
  // Times are rounded to hundredths: a finish at 1.199 would read "1.20 PlayDidFinished". Tests
  // that need a finer limit compare count() just before and at the moment.
  void note(const std::string &what) {
    char at[32];
    std::snprintf(at, sizeof at, "%.2f ", now());
    events.push_back(at + what);
  }
  void advance(double seconds) { plat::Platform::virtualMainLoop()->advanceBy(seconds); }
  // Runs the clock to a time since the start.
  void advanceTo(double t) { advance(t - now()); }
  std::string eventsText() const {
    std::string all;
    for (const std::string &e : events) all += e + "\n";
    return all;
  }
  // Compares the whole text after the first space, so "3.10 PlayDidFinished" counts for
  // "PlayDidFinished" but not for a part of that name.
  int count(const std::string &name) const {
    int n = 0;
    for (const std::string &e : events) n += e.substr(e.find(' ') + 1) == name;
    return n;
  }

  // The stream is a temporary, closed at the end of its statement, so the bytes are written out
  // before the path is handed to a player.
  std::string file(const std::string &name, const std::string &bytes) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A video the engine plays for that long, with a frame of the size.
  std::string clip(const std::string &name, double duration, std::string error = {}, int w = 320, int h = 180) {
    // The file holds a few words of text, not video; duration, size, picture and error come from
    // the script registered below for its path.
    std::string path = file(name, "clip " + name);
    plat::FakeMediaEngine::Script s;
    s.duration = duration;
    s.error = std::move(error);
    plat::MediaStreamInfo video;
    video.kind = plat::MediaStreamInfo::Kind::Video;
    video.width = w;
    video.height = h;
    s.streams = {video};
    // A single opaque picture at time 0 stands for the whole clip; its pixel count must match w
    // times h.
    s.frames = {{0.0, plat::Image::adopt(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xff204080), true)}};
    // Registered under the plain path and as a file URL, so the script is found whichever of the
    // two a player asks for.
    engine->addMedia(path, s);
    engine->addMedia("file://" + path, s);
    return path;
  }
  // Makes a link on page 1 and keeps it and its annotation in the stage, so both live as long as
  // the stage does. Reference numbers follow the number of links made: the first gets 100 and clip
  // 1, the second 101 and clip 2. With the default section of 0 to 0 the tests see the whole clip
  // play.
  std::shared_ptr<LMLink> link(const std::string &type, const std::string &path, int repeat, int screenMode = 3,
                               double sectionStart = 0, double sectionEnd = 0) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Screen");
    a->setRefNo(100 + int(links.size()));
    a->setBounds({100, 100, 200, 150});
    a->setPage(doc->page(1));
    auto l = std::make_shared<LMLink>();
    l->setAnnotation(a);
    l->setMediaClipRefNo(int(links.size()) + 1);
    l->setContentType(type);
    l->setDestURI(path);
    l->setScreenMode(screenMode);
    l->setRepeatCount(repeat);
    l->setStartTime(sectionStart);
    l->setEndTime(sectionEnd);
    annotations.push_back(a);
    links.push_back(l);
    return l;
  }
  // Asks the registry for the link's player, which is what registered() looks for later. The
  // result is null when the player is of another class than P; otherwise it is given the façade
  // and the page configuration it needs before it is played.
  template <class P> std::shared_ptr<P> player(const std::shared_ptr<LMLink> &l) {
    auto p = std::dynamic_pointer_cast<P>(registry->playerWithLink(l, nullptr));
    if (p) {
      p->setRootPlayer(facade);
      p->setPageConfig(config);
    }
    return p;
  }
  bool registered(const std::shared_ptr<LMLink> &l) { return registry->playerWithLinkInCache(l) != nullptr; }

  // Members are built in this order: the platform comes first and start last, so start is read
  // from the clock once the platform is up.
  zztest::PlatformFixture platform;
  zztest::TempDir dir;
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<MediaFolderDocument> doc;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<UIView> host;
  std::shared_ptr<LMPlayerRegistry> registry = std::make_shared<LMPlayerRegistry>();
  std::vector<std::shared_ptr<LMAnnotation>> annotations;
  std::vector<std::shared_ptr<LMLink>> links;
  std::vector<plat::Observation> seen;
  std::vector<std::string> events;
  double start = plat::Clock::current().now();
};

// Null when the player has no video controller, as before a play or after a stop, or when the
// controller is of another class.
std::shared_ptr<LMPlayerViewController> videoController(const std::shared_ptr<LMVideoPlayer> &p) {
  return std::dynamic_pointer_cast<LMPlayerViewController>(p->video());
}

// A playback object that counts the ends it is told of.
class EndCountingPlayback : public LMPlayback, public LMPlaybackControllerDelegate {
public:
  void play() override {}
  bool finish() override {
    ++finishes;
    return true;
  }
  void mediaDidFinishPlaying(LMPlaybackController &) override { ++ends; }
  // Kept apart because one object serves as both playback object and delegate: finishes counts
  // finish(), ends counts the delegate's call.
  int finishes = 0, ends = 0;
};

} // namespace

//----- video controller

TEST(VideoController, LoadsOnePlayerAndObserverAndAnswersPauseByRate) {
  // Loading twice must leave one platform player and the same tick timer, or a link would be
  // played and watched twice over.
  VisualStage s;
  std::string path = s.clip("a.mp4", 2.0);
  auto c = LMPlayerViewController::initWithPath(path);
  // No platform player: neither paused nor playing.
  EXPECT_FALSE(c->isPause());
  EXPECT_FALSE(c->isPlaying());
  ASSERT_TRUE(c->load());
  std::shared_ptr<plat::Timer> observer = c->tickTimer();
  ASSERT_TRUE(c->load());
  EXPECT_EQ(s.engine->livePlayers(), 1);
  EXPECT_EQ(c->tickTimer(), observer);
  ASSERT_TRUE(observer);
  struct Row {
    const char *step;
    bool pause, playing;
  } rows[] = {{"loaded", true, false}, {"play", false, true}, {"pause", true, false}, {"resume", false, true}};
  // The rows run in order on one controller, each starting from the state the row before left.
  // "loaded" makes no call: a player that is loaded but not started counts as paused.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.step);
    const std::string step = r.step;
    if (step == "play") c->play();
    if (step == "pause") c->pause();
    if (step == "resume") c->resume();
    EXPECT_EQ(c->isPause(), r.pause);
    EXPECT_EQ(c->isPlaying(), r.playing);
  }
  // Stopping drops the platform player, so the controller is again neither paused nor playing, and
  // the tick timer goes with it.
  c->stop();
  EXPECT_FALSE(c->isPause());
  EXPECT_FALSE(c->tickTimer());
}

TEST(VideoController, PlayWithoutAPlayerEndsAtOnceAndLoopsEndAfterTheLast) {
  VisualStage s;
  auto object = std::make_shared<EndCountingPlayback>();
  auto none = LMPlayerViewController::initWithPath(s.dir.path() + "/missing.mp4");
  none->setObject(object);
  // Nothing was loaded, so no end of media can ever arrive; play() itself must call finish() on
  // the playback object.
  none->play();
  EXPECT_EQ(object->finishes, 1);

  auto c = LMPlayerViewController::initWithPath(s.clip("loops.mp4", 1.0));
  c->setObject(object);
  c->setDelegate(object);
  c->setNumberOfLoops(3);
  ASSERT_TRUE(c->load());
  c->play();
  // Three loops of a 1 s clip run on without a gap and end at 3.0, unlike a link's repeats, which
  // wait 50 ms. Running on to 6.0 would show a second end.
  s.advanceTo(2.999);
  EXPECT_EQ(object->ends, 0);
  EXPECT_TRUE(c->isPlaying());
  s.advanceTo(3.0);
  EXPECT_EQ(object->ends, 1);
  s.advanceTo(6.0);
  EXPECT_EQ(object->ends, 1);
}

TEST(VideoController, ToolbarShowsAndHides) {
  VisualStage s;
  auto c = LMPlayerViewController::initWithPath(s.clip("t.mp4", 1.0));
  // The setting is kept by the controller alone: no load is needed before it is changed or read.
  c->showToolbar(false);
  EXPECT_FALSE(c->isShowToolbar());
  c->showToolbar(true);
  EXPECT_TRUE(c->isShowToolbar());
}

//----- video player

TEST(VideoPlayer, RepeatThreePlaysThreeTimesFiftyMsApartAndEndsOnce) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("r3.mp4", 1.0), 3);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  // Each play starts from the start, 50 ms after the end before it.
  const struct {
    double at, position;
    bool playing;
  } samples[] = {{0.5, 0.5, true},   {1.02, 1.0, false}, {1.06, 0.01, true},
                 {2.07, 1.0, false}, {2.11, 0.01, true}, {3.09, 0.99, true}};
  // The plays run from 0 to 1.00, 1.05 to 2.05 and 2.10 to 3.10. So 1.02 and 2.07 fall in the
  // gaps, with the position left at the end of the clip, and 1.06 is 0.01 s into the second play.
  // The times must rise, since the clock is only moved forward.
  for (const auto &x : samples) {
    s.advanceTo(x.at);
    SCOPED_TRACE(x.at);
    EXPECT_EQ(p->isPlaying().value_or(false), x.playing);
    // A missing time becomes -1, which matches no sample, so a player without a position fails
    // here.
    EXPECT_NEAR(p->currentTime().value_or(-1), x.position, 1e-6);
  }
  // No gap follows the last play, so the finish comes at 3.10, and the player has then let go of
  // its controller and left the registry.
  s.advanceTo(5.0);
  EXPECT_EQ(s.count("PlayDidFinished"), 1) << s.eventsText();
  EXPECT_NE(s.eventsText().find("3.10 PlayDidFinished"), std::string::npos) << s.eventsText();
  EXPECT_FALSE(s.registered(l));
  EXPECT_FALSE(p->video());
}

TEST(VideoPlayer, RepeatZeroNeverEnds) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("r0.mp4", 0.5), 0);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  s.advanceTo(10.0);
  EXPECT_EQ(s.count("PlayDidFinished"), 0);
  EXPECT_TRUE(s.registered(l));
  ASSERT_TRUE(p->video());
  // The moment may fall within a play or in the 50 ms wait between two, so either running or
  // standing at the end of the 0.5 s clip is accepted.
  EXPECT_TRUE(p->isPlaying().value_or(false) || p->currentTime().value_or(0) >= 0.5 - 1e-9);
}

// A repetition finds the section paused at its end: it starts from the
// section's start again instead of resuming past the end.
TEST(VideoPlayer, ASectionRepeatsFromItsStartToTheFirstTickPastItsEnd) {
  // Playing from 2.0, the clip stands at exactly 4.0 when the 2.0 s tick comes, which is not yet
  // past the end; the 2.1 s tick sees 4.1 and ends the pass. The second pass starts at 2.15,
  // reaches 4.0 at 4.15 and is ended by the 4.2 s tick, hence the finish at 4.20.
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("sec.mp4", 10.0), 2, 3, 2.0, 4.0);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  EXPECT_NEAR(p->currentTime().value_or(0), 2.0, 1e-9);
  s.advanceTo(2.05);
  EXPECT_TRUE(p->isPlaying().value_or(false));
  // The ticks beat every 0.1 s from the load: 2.1 is the first past 4.
  s.advanceTo(2.11);
  EXPECT_FALSE(p->isPlaying().value_or(true));
  s.advanceTo(2.16);
  EXPECT_TRUE(p->isPlaying().value_or(false));
  EXPECT_NEAR(p->currentTime().value_or(0), 2.01, 1e-6);
  s.advanceTo(6.0);
  EXPECT_EQ(s.count("PlayDidFinished"), 1);
  EXPECT_NE(s.eventsText().find("4.20 PlayDidFinished"), std::string::npos) << s.eventsText();
}

TEST(VideoPlayer, PlayingWhileRunningAnswersNo) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("busy.mp4", 3.0), 1);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  s.advanceTo(1.0);
  // The second request is refused and must not rewind: the position stays at 1.0.
  EXPECT_FALSE(p->playWithTouchPoint({0, 0}, 1));
  EXPECT_NEAR(p->currentTime().value_or(0), 1.0, 1e-9);
}

// Every mode ends: full screen leaves its presentation before each replay
// and before the close; mode 4 and above end as hidden (2) does.
TEST(VideoPlayer, EachScreenModeEndsAndFullScreenIsDismissedFirst) {
  struct Case {
    int mode;
    // The whole text is compared, so the order and number of notifications matter as well as their
    // times. A close posts dismissedPlayer in the modes that never posted popupedPlayer too.
    const char *events;
  } cases[] = {
      {0, "0.00 popupedPlayer\n1.00 dismissedPlayer\n1.00 PlayDidFinished\n"},
      // The presentation's end, then the player's.
      {1, "0.00 popupedPlayer\n1.00 dismissedPlayer\n1.05 popupedPlayer\n2.05 dismissedPlayer\n2.05 "
          "dismissedPlayer\n2.05 PlayDidFinished\n"},
      {2, "1.00 dismissedPlayer\n1.00 PlayDidFinished\n"},
      {3, "1.00 dismissedPlayer\n1.00 PlayDidFinished\n"},
      {4, "1.00 dismissedPlayer\n1.00 PlayDidFinished\n"},
      {7, "1.00 dismissedPlayer\n1.00 PlayDidFinished\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    VisualStage s;
    // Full screen plays twice so that the test can see the presentation taken down and put up
    // again between two plays.
    const int repeat = c.mode == 1 ? 2 : 1;
    auto l = s.link("video/mp4", s.clip("m.mp4", 1.0), repeat, c.mode);
    auto p = s.player<LMVideoPlayer>(l);
    ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    if (c.mode == 1) {
      auto ctrl = videoController(p);
      EXPECT_TRUE(ctrl->isPresented());
      EXPECT_EQ(ctrl->view().value_or(nullptr)->superview(), s.host.get());
      // 1.02 lies in the 50 ms gap, when the presentation has gone; 1.06 is 0.01 s into the second
      // play, when it is back.
      s.advanceTo(1.02);
      EXPECT_FALSE(ctrl->isPresented());
      s.advanceTo(1.06);
      EXPECT_TRUE(ctrl->isPresented());
    }
    s.advanceTo(4.0);
    EXPECT_EQ(s.eventsText(), c.events);
    EXPECT_FALSE(s.registered(l));
  }
}

TEST(VideoPlayer, TheFloatPopupKeepsTheFramesAspect) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("wide.mp4", 5.0, {}, 320, 180), 1, 0);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  std::shared_ptr<UIView> b = p->backgroundView();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->superview(), s.host.get());
  const plat::Rect f = b->subviews().at(0)->frame();
  // The popup is fitted into two thirds of 800 x 600, which is 533.333 x 400. At 320 to 180 the
  // width is the limit and gives a height of 300; centring leaves (800 - 533.333) / 2 = 133.333 at
  // the side and (600 - 300) / 2 = 150 above.
  EXPECT_NEAR(f.minX(), 133.333, 1e-3);
  EXPECT_NEAR(f.minY(), 150.0, 1e-3);
  EXPECT_NEAR(f.width(), 533.333, 1e-3);
  EXPECT_NEAR(f.height(), 300.0, 1e-3);
  EXPECT_TRUE(p->isPopup().value_or(false));
  // Showing again builds nothing more.
  p->loadScreen();
  EXPECT_EQ(s.host->subviews().size(), 1u);
  // Stopping must take the popup out of the root view as well as drop the player's own reference
  // to it.
  p->stop();
  EXPECT_FALSE(p->backgroundView());
  EXPECT_TRUE(s.host->subviews().empty());
}

TEST(VideoPlayer, BadMediaIsRefusedWithAMessageAndEndsOnce) {
  struct Case {
    const char *name;
    bool scripted;
    // A repeat of 0 would otherwise go on for ever and a repeat of 3 would try again, so both show
    // that a failure ends the link whatever its count.
    int repeat;
  } cases[] = {{"random bytes", true, 0}, {"missing file", false, 0}, {"truncated", true, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VisualStage s;
    plat::LogCapture log;
    // The scripted clip exists but is given an error, while none.mp4 is neither written nor
    // registered with the engine.
    std::string path = c.scripted ? s.clip("bad.mp4", 0, "not a media file") : s.dir.path() + "/none.mp4";
    auto l = s.link("video/mp4", path, c.repeat);
    auto p = s.player<LMVideoPlayer>(l);
    p->playWithTouchPoint({0, 0}, 1);
    s.advanceTo(3.0);
    EXPECT_EQ(s.count("PlayDidFinished"), 1) << s.eventsText();
    EXPECT_TRUE(log.contains("video cannot be played"));
    EXPECT_FALSE(s.registered(l));
  }
}

TEST(VideoPlayer, StopDropsARepetitionOnItsWay) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("s.mp4", 1.0), 0);
  auto p = s.player<LMVideoPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  // The first play ended at 1.00 and the next is due at 1.05. Stopping between them must cancel
  // it: by 2.0 a leftover timer would have made a new platform player.
  s.advanceTo(1.02);
  p->stop();
  s.advanceTo(2.0);
  EXPECT_FALSE(p->video());
  EXPECT_EQ(s.engine->livePlayers(), 0);
}

//----- GIF

namespace {

// Makes one square frame per delay, in hundredths of a second, filled with palette entry i % 4 so
// that neighbouring frames differ. Delays of 10, 20 and 30 show frame 0 until 0.1 s, frame 1 until
// 0.3 and frame 2 until 0.6, the length of a pass. Without a value for loops the file has no loop
// count.
std::string animatedGif(const std::vector<int> &delays, std::optional<int> loops, int side = 2) {
  zztest::GifSpec spec;
  spec.width = spec.height = side;
  spec.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  spec.loopCount = loops;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    zztest::GifFrame f;
    f.width = f.height = side;
    f.indices.assign(std::size_t(side) * side, std::uint8_t(i % 4));
    f.delayCs = delays[i];
    spec.frames.push_back(f);
  }
  return zztest::gifFile(spec);
}

// The frame the view shows now: its index among the document's frames, -1
// for none.
int gifFrameShown(const std::shared_ptr<LMGIFPlayer> &p) {
  if (!p->view() || !p->doc()) return -1;
  // The presentation layer holds the picture at the current moment of the animation. The frame
  // source then turns that image back into its index, so an image it does not know gives -1.
  plat::ImageRef shown = p->view()->layer()->presentation().contents;
  auto source = std::dynamic_pointer_cast<LMGIFFrameSource>(p->view()->animationSource());
  std::optional<std::size_t> frame = source && shown ? source->frameOf(shown) : std::nullopt;
  return frame ? int(*frame) : -1;
}

} // namespace

TEST(GIFPlayer, EachFrameShowsAtItsTimeAndTheLinkEndsOnceAfterEveryPass) {
  VisualStage s;
  auto l = s.link("image/gif", s.file("a.gif", animatedGif({10, 20, 30}, 2)), 1);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  const struct {
    double at;
    int frame;
  } samples[] = {{0.0, 0}, {0.0999, 0}, {0.1, 1}, {0.2999, 1}, {0.3, 2}, {0.5999, 2}, {0.6, 0}, {0.75, 1}, {1.1999, 2}};
  // The samples lie just before and exactly at the frame changes. 0.75 is 0.15 s into the second
  // pass, so it shows frame 1 again.
  for (const auto &x : samples) {
    s.advanceTo(x.at);
    SCOPED_TRACE(x.at);
    EXPECT_EQ(gifFrameShown(p), x.frame);
  }
  EXPECT_EQ(s.count("PlayDidFinished"), 0);
  // Two passes of 0.6 s end at 1.2. The number of passes comes from the file's loop count of 2,
  // while the link's repeat count is 1.
  s.advanceTo(1.2);
  EXPECT_EQ(s.count("PlayDidFinished"), 1);
  EXPECT_NE(s.eventsText().find("1.20 PlayDidFinished"), std::string::npos) << s.eventsText();
  s.advanceTo(3.0);
  EXPECT_EQ(s.count("PlayDidFinished"), 1);
  EXPECT_FALSE(s.registered(l));
}

// The finish timer divides by the rate, measures what has played when the
// rate changes, and a second play replaces the first one's timer.
TEST(GIFPlayer, TheFinishTimerFollowsRateAndReplay) {
  struct Case {
    const char *name;
    // -1 in rateAt or replayAt leaves that step out. The animation has 1.2 s to play: at rate 2
    // that takes 0.6; after 0.3 s the other 0.9 takes 0.45 and ends at 0.75; after 0.9 s the other
    // 0.3 at half speed takes 0.6 and ends at 1.5; a replay at 0.5 starts over and ends at 1.7.
    double rateAt, rate, replayAt, end;
  } cases[] = {
      {"rate 2 from the start", 0, 2.0, -1, 0.6},
      {"rate 2 at 0.3 s", 0.3, 2.0, -1, 0.75},
      {"rate 0.5 at 0.9 s", 0.9, 0.5, -1, 1.5},
      {"played again at 0.5 s", -1, 1, 0.5, 1.7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VisualStage s;
    auto l = s.link("image/gif", s.file("r.gif", animatedGif({10, 20, 30}, 2)), 1);
    auto p = s.player<LMGIFPlayer>(l);
    // Before the first play the rate is set on the view; later changes go through the player.
    if (c.rateAt == 0) p->view()->rate(c.rate);
    ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    if (c.rateAt > 0) {
      s.advanceTo(c.rateAt);
      p->rate(c.rate);
    }
    if (c.replayAt > 0) {
      s.advanceTo(c.replayAt);
      p->playWithTouchPoint({0, 0}, 1);
    }
    s.advanceTo(c.end - 0.001);
    EXPECT_EQ(s.count("PlayDidFinished"), 0) << s.eventsText();
    s.advanceTo(c.end);
    EXPECT_EQ(s.count("PlayDidFinished"), 1);
    // Two more seconds would bring out a timer left over from before the rate change or the replay
    // as a second finish.
    s.advanceTo(c.end + 2);
    EXPECT_EQ(s.count("PlayDidFinished"), 1);
  }
}

TEST(GIFPlayer, LoopCountZeroOrNoneNeverEnds) {
  for (std::optional<int> loops : {std::optional<int>(0), std::optional<int>()}) {
    SCOPED_TRACE(loops ? "loop 0" : "no loop block");
    VisualStage s;
    auto l = s.link("image/gif", s.file("f.gif", animatedGif({10, 20, 30}, loops)), 1);
    auto p = s.player<LMGIFPlayer>(l);
    ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    // With no last pass there is no end to wait for, so no finish timer may be set.
    EXPECT_FALSE(p->view()->playingTimer());
    s.advanceTo(10.25);
    EXPECT_EQ(s.count("PlayDidFinished"), 0);
    EXPECT_TRUE(p->isPlaying().value_or(false));
    // 17 passes of 0.6 s take 10.2 s, so at 10.25 the next pass is 0.05 s in and shows frame 0.
    EXPECT_EQ(gifFrameShown(p), 0);
  }
}

TEST(GIFPlayer, PlayWhilePausedResumesAfterATenthWhereItStopped) {
  VisualStage s;
  auto l = s.link("image/gif", s.file("p.gif", animatedGif({10, 20, 30}, 2)), 1);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  s.advanceTo(0.25);
  p->pause();
  EXPECT_TRUE(p->isPause().value_or(false));
  // Paused at 0.25, within frame 1; running on, the animation would have reached frame 2 by now.
  s.advanceTo(0.5);
  EXPECT_EQ(gifFrameShown(p), 1);
  // Playing a paused animation does not start it over: it resumes 0.1 s later, at 0.6. Frame 1
  // then has 0.05 s left, so frame 2 comes at 0.65.
  p->playWithTouchPoint({0, 0}, 1);
  s.advanceTo(0.5999);
  EXPECT_TRUE(p->isPause().value_or(false));
  EXPECT_EQ(gifFrameShown(p), 1);
  s.advanceTo(0.6);
  EXPECT_TRUE(p->isPlaying().value_or(false));
  s.advanceTo(0.649);
  EXPECT_EQ(gifFrameShown(p), 1);
  s.advanceTo(0.65);
  EXPECT_EQ(gifFrameShown(p), 2);
  // 0.25 s played before the pause, 0.95 s after it.
  s.advanceTo(1.5499);
  EXPECT_EQ(s.count("PlayDidFinished"), 0);
  s.advanceTo(1.55);
  EXPECT_EQ(s.count("PlayDidFinished"), 1);
}

TEST(GIFPlayer, StopClearsTheFramesAndALaterPlayReloadsThem) {
  VisualStage s;
  // The file loops without end and the link opens as a popup, so nothing but stop() closes it
  // during the test.
  auto l = s.link("image/gif", s.file("s.gif", animatedGif({10, 20, 30}, 0)), 1, 0);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  // Held here so that the old view can still be examined after the player has dropped it.
  std::shared_ptr<LMGIFAnimationView> first = p->view();
  // The file has three frames; the 6 matches their delays counted in steps of 0.1 s, 1 + 2 + 3.
  EXPECT_EQ(first->animationFrameCount(), 6u);
  EXPECT_TRUE(p->isPopup().value_or(false));
  p->stop();
  EXPECT_EQ(first->animationFrameCount(), 0u);
  EXPECT_EQ(first->state(), LMGIFAnimationView::stateStopped);
  EXPECT_FALSE(p->view());
  EXPECT_TRUE(s.host->subviews().empty());
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  ASSERT_TRUE(p->view());
  // A stopped view is not used again: the second play builds a new view and a new popup, hence two
  // popupedPlayer against one dismissedPlayer.
  EXPECT_NE(p->view(), first);
  EXPECT_EQ(p->view()->animationFrameCount(), 6u);
  EXPECT_EQ(s.host->subviews().size(), 1u);
  EXPECT_EQ(s.count("dismissedPlayer"), 1);
  EXPECT_EQ(s.count("popupedPlayer"), 2);
}

TEST(GIFPlayer, TheFloatPopupFitsTheImage) {
  VisualStage s;
  auto l = s.link("image/gif", s.file("w.gif", animatedGif({10}, 1, 4)), 1, 0);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  std::shared_ptr<UIView> b = p->backgroundView();
  ASSERT_TRUE(b);
  // A square image in the middle two thirds of 800 x 600.
  const plat::Rect f = b->subviews().at(0)->frame();
  // Two thirds of the root view is 533.333 x 400, so the height limits a square to 400 x 400,
  // centred at (800 - 400) / 2 = 200 and (600 - 400) / 2 = 100.
  EXPECT_NEAR(f.minX(), 200.0, 1e-9);
  EXPECT_NEAR(f.minY(), 100.0, 1e-9);
  EXPECT_NEAR(f.width(), 400.0, 1e-9);
  EXPECT_NEAR(f.height(), 400.0, 1e-9);
}

TEST(GIFPlayer, AnImageThatCannotBeReadAnswersNoAndEndsOnce) {
  zztest::GifSpec many;
  many.width = many.height = 1;
  many.palette = {0, 0xffffff};
  for (int i = 0; i < 65535; ++i) {
    zztest::GifFrame f;
    f.width = f.height = 1;
    f.indices = {std::uint8_t(i & 1)};
    f.delayCs = 1;
    many.frames.push_back(f);
  }
  // 3.6 billion pixels would need 14.4 GB at four bytes each. The frame brings its own short lzw
  // bytes and no indices, so the test can build the file without holding that many pixels.
  zztest::GifSpec huge;
  huge.width = huge.height = 60000;
  huge.palette = {0, 0xffffff};
  zztest::GifFrame big;
  big.width = big.height = 60000;
  big.lzw = std::string("\x01\x00", 2);
  big.codeSize = 2;
  big.delayCs = 10;
  huge.frames.push_back(big);
  struct Case {
    const char *name;
    // The bytes begin with a GIF signature, so looking at the start of the file is not enough to
    // refuse it.
    std::string bytes;
  } cases[] = {{"random bytes", "GIF89a\x13\x37 not an image"},
               {"truncated", animatedGif({10, 20}, 1).substr(0, 30)},
               {"65,535 frames", zztest::gifFile(many)},
               {"60,000 x 60,000", zztest::gifFile(huge)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VisualStage s;
    plat::LogCapture log;
    auto l = s.link("image/gif", s.file("bad.gif", c.bytes), 1);
    auto p = s.player<LMGIFPlayer>(l);
    // The player is made even for bad data; the refusal comes from the play.
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->playWithTouchPoint({0, 0}, 1));
    EXPECT_TRUE(log.contains("animation not read"));
    s.advanceTo(1.0);
    // The finish is posted although nothing was played, but no dismissedPlayer, since nothing had
    // been shown.
    EXPECT_EQ(s.count("PlayDidFinished"), 1);
    EXPECT_EQ(s.count("dismissedPlayer"), 0);
    EXPECT_FALSE(s.registered(l));
  }
}

// The content type picks the class, and the factory call decides when the data is there: from
// bytes the document is open at once, while the delayed players are made without any data.
TEST(GIFPlayer, TheFactoryMakesVideoAndGIFPlayers) {
  VisualStage s;
  std::string gif = s.file("k.gif", animatedGif({10, 10}, 1));
  EXPECT_TRUE(std::dynamic_pointer_cast<LMGIFPlayer>(
      LMPlayerFactory::playerWithPathContentsType(gif, "image/gif", "k", nullptr)));
  const std::string bytes = animatedGif({10, 10}, 1);
  auto fromBytes = std::dynamic_pointer_cast<LMGIFPlayer>(
      LMPlayerFactory::playerWithData(bytes, "x.gif", "image/gif", "k", nullptr));
  ASSERT_TRUE(fromBytes);
  EXPECT_TRUE(fromBytes->doc()->isOpened());
  EXPECT_TRUE(std::dynamic_pointer_cast<LMGIFPlayer>(
      LMPlayerFactory::playerDelayLoadDataWithContentsType("image/gif", "k", nullptr)));
  EXPECT_TRUE(std::dynamic_pointer_cast<LMVideoPlayer>(
      LMPlayerFactory::playerWithPathContentsType(s.clip("v.mp4", 1), "video/mp4", "k", nullptr)));
  auto delayed = LMPlayerFactory::playerDelayLoadDataWithContentsType("video/mp4", "k", nullptr);
  ASSERT_TRUE(std::dynamic_pointer_cast<LMVideoPlayer>(delayed));
  EXPECT_FALSE(delayed->isLoaded());
}

TEST(GIFPlayer, ARedrawLeavesAPausedAnimationPaused) {
  VisualStage s;
  auto l = s.link("image/gif", s.file("d.gif", animatedGif({10, 20, 30}, 2)), 1);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  s.advanceTo(0.15);
  p->pause();
  p->view()->redrawOnlyNeedObject();
  // Had the redraw started it again, the animation would be near the end of its second pass and
  // show frame 2; it must still show frame 1, where it stopped at 0.15.
  s.advanceTo(1.0);
  EXPECT_TRUE(p->isPause().value_or(false));
  EXPECT_EQ(gifFrameShown(p), 1);
  EXPECT_EQ(s.count("PlayDidFinished"), 0);
}

// A new rate goes on from the frame shown: the layer's time does not jump.
TEST(GIFPlayer, ARateChangeGoesOnFromTheFrameShown) {
  VisualStage s;
  auto l = s.link("image/gif", s.file("j.gif", animatedGif({10, 20, 30}, 2)), 1);
  auto p = s.player<LMGIFPlayer>(l);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  s.advanceTo(0.2);
  p->rate(2.0);
  // Applying the new rate to all the time since the start would give 0.2 x 2 = 0.4 and jump to
  // frame 2. Counting on from 0.2 keeps frame 1 until 0.25 and ends the pass at 0.4, since 0.2 +
  // 0.2 x 2 = 0.6.
  EXPECT_EQ(gifFrameShown(p), 1);
  // 0.2 s played, then twice as fast: the third frame from 0.25, the first again from 0.4.
  const struct {
    double at;
    int frame;
  } samples[] = {{0.2499, 1}, {0.25, 2}, {0.3999, 2}, {0.4, 0}};
  for (const auto &x : samples) {
    s.advanceTo(x.at);
    SCOPED_TRACE(x.at);
    EXPECT_EQ(gifFrameShown(p), x.frame);
  }
}

// Long animations of large frames play while the player holds a few
// frames: 3,000 frames of an APNG, 2,000 of a GIF (each frame's colour
// says its number), sampled through several passes.
TEST(GIFPlayer, ALongAnimationPlaysHoldingAFewFrames) {
  constexpr int side = 96, apngFrames = 3000, gifFrames = 2000;
  std::vector<zztest::ApngFrame> apng;
  for (int i = 0; i < apngFrames; ++i) {
    zztest::ApngFrame f;
    f.width = f.height = side;
    f.delayNum = 1, f.delayDen = 100;
    f.rgba.resize(std::size_t(side) * side * 4);
    for (std::size_t k = 0; k < f.rgba.size(); k += 4) {
      // Red holds the low byte of the frame number and green the high byte: frame 2999 is red 183
      // and green 11, as 11 x 256 + 183 = 2999.
      f.rgba[k] = std::uint8_t(i & 0xff), f.rgba[k + 1] = std::uint8_t(i >> 8), f.rgba[k + 2] = 0, f.rgba[k + 3] = 0xff;
    }
    apng.push_back(std::move(f));
  }
  zztest::GifSpec gif;
  gif.width = gif.height = side;
  // Palette entry c is pure red of strength c, so the red of a drawn pixel is its frame's number
  // modulo 256.
  for (int c = 0; c < 256; ++c) gif.palette.push_back(std::uint32_t(c) << 16);
  gif.loopCount = 0;
  for (int i = 0; i < gifFrames; ++i) {
    zztest::GifFrame f;
    // Every frame draws a quarter of the screen over the one before.
    f.left = (i % 2) * side / 2, f.top = (i / 2 % 2) * side / 2;
    // Frames go through the corners in turn: top left, top right, bottom left, bottom right. A
    // full picture therefore depends on the three frames before it as well.
    f.width = f.height = side / 2;
    f.indices.assign(std::size_t(f.width) * f.height, std::uint8_t(i % 256));
    f.delayCs = 1;
    gif.frames.push_back(std::move(f));
  }
  const std::size_t frameBytes = std::size_t(side) * side * 4;
  struct Case {
    const char *name, *type;
    std::string bytes;
    int frames;
  } cases[] = {{"APNG", "image/png", zztest::apngFile(side, side, apng, 0), apngFrames},
               {"GIF", "image/gif", zztest::gifFile(gif), gifFrames}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VisualStage s;
    // The seventh letter of the type, 'p' or 'g', chooses the file's extension.
    auto l = s.link(c.type, s.file(std::string("long.") + (c.type[6] == 'p' ? "png" : "gif"), c.bytes), 1);
    auto p = s.player<LMGIFPlayer>(l);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
    ASSERT_TRUE(p->view());
    EXPECT_TRUE(p->view()->animationImages().empty()) << "no frame list held";
    auto source = std::dynamic_pointer_cast<LMGIFFrameSource>(p->view()->animationSource());
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), std::size_t(c.frames));
    // A frame a hundredth of a second: samples 0.37 s apart go through the
    // frames in steps of 37, over two and a half passes.
    const double passSeconds = c.frames / 100.0;
    int previous = -1, advanced = 0;
    // This takes about 200 samples of the APNG, whose pass lasts 30 s, and about 135 of the GIF
    // with its 20 s pass, enough for the check on more than 100 changes.
    for (double t = 0; t < passSeconds * 2.5; t += 0.37) {
      s.advanceTo(t);
      const int shown = gifFrameShown(p);
      ASSERT_GE(shown, 0) << "no frame shown at " << t;
      // The small addition keeps a sum such as 36.9999999 from being cut down to frame 36; a
      // difference of one frame is still accepted.
      const int expected = int(std::floor(t * 100 + 1e-6)) % c.frames;
      EXPECT_NEAR(shown, expected, 1) << t;
      if (previous >= 0 && shown != previous) ++advanced;
      previous = shown;
      EXPECT_LE(source->heldFrames(), LMGIFFrameSource::maxHeld) << t;
    }
    EXPECT_GT(advanced, 100) << "the animation advances";
    // The peak is checked too, as the count taken at each sample would miss a moment in between
    // when more was held.
    EXPECT_LE(source->mostHeldBytes(), LMGIFFrameSource::maxHeld * frameBytes);
    // Samples pass over some 36 frames at a time, and those must not be made; the allowance of two
    // covers the first frame and one more.
    EXPECT_LE(source->madeFrames(), std::size_t(advanced + 2)) << "a frame composed per frame shown";
    // The document's own canvases, kept for going back, stay in its budget.
    std::shared_ptr<plat::AnimationFrames> frames = p->doc()->animationFrames();
    ASSERT_TRUE(frames);
    EXPECT_LE(frames->keptCanvases() * frameBytes, plat::AnimationFrames::defaultCanvasBudget);
    // The pixels are the frame's own: its colour says its number.
    plat::ImageRef shown = p->view()->layer()->presentation().contents;
    ASSERT_TRUE(shown);
    const int at = gifFrameShown(p);
    const std::uint32_t pixel = shown->pixel(side - 1, side - 1);
    if (std::string(c.name) == "APNG") {
      // Puts the two bytes of the frame number together again, the reverse of how the pixels were
      // filled.
      EXPECT_EQ(int((pixel >> 16) & 0xff) | int(pixel >> 8 & 0xff) << 8, at);
    } else if (at >= 3) {
      // The bottom-right quarter is drawn by every fourth frame (3, 7, …).
      EXPECT_EQ(int((pixel >> 16) & 0xff), (at % 4 == 3 ? at : at - at % 4 - 1) % 256);
    }
    p->stop();
  }
}

// Inline, the video fills the annotation's view and a click on it closes it.
TEST(VideoPlayer, AnInlineVideoFillsItsViewAndAClickClosesIt) {
  VisualStage s;
  auto l = s.link("video/mp4", s.clip("in.mp4", 5.0), 1, 3);
  auto p = s.player<LMVideoPlayer>(l);
  std::shared_ptr<UIView> annotationView = UIView::create({100, 100, 200, 150});
  s.host->addSubview(annotationView);
  // The view must be given before the play, because an inline video is placed in it when playing
  // starts.
  p->setSuperview(annotationView);
  ASSERT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  std::shared_ptr<UIView> v = p->getPlayView();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->superview(), annotationView.get());
  // The frame is compared with the bounds, not the frame, of the annotation's view: a child is
  // placed in its parent's own coordinates, so it starts at 0, 0.
  EXPECT_EQ(v->frame(), annotationView->bounds());
  auto shown = videoController(p)->playerViewController()->playerView();
  ASSERT_TRUE(shown);
  // The click is sent to the view inside the platform controller, the one the user would hit, and
  // it takes effect on the release of the button.
  shown->mouseUp(plat::Event{});
  EXPECT_EQ(s.count("dismissedPlayer"), 1);
  EXPECT_FALSE(p->video());
  // v keeps the play view alive after the close, so the test can see that it has been taken out of
  // the annotation's view.
  EXPECT_EQ(v->superview(), nullptr);
  s.advance(0.01); // the registry lets go on a later turn
  EXPECT_FALSE(s.registered(l));
}
