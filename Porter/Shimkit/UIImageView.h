// The touch toolkit's image view: a UIView that shows one image as its
// layer's contents (resize-aspect) and plays a list of images as a discrete
// frame animation under the layer key "contents", each frame for an equal
// share of the duration, or the frames a source makes as they are shown.
// The frame properties take effect at the next
// startAnimating; pausing and changing speed are left to the layer's timing.
// An image view's tag stays 0. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Porter/Shimkit/UIImage.h"
#include "Porter/Shimkit/UIView.h"

namespace plat {
class KeyframeSource;
}

class UIImageView : public UIView {
public:
  // The layer key of the frame animation.
  static const char *const animationKey; // "contents"

  static std::shared_ptr<UIImageView> create(plat::ImageRef image = nullptr) {
    return std::make_shared<UIImageView>(std::move(image));
  }
  explicit UIImageView(plat::ImageRef image = nullptr);

  // The image last set; null before any.
  const plat::ImageRef &image() const { return shown; }
  // Null clears the image and the layer's contents.
  void setImage(plat::ImageRef image);
  void setTag(long) override {}

  const std::vector<plat::ImageRef> &animationImages() const { return frames; }
  void setAnimationImages(std::vector<plat::ImageRef> images) { frames = std::move(images); }
  // Frames made when shown, in place of the images (an animation too large
  // to hold); null plays the images.
  const std::shared_ptr<plat::KeyframeSource> &animationSource() const { return source; }
  void setAnimationSource(std::shared_ptr<plat::KeyframeSource> s) { source = std::move(s); }
  // The frames one pass shows, from the source or the images.
  std::size_t animationFrameCount() const;
  // One pass over all frames, in seconds.
  double animationDuration() const { return duration; }
  void setAnimationDuration(double seconds) { duration = seconds; }
  // 0 plays once.
  long animationRepeatCount() const { return repeats; }
  void setAnimationRepeatCount(long count) { repeats = count; }

  // Nothing while an animation is installed.
  void startAnimating();
  // Removes the animation when there is one; the layer shows the image again.
  void stopAnimating();
  bool isAnimating() const;

private:
  plat::ImageRef shown;
  std::vector<plat::ImageRef> frames;
  std::shared_ptr<plat::KeyframeSource> source;
  double duration = 0;
  long repeats = 0;
};
