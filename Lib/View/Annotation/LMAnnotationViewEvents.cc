// The annotation view's triggers: operations, the play, pause, resume, stop
// and finish commands (each guarded against re-entry, so that rings of
// annotations naming each other end), the page events, re-arming and the
// playback state.
#include <algorithm>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/NotificationCenter.h"

namespace {

// A null list holds no name, so a call made without events answers false here for "U", "PV" and
// the rest.
bool listHas(const LMAnnotationView::Events *events, const char *name) {
  return events && std::find(events->begin(), events->end(), name) != events->end();
}

// An absent event is not "U", although the callers below then fall back to the "U" links. Their
// disabled checks hang on this answer, so a call without an event also reaches disabled
// decorators.
bool isU(const std::optional<std::string> &event) { return event && *event == "U"; }

} // namespace

// Gathers the links name by name in the order of the list and keeps repeats: a link filed under
// two of the names comes twice. A null list yields the "U" links while hasU stays false; an empty
// list yields nothing.
LMAnnotationView::DecoratorList LMAnnotationView::collect(const Events *events, bool &hasU) const {
  DecoratorList list;
  hasU = listHas(events, "U");
  if (events) {
    for (const std::string &e : *events) {
      for (const auto &d : decoratorsOf(e)) list.push_back(d);
    }
  }
  if (!events && list.empty()) list = decoratorsOf("U");
  return list;
}

void LMAnnotationView::operationTouchPoint(const std::optional<std::string> &event, plat::Point p,
                                           std::int64_t gestureType) {
  if (!assembled_) return;
  const bool u = isU(event);
  DecoratorList links = event ? decoratorsOf(*event) : DecoratorList{};
  if (!event && links.empty()) links = decoratorsOf("U");
  // Set before the disabled check below, so even a disabled form link keeps formDecorator_ from
  // being operated.
  bool sawForm = false;
  for (const auto &d : links) {
    if (d->isFormKind()) sawForm = true;
    if (u && d->isDisabled()) continue;
    d->operationWithTouchPoint(p);
  }
  // A tap does not reach a hidden or all but transparent field, sticker or
  // markup (the layer keeps its alpha in single precision).
  auto acts = [&](const std::shared_ptr<LMAnnotationDecorator> &d) {
    // The three conditions count for "U" alone; with another event, or none, a decorator need
    // merely exist. An alpha of 0.001 is turned away, 0.002 passes.
    return d && !(u && (d->isDisabled() || isHidden() || !(static_cast<float>(alpha()) > 0.001f)));
  };
  if (!sawForm && acts(formDecorator_)) formDecorator_->operationWithTouchPoint(p);
  // The toggle tells a tap (a point) from a programmatic play (none).
  if (tapDecorator_ && !(u && tapDecorator_->isDisabled())) tapDecorator_->operationWithTouchPoint(p);
  if (acts(stickerDecorator_)) {
    // Type 4 makes the sticker play outright and drops the point; links, form and tap have had the
    // point by now.
    if (gestureType == 4) {
      stickerDecorator_->forcePlay();
    } else {
      stickerDecorator_->operationWithTouchPoint(p);
    }
  }
  if (acts(markupDecorator_)) markupDecorator_->operationWithTouchPoint(p);
}

