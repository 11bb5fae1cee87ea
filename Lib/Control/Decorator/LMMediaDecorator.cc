/*
 * Connects a media link on a page with its player: it finds or creates the player, starts, pauses
 * and pops it up, and reacts when playback ends. Requests look for a player in the decorator, then
 * in the manager's cache, and create or load one before doPlay(), doHighlight() or doPopup() binds
 * it to the link and view. A loading mark on the player turns away play and popup requests that
 * arrive meanwhile. didInit() must run after construction to observe the end of playback. The last
 * part builds caption outlines, cached by number, for hit tests.
 */
#include "Lib/Control/Decorator/LMMediaDecorator.h"

#include <cmath>
#include <exception>

#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// The rates when the document gives none (its player settings default to
// 80, 100 and 120 percent).
constexpr double defaultSlowRate = 0.8, defaultNormalRate = 1.0, defaultFastRate = 1.2;

double rateOrDefault(double configured, double fallback) {
  // Zero, a negative value, NaN and infinity all give the fallback. operationWithTouchPoint()
  // passes 0 when there is no configuration, so its slow rate is then 0.8.
  return std::isfinite(configured) && configured > 0 ? configured : fallback;
}

// Marks a player as being prepared for the length of a scope: every way out
// clears the mark, so a player is never left refusing requests.
class MediaLoadingMark {
public:
  explicit MediaLoadingMark(std::shared_ptr<LMPlayer> p) : player(std::move(p)) {
    if (player) player->setIsLoading(true);
  }
  ~MediaLoadingMark() {
    if (player) player->setIsLoading(false);
  }
  // createPlayer() may put another player in place during the scope. The mark then moves to it and
  // the former one is cleared; for the same player nothing changes.
  void follow(const std::shared_ptr<LMPlayer> &now) {
    if (now == player) return;
    if (player) player->setIsLoading(false);
    player = now;
    if (player) player->setIsLoading(true);
  }
  // A copy would clear the mark when it ended, while the first object still needed it.
  MediaLoadingMark(const MediaLoadingMark &) = delete;
  MediaLoadingMark &operator=(const MediaLoadingMark &) = delete;

private:
  std::shared_ptr<LMPlayer> player;
};

// Raised counter, "ViewEnable" 1.0 s later, counter lowered; the decorator
// stays alive until then.
void postViewEnableLater(const std::shared_ptr<LMDocument> &d, const std::shared_ptr<LMDecorator> &keep) {
  if (!d) return;
  d->startLoading();
  plat::MainLoop::main().postAfter(1.0, [d, keep] {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kViewEnable), d);
    d->endLoading();
  });
}

} // namespace

LMMediaDecorator::LMMediaDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                                   const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc)
    : LMDecorator(annotation, link, player, doc, LMDecoratorKind::Media) {}

void LMMediaDecorator::didInit() {
  // The observer is added here and not in the constructor, because shared_from_this() works only
  // once a shared pointer owns the object.
  LMDecorator::didInit();
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  // No sender is named, so playDidFinished() itself checks that the notification concerns its own
  // link. The weak pointer keeps the observer from holding the decorator alive.
  finished_ = plat::NotificationCenter::defaultCenter().addObserver(
      d->postName(lmnote::kPlayDidFinished), nullptr, [weak](const plat::Notification &n) {
        if (auto me = std::static_pointer_cast<LMMediaDecorator>(weak.lock())) me->playDidFinished(n);
      });
}

LMMediaDecorator::~LMMediaDecorator() {
  // The observer goes first, so no notification is delivered to a decorator being torn down. The
  // player is then removed from the manager, except for sound that is still playing.
  finished_.remove();
  std::shared_ptr<LMPlayer> p = player();
  if (!p) return;
  std::shared_ptr<LMLink> pl = p->link();
  if (p->isPlaying().value_or(false) && pl && pl->isAudio()) return; // the sound goes on
  LMPlayerManager::share()->removePlayer(p);
}

std::shared_ptr<LMPlayer> LMMediaDecorator::cachedPlayer() const {
  std::shared_ptr<LMLink> l = link();
  // Looks only in the cache, so a null result means that the caller still has to create a player.
  return l ? LMPlayerManager::share()->playerWithLinkInCache(l) : nullptr;
}

