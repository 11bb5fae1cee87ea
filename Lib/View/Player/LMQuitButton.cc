/*
 * Builds close buttons for a player. The three public factories differ only in the action name and
 * the LMPlayback method they pass to make, which does the styling, placing and wiring for all of
 * them.
 */
#include "Lib/View/Player/LMQuitButton.h"

#include "Lib/Model/Player/LMPlayback.h"
#include "platform/graphics/Font.h"

// For a rectangle 320 wide at the origin this gives x = 270 and y = 33, so the button ends 6
// points short of the right edge.
plat::Rect LMQuitButton::frameFor(const plat::Rect &rect) { return {rect.maxX() - 50, rect.minY() + 33, 44, 44}; }

std::shared_ptr<LMQuitButton> LMQuitButton::make(const plat::Rect &rect, const std::shared_ptr<LMPlayback> &player,
                                                 const char *action, bool (LMPlayback::*send)()) {
  std::shared_ptr<LMQuitButton> b = buttonWithType<LMQuitButton>(0);
  b->setTitleForState("\u00d7", stateNormal);
  b->setTitleColorForState(UIColor::gray(0.5), stateNormal);
  b->setFont(plat::Font::systemFont(22));
  b->setAlignment(plat::TextAlignment::Center);
  b->setBordered(true);
  b->setTransparent(false);
  b->setBezelStyle(7);
  // Flexible left and bottom margins keep the distance to the top right corner when the superview
  // is resized.
  b->setAutoresizingMask(plat::View::flexibleLeftMargin | plat::View::flexibleBottomMargin);
  b->setExclusiveTouch(true);
  b->setStaysAboveNativeViews(true);
  b->setFrame(frameFor(rect));
  // The button doesn't keep the player alive, and a press after the player has gone does nothing.
  // The bool that the method returns is dropped.
  std::weak_ptr<LMPlayback> weak = player;
  b->setAction(action, [weak, send](plat::Control &) {
    if (std::shared_ptr<LMPlayback> p = weak.lock()) ((*p).*send)();
  });
  return b;
}

std::shared_ptr<LMQuitButton> LMQuitButton::quitButtonWithFrame(const plat::Rect &rect,
                                                                const std::shared_ptr<LMPlayback> &player) {
  return make(rect, player, "close", &LMPlayback::close);
}

std::shared_ptr<LMQuitButton> LMQuitButton::quitNoStopButtonWithFrame(const plat::Rect &rect,
                                                                      const std::shared_ptr<LMPlayback> &player) {
  return make(rect, player, "closeNoStop", &LMPlayback::closeNoStop);
}

std::shared_ptr<LMQuitButton> LMQuitButton::quitStopButtonWithFrame(const plat::Rect &rect,
                                                                    const std::shared_ptr<LMPlayback> &player) {
  return make(rect, player, "closeStop", &LMPlayback::closeStop);
}
