/*
 * Passes a playback command through three steps: record the play state, call the decorator's own
 * player if one is set, then send the command through chain to the views of linked annotations.
 * isPlaying and isPause put their question to those same neighbours. Touches take a second path:
 * touchesBegan and touchesMoved turn a touch into a hit number, mouseOverStart picks the
 * annotation to animate from it, and mouseOveredAnnotStop ends it. Collaborators are held weakly,
 * so a method locks what it needs and does without what has gone.
 */
#include "Lib/Control/Decorator/LMDecorator.h"

#include <any>
#include <map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/NotificationCenter.h"

// The player passed in becomes the parent player; player_ stays empty until setPlayer, so commands
// before that change only the state and the chained views.
LMDecorator::LMDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                         const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
                         LMDecoratorKind kind)
    : kind_(kind), view_(LMAnnotationView::viewOf(annotation)), annotation_(annotation), link_(link),
      parentPlayer_(player), doc_(doc) {}

void LMDecorator::didInit() {
  // shared_from_this needs an owning shared_ptr and throws inside a constructor, which is why this
  // step is separate.
  if (std::shared_ptr<LMLink> l = link()) l->setDecorator(shared_from_this());
}

std::shared_ptr<LMAnnotationView> LMDecorator::view() const { return view_.lock(); }

// Links match by reference number, not by pointer; a missing link on either side gives false.
bool LMDecorator::isEqualToLink(const std::shared_ptr<LMLink> &other) const {
  std::shared_ptr<LMLink> l = link();
  return l && other && l->refNo() == other->refNo();
}

//----- chaining

std::shared_ptr<LMAnnotation> LMDecorator::destination() const {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> dest = l ? l->destAnnotation() : nullptr;
  std::shared_ptr<LMAnnotation> own = annotation();
  // A link to its own annotation does not send the command back to itself.
  if (!dest || (own && dest->refNo() == own->refNo())) return nullptr;
  return dest;
}

// Reference number 0 means none. The search covers the page of this decorator's annotation, so a
// number that lives on another page gives null.
std::shared_ptr<LMAnnotation> LMDecorator::onPage(int refNo) const {
  if (refNo == 0) return nullptr;
  std::shared_ptr<LMAnnotation> own = annotation();
  std::shared_ptr<LMPage> page = own ? own->page() : nullptr;
  return page ? page->getAnnotationWithRefNo(refNo) : nullptr;
}

namespace {

// The numbers follow the order of Command in the header: Play 0, Pause 1, Stop 2, Resume 3, with
// Finish 4 reaching default. Reordering that enum would send the wrong command.
void sendToView(const std::shared_ptr<LMAnnotationView> &v, int command, plat::Point p) {
  if (!v) return;
  switch (command) {
  case 0: v->playWithTouchPoint(nullptr, p); break;
  case 1: v->pause(std::nullopt); break;
  case 2: v->stop(nullptr); break;
  case 3: v->resume(std::nullopt); break;
  default: v->finish(); break;
  }
}

} // namespace

void LMDecorator::chain(Command command, plat::Point p) {
  const int c = static_cast<int>(command);
  if (std::shared_ptr<LMAnnotation> dest = destination()) sendToView(LMAnnotationView::viewOf(dest), c, p);
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> own = annotation();
  // The animation annotation follows only when the decorator's own annotation asks for concurrent
  // sync; the destination above gets the command regardless.
  if (l && l->animationRefNo() != 0 && own && own->concurrentAnimationSync()) {
    if (std::shared_ptr<LMAnnotation> animation = onPage(l->animationRefNo())) {
      sendToView(LMAnnotationView::viewOf(animation), c, p);
    }
  }
}

void LMDecorator::playWithTouchPoint(plat::Point p) {
  playState_ = LMPlayStatePlaying;
  if (std::shared_ptr<LMPlayer> pl = player()) pl->playWithTouchPoint(p);
  chain(Command::Play, p);
}

void LMDecorator::pause() {
  playState_ = LMPlayStatePaused;
  // The player is kept, so resume can start the same one again; stop and finish let it go.
  if (std::shared_ptr<LMPlayer> pl = player()) pl->pause();
  chain(Command::Pause, {});
}

void LMDecorator::stop() {
  playState_ = LMPlayStateStopped;
  if (std::shared_ptr<LMPlayer> pl = player()) {
    pl->stop();
    // With the reference dropped, a later resume finds no player here and reaches only the chained
    // views, until setPlayer gives a new one.
    player_.reset();
  }
  chain(Command::Stop, {});
}

void LMDecorator::resume() {
  playState_ = LMPlayStatePlaying;
  if (std::shared_ptr<LMPlayer> pl = player()) pl->play();
  chain(Command::Resume, {});
}

void LMDecorator::finish() {
  playState_ = LMPlayStateFinished;
  if (std::shared_ptr<LMPlayer> pl = player()) {
    pl->finish();
    player_.reset();
  }
  chain(Command::Finish, {});
}

