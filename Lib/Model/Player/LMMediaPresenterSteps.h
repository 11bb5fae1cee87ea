// The presenter steps of the players that present one media object (the
// video, GIF and option-list players), as one behaviour for them to derive.
#pragma once

#include "Lib/Model/Player/LMPlayer.h"

// The presenter steps the video, GIF and option-list players share: play,
// pause, stop and resume act only in the state that allows them; escape
// closes; the selection steps answer YES and do nothing; every other step
// (and gotoPageObjectCompletion) answers NO.
class LMMediaPresenterSteps : public LMPlayer {
public:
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
