/*
 * Plays one video file through a platform media player shown in an AVPlayerViewController, whose
 * view sits inside the controller's own view. load() opens the file and hooks up the end and error
 * callbacks, and play() sets start, rate and loop count. A repeating timer refreshes the toolbar
 * or, without one, watches for the end of a timed section. Full screen comes in two ways: the
 * controller's own view moves over the host view, or a second controller sharing the same media
 * player is laid there. The end of playback is reported through the delegate or through the
 * playback object's finish().
 */
#include "Lib/Control/Player/LMPlayerViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Model/Player/LMBasePlaybackView.h"
#include "Lib/Model/Player/LMPlayback.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/media/MediaPlayer.h"

namespace {

constexpr unsigned videoViewResizing = 63;
constexpr unsigned quitResizing = 9;

// Full-screen copies live while they are shown.
std::set<std::shared_ptr<LMPlayerViewController>> &presentedVideoCopies() {
  // These are the owning references: the original controller holds its copy weakly, so without
  // this set the copy would be destroyed as soon as fullScreen() returned. dismissNow() takes it
  // out again.
  static std::set<std::shared_ptr<LMPlayerViewController>> copies;
  return copies;
}

} // namespace

// Just stores the path; the file is checked and opened in load().
std::shared_ptr<LMPlayerViewController> LMPlayerViewController::initWithPath(const std::string &path) {
  auto c = std::make_shared<LMPlayerViewController>();
  c->path_ = path;
  return c;
}

LMPlayerViewController::LMPlayerViewController() : shown_(AVPlayerViewController::create()), view_(UIView::create()) {
  // The player view fills the controller's view wherever that goes.
  const std::shared_ptr<plat::View> &pv = shown_->view();
  pv->setFrame(view_->bounds());
  pv->setAutoresizingMask(videoViewResizing);
  view_->addSubview(pv);
  shown_->setShowsPlaybackControls(false);
}

LMPlayerViewController::~LMPlayerViewController() {
  if (tickTimer_) tickTimer_->invalidate();
  // A full-screen copy shares the platform player and leaves it to the original.
  if (player_ && !fullScreened()) {
    player_->onEnd = nullptr;
    player_->onError = nullptr;
  }
}

//----- loading

void LMPlayerViewController::loadFailed(const std::string &message) {
  plat::log::printf(plat::LogLevel::Error, "video cannot be played: %s", message.c_str());
  // Sticky: once set, load() returns false for as long as there is no player, without looking at
  // the file again.
  failed_ = true;
}

// Safe to repeat: a controller that has its player returns true at once, so the callbacks are
// hooked once per player.
bool LMPlayerViewController::load() {
  if (player_) return true;
  if (failed_) return false; // a video that failed once is not retried
  std::error_code ec;
  // The error_code form reports a file system error as "not a regular file" instead of throwing.
  if (path_.empty() || !std::filesystem::is_regular_file(path_, ec)) {
    loadFailed("no file \"" + path_ + "\"");
    return false;
  }
  std::shared_ptr<plat::MediaPlayer> p = plat::MediaPlayer::create(plat::MediaSource::fromURL(path_));
  if (!p) {
    loadFailed("no media engine can play the file");
    return false;
  }
  // The controller owns the player and the player owns these callbacks, so a strong capture would
  // keep both alive for good.
  std::weak_ptr<LMPlayerViewController> weak = weak_from_this();
  p->onEnd = [weak] {
    if (auto me = weak.lock()) me->playerItemDidReachEnd();
  };
  p->onError = [weak](const std::string &message) {
    auto me = weak.lock();
    if (!me) return;
    me->loadFailed(message);
    me->removeTimeObserver();
    // An error is reported as an end too, so whoever waits for the video to finish is let go.
    if (std::shared_ptr<LMPlaybackControllerDelegate> d = me->delegate()) d->mediaDidFinishPlaying(*me);
  };
  setPlayer(std::move(p));
  return true;
}

// Used by load() for a new player and by fullScreen() to share an existing one. The refresh timer
// starts here, unless it already runs or the player is null.
void LMPlayerViewController::setPlayer(std::shared_ptr<plat::MediaPlayer> p) {
  player_ = std::move(p);
  shown_->setPlayer(player_);
  addTimeObjserver();
}

