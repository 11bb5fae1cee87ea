/*
 * Changes a toggle's model state and then shows that state, for the toggle itself and for its
 * group on the page. A tap enters playWithTouchPoint, which settles this toggle first and then
 * hands the group's members to moveMembers. Showing goes through actionStartOpacity, which runs
 * the linked action and either sets the opacity or, for a modal toggle, goes through popup,
 * createPlayer and doPopup. The play state gates entry, so a toggle that is still playing is not
 * started again by its own side effects. didInit puts the toggle into the shared group map and
 * close takes it out.
 */
#include "Lib/Control/Decorator/LMKnowledgeTapDecorator.h"

#include <algorithm>
#include <exception>

#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"

namespace {

// A picture larger than this a side is not made for the popup.
constexpr double largestToggleSide = 4096;

// Marks the popup player as being prepared until the scope ends, on every
// path.
class ToggleLoadingMark {
public:
  // A null player is accepted and nothing is marked. The mark keeps its own reference, so the
  // player that was marked is the one cleared, even when the decorator is given another player in
  // between.
  explicit ToggleLoadingMark(std::shared_ptr<LMPlayer> p) : player(std::move(p)) {
    if (player) player->setIsLoading(true);
  }
  ~ToggleLoadingMark() {
    if (player) player->setIsLoading(false);
  }
  ToggleLoadingMark(const ToggleLoadingMark &) = delete;
  ToggleLoadingMark &operator=(const ToggleLoadingMark &) = delete;

private:
  std::shared_ptr<LMPlayer> player;
};

} // namespace

LMKnowledgeTapDecorator::LMKnowledgeTapDecorator(const std::shared_ptr<LMAnnotation> &annotation,
                                                 const std::shared_ptr<LMLink> &link,
                                                 const std::shared_ptr<LMPlayer> &player,
                                                 const std::shared_ptr<LMDocument> &doc)
    : LMDecorator(annotation, link, player, doc, LMDecoratorKind::KnowledgeTap) {}

LMKnowledgeTapDecorator::~LMKnowledgeTapDecorator() {
  plat::log::write(plat::LogLevel::Debug, "LMKnowledgeTapDecorator dealloc");
}

void LMKnowledgeTapDecorator::didInit() {
  LMDecorator::didInit();
  // Registration uses shared_from_this, which needs an owning shared_ptr and so cannot work inside
  // the constructor.
  initProperties();
}

// Null without a parent player. With create false a player that has no groups yet is left as it
// is, so lookups and close add nothing to it.
std::shared_ptr<LMTapGroups> LMKnowledgeTapDecorator::groups(bool create) const {
  std::shared_ptr<LMPlayer> p = parentPlayer();
  if (!p) return nullptr;
  std::shared_ptr<LMTapGroups> g = p->tapGroups();
  if (!g && create) {
    g = std::make_shared<LMTapGroups>();
    p->setTapGroups(g);
  }
  return g;
}

void LMKnowledgeTapDecorator::initProperties() {
  if (isInit_) return;
  try {
    std::shared_ptr<LMAnnotation> a = annotation();
    std::shared_ptr<LMKnowledgeTap> model = a ? a->knowledgeTap() : nullptr;
    knowleadTap_ = model;
    if (model) {
      setIsDisabled(model->isDisabled());
      if (!model->groupID().empty()) {
        if (std::shared_ptr<LMTapGroups> g = groups(true)) {
          std::lock_guard<std::mutex> hold(g->lock);
          // The map holds an owning reference, so a registered toggle lives at least until close
          // removes it.
          g->groups[model->groupID()].push_back(shared_from_this());
          // Remembered separately so that close finds the entry even when the model has gone or
          // its group identifier has changed.
          registeredGroup_ = model->groupID();
        }
      }
    }
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMKnowledgeTapDecorator = %s", e.what());
  }
  // Set on every outcome, a missing model or an exception included, so registration is never tried
  // twice.
  isInit_ = true;
}

