/*
 * Plays one link's video through a playback controller and puts its view into the annotation, a
 * floating box or full screen. A play loads the controller if there is none, shows the screen,
 * then starts or resumes. The controller reports its end to mediaDidFinishPlaying, which either
 * schedules another play or closes the player. stop undoes all of this and drops the controller,
 * so the next play loads a new one. video_ is the state most methods test first: it is null before
 * loading and after stop.
 */
#include "Lib/Control/Player/LMVideoPlayer.h"

#include <algorithm>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerViewController.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/media/MediaAsset.h"

namespace {

constexpr unsigned videoBackdropResizing = 255;
constexpr unsigned videoFloatResizing = 18;

// The size of the video's frame at one second; none when it cannot be read.
plat::Size videoFrameSize(const std::string &path) {
  std::shared_ptr<plat::MediaAsset> asset = plat::MediaAsset::load(plat::MediaSource::fromURL(path));
  plat::ImageRef frame = asset ? asset->frameAt(1.0) : nullptr;
  return frame ? frame->size() : plat::Size{};
}

} // namespace

std::shared_ptr<LMVideoPlayer> LMVideoPlayer::initWithPath(const std::string &path,
                                                           const std::shared_ptr<lumPDFPlayer> &root) {
  auto p = std::make_shared<LMVideoPlayer>();
  p->setRootPlayer(root);
  // The controller is made once the link is known (the registry's load).
  p->path_ = path;
  return p;
}

LMVideoPlayer::~LMVideoPlayer() {
  // The delegate goes first: an end reported from stop or dismissFullScreen would enter
  // mediaDidFinishPlaying, whose shared_from_this cannot work during destruction.
  if (video_) {
    video_->setDelegate(nullptr);
    video_->setObject(nullptr);
    video_->stop();
    video_->dismissFullScreen();
  }
  SyncRemoveView(backgroundView_.lock());
}

std::shared_ptr<UIView> LMVideoPlayer::controllerView() const {
  return video_ ? video_->view().value_or(nullptr) : nullptr;
}

void LMVideoPlayer::setState(long state) {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(state);
}

void LMVideoPlayer::postForDocument(const char *name) {
  // A link that has lost its annotation, page or document posts nothing. The name is made by the
  // document, and the link is the notification's object.
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  if (std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr)
    plat::NotificationCenter::defaultCenter().post(d->postName(name), std::static_pointer_cast<void>(l));
}

//----- loading

void LMVideoPlayer::load(const std::string &path) {
  // A second call keeps the controller already made, so a new path takes effect only after stop
  // has dropped the old one.
  if (!plat::mainThreadCall() || video_) return;
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMPageConfig> c = pageConfig();
  std::shared_ptr<LMUserPlayControl> host = c ? c->userPlayControl() : nullptr;
  if (host && host->respondsToPlaybackController())
    video_ = host->playbackController(lmplayerhost::makeControlParam(*this, l, path, std::string()));
  // Also reached when the host offers a controller but returns null.
  if (!video_) video_ = LMPlayerViewController::initWithPath(path);
  std::shared_ptr<LMVideoPlayer> self = shared_from_this();
  video_->setHandler(self);
  UpdateFixedFloatControllerForEmbedMediaView(l, video_, self);
  view_ = controllerView();
  video_->setDelegate(self);
  video_->setObject(self);
  path_ = path;
  // The observer listens only to notifications posted with this player as their object. It holds
  // the player weakly, so the registration does not keep it alive.
  std::weak_ptr<LMVideoPlayer> weak = self;
  dismissed_ = plat::NotificationCenter::defaultCenter().addObserver(
      lmnote::kPlayerViewDismissed, static_cast<const void *>(this), [weak](const plat::Notification &) {
        if (auto me = weak.lock()) me->playerViewDismissed();
      });
}

void LMVideoPlayer::loadDataPath(const std::string &, const std::string &) {
  plat::log::printf(plat::LogLevel::Error, "video is played from a file only");
}

