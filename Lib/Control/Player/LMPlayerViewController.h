// The built-in playback controller for video: one file played by the
// platform media player in the porting layer's player view controller. It
// starts from the section's start, watches the section's end ten times a
// second, counts its loops, presents itself or a copy of itself over the
// host view, and tells its delegate when the video has played to its end
// (or cannot be played). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lib/Model/Player/LMPlaybackController.h"
#include "Porter/Shimkit/UIView.h"

class AVPlayerViewController;

namespace plat {
class MediaPlayer;
class Timer;
} // namespace plat

class LMPlayerViewController : public LMPlaybackController,
                               public std::enable_shared_from_this<LMPlayerViewController> {
public:
  static constexpr double refreshInterval = 0.1;

  static std::shared_ptr<LMPlayerViewController> initWithPath(const std::string &path);
  LMPlayerViewController();
  ~LMPlayerViewController() override;

  bool load() override;
  bool loaded() const override { return player_ != nullptr; }
  // Shown in the player view; installs the periodic observer.
  void setPlayer(std::shared_ptr<plat::MediaPlayer> player);
  const std::shared_ptr<plat::MediaPlayer> &player() const { return player_; }

  void play() override;
  void resume() override;
  void pause() override;
  void stop() override;
  void rate(double rate) override;
  bool isPlaying() const override;
  bool isPause() const override;
  std::optional<double> duration() const override;
  std::optional<double> currentTime() const override;
  bool seekTime(double seconds) override;
  std::optional<float> volume() const override;
  bool setVolume(float volume) override;
  std::optional<std::int64_t> numberOfLoops() const override { return numberOfLoops_; }
  bool setNumberOfLoops(std::int64_t loops) override;
  std::optional<std::shared_ptr<UIView>> view() const override { return view_; }
  std::optional<bool> showsPlaybackControls() const override;
  bool setShowsPlaybackControls(bool show) override;
  std::optional<bool> playFinished() const override { return playFinished_; }
  bool setPlayFinished(bool f) override {
    playFinished_ = f;
    return true;
  }

  void addTimeObjserver();
  void removeTimeObserver() override;
  void updateState();
  void checkFinish();
  void showToolbar(bool show) override;
  bool isShowToolbar() const override;

  bool presentFull() override;
  void fullScreen() override;
  void dismiss() override;
  void dismissFullScreen() override;
  void doneButtonClicked() { dismissFullScreen(); }
  void viewWillDisappear();
  // The end of the item: loops, a full-screen copy dismissed, the delegate told.
  void playerItemDidReachEnd();
  // A click on the player view sends the action to the target.
  void tapClose(std::shared_ptr<void> target, std::function<void()> action);

  // The video could not be played (its end was reported for it).
  bool failed() const { return failed_; }
  bool isPresented() const { return presented_; }
  std::int64_t currentNumberOfLoops() const { return currentNumberOfLoops_; }
  std::shared_ptr<LMPlayerViewController> fullScreenCtrl() const { return fullScreenCtrl_.lock(); }
  const std::shared_ptr<AVPlayerViewController> &playerViewController() const { return shown_; }
  const std::shared_ptr<plat::Timer> &tickTimer() const { return tickTimer_; }

private:
  void loadFailed(const std::string &message);
  void present(const std::shared_ptr<LMPlayerViewController> &shown);
  // Whether a presentation went.
  bool dismissNow();
  void postHandler(const char *name);

  double rate_ = 1.0;
  std::int64_t numberOfLoops_ = 1;
  std::int64_t currentNumberOfLoops_ = 0;
  bool failed_ = false;
  bool playFinished_ = false;
  bool presented_ = false;
  bool toolbarShown_ = true;
  // The section's end was reported for this play.
  bool sectionEnded_ = false;
  std::string path_;
  std::shared_ptr<plat::MediaPlayer> player_;
  std::shared_ptr<plat::Timer> tickTimer_;
  std::shared_ptr<AVPlayerViewController> shown_;
  std::shared_ptr<UIView> view_;
  std::weak_ptr<LMPlayerViewController> fullScreenCtrl_;
};