// Before assembly the point is dropped and the call goes to play.
void LMAnnotationView::playWithTouchPoint(const Events *events, plat::Point p) {
  if (!assembled_) {
    play(events);
    return;
  }
  std::shared_ptr<LMAnnotation> a = annotation_;
  // resume raises the same flag, so a resume reached from inside a play returns at once, and a
  // play from inside a resume does too.
  if ((a && !a->playable()) || playActioning_) return;
  Guard guard(playActioning_);
  bool hasU = false;
  const DecoratorList list = collect(events, hasU);
  const bool hasPV = listHas(events, "PV"), hasPO = listHas(events, "PO");
  for (const auto &d : list) {
    // "U" outranks the page events: a list with "U" and "PV" is filtered by isDisabled and leaves
    // the event flags as they are.
    if (hasU) {
      if (d->isDisabled()) continue;
    } else if (hasPV || hasPO) {
      if (!d->isEventAble()) continue;
      // Cleared before the play, so a link that collect listed under both "PV" and "PO" plays on
      // its first turn and is skipped on its second. It stays spent until it is re-armed.
      d->setIsEventAble(false);
    }
    d->playWithTouchPoint(p);
  }
  if (tapDecorator_) {
    // A page event does not play the tap decorator: without "U" it plays for a null list alone.
    if (hasU ? !tapDecorator_->isDisabled() : !events) tapDecorator_->playWithTouchPoint(p);
  }
  if (stickerDecorator_) {
    bool plays = false;
    if (hasU) {
      plays = !stickerDecorator_->isDisabled();
    } else if (hasPV || hasPO) {
      const std::int64_t autoPlay = stickerDecorator_->isAutoPlay();
      // A value of 2 answers to "PV" and 1 to "PO", and a sticker already playing is not started
      // again. With {"PV"} a sticker set to 1 stays still; with {"PV", "PO"} either value plays.
      plays = !stickerDecorator_->isPlaying() && ((autoPlay == 2 && hasPV) || (autoPlay == 1 && hasPO));
    } else {
      plays = !events;
    }
    if (plays) stickerDecorator_->playWithTouchPoint(p);
  }
}

void LMAnnotationView::stop(const Events *events) {
  if (!assembled_ || stopActioning_) return;
  Guard guard(stopActioning_);
  // The first player found among all links is lent to listed links that have none, so that they
  // are asked about playback with a player in hand. It is not taken back afterwards.
  std::shared_ptr<LMPlayer> shared;
  for (const auto &d : getAllLinkDecorators()) {
    if ((shared = d->player())) break;
  }
  bool hasU = false;
  const DecoratorList list = collect(events, hasU);
  const bool hasPI = listHas(events, "PI"), hasPC = listHas(events, "PC");
  for (const auto &d : list) {
    if (hasU && d->isDisabled()) continue;
    if (!d->player() && shared) d->setPlayer(shared);
    if (d->isPlaying()) {
      d->stop();
      // One stop ends the walk; links further down the list are neither asked nor stopped.
      break;
    }
  }
  if (tapDecorator_) {
    if (hasU ? !tapDecorator_->isDisabled() : !events) tapDecorator_->stop();
  }
  if (stickerDecorator_) {
    // The copy keeps the sticker alive through its own stop, even if that call leads to the member
    // being replaced.
    std::shared_ptr<LMAnnotationDecorator> s = stickerDecorator_;
    if (hasU) {
      if (!s->isDisabled()) s->stop();
    } else if (hasPI || hasPC) {
      const std::int64_t reset = s->isAutoReset(), autoStop = s->isAutoStop();
      // A non-zero reset setting decides alone, and autoStop is then not looked at. With reset 2
      // the sticker returns to its initial state on "PI" and nothing happens on "PC".
      // actionPageClose sends both names, so 1 and 2 both match there.
      if (reset != 0) {
        if ((reset == 2 && hasPI) || (reset == 1 && hasPC)) s->initialState();
      } else if (s->isPlaying() && autoStop != 0 && ((autoStop == 2 && hasPI) || (autoStop == 1 && hasPC))) {
        s->stop();
      }
    } else if (!events) {
      s->stop();
    }
  }
}

// The event does not pick the links here: all of them are searched and the first one playing is
// paused. It just decides whether disabled decorators are passed over.
void LMAnnotationView::pause(const std::optional<std::string> &event) {
  if (!assembled_ || pauseActioning_) return;
  Guard guard(pauseActioning_);
  const bool u = isU(event);
  for (const auto &d : getAllLinkDecorators()) {
    if (u && d->isDisabled()) continue;
    if (d->isPlaying()) {
      d->pause();
      break;
    }
  }
  // The braced list copies the pointers, so a decorator outlives its call. Both are paused without
  // being asked whether they play.
  for (const auto &d : {tapDecorator_, stickerDecorator_}) {
    if (d && !(u && d->isDisabled())) d->pause();
  }
}

// Unlike pause, this takes the links of the event, or those of "U" without one, and resumes them
// all rather than stopping at the first.
void LMAnnotationView::resume(const std::optional<std::string> &event) {
  if (!assembled_ || playActioning_) return;
  Guard guard(playActioning_);
  const bool u = isU(event);
  DecoratorList list = event ? decoratorsOf(*event) : DecoratorList{};
  if (!event && list.empty()) list = decoratorsOf("U");
  for (const auto &d : list) {
    if (!(u && d->isDisabled())) d->resume();
  }
  for (const auto &d : {tapDecorator_, stickerDecorator_}) {
    if (d && !(u && d->isDisabled())) d->resume();
  }
}

