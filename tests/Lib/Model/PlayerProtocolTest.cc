// The player protocols: optional operations a player does not implement
// answer "not handled", the properties keep their references weak or strong
// as declared, and the shared presenter steps of single-media players act
// only in the state that allows them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Player/LMBasePlaybackView.h"
#include "Lib/Model/Player/LMMediaPresenterSteps.h"
#include "Lib/Model/Player/LMPlaybackController.h"

namespace {

// Required operations only; every call noted.
template <class Base> class Minimal : public Base {
public:
  // Only play() among the overrides of this template adds to the list; the others return fixed
  // values. The tests compare the whole list, so a call too many fails them as well as a missing
  // one.
  std::vector<std::string> calls;
  void play() override { calls.push_back("play"); }
  bool playWithTouchPoint(plat::Point) override { return true; }
  bool playWithTouchPoint(plat::Point, int) override { return true; }
  bool isLoaded() const override { return true; }
  void load(const std::string &) override {}
  void loadDataPath(const std::string &, const std::string &) override {}
  void load() override {}
  bool hasSubPlayer() const override { return false; }
  void popup() override {}
  int repeatCount() const override { return 1; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
};

// A single-media player whose state the test sets.
class MediaPlayer : public Minimal<LMMediaPresenterSteps> {
public:
  // Nothing in this class changes the flags: pause(), stop() and resume() note the call and leave
  // them as they were. A presenter step therefore sees exactly the state the test set.
  bool playing = false, paused = false;
  std::optional<bool> isPlaying() const override { return playing; }
  std::optional<bool> isPause() const override { return paused; }
  // The comma operator runs push_back, whose void result is dropped, and returns true, so the call
  // is noted and reported as handled in one expression.
  bool pause() override { return calls.push_back("pause"), true; }
  bool stop() override { return calls.push_back("stop"), true; }
  std::optional<bool> resume() override { return calls.push_back("resume"), true; }
  bool close() override { return calls.push_back("close"), true; }
};

TEST(PlayerProtocolTest, UnimplementedOperationsAreNotHandled) {
  Minimal<LMPlayer> player;
  // The calls go through the base type because a name declared in Minimal would hide base
  // overloads of the same name.
  LMPlayer &p = player;
  EXPECT_FALSE(p.pause());
  EXPECT_FALSE(p.stop());
  EXPECT_FALSE(p.close());
  EXPECT_FALSE(p.finish());
  EXPECT_FALSE(p.rate(1.5));
  // An empty optional differs from a handled false: resume() answers nullopt here, while pause(),
  // stop() and close() return a plain bool and can only say false.
  EXPECT_EQ(p.resume(), std::nullopt);
  EXPECT_EQ(p.isPlaying(), std::nullopt);
  EXPECT_EQ(p.duration(), std::nullopt);
  EXPECT_FALSE(p.loadScreen());
  EXPECT_FALSE(p.viewWillTransitionToSizeWithTransitionCoordinator({100, 100}, nullptr));
  EXPECT_EQ(p.gotoPageObjectCompletion(3, {}), std::nullopt);
  EXPECT_EQ(p.presenterNext(), std::nullopt);
  EXPECT_EQ(p.isPopup(), std::nullopt);
  // No default fell back on play(), the one call Minimal notes.
  EXPECT_TRUE(player.calls.empty());
}

TEST(PlayerProtocolTest, PropertiesHoldWeakAndStrongAsDeclared) {
  Minimal<LMPlayer> player;
  auto view = UIView::create();
  auto config = std::make_shared<LMPageConfig>();
  auto tap = std::make_shared<LMTouchOneTap>([](const std::shared_ptr<LMTouchCoordination> &) {});
  player.setSuperview(view);
  player.setPageConfig(config);
  player.setTouchOneTap(tap);
  player.setKey("doc-12");
  EXPECT_EQ(player.superview(), view);
  EXPECT_EQ(player.touchOneTap(), tap);
  // The test gives up its own references here, so a getter that then answers null shows that the
  // player kept no strong one.
  view.reset();
  tap.reset();
  EXPECT_EQ(player.superview(), nullptr);   // weak
  EXPECT_EQ(player.touchOneTap(), nullptr); // the façade owns the block
  // A weak pointer watches the config without keeping it alive. Once config is reset, only a
  // strong reference elsewhere, the player's, can make lock() succeed.
  std::weak_ptr<LMPageConfig> watch = config;
  config.reset();
  EXPECT_NE(watch.lock(), nullptr); // strong
  EXPECT_EQ(player.key(), "doc-12");
  EXPECT_EQ(player.tapGroups(), nullptr);
}

TEST(PlayerProtocolTest, MediaPresenterSteps) {
  // Each row gives a step, the state it starts in, the expected answer and the one operation it
  // may reach. For example, stop on a paused player that is not playing answers false and calls
  // nothing.
  struct Case {
    const char *step;
    bool playing, paused;
    bool answer;
    const char *call; // "" for none
  } cases[] = {
      {"play", false, false, true, "play"},    {"play", true, false, false, ""},
      {"pause", true, false, true, "pause"},   {"pause", false, false, false, ""},
      {"stop", true, false, true, "stop"},     {"stop", false, true, false, ""},
      {"resume", false, true, true, "resume"}, {"resume", true, false, false, ""},
      {"escape", false, false, true, "close"}, {"selectionClear", true, false, true, ""},
      {"next", true, false, false, ""},        {"focusIn", true, false, false, ""},
  };
  for (const Case &c : cases) {
    // A new player for each row keeps calls noted by earlier rows out of the comparison.
    MediaPlayer player;
    player.playing = c.playing;
    player.paused = c.paused;
    const std::string step = c.step;
    // Stays empty if no step name below matches, so a misspelt row fails against both true and
    // false.
    std::optional<bool> answer;
    if (step == "play") answer = player.presenterPlay();
    if (step == "pause") answer = player.presenterPause();
    if (step == "stop") answer = player.presenterStop();
    if (step == "resume") answer = player.presenterResume();
    if (step == "escape") answer = player.presenterEscape();
    if (step == "selectionClear") answer = player.presenterSelectionClear();
    if (step == "next") answer = player.presenterNext();
    if (step == "focusIn") answer = player.presenterFocusIn();
    EXPECT_EQ(answer, std::optional<bool>(c.answer)) << step;
    // The first character of "" is the terminating zero, which selects the empty list; any other
    // text gives a list of that single call.
    EXPECT_EQ(player.calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << step;
  }
  MediaPlayer player;
  player.playing = true;
  EXPECT_EQ(player.isPresenterPlaying(), std::optional<bool>(true));
  EXPECT_EQ(player.gotoPageObjectCompletion(2, {}), std::optional<bool>(false));
}

// Gives fixed answers for the operations it overrides and leaves duration, setVolume,
// prepareToPlay and presentFloat to the base class, whose defaults the test below checks.
class Controller : public LMPlaybackController {
public:
  bool isPlaying() const override { return false; }
  bool isPause() const override { return false; }
  void play() override {}
  void resume() override {}
  void pause() override {}
  void stop() override {}
  void rate(double) override {}
  bool loaded() const override { return false; }
  bool load() override { return false; }
  void dismiss() override {}
  void fullScreen() override {}
  void dismissFullScreen() override {}
  void removeTimeObserver() override {}
  void showToolbar(bool) override {}
  bool isShowToolbar() const override { return false; }
};

class Finished : public LMPlaybackControllerDelegate {
public:
  int count = 0;
  void mediaDidFinishPlaying(LMPlaybackController &) override { ++count; }
};

TEST(PlayerProtocolTest, ControllerOptionalsAndDelegate) {
  Controller controller;
  EXPECT_EQ(controller.duration(), std::nullopt);
  EXPECT_FALSE(controller.setVolume(0.5f));
  EXPECT_EQ(controller.prepareToPlay(), std::nullopt);
  EXPECT_FALSE(controller.presentFloat());
  auto delegate = std::make_shared<Finished>();
  controller.setDelegate(delegate);
  // Nothing is played: the test sends the notification itself, through the pointer the controller
  // hands back.
  controller.delegate()->mediaDidFinishPlaying(controller);
  EXPECT_EQ(delegate->count, 1);
  delegate.reset();
  EXPECT_EQ(controller.delegate(), nullptr); // weak
}

} // namespace