std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> LMKnowledgeTapDecorator::members() const {
  std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> found;
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  std::shared_ptr<LMTapGroups> g = groups(false);
  if (!model || !g || model->groupID().empty()) return found;
  std::vector<std::shared_ptr<LMDecorator>> copy;
  {
    // The lock covers the copying only. Callers later run members' actions, which may ask for the
    // groups again, and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(g->lock);
    auto it = g->groups.find(model->groupID());
    if (it != g->groups.end()) copy = it->second;
  }
  // Only toggle decorators register in the groups.
  found.reserve(copy.size());
  for (const auto &d : copy) {
    if (d) found.push_back(std::static_pointer_cast<LMKnowledgeTapDecorator>(d));
  }
  return found;
}

bool LMKnowledgeTapDecorator::onSamePage(const LMKnowledgeTapDecorator &other) const {
  std::shared_ptr<LMAnnotation> a = annotation(), b = other.annotation();
  return a && b && a->pageNo() == b->pageNo();
}

bool LMKnowledgeTapDecorator::isZoom() const {
  std::shared_ptr<LMAnnotation> a = annotation();
  return a && a->toggleAction() == "Zoom";
}

void LMKnowledgeTapDecorator::setState(bool state) {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  // In an exclusive group opening disables the toggle and closing enables it again. A toggle whose
  // model is itself disabled keeps its flag, so closing does not enable it.
  if (!model->isDisabled() && model->groupType() == "MutuallyExclusive") setIsDisabled(state);
  model->setState(state);
}

// The model's state must be set before this call, because subAction reads it to choose between
// playing and stopping the linked annotation. A modal toggle leaves before the opacity is applied,
// so its annotation and view stay as they are.
void LMKnowledgeTapDecorator::actionStartOpacity(double opacity, bool doSubAction) {
  if (doSubAction) subAction();
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (model && model->isModal()) {
    popup();
    return;
  }
  if (std::shared_ptr<LMAnnotation> a = annotation()) a->setOpacity(opacity);
  if (std::shared_ptr<LMAnnotationView> v = view()) {
    v->setAlpha(opacity);
    v->checkNeedDispaly();
  }
}

void LMKnowledgeTapDecorator::toggleActionSubAction(bool doSubAction) {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  // A Zoom toggle keeps its state and only runs its action. For the others the opacity is read
  // after the flip, so it belongs to the new state.
  if (!isZoom()) setState(!model->state());
  actionStartOpacity(model->getStateOpacity(), doSubAction);
}

// The present state is not tested here; the callers do that, since a repeat would run the
// sub-action again. Unlike toggleActionSubAction, this sets the state of a Zoom toggle too.
void LMKnowledgeTapDecorator::setAndApply(bool state, bool doSubAction) {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  setState(state);
  actionStartOpacity(model->getStateOpacity(), doSubAction);
}

void LMKnowledgeTapDecorator::playWithTouchPoint(plat::Point p) {
  if (playState() != LMPlayStateInitial && playState() != LMPlayStateFinished) return;
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  LMDecorator::playWithTouchPoint(p);
  // The point (0, 0) counts as a call without a touch. Such a call only opens a closed toggle and
  // leaves an open one alone, while a real tap flips it either way.
  const bool tapped = !(p.x == 0 && p.y == 0);
  auto single = [&] {
    if (tapped) {
      toggleActionSubAction(true);
    } else if (!model->state()) {
      setAndApply(true, true);
    }
  };
  const bool grouped = !model->isIndependent() && !model->groupID().empty();
  if (!grouped) {
    single();
    setPlayState(LMPlayStateFinished);
    return;
  }
  const std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> all = members();
  // Tested before groupType, so a reset toggle acts this way in either kind of group: 1 opens all
  // members on the page, 2 closes them. With type 1 and states closed, open, closed, the tapped
  // first one opens itself, the second is skipped and the third is opened. The tapped toggle is in
  // the list too, but its state already matches by then. Members closed this way run no
  // sub-action, since open is also passed as doSubAction.
  if (model->resetGroupType() == 2 || model->resetGroupType() == 1) {
    const bool open = model->resetGroupType() == 1;
    if (model->state() != open) setAndApply(open, true);
    moveMembers(all, open, open, [open](LMKnowledgeTapDecorator &m) {
      std::shared_ptr<LMKnowledgeTap> mm = m.knowleadTap();
      return mm && mm->state() != open;
    });
  } else if (model->groupType() == "MutuallyExclusive") {
    if (model->state()) {
      // Each return after the base call leaves the state Finished, which the entry test accepts
      // for the next tap.
      setPlayState(LMPlayStateFinished);
      return;
    }
    setAndApply(true, true);
    // Opening has just played the annotation that animationRef names. If that one is also a member
    // of this group it must stay open: a toggle with animationRef 15 closes the other open members
    // but spares number 15.
    const int keep = model->animationRef();
    moveMembers(all, false, true, [this, keep](LMKnowledgeTapDecorator &m) {
      std::shared_ptr<LMKnowledgeTap> mm = m.knowleadTap();
      std::shared_ptr<LMAnnotation> ma = m.annotation();
      return &m != this && mm && ma && mm->state() && ma->refNo() != keep;
    });
  } else if (model->groupType() == "InUnison") {
    single();
    // Read after single(), so the others follow the new state. With open, open, closed and a tap
    // on the first, the first two end closed and the third is skipped as already equal.
    const bool state = model->state();
    moveMembers(all, state, true, [this, state](LMKnowledgeTapDecorator &m) {
      std::shared_ptr<LMKnowledgeTap> mm = m.knowleadTap();
      return &m != this && mm && mm->state() != state;
    });
  }
  setPlayState(LMPlayStateFinished);
}