std::shared_ptr<LMAnnotation> LMMediaDecorator::onSamePage(int refNo) const {
  // Reference number 0 stands for no annotation and is answered without a lookup.
  if (refNo == 0) return nullptr;
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  return page ? page->getAnnotationWithRefNo(refNo) : nullptr;
}

bool LMMediaDecorator::isClosing() const {
  std::shared_ptr<LMDocument> d = doc();
  // A decorator without a document counts as closing, so resume(), popup() and the loading of a
  // player are refused.
  return !d || d->closing();
}

bool LMMediaDecorator::isPopup() {
  std::shared_ptr<LMPlayer> p = player();
  return p && p->isPopup().value_or(false);
}

//----- obtaining the player

void LMMediaDecorator::createPlayer() {
  std::shared_ptr<LMLink> l = link();
  if (!l) return;
  std::shared_ptr<LMDocument> d = doc();
  // An existing player is given the link again and loaded if needed. This branch is what makes a
  // second call useful: the first may only obtain a player, the second then loads it.
  if (std::shared_ptr<LMPlayer> p = player()) {
    p->setLink(l);
    if (!p->isLoaded()) p->load();
    p->rate(rate_);
    return;
  }
  std::shared_ptr<LMPlayer> p = LMPlayerManager::share()->playerWithLink(l, parentPlayer());
  setPlayer(p);
  if (!p) return;
  p->setSuperview(LMAnnotationView::viewOf(l->destAnnotation()));
  if (d) p->setPageConfig(d->getPageConfig());
  // The remembered rate is applied to a new player too, so a rate chosen before it existed is not
  // lost.
  p->rate(rate_);
}

void LMMediaDecorator::createPlayerDelayLoadData() {
  std::shared_ptr<LMLink> l = link();
  // Called on each draw, so it returns at once when a player is there. A link without a content
  // type gets none.
  if (player() || !l || l->contentType().empty()) return;
  std::shared_ptr<LMPlayer> p = LMPlayerManager::share()->playerWithLinkDelayLoadData(l, parentPlayer());
  setPlayer(p);
  if (!p) return;
  std::shared_ptr<LMAnnotation> target = l->destAnnotation();
  // Without a destination annotation the player is placed in the view of the decorator's own
  // annotation.
  p->setSuperview(LMAnnotationView::viewOf(target ? target : annotation()));
  if (std::shared_ptr<LMDocument> d = doc()) p->setPageConfig(d->getPageConfig());
  p->rate(rate_);
}

//----- playing

void LMMediaDecorator::playWithTouchPoint(plat::Point p) {
  std::shared_ptr<LMAnnotation> a = annotation();
  if (a && a->oncePlayed()) return;
  // The cache is tried before the loading test, so a player that is already being prepared for
  // this link is noticed and the request dropped.
  if (!player()) setPlayer(cachedPlayer());
  std::shared_ptr<LMPlayer> pl = player();
  if (pl && pl->isLoading()) return;
  if (!makeUnloadedPlayer(pl)) return;
  // The player obtained just before may not be loaded yet. Calling createPlayer() again takes its
  // branch for an existing player, which loads it.
  if (std::shared_ptr<LMPlayer> now = player(); now && !now->isLoaded()) createPlayer();
  doPlay(p);
}

bool LMMediaDecorator::makeUnloadedPlayer(const std::shared_ptr<LMPlayer> &given) {
  // True means that the caller may go on, not that a loaded player exists; the callers look at
  // player() again.
  if (given && given->isLoaded()) return true;
  if (isClosing()) return false;
  // The mark covers the creation, so a request arriving meanwhile finds the player loading and
  // stops. When no player was given, follow() puts the mark on the new one, and it is cleared on
  // return.
  MediaLoadingMark mark(given);
  createPlayer();
  mark.follow(player());
  return true;
}

