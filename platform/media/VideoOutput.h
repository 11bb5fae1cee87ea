// The frames of a player as images: the latest frame the engine decoded
// (on GStreamer the newest appsink sample, BGRx), with its media time, and a
// flag for a frame not yet taken. onFrame runs on the main thread for each
// frame. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/Image.h"

namespace plat {

class VideoOutput {
public:
  static std::shared_ptr<VideoOutput> create() { return std::make_shared<VideoOutput>(); }

  ImageRef latestFrame() const { return frame; }
  bool hasNewFrame() const { return fresh; }
  // The latest frame, marked as taken.
  ImageRef takeFrame() {
    fresh = false;
    return frame;
  }

  std::function<void(const ImageRef &frame, double time)> onFrame;

  // From the player.
  void frameArrived(ImageRef image, double at);

private:
  ImageRef frame;
  double time = 0;
  bool fresh = false;
};

} // namespace plat
