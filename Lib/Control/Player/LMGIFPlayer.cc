/*
 * Plays an animated image for a link. A load opens the file or bytes as a document and, if that
 * worked, already makes the view and puts it on the screen that fits the link's mode; playing
 * reuses that view, or builds a new one over the same document after a stop. Ending runs through
 * one teardown: the view's own end and finish() both close the player, announce it and queue its
 * removal from the registry. View work belongs to the main thread, so a load elsewhere posts that
 * part to the main loop.
 */
#include "Lib/Control/Player/LMGIFPlayer.h"

#include <algorithm>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMGIFAnimationView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

constexpr unsigned gifBackdropResizing = 255;
constexpr unsigned gifFloatResizing = 18;

} // namespace

bool LMGIFPlayer::isAnimation(const std::string &path, const std::string *bytes) {
  return LMGIFDocument::isAnimationData(path, bytes ? std::make_shared<const std::string>(*bytes) : nullptr);
}

std::shared_ptr<LMGIFPlayer> LMGIFPlayer::initWithPath(const std::string &path,
                                                       const std::shared_ptr<lumPDFPlayer> &root) {
  return lmplayerhost::playerWithFile<LMGIFPlayer>(path, root);
}

std::shared_ptr<LMGIFPlayer> LMGIFPlayer::initWithData(const std::string &bytes, const std::string &path,
                                                       const std::shared_ptr<lumPDFPlayer> &root) {
  return lmplayerhost::playerWithBytes<LMGIFPlayer>(bytes, path, root);
}

LMGIFPlayer::~LMGIFPlayer() { lmplayerhost::releaseAnimationScreen(view_, backgroundView_); }

//----- loading

void LMGIFPlayer::load(const std::string &path) {
  // The old view's delegate is cleared before the view goes, so a late finish from it cannot end a
  // player that by now holds a new document.
  if (view_) {
    view_->setDelegate(nullptr);
    lmview::removeViewLater(view_);
    view_.reset();
  }
  auto d = std::make_shared<LMGIFDocument>();
  d->open(path, password());
  takeDocument(std::move(d));
}

void LMGIFPlayer::loadDataPath(const std::string &bytes, const std::string &path) {
  if (view_) {
    view_->setDelegate(nullptr);
    view_->removeFromSuperview();
    view_.reset();
  }
  auto d = std::make_shared<LMGIFDocument>();
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot counts only after the last slash: "dir/pic.gif" gives "gif", while "a.b/pic" has its dot
  // at 1 and its slash at 3 and sets no extension. It is set before the bytes are opened.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    d->setPathExtension(path.substr(dot + 1));
  d->openWithDataPassword(std::make_shared<const std::string>(bytes), password());
  takeDocument(std::move(d));
}

void LMGIFPlayer::takeDocument(std::shared_ptr<LMGIFDocument> d) {
  // Kept even when the image did not open, so isLoaded() can be true for a broken image; code that
  // needs frames must ask isOpened() as well.
  doc_ = std::move(d);
  // An image that did not open gets no screen: play ends it.
  if (!doc_->isOpened()) return;
  if (plat::MainLoop::main().isMainThread()) {
    makeView();
    loadScreen();
    return;
  }
  std::weak_ptr<LMGIFPlayer> weak = weak_from_this();
  // The weak pointer lets the player die while this waits. The view_ test skips the work if a play
  // has built the view in the meantime, which would otherwise be replaced while still on screen.
  plat::MainLoop::main().post([weak] {
    if (auto me = weak.lock(); me && !me->view_) {
      me->makeView();
      me->loadScreen();
    }
  });
}

void LMGIFPlayer::makeView() {
  view_ = LMGIFAnimationView::initWithDocument(doc_);
  // The view's finish timer ends the player.
  view_->setDelegate(shared_from_this());
  view_->setPlayer(shared_from_this());
}

void LMGIFPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

//----- playing

void LMGIFPlayer::setState(long state) {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(state);
}

bool LMGIFPlayer::playWithTouchPoint(plat::Point, int) {
  // Made before its link was known, the image may have been looked for
  // under the link's bare name: the registry loads it from the link's file.
  if ((!doc_ || !doc_->isOpened()) && link()) load();
  // Still no image after the second try: the player ends as if it had played through, so listeners
  // get the finish notice and the registry lets it go.
  if (!doc_ || !doc_->isOpened()) {
    animaitonDidFinished();
    return false;
  }
  const long n = doc_->repeatCount();
  if (view_) {
    // A view that exists but hangs nowhere gets its screen again; one already on screen is left in
    // place.
    if (!view_->superview()) loadScreen();
  } else {
    makeView();
    loadScreen();
  }
  view_->setAnimationRepeatCount(n);
  view_->play();
  if (std::shared_ptr<LMAnnotationView> v = lmplayerhost::annotationViewOf(link())) v->clearImageLayer();
  setState(LMPlayStatePlaying);
  return true;
}

bool LMGIFPlayer::pause() {
  if (!view_) return false;
  setState(LMPlayStatePaused);
  view_->pause();
  return true;
}

