// The web view, the video player view and its controller, and the device on
// the headless host, with the fake media engine and scripted web engines on
// the virtual clock: which controls show for each order of loading and
// setting, the click that closes a video and what it must not reach, the
// transport working the player, script calls that never wait, the device's
// answers, and nil players, scripts and URLs, answers of other kinds, and
// controllers or views released while a frame or a script is in flight.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/AVideoPlayerView.h"
#include "Porter/Shimkit/UIDevice.h"
#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIWebView.h"
#include "ShimkitPlatform.h"
#include "TempDir.h"
#include "platform/base/Device.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/Compositor.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaPlayer.h"
#include "platform/view/Button.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Slider.h"
#include "platform/view/Window.h"
#include "platform/web/FakeWebEngine.h"

namespace {

using shimkittest::HeadlessPlatform;

const plat::Color red = plat::Color::rgb(1, 0, 0);
const plat::Color green = plat::Color::rgb(0, 1, 0);

// Notes the mouse events that climb to it.
struct Superview : UIView {
  using UIView::UIView;
  void mouseDown(const plat::Event &) override { calls.push_back("down"); }
  void mouseUp(const plat::Event &) override { calls.push_back("up"); }
  std::vector<std::string> calls;
};

// A ten-second video: red until 5 s, then green.
class VideoTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::FakeMediaEngine::Script script;
    script.duration = 10;
    script.frames = {{0, shimkittest::solidImage(red, 16, 12)}, {5, shimkittest::solidImage(green, 16, 12)}};
    engine->addMedia("file:///video.webm", script);
    plat::MediaEngine::install(engine);
    window = plat::Window::create({200, 150});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{200, 150});
    holder = std::make_shared<Superview>(plat::Rect{0, 0, 200, 150});
    window->setContentView(holder);
  }
  std::shared_ptr<plat::MediaPlayer> video() {
    // Ready, with its first frame, on the next turn.
    return plat::MediaPlayer::create(plat::MediaSource::fromURL("file:///video.webm"));
  }
  // The controller's view at (20, 10, 160, 120), in the window.
  std::shared_ptr<AVideoPlayerView> show(AVPlayerViewController &controller) {
    std::shared_ptr<plat::View> view = controller.view();
    view->setFrame({20, 10, 160, 120});
    holder->addSubview(view);
    platform.loop().runDue();
    return controller.playerView();
  }
  // The red channel at a point of the window.
  int redAt(plat::Point p) {
    plat::ImageRef shot = peer->snapshot();
    return int((shot->pixel(int(p.x), int(p.y)) >> 16) & 0xff);
  }

  HeadlessPlatform platform;
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
  std::shared_ptr<Superview> holder;
};

// In the window: the transport's background between its button and its
// slider, and the video above the transport.
constexpr plat::Point onTransport{20 + 68, 10 + 120 - 16};
constexpr plat::Point onVideo{100, 40};