void LMMediaDecorator::doPlay(plat::Point point) {
  try {
    std::shared_ptr<LMPlayer> p = player();
    std::shared_ptr<LMLink> l = link();
    std::shared_ptr<LMAnnotation> a = annotation();
    std::shared_ptr<LMAnnotationView> v = view();
    std::shared_ptr<LMDocument> d = doc();
    // Something other than sound that already plays, without a sub-player, is not started again;
    // only the state is set and the accompanying animation played.
    if (p && l && p->isPlaying().value_or(false) && !p->hasSubPlayer() && !l->isAudio()) {
      setPlayState(LMPlayStatePlaying);
      if (auto anim = LMAnnotationView::viewOf(onSamePage(l->animationRefNo()))) anim->play(nullptr);
      return;
    }
    if (!p || !l) return;
    if (d) p->setPageConfig(d->getPageConfig());
    // The link is replaced only when its reference number differs from this decorator's, so a
    // player that already has the right one is left alone.
    if (std::shared_ptr<LMLink> own = p->link(); !own || own->refNo() != l->refNo()) p->setLink(l);
    // This must be read before playback starts, because afterwards the new player may itself be
    // the one playing sound.
    std::shared_ptr<LMPlayer> playingAudio = LMPlayerManager::share()->playingAudioPlayer();
    if (v && p->superview() != v) {
      // A player that was in another view has to load its screen again after the move. One without
      // a superview is just placed.
      const bool moved = p->superview() != nullptr;
      p->setSuperview(v);
      if (moved) p->loadScreen();
    }
    bool disabled = false;
    // For a document player in these modes the views are disabled before playback and enabled
    // again a second later by postViewEnableLater().
    if (p->isDocumentPlayer() && (l->screenMode() == 0 || l->screenMode() == 1) && d) {
      plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kViewDisable), d);
      disabled = true;
    }
    if (v) {
      if (std::shared_ptr<LMScrollView> s = v->scrollView()) {
        if (std::shared_ptr<LMPlayer> owner = s->playerRef()) p->setTouchOneTap(owner->touchOneTap());
      }
    }
    setPlayState(LMPlayStatePlaying);
    if (p->playWithTouchPoint(point, a ? a->pageNo() : 0)) {
      if (v) v->clearImageLayer();
      // Newly started sound stops the sound that was playing, unless both are the same player or
      // this annotation is background music.
      if (l->isAudio() && playingAudio && p != playingAudio && !(a && a->isBGM())) playingAudio->stop();
    }
    // This runs even if the player refused to play, since the views would otherwise stay disabled.
    if (disabled) postViewEnableLater(d, shared_from_this());
    if (auto anim = LMAnnotationView::viewOf(onSamePage(l->animationRefNo()))) anim->play(nullptr);
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMMediaDecorator _play = %s", e.what());
  }
}

void LMMediaDecorator::pause() {
  // The state is set before the early return, so it is right even when the player had already been
  // paused.
  setPlayState(LMPlayStatePaused);
  std::shared_ptr<LMPlayer> p = player();
  if (p && p->isPause().value_or(false)) return;
  if (!p) setPlayer(cachedPlayer());
  LMDecorator::pause();
}

void LMMediaDecorator::resume() {
  if (isClosing()) return;
  // Three cases follow: a playing player needs nothing, a loaded one is resumed by the base class,
  // and otherwise playback starts from scratch, unless the annotation was allowed to play once and
  // has done so.
  setPlayState(LMPlayStatePlaying);
  std::shared_ptr<LMPlayer> p = player();
  if (p && p->isPlaying().value_or(false)) return;
  if (p && p->isLoaded()) {
    LMDecorator::resume();
    return;
  }
  std::shared_ptr<LMAnnotation> a = annotation();
  if (a && a->oncePlayed()) return;
  if (!p) {
    setPlayer(cachedPlayer());
    if (std::shared_ptr<LMPlayer> cached = player()) cached->rate(rate_);
  }
  createPlayer();
  doPlay({});
}

void LMMediaDecorator::rate(double r) {
  // The rate is kept even without a player; createPlayer() and createPlayerDelayLoadData() apply
  // it later.
  rate_ = r;
  if (std::shared_ptr<LMPlayer> p = player()) p->rate(r);
}

