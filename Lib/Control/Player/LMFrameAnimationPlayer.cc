/*
 * Plays a frame animation for a link, from loading its document to taking its screen down. Loading
 * fills doc_, playing builds view_ on it, and loadScreen places that view by the link's mode. The
 * view reports its end through animaitonDidFinished, which goes through close() to the same stop()
 * a caller uses. There the player's place among its siblings is restored, the screen removed and
 * the dismissal posted. pause, resume and stop return false while view_ is null. ended_ keeps one
 * play from ending twice, and index_ holds the sibling position to return to.
 */
#include "Lib/Control/Player/LMFrameAnimationPlayer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

constexpr unsigned frameEveryResizing = 255;
constexpr unsigned frameFlexibleSize = plat::View::flexibleWidth | plat::View::flexibleHeight;
constexpr double frameScreenNoteDelay = 0.01;

// "LoadedScreen" or "UnloadedScreen" 10 ms later, with the decorator's view.
void framePostScreenNote(const char *name, const std::shared_ptr<LMDecorator> &decorator) {
  // Held weakly, so the delay does not keep the decorator alive. If it is gone by then, the note
  // is still posted, with a null object.
  std::weak_ptr<LMDecorator> weak = decorator;
  // Copied into a string because the block runs after this call has returned.
  std::string n = name;
  plat::Dispatch::main()->asyncAfter(frameScreenNoteDelay, [weak, n] {
    std::shared_ptr<LMDecorator> d = weak.lock();
    std::shared_ptr<LMAnnotationView> v = d ? d->view() : nullptr;
    plat::NotificationCenter::defaultCenter().post(n, std::static_pointer_cast<void>(v));
  });
}

} // namespace

std::shared_ptr<LMFrameAnimationPlayer>
LMFrameAnimationPlayer::initWithPath(const std::string &path, const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  return lmplayerhost::playerWithFile<LMFrameAnimationPlayer>(path, rootPlayer);
}

std::shared_ptr<LMFrameAnimationPlayer>
LMFrameAnimationPlayer::initWithData(const std::string &bytes, const std::string &path,
                                     const std::shared_ptr<lumPDFPlayer> &root) {
  return lmplayerhost::playerWithBytes<LMFrameAnimationPlayer>(bytes, path, root);
}

// Released: the screen goes with the player.
LMFrameAnimationPlayer::~LMFrameAnimationPlayer() { lmplayerhost::releaseAnimationScreen(view_, backgroundView_); }

//----- loading

void LMFrameAnimationPlayer::dropView() {
  if (!view_) return;
  // The delegate goes first, so stopping the old view cannot report an end to a player that is
  // about to load something new.
  view_->setDelegate(nullptr);
  view_->stop();
  lmview::removeViewLater(view_);
  // makeView returns early while view_ is set, so it must be empty for the next play to build a
  // view on the new document.
  view_.reset();
}

void LMFrameAnimationPlayer::load(const std::string &path) {
  dropView();
  // The document is kept even if opening fails. isLoaded() is then true although nothing can be
  // played, which is why playWithTouchPoint checks isOpened() and the page count itself.
  doc_ = std::make_shared<LMFrameAnimationDocument>();
  doc_->setPath(path);
  doc_->open(path, password());
  if (!doc_->isOpened()) plat::log::warning("frame animation not opened: " + path);
}

void LMFrameAnimationPlayer::loadDataPath(const std::string &bytes, const std::string &path) {
  dropView();
  doc_ = std::make_shared<LMFrameAnimationDocument>();
  doc_->setPath(path);
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot counts only after the last slash: "a/clip.zip" gives "zip", while "a.b/clip" has its dot
  // in the folder name and gives an empty extension.
  doc_->setPathExtension(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot + 1)
                                                                                                 : std::string());
  doc_->openWithDataPassword(std::make_shared<const std::string>(bytes), password());
  if (!doc_->isOpened()) plat::log::warning("frame animation not opened from bytes: " + path);
}

void LMFrameAnimationPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

//----- playing

void LMFrameAnimationPlayer::makeView() {
  if (view_) return;
  std::shared_ptr<LMLink> l = link();
  // A count of -1 means the frame list named none, so the link's count is filled in, or 0 without
  // a link. This has to happen before the view is made on the document.
  if (doc_ && doc_->repeatCount() == -1) doc_->setRepeatCount(l ? l->repeatCount() : 0);
  view_ = LMAnimationView::initWithDocument(doc_);
  view_->setDelegate(shared_from_this());
  view_->rate(rate_);
}