void LMVideoPlayer::load() {
  // The manager is given this player and the link; callers test video_ again afterwards, because
  // it may still be null.
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

//----- playing

void LMVideoPlayer::countRepeat() {
  std::shared_ptr<LMLink> l = link();
  // Refills the counter only at 0, so a repeat under way keeps its remaining count. With a link
  // count of 3 the ends leave 2, 1 and 0: three plays in all, the last one closing the player.
  if (currentRepeatCount_ == 0 && l && l->repeatCount() != 0) currentRepeatCount_ = l->repeatCount();
}

bool LMVideoPlayer::repeatsLeft() const {
  std::shared_ptr<LMLink> l = link();
  // A link count of 0 means repeating without end, and so does having no link.
  return !l || l->repeatCount() == 0 || currentRepeatCount_ > 0;
}

// Shows the screen without starting playback. A video that is already playing, or whose media
// cannot be loaded, leaves the screen as it is.
void LMVideoPlayer::popup() {
  countRepeat();
  if (!video_) load();
  if (!video_ || video_->isPlaying()) return;
  if (!video_->loaded() && !video_->load()) return;
  loadScreen();
}

bool LMVideoPlayer::playWithTouchPoint(plat::Point, int) {
  countRepeat();
  if (!video_) load();
  if (video_ && video_->isPlaying()) return false;
  if (!video_) return true;
  // Read before load changes it: only media that was loaded before this call can have a pause to
  // resume.
  const bool wasLoaded = video_->loaded();
  if (!wasLoaded && !video_->load()) {
    // A failed load is handled as an end, so the player is closed and observers hear of it instead
    // of waiting for a play that never starts.
    mediaDidFinishPlaying(*video_);
    return false;
  }
  loadScreen();
  if (!video_) return false; // the screen's host ended it
  // A pause at the end of the last play is no pause to resume: a repeat
  // starts again from the (section's) start.
  if (isPause().value_or(false) && wasLoaded && !ended_) video_->resume();
  else video_->play();
  ended_ = false;
  setState(LMPlayStatePlaying);
  return true;
}

bool LMVideoPlayer::pause() {
  if (!video_) return false;
  setState(LMPlayStatePaused);
  video_->pause();
  return true;
}

std::optional<bool> LMVideoPlayer::resume() {
  if (!video_) return false;
  setState(LMPlayStatePlaying);
  video_->resume();
  return true;
}

bool LMVideoPlayer::stop() {
  // Removing the player from the manager may drop the last other reference, and members are still
  // written after that.
  std::shared_ptr<LMVideoPlayer> self = shared_from_this(); // outlives the notifications
  unloadScreen();
  // Done before the test of video_, so a scheduled repeat is dropped even when there is no
  // controller.
  ++replays_; // a repetition on its way is dropped
  if (!video_) return true;
  // From here the controller is used through this local reference, and its delegate is cleared so
  // that stopping it does not come back as a finished play.
  std::shared_ptr<LMPlaybackController> c = video_;
  c->setDelegate(nullptr);
  c->setObject(nullptr);
  if (auto v = std::dynamic_pointer_cast<LMAnnotationView>(superview())) v->restoreView();
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  // Being within the last second counts as having played: a 60 second video stopped after 59
  // seconds is marked, one stopped at 30 is not. Checked before the controller is stopped.
  if (a && a->playOnlyOnce() && !a->oncePlayed() && c->currentTime().value_or(0) > c->duration().value_or(0) - 1.0)
    a->setOncePlayed(true);
  // Dropped before the controller is stopped and leaves full screen, so that a dismissal caused by
  // this is not counted as an end by playerViewDismissed.
  dismissed_ = plat::Observation();
  c->stop();
  setState(LMPlayStateStopped);
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  c->dismissFullScreen();
  video_.reset();
  LMPlayerManager::share()->removePlayer(self);
  // At 0, the next play takes the link's full count again.
  currentRepeatCount_ = 0;
  ended_ = false;
  return true;
}

bool LMVideoPlayer::closeStop() {
  if (video_) video_->dismissFullScreen();
  return stop();
}

// Leaves full screen but keeps the controller, the repeat count and any scheduled repeat, all of
// which closeStop gives up.
bool LMVideoPlayer::closeNoStop() {
  if (video_) video_->dismissFullScreen();
  return true;
}

bool LMVideoPlayer::initialState() {
  // stop sets the stopped state, so the initial state has to be set after it.
  stop();
  setState(LMPlayStateInitial);
  return true;
}

bool LMVideoPlayer::rate(double r) {
  if (video_) video_->rate(r);
  return true;
}

// Both times are 0, not an empty optional, when there is no controller or it cannot tell.
std::optional<double> LMVideoPlayer::duration() const { return video_ ? video_->duration().value_or(0) : 0.0; }
std::optional<double> LMVideoPlayer::currentTime() const { return video_ ? video_->currentTime().value_or(0) : 0.0; }

bool LMVideoPlayer::seekTime(double seconds) {
  if (video_) video_->seekTime(seconds);
  return true;
}

bool LMVideoPlayer::fullScreen() {
  if (video_) video_->fullScreen();
  return true;
}

std::optional<bool> LMVideoPlayer::isPlaying() const { return video_ && video_->isPlaying(); }
std::optional<bool> LMVideoPlayer::isPause() const { return video_ && video_->isPause(); }

std::optional<bool> LMVideoPlayer::hasSectionTime() const {
  std::shared_ptr<LMLink> l = link();
  // The end time alone decides. A link with start 10 and end 0 has no section: startTime then
  // gives 0 and endTime the whole duration.
  return l && l->endTime() > 0;
}

std::optional<double> LMVideoPlayer::startTime() const {
  std::shared_ptr<LMLink> l = link();
  // hasSectionTime is true only when there is a link, so l is not null on that branch.
  return hasSectionTime().value_or(false) ? l->startTime() : 0.0;
}

std::optional<double> LMVideoPlayer::endTime() const {
  std::shared_ptr<LMLink> l = link();
  return hasSectionTime().value_or(false) ? l->endTime() : duration().value_or(0);
}

bool LMVideoPlayer::finish() {
  if (video_) {
    mediaDidFinishPlaying(*video_);
  } else {
    // The end handler needs a controller reference; this temporary one only serves its check for a
    // failed video.
    LMPlayerViewController none;
    mediaDidFinishPlaying(none);
  }
  return true;
}

// The controller's own loop count, not the link's repeatCount that drives the replays here.
int LMVideoPlayer::repeatCount() const { return video_ ? int(video_->numberOfLoops().value_or(0)) : 0; }
std::shared_ptr<UIView> LMVideoPlayer::getPlayView() { return controllerView(); }

std::optional<bool> LMVideoPlayer::isPopup() const {
  return backgroundView_.lock() != nullptr || (video_ && video_->fullScreened());
}

//----- the end

void LMVideoPlayer::replayLater() {
  std::weak_ptr<LMVideoPlayer> weak = weak_from_this();
  // stop changes replays_, which makes this ticket stale: scheduled at 4, the callback finds 5 and
  // does nothing. The weak reference lets the player go away during the delay.
  const unsigned long ticket = replays_;
  plat::MainLoop::main().postAfter(replayDelay, [weak, ticket] {
    if (auto me = weak.lock(); me && me->replays_ == ticket) me->play();
  });
}

void LMVideoPlayer::mediaDidFinishPlaying(LMPlaybackController &controller) {
  // Leaving full screen below reports an end of its own: it is this one.
  if (finishing_) return;
  // Set until the end of the handler, because dismissing or closing below can call back into it.
  // self keeps the object valid for the final reset, after close may have released it from the
  // manager.
  finishing_ = true;
  std::shared_ptr<LMVideoPlayer> self = shared_from_this();
  ended_ = true;
  std::shared_ptr<LMLink> l = link();
  // Counted before repeatsLeft is asked, so the play that just ended is already taken off.
  if (l && l->repeatCount() != 0 && currentRepeatCount_ > 0) --currentRepeatCount_;
  if (l && l->screenMode() == 1 && video_) video_->dismiss();
  // A video that cannot be played ends once, whatever its repeats.
  auto *own = dynamic_cast<LMPlayerViewController *>(&controller);
  if (!(own && own->failed()) && repeatsLeft()) {
    replayLater();
  } else {
    // Closed first, so observers of the notification find the player already stopped.
    close();
    postForDocument(lmnote::kPlayDidFinished);
  }
  finishing_ = false;
}

// Counts a dismissal as the end of a play, with the same repeat rule as mediaDidFinishPlaying.
// When no repeats are left it reports the end and leaves the manager without going through stop,
// so video_ stays set.
void LMVideoPlayer::playerViewDismissed() {
  std::shared_ptr<LMVideoPlayer> self = shared_from_this();
  std::shared_ptr<LMLink> l = link();
  if (l && l->repeatCount() != 0 && currentRepeatCount_ > 0) --currentRepeatCount_;
  if (repeatsLeft()) {
    replayLater();
    return;
  }
  postForDocument(lmnote::kPlayDidFinished);
  dismissed_ = plat::Observation();
  LMPlayerManager::share()->removePlayer(self);
  currentRepeatCount_ = 0;
}

//----- screens

void LMVideoPlayer::postScreenNotice(const char *name, double delay) {
  std::shared_ptr<LMDecorator> d = decorator();
  std::weak_ptr<plat::View> object;
  // The view is held weakly across the delay; if it is gone by then, the notification is still
  // posted, with a null object. The name is copied because the pointer might not last that long.
  if (d) object = d->view();
  std::string n = name;
  plat::MainLoop::main().postAfter(delay, [n, object] {
    plat::NotificationCenter::defaultCenter().post(n, std::static_pointer_cast<void>(object.lock()));
  });
}

bool LMVideoPlayer::loadScreen() {
  // Scheduled before the screen is shown; the delay makes it arrive after this call has returned.
  postScreenNotice(lmnote::kLoadedScreen, loadedNoticeDelay);
  std::shared_ptr<LMPageConfig> c = pageConfig();
  std::shared_ptr<LMUserPlayControl> host = c ? c->userPlayControl() : nullptr;
  // A host that shows the screen itself replaces all three modes below, so view_ and
  // backgroundView_ are not set here.
  if (host && host->respondsToLoadScreen()) {
    host->loadScreen(video_);
    return true;
  }
  lmplayerhost::addScreenByMode(
      link(), [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); });
  return true;
}