// Picks its targets as resume does, but raises no re-entry flag and hands r on unchecked.
void LMAnnotationView::rate(double r, const std::optional<std::string> &event) {
  if (!assembled_) return;
  const bool u = isU(event);
  DecoratorList list = event ? decoratorsOf(*event) : DecoratorList{};
  if (!event && list.empty()) list = decoratorsOf("U");
  for (const auto &d : list) {
    if (!(u && d->isDisabled())) d->rate(r);
  }
  for (const auto &d : {tapDecorator_, stickerDecorator_}) {
    if (d && !(u && d->isDisabled())) d->rate(r);
  }
}

// Disabled "U" links are passed over, whereas the view's own four decorators are finished even
// when disabled.
void LMAnnotationView::finish() {
  if (!assembled_ || finishActioning_) return;
  Guard guard(finishActioning_);
  for (const auto &d : decoratorsOf("U")) {
    if (!d->isDisabled()) d->finish();
  }
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_, formDecorator_}) {
    if (d) d->finish();
  }
}

// The names select links only; the tap and sticker decorators are re-armed on every call, with a
// null list too.
void LMAnnotationView::resetEvent(const Events *events) {
  if (!assembled_) return;
  if (events) {
    for (const std::string &e : *events) {
      for (const auto &d : decoratorsOf(e)) d->resetEvent();
    }
  }
  for (const auto &d : {tapDecorator_, stickerDecorator_}) {
    if (d) d->resetEvent();
  }
}

//----- page events

void LMAnnotationView::actionPageOpen() {
  if (!assembled_ || !isInit_) return;
  const Events open{"PV", "PO", "O"};
  play(&open);
}

void LMAnnotationView::actionPageClose() {
  if (!assembled_ || !isInit_) return;
  // These are the three names actionPageOpen plays, re-armed here so that links spent on this
  // visit can play on the next.
  const Events rearm{"PO", "O", "PV"};
  resetEvent(&rearm);
  const Events close{"PC", "PI"};
  stop(&close);
}

void LMAnnotationView::actionPageVisible(const plat::Rect &visible) {
  // Once shown, further scrolling changes nothing until actionPageInVisible lowers showed_.
  if (!assembled_ || !isInit_ || showed_) return;
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  if (c->pagingEnabled()) return;
  const bool vertical = c->pageScrollDirectionStyle() != 0;
  const plat::Rect f = frame();
  const plat::Rect i = visible.intersection(f);
  const double fExtent = vertical ? f.size.height : f.size.width;
  const double vExtent = vertical ? visible.size.height : visible.size.width;
  // An empty intersection counts as 0, whatever its size fields hold.
  const double iExtent = i.isEmpty() ? 0 : (vertical ? i.size.height : i.size.width);
  // With a frame 300 high the limit is 200.1, so 201 in sight counts as shown and 200 does not. A
  // frame 1000 high in a visible area of 600 can never reach 667, so the second test asks for more
  // than 400.2.
  bool shown = iExtent > 0.667 * fExtent;
  // An annotation larger than the visible area counts as shown when what is
  // seen of it covers more than 0.667 of the visible extent.
  if (!shown && fExtent * 0.667 > vExtent) shown = iExtent > 0.667 * vExtent;
  if (!shown) return;
  // Raised before the play, so a visibility call that the play itself brings about returns at the
  // top.
  showed_ = true;
  const Events pv{"PV"};
  play(&pv);
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (a && a->lockDuration() >= 1) {
    if (std::shared_ptr<LMDocument> d = document()) {
      plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kScrollLock), self());
    }
  }
}

void LMAnnotationView::actionPageInVisible(const plat::Rect &visible) {
  if (!assembled_ || !isInit_ || !showed_) return;
  if (configOrDefault()->pagingEnabled()) return;
  // Leaving needs the frame to be wholly out of sight, while entering needs about two thirds of
  // it. A frame with 100 of its 300 in view therefore keeps its state, and small scrolls do not
  // restart it.
  if (visible.intersects(frame())) return;
  showed_ = false;
  const Events pv{"PV"};
  resetEvent(&pv);
  const Events pi{"PI"};
  stop(&pi);
}

