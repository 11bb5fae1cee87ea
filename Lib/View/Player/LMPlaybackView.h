// The control bar of the audio playback controller: play/pause, stop, full
// screen, the elapsed and total time, the clip's name and a time bar showing
// where the link's section lies. It reads and drives its playback object
// only through LMPlayback, so the fixed floating bar can pass from one
// player to the next. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMBasePlaybackView.h"
#include "Porter/Shimkit/UIButton.h"
#include "Porter/Shimkit/UILabel.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/view/Slider.h"

namespace plat {
class Timer;
}

class LMPlaybackView : public UIView, public LMBasePlaybackView {
public:
  static std::shared_ptr<LMPlaybackView> create(const plat::Rect &frame);
  explicit LMPlaybackView(const plat::Rect &frame);
  ~LMPlaybackView() override;

  // Seconds as the bar shows them: "7.5", "01:05", "1:00:00".
  static std::string stringElapsedTime(double seconds);

  void createSubview(const plat::Rect &rect) override;
  void updateState() override;
  void hideAfter() override;
  void gestureInit(const std::shared_ptr<UIView> &) override {}
  bool show() override;
  void hiddenSelf();

  void playPause(UIButton &button);
  void stop(UIButton &button);
  void fullScreen(UIButton &button);

  std::shared_ptr<UIButton> playButton() const { return playButton_.lock(); }
  std::shared_ptr<UIButton> stopButton() const { return stopButton_.lock(); }
  std::shared_ptr<UILabel> durationLabel() const { return durationLabel_.lock(); }
  std::shared_ptr<UILabel> nameLabel() const { return nameLabel_.lock(); }
  std::shared_ptr<plat::Slider> currentTimeSlider() const { return currentTimeSlider_.lock(); }
  std::shared_ptr<UIView> startTimeView() const { return startTimeView_.lock(); }
  std::shared_ptr<UIView> endTimeView() const { return endTimeView_.lock(); }

private:
  std::shared_ptr<plat::Timer> timer;
  std::weak_ptr<UIButton> playButton_, stopButton_, fullScreenButton_;
  std::weak_ptr<UILabel> durationLabel_, nameLabel_;
  std::weak_ptr<plat::Slider> currentTimeSlider_;
  std::weak_ptr<UIView> startTimeView_, endTimeView_;
};