TEST_F(VideoTest, WhichControlsShowForEachOrderOfLoadingAndSetting) {
  enum Step { Load, SetYes, SetNo };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool flag;           // showsPlaybackControls
    long style;          // of the player view
    bool fullScreenFlag; // the player view's toggle, never drawn
  };
  const Case cases[] = {
      {"loaded, then NO", {Load, SetNo}, false, AVideoPlayerView::controlsStyleNone, false},
      {"loaded, then YES", {Load, SetYes}, true, AVideoPlayerView::controlsStyleInline, true},
      {"loaded, YES, then NO", {Load, SetYes, SetNo}, false, AVideoPlayerView::controlsStyleNone, false},
      {"loaded, NO, then YES", {Load, SetNo, SetYes}, true, AVideoPlayerView::controlsStyleInline, true},
      // Before loading the flag is only kept: the new view keeps its own
      // inline style and no toggle, whatever the flag says.
      {"NO, then loaded", {SetNo, Load}, false, AVideoPlayerView::controlsStyleInline, false},
      {"YES, then loaded", {SetYes, Load}, true, AVideoPlayerView::controlsStyleInline, false},
      {"YES, loaded, then NO", {SetYes, Load, SetNo}, false, AVideoPlayerView::controlsStyleNone, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = AVPlayerViewController::create();
    controller->setPlayer(video());
    std::shared_ptr<AVideoPlayerView> view;
    for (Step s : c.steps) {
      if (s == Load) {
        EXPECT_FALSE(controller->isViewLoaded());
        view = show(*controller);
      } else {
        EXPECT_EQ(controller->playerView() != nullptr, view != nullptr); // nothing loads it
        controller->setShowsPlaybackControls(s == SetYes);
      }
    }
    ASSERT_TRUE(view);
    EXPECT_EQ(controller->showsPlaybackControls(), c.flag);
    EXPECT_EQ(view->controlsStyle(), c.style);
    EXPECT_EQ(view->showsFullScreenToggleButton(), c.fullScreenFlag);
    const bool shown = c.style != AVideoPlayerView::controlsStyleNone;
    EXPECT_EQ(view->transport()->isHidden(), !shown);
    // On screen: the red frame, under half-black where the transport shows.
    // Nothing else is drawn over the video, a full-screen button least of all.
    EXPECT_EQ(redAt(onVideo), 255);
    const int underTransport = redAt(onTransport);
    if (shown) {
      EXPECT_GE(underTransport, 100);
      EXPECT_LE(underTransport, 160);
    } else {
      EXPECT_EQ(underTransport, 255);
    }
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->transport()->subviews().size(), 2u);
    view->removeFromSuperview();
  }
}