//----- transport

void LMPlayerViewController::play() {
  std::shared_ptr<LMPlayback> object = this->object();
  double start = 0;
  if (object && object->hasSectionTime().value_or(false)) {
    start = object->startTime().value_or(0);
    // Section ends are found by the timer, which may have been removed since loading, for instance
    // by an error. If it still runs, this does nothing.
    addTimeObjserver();
  }
  if (!player_) {
    // Nothing can play, so the end is told at once and the playback object isn't left waiting.
    if (object) object->finish();
    return;
  }
  // Loops above one count down from here; the end is reported after the last.
  currentNumberOfLoops_ = numberOfLoops_ > 1 ? numberOfLoops_ : 0;
  sectionEnded_ = false;
  player_->setCurrentTime(start);
  player_->setRate(rate_);
  player_->play();
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
}

// Goes on from the current position and keeps the loop count, unlike play(), which starts both
// afresh.
void LMPlayerViewController::resume() {
  if (!player_) return;
  player_->setRate(rate_);
  player_->play();
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
}

void LMPlayerViewController::pause() {
  if (!player_) return;
  player_->pause();
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
}

void LMPlayerViewController::rate(double r) {
  // Kept even without a player, because play() and resume() apply it again.
  rate_ = r;
  if (player_) player_->setRate(r);
}

void LMPlayerViewController::stop() {
  // The timer goes first, so no tick refreshes a toolbar that is being taken down.
  removeTimeObserver();
  if (player_) {
    player_->pause();
    // A copy shares the media player, and the callbacks on it belong to the original, so a copy
    // pauses it but leaves them in place.
    if (!fullScreened()) {
      player_->onEnd = nullptr;
      player_->onError = nullptr;
    }
  }
  player_.reset();
  shown_->setPlayer(nullptr);
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls())
    if (plat::View *v = lmplayerhost::barView(bar)) SyncRemoveView(v->shared_from_this());
  SyncRemoveView(view_);
}

bool LMPlayerViewController::isPlaying() const { return player_ && player_->isPlaying(); }
// Without a player both this and isPlaying() are false, so neither is the opposite of the other.
bool LMPlayerViewController::isPause() const { return player_ && !player_->isPlaying(); }
std::optional<double> LMPlayerViewController::duration() const { return player_ ? player_->duration() : 0.0; }
std::optional<double> LMPlayerViewController::currentTime() const { return player_ ? player_->currentTime() : 0.0; }

bool LMPlayerViewController::seekTime(double seconds) {
  if (!player_) return true;
  // Lets the section's end be told again after a jump back. A jump past the end is caught by the
  // next checkFinish().
  sectionEnded_ = false;
  player_->setCurrentTime(seconds);
  return true;
}

std::optional<float> LMPlayerViewController::volume() const { return player_ ? float(player_->volume()) : 0.0f; }

bool LMPlayerViewController::setVolume(float v) {
  // Held to 0 to 1, so 1.5 becomes 1. Without a player the value is dropped, not kept for later.
  if (player_) player_->setVolume(std::clamp(double(v), 0.0, 1.0));
  return true;
}

bool LMPlayerViewController::setNumberOfLoops(std::int64_t loops) {
  // Zero means repeat without end, and negative counts become zero: -1 also loops until stopped.
  numberOfLoops_ = std::max<std::int64_t>(0, loops);
  return true;
}

//----- the periodic refresh

void LMPlayerViewController::addTimeObjserver() {
  // One timer at a time, so this can be called freely from setPlayer() and play(). The timer holds
  // the controller weakly and can't keep it alive.
  if (!player_ || tickTimer_) return;
  std::weak_ptr<LMPlayerViewController> weak = weak_from_this();
  tickTimer_ = plat::Timer::scheduled(refreshInterval, true, [weak](plat::Timer &) {
    if (auto me = weak.lock()) me->updateState();
  });
  setObserver(tickTimer_);
}

void LMPlayerViewController::removeTimeObserver() {
  if (tickTimer_) tickTimer_->invalidate();
  tickTimer_.reset();
  setObserver(nullptr);
}

void LMPlayerViewController::updateState() {
  // With a toolbar the tick goes to the toolbar alone; the section's end is checked directly from
  // here just when there is none.
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
  else checkFinish();
}

