// The close button of a player's floating, full-screen or presented screen:
// a round "×" 44 points square near the top right of the rectangle it is
// made for, sending close, closeNoStop or closeStop to the player. It is
// drawn in the host's top pass, above native video and web peers.
#pragma once

#include <memory>

#include "Porter/Shimkit/UIButton.h"

class LMPlayback;

class LMQuitButton : public UIButton {
public:
  // The button's frame: (maxX(R) - 50, minY(R) + 33, 44, 44).
  static plat::Rect frameFor(const plat::Rect &rect);
  static std::shared_ptr<LMQuitButton> quitButtonWithFrame(const plat::Rect &rect,
                                                           const std::shared_ptr<LMPlayback> &player);
  static std::shared_ptr<LMQuitButton> quitNoStopButtonWithFrame(const plat::Rect &rect,
                                                                 const std::shared_ptr<LMPlayback> &player);
  static std::shared_ptr<LMQuitButton> quitStopButtonWithFrame(const plat::Rect &rect,
                                                               const std::shared_ptr<LMPlayback> &player);

  LMQuitButton() = default;
  bool isFlipped() const { return true; }

private:
  static std::shared_ptr<LMQuitButton> make(const plat::Rect &rect, const std::shared_ptr<LMPlayback> &player,
                                            const char *action, bool (LMPlayback::*send)());
};