TEST_F(VideoTest, AClickOnTheVideoSendsTheCloseActionOnlyOnceLoadedAndWhileTheTargetLives) {
  struct Case {
    const char *name;
    bool tapBeforeLoading;
    bool targetGoes;
    bool noTarget;
    plat::Point at;
    int sent;
  };
  const Case cases[] = {
      {"after loading", false, false, false, onVideo, 1},
      {"before loading", true, false, false, onVideo, 0},
      {"a target that is gone", false, true, false, onVideo, 0},
      {"no target: the action as it is", false, false, true, onVideo, 1},
      {"on the transport", false, false, false, onTransport, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    holder->calls.clear();
    auto controller = AVPlayerViewController::create();
    controller->setPlayer(video());
    auto target = std::make_shared<int>(0);
    std::vector<AVideoPlayerView *> senders;
    auto tap = [&] {
      controller->tapCloseAction(c.noTarget ? nullptr : target,
                                 "singleTap:", [&](AVideoPlayerView &sender) { senders.push_back(&sender); });
    };
    if (c.tapBeforeLoading) tap();
    std::shared_ptr<AVideoPlayerView> view = show(*controller);
    if (!c.tapBeforeLoading) tap();
    if (c.targetGoes) target.reset();
    peer->click(c.at);
    ASSERT_EQ(int(senders.size()), c.sent);
    if (c.sent) EXPECT_EQ(senders[0], view.get());
    EXPECT_EQ(view->actionName(), c.tapBeforeLoading ? "" : "singleTap:");
    // The view's own release handling, which hands it up, never runs.
    for (const std::string &call : holder->calls) EXPECT_NE(call, "up");
    view->removeFromSuperview();
  }
}

TEST_F(VideoTest, AnActionThatLetsTheViewGoEndsTheClickSafely) {
  auto controller = AVPlayerViewController::create();
  controller->setPlayer(video());
  std::weak_ptr<AVideoPlayerView> gone = show(*controller);
  controller->tapCloseAction(controller, "singleTap:", [&](AVideoPlayerView &sender) {
    sender.removeFromSuperview();
    controller.reset();
  });
  peer->click(onVideo);
  EXPECT_FALSE(controller);
  EXPECT_TRUE(gone.expired());
  platform.loop().advanceBy(1);
}

TEST_F(VideoTest, ThePlayerGoesToTheViewAndTheTransportWorksIt) {
  // Kept before loading, handed over by loadView, and again on each change.
  auto controller = AVPlayerViewController::create();
  std::shared_ptr<plat::MediaPlayer> first = video(), second = video();
  controller->setPlayer(first);
  EXPECT_EQ(controller->playerView(), nullptr);
  platform.loop().runDue(); // both ready and paused on their first frame
  std::shared_ptr<AVideoPlayerView> view = show(*controller);
  EXPECT_EQ(view->player(), first);
  // The frame they show already, though no more come while they are paused.
  EXPECT_EQ(redAt(onVideo), 255);
  controller->setPlayer(second);
  EXPECT_EQ(view->player(), second);
  EXPECT_EQ(view->currentFrame(), second->latestFrame());
  EXPECT_EQ(redAt(onVideo), 255);
  EXPECT_EQ(controller->player(), second);
  controller->setShowsPlaybackControls(true);
  std::shared_ptr<plat::MediaPlayer> p = second;

  const plat::Rect button = view->playPauseButton()->convertRectToView(view->playPauseButton()->bounds(), nullptr);
  const plat::Point play{button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2};
  const plat::Rect slider = view->positionSlider()->convertRectToView(view->positionSlider()->bounds(), nullptr);
  const double sliderY = slider.origin.y + slider.size.height / 2;

  peer->click(play);
  EXPECT_TRUE(p->isPlaying());
  EXPECT_EQ(view->playPauseButton()->shownTitle(), "Pause");
  platform.loop().advanceBy(6);
  EXPECT_DOUBLE_EQ(p->currentTime(), 6);
  EXPECT_EQ(redAt(onVideo), 0); // the green frame
  EXPECT_DOUBLE_EQ(view->positionSlider()->doubleValue(), 6);
  peer->click(play);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(view->playPauseButton()->shownTitle(), "Play");

  // The slider's middle is half the duration, its ends the ends.
  struct Seek {
    double x;
    double time;
  };
  for (const Seek &s : {Seek{slider.origin.x + slider.size.width / 2, 5}, Seek{slider.origin.x, 0},
                        Seek{slider.origin.x + slider.size.width - 1, 10}}) {
    peer->click({s.x, sliderY});
    EXPECT_DOUBLE_EQ(p->currentTime(), s.time) << s.x;
  }
  peer->click({slider.origin.x + slider.size.width / 2, sliderY});
  EXPECT_EQ(redAt(onVideo), 0);
  peer->click({slider.origin.x, sliderY});
  EXPECT_EQ(redAt(onVideo), 255);

  // Played and paused elsewhere, the transport catches up within one refresh.
  p->play();
  platform.loop().advanceBy(AVideoPlayerView::refreshInterval);
  EXPECT_EQ(view->playPauseButton()->state(), 1);
  EXPECT_DOUBLE_EQ(view->positionSlider()->doubleValue(), AVideoPlayerView::refreshInterval);
  p->pause();
  platform.loop().advanceBy(AVideoPlayerView::refreshInterval);
  EXPECT_EQ(view->playPauseButton()->state(), 0);
}

TEST_F(VideoTest, NilAndFailedPlayersLeaveTheTransportInert) {
  struct Case {
    const char *name;
    bool failed;
  };
  for (const Case &c : {Case{"no player", false}, Case{"unknown media", true}}) {
    SCOPED_TRACE(c.name);
    auto controller = AVPlayerViewController::create();
    std::shared_ptr<plat::MediaPlayer> p;
    if (c.failed) {
      p = plat::MediaPlayer::create(plat::MediaSource::fromURL("file:///missing.webm"));
      platform.loop().runDue();
      ASSERT_TRUE(p->hasFailed());
    }
    controller->setPlayer(p);
    std::shared_ptr<AVideoPlayerView> view = show(*controller);
    controller->setShowsPlaybackControls(true);
    EXPECT_EQ(view->player(), p);
    EXPECT_FALSE(view->playPauseButton()->isEnabled());
    EXPECT_FALSE(view->positionSlider()->isEnabled());
    peer->click(view->playPauseButton()->convertPointToView({30, 12}, nullptr));
    peer->click(view->positionSlider()->convertPointToView({40, 12}, nullptr));
    platform.loop().advanceBy(1);
    if (p) EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(view->playPauseButton()->state(), 0);
    // Back to nothing from a player.
    controller->setPlayer(video());
    controller->setPlayer(nullptr);
    EXPECT_EQ(view->player(), nullptr);
    view->removeFromSuperview();
  }
}

TEST_F(VideoTest, AControllerReleasedWhileFramesAreInFlight) {
  auto controller = AVPlayerViewController::create();
  std::shared_ptr<plat::MediaPlayer> p = video();
  controller->setPlayer(p);
  controller->tapCloseAction(controller, "singleTap:", [](AVideoPlayerView &) {});
  show(*controller)->removeFromSuperview();
  controller->setShowsPlaybackControls(true);
  p->play();
  std::weak_ptr<AVPlayerViewController> gone = controller;
  controller.reset();
  EXPECT_TRUE(gone.expired());
  // The green frame and the end come with no view to take them.
  platform.loop().advanceBy(11);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_DOUBLE_EQ(p->currentTime(), 10);

  // In a window, with its transport refreshing, then released.
  auto shown = AVPlayerViewController::create();
  shown->setPlayer(p);
  std::weak_ptr<AVideoPlayerView> view = show(*shown);
  p->play(); // from the start again
  view.lock()->removeFromSuperview();
  shown.reset();
  EXPECT_TRUE(view.expired());
  platform.loop().advanceBy(11);
  EXPECT_EQ(engine->livePlayers(), 1);

  // Transport controls kept past their view send nothing to it.
  std::shared_ptr<plat::Button> button;
  std::shared_ptr<plat::Slider> slider;
  {
    auto lone = AVideoPlayerView::create({0, 0, 160, 120});
    lone->setPlayer(p);
    button = lone->playPauseButton();
    slider = lone->positionSlider();
  }
  EXPECT_FALSE(button->sendAction());
  EXPECT_FALSE(slider->sendAction());
  EXPECT_FALSE(p->isPlaying());
}

TEST_F(VideoTest, TheControllersFixedAndStoredAnswers) {
  auto controller = AVPlayerViewController::create();
  EXPECT_FALSE(controller->showsPlaybackControls());
  EXPECT_FALSE(controller->isReadyForDisplay());
  EXPECT_EQ(controller->videoBounds(), plat::Rect());
  EXPECT_EQ(controller->contentOverlayView(), nullptr);
  controller->setVideoGravity("AVLayerVideoGravityResizeAspectFill");
  controller->setAllowsPictureInPicturePlayback(true);
  controller->setUpdatesNowPlayingInfoCenter(true);
  auto watcher = std::make_shared<AVPlayerViewControllerDelegate>();
  controller->setDelegate(watcher);
  EXPECT_EQ(controller->delegate(), watcher);
  watcher.reset();
  EXPECT_EQ(controller->delegate(), nullptr);
  std::shared_ptr<AVideoPlayerView> view = show(*controller);
  EXPECT_EQ(controller->view(), view); // made once
  EXPECT_EQ(controller->videoGravity(), "AVLayerVideoGravityResizeAspectFill");
  EXPECT_TRUE(controller->allowsPictureInPicturePlayback());
  EXPECT_TRUE(controller->updatesNowPlayingInfoCenter());
  // The player view is held weakly: a view the controller no longer owns goes.
  controller->setView(plat::View::create());
  view->removeFromSuperview();
  view.reset();
  EXPECT_EQ(controller->playerView(), nullptr);
  controller->setShowsPlaybackControls(true); // no player view: kept only
  EXPECT_TRUE(controller->showsPlaybackControls());
}

// A web engine whose scripts wait until the test answers them, with any result.
class HeldScripts : public plat::WebEngine {
public:
  struct Page : plat::WebPage {
    explicit Page(HeldScripts &engine) : engine(engine) {}
    void load(const std::string &) override {}
    void evaluate(const std::string &script, plat::ScriptCompletion done) override {
      engine.pending.push_back({script, std::move(done)});
    }
    std::string title() const override { return {}; }
    std::string url() const override { return {}; }
    HeldScripts &engine;
  };
  std::unique_ptr<plat::WebPage> makePage(plat::WebView &) override { return std::make_unique<Page>(*this); }
  // Answers the oldest script.
  void answer(const plat::ScriptResult &r) {
    auto [script, done] = std::move(pending.front());
    pending.erase(pending.begin());
    done(r);
  }
  std::vector<std::pair<std::string, plat::ScriptCompletion>> pending;
};

class WebTest : public ::testing::Test {
protected:
  // A view with a page of the engine installed.
  std::shared_ptr<UIWebView> loaded() {
    temp.write("site/index.html", "<title>Index</title>");
    auto web = UIWebView::create({0, 0, 100, 80});
    EXPECT_TRUE(web->loadFileURL("file://" + temp.file("site/index.html"), temp.file("site")));
    platform.loop().runDue();
    return web;
  }
  HeadlessPlatform platform;
  zztest::TempDir temp;
};

TEST_F(WebTest, AScriptCallReturnsBeforeTheScriptRunsWithTheLastStringAnswer) {
  auto fake = std::make_shared<plat::FakeWebEngine>();
  fake->setAnswer("answer()", {plat::FakeWebEngine::Answer::Kind::Value, "42"});
  fake->setAnswer("throws()", {plat::FakeWebEngine::Answer::Kind::Throw, "Error: boom"});
  fake->setAnswer("hangs()", {plat::FakeWebEngine::Answer::Kind::Never, ""});
  plat::WebEngine::install(fake);
  temp.write("site/index.html", "<title>Index</title>");
  auto web = UIWebView::create({0, 0, 100, 80});
  int loads = 0;
  web->onLoad = [&] { ++loads; };
  ASSERT_TRUE(web->loadFileURL("file://" + temp.file("site/index.html"), temp.file("site")));
  platform.loop().runDue();
  ASSERT_EQ(loads, 1);

  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), std::nullopt);
  platform.loop().runDue(); // the answer arrives
  struct Step {
    std::optional<std::string> script;
    std::optional<std::string> returned; // at once
  };
  const Step steps[] = {
      {"answer()", "Index"},    // what the title left
      {"throws()", "42"},       // the previous answer
      {"hangs()", "42"},        // the throw changed nothing
      {std::nullopt, "42"},     // no script: nothing starts
      {"document.title", "42"}, // the hanging one never answers
      {"nothing()", "Index"},   // no such function: an error, ignored
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.script.value_or("nil"));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(s.script), s.returned);
    platform.loop().runDue();
  }
}