void LMMediaDecorator::highlighWithTouchPoint(plat::Point p) {
  if (!player()) setPlayer(cachedPlayer());
  if (makeUnloadedPlayer(player())) doHighlight(p);
}

void LMMediaDecorator::doHighlight(plat::Point point) {
  std::shared_ptr<LMPlayer> p = player();
  if (!p) return;
  // Link and view are set each time, because a player taken from the cache may still be bound to
  // others.
  p->setLink(link());
  p->setSuperview(view());
  std::shared_ptr<LMAnnotation> a = annotation();
  p->highlighWithTouchPointPageNo(point, a ? a->pageNo() : 0);
  setHighlighted(true);
}

void LMMediaDecorator::operationWithTouchPoint(plat::Point p) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!l) return;
  // The animation is included only when it is to run in step with the media; otherwise av stays
  // null and both() skips it.
  std::shared_ptr<LMAnnotation> animation =
      a && a->concurrentAnimationSync() ? onSamePage(l->animationRefNo()) : nullptr;
  std::shared_ptr<LMAnnotation> dest = l->destAnnotation();
  if (!dest) return;
  std::shared_ptr<LMAnnotationView> dv = LMAnnotationView::viewOf(dest);
  std::shared_ptr<LMAnnotationView> av = LMAnnotationView::viewOf(animation);
  auto both = [&](auto &&command) {
    if (dv) command(*dv);
    if (av) command(*av);
  };
  std::shared_ptr<LMPage> destPage = dest->page();
  std::shared_ptr<LMDocument> destDoc = destPage ? destPage->doc() : doc();
  // The rates come from the document of the destination annotation, or from this decorator's
  // document when the destination has no page.
  std::shared_ptr<LMPageConfig> c = destDoc ? destDoc->getPageConfig() : nullptr;
  auto rated = [&](double configured, double fallback) {
    // The annotation's own rate is scaled by the chosen one: 1.5 with the slow default 0.8 gives
    // 1.2.
    const double r = dest->rate() * rateOrDefault(configured, fallback);
    both([r](LMAnnotationView &v) { v.rate(r, std::nullopt); });
  };
  switch (l->op()) {
  case 1: both([](LMAnnotationView &v) { v.stop(nullptr); }); break;
  case 2: both([](LMAnnotationView &v) { v.pause(std::nullopt); }); break;
  case 3: both([](LMAnnotationView &v) { v.resume(std::nullopt); }); break;
  case 5: rated(c ? c->mediaRateSlow() : 0, defaultSlowRate); break;
  case 6: rated(c ? c->mediaRateNormal() : 0, defaultNormalRate); break;
  case 7: rated(c ? c->mediaRateFast() : 0, defaultFastRate); break;
  default: {
    // The touch point belongs to this annotation, so another destination gets the point 0, 0
    // instead. Codes not listed above, 4 among them, also end up here and play.
    const bool own = a && dest->refNo() == a->refNo();
    if (dv) dv->playWithTouchPoint(nullptr, own ? p : plat::Point{});
    if (av) av->play(nullptr);
    break;
  }
  }
}

void LMMediaDecorator::initialState() {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  // The counterpart of openState(): this brings back the original appearance, openState() shows
  // the one for completion, and both pass the change on to the player.
  if (a && a->isComplationAppearance()) a->syncOriginalAppearance();
  if (std::shared_ptr<LMPlayer> p = player()) p->initialState();
}

void LMMediaDecorator::openState() {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  if (a && a->isComplationAppearance()) a->syncComplationAppearance();
  if (std::shared_ptr<LMPlayer> p = player()) p->openState();
}

//----- popups

void LMMediaDecorator::popup() {
  if (isClosing()) return;
  std::shared_ptr<LMPlayer> p = player();
  // A player that is already popped up only has to play.
  if (p && p->isPopup().value_or(false)) {
    p->play();
    return;
  }
  if (!p) setPlayer(cachedPlayer());
  p = player();
  if (p && p->isLoading()) return;
  if (p && p->isLoaded()) {
    doPopup();
    return;
  }
  // Unlike in makeUnloadedPlayer(), this mark lasts until the method returns, so it also covers
  // doPopup(). A second popup request during that time is turned away above.
  MediaLoadingMark mark(p);
  createPlayer();
  mark.follow(player());
  if (std::shared_ptr<LMPlayer> now = player(); now && !now->isLoaded()) createPlayer();
  doPopup();
}

