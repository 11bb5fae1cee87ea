/*
 * Fills in what a caller leaves out, the touch point and then the page, before the subclass's own
 * play runs.
 */
#include "Lib/Model/Player/LMPlayer.h"

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Link/LMLink.h"

void LMPlayer::play() { playWithTouchPoint(plat::Point{0, 0}); }

bool LMPlayer::playWithTouchPoint(plat::Point point) {
  std::shared_ptr<LMLink> l = link();
  // A missing link or annotation falls back to page 0.
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  return playWithTouchPoint(point, a ? a->pageNo() : 0);
}
