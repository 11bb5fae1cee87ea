/*
 * Plays a document's audio links one after another, without owning the playing itself. It searches
 * the pages for a link, posts a request naming it, and adopts the audio player that announces
 * itself through the play notification. When a clip's finish is announced, the search goes on from
 * that link, and in page-synchronised mode the page may be turned first. Page turns and restarts
 * run as delayed steps, at most one of them pending, and stopping, pausing or scheduling cancels
 * the earlier one. load() must have registered the observers before any player can be followed.
 */
#include "Lib/Control/Player/LMAudioesAutoPlayer.h"

#include <algorithm>
#include <mutex>

#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/Performer.h"

namespace {

std::shared_ptr<LMAnnotation> annotationOf(const std::shared_ptr<LMLink> &l) { return l ? l->annotation() : nullptr; }

// 0 stands for no page, as page numbers start at 1.
int pageOf(const std::shared_ptr<LMAnnotation> &a) { return a ? a->pageNo() : 0; }

// The annotation's audio link that auto play may take: its first audio
// link, not switched off and still playable.
std::shared_ptr<LMLink> autoPlayable(const std::shared_ptr<LMAnnotation> &a) {
  if (!a || a->disableAutoPlay() || !a->playable()) return nullptr;
  return a->autoAudioLink();
}

void clearSelectBox(const std::shared_ptr<LMAnnotation> &a) {
  if (std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr) v->playSelectBoxClear();
}

std::mutex &switchOffLock() {
  static std::mutex m;
  return m;
}

LMAudioesAutoPlayer::SwitchOff &switchOffHook() {
  // One hook serves all auto players, so it is reached just with switchOffLock() held.
  static LMAudioesAutoPlayer::SwitchOff hook;
  return hook;
}

} // namespace

void LMAudioesAutoPlayer::setSwitchOff(SwitchOff hook) {
  std::lock_guard<std::mutex> hold(switchOffLock());
  switchOffHook() = std::move(hook);
}

std::shared_ptr<LMAudioesAutoPlayer>
LMAudioesAutoPlayer::initWithRootPlayer(const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  std::shared_ptr<LMAudioesAutoPlayer> p(new LMAudioesAutoPlayer());
  p->setRootPlayer(rootPlayer);
  return p;
}

LMAudioesAutoPlayer::~LMAudioesAutoPlayer() {
  // Pending steps are keyed by this object's address, so they are withdrawn before the address
  // becomes invalid.
  plat::Performer::shared().cancelAll(this);
  observations_.clear();
}

//----- loading

void LMAudioesAutoPlayer::load() {
  std::shared_ptr<LMDocument> d = doc();
  // Without a document the call leaves loaded_ false, so loading can be tried again later; once
  // done, a repeat would register each handler twice and is refused.
  if (loaded_ || !d) return;
  loaded_ = true;
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  std::weak_ptr<LMAudioesAutoPlayer> weak = weak_from_this();
  const std::pair<const char *, void (LMAudioesAutoPlayer::*)(const plat::Notification &)> handlers[] = {
      {lmnote::kAudioPlay, &LMAudioesAutoPlayer::AudioPlay},
      {lmnote::kAudioResume, &LMAudioesAutoPlayer::AudioResume},
      {lmnote::kAudioStop, &LMAudioesAutoPlayer::AudioStop},
      {lmnote::kAudioFinished, &LMAudioesAutoPlayer::AudioFinished},
      {lmnote::kAudioPause, &LMAudioesAutoPlayer::AudioPause},
  };
  for (const auto &[name, handler] : handlers) {
    // Copied into a plain variable because a lambda cannot capture a structured binding before
    // C++20.
    auto h = handler;
    // postName() makes the name belong to this document, so notifications of other open documents
    // do not arrive here. The weak capture lets the auto player be destroyed while the centre
    // still holds the block.
    observations_.push_back(centre.addObserver(d->postName(name), nullptr, [weak, h](const plat::Notification &n) {
      if (auto me = weak.lock()) ((*me).*h)(n);
    }));
  }
}

bool LMAudioesAutoPlayer::close() {
  // Stopping comes first, while the observers are still attached, so what the player posts during
  // its stop can still be handled.
  stop();
  observations_.clear();
  return true;
}