bool LMFrameAnimationPlayer::playWithTouchPoint(plat::Point, int) {
  // Must come before the checks below: their failure path calls animaitonDidFinished, which does
  // nothing while ended_ is still true from an earlier play.
  ended_ = false;
  // Made from the link's name as the PDF gives it: the registry loads the
  // file the name resolves to.
  if ((!doc_ || !doc_->isOpened() || doc_->getPageCount() <= 0) && !view_ && link()) load();
  // The view is made before the document is checked, because stop() posts the dismissal only when
  // there is a view. A failed play thus ends with the same notifications as a finished one.
  makeView();
  if (!doc_ || !doc_->isOpened() || doc_->getPageCount() <= 0) {
    plat::log::warning("frame animation has no frames to play");
    animaitonDidFinished();
    return false;
  }
  loadScreen();
  view_->play();
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  return true;
}

// Puts the view on screen without calling play() and without resetting ended_.
void LMFrameAnimationPlayer::popup() {
  makeView();
  loadScreen();
}

bool LMFrameAnimationPlayer::pause() {
  if (!view_) return false;
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePaused);
  view_->pause();
  return true;
}

std::optional<bool> LMFrameAnimationPlayer::resume() {
  if (!view_) return false;
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  view_->resume();
  return true;
}

bool LMFrameAnimationPlayer::stop() {
  if (!view_) return false;
  // Observers of the dismissal may drop their references to the player; this one keeps it valid
  // until the call returns.
  std::shared_ptr<LMFrameAnimationPlayer> self = shared_from_this(); // outlives the notification
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  view_->stop();
  // The sibling order is restored while the view still exists; unloadScreen may reset view_ right
  // after.
  restoreView();
  unloadScreen();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

bool LMFrameAnimationPlayer::close() { return stop(); }

bool LMFrameAnimationPlayer::finish() {
  // Ends the play only if the view is on screen. In other cases nothing happens, and the result is
  // true all the same.
  if (view_ && view_->superview()) animaitonDidFinished();
  return true;
}

bool LMFrameAnimationPlayer::rate(double r) {
  // Zero, negative, infinite and NaN rates are ignored and the last good rate is applied again.
  // For example, 2.0 followed by 0 leaves 2.0.
  if (r > 0 && std::isfinite(r)) rate_ = r;
  if (view_) view_->rate(rate_);
  return true;
}

bool LMFrameAnimationPlayer::initialState() {
  // stop() sets the state to stopped when there is a view, so the initial state has to be set
  // after it.
  stop();
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  return true;
}

void LMFrameAnimationPlayer::animaitonDidFinished() {
  if (ended_) return;
  // Set before anything else runs, since close() stops the view and an end reported from there
  // would otherwise enter this method again.
  ended_ = true;
  std::shared_ptr<LMFrameAnimationPlayer> self = shared_from_this();
  // stop() calls restoreView() once more, but after a completed restore index_ is notFound and the
  // second call returns at once.
  restoreView();
  close();
  std::shared_ptr<LMLink> l = link();
  if (std::shared_ptr<LMDocument> d = lmplayerhost::linkDocument(l))
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPlayDidFinished),
                                                   std::static_pointer_cast<void>(l));
  // Removal from the registry waits for a later turn of the main queue, so the player is not
  // dropped while its own methods are running. The weak reference lets it go earlier if nobody
  // else holds it.
  std::weak_ptr<LMFrameAnimationPlayer> weak = self;
  plat::Dispatch::main()->async([weak] {
    if (std::shared_ptr<LMFrameAnimationPlayer> p = weak.lock()) LMPlayerManager::share()->removePlayer(p);
  });
}

//----- queries

std::optional<bool> LMFrameAnimationPlayer::isPlaying() const { return view_ && view_->isPlaying(); }
// Without a view the player counts as paused, while isPlaying() answers false.
std::optional<bool> LMFrameAnimationPlayer::isPause() const { return !view_ || view_->isPause(); }
// Can still give -1 for a list without a count until makeView has filled in the link's.
int LMFrameAnimationPlayer::repeatCount() const { return doc_ ? int(doc_->repeatCount()) : 0; }

//----- screens

plat::View *LMFrameAnimationPlayer::rootView(plat::View *view) {
  while (view && view->superview()) view = view->superview();
  // A null argument skips the loop and comes back as null.
  return view;
}

bool LMFrameAnimationPlayer::loadScreen() {
  // Only scheduled here: the note goes out after the delay, and it is sent even if adding the
  // screen throws.
  framePostScreenNote(lmnote::kLoadedScreen, decorator());
  try {
    lmplayerhost::addScreenByMode(
        link(), [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); });
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMFrameAnimationPlayer = %s", e.what());
  }
  // A failure to add the screen is logged, not returned, so callers cannot learn of it from the
  // result.
  return true;
}