TEST_F(WebTest, OnlyStringAnswersAreKept) {
  auto held = std::make_shared<HeldScripts>();
  plat::WebEngine::install(held);
  std::shared_ptr<UIWebView> web = loaded();
  auto result = [](bool ok, bool isString, std::string value) {
    plat::ScriptResult r;
    r.ok = ok;
    r.isString = isString;
    (ok ? r.value : r.error) = std::move(value);
    return r;
  };
  struct Case {
    const char *name;
    plat::ScriptResult answer;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"a string", result(true, true, "first"), "first"},
      {"a number", result(true, false, "42"), "first"},
      {"an object", result(true, false, "{\"a\":1}"), "first"},
      {"null", result(true, false, "null"), "first"},
      {"an empty string", result(true, true, ""), ""},
      {"an error", result(false, false, "TypeError"), ""},
      {"a string that is JSON", result(true, true, "[1]"), "[1]"},
  };
  std::optional<std::string> before;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Started, not answered: the call returns what was kept before.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("f()"), before);
    ASSERT_EQ(held->pending.size(), 1u);
    EXPECT_EQ(held->pending[0].first, "f()");
    held->answer(c.answer);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(std::nullopt), before); // on the main queue, later
    platform.loop().runDue();
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(std::nullopt), c.kept);
    before = c.kept;
  }
  EXPECT_TRUE(held->pending.empty()); // nil scripts start nothing
}