//----- switches

void LMAudioesAutoPlayer::setEnable(bool enable) {
  std::shared_ptr<LMDocument> d = doc();
  // The switch lives in the document's page configuration, not in this object; without a document
  // or a configuration the call has no effect and getEnable() answers false.
  if (std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr) c->setEnableAudioesAutoPlay(enable);
}

bool LMAudioesAutoPlayer::getEnable() const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  return c && c->enableAudioesAutoPlay();
}

void LMAudioesAutoPlayer::setSyncPage(bool sync) {
  std::shared_ptr<LMDocument> d = doc();
  if (std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr)
    c->setEnableAudioesAutoPlayFocusPageSynchronize(sync);
}

bool LMAudioesAutoPlayer::getSyncPage() const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  // When this is on together with getEnable(), playing keeps to the group of pages on screen and
  // turns pages to go on; otherwise links are taken from any later page.
  return c && c->enableAudioesAutoPlayFocusPageSynchronize();
}

//----- searches

std::vector<std::shared_ptr<LMAnnotation>> LMAudioesAutoPlayer::annotationsOf(int pageNo) const {
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMPage> page = d ? d->page(pageNo) : nullptr;
  return page ? page->getAnnotations() : std::vector<std::shared_ptr<LMAnnotation>>{};
}

std::shared_ptr<LMLink> LMAudioesAutoPlayer::audioLink(int pageNo) const {
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (!dp) return nullptr;
  // The search covers the whole group shown with the page. If pages 4 and 5 are shown side by
  // side, asking for 5 looks through 4 first and then 5.
  for (int p = dp->minPageNo(pageNo), last = dp->maxPageNo(pageNo); p <= last; ++p) {
    for (const std::shared_ptr<LMAnnotation> &a : annotationsOf(p)) {
      if (std::shared_ptr<LMLink> l = autoPlayable(a)) return l;
    }
  }
  return nullptr;
}

std::shared_ptr<LMLink> LMAudioesAutoPlayer::firstAudioLink(int pageNo) const {
  std::shared_ptr<LMDocument> d = doc();
  // Unlike audioLink(), this runs from the given page to the end of the document, whatever is on
  // screen.
  if (!d || pageNo < 1) return nullptr;
  for (int p = pageNo, count = d->getPageCount(); p <= count; ++p) {
    for (const std::shared_ptr<LMAnnotation> &a : annotationsOf(p)) {
      if (std::shared_ptr<LMLink> l = autoPlayable(a)) return l;
    }
  }
  return nullptr;
}

std::shared_ptr<LMLink> LMAudioesAutoPlayer::nextAudioLink(const std::shared_ptr<LMLink> &current) const {
  return audioLinkBeside(current, true);
}

std::shared_ptr<LMLink> LMAudioesAutoPlayer::prevAudioLink(const std::shared_ptr<LMLink> &current) const {
  return audioLinkBeside(current, false);
}