void LMDecorator::runLinkOperation(std::optional<plat::Point> at) {
  std::shared_ptr<LMLink> l = link();
  switch (l ? l->op() : 0) {
  case 1: stop(); break;
  case 2: pause(); break;
  case 3: resume(); break;
  default:
    if (at) {
      playWithTouchPoint(*at);
    } else {
      play();
    }
    break;
  }
}

void LMDecorator::operationWithTouchPoint(plat::Point p) { runLinkOperation(p); }

void LMDecorator::postSelectionBegin(const std::shared_ptr<LMDocument> &d) {
  if (!d) return;
  std::shared_ptr<LMDecorator> self = shared_from_this();
  std::map<std::string, std::any> info;
  // std::any gives a value back only for its exact stored type, so a receiver must ask for a
  // shared_ptr to LMAnnotationDecorator, not to this class.
  info[LMScrollView::kSelectionOwnerTouchesKey] = std::shared_ptr<LMAnnotationDecorator>(self);
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kSelectionBegin), self, std::move(info));
}

void LMDecorator::resetEvent() {
  if (isEventAble_) return;
  if (std::shared_ptr<LMPlayer> pl = player()) {
    std::shared_ptr<LMLink> pl_link = pl->link();
    // Finishes the player directly and only under an animation link; this decorator's own finish
    // is not called, so nothing is chained from here.
    if (pl->isPlaying().value_or(false) && pl_link && pl_link->isAnimation()) pl->finish();
  }
  isEventAble_ = true;
}

bool LMDecorator::isPlaying() {
  if (std::shared_ptr<LMPlayer> pl = player(); pl && pl->isPlaying().value_or(false)) return true;
  if (isPurePlaying()) return true;
  if (std::shared_ptr<LMAnnotation> dest = destination()) {
    if (auto v = LMAnnotationView::viewOf(dest); v && v->isPlaying()) return true;
  }
  std::shared_ptr<LMLink> l = link();
  if (!l) return false;
  // The completion annotation is asked too, although chain sends it no command. A number of 0
  // gives null from onPage and is passed over.
  for (int refNo : {l->animationRefNo(), l->animationCompletionRefNo()}) {
    if (auto v = LMAnnotationView::viewOf(onPage(refNo)); v && v->isPlaying()) return true;
  }
  return false;
}

bool LMDecorator::isPause() {
  if (std::shared_ptr<LMPlayer> pl = player(); pl && pl->isPause().value_or(false)) return true;
  if (playState_ == LMPlayStatePaused) return true;
  if (std::shared_ptr<LMAnnotation> dest = destination()) {
    if (auto v = LMAnnotationView::viewOf(dest); v && v->isPause()) return true;
  }
  std::shared_ptr<LMLink> l = link();
  if (!l) return false;
  for (int refNo : {l->animationRefNo(), l->animationCompletionRefNo()}) {
    if (auto v = LMAnnotationView::viewOf(onPage(refNo)); v && v->isPause()) return true;
  }
  return false;
}

//----- mouse-over

bool LMDecorator::hasMouseOverEvent() {
  std::shared_ptr<LMAnnotation> a = annotation();
  if (a && a->isMouseOverHighlight()) return true;
  if (a && a->animationMouseOverRefNo() != 0) return true;
  if (action_ == "E") return true;
  std::shared_ptr<LMLink> l = link();
  if (l && l->animationMouseOverRefNo() != 0) return true;
  if (l && a) {
    for (const auto &s : l->subtitles()) {
      if (s && s->animationMouseOverRefNum != 0 && s->pageNo == a->pageNo()) return true;
    }
  }
  return false;
}

void LMDecorator::highlighWithTouchPoint(plat::Point p) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  highlighWithTouchPointPageNo(p, a ? a->pageNo() : 0);
}

int LMDecorator::hitOf(const UITouchSet &touches) const {
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v || touches.empty() || !touches.front()) return 0;
  return v->isInPoint(touches.front()->locationInView(v->superview()));
}

void LMDecorator::mouseOverStart(int hit, plat::Point p) {
  if (action_ == "E") playWithTouchPoint(p);
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotation> target;
  std::shared_ptr<LMSubtitle> subtitle;
  // The first source that names an animation wins: link, annotation, then the subtitle under the
  // hit. A number not found on the page does not fall through to the next source.
  if (l && l->animationMouseOverRefNo() != 0) {
    target = onPage(l->animationMouseOverRefNo());
  } else if (a && a->animationMouseOverRefNo() != 0) {
    target = onPage(a->animationMouseOverRefNo());
  } else if (a) {
    std::optional<LMAnnotation::LinkList> links = a->getAllLinks();
    std::shared_ptr<LMLink> first = links && !links->empty() ? links->front() : nullptr;
    if (first) {
      const std::vector<std::shared_ptr<LMSubtitle>> subs = first->subtitles();
      // A hit beyond the list names no subtitle.
      if (hit >= 1 && static_cast<std::size_t>(hit) <= subs.size()) {
        // Hits count from 1 and the list from 0: hit 2 of three subtitles takes subs[1].
        subtitle = subs[static_cast<std::size_t>(hit) - 1];
        if (subtitle && subtitle->animationMouseOverRefNum != 0) target = onPage(subtitle->animationMouseOverRefNum);
      }
    }
  }
  if (target) {
    if (auto tv = LMAnnotationView::viewOf(target)) tv->play(nullptr);
    // Recorded even if the target has no view, so touchesMoved sees it and does not start again on
    // every move.
    mouseOveredAnnot_ = target;
    if (subtitle) mouseOveredSubtitle_ = subtitle;
  }
  if (a && a->isMouseOverHighlight()) highlighWithTouchPoint(p);
}