TEST_F(WebTest, AViewReleasedWhileItsScriptIsInFlight) {
  auto held = std::make_shared<HeldScripts>();
  plat::WebEngine::install(held);
  std::shared_ptr<UIWebView> web = loaded();
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("f()"), std::nullopt);
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("g()"), std::nullopt);
  held->answer([] {
    plat::ScriptResult r;
    r.ok = r.isString = true;
    r.value = "queued";
    return r;
  }());
  web.reset(); // one answer queued, one not yet given
  platform.loop().runDue();
  plat::ScriptResult late;
  late.ok = late.isString = true;
  held->answer(late);
  platform.loop().runDue();
}

TEST_F(WebTest, TheGeometryFamilyBackgroundAndStoredFlags) {
  auto web = UIWebView::create({10, 20, 100, 80});
  EXPECT_EQ(web->backgroundColor(), std::nullopt);
  web->setBackgroundColor(plat::Color::rgb(0.2, 0.4, 0.6));
  EXPECT_EQ(web->backgroundColor(), plat::Color::rgb(0.2, 0.4, 0.6));
  EXPECT_EQ(web->layer()->backgroundColor(), plat::Color::rgb(0.2, 0.4, 0.6));
  web->setBackgroundColor(std::nullopt);
  EXPECT_EQ(web->layer()->backgroundColor(), std::nullopt);
  web->setCenter({100, 100});
  EXPECT_EQ(web->center(), (plat::Point{100, 100}));
  EXPECT_EQ(web->frame(), (plat::Rect{10, 20, 100, 80})); // the layer moved, not the view
  web->setAlpha(0.5);
  EXPECT_DOUBLE_EQ(web->layer()->opacity(), 0.5);
  web->setClipsToBounds(true);
  EXPECT_TRUE(web->layer()->masksToBounds());

  EXPECT_FALSE(web->isUserInteractionEnabled());
  EXPECT_FALSE(web->allowsInlineMediaPlayback());
  EXPECT_FALSE(web->mediaPlaybackRequiresUserAction());
  web->setUserInteractionEnabled(true);
  web->setAllowsInlineMediaPlayback(true);
  web->setMediaPlaybackRequiresUserAction(true);
  EXPECT_TRUE(web->isUserInteractionEnabled());
  EXPECT_TRUE(web->allowsInlineMediaPlayback());
  EXPECT_TRUE(web->mediaPlaybackRequiresUserAction());
}

