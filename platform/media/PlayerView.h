// A view that shows the video of a player: the latest frame of its own
// VideoOutput as its layer's contents, fitted into the bounds with the
// aspect kept, on a black background. It draws like any view, so the window
// shows what a headless snapshot shows. Main thread only.
#pragma once

#include <memory>

#include "platform/view/View.h"

namespace plat {

class MediaPlayer;
class VideoOutput;

class PlayerView : public View {
public:
  static std::shared_ptr<PlayerView> create(const Rect &frame = {}) { return std::make_shared<PlayerView>(frame); }
  explicit PlayerView(const Rect &frame = {});
  ~PlayerView() override;

  const std::shared_ptr<MediaPlayer> &player() const { return shown; }
  // Shows the player's frame now, and its frames from now on; null shows nothing.
  void setPlayer(std::shared_ptr<MediaPlayer> player);
  // The frame shown; null before the first.
  ImageRef currentFrame() const;

private:
  std::shared_ptr<MediaPlayer> shown;
  std::shared_ptr<VideoOutput> output;
};

} // namespace plat
