// Shows the frames of an animated GIF or APNG document as a discrete frame
// animation of its layer's contents. Pausing freezes the layer's time and
// resuming re-anchors it, so the frames go on where they stopped; a finite
// animation reports its end to the delegate through a one-shot timer that
// covers every pass at the current rate. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "Lib/Model/Player/LMGIFAnimationViewDelegate.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIImageView.h"

class LMGIFDocument;

namespace plat {
class Timer;
}

class LMGIFAnimationView : public UIImageView, public LMView, public LMViewProperties {
public:
  // The states.
  static constexpr std::int64_t stateNew = 0;
  static constexpr std::int64_t stateStopped = 1;
  static constexpr std::int64_t statePlaying = 2;
  static constexpr std::int64_t statePaused = 3;
  static constexpr std::int64_t stateFinished = 4;
  // A play while paused resumes after this long.
  static constexpr double resumeDelay = 0.1;

  static std::shared_ptr<LMGIFAnimationView> initWithDocument(const std::shared_ptr<LMGIFDocument> &doc);
  LMGIFAnimationView();
  ~LMGIFAnimationView() override;

  void play();
  void pause();
  void resume();
  void stop();
  void rate(double rate);
  bool isPlaying() const { return state_ == statePlaying; }
  bool isPause() const { return state_ == statePaused; }
  std::int64_t state() const { return state_; }
  // The layer time of the last play, resume or rate (the mark).
  double currentTime() const { return currentTime_; }
  void stopTimer();
  void didFinished();
  bool isInteraction() override { return false; }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject();

  std::shared_ptr<LMGIFDocument> doc() const { return doc_.lock(); }
  std::shared_ptr<LMGIFAnimationViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMGIFAnimationViewDelegate> &d) { delegate_ = d; }
  // The pending finish timer, or null.
  const std::shared_ptr<plat::Timer> &playingTimer() const { return playingTimer_; }

private:
  double layerTimeNow() const;
  // The layer runs at speed from local time t on, without a jump.
  void anchorLayerTime(double t, double speed);
  // A finish timer for what is left of every pass at the current rate.
  void scheduleFinish();
  bool finite() const;

  std::int64_t state_ = stateNew;
  double rate_ = 1.0;
  double currentTime_ = 0;
  // Animation time played before the mark.
  double played_ = 0;
  std::weak_ptr<LMGIFDocument> doc_;
  std::shared_ptr<plat::Timer> playingTimer_;
  std::weak_ptr<LMGIFAnimationViewDelegate> delegate_;
};