std::shared_ptr<LMLink> LMAudioesAutoPlayer::audioLinkBeside(const std::shared_ptr<LMLink> &current,
                                                             bool forward) const {
  // Walks page by page away from the current link and returns the first playable link beyond it,
  // or null at the document's end. Both directions share the loop; they differ in the step, the
  // end and the order within a page.
  std::shared_ptr<LMAnnotation> own = annotationOf(current);
  std::shared_ptr<LMDocument> d = doc();
  if (!own || !d) return nullptr;
  const int pageNo = pageOf(own);
  std::shared_ptr<LMSubtitle> caption = current->selectedSubtitle();
  // The search has a side effect: the caption selection is cleared, so calling it twice may give
  // different results. The caption is kept locally for the rest of the walk.
  current->setSelectedSubtitle(nullptr);
  // A selected caption may lie on a later (earlier) page than the link: the walk starts there.
  const bool captionAhead =
      caption && (forward ? caption->pageNo > pageNo : caption->pageNo > 0 && caption->pageNo < pageNo);
  const int from = captionAhead ? caption->pageNo : pageNo;
  // One past the last page in the chosen direction: for 5 pages, 6 going forward and 0 going back.
  const int end = forward ? d->getPageCount() + 1 : 0;
  const int step = forward ? 1 : -1;
  const std::vector<std::shared_ptr<LMSubtitle>> captions = caption ? current->subtitles() : decltype(captions){};
  // Says whether the walk is beyond the current link. On the page where the walk starts, links
  // count only after the current annotation has been met; before that they lie on the wrong side
  // of it.
  bool passed = false;
  for (int p = from; p != end; p += step) {
    std::vector<std::shared_ptr<LMAnnotation>> all = annotationsOf(p);
    // Reversed so that going back finds the nearest earlier link, not the first one on the page.
    if (!forward) std::reverse(all.begin(), all.end());
    for (const std::shared_ptr<LMAnnotation> &a : all) {
      if (a == own) {
        if (a->autoAudioLink() && a->playable()) passed = true;
        continue;
      }
      if (!passed) continue;
      std::shared_ptr<LMLink> l = autoPlayable(a);
      if (!l) continue;
      // While a caption was selected, a link with the very same list of captions counts as the
      // same reading and is passed over, otherwise it would be heard twice.
      if (caption && l->subtitles() == captions) continue;
      // Links that share a screen reference are treated as one clip. 0 means no reference, so two
      // links with 0 are still different.
      if (l->screenRefNo() == current->screenRefNo() && current->screenRefNo() != 0) continue;
      if (pageOf(a) != pageNo)
        plat::log::printf(plat::LogLevel::Info, "%s autoAudioLink.annotation.pageNo(%d) != pageNo(%d)",
                          forward ? "nextAudioLink" : "prevAudioLink", pageOf(a), pageNo);
      return l;
    }
    // From the second page of the walk on, each annotation is a candidate.
    passed = true;
  }
  return nullptr;
}

//----- playing

void LMAudioesAutoPlayer::postLink(const char *name, const std::shared_ptr<LMLink> &link) const {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || !link) return;
  // The link travels as an untyped shared pointer; a receiver has to ask for it as LMLink, the
  // type it was posted with.
  plat::NotificationCenter::defaultCenter().post(d->postName(name), std::static_pointer_cast<void>(link));
}

bool LMAudioesAutoPlayer::playWithTouchPoint(plat::Point point) {
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  return playWithTouchPoint(point, dp ? dp->currentPageNo() : 1);
}

bool LMAudioesAutoPlayer::playWithTouchPoint(plat::Point point, int pageNo) {
  // A player already followed gets the request itself and no new search is made. The remembered
  // rate is applied after it has started.
  if (std::shared_ptr<LMAudioPlayer> p = player()) {
    const bool playing = p->playWithTouchPoint(point, pageNo);
    if (playing) p->rate(rate_);
    return playing;
  }
  std::shared_ptr<LMLink> l;
  if (getSyncPage() && getEnable()) {
    // In synchronised mode just the group on screen is searched. If it holds nothing playable, a
    // page turn is scheduled and true is returned, since auto play is still under way; with no
    // page left it finishes and returns false.
    l = audioLink(pageNo);
    std::shared_ptr<LMAnnotation> a = annotationOf(l);
    if (!a || !a->playable()) {
      std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
      if (dp && dp->nextPageAble()) {
        schedule("nextPage", emptyGroupDelay, &LMAudioesAutoPlayer::nextPage);
        return true;
      }
      finish(pageNo);
      return false;
    }
  } else {
    l = firstAudioLink(pageNo);
    std::shared_ptr<LMAnnotation> a = annotationOf(l);
    if (!a || !a->playable()) {
      finish(pageNo);
      return false;
    }
    // An earlier delayed step must not run on top of the link requested below.
    cancelPerform();
  }
  // This only asks for the link to be played. player_ stays empty until the started player posts
  // its play notification, so true means requested, not yet sounding.
  postLink(lmnote::kDoNextAutoAudioPlay, l);
  return true;
}

bool LMAudioesAutoPlayer::playWithPageNo(int pageNo, const PlayCompletion &completion) {
  const bool started = playWithTouchPoint(plat::Point{0, 0}, pageNo);
  // The completion is called before this method returns and tells whether playing was requested,
  // not that the page has been heard to its end.
  if (completion) completion(pageNo, started);
  return started;
}

