// The built-in playback controller for audio: plays one clip (a file, or
// bytes with a type hint from the path's extension) on the platform media
// player, keeps the rate and the paused position, ticks every 0.1 s to
// refresh its control bar and to find the end of a section, lays the bar
// out for the link's screen mode and presents itself full screen over the
// host view. It reports the end of the clip (or a clip that cannot be
// played) to its delegate. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lib/Model/Player/LMPlaybackController.h"
#include "Porter/Shimkit/UIView.h"

namespace plat {
class MediaPlayer;
class Timer;
} // namespace plat

class LMAudioPlayerViewController : public LMPlaybackController,
                                    public std::enable_shared_from_this<LMAudioPlayerViewController> {
public:
  static std::shared_ptr<LMAudioPlayerViewController> initWithPath(const std::string &path);
  static std::shared_ptr<LMAudioPlayerViewController> initWithData(const std::string &bytes, const std::string &path);
  LMAudioPlayerViewController();
  ~LMAudioPlayerViewController() override;

  // The type hint of bytes from the clip's extension (empty: none).
  static std::string typeHintForPath(const std::string &path);

  bool load() override;
  bool loaded() const override { return player != nullptr; }
  std::optional<bool> prepareToPlay() override;
  void play() override;
  void resume() override;
  void pause() override;
  void stop() override;
  void rate(double rate) override;
  bool isPlaying() const override;
  bool isPause() const override;
  std::optional<double> duration() const override;
  std::optional<double> currentTime() const override;
  bool setCurrentTime(double seconds) override;
  std::optional<std::int64_t> numberOfLoops() const override;
  bool setNumberOfLoops(std::int64_t loops) override;
  std::optional<float> volume() const override;
  bool setVolume(float volume) override;
  std::optional<std::shared_ptr<UIView>> view() const override { return view_; }
  std::optional<bool> showsPlaybackControls() const override;
  bool setShowsPlaybackControls(bool show) override;
  std::optional<bool> playFinished() const override { return playFinished_; }
  bool setPlayFinished(bool f) override {
    playFinished_ = f;
    return true;
  }

  void updateState();
  void checkFinish();
  void addTimeObjserver();
  void removeTimeObserver() override;
  void showToolbar(bool show) override;
  bool isShowToolbar() const override;

  bool presentFull() override;
  void fullScreen() override;
  void dismiss() override;
  void dismissFullScreen() override;
  void dismissViewControllerAnimated();

  // The clip could not be played (its end was reported for it).
  bool failed() const { return failed_; }
  bool hasData() const { return data_.has_value(); }
  std::shared_ptr<LMAudioPlayerViewController> fullScreenCtrl() const { return fullScreenCtrl_.lock(); }
  bool isTicking() const { return tickTimer != nullptr; }
  const std::shared_ptr<plat::MediaPlayer> &platformPlayer() const { return player; }

  // The platform player reached the end of its last pass.
  void audioPlayerDidFinishPlaying();

private:
  void setPlayer(std::shared_ptr<plat::MediaPlayer> p);
  void loadFailed(const std::string &message);
  void present(const std::shared_ptr<LMAudioPlayerViewController> &shown);

  double rate_ = 1.0;
  double currentTime_ = 0;
  bool paused_ = false;
  bool failed_ = false;
  bool showsPlaybackControls_ = false;
  bool playFinished_ = false;
  bool presented_ = false;
  std::shared_ptr<plat::MediaPlayer> player;
  std::shared_ptr<plat::Timer> tickTimer;
  std::weak_ptr<LMAudioPlayerViewController> fullScreenCtrl_;
  std::shared_ptr<UIView> view_;
  std::string path_;
  std::optional<std::string> data_;
};