void LMMediaDecorator::doPopup() {
  try {
    std::shared_ptr<LMPlayer> p = player();
    std::shared_ptr<LMLink> l = link();
    if (!p || !l) return;
    // Media other than sound that is already playing, without a sub-player, is not interrupted by
    // a popup.
    if (p->isPlaying().value_or(false) && !p->hasSubPlayer() && !l->isAudio()) return;
    if (std::shared_ptr<LMDocument> d = doc()) p->setPageConfig(d->getPageConfig());
    p->setLink(l);
    std::shared_ptr<LMAnnotationView> v = view();
    p->setSuperview(v);
    if (v) {
      if (std::shared_ptr<LMScrollView> s = v->scrollView()) {
        if (std::shared_ptr<LMPlayer> owner = s->playerRef()) p->setTouchOneTap(owner->touchOneTap());
      }
    }
    p->popup();
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMMediaDecorator _popup = %s", e.what());
  }
}

//----- presenter

bool LMMediaDecorator::presenterResume() {
  // The presenter methods return whether they acted, so a command that does not fit the current
  // state changes nothing and gives false.
  if (!isPresenterPause()) return false;
  resume();
  return true;
}

bool LMMediaDecorator::presenterPlay() {
  if (isPresenterPlaying()) return false;
  play();
  return true;
}

bool LMMediaDecorator::presenterPause() {
  if (!isPresenterPlaying()) return false;
  pause();
  return true;
}

bool LMMediaDecorator::presenterStop() {
  // Stopping is allowed from the paused state as well as from playing.
  if (!isPresenterPlaying() && !isPresenterPause()) return false;
  stop();
  return true;
}

bool LMMediaDecorator::presenterScrollToPoint(double d) {
  std::shared_ptr<LMPlayer> p = player();
  return p && p->presenterScrollToPoint(d).value_or(false);
}

//----- end of playback

void LMMediaDecorator::playDidFinished(const plat::Notification &n) {
  std::shared_ptr<LMLink> l = link();
  // The notification reaches each media decorator that observes it, and comparing the object's
  // address picks out the one whose link has finished.
  if (!l || n.object.get() != static_cast<void *>(l.get())) return;
  setPlayState(LMPlayStateFinished);
  std::shared_ptr<LMAnnotation> a = annotation();
  if (a && a->concurrentAnimationSync()) {
    if (auto anim = LMAnnotationView::viewOf(onSamePage(l->animationRefNo()))) anim->finish();
  }
  std::shared_ptr<LMAnnotation> own = l->annotation();
  // The flag set here is what later makes playWithTouchPoint() and resume() return early.
  if (own && own->playOnlyOnce()) own->setOncePlayed(true);
  if (own && own->isComplationAppearance()) own->syncComplationAppearance();
  // A completion number other than 0 names the annotation to play next on the same page. It is
  // announced by notification, so this decorator does not start it itself.
  if (l->animationCompletionRefNo() == 0 || !own) return;
  std::shared_ptr<LMPage> page = own->page();
  std::shared_ptr<LMAnnotation> next = page ? page->getAnnotationWithRefNo(l->animationCompletionRefNo()) : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  if (next && d) plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDoNextPlay), next);
}

//----- subtitle regions

std::optional<plat::Point> LMMediaDecorator::subtitleOrigin(int index) const {
  std::shared_ptr<LMLink> l = link();
  // The index counts from 0, while getPath() counts from 1. Nothing is returned for an index out
  // of range or a caption whose view does not exist.
  if (!l || index < 0) return std::nullopt;
  const std::vector<std::shared_ptr<LMSubtitle>> subs = l->subtitles();
  if (static_cast<std::size_t>(index) >= subs.size() || !subs[static_cast<std::size_t>(index)]) return std::nullopt;
  std::shared_ptr<LMAnnotationView> v =
      LMAnnotationView::viewOf(subs[static_cast<std::size_t>(index)]->annotation.lock());
  if (!v) return std::nullopt;
  return v->frame().origin;
}