void LMKnowledgeTapDecorator::moveMembers(const std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> &all, bool state,
                                          bool doSubAction,
                                          const std::function<bool(LMKnowledgeTapDecorator &)> &passes) {
  // Plain pointers suffice because the caller's list owns the members throughout the call. All
  // tests run before any state changes, so one member's change cannot affect whether another is
  // chosen.
  std::vector<LMKnowledgeTapDecorator *> moving;
  for (const auto &m : all) {
    if (m && onSamePage(*m) && passes(*m)) moving.push_back(m.get());
  }
  for (LMKnowledgeTapDecorator *m : moving) m->setState(state);
  for (LMKnowledgeTapDecorator *m : moving) {
    if (std::shared_ptr<LMKnowledgeTap> mm = m->knowleadTap()) m->showAsMember(mm->getStateOpacity(), doSubAction);
  }
}

void LMKnowledgeTapDecorator::showAsMember(double opacity, bool doSubAction) {
  if (playState() == LMPlayStatePlaying || playState() == LMPlayStateStopped) return;
  // While this is set, a sub-action that leads back to this toggle is turned away by the entry
  // tests of playWithTouchPoint and stop, which ends circular links.
  setPlayState(LMPlayStatePlaying);
  actionStartOpacity(opacity, doSubAction);
  setPlayState(LMPlayStateFinished);
}

// Shows the given opacity without changing this toggle's own state, which the caller must have
// set. Unlike moveMembers it passes the change on by recursion: with the first of three InUnison
// members newly open, it opens the second, which in turn opens the third, and the first then finds
// the third equal and skips it. Setting each member's state before recursing is what makes this
// end.
void LMKnowledgeTapDecorator::playWithOpacity(double opacity, bool doSubAction) {
  if (playState() == LMPlayStatePlaying || playState() == LMPlayStateStopped) return;
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  setPlayState(LMPlayStatePlaying);
  actionStartOpacity(opacity, doSubAction);
  const std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> all = members();
  for (const auto &m : all) {
    std::shared_ptr<LMKnowledgeTap> mm = m->knowleadTap();
    if (m.get() == this || !mm || !onSamePage(*m)) continue;
    if (model->groupType() == "MutuallyExclusive") {
      // Only an open toggle closes others, so a member closed here passes nothing further.
      if (!model->state() || !mm->state()) continue;
      m->setState(false);
    } else if (model->groupType() == "InUnison") {
      if (mm->state() == model->state()) continue;
      m->setState(model->state());
    } else {
      continue;
    }
    m->playWithOpacity(mm->getStateOpacity(), true);
  }
  setPlayState(LMPlayStateFinished);
}

