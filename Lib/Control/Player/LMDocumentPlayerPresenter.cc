// The document player's named actions, interaction states and presenter
// routing: steps go to the sticker decorator that took them over, else to
// the scroll view; next, previous and escape go to the audio auto player
// while it is switched on or playing.
#include <string>

#include "Lib/Control/Decorator/LMStickerDecorator.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMAutoPlaySteps.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/NotificationCenter.h"

namespace {

// Only the sticker decorator takes the presenter over; a step it does not
// know is not handled.
LMStickerDecorator *asSticker(const std::shared_ptr<LMDecorator> &d) {
  // Null for another kind of decorator and for no decorator at all; callers test for a presenting
  // decorator first to tell the two apart.
  return dynamic_cast<LMStickerDecorator *>(d.get());
}

// No auto player and no answer from it both count as not playing.
bool autoPlaying(const std::shared_ptr<LMAutoPlaySteps> &a) { return a && a->isPlaying().value_or(false); }

} // namespace

//----- named actions

void LMDocumentPlayer::DIDAZNamedAction(const plat::Notification &n) {
  std::shared_ptr<LMLink> link = n.objectAs<LMLink>();
  std::shared_ptr<LMAnnotation> a = link ? link->annotation() : nullptr;
  // The link arrives by notification, which is not addressed to one player: the annotation's page
  // decides whether this player is meant, and a link without an annotation is ignored.
  if (!a || !ownsPage(a->page())) return;
  // The handler may close the player: keep it to the end.
  std::shared_ptr<LMDocumentPlayer> self = shared_from_this();
  const std::string &name = link->destURI();
  if (name == "didaz_close_doc") {
    close();
  } else if (name == "didaz_reset_page") {
    // The reset runs first, so the page's actions start from the initial state and are not undone
    // by it.
    initialState();
    if (std::shared_ptr<LMScrollView> s = scrollView()) s->actionPage();
  } else if (name == "didaz_ktap_open_all") {
    openStateTap();
  } else if (name == "didaz_ktap_close_all") {
    initialStateTap();
  } else if (name == "didaz_check_answers") {
    // Checking opens the quiz state and clearing returns it to the initial one; the tap pair above
    // works the same way but leaves the quiz alone.
    openStateQuiz();
  } else if (name == "didaz_clear_answers") {
    initialStateQuiz();
  } else if (name == "didaz_autoplay") {
    // Does not start the audio itself but posts the request for whoever observes it. While audio
    // already plays nothing is posted, so a second tap does not ask for a restart.
    if (!autoPlaying(autoPlaySteps()))
      plat::NotificationCenter::defaultCenter().post(lmnote::kAutoPlayStartByPresenter, nullptr);
  }
  // "didaz_record_voice" and every other name: nothing.
}

//----- interaction states

bool LMDocumentPlayer::initialState() {
  // The decorator is reset along with the view; openState() below touches only the view. Both
  // answer true even when there is nothing to act on.
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->initialState();
  return true;
}

bool LMDocumentPlayer::openState() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->openState();
  return true;
}

void LMDocumentPlayer::initialStateTap() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->initialStateTap();
}
void LMDocumentPlayer::openStateTap() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->openStateTap();
}
void LMDocumentPlayer::initialStateQuiz() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->initialStateQuiz();
}
void LMDocumentPlayer::openStateQuiz() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->openStateQuiz();
}

//----- presenter routing

namespace {

// One step: to the presenting decorator when there is one (what it does
// not know answers NO), else to the scroll view (NO without one).
template <class OnSticker, class OnScroll>
bool routeStep(const std::shared_ptr<LMDecorator> &presenting, const std::shared_ptr<LMScrollView> &scroll,
               OnSticker onSticker, OnScroll onScroll) {
  // A presenting decorator closes the way to the scroll view even when it cannot do the step. With
  // a sticker presenting, presenterNextGroup() is false although the view underneath might have a
  // next group, so the page does not move behind the sticker.
  if (presenting) {
    LMStickerDecorator *sticker = asSticker(presenting);
    return sticker && onSticker(*sticker);
  }
  // The result is a plain bool, so the optional returned by the methods below holds a value in
  // each case: callers see false, not an empty optional, when nothing handled the step.
  return scroll && onScroll(*scroll);
}

// Stands in for the steps the sticker decorator has no counterpart for, so that those methods can
// use the same routing.
bool notHandled(LMStickerDecorator &) { return false; }

} // namespace