std::shared_ptr<const LMMediaDecorator::SubtitleShapes> LMMediaDecorator::getPath(int number) {
  auto cached = subtitlesPath_.find(number);
  if (cached != subtitlesPath_.end()) return cached->second;
  std::shared_ptr<LMLink> l = link();
  if (!l || number < 1) return nullptr;
  const std::vector<std::shared_ptr<LMSubtitle>> subs = l->subtitles();
  if (static_cast<std::size_t>(number) > subs.size()) return nullptr;
  // Number 1 is the first caption, at index 0. The range was checked above.
  const std::shared_ptr<LMSubtitle> &s = subs[static_cast<std::size_t>(number) - 1];
  std::optional<plat::Point> origin = subtitleOrigin(number - 1);
  if (!s || !origin) return nullptr;
  auto shapes = std::make_shared<SubtitleShapes>();
  for (const LMSubtitle::Quad &q : s->quads) {
    plat::Path path;
    plat::Point start;
    for (const plat::Point &pt : q) {
      // Points are stored relative to the caption view: with the origin at (100, 200), the point
      // (130, 220) becomes (30, 20).
      const plat::Point moved{pt.x - origin->x, pt.y - origin->y};
      if (path.isEmpty()) {
        path.moveTo(moved);
        start = moved;
      } else {
        path.lineTo(moved);
      }
    }
    // The outline is closed by a line back to its first point.
    if (!path.isEmpty()) path.lineTo(start);
    shapes->paths.push_back(std::move(path));
  }
  shapes->color = s->color;
  // Only a finished result is cached, so a call that failed because the view was missing can
  // succeed later.
  subtitlesPath_[number] = shapes;
  return shapes;
}

int LMMediaDecorator::isInPoint(plat::Point p) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!l || !a) return 0;
  // Without caption frames the whole view counts as number 1. Otherwise the result is the
  // caption's number from 1, with 0 for a miss.
  if (l->noSubtitleFrame()) {
    std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(l->annotation());
    return v && v->frame().contains(p) ? 1 : 0;
  }
  std::optional<std::pair<int, plat::Rect>> hit = captionShapeAt(p);
  return hit ? hit->first : 0;
}

plat::Rect LMMediaDecorator::hitRect(plat::Point p) {
  std::optional<std::pair<int, plat::Rect>> hit = captionShapeAt(p);
  return hit ? hit->second : plat::Rect{};
}

std::optional<std::pair<int, plat::Rect>> LMMediaDecorator::captionShapeAt(plat::Point p) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!l || !a) return std::nullopt;
  const std::vector<std::shared_ptr<LMSubtitle>> subs = l->subtitles();
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const std::shared_ptr<LMSubtitle> &s = subs[i];
    // Page and frame are tested first, in page coordinates, so outlines are built and searched
    // only for captions that can match.
    if (!s || s->pageNo != a->pageNo() || !s->frame.contains(p)) continue;
    std::shared_ptr<const SubtitleShapes> shapes = getPath(static_cast<int>(i) + 1);
    std::optional<plat::Point> origin = subtitleOrigin(static_cast<int>(i));
    if (!shapes || !origin) continue;
    // The outlines are relative to the caption view, so the point is shifted in the same way
    // before the test.
    const plat::Point local{p.x - origin->x, p.y - origin->y};
    for (const plat::Path &path : shapes->paths) {
      // The first match in list order wins where captions overlap. The rectangle returned is the
      // outline's bounds, relative to the caption view and not to the page.
      if (path.contains(local, plat::FillRule::NonZero)) return std::make_pair(static_cast<int>(i) + 1, path.bounds());
    }
  }
  return std::nullopt;
}

void LMMediaDecorator::drawInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) {
  // Drawing makes sure of a player but leaves its data for later, so showing a page does not load
  // its media. With no player nothing is drawn.
  createPlayerDelayLoadData();
  if (std::shared_ptr<LMPlayer> p = player()) p->drawInContextBoundsView(ctx, bounds, view());
}