bool LMFrameAnimationPlayer::unloadScreen() {
  // Cleared before the takedown so that the view's removal cannot be reported as an end of play.
  if (view_) view_->setDelegate(nullptr);
  if (!lmplayerhost::takeDownScreen(view_, backgroundView_, link())) return false;
  view_.reset();
  framePostScreenNote(lmnote::kUnloadedScreen, decorator());
  return true;
}

void LMFrameAnimationPlayer::addView() {
  std::shared_ptr<UIView> own = superview();
  // A view still sitting in another parent is taken out first, so that the next step can attach it
  // to the player's own superview.
  if (view_ && view_->superview() && view_->superview() != own.get()) view_->removeFromSuperview();
  if (view_ && !view_->superview() && own) {
    view_->setFrame(own->bounds());
    own->addSubview(view_);
    std::shared_ptr<LMLink> l = link();
    if (l && l->screenColor()) view_->setBackgroundColor(*l->screenColor());
  }
  frontView();
}

void LMFrameAnimationPlayer::frontView() {
  // The view tree is changed on the main thread only. The repeated call holds the player weakly
  // and does nothing if it has gone.
  if (!plat::onMainThread()) {
    std::weak_ptr<LMFrameAnimationPlayer> weak = shared_from_this();
    plat::Dispatch::main()->async([weak] {
      if (auto p = weak.lock()) p->frontView();
    });
    return;
  }
  std::shared_ptr<UIView> own = superview();
  plat::View *page = own ? own->superview() : nullptr;
  if (!page) return;
  const auto &siblings = page->subviews();
  const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto &v) { return v.get() == own.get(); });
  if (at == siblings.end()) return;
  // Stored before the move, because adding the view again changes the sibling list and makes the
  // iterator useless.
  index_ = std::uint64_t(at - siblings.begin());
  page->addSubview(own);
}

void LMFrameAnimationPlayer::restoreView() {
  // notFound means frontView has moved nothing since the last restore, so repeated calls are
  // harmless.
  if (index_ == notFound) return;
  std::shared_ptr<LMLink> l = link();
  // Siblings are reordered for this mode alone; for other modes the position is just forgotten.
  if (l && l->screenMode() == 3) {
    std::shared_ptr<UIView> own = superview();
    plat::View *page = own ? own->superview() : nullptr;
    if (own && page) {
      if (!plat::onMainThread()) {
        std::weak_ptr<LMFrameAnimationPlayer> weak = shared_from_this();
        plat::Dispatch::main()->async([weak] {
          if (auto p = weak.lock()) p->restoreView();
        });
        // Leaves index_ untouched, since the call queued for the main thread still needs it.
        return;
      }
      const std::size_t at = std::size_t(index_);
      std::shared_ptr<plat::View> held = own;
      own->removeFromSuperview();
      const auto &siblings = page->subviews();
      // With the view out of the list, the old index names the sibling that used to follow it.
      // From [a, own, c, d], frontView stored 1 and made [a, c, d, own]; removal gives [a, c, d],
      // and inserting below c restores the order. An index past the end means the view was last,
      // so it is appended.
      if (at < siblings.size()) page->addSubview(held, plat::View::Position::Below, siblings[at].get());
      else page->addSubview(held);
    }
  }
  index_ = notFound;
}

void LMFrameAnimationPlayer::addFullView() {
  // A view that already has a parent is left where it is, so a repeated call does not add a second
  // background.
  if (!view_ || view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  view_->setAutoresizingMask(frameFlexibleSize);
  backgroundView_ = lmplayerhost::addFullScreen(*root, view_, frameEveryResizing, shared_from_this());
  lmplayerhost::applyScreenColor(*view_, link());
  lmplayerhost::postPopuped(shared_from_this());
}

void LMFrameAnimationPlayer::addFloatView() {
  if (!view_ || view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  view_->setAutoresizingMask(frameFlexibleSize);
  // Opened before its first page is asked for, as that page's size is passed on for the floating
  // screen. If there is no first page, an empty size is passed.
  if (doc_) doc_->open();
  std::shared_ptr<LMPage> first = doc_ ? doc_->page(1) : nullptr;
  backgroundView_ = lmplayerhost::addFramesFloatScreen(*root, first ? first->getBounds().size : plat::Size{}, view_,
                                                       frameEveryResizing, pageConfig(), shared_from_this(), link());
}