// This and the three group methods below pass notHandled: while a decorator presents there is no
// group to be in or to step through, and the answer is false.
std::optional<bool> LMDocumentPlayer::isPresenterGroup() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.isPresenterGroup(); });
}
std::optional<bool> LMDocumentPlayer::isPresenterGroupIn() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.isPresenterGroupIn(); });
}
std::optional<bool> LMDocumentPlayer::presenterPrevGroup() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.presenterPrevGroup(); });
}
std::optional<bool> LMDocumentPlayer::presenterNextGroup() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.presenterNextGroup(); });
}
// From here on, the steps that have a counterpart in the sticker decorator pass two callables of
// the same meaning. A new step needs both, or notHandled for the first.
std::optional<bool> LMDocumentPlayer::presenterPlay() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterPlay(); },
      [](LMScrollView &s) { return s.presenterPlay(); });
}
std::optional<bool> LMDocumentPlayer::presenterGroupPlay() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.presenterGroupPlay(); });
}
std::optional<bool> LMDocumentPlayer::presenterResume() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterResume(); },
      [](LMScrollView &s) { return s.presenterResume(); });
}
std::optional<bool> LMDocumentPlayer::presenterStop() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterStop(); },
      [](LMScrollView &s) { return s.presenterStop(); });
}
std::optional<bool> LMDocumentPlayer::presenterPause() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterPause(); },
      [](LMScrollView &s) { return s.presenterPause(); });
}
// The state queries take the same route as the steps, so the answer describes the one that would
// receive the next step: a page playing under a presenting sticker is not reported.
std::optional<bool> LMDocumentPlayer::isPresenterPlaying() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.isPresenterPlaying(); },
      [](LMScrollView &s) { return s.isPresenterPlaying(); });
}
std::optional<bool> LMDocumentPlayer::isPresenterPause() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.isPresenterPause(); },
      [](LMScrollView &s) { return s.isPresenterPause(); });
}
std::optional<bool> LMDocumentPlayer::isPresenterFocusIn() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.isPresenterFocusIn(); },
      [](LMScrollView &s) { return s.isPresenterFocusIn(); });
}
std::optional<bool> LMDocumentPlayer::canPresenterFocusIn() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.canPresenterFocusIn(); },
      [](LMScrollView &s) { return s.canPresenterFocusIn(); });
}
std::optional<bool> LMDocumentPlayer::presenterFocusIn() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterFocusIn(); },
      [](LMScrollView &s) { return s.presenterFocusIn(); });
}
std::optional<bool> LMDocumentPlayer::presenterFocusOut() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterFocusOut(); },
      [](LMScrollView &s) { return s.presenterFocusOut(); });
}
std::optional<bool> LMDocumentPlayer::presenterFocusStepOut() {
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterFocusStepOut(); },
      [](LMScrollView &s) { return s.presenterFocusStepOut(); });
}
// Goes to the page only; a presenting decorator makes it false.
std::optional<bool> LMDocumentPlayer::presenterSelectionDisplay() {
  return routeStep(presentingDecorator(), scrollView(), notHandled,
                   [](LMScrollView &s) { return s.presenterSelectionDisplay(); });
}
std::optional<bool> LMDocumentPlayer::presenterScrollToPoint(double d) {
  // The number becomes the first coordinate of the point and the second is fixed at 0: 120 is
  // passed as {120, 0}.
  return routeStep(presentingDecorator(), scrollView(), notHandled, [d](LMScrollView &s) {
    return s.presenterScrollToPoint({d, 0});
  });
}

// Does not use routeStep() because a third receiver stands between the two: first the presenting
// decorator, then the auto player, then the scroll view. presenterNext() keeps the same order, and
// the two must stay alike or stepping back would not retrace stepping forward.
std::optional<bool> LMDocumentPlayer::presenterPrev() {
  if (std::shared_ptr<LMDecorator> d = presentingDecorator()) {
    LMStickerDecorator *sticker = asSticker(d);
    return sticker && sticker->presenterPrev();
  }
  // The test is whether automatic audio is switched on, not whether it is sounding, so a step
  // moves between audios during a pause too. It counts as handled whatever prev() could do, and
  // the page is not stepped as well.
  if (std::shared_ptr<LMAutoPlaySteps> a = autoPlaySteps(); a && a->getEnable()) {
    a->prev();
    return true;
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->presenterPrev();
}

std::optional<bool> LMDocumentPlayer::presenterNext() {
  if (std::shared_ptr<LMDecorator> d = presentingDecorator()) {
    LMStickerDecorator *sticker = asSticker(d);
    return sticker && sticker->presenterNext();
  }
  // Automatic audio steps from audio to audio; the view follows the audio.
  if (std::shared_ptr<LMAutoPlaySteps> a = autoPlaySteps(); a && a->getEnable()) {
    a->next();
    return true;
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->presenterNext(true);
}

// Here the auto player comes before the presenting decorator, the reverse of presenterPrev() and
// presenterNext(), and it must be playing, not merely switched on. One escape ends the audio only;
// once it no longer plays, the next one reaches the decorator or the scroll view.
std::optional<bool> LMDocumentPlayer::presenterEscape() {
  if (std::shared_ptr<LMAutoPlaySteps> a = autoPlaySteps(); autoPlaying(a)) {
    std::shared_ptr<LMDocument> d = doc();
    std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
    // The switch goes off before the stop, so anything that stop() runs and that reads the
    // configuration finds automatic audio already off. Without a document or configuration the
    // audio is still stopped.
    if (c && c->enableAudioesAutoPlay()) c->setEnableAudioesAutoPlay(false);
    a->stop();
    return true;
  }
  return routeStep(
      presentingDecorator(), scrollView(), [](LMStickerDecorator &d) { return d.presenterEscape(); },
      [](LMScrollView &s) { return s.presenterEscape(); });
}

std::optional<bool> LMDocumentPlayer::presenterSelectionClear() {
  // A decorator's presentation is left untouched and the call reports not handled. Otherwise the
  // answer is true even without a scroll view, as there is then no selection to clear.
  if (presentingDecorator()) return false;
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->clearObject();
  return true;
}