bool LMAudioesAutoPlayer::pause() {
  // A delayed page turn would otherwise go ahead during the pause and start the next clip.
  cancelPerform();
  if (std::shared_ptr<LMAudioPlayer> p = player()) p->pause();
  return true;
}

std::optional<bool> LMAudioesAutoPlayer::resume() {
  std::shared_ptr<LMAudioPlayer> p = player();
  if (getSyncPage() && getEnable()) {
    std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
    // In synchronised mode the paused clip continues only if its page is still in the group shown.
    // With the clip on page 3 and the reader now on page 7, it is stopped and a new search starts
    // on 7.
    if (!p || !dp || !dp->isInCurrentPageNo(getCurrentPageNo())) {
      // The reader has moved: auto play starts again on the group shown.
      if (p) {
        cancelPerform();
        p->stop();
        player_.reset();
      }
      return playWithTouchPoint(plat::Point{0, 0});
    }
  }
  if (!p) return false;
  p->rate(rate_);
  return p->resume();
}

bool LMAudioesAutoPlayer::stop() {
  cancelPerform();
  if (std::shared_ptr<LMAudioPlayer> p = player()) {
    // The page must be read before the player is let go, because getCurrentPageNo() answers 0
    // without one. finish() then switches auto play off and reports that page.
    const int pageNo = getCurrentPageNo();
    p->stop();
    player_.reset();
    finish(pageNo);
  }
  return true;
}

void LMAudioesAutoPlayer::stopForPageChange() {
  cancelPerform();
  if (std::shared_ptr<LMAudioPlayer> p = player()) {
    // Differs from stop() in two ways: the player is let go before it is stopped, so it is no
    // longer the current one while it posts, and finish() is not called here, so this method does
    // not itself switch auto play off.
    player_.reset();
    p->stop();
  }
}

bool LMAudioesAutoPlayer::rate(double r) {
  // Kept for the players to come: each start and resume through this class applies it again.
  rate_ = r;
  if (std::shared_ptr<LMAudioPlayer> p = player()) p->rate(r);
  return true;
}

//----- stepping

bool LMAudioesAutoPlayer::nextLink(const std::shared_ptr<LMLink> &ended) {
  // Called when a clip has ended and also by next(). The result says whether auto play goes on,
  // either with a link or with a page turn.
  if (!getEnable()) return false;
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  std::shared_ptr<LMLink> n = nextAudioLink(ended);
  if (n) {
    if (std::shared_ptr<LMAudioPlayer> p = player()) p->stop();
    player_.reset();
    clearSelectBox(annotationOf(ended));
    // If the next link lies in the following page group, the page is turned first and the link
    // itself is not passed on: playCurrent() searches the new group afresh. A link in the same
    // group, or further away, is requested at once.
    if (getSyncPage() && dp && dp->isNextPageNo(pageOf(annotationOf(n)))) {
      schedule("nextPage", pageTurnDelay, &LMAudioesAutoPlayer::nextPage);
    } else {
      cancelPerform();
      postLink(lmnote::kDoNextAutoAudioPlay, n);
    }
    return true;
  }
  // No further link was found. Out of synchronised mode, or on the last page, auto play ends and
  // listeners get the finished state; otherwise the pages go on turning.
  if (!getSyncPage() || !dp || dp->isLastPage()) {
    const int pageNo = pageOf(annotationOf(ended));
    finish(pageNo);
    stateChanged(pageNo, stateFinished);
    return false;
  }
  schedule("nextPage", pageTurnDelay, &LMAudioesAutoPlayer::nextPage);
  return true;
}

bool LMAudioesAutoPlayer::prevLink(const std::shared_ptr<LMLink> &ended) {
  if (!getEnable()) return false;
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  std::shared_ptr<LMLink> p = prevAudioLink(ended);
  if (p) {
    if (std::shared_ptr<LMAudioPlayer> current = player()) current->stop();
    player_.reset();
    clearSelectBox(annotationOf(ended));
    cancelPerform();
    // The previous audio on the group before: turn back first.
    if (getSyncPage() && dp && dp->isNextPageNo(pageOf(annotationOf(p)))) prevPage();
    else postLink(lmnote::kDoPrevAutoAudioPlay, p);
    return true;
  }
  // Running out at the front does not end auto play: finish() is not called and the current clip
  // is left alone.
  if (!getSyncPage() || !dp || dp->isFirstPage()) return false;
  cancelPerform();
  prevPage();
  return true;
}

