// The player view of the video controller: the platform's player view
// (frames fitted on black) that sends an action to a target when it is
// clicked. The action goes from the view's mouse-up, and the player view's
// own mouse-up handling (passing the release up the responder chain) is not
// run. The target is held weakly: once it is gone, clicks send nothing;
// without a target the action runs as it is.
//
// Controls: any style but none shows a minimal inline transport over the
// bottom of the frames: a play and pause button and a position slider that
// seeks. While it shows in a window it reads the player back every
// refreshInterval seconds. The full-screen toggle is only kept: presenting
// a controller does nothing on the desktop, so no button is drawn for it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media/PlayerView.h"

namespace plat {
class Button;
class Slider;
class Timer;
} // namespace plat

class AVideoPlayerView : public plat::PlayerView {
public:
  using Action = std::function<void(AVideoPlayerView &sender)>;

  // The controls styles; the new view's is inline, as the platform's is.
  static constexpr long controlsStyleNone = 0;
  static constexpr long controlsStyleInline = 1;
  static constexpr double transportHeight = 32;
  static constexpr double refreshInterval = 0.25;

  static std::shared_ptr<AVideoPlayerView> create(const plat::Rect &frame = {}) {
    return std::make_shared<AVideoPlayerView>(frame);
  }
  explicit AVideoPlayerView(const plat::Rect &frame = {});
  ~AVideoPlayerView() override;

  std::shared_ptr<void> target() const { return targetRef.lock(); }
  void setTarget(std::shared_ptr<void> target);
  const std::string &actionName() const { return name; }
  void setAction(std::string actionName, Action action);

  // Sends the action; nothing else.
  void mouseUp(const plat::Event &event) override;

  long controlsStyle() const { return style; }
  void setControlsStyle(long controlsStyle);
  bool showsFullScreenToggleButton() const { return fullScreenToggle; }
  void setShowsFullScreenToggleButton(bool shows) { fullScreenToggle = shows; }

  // The transport (hidden under style none), its button and its slider.
  const std::shared_ptr<plat::View> &transport() const { return bar; }
  const std::shared_ptr<plat::Button> &playPauseButton() const { return playPause; }
  const std::shared_ptr<plat::Slider> &positionSlider() const { return position; }
  // Shows the player's state now: playing or not, position and duration.
  void refreshTransport();

  void setFrame(const plat::Rect &frame) override;
  void viewDidMoveToWindow() override;

private:
  void layoutTransport();
  void updateTicker();
  void playOrPause();
  void seekToSlider();

  std::weak_ptr<void> targetRef;
  bool targeted = false;
  std::string name;
  Action act;
  long style = controlsStyleInline;
  bool fullScreenToggle = false;
  std::shared_ptr<plat::View> bar;
  std::shared_ptr<plat::Button> playPause;
  std::shared_ptr<plat::Slider> position;
  std::shared_ptr<plat::Timer> ticker;
};