TEST_F(WebTest, AnEmptyOrOutsideURLLoadsNothing) {
  auto fake = std::make_shared<plat::FakeWebEngine>();
  plat::WebEngine::install(fake);
  temp.write("site/index.html", "<title>Index</title>");
  auto web = UIWebView::create();
  int loads = 0;
  web->onLoad = [&] { ++loads; };
  for (const std::string &url :
       {std::string(), std::string("file://") + temp.file("elsewhere.html"), std::string("http://example.invalid/")}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(web->loadFileURL(url, temp.file("site")));
  }
  platform.loop().runDue();
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), std::nullopt);
  platform.loop().runDue();
}

TEST(DeviceTest, FixedAnswersAndTheHostName) {
  HeadlessPlatform platform;
  const std::shared_ptr<UIDevice> &device = UIDevice::currentDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(UIDevice::currentDevice().get(), device.get());
  EXPECT_EQ(device->model(), "Mac");
  EXPECT_EQ(device->localizedModel(), std::nullopt);
  EXPECT_EQ(device->userInterfaceIdiom(), 2);
  EXPECT_EQ(device->orientation(), 1);
  EXPECT_TRUE(device->isMultitaskingSupported());
  device->beginGeneratingDeviceOrientationNotifications();
  EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications());
  device->endGeneratingDeviceOrientationNotifications();
  EXPECT_STREQ(UIDeviceOrientationDidChangeNotification, "UIDeviceOrientationDidChangeNotification");

  // The machine's own host name.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_EQ(device->name(), host);

  struct Case {
    std::string system, release, version;
  };
  for (const Case &c :
       {Case{"Linux", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64"}, Case{"Linux", "", "Linux"}, Case{"", "6.1", "6.1"}}) {
    plat::DeviceInfo info;
    info.computerName = "reader-" + c.release;
    info.systemName = c.system;
    info.systemVersion = c.release;
    info.model = "x86_64";
    plat::Device::setOverride(info);
    EXPECT_EQ(device->name(), "reader-" + c.release);
    EXPECT_EQ(device->systemName(), c.version);
    EXPECT_EQ(device->systemVersion(), c.version);
    EXPECT_EQ(device->model(), "Mac"); // on every machine
  }
  plat::Device::setOverride(std::nullopt);
}

} // namespace