void LMDecorator::mouseOveredAnnotStop() {
  std::shared_ptr<LMAnnotation> target = mouseOveredAnnot();
  if (!target) return;
  if (std::shared_ptr<LMSubtitle> s = mouseOveredSubtitle()) {
    // A subtitle whose duration is not 1 keeps its animation running after the touch leaves, and
    // the record stays, which stops touchesMoved from starting it again.
    if (s->animationMouseOverDuration != 1) return;
    if (auto tv = LMAnnotationView::viewOf(target)) tv->stop(nullptr);
    mouseOveredAnnot_.reset();
    mouseOveredSubtitle_.reset();
    return;
  }
  if (auto tv = LMAnnotationView::viewOf(target)) tv->stop(nullptr);
  mouseOveredAnnot_.reset();
}

void LMDecorator::clearPlayerHighlight() {
  if (!highlighted_) return;
  if (std::shared_ptr<LMPlayer> pl = player()) pl->clearHighlight();
  // Cleared even without a player, or touchesMoved would go on treating the touch as already
  // followed.
  highlighted_ = false;
}

void LMDecorator::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  // Forgets what an earlier touch started without stopping it, so this touch can start its own.
  mouseOveredAnnot_.reset();
  std::shared_ptr<LMAnnotationView> v = view();
  if (hasMouseOverEvent()) {
    const int hit = hitOf(touches);
    if (hit > 0 && v) mouseOverStart(hit, touches.front()->locationInView(v->superview()));
  }
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> la = l ? l->annotation() : nullptr;
  if (v && v->focusIn() && la && la->hasHighlightingMode()) {
    if (auto lv = LMAnnotationView::viewOf(la)) lv->highlight();
  }
}

void LMDecorator::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  std::shared_ptr<LMAnnotationView> v = view();
  if (hasMouseOverEvent()) {
    const int hit = hitOf(touches);
    std::shared_ptr<LMSubtitle> s = mouseOveredSubtitle();
    if (s && hit > 0 && s->animationMouseOverDuration == 1) {
      std::shared_ptr<LMAnnotation> a = annotation();
      std::optional<LMAnnotation::LinkList> links = a ? a->getAllLinks() : std::nullopt;
      std::shared_ptr<LMLink> first = links && !links->empty() ? links->front() : nullptr;
      const std::vector<std::shared_ptr<LMSubtitle>> subs =
          first ? first->subtitles() : std::vector<std::shared_ptr<LMSubtitle>>{};
      std::shared_ptr<LMSubtitle> now =
          static_cast<std::size_t>(hit) <= subs.size() ? subs[static_cast<std::size_t>(hit) - 1] : nullptr;
      // Going from hit 1 to hit 2 makes now differ from s: the old animation stops, and with its
      // record gone the last branch below can start the new one. A hit past the list gives null
      // and stops the old one as well.
      if (now != s) {
        if (auto tv = LMAnnotationView::viewOf(mouseOveredAnnot())) tv->stop(nullptr);
        mouseOveredAnnot_.reset();
      }
    }
    if (hit < 1) {
      mouseOveredAnnotStop();
      clearPlayerHighlight();
    } else if (mouseOveredAnnot() || highlighted_) {
      // The animation or highlight already follows this touch.
      return;
    } else if (v && !touches.empty() && touches.front()) {
      mouseOverStart(hit, touches.front()->locationInView(v->superview()));
    }
  }
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> la = l ? l->annotation() : nullptr;
  if (la && la->hasHighlightingMode() && !touches.empty() && touches.front()) {
    if (auto lv = LMAnnotationView::viewOf(la)) {
      // Inside is judged in the linked view's own coordinates, unlike hitOf. The isHighlighting
      // checks make the calls run only when the touch crosses the edge, not on every move.
      const bool inside = lv->bounds().contains(touches.front()->locationInView(lv.get()));
      if (inside && !lv->isHighlighting()) {
        lv->highlight();
      } else if (!inside && lv->isHighlighting()) {
        lv->dehighlight();
      }
    }
  }
}

void LMDecorator::touchesEnded(const UITouchSet &, const plat::Event *) {
  // Neither call needs hasMouseOverEvent first, since both return at once when nothing was
  // started.
  mouseOveredAnnotStop();
  clearPlayerHighlight();
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> la = l ? l->annotation() : nullptr;
  if (v && v->focusIn() && la && la->hasHighlightingMode()) {
    if (auto lv = LMAnnotationView::viewOf(la)) lv->dehighlight();
  }
}