//----- playback state

bool LMAnnotationView::isPlaying() {
  // A ring of annotations asking each other comes back here with the flag up and gets false, which
  // ends the question.
  if (!assembled_ || getPlaying_) return false;
  Guard guard(getPlaying_);
  std::shared_ptr<LMAnnotation> a = annotation_;
  // For "Zoom" the tap decorator decides alone, before the sticker; otherwise a sticker decides
  // alone and the links are not asked.
  if (a && a->toggleAction() == "Zoom") return tapDecorator_ && tapDecorator_->isPlaying();
  if (stickerDecorator_) return stickerDecorator_->isPlaying();
  for (const auto &d : getAllLinkDecorators()) {
    if (d->isPlaying()) return true;
  }
  return false;
}

bool LMAnnotationView::isPause() {
  if (!assembled_ || getPausing_) return false;
  Guard guard(getPausing_);
  if (stickerDecorator_) return stickerDecorator_->isPause();
  for (const auto &d : getAllLinkDecorators()) {
    if (d->isPause()) return true;
  }
  return false;
}

bool LMAnnotationView::isPurePlaying() {
  if (!assembled_) return false;
  if (stickerDecorator_) return stickerDecorator_->isPurePlaying();
  for (const auto &d : getAllLinkDecorators()) {
    if (d->isPurePlaying()) return true;
  }
  return false;
}

//----- states

void LMAnnotationView::initialState() {
  if (!assembled_) return;
  // The played-once mark is cleared with the decorators' state; openState leaves it alone.
  if (annotation_) annotation_->setOncePlayed(false);
  for (const auto &d : getAllLinkDecorators()) d->initialState();
  for (const auto &d : {formDecorator_, tapDecorator_, stickerDecorator_}) {
    if (d) d->initialState();
  }
}

void LMAnnotationView::openState() {
  if (!assembled_) return;
  for (const auto &d : getAllLinkDecorators()) d->openState();
  for (const auto &d : {formDecorator_, tapDecorator_, stickerDecorator_}) {
    if (d) d->openState();
  }
}

void LMAnnotationView::initialStateTap() {
  if (tapDecorator_) tapDecorator_->initialState();
}

void LMAnnotationView::openStateTap() {
  if (tapDecorator_) tapDecorator_->openState();
}

void LMAnnotationView::initialStateQuiz() {
  // Form decorators of another kind keep their state.
  if (formDecorator_ && formDecorator_->kind() == LMDecoratorKind::Quiz) formDecorator_->initialState();
}

void LMAnnotationView::openStateQuiz() {
  if (formDecorator_ && formDecorator_->kind() == LMDecoratorKind::Quiz) formDecorator_->openState();
}

bool LMAnnotationView::isPopup() {
  // The form decorator is not asked, here or in popupAble.
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_}) {
    if (d && d->isPopup()) return true;
  }
  for (const auto &d : getAllLinkDecorators()) {
    if (d->isPopup()) return true;
  }
  return false;
}

bool LMAnnotationView::popupAble() {
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_}) {
    if (d && d->popupAble()) return true;
  }
  for (const auto &d : getAllLinkDecorators()) {
    if (d->popupAble()) return true;
  }
  return false;
}

//----- strokes and text input

bool LMAnnotationView::displayStrokeBegin() { return markupDecorator_ && markupDecorator_->displayStrokeBegin(); }

void LMAnnotationView::displayStrokeAddPoint(plat::Point p) {
  if (markupDecorator_) markupDecorator_->displayStrokeAddPoint(p);
}

void LMAnnotationView::displayStrokeEnd() {
  if (markupDecorator_) markupDecorator_->displayStrokeEnd();
}

void LMAnnotationView::displayStokeCancel() {
  if (markupDecorator_) markupDecorator_->displayStokeCancel();
}

void LMAnnotationView::inputText(plat::Point p) {
  // A form decorator takes the text input first; the markup decorator gets it when there is no
  // form.
  if (formDecorator_) {
    formDecorator_->inputText(p);
  } else if (markupDecorator_) {
    markupDecorator_->inputText(p);
  }
}