void LMPlayerViewController::checkFinish() {
  std::shared_ptr<LMPlayback> object = this->object();
  if (!object || !player_ || sectionEnded_) return;
  const double end = object->endTime().value_or(0);
  // A missing, zero or negative end time means no section end. The test is strict: with an end of
  // 12.5, a time of 12.5 plays on and 12.6 stops. As it is polled, playback can run past the end
  // by about one refresh interval.
  if (!(end > 0) || !(currentTime().value_or(0) > end)) return;
  // The section is over: it stops there, so that a repeat finds it paused
  // at its end, and its end is told once.
  sectionEnded_ = true;
  player_->pause();
  object->finish();
}

//----- the toolbar

std::optional<bool> LMPlayerViewController::showsPlaybackControls() const {
  // With a toolbar of its own the controller reports the built-in controls as off, whatever
  // setShowsPlaybackControls() stored.
  return controlls() ? false : shown_->showsPlaybackControls();
}

bool LMPlayerViewController::setShowsPlaybackControls(bool show) {
  shown_->setShowsPlaybackControls(show);
  return true;
}

void LMPlayerViewController::showToolbar(bool show) {
  // Remembered because isShowToolbar() answers from it when there is no toolbar view to ask.
  toolbarShown_ = show;
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) {
    if (plat::View *v = lmplayerhost::barView(bar)) v->setHidden(!show);
  } else if (std::shared_ptr<AVideoPlayerView> pv = shown_->playerView()) {
    if (pv->transport())
      pv->transport()->setHidden(!show || pv->controlsStyle() == AVideoPlayerView::controlsStyleNone);
  }
}

bool LMPlayerViewController::isShowToolbar() const {
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) {
    plat::View *v = lmplayerhost::barView(bar);
    return v && !v->isHidden();
  }
  return toolbarShown_;
}

void LMPlayerViewController::tapClose(std::shared_ptr<void> target, std::function<void()> action) {
  shown_->tapCloseAction(std::move(target), "singleTap:", [action](AVideoPlayerView &) {
    if (action) action();
  });
}

//----- presentation

void LMPlayerViewController::postHandler(const char *name) {
  // The player is sent as the notification's object; without one nothing is posted.
  if (std::shared_ptr<LMPlayer> h = handler())
    plat::NotificationCenter::defaultCenter().post(name, std::static_pointer_cast<void>(h));
}

// Over the whole host view, with a close button that stops.
void LMPlayerViewController::present(const std::shared_ptr<LMPlayerViewController> &shown) {
  // The view shown may be this controller's or a copy's, but the host view and the playback object
  // come from this one. Without a host view nothing changes and presented_ stays false.
  std::shared_ptr<LMPlayback> object = this->object();
  std::shared_ptr<plat::View> rootView = lmplayerhost::rootViewOf(object ? object->rootPlayer() : nullptr);
  if (!rootView) return;
  std::shared_ptr<UIView> v = shown->view_;
  v->setFrame(rootView->bounds());
  v->setAutoresizingMask(videoViewResizing);
  v->setBackgroundColor(plat::Color::black());
  rootView->addSubview(v);
  // Read after the new frame is set: when this controller presents itself it is already the host's
  // size, while for a copy it is the original's place.
  const plat::Rect f = view_->frame();
  std::shared_ptr<LMQuitButton> quit =
      LMQuitButton::quitStopButtonWithFrame({f.maxX() - 33, f.maxY() - 77, 44, 44}, object);
  quit->setAutoresizingMask(quitResizing);
  v->addSubview(quit);
  shown->presented_ = true;
}

// Presents this very controller, where fullScreen() makes a copy and leaves the original where it
// is.
bool LMPlayerViewController::presentFull() {
  setFullScreened(true);
  present(shared_from_this());
  return true;
}

void LMPlayerViewController::fullScreen() {
  auto copy = std::make_shared<LMPlayerViewController>();
  // Marked before it gets the shared player, so that neither its stop() nor its destructor strips
  // the original's callbacks.
  copy->setFullScreened(true);
  copy->setObject(object());
  // Gives the copy its own refresh timer, while position, rate and volume are shared because the
  // media player is the same.
  copy->setPlayer(player_);
  present(copy);
  presentedVideoCopies().insert(copy);
  fullScreenCtrl_ = copy;
  postHandler(lmnote::kPopupedPlayer);
}

