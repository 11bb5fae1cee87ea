// The protocol of the audio and video playback controllers (built in or
// supplied by the host) and of the player told when the media has played to
// its end. Optional operations answer "not handled" as in LMPlayback.h.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Porter/Shimkit/UIView.h"

class LMBasePlaybackView;
class LMPlayback;
class LMPlaybackController;
class LMPlayer;

class LMPlaybackControllerDelegate {
public:
  virtual ~LMPlaybackControllerDelegate() = default;
  // The media has played to its end: the player's repeat and end handling.
  virtual void mediaDidFinishPlaying(LMPlaybackController &controller) = 0;
};

class LMPlaybackController {
public:
  virtual ~LMPlaybackController() = default;

  virtual bool isPlaying() const = 0;
  virtual bool isPause() const = 0;
  virtual void play() = 0;
  virtual void resume() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void rate(double rate) = 0;
  // The platform player exists.
  virtual bool loaded() const = 0;
  // Makes the platform player; whether it exists afterwards.
  virtual bool load() = 0;
  // Leave the controller's own presentation.
  virtual void dismiss() = 0;
  virtual void fullScreen() = 0;
  virtual void dismissFullScreen() = 0;
  // Stop the periodic refresh.
  virtual void removeTimeObserver() = 0;
  virtual void showToolbar(bool show) = 0;
  virtual bool isShowToolbar() const = 0;

  // The player played for (weak): asked for section times, told finish.
  virtual std::shared_ptr<LMPlayback> object() const { return object_.lock(); }
  virtual void setObject(const std::shared_ptr<LMPlayback> &object) { object_ = object; }
  // Told when the media has played to its end (weak).
  virtual std::shared_ptr<LMPlaybackControllerDelegate> delegate() const { return delegate_.lock(); }
  virtual void setDelegate(const std::shared_ptr<LMPlaybackControllerDelegate> &d) { delegate_ = d; }
  // The control bar refreshed, or none (weak).
  virtual std::shared_ptr<LMBasePlaybackView> controlls() const { return controlls_.lock(); }
  virtual void setControlls(const std::shared_ptr<LMBasePlaybackView> &bar) { controlls_ = bar; }
  virtual bool fullScreened() const { return fullScreened_; }
  virtual void setFullScreened(bool v) { fullScreened_ = v; }
  virtual bool showFixedFloatController() const { return showFixedFloatController_; }
  virtual void setShowFixedFloatController(bool v) { showFixedFloatController_ = v; }
  // The periodic time observer or timer while one is installed (weak).
  virtual std::shared_ptr<void> observer() const { return observer_.lock(); }
  virtual void setObserver(const std::shared_ptr<void> &o) { observer_ = o; }
  // The player that made the controller: the object of its "popupedPlayer"
  // and "dismissedPlayer" (weak).
  virtual std::shared_ptr<LMPlayer> handler() const { return handler_.lock(); }
  virtual void setHandler(const std::shared_ptr<LMPlayer> &player) { handler_ = player; }

  // Optional.
  virtual bool seekTime(double) { return false; }
  virtual std::optional<bool> prepareToPlay() { return std::nullopt; }
  virtual bool presentFloat() { return false; }
  virtual bool presentEmbed() { return false; }
  virtual bool presentFull() { return false; }
  virtual std::optional<std::shared_ptr<UIView>> view() const { return std::nullopt; }
  virtual bool setView(std::shared_ptr<UIView>) { return false; }
  virtual std::optional<double> duration() const { return std::nullopt; }
  virtual std::optional<double> currentTime() const { return std::nullopt; }
  virtual bool setCurrentTime(double) { return false; }
  virtual std::optional<std::int64_t> numberOfLoops() const { return std::nullopt; }
  virtual bool setNumberOfLoops(std::int64_t) { return false; }
  virtual std::optional<float> volume() const { return std::nullopt; }
  virtual bool setVolume(float) { return false; }
  virtual std::optional<bool> showsPlaybackControls() const { return std::nullopt; }
  virtual bool setShowsPlaybackControls(bool) { return false; }
  // Kept for the subtitle audio player; atomic where implemented.
  virtual std::optional<bool> playFinished() const { return std::nullopt; }
  virtual bool setPlayFinished(bool) { return false; }

private:
  std::weak_ptr<LMPlayback> object_;
  std::weak_ptr<LMPlaybackControllerDelegate> delegate_;
  std::weak_ptr<LMBasePlaybackView> controlls_;
  bool fullScreened_ = false;
  bool showFixedFloatController_ = false;
  std::weak_ptr<void> observer_;
  std::weak_ptr<LMPlayer> handler_;
};