bool LMAudioesAutoPlayer::next() {
  std::shared_ptr<LMAudioPlayer> p = player();
  // The player may take the step itself by moving to another caption. Only when it declines does
  // the step go to the next link, and with no player at all the page is turned.
  if (p && p->nextStep()) return true;
  if (p) return nextLink(p->link());
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (!getSyncPage() || !dp || dp->isLastPage()) return false;
  cancelPerform();
  nextPage();
  return true;
}

bool LMAudioesAutoPlayer::prev() {
  std::shared_ptr<LMAudioPlayer> p = player();
  // The same order as next(): caption, then link, then page.
  if (p && p->prevStep()) return true;
  if (p) return prevLink(p->link());
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (!getSyncPage() || !dp || dp->isFirstPage()) return false;
  cancelPerform();
  prevPage();
  return true;
}

//----- delayed steps

void LMAudioesAutoPlayer::schedule(const char *selector, double delay, void (LMAudioesAutoPlayer::*step)()) {
  // Cancelling first keeps the rule of a single pending step, so two page turns cannot follow each
  // other by accident.
  cancelPerform();
  std::weak_ptr<LMAudioesAutoPlayer> weak = weak_from_this();
  // The object is passed as the target so that cancelAll(this) finds the step again, while the
  // step itself holds a weak reference.
  plat::Performer::shared().perform(shared_from_this(), selector, {}, delay, [weak, step] {
    if (auto me = weak.lock()) ((*me).*step)();
  });
}

void LMAudioesAutoPlayer::cancelPerform() { plat::Performer::shared().cancelAll(this); }

void LMAudioesAutoPlayer::nextPage() {
  // Let go before the turn, so that the old player is not taken for the current one on the new
  // page.
  player_.reset();
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (!dp) return;
  std::weak_ptr<LMAudioesAutoPlayer> weak = weak_from_this();
  // The completion may come later, when auto play has been switched off or destroyed, so both are
  // checked again. Code 0 is the one that lets playing continue after a further delay.
  dp->nextPage([weak](int code) {
    std::shared_ptr<LMAudioesAutoPlayer> me = weak.lock();
    // A busy page turn schedules nothing: auto play rests.
    if (me && code == 0 && me->getEnable())
      me->schedule("playCurrent", pageTurnDelay, &LMAudioesAutoPlayer::playCurrent);
  });
}

void LMAudioesAutoPlayer::prevPage() {
  // Same course as nextPage(), in the other direction: the old player is let go, and playCurrent()
  // follows the turn after the delay.
  player_.reset();
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (!dp) return;
  std::weak_ptr<LMAudioesAutoPlayer> weak = weak_from_this();
  dp->prevPage([weak](int code) {
    std::shared_ptr<LMAudioesAutoPlayer> me = weak.lock();
    if (me && code == 0 && me->getEnable())
      me->schedule("playCurrent", pageTurnDelay, &LMAudioesAutoPlayer::playCurrent);
  });
}

void LMAudioesAutoPlayer::playCurrent() {
  // With a player still set, playWithTouchPoint() would replay that one and not search the page
  // now shown.
  player_.reset();
  playWithTouchPoint(plat::Point{0, 0});
}

void LMAudioesAutoPlayer::finish(int pageNo) {
  // Auto play switches itself off through the façade, which remembers it.
  SwitchOff off;
  {
    // The lock covers just the copying of the hook. The hook is called after it is released, so a
    // hook that calls setSwitchOff() does not deadlock.
    std::lock_guard<std::mutex> hold(switchOffLock());
    off = switchOffHook();
  }
  // If no hook is set, or the hook returns false, the switch is turned off directly in the
  // configuration.
  if (!off || !off(rootPlayer())) setEnable(false);
  // The listener is held weakly, so whoever registered it must keep it alive; an expired or empty
  // one is skipped.
  if (std::shared_ptr<AudioPlayFinished> b = audioPlayFinished_.lock(); b && *b) (*b)(pageNo);
  std::shared_ptr<LMDocumentPlayer> dp = docPlayer();
  if (std::shared_ptr<LMScrollView> s = dp ? dp->scrollView() : nullptr) s->needDispalyPresenter();
}

