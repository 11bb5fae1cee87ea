/*
 * Composes single frames of a GIF or APNG animation on demand, by stepping a codec::FrameStepper
 * over one working canvas. open picks the stepper and works out how far apart canvases are kept;
 * frame chooses the latest usable starting point, then steps up to the wanted index, keeping
 * canvases on the way. The canvas, next and the kept map must agree, so they change together under
 * the lock.
 */
#include "platform/graphics/AnimationFrames.h"

#include <algorithm>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat {

std::unique_ptr<AnimationFrames> AnimationFrames::open(std::shared_ptr<const std::string> bytes,
                                                       const ImageSource::Limits &limits, std::string *error,
                                                       std::size_t canvasBudget) {
  // Sniffed before bytes is moved into a stepper; whatever is not a GIF goes to the APNG one.
  const bool gif = bytes && ImageSource::sniff(*bytes) == ImageSource::Type::Gif;
  std::unique_ptr<codec::FrameStepper> stepper =
      gif ? codec::gifStepper(std::move(bytes), limits, error) : codec::apngStepper(std::move(bytes), limits, error);
  if (!stepper || stepper->count() == 0) return nullptr;
  std::unique_ptr<AnimationFrames> frames(new AnimationFrames);
  const std::size_t canvasBytes = std::size_t(stepper->width) * stepper->height * 4;
  // A canvas larger than the budget is never kept: going back starts over.
  const std::size_t fit = canvasBudget / std::max<std::size_t>(1, canvasBytes);
  // Rounded up so that the kept canvases fit. At 1000 x 1000 pixels a canvas takes 4000000 bytes,
  // 32 MiB holds 8, and 100 frames give (100 + 7) / 8 = 13: canvases before frames 13, 26 and so
  // on to 91, seven in all.
  frames->every = fit == 0 ? 0 : std::max<std::size_t>(1, (stepper->count() + fit - 1) / fit);
  frames->stepper = std::move(stepper);
  return frames;
}

AnimationFrames::~AnimationFrames() = default;

std::size_t AnimationFrames::count() const {
  std::lock_guard<std::mutex> hold(lock);
  return stepper->count();
}

std::optional<double> AnimationFrames::delay(std::size_t index) const {
  std::lock_guard<std::mutex> hold(lock);
  return index < stepper->count() ? stepper->delays[index] : std::nullopt;
}

std::optional<int> AnimationFrames::loopCount() const {
  std::lock_guard<std::mutex> hold(lock);
  return stepper->loopCount;
}

int AnimationFrames::pixelWidth() const {
  std::lock_guard<std::mutex> hold(lock);
  return stepper->width;
}

int AnimationFrames::pixelHeight() const {
  std::lock_guard<std::mutex> hold(lock);
  return stepper->height;
}

double AnimationFrames::scale() const {
  std::lock_guard<std::mutex> hold(lock);
  return stepper->scale;
}

std::size_t AnimationFrames::composed() const {
  std::lock_guard<std::mutex> hold(lock);
  return steps;
}

std::size_t AnimationFrames::keptCanvases() const {
  std::lock_guard<std::mutex> hold(lock);
  return kept.size();
}

ImageRef AnimationFrames::frame(std::size_t index, std::string *error) {
  std::lock_guard<std::mutex> hold(lock);
  if (index >= stepper->count()) {
    if (error) *error = "no frame " + std::to_string(index);
    return nullptr;
  }
  // Start from whichever is latest at or before the frame: the canvas as it
  // stands, a canvas kept, or a frame that replaces the whole canvas (frame
  // 0 always does).
  enum class From { Current, Kept, Cleared } from = From::Cleared;
  std::size_t start = 0;
  // Asking again for the frame just composed cannot use this canvas: next is already past index.
  if (!canvas.empty() && next <= index) from = From::Current, start = next;
  auto at = kept.upper_bound(index);
  if (at != kept.begin() && (std::prev(at)->first > start || from == From::Cleared)) {
    --at;
    from = From::Kept, start = at->first;
  }
  // Looks back from index for a frame that needs no canvas before it. With a canvas kept at 26 and
  // index 30, such a frame at 28 moves the start there and saves two steps.
  for (std::size_t k = index + 1; k-- > start;) {
    if (!stepper->standsAlone[k]) continue;
    if (k > start || from == From::Cleared) from = From::Cleared, start = k;
    break;
  }
  if (from == From::Kept) {
    // A copy, so that stepping on does not alter the kept canvas.
    canvas = at->second;
  } else if (from == From::Cleared) {
    canvas.assign(std::size_t(stepper->width) * stepper->height, 0);
  }
  next = start;
  ImageRef made;
  while (next <= index) {
    // Frame 0 starts from the cleared canvas: nothing to keep.
    if (every && next != 0 && next % every == 0 && !kept.count(next)) kept[next] = canvas;
    ImageRef f;
    if (!stepper->step(next, canvas, &f, error)) {
      // The canvas is now unknown: the next request starts from a kept one.
      canvas.clear();
      return nullptr;
    }
    ++steps;
    ++next;
    if (next > index) made = std::move(f);
  }
  return made;
}

} // namespace plat
