// An animation's frames decoded when asked, not at once: the file is read
// for its frame list (each frame's place, size and delay, all checked), and
// a frame is composed from the nearest canvas kept before it. Canvases are
// kept at even steps through the animation, as many as fit in a budget of
// bytes, so a frame costs at most one step's frames to compose however far
// away it is, and the next frame in order costs one. APNG and GIF: other
// files are read whole by ImageSource.
//
// Threads: every operation takes the object's lock; a frame is composed
// under it (two threads asking for frames wait for each other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/ImageSource.h"

namespace plat {

namespace codec {
class FrameStepper;
}

class AnimationFrames {
public:
  // The bytes of the canvases kept for going back.
  static constexpr std::size_t defaultCanvasBudget = std::size_t(32) << 20;

  // Null with a message for a file that is no animation read this way or
  // that is damaged anywhere in its frame list.
  static std::unique_ptr<AnimationFrames> open(std::shared_ptr<const std::string> bytes,
                                               const ImageSource::Limits &limits, std::string *error = nullptr,
                                               std::size_t canvasBudget = defaultCanvasBudget);
  ~AnimationFrames();

  std::size_t count() const;
  // Seconds, as the file stores it.
  std::optional<double> delay(std::size_t index) const;
  std::optional<int> loopCount() const;
  int pixelWidth() const;
  int pixelHeight() const;
  // Pixels per point from the file's density.
  double scale() const;
  // Frame index composed on its canvas; null past the end or when its data
  // does not decode (with a message).
  ImageRef frame(std::size_t index, std::string *error = nullptr);
  // Frames composed so far (a test's view of the work).
  std::size_t composed() const;
  // Canvases kept now.
  std::size_t keptCanvases() const;

private:
  AnimationFrames() = default;
  mutable std::mutex lock;
  std::unique_ptr<codec::FrameStepper> stepper;
  std::size_t every = 1;                                  // a canvas is kept before every this many frames (0: none)
  std::map<std::size_t, std::vector<std::uint32_t>> kept; // canvas before frame k
  std::vector<std::uint32_t> canvas;                      // before frame next
  std::size_t next = 0;
  std::size_t steps = 0;
};

} // namespace plat