bool LMVideoPlayer::unloadScreen() {
  // A false result skips the notice and keeps view_, so observers do not hear of an unload that
  // did not happen.
  if (!lmplayerhost::takeDownScreen(view_.lock(), backgroundView_, link())) return true;
  view_.reset();
  postScreenNotice(lmnote::kUnloadedScreen, unloadedNoticeDelay);
  return true;
}

void LMVideoPlayer::addView() {
  std::shared_ptr<UIView> v = controllerView();
  if (!v) return;
  std::shared_ptr<UIView> owner = superview();
  plat::View *parent = v->superview();
  // A view still sitting in another annotation view is moved to the current owner. Under the owner
  // already, or under some other kind of parent, it stays where it is and the method ends.
  if (parent && parent != owner.get() && dynamic_cast<LMAnnotationView *>(parent)) v->removeFromSuperview();
  if (v->superview()) return;
  v->setFrame(owner ? owner->bounds() : plat::Rect{});
  std::shared_ptr<LMLink> l = link();
  // video_ needs no test: controllerView gives a view only when there is a controller.
  video_->setShowsPlaybackControls(l && l->hasRenditionController());
  // Only the built-in controller gets the tap that closes the player; the callback holds the
  // player weakly.
  if (auto own = std::dynamic_pointer_cast<LMPlayerViewController>(video_)) {
    std::weak_ptr<LMVideoPlayer> weak = weak_from_this();
    own->tapClose(shared_from_this(), [weak] {
      if (auto me = weak.lock()) me->singleTap();
    });
  }
  // Without an owner the view is prepared but not shown, and a later call can still add it.
  if (!owner) return;
  owner->addSubview(v);
  view_ = v;
  if (auto av = std::dynamic_pointer_cast<LMAnnotationView>(owner)) av->frontView();
}

void LMVideoPlayer::addFloatView() {
  std::shared_ptr<UIView> v = controllerView();
  if (!v || v->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  v->setAutoresizingMask(videoFloatResizing);
  // The box is fitted to the video's frame size inside the float area of the root view; an
  // unreadable frame passes an empty size.
  const plat::Rect box = lmplayerhost::fitInArea(lmplayerhost::floatArea(root->bounds()), videoFrameSize(path_));
  backgroundView_ = lmplayerhost::addFloatScreen(*root, box, v, plat::Color::clear(), videoBackdropResizing,
                                                 pageConfig(), shared_from_this());
  view_ = v;
  std::shared_ptr<LMLink> l = link();
  video_->setShowsPlaybackControls(l && l->hasRenditionController());
  lmplayerhost::postPopuped(shared_from_this());
}

void LMVideoPlayer::addFullView() {
  std::shared_ptr<UIView> v = controllerView();
  // A controller without a view can still be presented; one whose view is already placed, or that
  // is full screen already, is left alone.
  if (!video_ || (v && v->superview()) || video_->fullScreened()) return;
  video_->presentFull();
  view_ = v;
  lmplayerhost::postPopuped(shared_from_this());
}
