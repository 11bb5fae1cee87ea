/*
 * Shows a still image as the layer's contents and plays frames as a keyframe animation on that
 * same layer. The layer alone holds the playing state: isAnimating looks for the key among its
 * animations, and starting and stopping both ask it, so there is no separate flag to keep in step.
 */
#include "Porter/Shimkit/UIImageView.h"

#include <algorithm>

#include "platform/layer/Animation.h"

const char *const UIImageView::animationKey = "contents";

UIImageView::UIImageView(plat::ImageRef image) {
  if (image) setImage(std::move(image));
}

void UIImageView::setImage(plat::ImageRef image) {
  shown = std::move(image);
  layer()->setContents(shown);
}

std::size_t UIImageView::animationFrameCount() const { return source ? source->count() : frames.size(); }

bool UIImageView::isAnimating() const {
  const std::vector<std::string> keys = layer()->animationKeys();
  return std::find(keys.begin(), keys.end(), animationKey) != keys.end();
}

void UIImageView::startAnimating() {
  if (isAnimating()) return;
  plat::KeyframeAnimation animation(animationKey);
  animation.setCalculationMode(plat::KeyframeAnimation::CalculationMode::Discrete);
  animation.setDuration(duration);
  animation.setRepeatCount(static_cast<float>(repeats));
  // The source wins even when images are set, the same choice animationFrameCount makes.
  if (source) {
    animation.setSource(source);
  } else {
    animation.setValues({frames.begin(), frames.end()});
  }
  layer()->addAnimation(animation, animationKey);
}

void UIImageView::stopAnimating() {
  if (isAnimating()) layer()->removeAnimation(animationKey);
}