// Does nothing while playing or already stopped. Otherwise it closes this toggle and every other
// open member on the page, whatever the group type, and ends as Finished so that a later tap can
// open it again.
void LMKnowledgeTapDecorator::stop() {
  if (playState() == LMPlayStateStopped || playState() == LMPlayStatePlaying) return;
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  LMDecorator::stop();
  if (model && model->state()) setAndApply(false, true);
  moveMembers(members(), false, true, [this](LMKnowledgeTapDecorator &m) {
    std::shared_ptr<LMKnowledgeTap> mm = m.knowleadTap();
    return &m != this && mm && mm->state();
  });
  setPlayState(LMPlayStateFinished);
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, shared_from_this());
}

void LMKnowledgeTapDecorator::subAction() {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!model || !a) return;
  if (model->animationRef() != 0) {
    std::shared_ptr<LMPage> page = a->page();
    std::shared_ptr<LMAnnotation> linked = page ? page->getAnnotationWithRefNo(model->animationRef()) : nullptr;
    // A reference that is not found on this page ends the whole sub-action, the Zoom step
    // included.
    if (!linked) return;
    std::shared_ptr<LMAnnotationView> lv = LMAnnotationView::viewOf(linked);
    // The linked view's tap decorator takes precedence; the view itself is played or stopped only
    // when it has none.
    std::shared_ptr<LMAnnotationDecorator> tap = lv ? lv->tapDecorator() : nullptr;
    if (model->state()) {
      if (tap) {
        tap->playWithTouchPoint({});
      } else if (lv) {
        lv->play(nullptr);
      }
    } else if (tap) {
      tap->stop();
    } else if (lv) {
      lv->stop(nullptr);
    }
  }
  if (!isZoom()) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMScrollView> s = v ? v->scrollView() : nullptr;
  // The scroll view was obtained from v, so v is set whenever s is.
  if (s && s->presenterIsIn()) v->presenterNext();
}

void LMKnowledgeTapDecorator::initialState() {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  setState(model->initialOpen());
  // No sub-action here, so taking the initial state neither plays nor stops the linked annotation.
  actionStartOpacity(model->getStateOpacity(), false);
}

void LMKnowledgeTapDecorator::openState() {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  if (!model) return;
  // An already open toggle repeats only its sub-action, so the linked annotation plays again with
  // no change of opacity.
  if (model->state()) {
    subAction();
    return;
  }
  setAndApply(true, true);
}

bool LMKnowledgeTapDecorator::isPlaying() {
  if (isZoom()) {
    std::shared_ptr<LMAnnotationView> v = view();
    std::shared_ptr<LMScrollView> s = v ? v->scrollView() : nullptr;
    // A Zoom toggle's own play state says nothing of the zoom, so the scroll view is asked.
    return s && s->precenterZooming();
  }
  return LMDecorator::isPlaying();
}

bool LMKnowledgeTapDecorator::canPresenterFocusIn() { return isZoom(); }

bool LMKnowledgeTapDecorator::popupAble() {
  std::shared_ptr<LMKnowledgeTap> model = knowleadTap();
  return model && model->isModal();
}

bool LMKnowledgeTapDecorator::isPopup() {
  std::shared_ptr<LMPlayer> p = player();
  return p && p->isPopup().value_or(false);
}

// Document "A" and annotation 12 give "A-12.png".
std::string LMKnowledgeTapDecorator::popupKey() const {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMDocument> d = doc();
  // Two documents may number their annotations alike: the key names the
  // document too.
  return (d ? d->docID() : std::string()) + "-" + std::to_string(a ? a->refNo() : 0) + ".png";
}

