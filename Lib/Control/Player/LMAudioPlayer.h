// The player of one audio link: a file or bytes embedded in the PDF, played
// by a playback controller (the host's, else the built-in one) with what a
// PDF audio link asks for: repeats, play-only-once, background music, a
// fade-in and fade-out, a section of the clip, four ways of showing the
// controller, the play state of the link's decorator and per-document
// notifications. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMMediaPresenterSteps.h"
#include "Lib/Model/Player/LMPlaybackController.h"

class LMSubtitle;
namespace plat {
class Timer;
}

class LMAudioPlayer : public LMMediaPresenterSteps,
                      public LMPlaybackControllerDelegate,
                      public std::enable_shared_from_this<LMAudioPlayer> {
public:
  // Background music loops this many times.
  static constexpr std::int64_t backgroundLoops = 2147483647;

  LMAudioPlayer() = default;
  ~LMAudioPlayer() override;

  //----- loading
  void load(const std::string &path) override;
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  void load() override;
  bool isLoaded() const override { return audio_ != nullptr; }

  //----- playing
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  void popup() override;
  bool pause() override;
  std::optional<bool> resume() override;
  // Without a fade at once; with one after the fade-out, never replaying;
  // a paused clip stops at once.
  bool stop() override;
  bool finish() override;
  bool rate(double rate) override;
  bool seekTime(double seconds) override;
  bool fullScreen() override;
  bool close() override;
  bool closeStop() override { return close(); }
  bool closeNoStop() override;
  bool initialState() override;

  //----- queries
  std::optional<bool> isPlaying() const override;
  std::optional<bool> isPause() const override;
  std::optional<double> duration() const override;
  std::optional<double> currentTime() const override;
  std::optional<bool> hasSectionTime() const override;
  std::optional<double> startTime() const override;
  std::optional<double> endTime() const override;
  int repeatCount() const override;
  std::shared_ptr<UIView> getPlayView() override;
  std::optional<bool> isPopup() const override;

  //----- the controller's end of the clip
  void mediaDidFinishPlaying(LMPlaybackController &controller) override;

  //----- caption steps: the subtitle audio player's; none here
  virtual void goStep(int) {}
  virtual bool nextStep() { return false; }
  virtual bool prevStep() { return false; }
  // The caption being read (weak).
  std::shared_ptr<LMSubtitle> selectedSubtitle() const { return selectedSubtitle_.lock(); }
  virtual void setSelectedSubtitle(const std::shared_ptr<LMSubtitle> &s) { selectedSubtitle_ = s; }

  //----- steps
  void fadePlay();
  void realPlay();
  void fadingStop();
  virtual void realStop();
  void fadingTick();
  virtual void fadingFinish();
  bool loadScreen() override;
  void addFloatView();
  void addFullView();
  void addView();
  void addHiddenView() { addView(); }

  // Inspection.
  std::shared_ptr<LMPlaybackController> audio() const { return audio_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }
  std::uint64_t fadeState() const { return fadeState_; }
  double fadingStepVolume() const { return fadingStepVolume_; }
  int currentRepeatCount() const { return currentRepeatCount_; }
  bool isFadeTicking() const { return fadingTimer_ != nullptr; }

protected:
  std::shared_ptr<LMPageConfig> config() const;
  // The document's audio auto player is on.
  bool autoPlayEnabled() const;

private:
  // A controller ready to play: a clip that plays, or stopped part-way,
  // is closed and loaded afresh; none is loaded. False when none comes or
  // it cannot load its clip.
  bool readyController();
  void loadSource(const std::string &path, const std::string *bytes);
  void postForDocument(const char *name, const std::shared_ptr<LMLink> &link, std::shared_ptr<void> object);
  void stopFadeTimer();
  void startFadeTimer();
  // The clip ends: closed, unregistered, "PlayDidFinished" and "AudioFinished".
  void endClip(const std::shared_ptr<LMLink> &reported);
  void replayLater();
  float fadeLength() const;

  std::uint64_t fadeState_ = 0;
  double fadingStepVolume_ = 0;
  int currentRepeatCount_ = 0;
  // stop asked for while fading: the fade-out ends the clip without replay.
  bool stopRequested_ = false;
  std::shared_ptr<LMPlaybackController> audio_;
  std::shared_ptr<plat::Timer> fadingTimer_;
  std::weak_ptr<UIView> backgroundView_;
  std::weak_ptr<UIView> view_;
  std::weak_ptr<LMSubtitle> selectedSubtitle_;
};
