/*
 * Records the frame, its time and the untaken mark before calling onFrame, so the callback sees
 * them up to date.
 */
#include "platform/media/VideoOutput.h"

namespace plat {

void VideoOutput::frameArrived(ImageRef image, double at) {
  frame = std::move(image);
  time = at;
  fresh = true;
  if (onFrame) onFrame(frame, time);
}

} // namespace plat