std::optional<bool> LMGIFPlayer::resume() {
  if (!view_) return false;
  setState(LMPlayStatePlaying);
  view_->resume();
  return true;
}

bool LMGIFPlayer::stop() {
  // Without a view there is nothing to dismiss, so a second stop after a completed teardown posts
  // no second notice.
  if (!view_) return true;
  std::shared_ptr<LMGIFPlayer> self = shared_from_this(); // outlives the notification
  setState(LMPlayStateStopped);
  // Must come before unloadScreen(), which can reset view_.
  view_->stop();
  unloadScreen();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

bool LMGIFPlayer::finish() {
  animaitonDidFinished();
  return true;
}

bool LMGIFPlayer::rate(double r) {
  // Off the main thread or without a view the rate is dropped, and the answer is still true.
  if (plat::MainLoop::main().isMainThread() && view_) view_->rate(r);
  return true;
}

std::optional<bool> LMGIFPlayer::isPlaying() const { return view_ && view_->isPlaying(); }
std::optional<bool> LMGIFPlayer::isPause() const { return view_ && view_->isPause(); }
// The document counts in long and this interface in int, so a count of 3000000000 is reported as
// 2147483647. Playing hands the view the uncapped number.
int LMGIFPlayer::repeatCount() const { return doc_ ? int(std::min<long>(doc_->repeatCount(), 2147483647)) : 0; }
std::shared_ptr<UIView> LMGIFPlayer::getPlayView() { return view_; }

void LMGIFPlayer::animaitonDidFinished() {
  std::shared_ptr<LMGIFPlayer> self = shared_from_this();
  // Closing comes first, so listeners hear of the dismissal before the finish, and the screen is
  // already being taken down by then.
  close();
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  // The finish notice is named per document, which is found through link, annotation and page; if
  // one of them is missing, no finish notice is posted.
  if (std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr)
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPlayDidFinished),
                                                   std::static_pointer_cast<void>(l));
  std::weak_ptr<LMGIFPlayer> weak = self;
  // The removal waits for the next turn of the main loop because this may be running inside a
  // callback of the view, which the player owns.
  plat::MainLoop::main().post([weak] {
    if (auto me = weak.lock()) LMPlayerManager::share()->removePlayer(me);
  });
}

//----- screens

void LMGIFPlayer::postScreenNotice(const char *name) {
  std::shared_ptr<LMDecorator> d = decorator();
  std::weak_ptr<plat::View> object;
  // The decorator's view is held weakly during the delay; if it is gone by then, the notice goes
  // out with a null object.
  if (d) object = d->view();
  std::string n = name;
  plat::MainLoop::main().postAfter(screenNoticeDelay, [n, object] {
    plat::NotificationCenter::defaultCenter().post(n, std::static_pointer_cast<void>(object.lock()));
  });
}

bool LMGIFPlayer::loadScreen() {
  std::shared_ptr<LMLink> l = link();
  if (!l) return true;
  // Queued ahead of the adding, yet on the main thread it arrives afterwards, since the loop
  // cannot deliver it until this call returns.
  postScreenNotice(lmnote::kLoadedScreen);
  lmplayerhost::addScreenByMode(
      l, [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); });
  return true;
}

bool LMGIFPlayer::unloadScreen() {
  if (view_) view_->setDelegate(nullptr);
  // When the helper reports false, view_ stays and no unload notice is posted.
  if (!lmplayerhost::takeDownScreen(view_, backgroundView_, link())) return true;
  view_.reset();
  postScreenNotice(lmnote::kUnloadedScreen);
  return true;
}

void LMGIFPlayer::addView() {
  std::shared_ptr<UIView> owner = superview();
  if (!view_) return;
  // A view under another parent is detached first, even if there is no owner to take it; a view
  // already under the owner keeps its frame and colour.
  if (view_->superview() && view_->superview() != owner.get()) view_->removeFromSuperview();
  if (view_->superview() || !owner) return;
  owner->addSubview(view_);
  view_->setFrame(owner->bounds());
  std::shared_ptr<LMLink> l = link();
  if (l && l->screenColor()) view_->setBackgroundColor(*l->screenColor());
}

void LMGIFPlayer::addFloatView() {
  if (!view_ || view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  view_->setAutoresizingMask(gifFloatResizing);
  std::shared_ptr<LMPage> first = doc_ ? doc_->page(1) : nullptr;
  // backgroundView_ is weak, so isPopup() turns false by itself once the backdrop is destroyed.
  backgroundView_ = lmplayerhost::addFramesFloatScreen(*root, first ? first->getBounds().size : plat::Size{}, view_,
                                                       gifBackdropResizing, pageConfig(), shared_from_this(), link());
}

void LMGIFPlayer::addFullView() {
  if (!view_ || view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  backgroundView_ = lmplayerhost::addFullScreen(*root, view_, gifBackdropResizing, shared_from_this());
  lmplayerhost::applyScreenColor(*view_, link());
  lmplayerhost::postPopuped(shared_from_this());
}
