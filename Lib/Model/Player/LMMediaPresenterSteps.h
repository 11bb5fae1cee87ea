// What the players that present one media object (audio, video, GIF, frame
// animation, HTML and the option list) share: no sub-players, an open state
// that is already theirs, and the presenter steps, as one behaviour for them
// to derive.
#pragma once

#include "Lib/Model/Player/LMPlayer.h"

// The presenter steps: play, pause, stop and resume act only in the state
// that allows them; escape closes; the selection steps answer YES and do
// nothing; every other step (and gotoPageObjectCompletion) answers NO.
class LMMediaPresenterSteps : public LMPlayer {
public:
  bool hasSubPlayer() const override { return false; }
  bool openState() override { return true; }
  std::optional<bool> presenterPlay() override;
  std::optional<bool> presenterPause() override;
  std::optional<bool> presenterStop() override;
  std::optional<bool> presenterResume() override;
  std::optional<bool> presenterEscape() override;
  std::optional<bool> isPresenterPlaying() override { return isPlaying().value_or(false); }
  std::optional<bool> isPresenterPause() override { return isPause().value_or(false); }
  std::optional<bool> presenterSelectionClear() override { return true; }
  std::optional<bool> presenterSelectionDisplay() override { return true; }
  std::optional<bool> isPresenterGroup() override { return false; }
  std::optional<bool> presenterPrev() override { return false; }
  std::optional<bool> presenterNext() override { return false; }
  std::optional<bool> isPresenterGroupIn() override { return false; }
  std::optional<bool> presenterPrevGroup() override { return false; }
  std::optional<bool> presenterNextGroup() override { return false; }
  std::optional<bool> presenterGroupPlay() override { return false; }
  std::optional<bool> isPresenterFocusIn() override { return false; }
  std::optional<bool> canPresenterFocusIn() override { return false; }
  std::optional<bool> presenterFocusIn() override { return false; }
  std::optional<bool> presenterFocusOut() override { return false; }
  std::optional<bool> presenterFocusStepOut() override { return false; }
  std::optional<bool> presenterScrollToPoint(double) override { return false; }
  std::optional<bool> gotoPageObjectCompletion(int, LMNavigationCompletion) override { return false; }
};
