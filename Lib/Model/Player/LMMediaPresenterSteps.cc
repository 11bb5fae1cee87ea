/*
 * Turns presenter steps into transport calls; where a step checks the state first, a state the
 * player does not report counts as false.
 */
#include "Lib/Model/Player/LMMediaPresenterSteps.h"

std::optional<bool> LMMediaPresenterSteps::presenterPlay() {
  if (isPlaying().value_or(false)) return false;
  play();
  return true;
}

std::optional<bool> LMMediaPresenterSteps::presenterPause() {
  if (!isPlaying().value_or(false)) return false;
  pause();
  return true;
}

std::optional<bool> LMMediaPresenterSteps::presenterStop() {
  if (!isPlaying().value_or(false)) return false;
  stop();
  return true;
}

std::optional<bool> LMMediaPresenterSteps::presenterResume() {
  if (!isPresenterPause().value_or(false)) return false;
  // The answer is dropped: true means resume was called, not that it succeeded.
  resume();
  return true;
}

std::optional<bool> LMMediaPresenterSteps::presenterEscape() {
  // Called without a state check, so a paused or idle player is closed too.
  close();
  return true;
}