void LMPlayerViewController::viewWillDisappear() {
  // Leaving full screen counts as an end of playback; a view that isn't full screen leaves
  // silently.
  if (!fullScreened()) return;
  if (std::shared_ptr<LMPlayback> object = this->object()) object->finish();
}

bool LMPlayerViewController::dismissNow() {
  // Erasing from the set at the end may drop the last owner, so the controller holds itself until
  // it returns.
  std::shared_ptr<LMPlayerViewController> keep = shared_from_this();
  bool left = false;
  if (std::shared_ptr<LMPlayerViewController> copy = fullScreenCtrl_.lock()) left = copy->dismissNow();
  if (presented_) {
    // Cleared first, so a dismissal set off by finish() below finds nothing left to do.
    // viewWillDisappear() in turn must come before the full-screen flag is cleared, as it tests
    // that flag.
    presented_ = false;
    left = true;
    viewWillDisappear();
    // The presentation is over: a later full-screen play presents again.
    setFullScreened(false);
    SyncRemoveView(view_);
    // Walks a copy of the list, because removing a button changes the original. The buttons must
    // go, or the next presentation would add a second one.
    for (const std::shared_ptr<plat::View> &sub : std::vector<std::shared_ptr<plat::View>>(view_->subviews()))
      if (dynamic_cast<LMQuitButton *>(sub.get())) sub->removeFromSuperview();
  }
  // Does nothing for a controller that isn't a copy.
  presentedVideoCopies().erase(keep);
  return left;
}

// "dismissedPlayer" goes out only when a presentation has gone.
void LMPlayerViewController::dismiss() {
  // Views are touched on the main thread alone, so a call from another thread is posted there, and
  // dropped if the controller has gone by then.
  if (!plat::MainLoop::main().isMainThread()) {
    std::weak_ptr<LMPlayerViewController> weak = weak_from_this();
    plat::MainLoop::main().post([weak] {
      if (auto me = weak.lock()) me->dismiss();
    });
    return;
  }
  if (dismissNow()) postHandler(lmnote::kDismissedPlayer);
}

void LMPlayerViewController::dismissFullScreen() {
  if (!plat::MainLoop::main().isMainThread()) {
    std::weak_ptr<LMPlayerViewController> weak = weak_from_this();
    plat::MainLoop::main().post([weak] {
      if (auto me = weak.lock()) me->dismissFullScreen();
    });
    return;
  }
  std::shared_ptr<LMPlayerViewController> keep = shared_from_this();
  // Leaves this controller's own view alone unless it is full screen. If this already dismissed
  // the copy, the copy's dismissNow() below returns false, and one notification still goes out.
  bool left = fullScreened() && dismissNow();
  std::shared_ptr<LMPlayerViewController> copy = fullScreenCtrl_.lock();
  fullScreenCtrl_.reset();
  if (copy && copy->dismissNow()) left = true;
  if (left) postHandler(lmnote::kDismissedPlayer);
}

//----- the end of the item

void LMPlayerViewController::playerItemDidReachEnd() {
  if (numberOfLoops_ > 1) {
    // All loops are used up and the end has been told, so a further end is ignored.
    if (currentNumberOfLoops_ == 0) return;
    --currentNumberOfLoops_;
    if (currentNumberOfLoops_ > 0) {
      // The next loop.
      player_->setCurrentTime(0);
      player_->play();
      return;
    }
  }
  // Reached after the last loop, or at every end when looping without end. Earlier counted loops
  // return above, so a full-screen copy stays up through them.
  if (std::shared_ptr<LMPlayerViewController> copy = fullScreenCtrl_.lock()) {
    copy->setObject(nullptr); // its leaving is not another end
    copy->dismissFullScreen();
    fullScreenCtrl_.reset();
  }
  if (numberOfLoops_ != 0 && currentNumberOfLoops_ == 0) {
    if (std::shared_ptr<LMPlaybackControllerDelegate> d = delegate()) d->mediaDidFinishPlaying(*this);
    return;
  }
  // Looping without end: the item starts over and no end is reported.
  player_->setCurrentTime(0);
  player_->play();
}
