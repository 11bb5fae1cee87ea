#include "Porter/Shimkit/UIView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/AnimationContext.h"

UIView::UIView(const plat::Rect &frame, std::shared_ptr<plat::Layer> layer)
    : UILayerGeometry<plat::View>(frame, std::move(layer)) {
  this->layer()->setContentsGravity(plat::ContentsGravity::ResizeAspect);
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
  background = color;
  layer()->setBackgroundColor(color);
}

void UIView::setAnchorPoint(plat::Point anchor) {
  if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) {
    plat::log::warning("setAnchorPoint: the point is not finite; the anchor stays");
    return;
  }
  plat::Layer &l = *layer();
  const plat::Size size = bounds().size;
  const plat::Point old = l.anchorPoint(), position = l.position();
  l.setPosition({position.x - size.width * old.x + size.width * anchor.x,
                 position.y - size.height * old.y + size.height * anchor.y});
  l.setAnchorPoint(anchor);
}

void UIView::animateWithDuration(double duration, Animations animations, Completion completion) {
  plat::AnimationContext::runGroup(
      [&](plat::AnimationContext &context) {
        context.setDuration(duration);
        if (animations) animations();
      },
      [completion = std::move(completion)](bool) {
        if (completion) completion(true);
      });
}

void UIView::animateWithDuration(double duration, double delay, unsigned long, Animations animations,
                                 Completion completion) {
  plat::MainLoop &loop = plat::MainLoop::main();
  // A delay that is not a number counts as none; the loop takes negative ones as 0.
  const double seconds = std::isnan(delay) ? 0 : std::clamp(delay, 0.0, 1e9);
  loop.postAtNanos(loop.clock().nowNanos() + plat::toNanos(seconds),
                   [duration, animations = std::move(animations), completion = std::move(completion)] {
                     animateWithDuration(duration, animations, completion);
                   });
}