// Uses the data of the view's own image when there is some, and otherwise draws the view's layer
// into a bitmap. Without a picture it returns with player() unchanged.
void LMKnowledgeTapDecorator::createPlayer() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !a) return;
  std::optional<std::string> picture;
  if (std::shared_ptr<LMImage> image = v->lmImage()) picture = image->data();
  if (!picture) {
    const plat::Size size = v->bounds().size;
    // Written as a negated test so that a NaN size, for which every comparison is false, is
    // refused too. The limit applies to the bounds, before the backing scale.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= largestToggleSide && size.height <= largestToggleSide))
      return;
    std::shared_ptr<plat::BitmapContext> ctx =
        plat::BitmapContext::create(size, true, plat::Screen::main().backingScale());
    if (!ctx) return;
    plat::Compositor::renderInContext(*v->layer(), *ctx);
    plat::ImageRef made = ctx->makeImage();
    if (made) picture = made->pngData();
  }
  if (!picture) return;
  const std::string key = popupKey();
  std::shared_ptr<LMPlayer> p =
      LMPlayerManager::share()->playerWithData(*picture, key, "image/png", key, parentPlayer());
  // A null result is stored as well, so doPopup then finds no player and shows nothing.
  setPlayer(p);
  if (!p) return;
  p->setDecorator(shared_from_this());
  p->setSuperview(v);
  if (std::shared_ptr<LMDocument> d = doc()) p->setPageConfig(d->getPageConfig());
}

// Tries the cheapest way first: a popup already up is played, then a player cached for the link is
// looked up, and a loaded one is shown directly. One still loading is left alone, so repeated taps
// do not prepare it twice. Only then is a picture player made, and not for a closing document.
void LMKnowledgeTapDecorator::popup() {
  std::shared_ptr<LMPlayer> p = player();
  if (p && p->isPopup().value_or(false)) {
    p->play();
    return;
  }
  if (!p) {
    std::shared_ptr<LMLink> l = link();
    setPlayer(l ? LMPlayerManager::share()->playerWithLinkInCache(l) : nullptr);
    p = player();
  }
  if (p && p->isLoading()) return;
  if (p && p->isLoaded()) {
    doPopup();
    return;
  }
  ToggleLoadingMark mark(p);
  std::shared_ptr<LMDocument> d = doc();
  if (!d || d->closing()) return;
  createPlayer();
  doPopup();
}

void LMKnowledgeTapDecorator::doPopup() {
  try {
    std::shared_ptr<LMPlayer> p = player();
    if (!p) return;
    std::shared_ptr<LMAnnotationView> v = view();
    if (v) {
      if (std::shared_ptr<LMScrollView> s = v->scrollView()) {
        if (std::shared_ptr<LMPlayer> owner = s->playerRef()) p->setTouchOneTap(owner->touchOneTap());
      }
    }
    std::weak_ptr<LMKnowledgeTap> weakModel = knowleadTap_;
    // Observed before the popup is shown, so a dismissal posted during popup() is not missed. The
    // model is held weakly, so the observation does not keep it alive. Only the model's state
    // changes on dismissal; no opacity or sub-action follows.
    dismissed_ = plat::NotificationCenter::defaultCenter().addObserver(
        lmnote::kDismissedPlayer, p.get(), [weakModel](const plat::Notification &) {
          if (std::shared_ptr<LMKnowledgeTap> m = weakModel.lock()) m->setState(false);
        });
    p->popup();
    std::shared_ptr<LMDocument> d = doc();
    if (!d) return;
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kViewDisable), d);
    d->startLoading();
    std::shared_ptr<LMDecorator> keep = shared_from_this();
    // Views are disabled for one second after the popup is shown. The task owns the document, so
    // endLoading still matches startLoading and the enabling notice is posted even if others let
    // go of it meanwhile.
    plat::MainLoop::main().postAfter(1.0, [d, keep] {
      d->endLoading();
      plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kViewEnable), d);
    });
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMKnowledgeTapDecorator _popup = %s", e.what());
  }
}

// The caller must hold a reference to this toggle, because the one in the group map is dropped
// halfway through. A second call skips the group, its name having been cleared.
void LMKnowledgeTapDecorator::close() {
  if (!registeredGroup_.empty()) {
    if (std::shared_ptr<LMTapGroups> g = groups(false)) {
      std::lock_guard<std::mutex> hold(g->lock);
      auto it = g->groups.find(registeredGroup_);
      if (it != g->groups.end()) {
        auto &list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const std::shared_ptr<LMDecorator> &d) { return d.get() == this; }),
                   list.end());
        if (list.empty()) g->groups.erase(it);
      }
    }
    registeredGroup_.clear();
  }
  // Ended before the player is removed, so a dismissal posted by the removal cannot change the
  // model's state.
  dismissed_.remove();
  LMPlayerManager::share()->removePlayer(player());
}
