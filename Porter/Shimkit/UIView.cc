/*
 * Gives the view its layer setup, background colour, anchor changes and block animations. Colour
 * and anchor go straight to the layer, while animations run inside a platform animation group. The
 * delayed form only posts to the main loop and then goes through the immediate form.
 */
#include "Porter/Shimkit/UIView.h"

#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/AnimationContext.h"

UIView::UIView(const plat::Rect &frame, std::shared_ptr<plat::Layer> layer)
    : UILayerGeometry<plat::View>(frame, std::move(layer)) {
  // this-> is needed: the parameter named layer hides the method and has already been moved from.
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
  // Uses the anchor read before the change. With a size of 100 x 40 and position (50, 20), going
  // from anchor (0.5, 0.5) to (0, 0) gives position (0, 0).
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
        // The group's own flag is ignored, so a completion cannot learn from its argument that an
        // animation was cut short.
        if (completion) completion(true);
      });
}

void UIView::animateWithDuration(double duration, double delay, unsigned long, Animations animations,
                                 Completion completion) {
  // A delay that is not a number or below 0 counts as none: still a later turn.
  plat::MainLoop::main().postAfter(delay,
                                   [duration, animations = std::move(animations), completion = std::move(completion)] {
                                     animateWithDuration(duration, animations, completion);
                                   });
}