//----- queries

std::optional<bool> LMAudioesAutoPlayer::isPlaying() const {
  std::shared_ptr<LMAudioPlayer> p = player();
  return p && p->isPlaying().value_or(false);
}

std::optional<bool> LMAudioesAutoPlayer::isPause() const {
  std::shared_ptr<LMAudioPlayer> p = player();
  return p && p->isPause().value_or(false);
}

int LMAudioesAutoPlayer::getPlayState() const {
  std::shared_ptr<LMAudioPlayer> p = player();
  if (!loaded_ || !p) return stateStopped;
  // Playing is asked before paused. A player that is neither, such as one that has not started,
  // counts as stopped.
  if (p->isPlaying().value_or(false)) return statePlaying;
  if (p->isPause().value_or(false)) return statePaused;
  return stateStopped;
}

int LMAudioesAutoPlayer::getCurrentPageNo() const {
  std::shared_ptr<LMAudioPlayer> p = player();
  if (!p) return 0;
  // The caption being read decides the page, since it may lie on a different page from its link.
  if (std::shared_ptr<LMSubtitle> s = p->selectedSubtitle()) return s->pageNo;
  return pageOf(annotationOf(p->link()));
}

std::shared_ptr<UIView> LMAudioesAutoPlayer::getPlayView() {
  std::shared_ptr<LMAudioPlayer> p = player();
  return p ? p->getPlayView() : nullptr;
}

//----- following the link players

bool LMAudioesAutoPlayer::follows(const std::shared_ptr<LMLink> &link) const {
  std::shared_ptr<LMAnnotation> a = annotationOf(link);
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = doc();
  // Accepts links of this document alone and leaves out background music, which would otherwise be
  // taken for the clip in turn. The page test comes first, and a page implies an annotation, so
  // the last test does not meet null.
  return page && d && page->doc() == d && !a->isBGM();
}

void LMAudioesAutoPlayer::stateChanged(int pageNo, int state) const {
  if (std::shared_ptr<AudioStateChanged> b = audioStateChanged_.lock(); b && *b) (*b)(pageNo, state);
}

void LMAudioesAutoPlayer::AudioPlay(const plat::Notification &n) {
  // Only audio link players post it, with themselves as object.
  std::shared_ptr<LMAudioPlayer> p = n.objectAs<LMAudioPlayer>();
  std::shared_ptr<LMLink> l = p ? p->link() : nullptr;
  if (!follows(l)) return;
  // From here on pause, resume, rate and stop act on this player. A clip the reader started by
  // hand is adopted in the same way, as the enable switch is not consulted.
  player_ = p;
  stateChanged(pageOf(annotationOf(l)), statePlaying);
}

void LMAudioesAutoPlayer::AudioResume(const plat::Notification &n) {
  // The object here is the link, unlike in AudioPlay(), where it is the player; the player already
  // followed is kept.
  std::shared_ptr<LMLink> l = n.objectAs<LMLink>();
  if (follows(l)) stateChanged(pageOf(annotationOf(l)), statePlaying);
}

void LMAudioesAutoPlayer::AudioPause(const plat::Notification &n) {
  std::shared_ptr<LMLink> l = n.objectAs<LMLink>();
  if (follows(l)) stateChanged(pageOf(annotationOf(l)), statePaused);
}

void LMAudioesAutoPlayer::AudioStop(const plat::Notification &n) {
  std::shared_ptr<LMLink> l = n.objectAs<LMLink>();
  if (!follows(l)) return;
  // Cleared before the listener is told, so that a listener asking getPlayState() gets stopped, in
  // agreement with the state it receives.
  player_.reset();
  stateChanged(pageOf(annotationOf(l)), stateStopped);
  clearSelectBox(annotationOf(l));
}

void LMAudioesAutoPlayer::AudioFinished(const plat::Notification &n) {
  std::shared_ptr<LMLink> l = n.objectAs<LMLink>();
  // This keeps the chain going: the ended link is where the search for the next one starts.
  // nextLink() returns at once when auto play is off, so a single clip then simply ends.
  if (follows(l)) nextLink(l);
}
